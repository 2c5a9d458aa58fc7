/*
 * Turns blocks, activity nodes, pending sends and the notices around them into row layouts:
 * positioned pieces to paint and areas to click. Each public layout method makes one
 * TranscriptLayoutBuilder for the context's width; helpers add pieces at its running y and move it
 * on, so the order of calls is the order down the row. A background whose height depends on its
 * text is inserted before that text afterwards. Whether a part is open follows from the find
 * highlight, the stored choice and a default, looked up under the same key that its toggle area
 * carries.
 */
#include "features/conversation/ui/TranscriptRowBuilder.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/AttachmentPayload.h"
#include "features/conversation/ui/ActivityRunSummary.h"
#include "features/conversation/ui/AgentToolPresentation.h"
#include "features/conversation/ui/StreamingTextReveal.h"
#include "features/conversation/ui/TranscriptDerivation.h"
#include "models/JsonCoding.h"
#include "models/ProviderStatusInfo.h"
#include "models/transcript/MessageImage.h"
#include "models/transcript/TranscriptQueries.h"
#include "models/transcript/TranscriptSearch.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace zelmor {

namespace C = ConversationColors;

namespace {

using Style = ZelmorFonts::TextStyle;

// Width of the column at the left of a row that holds its glyph or dot; the text of most rows
// starts right of it.
constexpr qreal gutter = 20;
// Limits the header of a closed tool or reasoning row, and with it the hover fill and click area;
// an open one passes 0 and takes the full width.
constexpr qreal collapsedHeaderWidth = 560;
// Tool inputs and outputs longer than this are cut for display.
constexpr qsizetype maxDetailCharacters = 200000;

QFont font(Style style, QFont::Weight weight = QFont::Normal)
{
    return ZelmorFonts::font(style, weight);
}

QFont mono(Style style, QFont::Weight weight = QFont::Normal)
{
    return ZelmorFonts::monospace(style, weight);
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with factor
// 0.52 ends at 0.26.
QColor alpha(QColor color, qreal factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

qreal lineHeight(const QFont& f)
{
    return TranscriptLayoutBuilder::lineHeight(f);
}

// Gives the local time of day in the default locale's short form, without the date.
QString clockTime(qint64 ms)
{
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
}

// The limit counts UTF-16 units: a text of 200000 comes back unchanged, one of 200001 loses its
// last unit and gains a line with an ellipsis.
QString capped(const QString& text)
{
    if (text.size() <= maxDetailCharacters)
        return text;
    return text.left(maxDetailCharacters) + QStringLiteral("\n…");
}

// Without a highlight nothing matches, so rows keep their chosen or default state while no find is
// active.
bool matches(const std::optional<QString>& highlight, const QString& text)
{
    return highlight && searchMatchCount(text, *highlight) > 0;
}

// Gathers the blocks of all nodes, nested ones included, into one list and runs the transcript
// search over it. A hit deep inside a delegation therefore opens the group and the delegations
// around it.
bool flattenedMatch(const std::optional<QString>& highlight, const QList<ActivityNode>& nodes)
{
    if (!highlight)
        return false;
    BlockList blocks;
    for (const ActivityNode& node : nodes)
        for (const ChatBlock& block : node.flattenedBlocks())
            blocks.append(block);
    return !transcriptSearchMatches(blocks, *highlight).isEmpty();
}

// A glyph centred in the 20-point gutter at (x, y) of a line of the given height.
void gutterGlyph(TranscriptLayoutBuilder& b, qreal x, qreal y, qreal height, const QString& name, const QColor& color,
    qreal size = 12, qreal rotation = 0)
{
    // Half of the spare space goes on each side: a 12-point glyph at x 0 starts at 4.
    b.symbol(QRectF(x + (gutter - size) / 2, y + (height - size) / 2, size, size), name, color, rotation);
}

// A letter tile in a circle, the avatar of a person without a loaded picture.
void letterTile(TranscriptLayoutBuilder& b, const QRectF& rect, const QString& name)
{
    // A radius of half the width makes the square a circle.
    b.fill(rect, C::hoverFill(), rect.width() / 2);
    QFont f = font(Style::caption2, QFont::DemiBold);
    const QString letter = name.trimmed().left(1).toUpper();
    const qreal w = TranscriptLayoutBuilder::textWidth(f, letter);
    b.text(QPointF(rect.center().x() - w / 2, rect.center().y() - lineHeight(f) / 2), letter, f, C::textSecondary(),
        rect.width());
    // Refers to the letter just added by b.text, so no piece may come between. Being unselectable,
    // the letter stays out of a selection across the author line.
    b.layout().pieces.last().selectable = false;
}

// Draws a tinted error box at (x, y) and returns its height without moving the builder on; callers
// pass the result to advance.
qreal inlineError(TranscriptLayoutBuilder& b, qreal x, qreal y, qreal width, const QString& message)
{
    const QFont f = font(Style::callout);
    const qreal iconSize = 13;
    const qreal textX = x + 12 + iconSize + 6;
    // The text is laid out first because its wrapped height sets the box. With a width of 400 the
    // text starts 31 in and gets 400 - 31 - 12 = 357; the floor of 40 keeps it positive in a
    // narrow row.
    const qreal textHeight
        = b.plainDocument(textX, y + 12, std::max<qreal>(40, width - (textX - x) - 12), message, f, C::danger(), {});
    const qreal height = textHeight + 24;
    TranscriptPiece back;
    back.kind = TranscriptPiece::Kind::fill;
    back.rect = QRectF(x, y, width, height);
    back.color = alpha(C::danger(), 0.08);
    back.radius = 8;
    // Goes to the front of the whole row, beneath everything placed so far. This shifts the index
    // of each piece already there, so an index remembered before the call no longer fits.
    b.layout().pieces.prepend(back);
    b.stroke(QRectF(x, y, width, height), alpha(C::danger(), 0.22), 8);
    b.symbol(QRectF(x + 12, y + 12 + (lineHeight(f) - iconSize) / 2, iconSize, iconSize),
        QStringLiteral("exclamationmark.triangle.fill"), C::danger());
    return height;
}

// A small painted button; returns its width.
qreal compactButton(TranscriptLayoutBuilder& b, qreal x, qreal y, const QString& title, TranscriptHit::Action action,
    const QString& argument, bool hovered)
{
    // The title gets 10 points on each side. pendingSend works out the same width, with the same
    // font and the same 20, to place its buttons from the right; the two must change together.
    const QFont f = font(Style::callout, QFont::Medium);
    const qreal w = TranscriptLayoutBuilder::textWidth(f, title) + 20;
    b.fill(QRectF(x, y, w, 28), hovered ? C::hoverFill() : C::surfaceRaised(), 6);
    b.stroke(QRectF(x, y, w, 28), C::border(), 6);
    b.text(QPointF(x + 10, y + (28 - lineHeight(f)) / 2), title, f, C::textPrimary(), w);
    b.hit({ QRectF(x, y, w, 28), action, argument, false, true });
    return w;
}

constexpr qreal gridImageHeight = 96;
constexpr qreal gridFileHeight = 54;
constexpr qreal gridRadius = 8;
constexpr qreal gridMaxWidth = 360;
// messageGrid counts this gap into the grid's size and placeGrid steps by it, so both have to use
// the one constant for cells and total height to agree.
constexpr qreal gridSpacing = 6;

// The placeholder of a picture not (yet) shown: the surface fill, in the
// picture's own proportions when they are known, with a spinner while it
// loads and the photo symbol once it is known to be missing.
void picturePlaceholder(TranscriptLayoutBuilder& b, const QRectF& cell, std::optional<qreal> ratio, bool loading)
{
    QRectF area = cell;
    if (ratio) {
        // Only the proportion of the 1000-high size matters. A ratio of 1.5 in a cell of 128 by 96
        // fits as 128 by about 85.3, centred, so the placeholder has the shape the picture will
        // have.
        const QSizeF fitted = QSizeF(*ratio * 1000, 1000).scaled(cell.size(), Qt::KeepAspectRatio);
        area = QRectF(cell.center().x() - fitted.width() / 2, cell.center().y() - fitted.height() / 2, fitted.width(),
            fitted.height());
    }
    b.fill(area, ZelmorPalette::selectedFill().color(), gridRadius);
    const QPointF centre = area.center();
    if (loading) {
        TranscriptPiece spinner;
        spinner.kind = TranscriptPiece::Kind::spinner;
        spinner.rect = QRectF(centre.x() - 8, centre.y() - 8, 16, 16);
        spinner.color = C::textSecondary();
        b.piece(std::move(spinner));
    } else {
        b.symbol(QRectF(centre.x() - 7, centre.y() - 7, 14, 14), QStringLiteral("photo"), C::textTertiary());
    }
}

void picture(TranscriptLayoutBuilder& b, const QRectF& cell, const QImage& image)
{
    TranscriptPiece piece;
    piece.kind = TranscriptPiece::Kind::image;
    piece.rect = cell;
    piece.radius = gridRadius;
    piece.flags = TranscriptPiece::roundedImage;
    piece.image = image;
    b.piece(std::move(piece));
}

// The cells of one grid, placed row by row from (x, y); returns the height.
template <typename Cell>
qreal placeGrid(
    qsizetype count, qreal x, qreal y, qreal available, const std::function<qreal(qsizetype)>& heightOf, Cell&& cell)
{
    // The same count, width and height function go to messageGrid here and in gridWidth, so the
    // bubble's measured width matches the cells placed in it.
    const TranscriptRowBuilder::MessageGridGeometry grid
        = TranscriptRowBuilder::messageGrid(count, available, heightOf);
    qreal top = y;
    // Takes a row at a time: first its tallest cell, then the cells, top-aligned at their own
    // heights. In two columns, heights 96, 54 and 54 put the second row at y + 102.
    for (qsizetype start = 0; start < count; start += grid.columns) {
        qreal rowHeight = 0;
        const qsizetype end = std::min<qsizetype>(start + grid.columns, count);
        for (qsizetype index = start; index < end; ++index)
            rowHeight = std::max(rowHeight, heightOf(index));
        for (qsizetype index = start; index < end; ++index) {
            const qreal left = x + qreal(index - start) * (grid.columnWidth + gridSpacing);
            cell(index, QRectF(left, top, grid.columnWidth, heightOf(index)));
        }
        top += rowHeight + gridSpacing;
    }
    // top has run one gap past the last row, so the height comes from the geometry instead: 96 + 6
    // + 54 = 156 for the same three cells.
    return grid.height;
}

// The images a message's text refers to; a click opens the address.
qreal messageImageGrid(TranscriptLayoutBuilder& b, const TranscriptRowContext& context,
    const QList<MessageImage>& images, qreal x, qreal y, qreal available)
{
    return placeGrid(
        images.size(), x, y, available, [](qsizetype) { return gridImageHeight; },
        [&](qsizetype index, const QRectF& cell) {
            const MessageImage& image = images.at(index);
            // Three outcomes follow: the picture, a spinner while loading, or a symbol with the
            // title. A picture reported as loaded but holding a null image takes the last one.
            const TranscriptPicture shown = context.messageImage(image.url);
            if (shown.state == TranscriptPicture::State::loaded && !shown.image.isNull()) {
                picture(b, cell, shown.image);
            } else if (shown.state == TranscriptPicture::State::loading) {
                picturePlaceholder(b, cell, std::nullopt, true);
            } else {
                b.fill(cell, ZelmorPalette::selectedFill().color(), gridRadius);
                const QFont callout = font(Style::callout);
                b.symbol(
                    QRectF(cell.center().x() - 7, cell.top() + 20, 14, 14), QStringLiteral("photo"), C::textTertiary());
                const QString title = image.title.value_or(QStringLiteral("Image"));
                // The title box is as wide as its text, up to the cell less 12, so centring the
                // box centres a short title; a longer one wraps and stops at two lines.
                const qreal w = std::min(cell.width() - 12, TranscriptLayoutBuilder::textWidth(callout, title) + 1);
                b.plainDocument(
                    cell.center().x() - w / 2, cell.top() + 38, w, title, callout, C::textTertiary(), {}, true, 2);
            }
            b.stroke(cell, ZelmorPalette::border().color(), gridRadius);
            // Added in every state, so the address can be opened even when its picture did not
            // load.
            TranscriptHit hit { cell, TranscriptHit::Action::openImage, image.url.toString(), false, false };
            hit.label = image.title.value_or(QStringLiteral("Referenced image"));
            hit.toolTip = image.title ? QStringLiteral("Open ") + *image.title : QStringLiteral("Open image");
            hit.radius = gridRadius;
            b.hit(std::move(hit));
        });
}

// Used both to measure the bubble and to place the cells; a different height in either place would
// make them disagree.
qreal attachmentHeight(const AttachmentRef& attachment)
{
    return isImageMediaType(attachment.mediaType) ? gridImageHeight : gridFileHeight;
}

// A message's uploaded attachments: images as thumbnails, other files by
// name; a click opens one in the document preview.
qreal attachmentGrid(TranscriptLayoutBuilder& b, const TranscriptRowContext& context,
    const QList<AttachmentRef>& attachments, qreal x, qreal y, qreal available)
{
    return placeGrid(
        attachments.size(), x, y, available, [&](qsizetype index) { return attachmentHeight(attachments.at(index)); },
        [&](qsizetype index, const QRectF& cell) {
            const AttachmentRef& attachment = attachments.at(index);
            const bool image = isImageMediaType(attachment.mediaType);
            if (image) {
                // Without an organisation attachmentImage is not called and an empty
                // TranscriptPicture stands in for its result.
                const TranscriptPicture shown
                    = context.orgId ? context.attachmentImage(attachment) : TranscriptPicture();
                if (shown.state == TranscriptPicture::State::loaded && !shown.image.isNull()) {
                    picture(b, cell, shown.image);
                } else {
                    // Both sides must be known and at least 1, which rules out a zero divisor.
                    // Otherwise the placeholder fills the whole cell.
                    std::optional<qreal> ratio;
                    if (attachment.width && attachment.height && *attachment.width >= 1 && *attachment.height >= 1)
                        ratio = qreal(*attachment.width) / qreal(*attachment.height);
                    picturePlaceholder(b, cell, ratio, shown.state == TranscriptPicture::State::loading);
                }
            } else {
                b.fill(cell, ZelmorPalette::selectedFill().color(), gridRadius);
                const QFont callout = font(Style::callout);
                const qreal side = 13;
                const QRectF content = cell.adjusted(8, 8, -8, -8);
                b.symbol(QRectF(content.left(), content.center().y() - side / 2, side, side), QStringLiteral("doc"),
                    C::textPrimary());
                const qreal textX = content.left() + side + 7;
                // The floor of 20 also keeps the divisor of the line estimate below above zero.
                const qreal textWidth = std::max<qreal>(20, content.right() - textX);
                // At most two lines, the name cut at its end with an ellipsis.
                QString name = attachment.name.value_or(QStringLiteral("Attached file"));
                // Two full lines are rarely filled to the edge because words wrap early, so the
                // name is cut two average characters short of twice the width.
                if (TranscriptLayoutBuilder::textWidth(callout, name) > textWidth * 2)
                    name = QFontMetricsF(callout).elidedText(
                        name, Qt::ElideRight, textWidth * 2 - QFontMetricsF(callout).averageCharWidth() * 2);
                // Estimates the line count before drawing, to centre the name vertically. A name
                // 150 wide in 80 gives ceil(1.875) = 2 lines; the result is kept between 1 and 2.
                const qreal lines
                    = std::min<qreal>(2, std::ceil(TranscriptLayoutBuilder::textWidth(callout, name) / textWidth));
                const qreal textHeight = std::max<qreal>(1, lines) * lineHeight(callout);
                b.plainDocument(textX, content.center().y() - textHeight / 2, textWidth, name, callout,
                    C::textPrimary(), {}, true, 2);
            }
            b.stroke(cell, ZelmorPalette::border().color(), gridRadius);
            // Without an organisation the attachment cannot be opened.
            if (context.orgId) {
                TranscriptHit hit { cell, TranscriptHit::Action::openAttachment, attachment.id, false, false };
                hit.label = attachment.name.value_or(
                    image ? QStringLiteral("Attached image") : QStringLiteral("Attached file"));
                hit.toolTip = QStringLiteral("Open ") + attachment.name.value_or(QStringLiteral("attachment"));
                hit.radius = gridRadius;
                b.hit(std::move(hit));
            }
        });
}

qreal gridWidth(qsizetype count, qreal available, const std::function<qreal(qsizetype)>& heightOf)
{
    return count == 0 ? 0 : TranscriptRowBuilder::messageGrid(count, available, heightOf).width;
}

// A user message bubble with its author line, right-aligned: the pictures
// its text refers to, its attachments, then its text.
void bubble(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, const QString& text,
    const QList<AttachmentRef>& attachments, const QString& authorId, const QString& authorName,
    const QString& trailing, qreal opacity, const std::optional<QString>& highlight)
{
    const QFont body = font(Style::body);
    // Leaves at least 64 free on the left and stops at 480. A row of 600 allows a bubble of 480
    // with 452 for content, a row of 400 one of 336 with 308; the 28 is the padding of 14 on both
    // sides.
    const qreal maxBubble = std::min<qreal>(480, b.width() - 64);
    const qreal available = maxBubble - 28;
    const QList<MessageImage> images = MessageImage::extract(text);
    const auto imageHeight = [](qsizetype) { return gridImageHeight; };
    const auto fileHeight = [&](qsizetype index) { return attachmentHeight(attachments.at(index)); };
    const qreal gridAvailable = std::min(gridMaxWidth, available);
    // A message with no text, pictures or attachments still lays out an empty text line, so its
    // bubble does not collapse to bare padding.
    const bool hasText = !text.isEmpty() || (images.isEmpty() && attachments.isEmpty());
    qreal textWidth = 0;
    if (hasText) {
        // Measures how wide the wrapped text really is, so that a short message gets a narrow
        // bubble. Rounding up and adding 1 keeps a fractional width from forcing one more wrap.
        QTextDocument probe;
        probe.setDocumentMargin(0);
        probe.setDefaultFont(body);
        probe.setPlainText(text);
        probe.setTextWidth(available);
        textWidth = std::min(available, std::ceil(probe.idealWidth()) + 1);
    }
    // The widest of text, picture grid and attachment grid sets the bubble; empty parts count as
    // 0.
    const qreal contentWidth = std::max({ textWidth, gridWidth(images.size(), gridAvailable, imageHeight),
        gridWidth(attachments.size(), gridAvailable, fileHeight) });
    const qreal bubbleWidth = contentWidth + 28;
    const qreal x = b.width() - bubbleWidth;
    // Marks where the bubble's pieces begin, for the background inserted there later and for the
    // opacity.
    const qsizetype firstPiece = b.layout().pieces.size();
    qreal y = b.y() + 14;
    bool first = true;
    // Puts 8 points between two parts but none above the first, whichever part that is.
    const auto gap = [&] {
        if (!first)
            y += 8;
        first = false;
    };
    if (!images.isEmpty()) {
        gap();
        y += messageImageGrid(b, context, images, x + 14, y, gridAvailable);
    }
    if (!attachments.isEmpty()) {
        gap();
        y += attachmentGrid(b, context, attachments, x + 14, y, gridAvailable);
    }
    if (hasText) {
        gap();
        y += b.plainDocument(x + 14, y, textWidth, text, body, C::textPrimary(), highlight);
    }
    // The parts were placed with the local y and the builder has not moved, so b.y() is still the
    // top of the bubble.
    const qreal contentHeight = y - (b.y() + 14);
    TranscriptPiece back;
    back.kind = TranscriptPiece::Kind::fill;
    back.rect = QRectF(x, b.y(), bubbleWidth, contentHeight + 28);
    back.color = C::surfaceRaised();
    back.radius = 10;
    // The height was unknown until the parts were laid out, so the background goes in now, before
    // them in the list and thus beneath them.
    b.layout().pieces.insert(firstPiece, back);
    // Starts at the background just inserted and ends before the author line exists, so a dimmed
    // bubble keeps an author line at full strength.
    for (qsizetype i = firstPiece; i < b.layout().pieces.size(); ++i)
        b.layout().pieces[i].opacity = opacity;
    b.advance(contentHeight + 28 + 4);
    // Author line: tile, name, time or state.
    const QFont callout = font(Style::callout);
    const QFont name = font(Style::callout, QFont::DemiBold);
    const qreal lh = std::max<qreal>(20, lineHeight(callout));
    const qreal trailingWidth = TranscriptLayoutBuilder::textWidth(callout, trailing);
    // A long name takes at most half the row, which leaves room for the tile and the time.
    const qreal nameWidth = std::min(TranscriptLayoutBuilder::textWidth(name, authorName), b.width() / 2);
    // Laid out from the trailing edge, added left to right so that a
    // selection reads name before time.
    const qreal trailingX = b.width() - trailingWidth;
    // With a row of 600, a time 40 wide and a name 80 wide, the time starts at 560, the name at
    // 474 and the tile at 448.
    const qreal nameX = trailingX - 6 - nameWidth;
    const QRectF tile(nameX - 6 - 20, b.y() + (lh - 20) / 2, 20, 20);
    if (std::optional<QImage> picture = context.avatar(authorId)) {
        TranscriptPiece avatar;
        avatar.kind = TranscriptPiece::Kind::image;
        avatar.rect = tile;
        avatar.radius = 10;
        avatar.image = std::move(*picture);
        b.piece(std::move(avatar));
    } else {
        letterTile(b, tile, authorName);
    }
    b.text(QPointF(nameX, b.y() + (lh - lineHeight(name)) / 2), authorName, name, C::textTertiary(), nameWidth + 1);
    b.text(QPointF(trailingX, b.y() + (lh - lineHeight(callout)) / 2), trailing, callout, C::textTertiary(),
        trailingWidth + 1);
    b.advance(lh);
}

// The header of a disclosure row: hover fill, gutter glyph, then content
// laid out by `content` from x; returns the header height.
struct HeaderSpec {
    // Names the row both for the hover test and in the toggle area, and must be the key under
    // which its expansion is looked up.
    QString key;
    bool expanded = false;
    // False for a row with nothing to open: it then gets neither a hover fill nor a toggle area.
    bool hasDetails = true;
    QString glyph;
    QColor glyphColor;
    qreal glyphSize = 12;
    qreal glyphRotation = 0;
    // True when the glyph already shows the open or closed state; hovering then leaves it alone
    // instead of swapping in plus or minus.
    bool chevron = false;
    qreal maxWidth = 0; // 0: the full width
    // What the header says to a screen reader and under the keyboard focus;
    // empty: the row's own text.
    QString label;
};

template <typename Content>
qreal disclosureHeader(
    TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const HeaderSpec& spec, Content&& content)
{
    // The 8 extra points are split into 4 above and 4 below the line of text.
    const QFont callout = font(Style::callout);
    const qreal height = lineHeight(callout) + 8;
    const qreal width = spec.maxWidth > 0 ? std::min(spec.maxWidth, b.width() - x) : b.width() - x;
    const bool hovered = context.hoveredKey == spec.key && spec.hasDetails;
    if (hovered)
        b.fill(QRectF(x, b.y(), width, height), alpha(C::hoverFill(), 0.52), 6);
    QString glyph = spec.glyph;
    if (hovered && !spec.chevron)
        glyph = spec.expanded ? QStringLiteral("minus") : QStringLiteral("plus");
    gutterGlyph(b, x, b.y(), height, glyph, spec.glyphColor, spec.glyphSize, spec.glyphRotation);
    // content receives the left edge after the gutter, the top of the text line, the right edge
    // and the line height. It draws at these coordinates and must not advance the builder, since
    // the header does that itself below.
    content(x + gutter, b.y() + 4, x + width, lineHeight(callout));
    if (spec.hasDetails) {
        // The area carries the state a click asks for, not the present one: an open row passes
        // false.
        TranscriptHit hit(
            QRectF(x, b.y(), width, height), TranscriptHit::Action::toggle, spec.key, !spec.expanded, true);
        if (!spec.label.isEmpty())
            hit.label = spec.label + (spec.expanded ? QStringLiteral(", Expanded") : QStringLiteral(", Collapsed"));
        b.hit(hit);
    }
    b.advance(height);
    return height;
}

// The vertical line beside opened details. Callers add it last, once the bottom is known; a bottom
// above the top gives zero height.
void leadingRule(TranscriptLayoutBuilder& b, qreal x, qreal top, qreal bottom)
{
    b.fill(QRectF(x, top, 1, std::max<qreal>(0, bottom - top)), C::border());
}

// What a tool call did, the command it ran and the start of what it printed,
// as its row shows them, for screen readers.
QString toolAccessibleText(const ChatBlock::Tool& tool)
{
    // The command takes precedence over the summary, so a terminal call reads as its label
    // followed by what it ran.
    const AgentToolPresentation shown = AgentToolPresentation::cached(tool.name, tool.input, tool.output, tool.isError);
    QString text = shown.label;
    if (shown.terminalCommand)
        text += QStringLiteral(": ") + *shown.terminalCommand;
    else if (shown.summary)
        text += QStringLiteral(": ") + *shown.summary;
    // A call still running is not reported as failed, even if its error flag is set.
    if (!tool.done)
        text += QStringLiteral(", running");
    else if (tool.isError)
        text += QStringLiteral(", failed");
    // Cuts the output to 2000 units before making the preview of 400, so a huge output is not
    // processed whole for one line.
    if (tool.output && !tool.output->isEmpty())
        text += QStringLiteral(". Output: ") + singleLinePreview(tool.output->left(2000), 400);
    return text;
}

void toolRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ChatBlock& block,
    bool initiallyExpanded);
void reasoningRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ChatBlock& block);
void subagentRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ChatBlock& block);
void delegationRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ActivityNode& node);

