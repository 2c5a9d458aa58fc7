/*
 * Maps between points on a built transcript row and character offsets in its pieces, and turns a
 * selected span back into plain text. A point goes through positionAt to a piece index and offset,
 * and two such places bound a TranscriptRowSelection, whose rangeIn cuts the span down to one
 * piece. The filter in selectable and the count in length are shared by hit-testing and copying,
 * so both agree on which pieces hold text and where they end. Nothing here keeps state, and piece
 * indexes hold only for the layout they came from.
 */
#include "features/conversation/ui/TranscriptSelection.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>

namespace zelmor {

// Only the first and last piece of the span are cut by its offsets; pieces between them are taken
// whole. With start {1, 3} and end {3, 2}, an 8-character piece 1 gives [3, 8), a 10-character
// piece 2 gives [0, 10) and piece 3 gives [0, 2). Offsets beyond the length are clamped, and an
// empty or reversed range gives none.
std::optional<std::pair<int, int>> TranscriptRowSelection::rangeIn(int piece, int length) const
{
    if (piece < start.piece || piece > end.piece)
        return std::nullopt;
    const int from = piece == start.piece ? std::clamp(start.offset, 0, length) : 0;
    const int to = piece == end.piece ? std::clamp(end.offset, 0, length) : length;
    if (to <= from)
        return std::nullopt;
    return std::make_pair(from, to);
}

namespace TranscriptTextSelection {

namespace {

// The grapheme boundary of a single-line text nearest to x (piece coordinates).
int offsetInLine(const TranscriptPiece& piece, qreal x)
{
    if (x <= 0)
        return 0;
    const QFontMetricsF metrics(piece.font);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece.text);
    int previous = 0;
    qreal previousX = 0;
    // Stepping by grapheme keeps an offset from landing inside a combined character. The whole
    // prefix is measured at each step, so kerning and shaping count. With boundaries at x 0 and
    // 10, x = 4 gives the first and x = 6 the second; an exact middle goes to the later one.
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        const qreal nextX = metrics.horizontalAdvance(piece.text.left(next));
        if (x < nextX)
            return x - previousX < nextX - x ? previous : int(next);
        previous = int(next);
        previousX = nextX;
    }
    return int(piece.text.size());
}

int offsetInDocument(const TranscriptPiece& piece, const QPointF& local)
{
    // The document is laid out unscrolled, so the box's sideways offset is added before the hit
    // test. FuzzyHit yields the nearest position when no character lies exactly under the point.
    const int position
        = piece.document->documentLayout()->hitTest(local + QPointF(piece.sideOffset(), 0), Qt::FuzzyHit);
    return std::clamp(position, 0, length(piece));
}

} // namespace

bool selectable(const TranscriptPiece& piece)
{
    if (!piece.selectable)
        return false;
    // Callers dereference a document piece's pointer after this check alone, so the null test here
    // must stay.
    switch (piece.kind) {
    case TranscriptPiece::Kind::text:
        return !piece.text.isEmpty();
    case TranscriptPiece::Kind::document:
        return piece.document != nullptr;
    default:
        return false;
    }
}

int length(const TranscriptPiece& piece)
{
    // characterCount includes the document's closing paragraph separator, which can't be selected:
    // a document holding "abc" counts 4 and has length 3.
    if (piece.kind == TranscriptPiece::Kind::document)
        return piece.document ? std::max(0, piece.document->characterCount() - 1) : 0;
    return int(piece.text.size());
}

