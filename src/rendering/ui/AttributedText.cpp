/*
 * Builds text out of formatted runs and lays a background colour over search matches. Matches are
 * found in the joined plain text, so one may span several runs; the runs are then cut at match
 * edges and copied into a new value, leaving the input untouched.
 */
#include "rendering/ui/AttributedText.h"

#include "design_system/ZelmorPalette.h"
#include "rendering/GraphemeString.h"
#include "rendering/TextSearch.h"

namespace zelmor {

void AttributedText::append(const QString& text, const QTextCharFormat& format)
{
    if (text.isEmpty())
        return;
    // Equal formats are merged, so text appended piecemeal compares equal to the same text
    // appended at once.
    if (!runs.isEmpty() && runs.last().format == format)
        runs.last().text += text;
    else
        runs.append(Run { text, format });
}

void AttributedText::append(const AttributedText& other)
{
    for (const Run& run : other.runs)
        append(run.text, run.format);
}

QString AttributedText::plainText() const
{
    QString text;
    for (const Run& run : runs)
        text += run.text;
    return text;
}

AttributedText highlightMatches(const AttributedText& text, const std::optional<QString>& term, const QColor& highlight)
{
    if (!term)
        return text;
    const QString trimmed = term->trimmed();
    if (trimmed.isEmpty())
        return text;
    const QString plain = text.plainText();
    const GraphemeString characters(plain);
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (const auto& range : highlightRanges(plain, trimmed)) {
        // Folding drops combining marks, so "e" can match just the letter of "e" plus U+0301; such
        // a range splits a character and is left out.
        if (characters.indexOfOffset(range.first) >= 0 && characters.indexOfOffset(range.second) >= 0)
            ranges.append(range);
    }
    if (ranges.isEmpty())
        return text;
    AttributedText result;
    qsizetype position = 0;
    qsizetype next = 0; // index of the first range not yet passed
    for (const AttributedText::Run& run : text.runs) {
        const qsizetype runEnd = position + run.text.size();
        qsizetype cut = position;
        while (cut < runEnd) {
            // `next` carries over from run to run, so a match that crosses a run edge goes on in
            // the following run.
            while (next < ranges.size() && ranges[next].second <= cut)
                ++next;
            QTextCharFormat format = run.format;
            qsizetype pieceEnd = runEnd;
            if (next < ranges.size() && ranges[next].first <= cut) {
                format.setBackground(highlight);
                pieceEnd = std::min(runEnd, ranges[next].second);
            } else if (next < ranges.size()) {
                pieceEnd = std::min(runEnd, ranges[next].first);
            }
            // For the run "hello" and the match [1, 4) the pieces are "h", "ell" and "o", of which
            // "ell" has the background.
            result.runs.append(AttributedText::Run { run.text.mid(cut - position, pieceEnd - cut), format });
            cut = pieceEnd;
        }
        position = runEnd;
    }
    return result;
}

AttributedText highlightMatches(const AttributedText& text, const std::optional<QString>& term)
{
    return highlightMatches(text, term, ZelmorPalette::findHighlight().color());
}

} // namespace zelmor