// Draws one activity node by its kind; with delegationRow it forms the recursion that draws nested
// work. Kinds not named here add nothing to the row.
void nodeRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ActivityNode& node)
{
    // Tested before the kinds, so a node with a delegation is drawn as one whatever its block is.
    if (node.delegation) {
        delegationRow(b, context, x, node);
    } else if (node.block.kind() == ChatBlock::Kind::thinking) {
        reasoningRow(b, context, x, node.block);
    } else if (const auto* tool = node.block.as<ChatBlock::Tool>()) {
        // Inside an activity a failed call starts open; a tool block drawn by blockContent passes
        // false and starts closed.
        toolRow(b, context, x, node.block, tool->isError);
    } else if (node.block.kind() == ChatBlock::Kind::subagentText) {
        subagentRow(b, context, x, node.block);
    }
}

// Joins the readable input and the output so that toolExpanded can test both with one search; a
// missing output counts as empty.
QString detailsText(const ChatBlock::Tool& tool)
{
    return readableJsonText(tool.input) + QLatin1Char('\n') + tool.output.value_or(QString());
}

void toolRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ChatBlock& block,
    bool initiallyExpanded)
{
    // The block must be a tool: the pointer is used unchecked here and in toolExpanded, so callers
    // test the kind first.
    const auto& tool = *block.as<ChatBlock::Tool>();
    const AgentToolPresentation presentation
        = AgentToolPresentation::cached(tool.name, tool.input, tool.output, tool.isError);
    const bool hasDetails = tool.input || tool.output;
    const bool expanded = TranscriptRowBuilder::toolExpanded(context, block, initiallyExpanded);
    const QColor tint = tool.isError ? C::danger() : C::textSecondary();
    HeaderSpec spec;
    spec.key = TranscriptRowBuilder::toolKey(block);
    spec.expanded = expanded;
    spec.hasDetails = hasDetails;
    spec.glyph = presentation.systemImage;
    spec.glyphColor = tint;
    spec.maxWidth = expanded ? 0 : collapsedHeaderWidth;
    spec.label = toolAccessibleText(tool);
    disclosureHeader(b, context, x, spec, [&](qreal cx, qreal cy, qreal right, qreal lh) {
        const QFont label = font(Style::callout, QFont::Medium);
        const QFont chip = mono(Style::callout);
        const QFont callout = font(Style::callout);
        const std::optional<QString> status = toolStatusText(tool.done, tool.origin);
        const qreal statusWidth = status ? TranscriptLayoutBuilder::textWidth(callout, *status) + 1 : 0;
        const qreal labelWidth = TranscriptLayoutBuilder::textWidth(label, presentation.label) + 1;
        b.text(QPointF(cx, cy), presentation.label, label, tint, labelWidth);
        cx += labelWidth + 8;
        if (!expanded && presentation.summary) {
            // Takes off the status and its inset of 4, the chip's padding of 10 and a gap of 8.
            // With right at 560, cx at 120 and no status, 418 remain; at 24 or less the chip is
            // dropped, as too little of it could be read.
            const qreal available = right - cx - 4 - statusWidth - 10 - 8;
            if (available > 24) {
                // Cut in the middle, which keeps both the start and the end of the summary
                // readable.
                const QString shown = QFontMetricsF(chip).elidedText(*presentation.summary, Qt::ElideMiddle, available);
                const qreal w = TranscriptLayoutBuilder::textWidth(chip, shown) + 10;
                b.fill(QRectF(cx, cy + (lh - lineHeight(chip)) / 2 - 2, w, lineHeight(chip) + 4),
                    alpha(C::hoverFill(), 0.72), 3);
                b.text(QPointF(cx + 5, cy + (lh - lineHeight(chip)) / 2), shown, chip, C::textTertiary(), w);
            }
        }
        if (status)
            b.text(QPointF(right - statusWidth - 4, cy), *status, callout, C::textTertiary(), statusWidth);
    });
    // A closed row still shows up to two lines of its error; an open one shows the output itself
    // instead.
    if (!expanded && presentation.errorPreview) {
        b.advance(3);
        const QFont callout = font(Style::callout, QFont::DemiBold);
        const qreal labelWidth = TranscriptLayoutBuilder::textWidth(callout, QStringLiteral("Error")) + 1;
        b.text(QPointF(x + gutter, b.y() + 2), QStringLiteral("Error"), callout, C::danger(), labelWidth);
        const qreal px = x + gutter + labelWidth + 8;
        const qreal pw = std::max<qreal>(40, b.width() - px - 10);
        // Remembered so that the tinted background, sized by the text, can be put beneath it
        // afterwards.
        const qsizetype first = b.layout().pieces.size();
        const qreal h = b.plainDocument(
            px + 5, b.y() + 2, pw, *presentation.errorPreview, mono(Style::callout), C::danger(), {}, true, 2);
        TranscriptPiece back;
        back.kind = TranscriptPiece::Kind::fill;
        back.rect = QRectF(px, b.y(), std::min(pw + 10, b.width() - px), h + 4);
        back.color = alpha(C::danger(), 0.09);
        back.radius = 3;
        b.layout().pieces.insert(first, back);
        b.advance(h + 4);
    }
    if (!expanded)
        return;
    b.advance(3);
    if (presentation.isTerminal) {
        b.advance(4);
        const qreal boxX = x + gutter;
        const qreal boxWidth = b.width() - boxX;
        const QFont code = mono(Style::callout);
        const qreal top = b.y();
        const qsizetype first = b.layout().pieces.size();
        // Lines never wrap: the command and the output scroll sideways
        // together, with an indicator along the box's foot.
        const std::shared_ptr<qreal> side = context.sideScroll(TranscriptRowBuilder::toolKey(block));
        qreal widest = 0;
        // Works on the last piece, so it must directly follow the plainDocument call it belongs
        // to. It notes the document's unwrapped width and raises widest by its overflow; a
        // document that fits gives a negative value and changes nothing.
        const auto scrolls = [&] {
            TranscriptPiece& piece = b.layout().pieces.last();
            piece.sideScroll = side;
            piece.contentWidth = std::ceil(piece.document->size().width());
            widest = std::max(widest, piece.contentWidth - piece.rect.width());
        };
        qreal y = top + 12;
        if (presentation.terminalCommand) {
            b.text(QPointF(boxX + 12, y), QStringLiteral(">"), code, C::textTertiary(), 12);
            y += b.plainDocument(boxX + 12 + 9 + TranscriptLayoutBuilder::textWidth(code, QStringLiteral(">")), y,
                boxWidth - 40, *presentation.terminalCommand, code, C::textPrimary(), context.highlight, false);
            scrolls();
            if (tool.output)
                y += 8;
        }
        if (tool.output) {
            y += b.plainDocument(
                boxX + 12, y, boxWidth - 24, capped(*tool.output), code, C::textSecondary(), context.highlight, false);
            scrolls();
        }
        // Every piece scrolls over the same range: the widest overflow.
        for (qsizetype i = first; i < b.layout().pieces.size(); ++i) {
            // If a command of 300 in a rect of 384 stands over an output of 650 in one of 400, the
            // overflow is 250. The command gets a content width of 634, so the shared offset moves
            // both by the same distance.
            TranscriptPiece& piece = b.layout().pieces[i];
            if (piece.sideScroll)
                piece.contentWidth = piece.rect.width() + widest;
        }
        // The bar starts 5 below the text and is 3 high, so it fits in the box's bottom padding of
        // 12 and does not change the height.
        if (widest > 0) {
            TranscriptPiece bar;
            bar.kind = TranscriptPiece::Kind::sideScrollBar;
            bar.rect = QRectF(boxX + 12, y + 5, boxWidth - 24, 3);
            bar.color = alpha(C::textTertiary(), 0.55);
            bar.sideScroll = side;
            bar.contentWidth = bar.rect.width() + widest;
            b.piece(bar);
        }
        const qreal height = y - top + 12;
        TranscriptPiece back;
        back.kind = TranscriptPiece::Kind::fill;
        back.rect = QRectF(boxX, top, boxWidth, height);
        back.color = C::surfaceRaised();
        back.radius = 6;
        // Inserted only after the loop over the indices from first, because it moves all those
        // pieces up by one.
        b.layout().pieces.insert(first, back);
        b.stroke(back.rect, tool.isError ? alpha(C::danger(), 0.32) : C::border(), 6);
        // The box was laid out with a local y while the builder stayed at top, so its end is set
        // outright.
        b.setY(top + height);
        return;
    }
    const qreal top = b.y();
    // The rule stands 8 in from x and the text another 12 from the rule, the same indent
    // delegationRow gives its children.
    const qreal textX = x + 8 + 12;
    const qreal textWidth = b.width() - textX;
    const QFont caption = [] {
        QFont f = font(Style::callout, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        return f;
    }();
    const QFont code = mono(Style::callout);
    qreal y = top + 5;
    // A tool may have input, output or both; each section has its own caption, and the 6 after the
    // input separates it from the output.
    if (tool.input) {
        b.text(QPointF(textX, y), QStringLiteral("INPUT"), caption, C::textTertiary(), textWidth);
        y += lineHeight(caption) + 6;
        y += b.plainDocument(
                 textX, y, textWidth, capped(readableJsonText(tool.input)), code, C::textSecondary(), context.highlight)
            + 6;
    }
    if (tool.output) {
        b.text(QPointF(textX, y), QStringLiteral("OUTPUT"), caption, C::textTertiary(), textWidth);
        y += lineHeight(caption) + 6;
        y += b.plainDocument(textX, y, textWidth, capped(*tool.output), code, C::textSecondary(), context.highlight);
    }
    y += 5;
    leadingRule(b, x + 8, top, y);
    b.setY(y);
}

void reasoningRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ChatBlock& block)
{
    // The block must be a thinking block, as nodeRow and blockContent make sure before calling.
    const auto& thinking = *block.as<ChatBlock::Thinking>();
    const bool expanded = TranscriptRowBuilder::reasoningExpanded(context, block);
    HeaderSpec spec;
    spec.key = TranscriptRowBuilder::reasoningKey(block);
    spec.expanded = expanded;
    spec.glyph = QStringLiteral("brain.head.profile");
    spec.glyphColor = C::textSecondary();
    spec.maxWidth = expanded ? 0 : collapsedHeaderWidth;
    spec.label = thinking.done ? QStringLiteral("Reasoning") : QStringLiteral("Reasoning…");
    disclosureHeader(b, context, x, spec, [&](qreal cx, qreal cy, qreal right, qreal) {
        const QFont title = font(Style::callout, QFont::Medium);
        const QString text = thinking.done ? QStringLiteral("Reasoning") : QStringLiteral("Reasoning…");
        const qreal w = TranscriptLayoutBuilder::textWidth(title, text) + 1;
        b.text(QPointF(cx, cy), text, title, C::textSecondary(), w);
        // The preview appears once the reasoning is finished and closed. The text is cut to 1200
        // units first, so a long one is not scanned whole for a preview of 110.
        if (thinking.done && !expanded) {
            const QString preview = singleLinePreview(thinking.text.left(1200), 110);
            b.text(QPointF(cx + w + 8, cy), preview, font(Style::callout), C::textTertiary(), right - cx - w - 8 - 4);
        }
    });
    if (!expanded)
        return;
    b.advance(3);
    const qreal top = b.y();
    // Uses the text revealed so far if the context has one for this block, otherwise all of it.
    // The height therefore follows what is shown, not what has arrived.
    const QString shown = context.revealed(block.id()).value_or(thinking.text);
    const qreal h = b.markdown(x + 20, top + 5, b.width() - x - 20, shown, !thinking.done, true, context.highlight);
    // The 10 is 5 points above the text and 5 below it.
    leadingRule(b, x + 8, top, top + h + 10);
    b.setY(top + h + 10);
}

