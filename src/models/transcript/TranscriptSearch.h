#pragma once

#include "models/transcript/ChatBlock.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// A run of UTF-16 code units of a text.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextRange&) const = default;
};

// A block that matches a search, with its number of occurrences.
struct TranscriptSearchMatch {
    QString blockId;
    qsizetype count = 0;
    bool operator==(const TranscriptSearchMatch&) const = default;
};

// The text of a block that find-in-transcript looks at, or none.
std::optional<QString> searchableText(const ChatBlock& block);

// Matching ignores case and accents, needs no locale, and occurrences do not
// overlap. The query is trimmed first; an empty query matches nothing.
QList<TranscriptSearchMatch> transcriptSearchMatches(const BlockList& blocks, const QString& query);
qsizetype searchMatchCount(const QString& text, const QString& query);
// The occurrences as ranges of the original text (accents included).
QList<TextRange> searchRanges(const QString& text, const QString& query);

} // namespace zelmor
