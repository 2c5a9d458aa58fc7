/*
 * Lays out, paints and describes the rows of one menu level and turns mouse input into calls on
 * the owning panel. rebuild() flattens the panel's derived lists into one top-to-bottom item list,
 * which painting, hit testing, row lookup and accessibility then read. Option items hold an index
 * into the current level, not a copy of the option, so rebuild() must run after the level or
 * filter changes and before the items are used again. Highlight, path and selection stay in the
 * panel and are read afresh when needed.
 */
#include "design_system/ZelmorMenuPanelList.h"

#include "design_system/ZelmorControlAccessibility.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityImageLoader.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelmor {

namespace {

constexpr qreal kRowPadding = 8;
constexpr qreal kPartSpacing = 8;
// Kept free after a title even when nothing follows it; added to kPartSpacing when a title's width
// is worked out.
constexpr qreal kMinSpacer = 8;
// The checkmark and the chevron are drawn at different sizes but centred in frames of this one
// width, so each forms a straight column down the list.
constexpr qreal kTrailingSymbolFrame = 11;
constexpr qreal kHeaderPaddingTop = 8;
constexpr qreal kHeaderPaddingBottom = 4;
constexpr qreal kHeaderPaddingSide = 12;

// Used both to measure the header in headerHeight() and to paint it, so the two cannot drift
// apart.
QFont headerFont()
{
    QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    return font;
}

QFont calloutFont()
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
}

QFont shortcutFont()
{
    return ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::Medium);
}

// Carries the row font's weight and size over to the monospaced family, so such a title matches
// its neighbours.
QFont monospacedVariant(const QFont& font)
{
    QFont mono = ZelmorFonts::monospace(ZelmorFonts::TextStyle::body, QFont::Weight(font.weight()));
    // A QFont holds its size in pixels or in points, and the unit not in use reads as -1. Copying
    // the wrong one would set an invalid size.
    if (font.pixelSize() > 0)
        mono.setPixelSize(font.pixelSize());
    else
        mono.setPointSizeF(font.pointSizeF());
    return mono;
}

} // namespace

ZelmorMenuPanelList::ZelmorMenuPanelList(ZelmorMenuPanel* panel)
    : QWidget(panel)
    , m_panel(panel)
{
    installZelmorControlAccessibility();
    setMouseTracking(true);
    // The rows cover just part of the widget, so Qt must not assume that paintEvent() fills every
    // pixel; the panel's own background shows between them.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

// The text height is rounded up before the paddings are added: a font 15.2 high gives 8 + 16 + 4 =
// 28.
qreal ZelmorMenuPanelList::headerHeight()
{
    return kHeaderPaddingTop + std::ceil(QFontMetricsF(headerFont()).height()) + kHeaderPaddingBottom;
}

qreal ZelmorMenuPanelList::padding() const
{
    return m_panel->inputs().metrics.framed ? 4 : 8;
}

// Builds the items in display order first and assigns their y in a second pass. That leaves
// m_items sorted by y without overlaps, which the binary searches in itemIndexAt() and
// paintEvent() depend on.
void ZelmorMenuPanelList::rebuild()
{
    m_items.clear();
    // A remembered press is an index into the old items. Kept across a rebuild, it could match a
    // different row on release and choose the wrong option.
    m_pressedItem = -1;
    const qreal rowHeight = m_panel->inputs().metrics.rowHeight;
    const auto& level = m_panel->currentLevelOptions();
    const auto& derived = m_panel->derived();
    auto add = [this](Item item) { m_items.append(std::move(item)); };

    // The back row does not depend on the filter, so a submenu whose search matches nothing still
    // offers a way out above the empty message.
    if (!m_panel->path().isEmpty()) {
        add({ Item::Kind::back, -1, {}, 0, rowHeight });
        add({ Item::Kind::separator, -1, {}, 0, separatorHeight });
    }
    if (derived.visible.isEmpty())
        add({ Item::Kind::empty, -1, {}, 0, rowHeight });
    const qreal header = headerHeight();
    // Options without a section name come under the empty key and get no header. The indexes refer
    // to the current level, not to the filtered list, and are stored as they are in levelIndex.
    for (const auto& [key, indexes] : derived.sections) {
        if (!key.isEmpty())
            add({ Item::Kind::header, -1, key, 0, header });
        for (int i : indexes) {
            if (level.at(i).isSeparatorBefore)
                add({ Item::Kind::separator, -1, {}, 0, separatorHeight });
            add({ Item::Kind::option, i, {}, 0, rowHeight });
        }
    }
    // Spacing goes between items, not before the first or after the last. Two framed 28-high rows
    // with spacing s start at 4 and 32 + s, and the content is 64 + s high.
    qreal y = padding();
    for (int i = 0; i < m_items.size(); ++i) {
        if (i > 0)
            y += itemSpacing;
        m_items[i].y = y;
        y += m_items[i].height;
    }
    m_contentHeight = y + padding();
    // Rounded up so that a fractional height does not cut the bottom edge. Only the height is
    // fixed; the width is left to the parent.
    setFixedHeight(int(std::ceil(m_contentHeight)));
    update();
}

// The width is read at the time of the call, so a change of width needs no rebuild. It is clamped
// at zero for a list narrower than its two paddings.
QRectF ZelmorMenuPanelList::itemRect(const Item& item) const
{
    const qreal pad = padding();
    return QRectF(pad, item.y, std::max<qreal>(0, width() - 2 * pad), item.height);
}

// Returns null when the option is filtered out or belongs to another level, and the first match if
// ids repeat. The pointer goes into m_items and is valid until the next rebuild().
const ZelmorMenuPanelList::Item* ZelmorMenuPanelList::optionItem(const QString& optionId) const
{
    const auto& level = m_panel->currentLevelOptions();
    for (const Item& item : m_items) {
        if (item.kind == Item::Kind::option && level.at(item.levelIndex).id == optionId)
            return &item;
    }
    return nullptr;
}

const ZelmorMenuPanelList::Item* ZelmorMenuPanelList::backItem() const
{
    for (const Item& item : m_items) {
        if (item.kind == Item::Kind::back)
            return &item;
    }
    return nullptr;
}

// Maps an accessible child number to an index in m_items, leaving separators out. For back,
// separator, option the result is 0, 2, so the option is child 1.
QList<int> ZelmorMenuPanelList::accessibleRows() const
{
    QList<int> rows;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).kind != Item::Kind::separator)
            rows.append(i);
    }
    return rows;
}

