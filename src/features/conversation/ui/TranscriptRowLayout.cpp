/*
 * Collects a transcript row as a flat list of positioned pieces and later paints that list, so
 * building and drawing are separate steps. The builder measures text, appends pieces to its layout
 * and returns sizes, by which a caller can place what follows; finish() then hands the layout
 * over. Painting walks the pieces in the order they were added, so later ones cover earlier ones,
 * and takes time, selection and clip as arguments, which lets a built layout be drawn again as an
 * animation advances. Hit and link lookups read the same layout in the same coordinates. Piece
 * colours are fixed when the piece is built, while the selection tint and the shimmer's bright
 * band are fetched at paint time.
 */
#include "features/conversation/ui/TranscriptRowLayout.h"

#include "design_system/StatusIndicator.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "features/conversation/ui/TranscriptSelection.h"
#include "models/transcript/TranscriptQueries.h"
#include "models/transcript/TranscriptSearch.h"
#include "rendering/MarkdownDocumentCache.h"
#include "rendering/ui/MarkdownContentView.h"
#include "rendering/ui/MarkdownStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace ConversationColors {
namespace {
// The accessors below go through here on each call and keep no colour of their own.
QColor now(const ZelmorColor& color)
{
    return color.color();
}
} // namespace
QColor textPrimary()
{
    return now(ZelmorPalette::textPrimary());
}
QColor textSecondary()
{
    return now(ZelmorPalette::textSecondary());
}
QColor textTertiary()
{
    return now(ZelmorPalette::textTertiary());
}
QColor accent()
{
    return now(ZelmorPalette::accent());
}
QColor success()
{
    return now(ZelmorPalette::success());
}
QColor pending()
{
    return now(ZelmorPalette::warning());
}
QColor danger()
{
    return now(ZelmorPalette::danger());
}
QColor surface()
{
    return now(ZelmorPalette::surface());
}
// The raised surface of bubbles and cards.
QColor surfaceRaised()
{
    return now(ZelmorPalette::hoverFill());
}
QColor chromeBackground()
{
    return now(ZelmorPalette::windowBackground());
}
// The names do not line up with the palette's: this one reads selectedFill, while the palette's
// hoverFill serves surfaceRaised() above. Check the mapping before changing a palette entry.
QColor hoverFill()
{
    return now(ZelmorPalette::selectedFill());
}
// Shifted against the palette as well: border() takes the strong border and divider() the ordinary
// one.
QColor border()
{
    return now(ZelmorPalette::borderStrong());
}
QColor divider()
{
    return now(ZelmorPalette::border());
}
QColor findHighlight()
{
    return now(ZelmorPalette::findHighlight());
}
// The accent at 30% opacity, so what lies beneath a selection still shows through.
QColor selection()
{
    QColor color = now(ZelmorPalette::accent());
    color.setAlphaF(0.3f);
    return color;
}
QColor statusTint(const QString& status)
{
    return now(StatusIndicator::tintColor(status));
}
} // namespace ConversationColors