// This text has no header and no toggle, so it is shown in full and no expansion is looked up for
// it.
void subagentRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ChatBlock& block)
{
    const auto& text = *block.as<ChatBlock::SubagentText>();
    const qreal h = b.plainDocument(x + gutter, b.y(), b.width() - x - gutter, text.text, font(Style::callout),
        C::textSecondary(), context.highlight);
    b.advance(h);
}

// Draws a delegation's header and, when open, its children through nodeRow, which may come back
// here for a nested delegation. The header sums up the children, so a closed row still tells what
// happened inside.
void delegationRow(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, qreal x, const ActivityNode& node)
{
    const bool expanded = TranscriptRowBuilder::delegationExpanded(context, node);
    const ActivityRunSummary summary = ActivityRunSummary::summarize(node.children);
    const QString summaryText = summary.text();
    const std::optional<QString> status = delegationStatusText(node);
    HeaderSpec spec;
    spec.key = TranscriptRowBuilder::delegationKey(node.block);
    spec.expanded = expanded;
    spec.glyph = expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    spec.glyphColor = C::textSecondary();
    spec.glyphSize = 9;
    spec.chevron = true;
    spec.label = QStringLiteral("Delegation: ")
        + (node.delegation ? node.delegation->label : QStringLiteral("Delegated work"))
        + (summaryText.isEmpty() ? QString() : QStringLiteral(", ") + summaryText);
    disclosureHeader(b, context, x, spec, [&](qreal cx, qreal cy, qreal right, qreal lh) {
        const bool background = node.delegation && node.delegation->kind == ToolDelegation::Kind::background;
        b.symbol(QRectF(cx, cy + (lh - 11) / 2, 11, 11),
            background ? QStringLiteral("clock.arrow.circlepath") : QStringLiteral("person.2"), C::textSecondary());
        cx += 11 + 8;
        const QFont title = font(Style::callout, QFont::Medium);
        const QString label = node.delegation ? node.delegation->label : QStringLiteral("Delegated work");
        const QFont callout = font(Style::callout);
        // Summary and status share one text at the right edge, two spaces between them; with only
        // one present there is no separator.
        QString trailing;
        if (!summaryText.isEmpty())
            trailing = summaryText;
        if (status)
            trailing += (trailing.isEmpty() ? QString() : QStringLiteral("  ")) + *status;
        const qreal trailingWidth = trailing.isEmpty() ? 0 : TranscriptLayoutBuilder::textWidth(callout, trailing) + 1;
        // The trailing text is measured first and keeps its space. With right at 560, cx at 39 and
        // a trailing text of 100, the title may take 560 - 39 - 100 - 12 = 409 before it is cut.
        const qreal titleWidth
            = std::min(TranscriptLayoutBuilder::textWidth(title, label) + 1, right - cx - trailingWidth - 12);
        b.text(QPointF(cx, cy), label, title, C::textSecondary(), titleWidth);
        cx += titleWidth + 8;
        // The detail gets what the title left over, which can be nothing, hence the floor of 0 on
        // its width.
        if (node.delegation && node.delegation->detail) {
            const QFont detail = mono(Style::callout);
            b.text(QPointF(cx, cy), *node.delegation->detail, detail, C::textTertiary(),
                std::max<qreal>(0, right - cx - trailingWidth - 12), Qt::ElideMiddle);
        }
        if (!trailing.isEmpty())
            b.text(QPointF(right - trailingWidth - 4, cy), trailing, callout, C::textTertiary(), trailingWidth);
    });
    if (!expanded)
        return;
    const qreal top = b.y();
    b.advance(6);
    // Each level moves in by 20: children of a delegation at x 0 start at 20, their own children
    // at 40.
    const qreal childX = x + 8 + 12;
    // While the work is live an empty list means nothing has come yet; afterwards it means nothing
    // came at all.
    if (node.children.isEmpty()) {
        const QFont callout = font(Style::callout);
        b.text(QPointF(childX, b.y()),
            node.live ? QStringLiteral("No activity reported yet.") : QStringLiteral("Reported nothing back."), callout,
            C::textTertiary(), b.width() - childX);
        b.advance(lineHeight(callout));
    }
    for (qsizetype i = 0; i < node.children.size(); ++i) {
        if (i > 0 || node.children.isEmpty())
            b.advance(12);
        nodeRow(b, context, childX, node.children.at(i));
    }
    b.advance(6);
    // Drawn after the children because only now is the builder at their end, nested rows included.
    leadingRule(b, x + 8, top, b.y());
}