// Gives the accessible view of an item, following the same conditions as paintOption() for detail,
// highlight and checkmark. A back item requires a non-empty path, which rebuild() ensures when it
// adds one.
ZelmorMenuPanelList::RowDescription ZelmorMenuPanelList::describe(const Item& item) const
{
    RowDescription row;
    switch (item.kind) {
    case Item::Kind::back:
        row.name = QStringLiteral("Back to ") + m_panel->path().last().title;
        break;
    case Item::Kind::empty:
        row.name = m_panel->inputs().emptyMessage;
        break;
    case Item::Kind::header:
        row.name = item.text;
        break;
    case Item::Kind::separator:
        break;
    case Item::Kind::option: {
        const ZelmorMenuOption& option = m_panel->currentLevelOptions().at(item.levelIndex);
        row.name = option.title;
        // A detail that repeats the title is dropped, here as in painting, so it is not read out
        // twice.
        if (option.detail && *option.detail != option.title)
            row.value = *option.detail;
        QStringList hints;
        if (option.hasChildren())
            hints.append(QStringLiteral("Opens a list"));
        if (option.shortcut) {
            row.shortcut = *option.shortcut;
            hints.append(QStringLiteral("Shortcut ") + *option.shortcut);
        }
        row.hint = hints.join(QStringLiteral(", "));
        row.enabled = option.isEnabled;
        // A disabled option does not count as highlighted even if the panel still holds its id. An
        // absent highlight compares unequal to every id.
        row.highlighted = option.isEnabled && m_panel->highlightedId() == option.id;
        // An empty selectedId means the menu shows no selection at all. Testing it first also
        // keeps an option with an empty id from being reported as checked.
        row.checkable = !m_panel->inputs().selectedId.isEmpty();
        row.checked = row.checkable && option.id == m_panel->inputs().selectedId;
        break;
    }
    }
    return row;
}

void ZelmorMenuPanelList::announceHighlight()
{
    if (!QAccessible::isActive() || !isVisible())
        return;
    const QList<int> rows = accessibleRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (describe(m_items.at(rows.at(i))).highlighted) {
            // With the keyboard focus elsewhere, for instance in the search field, a Focus event
            // would wrongly say that it had moved here, so the change is sent as a selection
            // instead.
            QAccessibleEvent event(this, hasFocus() ? QAccessible::Focus : QAccessible::Selection);
            // The child number is the position in accessibleRows(), not the index in m_items; the
            // two differ once a separator comes before the row.
            event.setChild(i);
            QAccessible::updateAccessibility(&event);
            return;
        }
    }
}