std::optional<TranscriptPieceOffset> positionAt(const TranscriptRowLayout& layout, const QPointF& point)
{
    const auto at = [&](int index) -> TranscriptPieceOffset {
        const TranscriptPiece& piece = layout.pieces.at(index);
        const QPointF local = point - piece.rect.topLeft();
        if (piece.kind == TranscriptPiece::Kind::document) {
            // A piece reached from beside its line gets its near edge, so the hit lands at that
            // end of the line. The inner max keeps the clamp's bounds in order for a piece less
            // than one unit high.
            const QPointF clamped(std::clamp(local.x(), 0.0, piece.rect.width()),
                std::clamp(local.y(), 0.0, std::max(0.0, piece.rect.height() - 1)));
            return { index, offsetInDocument(piece, clamped) };
        }
        return { index, offsetInLine(piece, local.x()) };
    };
    int first = -1;
    int lineHit = -1;
    qreal lineDistance = 0;
    int above = -1;
    // A piece that contains the point wins at once. The fallbacks are gathered in the same pass
    // and ranked afterwards: beside a piece, below one, then above the first.
    for (int i = 0; i < layout.pieces.size(); ++i) {
        const TranscriptPiece& piece = layout.pieces.at(i);
        if (!selectable(piece))
            continue;
        if (first < 0)
            first = i;
        if (piece.rect.contains(point))
            return at(i);
        if (point.y() >= piece.rect.top() && point.y() < piece.rect.bottom()) {
            // On the piece's lines but beside it: the nearest piece on them.
            const qreal distance
                = point.x() < piece.rect.left() ? piece.rect.left() - point.x() : point.x() - piece.rect.right();
            // The strict comparison keeps the earlier piece when two are equally near.
            if (lineHit < 0 || distance < lineDistance) {
                lineHit = i;
                lineDistance = distance;
            }
        } else if (piece.rect.bottom() <= point.y()) {
            // The last match in list order wins, which is the lowest piece as long as pieces are
            // appended from top to bottom.
            above = i;
        }
    }
    if (first < 0)
        return std::nullopt;
    if (lineHit >= 0)
        return at(lineHit);
    if (above >= 0)
        return TranscriptPieceOffset { above, length(layout.pieces.at(above)) };
    return TranscriptPieceOffset { first, 0 };
}

std::pair<int, int> wordAt(const TranscriptPiece& piece, int offset)
{
    if (piece.kind == TranscriptPiece::Kind::document && piece.document) {
        QTextCursor cursor(piece.document.get());
        cursor.setPosition(std::clamp(offset, 0, length(piece)));
        cursor.select(QTextCursor::WordUnderCursor);
        return { cursor.selectionStart(), cursor.selectionEnd() };
    }
    const QString& text = piece.text;
    offset = std::clamp(offset, 0, int(text.size()));
    const auto isWordChar = [&](int i) {
        return i >= 0 && i < text.size() && (text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('_'));
    };
    // The character before the offset counts too, so an offset just past a word still finds it: in
    // "foo bar", offset 3 is the space, yet the result is [0, 3).
    if (!isWordChar(offset) && !isWordChar(offset - 1))
        return { offset, offset };
    int from = isWordChar(offset) ? offset : offset - 1;
    int to = from;
    while (isWordChar(from - 1))
        --from;
    while (isWordChar(to))
        ++to;
    return { from, to };
}

QString text(const TranscriptRowLayout& layout, const TranscriptRowSelection& selection)
{
    QStringList parts;
    for (int i = 0; i < layout.pieces.size(); ++i) {
        const TranscriptPiece& piece = layout.pieces.at(i);
        if (!selectable(piece))
            continue;
        const auto range = selection.rangeIn(i, length(piece));
        if (!range)
            continue;
        if (piece.kind == TranscriptPiece::Kind::document) {
            QTextCursor cursor(piece.document.get());
            cursor.setPosition(range->first);
            // KeepAnchor leaves the anchor at the range's start while the cursor moves to its end;
            // without it nothing would be selected.
            cursor.setPosition(range->second, QTextCursor::KeepAnchor);
            // A selection that ends at a block's end brings no empty line.
            QString part = QTextDocumentFragment(cursor).toPlainText();
            while (part.endsWith(QLatin1Char('\n')))
                part.chop(1);
            if (!part.isEmpty())
                parts.append(part);
        } else {
            parts.append(piece.text.mid(range->first, range->second - range->first));
        }
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace TranscriptTextSelection

} // namespace zelmor