namespace {

// Multiplies the alpha the colour already has instead of replacing it; factor 0 gives the same
// colour fully transparent, as the ends of the shimmer band need.
QColor withScaledAlpha(QColor color, qreal factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace

// Clamps on reading and leaves the shared value as it is. With content 900 wide in a box of 600, a
// stored 500 reads as 300. The inner max keeps the upper bound at 0 or more when the content is
// narrower than the box, since std::clamp needs ordered bounds.
qreal TranscriptPiece::sideOffset() const
{
    if (!sideScroll)
        return 0;
    return std::clamp(*sideScroll, 0.0, std::max(0.0, contentWidth - rect.width()));
}

void TranscriptRowLayout::paint(QPainter* painter, const QRectF& clip, qint64 nowMs, qreal animationPhase,
    const TranscriptRowSelection* selection) const
{
    // The index is also how the selection identifies a piece, so a selection fits only a layout
    // whose pieces are in the same order.
    for (int index = 0; index < pieces.size(); ++index) {
        const TranscriptPiece& piece = pieces.at(index);
        // Documents pass this test even when outside the clip, because their case works out its
        // own visible part and stops if that is empty.
        if (!piece.rect.intersects(clip) && piece.kind != TranscriptPiece::Kind::document)
            continue;
        // The selected part of the piece, as a plain pair: an optional pair read
        // inside the switch below is one the optimiser wrongly thinks unset.
        const std::optional<std::pair<int, int>> range = selection && TranscriptTextSelection::selectable(piece)
            ? selection->rangeIn(index, TranscriptTextSelection::length(piece))
            : std::nullopt;
        const bool isSelected = range.has_value();
        const std::pair<int, int> selected = range.value_or(std::pair<int, int> { 0, 0 });
        painter->save();
        painter->setOpacity(piece.opacity);
        switch (piece.kind) {
        case TranscriptPiece::Kind::fill:
            painter->setPen(Qt::NoPen);
            painter->setBrush(piece.color);
            if (piece.radius > 0) {
                painter->setRenderHint(QPainter::Antialiasing);
                painter->drawRoundedRect(piece.rect, piece.radius, piece.radius);
            } else {
                painter->drawRect(piece.rect);
            }
            break;
        case TranscriptPiece::Kind::stroke:
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(piece.color, 1));
            painter->setBrush(Qt::NoBrush);
            // A pen 1 wide is centred on its path, so insetting by half a unit keeps the line
            // inside the rect: a box 100 wide gets a path 99 wide.
            painter->drawRoundedRect(piece.rect.adjusted(0.5, 0.5, -0.5, -0.5), piece.radius, piece.radius);
            break;
        case TranscriptPiece::Kind::text:
            if (isSelected) {
                const QFontMetricsF metrics(piece.font);
                // Both edges are measured as the width of the text before them, in the piece's own
                // font. The band is filled before the text is drawn, so the letters stay on top.
                const qreal from = metrics.horizontalAdvance(piece.text.left(selected.first));
                const qreal to = metrics.horizontalAdvance(piece.text.left(selected.second));
                painter->fillRect(QRectF(piece.rect.left() + from, piece.rect.top(), to - from, piece.rect.height()),
                    ConversationColors::selection());
            }
            painter->setFont(piece.font);
            painter->setPen(piece.color);
            painter->drawText(
                piece.rect, piece.flags | Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
            break;
        case TranscriptPiece::Kind::document: {
            // A box that scrolls sideways shows its content from its offset.
            const qreal side = piece.sideOffset();
            // The clip in the document's own coordinates. For a clip from y 100 to 300 and a piece
            // at y 250 that is 200 high, this gives 0 to 50. The offset is added last, because the
            // intersection is with the box and not with the scrolled content.
            const QRectF local = clip.translated(-piece.rect.topLeft())
                                     .intersected(QRectF(QPointF(), piece.rect.size()))
                                     .translated(side, 0);
            if (local.isEmpty())
                break;
            // Moving the origin left by the offset and the clip rect right by the same amount
            // keeps the visible window exactly on the piece's rect while the content slides
            // beneath it.
            painter->translate(piece.rect.topLeft() - QPointF(side, 0));
            painter->setClipRect(QRectF(QPointF(side, 0), piece.rect.size()));
            // The direct route takes no selection, so a markdown piece with selected text goes
            // through the paint context below and has its decorations painted as a separate step.
            if (piece.markdown && !isSelected) {
                MarkdownContentView::paintDocument(painter, piece.document.get(), piece.rect.width(), local);
                break;
            }
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = local;
            context.palette.setColor(
                QPalette::Text, piece.markdown ? MarkdownStyle::transcript().color.color() : piece.color);
            if (isSelected) {
                QAbstractTextDocumentLayout::Selection marked;
                marked.cursor = QTextCursor(piece.document.get());
                // The first call sets the anchor and the second moves the position away from it;
                // without KeepAnchor the cursor would select nothing.
                marked.cursor.setPosition(selected.first);
                marked.cursor.setPosition(selected.second, QTextCursor::KeepAnchor);
                marked.format.setBackground(ConversationColors::selection());
                context.selections.append(marked);
            }
            piece.document->documentLayout()->draw(painter, context);
            if (piece.markdown)
                MarkdownContentView::paintDecorations(painter, piece.document.get(), piece.rect.width());
            break;
        }
        case TranscriptPiece::Kind::sideScrollBar: {
            // The indicator: a thumb as wide as the share shown, where the offset puts it.
            const qreal track = piece.rect.width();
            // Nothing to scroll means no bar, and it also keeps the divisions below away from
            // zero.
            if (piece.contentWidth <= track || piece.contentWidth <= 0)
                break;
            const qreal range = piece.contentWidth - track;
            // With a track of 600 and content of 900 the thumb is 400 wide; an offset of 150 out
            // of 300 puts it 100 from the left, half of the 200 it can travel. The minimum of 24
            // keeps the thumb visible for very wide content.
            const qreal thumb = std::max<qreal>(24, track * track / piece.contentWidth);
            const qreal at = piece.rect.left() + (track - thumb) * (piece.sideOffset() / range);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(piece.color);
            const qreal h = piece.rect.height();
            painter->drawRoundedRect(QRectF(at, piece.rect.top(), thumb, h), h / 2, h / 2);
            break;
        }
        case TranscriptPiece::Kind::symbol:
            painter->setRenderHint(QPainter::Antialiasing);
            // Rotates about the centre of the rect; moving the origin back afterwards lets the
            // symbol be painted with its unrotated rect.
            if (piece.rotation != 0) {
                painter->translate(piece.rect.center());
                painter->rotate(piece.rotation);
                painter->translate(-piece.rect.center());
            }
            ZelmorSymbols::paint(painter, piece.rect, piece.text, piece.color);
            break;
        case TranscriptPiece::Kind::liveDot: {
            // Breathing: scale 1 → 0.74 and opacity 1 → 0.4 and back.
            const qreal t = piece.flags ? 0.5 - 0.5 * std::cos(animationPhase * 2 * M_PI / 1.35) : 0;
            const qreal scale = 1 - 0.26 * t;
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setOpacity(1 - 0.6 * t);
            painter->setPen(Qt::NoPen);
            painter->setBrush(piece.color);
            const qreal d = piece.rect.width() * scale;
            painter->drawEllipse(QRectF(piece.rect.center().x() - d / 2, piece.rect.center().y() - d / 2, d, d));
            break;
        }
        case TranscriptPiece::Kind::shimmer: {
            painter->setFont(piece.font);
            painter->setPen(piece.color);
            painter->drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter, piece.text);
            if (piece.flags) {
                // A bright band travelling across the dim letters every 2.2 s.
                const qreal w = piece.rect.width();
                const qreal band = std::max<qreal>(1, 0.44 * w);
                const qreal progress = std::fmod(animationPhase, 2.2) / 2.2;
                // The band starts and ends just outside the text, so its jump back to the start is
                // not seen. For a width of 100 the band is 44 and its centre runs from -22 to 122,
                // relative to the left edge.
                const qreal centre = piece.rect.left() - band / 2 + progress * (w + band);
                QLinearGradient gradient(centre - band / 2, 0, centre + band / 2, 0);
                const QColor bright = ConversationColors::textPrimary();
                gradient.setColorAt(0, withScaledAlpha(bright, 0));
                gradient.setColorAt(0.5, bright);
                gradient.setColorAt(1, withScaledAlpha(bright, 0));
                // The same text is drawn a second time with the gradient as its pen, so the light
                // falls on the letters and not on the background.
                painter->setPen(QPen(QBrush(gradient), 1));
                painter->drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter, piece.text);
            }
            break;
        }
        case TranscriptPiece::Kind::image: {
            // A piece without a picture leaves its place empty.
            if (piece.image.isNull())
                break;
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            // The flag chooses a rounded rectangle; without it a positive radius means an ellipse
            // filling the rect, whatever the radius is. Intersecting keeps the clip that is
            // already set.
            if (piece.radius > 0) {
                QPainterPath shape;
                if (piece.flags & TranscriptPiece::roundedImage)
                    shape.addRoundedRect(piece.rect, piece.radius, piece.radius);
                else
                    shape.addEllipse(piece.rect);
                painter->setClipPath(shape, Qt::IntersectClip);
            }
            // Scales the picture to cover the rect, not to fit inside it. A 200 by 100 image in a
            // 50 by 50 rect becomes 100 by 50 and, being centred, extends 25 past each side.
            const QSizeF size = QSizeF(piece.image.size()).scaled(piece.rect.size(), Qt::KeepAspectRatioByExpanding);
            painter->drawImage(
                QRectF(piece.rect.center() - QPointF(size.width() / 2, size.height() / 2), size), piece.image);
            break;
        }
        case TranscriptPiece::Kind::spinner:
            // Twelve steps a second, wrapping after the twelfth: phase 1.5 gives 18 and so step 6.
            ZelmorSpinner::paintSpinner(painter, piece.rect, int(animationPhase * 12) % 12, piece.color);
            break;
        case TranscriptPiece::Kind::elapsed: {
            // For this kind, radius carries a fixed duration in milliseconds. With flags set the
            // time runs from startedAt to nowMs; otherwise startedAt cancels out and the duration
            // remains.
            const qint64 elapsed = (piece.flags ? nowMs : piece.startedAt + qint64(piece.radius)) - piece.startedAt;
            painter->setFont(piece.font);
            painter->setPen(piece.color);
            painter->drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter,
                formatRunElapsed(std::max<qint64>(0, elapsed), elapsed < 60000));
            break;
        }
        }
        // Undoes the opacity, clip and transforms of this piece before the next one. The cases
        // must therefore leave by break, not by return or continue.
        painter->restore();
    }
}