void ZelmorMenuPanelList::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The row is told after the list itself, which Qt tells once this
    // event is delivered: a reader speaks the last focus it hears.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The call is queued, so the focus may have moved on by the time it runs.
            if (hasFocus())
                announceHighlight();
        },
        Qt::QueuedConnection);
}

// Headers, separators, the empty message and disabled options fall through without effect, as does
// an index out of range.
void ZelmorMenuPanelList::activateItem(int itemIndex)
{
    if (itemIndex < 0 || itemIndex >= m_items.size())
        return;
    // Taken as a copy, because the panel calls below can change the level and a rebuild() would
    // invalidate a reference into m_items.
    const Item item = m_items.at(itemIndex);
    if (item.kind == Item::Kind::back)
        m_panel->goBack();
    else if (item.kind == Item::Kind::option && m_panel->currentLevelOptions().at(item.levelIndex).isEnabled)
        m_panel->chooseByClick(item.levelIndex);
}

// Only y is tested, so the side padding counts as part of the row. Returns -1 above the first
// item, below the last and in the gaps between items.
int ZelmorMenuPanelList::itemIndexAt(qreal y) const
{
    // Items are sorted by y: binary search for the last item starting at or above y.
    auto it = std::upper_bound(
        m_items.begin(), m_items.end(), y, [](qreal value, const Item& item) { return value < item.y; });
    if (it == m_items.begin())
        return -1;
    --it;
    // The bottom edge is exclusive: an item at y 4 and 28 high covers 4 up to but not including
    // 32, and 32 itself yields -1.
    if (y >= it->y + it->height)
        return -1;
    return int(it - m_items.begin());
}

// ---------------------------------------------------------------------------
// Painting

void ZelmorMenuPanelList::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = QRectF(event->rect());
    const auto& level = m_panel->currentLevelOptions();
    // Finds the first item whose bottom lies below the exposed top. The loop then stops at the
    // first item that starts at or past the exposed bottom, so scrolling a long list repaints just
    // the rows that show.
    auto first = std::upper_bound(m_items.begin(), m_items.end(), exposed.top(),
        [](qreal value, const Item& item) { return value < item.y + item.height; });
    for (auto it = first; it != m_items.end() && it->y < exposed.bottom(); ++it) {
        const Item& item = *it;
        const QRectF rect = itemRect(item);
        switch (item.kind) {
        case Item::Kind::back:
            paintBack(painter, item);
            break;
        case Item::Kind::separator:
            painter.fillRect(QRectF(rect.left() + 8, rect.top() + 4, std::max<qreal>(0, rect.width() - 16), 1),
                ZelmorPalette::border().color());
            break;
        case Item::Kind::empty:
            paintElidedText(painter, rect.adjusted(12, 0, -12, 0), m_panel->inputs().emptyMessage,
                m_panel->inputs().metrics.rowFont, ZelmorPalette::textTertiary().color(), Qt::ElideRight);
            break;
        case Item::Kind::header: {
            const QRectF text(rect.left() + kHeaderPaddingSide, rect.top() + kHeaderPaddingTop,
                rect.width() - 2 * kHeaderPaddingSide, rect.height() - kHeaderPaddingTop - kHeaderPaddingBottom);
            // Capitals are for the eye only; describe() hands out the section name in its own
            // case.
            paintElidedText(painter, text, item.text.toUpper(), headerFont(), ZelmorPalette::textTertiary().color(),
                Qt::ElideRight);
            break;
        }
        case Item::Kind::option:
            paintOption(painter, item, level.at(item.levelIndex));
            break;
        }
    }
}

