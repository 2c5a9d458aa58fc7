/*
 * Shortens text to a number of grapheme clusters, so that no surrogate pair or combined character
 * is split; no value means that the text already fits.
 */
#include "core/CharacterCut.h"

#include <QTextBoundaryFinder>

namespace zelmor {

std::optional<QString> cutToCharacters(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return std::nullopt; // never more characters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    qsizetype position = 0;
    // For "e", a combining accent and "x" the boundaries are 2 and 3: a limit of 1 keeps two code
    // units, and a limit of 2 reaches the end, so nothing is cut.
    while (characters < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return std::nullopt;
        position = next;
        ++characters;
    }
    if (position >= text.size())
        return std::nullopt;
    return text.left(position);
}

} // namespace zelmor
