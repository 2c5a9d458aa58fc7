/*
 * Finds a search term in text while ignoring case and accents. Both strings are folded to a
 * simpler form, the folded term is looked up in the folded text, and each hit is translated back
 * through the recorded origins into positions in the original string.
 */
#include "rendering/TextSearch.h"

#include <vector>

namespace zelmor {

namespace {

// Text folded for comparison: decomposed, combining marks dropped, case
// folded; each folded code unit remembers the source code point it came from.
struct Folded {
    QString text;
    std::vector<std::pair<qsizetype, qsizetype>> origin;
};

Folded fold(const QString& source)
{
    Folded folded;
    folded.text.reserve(source.size());
    folded.origin.reserve(size_t(source.size()));
    qsizetype i = 0;
    while (i < source.size()) {
        const qsizetype start = i;
        char32_t c = source.at(i).unicode();
        // A surrogate pair is folded as one code point and advances by two units; a lone surrogate
        // goes through by itself.
        if (source.at(i).isHighSurrogate() && i + 1 < source.size() && source.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(source.at(i), source.at(i + 1));
            i += 2;
        } else {
            i += 1;
        }
        QString piece;
        if (c < 0x80) {
            piece = QChar(char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c));
        } else {
            // Compatibility decomposition can lengthen text: the ligature U+FB01 becomes "fi", and
            // both letters keep the ligature's own range as origin.
            const QString single = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
            QString kept;
            for (const char32_t part : single.toUcs4()) {
                if (QChar::category(part) == QChar::Mark_NonSpacing)
                    continue;
                kept += QString::fromUcs4(&part, 1);
            }
            piece = kept.toCaseFolded();
        }
        for (QChar unit : piece) {
            folded.text += unit;
            folded.origin.emplace_back(start, i);
        }
    }
    return folded;
}

} // namespace

QList<std::pair<qsizetype, qsizetype>> highlightRanges(const QString& text, const QString& term)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    const Folded needle = fold(term);
    if (needle.text.isEmpty() || text.isEmpty())
        return ranges;
    const Folded haystack = fold(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype found = haystack.text.indexOf(needle.text, from);
        if (found < 0)
            break;
        const qsizetype end = found + needle.text.size();
        // The end comes from the last matched unit, so finding "i" in that ligature returns the
        // whole ligature, [0, 1).
        ranges.append({ haystack.origin[size_t(found)].first, haystack.origin[size_t(end - 1)].second });
        from = end;
    }
    return ranges;
}

} // namespace zelmor