// The first source present wins: leading, then providerId, then symbol. An option with none of
// them draws nothing, but its column stays reserved, so titles line up.
void ZelmorMenuPanelList::paintLeading(QPainter& painter, const QRectF& frame, const ZelmorMenuOption& option)
{
    if (option.leading) {
        if (const auto* identity = option.leading->asIdentity()) {
            ZelmorIdentityTile::Fields fields;
            fields.name = identity->name;
            fields.size = identity->size;
            fields.image = identity->image;
            std::optional<QImage> picture;
            if (identity->image) {
                const QUrl url(*identity->image, QUrl::StrictMode);
                if (url.isValid()) {
                    auto& loader = ZelmorIdentityImageLoader::shared();
                    picture = loader.cached(url);
                    // Painting happens often, on each highlight change for one, so a URL is
                    // requested once and remembered. Without the set, every repaint before the
                    // picture arrives would start another load.
                    if (!picture && !m_requestedPictures.contains(url)) {
                        m_requestedPictures.insert(url);
                        // The callback just asks for a repaint; the picture itself is then taken
                        // from the loader's cache. Until that happens the tile is painted without
                        // one.
                        loader.load(url, this, [this](std::optional<QImage> image) {
                            if (image)
                                update();
                        });
                    }
                }
            }
            const QPointF origin(frame.center().x() - identity->size / 2, frame.center().y() - identity->size / 2);
            ZelmorIdentityTile::paintTile(painter, origin, fields, picture ? &*picture : nullptr);
        } else if (const auto* repository = option.leading->asRepository()) {
            ZelmorIdentityTile::Fields fields;
            fields.name = repository->name;
            fields.size = 16;
            const QPointF origin(frame.center().x() - 8, frame.center().y() - 8);
            ZelmorIdentityTile::paintTile(painter, origin, fields, nullptr);
        }
        return;
    }
    if (option.providerId) {
        paintProviderLogo(painter, QRectF(frame.center().x() - 6, frame.center().y() - 6, 12, 12), *option.providerId);
        return;
    }
    if (option.symbol)
        paintSymbolCentred(painter, frame, *option.symbol, 12, ZelmorPalette::textSecondary().color(),
            int(ZelmorSymbols::Weight::medium));
}

// Works from both edges inwards: each trailing part moves right to the left, the leading column
// moves left to the right, and title and detail share what remains. The order of the trailing
// parts therefore sets their order on screen.
void ZelmorMenuPanelList::paintOption(QPainter& painter, const Item& item, const ZelmorMenuOption& option)
{
    const QRectF row = itemRect(item);
    const bool highlighted = option.isEnabled && m_panel->highlightedId() == option.id;
    if (highlighted) {
        QPainterPath shape;
        shape.addRoundedRect(row, 6, 6);
        painter.fillPath(shape, ZelmorPalette::hoverFill().color());
        // The fill alone barely differs from the panel; the focus ring keeps
        // the keyboard's place visible at well over 3:1.
        ZelmorFocusRing::paint(painter, row, 6);
    }
    QColor foreground = ZelmorPalette::foreground().color();
    if (!option.isEnabled)
        foreground = ZelmorPalette::foregroundTertiary().color();
    else if (option.tone == ZelmorMenuTone::danger)
        foreground = ZelmorPalette::danger().color();

    const QString selectedId = m_panel->inputs().selectedId;
    qreal left = row.left() + kRowPadding;
    qreal right = row.right() - kRowPadding;
    const qreal top = row.top();
    const qreal height = row.height();

    // Trailing parts, from the right edge inwards.
    if (!selectedId.isEmpty()) {
        // The room is taken on every row once the menu has a selection, not just on the checked
        // one, so shortcuts and details end at the same x throughout.
        const QRectF frame(right - kTrailingSymbolFrame, top, kTrailingSymbolFrame, height);
        if (option.id == selectedId)
            paintSymbolCentred(
                painter, frame, QStringLiteral("checkmark"), 10, foreground, int(ZelmorSymbols::Weight::semibold));
        right = frame.left() - kPartSpacing;
    }
    if (option.hasChildren()) {
        const QRectF frame(right - kTrailingSymbolFrame, top, kTrailingSymbolFrame, height);
        paintSymbolCentred(painter, frame, QStringLiteral("chevron.right"), 8,
            ZelmorPalette::foregroundTertiary().color(), int(ZelmorSymbols::Weight::semibold));
        right = frame.left() - kPartSpacing;
    }
    if (option.shortcut) {
        const QFont font = shortcutFont();
        // Rounded up because the shortcut is painted without eliding and its frame must not be
        // narrower than the text.
        const qreal width = std::ceil(m_texts.width(*option.shortcut, font));
        const QRectF frame(right - width, top, width, height);
        m_texts.paint(painter, frame, *option.shortcut, font, ZelmorPalette::textTertiary().color(), Qt::ElideNone);
        right = frame.left() - kPartSpacing;
    }

    // Leading column.
    if (const auto column = m_panel->leadingColumnWidth()) {
        // The width belongs to the whole level, so a row without an icon of its own is indented as
        // well.
        paintLeading(painter, QRectF(left, top, *column, height), option);
        left += *column + kPartSpacing;
    }

    // Title, then the detail (or a spacer). The title keeps its room first; the
    // detail gives way before the title is cut.
    const QFont titleFont
        = option.monospaced ? monospacedVariant(m_panel->inputs().metrics.rowFont) : m_panel->inputs().metrics.rowFont;
    const bool showsDetail = option.detail && *option.detail != option.title;
    const qreal middle = std::max<qreal>(0, right - left);
    const qreal titleNatural = std::ceil(m_texts.width(option.title, titleFont));
    // With left 12, right 217 and a detail, middle is 205 and reserved is 8 + 8 + 8 = 24. A title
    // 100 wide keeps its full width and leaves 205 - 100 - 24 = 81 for the detail; a title of 300
    // is cut to 181 and leaves 0, so the detail is not drawn.
    const qreal reserved = kPartSpacing + kMinSpacer + (showsDetail ? kPartSpacing : 0);
    const qreal titleWidth = std::min(titleNatural, std::max<qreal>(0, middle - reserved));
    m_texts.paint(painter, QRectF(left, top, titleWidth, height), option.title, titleFont, foreground, Qt::ElideRight);
    if (showsDetail) {
        const qreal detailWidth = middle - titleWidth - reserved;
        if (detailWidth > 0) {
            const QFont font = calloutFont();
            const qreal natural = std::ceil(m_texts.width(*option.detail, font));
            const qreal width = std::min(natural, detailWidth);
            // Placed against the right edge at its natural width if that fits. Eliding on the left
            // keeps the end of a long detail readable.
            m_texts.paint(painter, QRectF(right - width, top, width, height), *option.detail, font,
                ZelmorPalette::textTertiary().color(), Qt::ElideLeft);
        }
    }
}