// Searches from the last area to the first, so where areas overlap the one added later wins. The
// result points into `hits` and is valid only while that list is unchanged; it is null when
// nothing is hit.
const TranscriptHit* TranscriptRowLayout::hitAt(const QPointF& point) const
{
    for (qsizetype i = hits.size() - 1; i >= 0; --i)
        if (hits.at(i).rect.contains(point))
            return &hits.at(i);
    return nullptr;
}

// Takes the first anchor found in piece order. A document that contains the point but has no link
// there does not end the search.
std::optional<QString> TranscriptRowLayout::linkAt(const QPointF& point) const
{
    for (const TranscriptPiece& piece : pieces) {
        if (piece.kind != TranscriptPiece::Kind::document || !piece.rect.contains(point))
            continue;
        const QString anchor = piece.document->documentLayout()->anchorAt(point - piece.rect.topLeft());
        if (!anchor.isEmpty())
            return anchor;
    }
    return std::nullopt;
}

TranscriptLayoutBuilder::TranscriptLayoutBuilder(qreal width)
    : m_width(width)
{ }

// Call this last and once, since the layout is moved out of the builder. The height is rounded up
// to a whole unit. The methods below that add pieces do not move m_y themselves.
TranscriptRowLayout TranscriptLayoutBuilder::finish()
{
    m_layout.height = std::ceil(m_y);
    return std::move(m_layout);
}

