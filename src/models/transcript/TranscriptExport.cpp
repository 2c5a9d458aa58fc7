/*
 * Turns a chat's blocks into one Markdown document: a title heading, then sections in block order,
 * parted by blank lines. Each block kind decides in exportTranscriptMarkdown whether it adds
 * sections, and blocks left without text after trimming mostly add none, so no gaps appear. Tool
 * blocks are built by toolSection, which fences input and output so that their own backticks
 * cannot end the section early.
 */
#include "models/transcript/TranscriptExport.h"

#include "core/CharacterCut.h"
#include "models/JsonCoding.h"
#include "models/ProviderStatusInfo.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

#include <cstdio>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype maxToolOutputCharacters = 4000;

QString capitalisedFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Works on the first grapheme, not the first code unit, so a surrogate pair or a letter with
    // combining marks is not split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = text.size();
    return text.left(end).toUpper() + text.mid(end);
}

std::optional<QString> toolSection(const ChatBlock::Tool& tool)
{
    QStringList lines;
    lines.append(u"### "_s + (tool.origin.parentToolUseId ? u"Subagent tool"_s : u"Tool"_s) + u": "_s + tool.name
        + (tool.isError ? u" (failed)"_s : QString()));
    if (tool.input && !tool.input->isNull()) {
        const QString json = QString::fromUtf8(readableJsonText(tool.input->toJson()));
        if (!json.isEmpty())
            lines.append(markdownCodeFence(json, u"json"_s));
    }
    if (tool.output && !tool.output->isEmpty()) {
        QString output = *tool.output;
        // Cut before fencing, so the closing fence is never lost and its length suits the text
        // that is kept.
        if (const auto cut = cutToCharacters(output, maxToolOutputCharacters))
            output = *cut + u"\u2026[truncated]"_s;
        lines.append(markdownCodeFence(output, std::nullopt));
    }
    // The note appears only once the call is done. An unsettled one reads "Running in background",
    // a settled one with status "stopped" reads "Stopped in background", and a settled one without
    // a status gets no note.
    if (tool.done && tool.origin.background) {
        std::optional<QString> phrase;
        if (!tool.origin.backgroundSettled)
            phrase = u"Running in background"_s;
        else if (tool.origin.backgroundStatus) {
            if (*tool.origin.backgroundStatus == "completed"_L1)
                phrase = u"Finished in background"_s;
            else
                phrase = capitalisedFirst(*tool.origin.backgroundStatus) + u" in background"_s;
        }
        if (phrase)
            lines.append(u"_"_s + *phrase + u"._"_s);
    }
    return lines.join(u"\n\n"_s);
}

} // namespace

QString formatClockTime(qint64 milliseconds, const QTimeZone& timeZone)
{
    // Seconds are dropped, not rounded, and a moment without a valid time prints as 00:00.
    const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds, timeZone).time();
    char buffer[16];
    std::snprintf(
        buffer, sizeof buffer, "%02d:%02d", time.isValid() ? time.hour() : 0, time.isValid() ? time.minute() : 0);
    return QString::fromLatin1(buffer);
}

QString markdownBlockQuote(const QString& text)
{
    // Empty pieces are kept, so "a", an empty line and "b" become "> a", ">" and "> b". The bare
    // ">" holds the paragraphs together in one quote.
    QStringList pieces = text.split(u'\n');
    for (QString& piece : pieces)
        piece = piece.isEmpty() ? u">"_s : u"> "_s + piece;
    return pieces.join(u'\n');
}

QString markdownCodeFence(const QString& text, const std::optional<QString>& language)
{
    QString fence = u"```"_s;
    // Grows until the text no longer contains the fence: a text with a run of three backticks gets
    // four, one with a run of four gets five.
    while (text.contains(fence))
        fence.append(u'`');
    return fence + language.value_or(QString()) + u'\n' + text + u'\n' + fence;
}

QString exportTranscriptMarkdown(const QString& title, const BlockList& blocks, const QString& agentName,
    const QTimeZone& timeZone, bool includeActivity)
{
    QStringList sections;
    sections.append(u"# "_s + (title.isEmpty() ? u"Untitled chat"_s : title));
    for (const ChatBlock& block : blocks) {
        switch (block.kind()) {
        case ChatBlock::Kind::user: {
            const auto& b = *block.as<ChatBlock::User>();
            const QString text = b.text.trimmed();
            if (b.delivery.withdrawn || text.isEmpty())
                break;
            sections.append(u"**You** ("_s + formatClockTime(b.timestamp, timeZone) + u")\n\n"_s + text);
            break;
        }
        case ChatBlock::Kind::handoff:
            sections.append(u"_Continued from "_s
                + titleCasedIdentifier(block.as<ChatBlock::Handoff>()->sourceProviderId.rawValue) + u"._"_s);
            break;
        case ChatBlock::Kind::assistant: {
            const auto& b = *block.as<ChatBlock::Assistant>();
            const QString text = b.text.trimmed();
            // Text and failure are separate sections, so an answer that broke off midway gives its
            // text first and then the error.
            if (!text.isEmpty())
                sections.append(u"**"_s + agentName + u"**\n\n"_s + text);
            if (b.failed && !b.failed->isEmpty())
                sections.append(u"**"_s + agentName + u"** failed: "_s + *b.failed);
            break;
        }
        case ChatBlock::Kind::thinking: {
            const QString text = block.as<ChatBlock::Thinking>()->text.trimmed();
            if (includeActivity && !text.isEmpty())
                sections.append(markdownBlockQuote(text));
            break;
        }
        case ChatBlock::Kind::tool:
            if (includeActivity)
                if (const auto section = toolSection(*block.as<ChatBlock::Tool>()))
                    sections.append(*section);
            break;
        case ChatBlock::Kind::subagentText: {
            const QString text = block.as<ChatBlock::SubagentText>()->text.trimmed();
            if (includeActivity && !text.isEmpty())
                sections.append(u"**Subagent**\n\n"_s + text);
            break;
        }
        case ChatBlock::Kind::backgroundTask: {
            if (!includeActivity)
                break;
            const auto& b = *block.as<ChatBlock::FinishedBackgroundTask>();
            // Any status but "completed" is printed as it stands. Description and summary follow
            // in that order, each left out when missing or blank.
            QStringList parts { u"### Background task "_s + (b.status == "completed"_L1 ? u"finished"_s : b.status) };
            for (const auto& part : { b.description, b.summary })
                if (part && !part->trimmed().isEmpty())
                    parts.append(part->trimmed());
            sections.append(parts.join(u"\n\n"_s));
            break;
        }
        // These kinds add nothing. They are listed instead of using a default label, so a compiler
        // that checks enum switches can point out a new kind.
        case ChatBlock::Kind::responseOwner:
        case ChatBlock::Kind::status:
        case ChatBlock::Kind::log:
        case ChatBlock::Kind::session:
        case ChatBlock::Kind::backgroundTasks:
            break;
        }
    }
    // The title heading is always there, so a chat without blocks still gives a document of one
    // line.
    return sections.join(u"\n\n"_s) + u'\n';
}

} // namespace zelmor