void ZelmorMenuPanelList::paintBack(QPainter& painter, const Item& item)
{
    const QRectF row = itemRect(item);
    const QColor color = ZelmorPalette::foregroundSecondary().color();
    // Uses the options' leading column, so the chevron stands above their icons and the text above
    // their titles; 12 serves a level that has no such column.
    const qreal column = m_panel->leadingColumnWidth().value_or(12);
    qreal left = row.left() + kRowPadding;
    paintSymbolCentred(painter, QRectF(left, row.top(), column, row.height()), QStringLiteral("chevron.left"), 10,
        color, int(ZelmorSymbols::Weight::semibold));
    left += column + kPartSpacing;
    // Holds back the same 8 + 8 after the text as an option row without a detail does.
    const qreal right = row.right() - kRowPadding - kPartSpacing - kMinSpacer;
    paintElidedText(painter, QRectF(left, row.top(), std::max<qreal>(0, right - left), row.height()),
        m_panel->path().last().title, m_panel->inputs().metrics.rowFont, color, Qt::ElideRight);
}

// ---------------------------------------------------------------------------
// Pointer

void ZelmorMenuPanelList::mouseMoveEvent(QMouseEvent* event)
{
    const int index = itemIndexAt(event->position().y());
    // Gaps, headers and the back row are passed over without a call, so the last highlight stays
    // while the pointer crosses them.
    if (index >= 0 && m_items.at(index).kind == Item::Kind::option) {
        const auto& level = m_panel->currentLevelOptions();
        m_panel->highlightOnHover(level.at(m_items.at(index).levelIndex), true);
    }
    QWidget::mouseMoveEvent(event);
}

void ZelmorMenuPanelList::mousePressEvent(QMouseEvent* event)
{
    // Remembers the item for mouseReleaseEvent(), which acts only if the release lands on the same
    // one. Dragging off a row before letting go cancels the click.
    if (event->button() == Qt::LeftButton)
        m_pressedItem = itemIndexAt(event->position().y());
    event->accept();
}

void ZelmorMenuPanelList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = itemIndexAt(event->position().y());
    const int pressed = m_pressedItem;
    // Cleared before activateItem() runs, since that can change the level and the old index must
    // not outlive this click.
    m_pressedItem = -1;
    // The test for a negative index is needed on its own: a press and a release both in gaps give
    // -1 twice and would otherwise count as a match.
    if (index < 0 || index != pressed)
        return;
    activateItem(index);
}

} // namespace zelmor
