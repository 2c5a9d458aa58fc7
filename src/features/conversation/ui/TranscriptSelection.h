#pragma once

#include "features/conversation/ui/TranscriptRowLayout.h"

#include <QString>

#include <climits>
#include <compare>
#include <optional>
#include <utility>

namespace zelmor {

// A place in the transcript's text: a row (by its id), one of the row's
// text pieces (by index in its layout) and a character offset in it.
struct TranscriptTextPosition {
    QString itemId;
    int piece = 0;
    int offset = 0;
    bool operator==(const TranscriptTextPosition&) const = default;
};

// A place inside one row's text: piece index and character offset.
struct TranscriptPieceOffset {
    int piece = 0;
    int offset = 0;
    bool operator==(const TranscriptPieceOffset&) const = default;
    auto operator<=>(const TranscriptPieceOffset&) const = default;
};

// The selected span of one row, from `start` up to `end` (exclusive). A row
// inside a selection that spans several rows runs from its first piece to
// past its last.
struct TranscriptRowSelection {
    TranscriptPieceOffset start;
    TranscriptPieceOffset end { INT_MAX, 0 };

    static TranscriptRowSelection whole() { return {}; }
    // The selected characters [from, to) of a piece of the given length, if any.
    std::optional<std::pair<int, int>> rangeIn(int piece, int length) const;
};

// Reading and hit-testing the selectable text of built rows: single-line
// texts and documents (plain and Markdown). Live pieces (timers, shimmer)
// and glyphs are not text.
namespace TranscriptTextSelection {

bool selectable(const TranscriptPiece& piece);
// The number of characters a piece holds.
int length(const TranscriptPiece& piece);
// The text position nearest to a point in row coordinates: inside a piece
// the character under it, else the end of the piece above or the start of
// the first one. None when the row has no text.
std::optional<TranscriptPieceOffset> positionAt(const TranscriptRowLayout& layout, const QPointF& point);
// The word around an offset of a piece as [from, to); an empty span between words.
std::pair<int, int> wordAt(const TranscriptPiece& piece, int offset);
// The selected text of a row as plain text; pieces are joined by line feeds.
QString text(const TranscriptRowLayout& layout, const TranscriptRowSelection& selection);

} // namespace TranscriptTextSelection

} // namespace zelmor
