#pragma once

#include "models/transcript/ChatBlock.h"

#include <QString>
#include <QTimeZone>

#include <optional>

namespace zelmor {

// The transcript as one Markdown document: the conversation only, or with
// reasoning, tool calls, sub-agent texts and background tasks.
QString exportTranscriptMarkdown(const QString& title, const BlockList& blocks, const QString& agentName,
    const QTimeZone& timeZone, bool includeActivity);

// "HH:MM" of a moment (ms since 1970) in a time zone, 24-hour clock.
QString formatClockTime(qint64 milliseconds, const QTimeZone& timeZone);
// Every line prefixed with "> " (an empty line becomes ">").
QString markdownBlockQuote(const QString& text);
// The text fenced with enough backticks that it cannot close the fence.
QString markdownCodeFence(const QString& text, const std::optional<QString>& language);

} // namespace zelmor