// An error message replaces the name of the status. The row and accessibleText both use this, so
// they say the same.
QString statusHeadline(const ChatBlock::Status& status)
{
    if (status.error)
        return *status.error;
    return upperFirst(rawValue(status.status));
}

// Draws one block into the builder, which must stand at the block's top. Some arguments serve a
// single kind: session is read for status rows, isLast and visibleText for assistant replies.
void blockContent(TranscriptLayoutBuilder& b, const TranscriptRowContext& context, const ChatBlock& block,
    const std::optional<RowSession>& session, bool isLast, const std::optional<QString>& visibleText)
{
    const QFont callout = font(Style::callout);
    switch (block.kind()) {
    case ChatBlock::Kind::user: {
        const auto& user = *block.as<ChatBlock::User>();
        const QString name = displayUserName(context.names, user.userId);
        bubble(b, context, user.text, user.attachments, user.userId, name, clockTime(user.timestamp), 1.0,
            context.highlight);
        break;
    }
    case ChatBlock::Kind::responseOwner: {
        const auto& owner = *block.as<ChatBlock::ResponseOwner>();
        const QFont body = font(Style::body);
        b.text(QPointF(gutter, b.y()),
            displayUserName(context.names, owner.userId) + QStringLiteral(" · ") + clockTime(owner.timestamp), body,
            C::textTertiary(), b.width() - gutter);
        b.advance(lineHeight(body));
        break;
    }
    case ChatBlock::Kind::handoff: {
        const auto& handoff = *block.as<ChatBlock::Handoff>();
        // The stored choice is read and toggled under this one key. No highlight is consulted, so
        // a find match does not open the transferred text.
        const QString key = QStringLiteral("handoff:") + block.id();
        const bool expanded = context.expansion(key).value_or(false);
        QString label = QStringLiteral("Linked from %1 · %2 messages")
                            .arg(titleCasedIdentifier(handoff.sourceProviderId.rawValue))
                            .arg(handoff.importedEventCount);
        if (handoff.transcriptTruncated)
            label += QStringLiteral(" · bounded");
        HeaderSpec spec;
        spec.key = key;
        spec.expanded = expanded;
        spec.glyph = expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
        spec.glyphColor = C::textSecondary();
        spec.glyphSize = 9;
        spec.chevron = true;
        spec.label = label;
        // The header starts one gutter in and adds its own, so its content stands at 40, in line
        // with the transferred text and the link at gutter * 2.
        disclosureHeader(b, context, gutter, spec, [&](qreal cx, qreal cy, qreal right, qreal lh) {
            b.symbol(
                QRectF(cx, cy + (lh - 12) / 2, 12, 12), QStringLiteral("arrow.triangle.branch"), C::textSecondary());
            b.text(QPointF(cx + 18, cy), label, callout, C::textSecondary(), right - cx - 18);
        });
        if (expanded) {
            b.advance(8);
            b.advance(b.plainDocument(gutter * 2, b.y(), b.width() - gutter * 2, handoff.transferredText,
                mono(Style::callout), C::textSecondary(), {}));
        }
        // The link follows in both states, so the source chat can be reached without opening the
        // text.
        b.advance(8);
        const QString open = QStringLiteral("Open source chat");
        QFont link = callout;
        link.setUnderline(true);
        const qreal w = TranscriptLayoutBuilder::textWidth(link, open) + 1;
        b.text(QPointF(gutter * 2, b.y()), open, link, C::accent(), w);
        b.hit({ QRectF(gutter * 2, b.y(), w, lineHeight(link)), TranscriptHit::Action::openSourceChat,
            handoff.sourceChatId, false, false });
        b.advance(lineHeight(link));
        break;
    }
    case ChatBlock::Kind::assistant: {
        const auto& reply = *block.as<ChatBlock::Assistant>();
        const bool streaming = !reply.done;
        // Only the last row may show a caret; an unfinished reply further up streams without one.
        const bool caret = streaming && isLast;
        const QString shown = streamingDisplayText(visibleText.value_or(reply.text), caret);
        const qreal x = gutter;
        bool any = false;
        // Asks for the reply's own text, not the part shown, so a reply whose visible text is
        // still empty keeps its place. An empty reply draws text only to carry the caret.
        if (!reply.text.isEmpty() || caret) {
            b.advance(b.markdown(x, b.y(), b.width() - x, shown, streaming, false, context.highlight));
            any = true;
        }
        // any tells whether something stands above, so a reply that failed before its first word
        // starts with the error box and no gap.
        if (reply.failed) {
            if (any)
                b.advance(8);
            b.advance(inlineError(b, x, b.y(), b.width() - x, *reply.failed));
            any = true;
        }
        if (reply.usage) {
            if (any)
                b.advance(8);
            const QFont footer = mono(Style::subheadline);
            const QString text = usageFooterText(*reply.usage);
            const qreal w = TranscriptLayoutBuilder::textWidth(footer, text) + 1;
            // Placed by its measured width so that the usage ends at the right edge.
            b.text(QPointF(b.width() - w, b.y()), text, footer, C::textTertiary(), w);
            b.advance(lineHeight(footer));
        }
        break;
    }
    case ChatBlock::Kind::thinking:
        reasoningRow(b, context, 0, block);
        break;
    case ChatBlock::Kind::tool:
        toolRow(b, context, 0, block, false);
        break;
    case ChatBlock::Kind::subagentText:
        subagentRow(b, context, 0, block);
        break;
    case ChatBlock::Kind::status: {
        const auto& status = *block.as<ChatBlock::Status>();
        // A failed run gets the error box in place of the status line, with a general sentence if
        // it has no message of its own.
        if (status.status == JobStatus::failed) {
            b.advance(inlineError(
                b, gutter, b.y(), b.width() - gutter, status.error.value_or(QStringLiteral("The agent run failed."))));
            break;
        }
        const QFont digits = font(Style::callout);
        if (status.status == JobStatus::completed) {
            const qreal lh = lineHeight(callout);
            qreal x = gutter;
            const QString done = QStringLiteral("Completed");
            const qreal w = TranscriptLayoutBuilder::textWidth(callout, done) + 1;
            b.text(QPointF(x, b.y()), done, callout, C::textTertiary(), w);
            x += w + 10;
            // The duration is left out unless the end lies after the start, which avoids showing a
            // zero or negative time.
            if (status.startedAt < status.updatedAt) {
                const QString elapsed = formatRunElapsed(status.updatedAt - status.startedAt, true);
                const qreal ew = TranscriptLayoutBuilder::textWidth(digits, elapsed) + 1;
                b.text(QPointF(x, b.y()), elapsed, digits, C::textTertiary(), ew);
                x += ew + 10;
            }
            // The divider fills what the texts left of the line, at half its height; the floor of
            // 0 covers a row too narrow for them.
            b.fill(QRectF(x, b.y() + lh / 2, std::max<qreal>(0, b.width() - x), 1), C::divider());
            b.advance(lh);
            break;
        }
        const qreal height = 24;
        const QString raw = rawValue(status.status);
        b.fill(QRectF((gutter - 7) / 2, b.y() + (height - 7) / 2, 7, 7), C::statusTint(raw), 3.5);
        qreal x = gutter;
        const qreal ty = b.y() + (height - lineHeight(callout)) / 2;
        const QString headline = statusHeadline(status);
        // text returns the rectangle it used; its width places the next part, so a part left out
        // leaves no hole.
        x += b.text(QPointF(x, ty), headline, callout, C::textSecondary(), b.width() - x).width() + 7;
        if (session) {
            const QFont code = mono(Style::callout);
            x += b.text(QPointF(x, ty), QStringLiteral("· ") + session->id.left(8), code, C::textTertiary(),
                      std::max<qreal>(0, b.width() - x))
                     .width()
                + 7;
        }
        // Completed and failed runs have left the switch above; of the remaining states only a
        // canceled one shows how long it ran.
        if (status.status == JobStatus::canceled && status.startedAt < status.updatedAt)
            b.text(QPointF(x, ty), QStringLiteral("· ") + formatRunElapsed(status.updatedAt - status.startedAt, true),
                digits, C::textTertiary(), std::max<qreal>(0, b.width() - x));
        b.advance(height);
        break;
    }
    case ChatBlock::Kind::log: {
        const auto& log = *block.as<ChatBlock::Log>();
        if (log.level == QLatin1String("error")) {
            b.advance(inlineError(b, gutter, b.y(), b.width() - gutter, log.message));
            break;
        }
        gutterGlyph(b, 0, b.y(), lineHeight(callout), QStringLiteral("info.circle"), C::textSecondary());
        b.advance(b.plainDocument(gutter, b.y(), b.width() - gutter, log.message, callout, C::textSecondary(), {}));
        break;
    }
    case ChatBlock::Kind::backgroundTask: {
        const auto& task = *block.as<ChatBlock::FinishedBackgroundTask>();
        const bool completed = task.status == QLatin1String("completed");
        const QString key = QStringLiteral("bg:") + block.id();
        // Tells whether the summary is long enough for opening to reveal more; without that the
        // row gets no toggle area.
        const bool expandable = task.summary && TranscriptRowBuilder::backgroundSummaryExpandable(*task.summary);
        // A find match inside the summary opens it even against a stored choice to keep it closed,
        // so the match can be seen.
        const bool expanded
            = context.expansion(key).value_or(false) || (task.summary && matches(context.highlight, *task.summary));
        const qreal top = b.y();
        b.advance(4);
        const QColor tint = completed ? C::textSecondary() : C::danger();
        gutterGlyph(
            b, 0, b.y(), lineHeight(callout), completed ? QStringLiteral("checkmark") : QStringLiteral("xmark"), tint);
        const QFont headlineFont = font(Style::callout, QFont::Medium);
        const QString headline = backgroundTaskStatusText(task.status);
        const qreal hw = TranscriptLayoutBuilder::textWidth(headlineFont, headline) + 1;
        b.text(QPointF(gutter, b.y()), headline, headlineFont, tint, hw);
        if (task.description)
            b.text(QPointF(gutter + hw + 8, b.y()), *task.description, callout, C::textTertiary(),
                std::max<qreal>(0, b.width() - gutter - hw - 8));
        b.advance(lineHeight(callout));
        if (task.summary) {
            b.advance(3);
            // A line limit of 0 means no limit; a closed summary stops after 3 lines.
            b.advance(b.plainDocument(gutter, b.y(), b.width() - gutter, *task.summary, callout, C::textTertiary(),
                context.highlight, true, expanded ? 0 : 3));
        }
        b.advance(4);
        // Covers the whole row, so it is added last, when the height is known.
        if (expandable)
            b.hit({ QRectF(0, top, b.width(), b.y() - top), TranscriptHit::Action::toggle, key, !expanded, false });
        break;
    }
    // These kinds draw nothing, so their layout has no pieces; accessibleText returns an empty
    // text for them as well.
    case ChatBlock::Kind::session:
    case ChatBlock::Kind::backgroundTasks:
        break;
    }
}

} // namespace