qreal TranscriptLayoutBuilder::lineHeight(const QFont& font)
{
    return std::ceil(QFontMetricsF(font).height());
}

qreal TranscriptLayoutBuilder::textWidth(const QFont& font, const QString& text)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

void TranscriptLayoutBuilder::fill(const QRectF& rect, const QColor& color, qreal radius)
{
    TranscriptPiece piece;
    piece.kind = TranscriptPiece::Kind::fill;
    piece.rect = rect;
    piece.color = color;
    piece.radius = radius;
    m_layout.pieces.append(std::move(piece));
}

void TranscriptLayoutBuilder::stroke(const QRectF& rect, const QColor& color, qreal radius, qreal)
{
    TranscriptPiece piece;
    piece.kind = TranscriptPiece::Kind::stroke;
    piece.rect = rect;
    piece.color = color;
    piece.radius = radius;
    m_layout.pieces.append(std::move(piece));
}

// Stores the text as elided, so selection offsets count characters of what is shown, not of the
// full string. Returns the size taken, for placing what comes next.
QSizeF TranscriptLayoutBuilder::text(const QPointF& at, const QString& text, const QFont& font, const QColor& color,
    qreal maxWidth, Qt::TextElideMode elide, int flags)
{
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, elide, std::max<qreal>(0, maxWidth));
    // An advance of 57.3 becomes 58 plus 1 spare, so 59, unless maxWidth is smaller.
    const QSizeF size(std::min(maxWidth, std::ceil(metrics.horizontalAdvance(shown)) + 1), std::ceil(metrics.height()));
    TranscriptPiece piece;
    piece.kind = TranscriptPiece::Kind::text;
    piece.rect = QRectF(at, size);
    piece.text = shown;
    piece.font = font;
    piece.color = color;
    piece.flags = flags;
    m_layout.pieces.append(std::move(piece));
    return size;
}

