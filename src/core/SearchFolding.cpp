/*
 * Folds case inside a copy without changing its length, so a match position in the folded text is
 * also valid in the original.
 */
#include "core/SearchFolding.h"

namespace zelmor {

QString foldedForSearch(const QString& text)
{
    QString folded = text;
    char16_t* units = reinterpret_cast<char16_t*>(folded.data());
    const qsizetype size = folded.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t point = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, units[i + 1]));
            // A pair is rewritten just when its folded form also needs two units; otherwise it
            // stays as it was, keeping the length.
            if (QChar::requiresSurrogates(point)) {
                units[i] = QChar::highSurrogate(point);
                units[i + 1] = QChar::lowSurrogate(point);
            }
            ++i;
            continue;
        }
        units[i] = char16_t(QChar::toCaseFolded(char32_t(unit)));
    }
    return folded;
}

} // namespace zelmor