// The prefix keeps apart the choices stored for one block id, for example a tool's details and the
// delegation drawn from the same block.
QString TranscriptRowBuilder::toolKey(const ChatBlock& block)
{
    return QStringLiteral("tool:") + block.id();
}

QString TranscriptRowBuilder::reasoningKey(const ChatBlock& block)
{
    return QStringLiteral("reasoning:") + block.id();
}

QString TranscriptRowBuilder::delegationKey(const ChatBlock& block)
{
    return QStringLiteral("delegation:") + block.id();
}

// A group spans several blocks, so its choice is stored under the id of the row.
QString TranscriptRowBuilder::groupKey(const QString& rowId)
{
    return QStringLiteral("group:") + rowId;
}

// The find match comes first, then the stored choice, then whether a node is live. A group the
// user closed thus opens while a match lies in it and is closed again when the query goes; without
// a choice it closes once the work ends.
bool TranscriptRowBuilder::activityGroupExpanded(
    const TranscriptRowContext& context, const QString& rowId, const QList<ActivityNode>& nodes)
{
    if (flattenedMatch(context.highlight, nodes))
        return true;
    if (const auto choice = context.expansion(groupKey(rowId)))
        return *choice;
    return std::any_of(nodes.cbegin(), nodes.cend(), [](const ActivityNode& node) { return node.live; });
}