void TranscriptLayoutBuilder::symbol(const QRectF& rect, const QString& name, const QColor& color, qreal rotation)
{
    TranscriptPiece piece;
    piece.kind = TranscriptPiece::Kind::symbol;
    piece.rect = rect;
    piece.text = name;
    piece.color = color;
    piece.rotation = rotation;
    m_layout.pieces.append(std::move(piece));
}

// Lays out unformatted text as a document piece and returns its rounded height. A maxLines of 0
// means no limit.
qreal TranscriptLayoutBuilder::plainDocument(qreal x, qreal y, qreal width, const QString& text, const QFont& font,
    const QColor& color, const std::optional<QString>& highlight, bool wrap, int maxLines)
{
    auto document = std::make_shared<QTextDocument>();
    // Without a margin the text begins exactly at the piece's corner and the document's size is
    // that of the text alone.
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    document->setPlainText(text);
    QTextCursor cursor(document.get());
    cursor.select(QTextCursor::Document);
    QTextCharFormat base;
    base.setForeground(color);
    // Merged before the find marks, which set just a background, so marked text keeps this
    // foreground.
    cursor.mergeCharFormat(base);
    if (highlight) {
        QTextCharFormat marked;
        marked.setBackground(ConversationColors::findHighlight());
        for (const TextRange& range : searchRanges(text, *highlight)) {
            QTextCursor match(document.get());
            // Offsets found in `text` are used directly as positions in the document.
            match.setPosition(int(range.start));
            match.setPosition(int(range.start + range.length), QTextCursor::KeepAnchor);
            match.mergeCharFormat(marked);
        }
    }
    // A width of -1 lets unwrapped lines run to their natural length, which may exceed the piece's
    // rect.
    document->setTextWidth(wrap ? width : -1);
    qreal height = document->size().height();
    if (maxLines > 0) {
        // Shortens just the piece: the document keeps its full text and painting clips it to the
        // rect. Twelve lines of 17 with maxLines 5 give a height of 85.
        const qreal limit = maxLines * lineHeight(font);
        height = std::min(height, limit);
    }
    TranscriptPiece piece;
    piece.kind = TranscriptPiece::Kind::document;
    piece.rect = QRectF(x, y, width, std::ceil(height));
    piece.color = color;
    piece.document = std::move(document);
    m_layout.pieces.append(std::move(piece));
    return std::ceil(height);
}

// Returns the height used, or 0 without adding a piece when the text yields no blocks.
qreal TranscriptLayoutBuilder::markdown(qreal x, qreal y, qreal width, const QString& text, bool streaming,
    bool reasoning, const std::optional<QString>& highlight)
{
    const MarkdownStyle& style = reasoning ? MarkdownStyle::reasoning() : MarkdownStyle::transcript();
    MarkdownBlockList blocks;
    if (!streaming) {
        blocks = MarkdownDocumentCache::blocks(text);
    } else if (!text.isEmpty()) {
        // Only the last, still growing block is parsed again on each change;
        // both parts come with "\n" line ends.
        if (const auto split = MarkdownDocument::splitStableBlocks(text)) {
            // The finished part goes through the cache, while the growing tail goes straight to
            // the parser. Appending the tail second keeps the blocks in reading order.
            blocks = MarkdownDocumentCache::blocks(split->first);
            blocks.append(MarkdownDocument::parse(split->second));
        } else {
            blocks = MarkdownDocumentCache::blocks(text);
        }
    }
    if (blocks.isEmpty())
        return 0;
    auto document = std::make_shared<QTextDocument>();
    MarkdownContentView::buildDocument(document.get(), blocks, style, highlight);
    // The width has to be set before the size is read, because wrapping decides the height.
    document->setTextWidth(width);
    const qreal height = std::ceil(document->size().height());
    TranscriptPiece piece;
    piece.kind = TranscriptPiece::Kind::document;
    piece.rect = QRectF(x, y, width, height);
    piece.markdown = true;
    piece.document = std::move(document);
    m_layout.pieces.append(std::move(piece));
    return height;
}

} // namespace zelmor
