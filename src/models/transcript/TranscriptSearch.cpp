/*
 * Finds a query in transcript text regardless of case and accents. Text and query go through the
 * same folding, the search runs on the folded forms, and each hit is mapped back to a range of the
 * original text. Counting and range finding share one occurrence loop, so their results agree for
 * the same text and query. The transcript search applies the count to the searchable text of each
 * block and leaves out blocks without a hit.
 */
#include "models/transcript/TranscriptSearch.h"

#include "models/JsonCoding.h"
#include "models/transcript/TranscriptQueries.h"

#include <QList>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

// A text with case and accents folded away, and for every folded code unit
// the range of the original text it came from.
struct FoldedText {
    QString text;
    // Both lists run parallel to the folded text, one entry per code unit. A character that folds
    // to several units repeats its range: a precomposed Hangul syllable at index 0 becomes two or
    // three units, all with the range 0 to 1.
    QList<qsizetype> sourceStart;
    QList<qsizetype> sourceEnd;
};

FoldedText foldForSearch(const QString& source)
{
    FoldedText folded;
    folded.text.reserve(source.size());
    folded.sourceStart.reserve(source.size());
    folded.sourceEnd.reserve(source.size());
    const auto append = [&](QChar c, qsizetype start, qsizetype end) {
        folded.text.append(c);
        folded.sourceStart.append(start);
        folded.sourceEnd.append(end);
    };
    const qsizetype size = source.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t unit = source.at(i).unicode();
        // ASCII has no accents to split off, so it skips the costly normalization; adding 32 turns
        // "A" to "Z" into lower case.
        if (unit < 0x80) {
            append(QChar(unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit), i, i + 1);
            ++i;
            continue;
        }
        qsizetype length = 1;
        // A surrogate pair is folded as one piece, since its halves mean nothing to normalization
        // on their own.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && source.at(i + 1).isLowSurrogate())
            length = 2;
        // Decomposition splits a precomposed "é" into "e" and a combining accent, and the loop
        // below then drops the accent.
        const QString piece = source.mid(i, length).normalized(QString::NormalizationForm_D);
        QString kept;
        for (const QChar c : piece)
            if (c.category() != QChar::Mark_NonSpacing)
                kept.append(c);
        kept = kept.toCaseFolded();
        if (kept.isEmpty()) {
            // A lone combining mark belongs to the character before it.
            if (!folded.sourceEnd.isEmpty())
                folded.sourceEnd.last() = i + length;
        } else {
            for (const QChar c : kept)
                append(c, i, i + length);
        }
        i += length;
    }
    return folded;
}

QString foldedQuery(const QString& query)
{
    return foldForSearch(query.trimmed()).text;
}

template <typename F> void forEachOccurrence(const QString& text, const QString& query, F&& visit)
{
    const QString needle = foldedQuery(query);
    // A query made up of combining accents alone is not blank, yet folds to nothing. An empty
    // needle would be found at every position without moving on, so the loop below must not see
    // one.
    if (needle.isEmpty())
        return;
    const FoldedText haystack = foldForSearch(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype found = haystack.text.indexOf(needle, from);
        if (found < 0)
            return;
        const qsizetype end = found + needle.size();
        // The range runs from the source of the first matched unit to the source end of the last,
        // so a hit on part of a folded character covers that whole character.
        visit(haystack.sourceStart.at(found), haystack.sourceEnd.at(end - 1));
        // Going on after the hit keeps occurrences apart: "aa" is found once in "aaa" and twice in
        // "aaaa".
        from = end;
    }
}

QString toolInputText(const std::optional<JSONValue>& input)
{
    if (!input)
        return {};
    return QString::fromUtf8(readableJsonText(input->toJson()));
}

} // namespace

std::optional<QString> searchableText(const ChatBlock& block)
{
    // The line break keeps a one-line query from matching across two parts. Empty parts still add
    // theirs.
    const auto join = [](std::initializer_list<QString> parts) { return QStringList(parts).join(u'\n'); };
    switch (block.kind()) {
    case ChatBlock::Kind::user: {
        const auto& b = *block.as<ChatBlock::User>();
        if (b.delivery.withdrawn)
            return std::nullopt;
        return b.text;
    }
    case ChatBlock::Kind::handoff:
        return block.as<ChatBlock::Handoff>()->transferredText;
    case ChatBlock::Kind::assistant: {
        const auto& b = *block.as<ChatBlock::Assistant>();
        return join({ b.text, b.failed.value_or(QString()) });
    }
    case ChatBlock::Kind::thinking:
        return block.as<ChatBlock::Thinking>()->text;
    case ChatBlock::Kind::tool: {
        const auto& b = *block.as<ChatBlock::Tool>();
        return join({ b.name, toolInputText(b.input), b.output.value_or(QString()) });
    }
    case ChatBlock::Kind::subagentText:
        return block.as<ChatBlock::SubagentText>()->text;
    case ChatBlock::Kind::log:
        return block.as<ChatBlock::Log>()->message;
    case ChatBlock::Kind::backgroundTask: {
        const auto& b = *block.as<ChatBlock::FinishedBackgroundTask>();
        return join(
            { backgroundTaskStatusText(b.status), b.description.value_or(QString()), b.summary.value_or(QString()) });
    }
    case ChatBlock::Kind::responseOwner:
    case ChatBlock::Kind::status:
    case ChatBlock::Kind::session:
    case ChatBlock::Kind::backgroundTasks:
        return std::nullopt;
    }
    return std::nullopt;
}

qsizetype searchMatchCount(const QString& text, const QString& query)
{
    qsizetype count = 0;
    forEachOccurrence(text, query, [&](qsizetype, qsizetype) { ++count; });
    return count;
}

QList<TextRange> searchRanges(const QString& text, const QString& query)
{
    // Lengths count original code units, so "cafe" found in a text that spells its "é" as two
    // units gives a length of 5.
    QList<TextRange> ranges;
    forEachOccurrence(text, query, [&](qsizetype start, qsizetype end) { ranges.append({ start, end - start }); });
    return ranges;
}

QList<TranscriptSearchMatch> transcriptSearchMatches(const BlockList& blocks, const QString& query)
{
    QList<TranscriptSearchMatch> matches;
    // A blank query would match nothing anyway; returning here saves building and folding the text
    // of the blocks.
    if (query.trimmed().isEmpty())
        return matches;
    for (const ChatBlock& block : blocks) {
        const auto text = searchableText(block);
        if (!text)
            continue;
        const qsizetype count = searchMatchCount(*text, query);
        if (count > 0)
            matches.append({ block.id(), count });
    }
    return matches;
}

} // namespace zelmor