// Follows the same order as activityGroupExpanded, but with no choice stored a finished delegation
// also stays open if its children hold a failure.
bool TranscriptRowBuilder::delegationExpanded(const TranscriptRowContext& context, const ActivityNode& node)
{
    if (flattenedMatch(context.highlight, { node }))
        return true;
    if (const auto choice = context.expansion(delegationKey(node.block)))
        return *choice;
    if (node.live)
        return true;
    return ActivityRunSummary::summarize(node.children).failures > 0;
}

// A match can open the row but not close it: choice false with a match gives true, no choice and
// no match gives initial.
bool TranscriptRowBuilder::toolExpanded(const TranscriptRowContext& context, const ChatBlock& block, bool initial)
{
    const auto& tool = *block.as<ChatBlock::Tool>();
    const bool detailsMatch = (tool.input || tool.output) && matches(context.highlight, detailsText(tool));
    return context.expansion(toolKey(block)).value_or(initial) || detailsMatch;
}

// Closed by default, even while the reasoning is still streaming; a stored choice or a match in
// the text opens it.
bool TranscriptRowBuilder::reasoningExpanded(const TranscriptRowContext& context, const ChatBlock& block)
{
    return context.expansion(reasoningKey(block)).value_or(false)
        || matches(context.highlight, block.as<ChatBlock::Thinking>()->text);
}

// Estimates, without laying the text out, whether three lines can hold it: at least 221 characters
// or more than three non-empty lines count as expandable.
bool TranscriptRowBuilder::backgroundSummaryExpandable(const QString& summary)
{
    qsizetype characters = 0;
    // Counts graphemes, so an emoji or an accented letter made of several code units counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, summary);
    while (finder.toNextBoundary() != -1)
        ++characters;
    if (characters >= 221)
        return true;
    static const QRegularExpression breaks(QStringLiteral("[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList lines = summary.split(breaks);
    // Blank lines do not count, and the empty string between the two halves of a CRLF goes with
    // them. "a\n\nb\nc" has 3 lines and is not expandable; one more line makes it so.
    lines.removeIf([](const QString& line) { return line.isEmpty(); });
    return lines.size() > 3;
}

TranscriptRowLayout TranscriptRowBuilder::block(const TranscriptRowContext& context, const ChatBlock& block,
    const std::optional<RowSession>& session, bool isLast, const std::optional<QString>& visibleText)
{
    TranscriptLayoutBuilder b(context.width);
    blockContent(b, context, block, session, isLast, visibleText);
    return b.finish();
}

TranscriptRowLayout TranscriptRowBuilder::activity(
    const TranscriptRowContext& context, const QString& rowId, const QList<ActivityNode>& nodes)
{
    TranscriptLayoutBuilder b(context.width);
    // A single node is drawn directly, without a group header, so no group choice is looked up or
    // offered for it.
    if (nodes.size() == 1) {
        nodeRow(b, context, 0, nodes.first());
        return b.finish();
    }
    const bool expanded = activityGroupExpanded(context, rowId, nodes);
    const ActivityRunSummary summary = ActivityRunSummary::summarize(nodes);
    const QFont body = font(Style::body);
    const qreal height = std::max<qreal>(20, lineHeight(body));
    const QString key = groupKey(rowId);
    if (context.hoveredKey == key)
        b.fill(QRectF(0, 0, context.width, height), alpha(C::hoverFill(), 0.52), 6);
    gutterGlyph(b, 0, 0, height, expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
        C::textTertiary(), 9);
    const QString text = summary.text();
    // Leaves 60 at the right for the glyphs: in a row of 600 the summary gets at most 600 - 20 -
    // 60 = 520.
    const qreal textWidth = std::min(TranscriptLayoutBuilder::textWidth(body, text) + 1, context.width - gutter - 60);
    b.text(QPointF(gutter, (height - lineHeight(body)) / 2), text, body, C::textTertiary(), textWidth);
    qreal gx = gutter + textWidth + 6;
    for (const QString& glyph : summary.glyphs) {
        b.symbol(QRectF(gx, (height - 11) / 2, 11, 11), glyph, C::textTertiary());
        gx += 11 + 6;
    }
    b.hit({ QRectF(0, 0, context.width, height), TranscriptHit::Action::toggle, key, !expanded, true });
    // The header was placed at fixed coordinates from 0, so the builder has to be moved below it
    // before any node is drawn.
    b.setY(height);
    QList<ActivityNode> shown;
    if (expanded) {
        shown = nodes;
    } else {
        // A closed group still shows its failed tool calls. Only the nodes' own blocks are
        // checked; a failure among a delegation's children does not bring that delegation up here.
        for (const ActivityNode& node : nodes)
            if (const auto* tool = node.block.as<ChatBlock::Tool>(); tool && tool->isError)
                shown.append(node);
    }
    if (!shown.isEmpty())
        b.advance(8);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (i > 0)
            b.advance(12);
        nodeRow(b, context, 0, shown.at(i));
    }
    return b.finish();
}

TranscriptRowLayout TranscriptRowBuilder::delegation(const TranscriptRowContext& context, const ActivityNode& node)
{
    TranscriptLayoutBuilder b(context.width);
    delegationRow(b, context, 0, node);
    return b.finish();
}

TranscriptRowLayout TranscriptRowBuilder::pendingSend(
    const TranscriptRowContext& context, const PendingSend& send, const QString& name)
{
    TranscriptLayoutBuilder b(context.width);
    const bool failed = send.state.kind() == PendingSend::State::Kind::failed;
    // The trailing text tells the state where a sent message has its time. No highlight is passed,
    // so a find marks nothing in a message still pending.
    bubble(b, context, send.text, send.attachments, send.userId.value_or(QString()), name,
        failed ? QStringLiteral("Not sent") : QStringLiteral("Sending…"), failed ? 0.72 : 1.0, {});
    if (failed) {
        b.advance(4);
        const QString key = QStringLiteral("pending-") + send.clientRequestId;
        const QFont callout = font(Style::callout);
        qreal x = context.width;
        // Both widths are needed before drawing, because the buttons are placed from the right
        // edge; they repeat the sum made in compactButton.
        const qreal discardWidth
            = TranscriptLayoutBuilder::textWidth(font(Style::callout, QFont::Medium), QStringLiteral("Discard")) + 20;
        const qreal retryWidth
            = TranscriptLayoutBuilder::textWidth(font(Style::callout, QFont::Medium), QStringLiteral("Retry")) + 20;
        // With a width of 600, Discard 76 and Retry 60 wide, Discard starts at 524 and Retry at
        // 456, and the message ends at 448.
        x -= discardWidth;
        compactButton(b, x, b.y(), QStringLiteral("Discard"), TranscriptHit::Action::discardSend, send.clientRequestId,
            context.hoveredKey == send.clientRequestId + QStringLiteral("/discard"));
        x -= 8 + retryWidth;
        compactButton(b, x, b.y(), QStringLiteral("Retry"), TranscriptHit::Action::retrySend, send.clientRequestId,
            context.hoveredKey == send.clientRequestId + QStringLiteral("/retry"));
        const QString message
            = send.state.error().isEmpty() ? QStringLiteral("Could not send this message.") : send.state.error();
        const qreal mw = std::min<qreal>(x - 8, 360);
        // The message is measured first so that it can end 8 points left of Retry; a short one
        // then starts further right instead of leaving a gap.
        QTextDocument probe;
        probe.setDocumentMargin(0);
        probe.setDefaultFont(callout);
        probe.setPlainText(message);
        probe.setTextWidth(mw);
        const qreal ideal = std::min(mw, std::ceil(probe.idealWidth()) + 1);
        const qreal h = b.plainDocument(x - 8 - ideal, b.y() + 2, ideal, message, callout, C::danger(), {}, true, 2);
        // The row is at least as high as the buttons' 28; two lines of message may need more.
        b.advance(std::max<qreal>(28, h + 4));
        Q_UNUSED(key);
    }
    return b.finish();
}

TranscriptRowLayout TranscriptRowBuilder::runActivity(
    const TranscriptRowContext& context, qint64 startedAt, const QList<BackgroundTask>& waitingTasks)
{
    TranscriptLayoutBuilder b(context.width);

    const QFont label = font(Style::callout, QFont::Medium);
    const QFont callout = font(Style::callout);
    const qreal height = std::max<qreal>(20, lineHeight(label));
    TranscriptPiece dot;
    dot.kind = TranscriptPiece::Kind::liveDot;
    dot.rect = QRectF((gutter - 7) / 2, (height - 7) / 2, 7, 7);
    dot.color = C::accent();
    dot.flags = context.animate ? 1 : 0;
    b.piece(dot);
    // Waiting tasks change the label from plain work to a text with their number.
    const QString text
        = waitingTasks.isEmpty() ? QStringLiteral("Working") : waitingOnBackgroundText(waitingTasks.size());
    const qreal textWidth = TranscriptLayoutBuilder::textWidth(label, text) + 2;
    TranscriptPiece shimmer;
    shimmer.kind = TranscriptPiece::Kind::shimmer;
    shimmer.rect = QRectF(gutter, (height - lineHeight(label)) / 2, textWidth, lineHeight(label));
    shimmer.text = text;
    shimmer.font = label;
    shimmer.color = context.animate ? C::textTertiary() : C::textSecondary();
    shimmer.flags = context.animate ? 1 : 0;
    b.piece(shimmer);
    TranscriptPiece elapsed;
    elapsed.kind = TranscriptPiece::Kind::elapsed;
    // No text is set for this piece, only the start time and a frozen value, so it gets a fixed
    // width of 120 instead of a measured one.
    elapsed.rect = QRectF(gutter + textWidth + 8, (height - lineHeight(callout)) / 2, 120, lineHeight(callout));
    elapsed.font = callout;
    elapsed.color = C::textTertiary();
    elapsed.startedAt = startedAt;
    elapsed.flags = context.ticking ? 1 : 0;
    elapsed.radius = qreal(context.nowMs - startedAt); // the frozen value when not ticking
    b.piece(elapsed);
    // Either the moving label or the ticking time is enough to mark the whole row as animated.
    b.layout().animated = context.animate || context.ticking;
    b.setY(height);
    if (!waitingTasks.isEmpty()) {
        b.advance(4);
        const BackgroundTaskPreview preview = backgroundTaskPreview(waitingTasks);
        // The overflow text, if there is one, is added as a last line like the descriptions.
        QStringList lines = preview.descriptions;
        if (preview.overflow)
            lines << *preview.overflow;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                b.advance(2);
            b.text(QPointF(gutter, b.y()), lines.at(i), callout, C::textTertiary(), context.width - gutter);
            b.advance(lineHeight(callout));
        }
    }
    return b.finish();
}

TranscriptRowLayout TranscriptRowBuilder::olderHistory(
    const TranscriptRowContext& context, const OlderHistoryState& state, bool trimmed)
{
    TranscriptLayoutBuilder b(context.width);
    const QFont callout = font(Style::callout);
    const qreal lh = lineHeight(callout);
    // Comes before the state: once history is trimmed here the row is a plain notice with no click
    // area, whatever the state says.
    if (trimmed) {
        const QString text = QStringLiteral("Older history trimmed on this device");
        const qreal w = TranscriptLayoutBuilder::textWidth(callout, text) + 1 + 18;
        const qreal x = (context.width - w) / 2;
        b.symbol(QRectF(x, (lh - 12) / 2, 12, 12), QStringLiteral("clock.arrow.circlepath"), C::textSecondary());
        b.text(QPointF(x + 18, 0), text, callout, C::textSecondary(), w);
        b.setY(lh);
        return b.finish();
    }
    // These values hold for each state other than loading and failed. Loading removes the click
    // area, so a second request cannot be made from this row; failed keeps it for the retry.
    QString text = QStringLiteral("Load earlier messages");
    QColor color = C::textSecondary();
    bool clickable = true;
    if (state.kind == OlderHistoryState::Kind::loading) {
        text = QStringLiteral("Loading earlier messages…");
        color = C::textTertiary();
        clickable = false;
    } else if (state.kind == OlderHistoryState::Kind::failed) {
        text = QStringLiteral("Could not load earlier messages — retry");
        color = C::danger();
    }
    const qreal w = TranscriptLayoutBuilder::textWidth(callout, text) + 1;
    const qreal x = (context.width - w) / 2;
    // Two rules flank the centred text and stop 12 short of it. With a width of 600 and a text of
    // 200 each is 188 long; in a narrow row they shrink to 0.
    b.fill(QRectF(0, lh / 2, std::max<qreal>(0, x - 12), 1), C::divider());
    b.fill(QRectF(x + w + 12, lh / 2, std::max<qreal>(0, context.width - x - w - 12), 1), C::divider());
    b.text(QPointF(x, 0), text, callout, color, w);
    if (clickable)
        b.hit({ QRectF(x, 0, w, lh), TranscriptHit::Action::loadOlder, {}, false, false });
    b.setY(lh);
    return b.finish();
}

// Has the look of olderHistory but a different action, revealOlder instead of loadOlder. The count
// appears in the label and is not passed along with the click.
TranscriptRowLayout TranscriptRowBuilder::olderEntries(const TranscriptRowContext& context, qsizetype count)
{
    TranscriptLayoutBuilder b(context.width);
    const QFont callout = font(Style::callout);
    const qreal lh = lineHeight(callout);
    const QString text = QStringLiteral("Show %1 older entries").arg(count);
    const qreal w = TranscriptLayoutBuilder::textWidth(callout, text) + 1;
    const qreal x = (context.width - w) / 2;
    b.fill(QRectF(0, lh / 2, std::max<qreal>(0, x - 12), 1), C::divider());
    b.fill(QRectF(x + w + 12, lh / 2, std::max<qreal>(0, context.width - x - w - 12), 1), C::divider());
    b.text(QPointF(x, 0), text, callout, C::textSecondary(), w);
    b.hit({ QRectF(x, 0, w, lh), TranscriptHit::Action::revealOlder, {}, false, false });
    b.setY(lh);
    return b.finish();
}

// Works out columns and size for cells at least 88 wide. bubble uses it to measure and placeGrid
// to place, so it depends on nothing but its arguments.
TranscriptRowBuilder::MessageGridGeometry TranscriptRowBuilder::messageGrid(
    qsizetype count, qreal available, const std::function<qreal(qsizetype)>& heightOf)
{
    const qreal width = std::min(std::max(available, 88.0), gridMaxWidth);
    MessageGridGeometry grid;
    // n columns need 88n + 6(n - 1), hence the gap added on both sides of the division. A width of
    // 360 gives 366 / 94, so 3 columns; 200 gives 2; the width is at least 88, so one column fits.
    grid.columns = std::max(1, int((width + gridSpacing) / (88 + gridSpacing)));
    // Shares out what the gaps leave, rounded down and capped at 128: (360 - 12) / 3 = 116 for
    // three columns, while a single column in 180 stops at 128.
    grid.columnWidth = std::min(128, int((width - gridSpacing * (grid.columns - 1)) / grid.columns));
    // Only filled columns count towards the width: one picture where three would fit makes a grid
    // 116 wide, not 360, and so a narrow bubble.
    const qsizetype used = std::min<qsizetype>(count, grid.columns);
    grid.width = used == 0 ? 0 : qreal(used) * grid.columnWidth + qreal(used - 1) * gridSpacing;
    for (qsizetype start = 0; start < count; start += grid.columns) {
        qreal rowHeight = 0;
        for (qsizetype index = start; index < std::min<qsizetype>(start + grid.columns, count); ++index)
            rowHeight = std::max(rowHeight, heightOf(index));
        // The gap belongs to the rows after the first, so the height has none at the end.
        grid.height += rowHeight + (start == 0 ? 0 : gridSpacing);
    }
    return grid;
}

// Gives a row's text for screen readers from its data alone, without a layout; user ids are turned
// into names through names.
QString TranscriptRowBuilder::accessibleText(const TranscriptRow& row, const QHash<QString, QString>& names)
{
    if (const auto* activity = row.activity())
        return QStringLiteral("Activity: ") + ActivityRunSummary::summarize(activity->nodes).text();
    if (const auto* delegation = row.delegation())
        return QStringLiteral("Delegation: ")
            + (delegation->node.delegation ? delegation->node.delegation->label : QStringLiteral("Delegated work"));
    // A row that is neither an activity nor a delegation must hold a block, as the pointer is used
    // unchecked.
    const ChatBlock& block = *row.block();
    switch (block.kind()) {
    case ChatBlock::Kind::user: {
        const auto& user = *block.as<ChatBlock::User>();
        QString text = displayUserName(names, user.userId) + QStringLiteral(": ") + user.text;
        if (!user.attachments.isEmpty())
            text += user.attachments.size() == 1 ? QStringLiteral(" (1 attachment)")
                                                 : QStringLiteral(" (%1 attachments)").arg(user.attachments.size());
        return text;
    }
    case ChatBlock::Kind::assistant: {
        const auto& reply = *block.as<ChatBlock::Assistant>();
        return QStringLiteral("Agent: ") + reply.text + (reply.failed ? QStringLiteral(" ") + *reply.failed : QString())
            + (reply.usage ? QStringLiteral(", ") + usageFooterText(*reply.usage) : QString());
    }
    case ChatBlock::Kind::status: {
        const auto& status = *block.as<ChatBlock::Status>();
        // The raw status follows the headline because an error message used as headline does not
        // name the status.
        QString text = statusHeadline(status) + QStringLiteral(", ") + rawValue(status.status);
        if (status.startedAt < status.updatedAt)
            text += QStringLiteral(", ") + formatRunElapsed(status.updatedAt - status.startedAt, true);
        return text;
    }
    case ChatBlock::Kind::log:
        return block.as<ChatBlock::Log>()->message;
    case ChatBlock::Kind::handoff:
        return QStringLiteral("Linked from another chat");
    case ChatBlock::Kind::responseOwner:
        return displayUserName(names, block.as<ChatBlock::ResponseOwner>()->userId);
    case ChatBlock::Kind::backgroundTask:
        return backgroundTaskStatusText(block.as<ChatBlock::FinishedBackgroundTask>()->status);
    case ChatBlock::Kind::thinking:
        return QStringLiteral("Reasoning");
    case ChatBlock::Kind::tool:
        // The same text the tool row's header uses as its label, so both ways of reading the row
        // agree.
        return toolAccessibleText(*block.as<ChatBlock::Tool>());
    case ChatBlock::Kind::subagentText:
        return block.as<ChatBlock::SubagentText>()->text;
    default:
        return {};
    }
}

} // namespace zelmor
