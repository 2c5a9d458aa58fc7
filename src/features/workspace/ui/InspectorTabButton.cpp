/*
 * Draws one checkable tab as a symbol, a title and an optional number badge, and works out how
 * wide that needs to be. The checked state doubles as the active state; the owner sets it with
 * setActive, and setCount supplies the number. sizeHint and paintEvent walk the same insets and
 * spacings from left to right, so a change to one has to be made in the other or the drawing no
 * longer fits the reserved width. Hovering is tracked separately and affects only the pill's fill.
 */
#include "features/workspace/ui/InspectorTabButton.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace zelmor {

namespace {

constexpr int tabPillHeight = 28;
constexpr int tabPillInset = 10;
constexpr int tabLabelSpacing = 8;
constexpr int tabSymbolSize = 11;
constexpr int tabBadgeInset = 4;
constexpr int tabBadgeHeight = 16;

QFont tabTitleFont(bool active)
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::caption, active ? QFont::DemiBold : QFont::Normal);
}

QFont tabBadgeFont()
{
    QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::DemiBold);
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

InspectorTabButton::InspectorTabButton(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_title(title)
{
    // A tab of the inspector's tab list, selected while active.
    setZelmorAccessibleRole(this, QAccessible::PageTab);
    // A checkable button flips its own checked state on a click before clicked is emitted, so a
    // click on the active tab unchecks it until the owner calls setActive again.
    setCheckable(true);
    setAutoExclusive(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    updateAccessibleName();
}

void InspectorTabButton::setActive(bool active)
{
    if (isChecked() == active)
        return;
    setChecked(active);
    if (QAccessible::isActive()) {
        // The event carries which states changed, not their new values, so selected is set both
        // when the tab turns active and when it stops being so.
        QAccessible::State state;
        state.selected = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
    updateGeometry();
    update();
}

void InspectorTabButton::setCount(std::optional<qint64> count)
{
    // Dropped before the comparison, so going from no badge to a count of 0 is no change and
    // returns early.
    if (count && *count < 1)
        count.reset();
    if (m_count == count)
        return;
    m_count = count;
    updateAccessibleName();
    updateGeometry();
    update();
}

QString InspectorTabButton::badgeText() const
{
    return m_count ? QString::number(*m_count) : QString();
}

void InspectorTabButton::updateAccessibleName()
{
    // A title of "Changes" with a count of 3 is read as "Changes, 3".
    setAccessibleName(m_count ? m_title + QStringLiteral(", ") + badgeText() : m_title);
}

QSize InspectorTabButton::sizeHint() const
{
    // The bold title's width is reserved, so turning active moves nothing.
    const int titleWidth = QFontMetrics(tabTitleFont(true)).horizontalAdvance(m_title);
    // Without a badge this comes to 10 + 11 + 8 + title + 10, or 39 plus the title; a badge adds 8
    // + 8 plus its digits.
    int width = tabPillInset + tabSymbolSize + tabLabelSpacing + titleWidth + tabPillInset;
    if (m_count)
        width += tabLabelSpacing + QFontMetrics(tabBadgeFont()).horizontalAdvance(badgeText()) + 2 * tabBadgeInset;
    return { width, 40 };
}

void InspectorTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = isChecked();
    // Centred in the height: at 40 high the pill runs from 6 to 34.
    const QRectF pill(0, (height() - tabPillHeight) / 2.0, width(), tabPillHeight);
    if (active || m_hovering) {
        QPainterPath path;
        path.addRoundedRect(pill, 6, 6);
        painter.fillPath(path, ZelmorPalette::hoverFill().color());
    }
    const QColor ink = active ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textSecondary().color();
    qreal x = tabPillInset;
    ZelmorSymbols::paint(&painter, QRectF(x, pill.center().y() - tabSymbolSize / 2.0, tabSymbolSize, tabSymbolSize),
        m_symbol, ink, active ? ZelmorSymbols::Weight::semibold : ZelmorSymbols::Weight::regular);
    x += tabSymbolSize + tabLabelSpacing;
    painter.setFont(tabTitleFont(active));
    painter.setPen(ink);
    // Measured in the bold font even when the title is drawn in the normal one, so the badge
    // starts at the same x in both states.
    const int titleWidth = QFontMetrics(tabTitleFont(true)).horizontalAdvance(m_title);
    painter.drawText(QRectF(x, pill.top(), titleWidth, pill.height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    x += titleWidth;
    if (m_count) {
        x += tabLabelSpacing;
        const QFont font = tabBadgeFont();
        const qreal badgeWidth = QFontMetrics(font).horizontalAdvance(badgeText()) + 2 * tabBadgeInset;
        const QRectF badge(x, pill.center().y() - tabBadgeHeight / 2.0, badgeWidth, tabBadgeHeight);
        QPainterPath capsule;
        capsule.addRoundedRect(badge, tabBadgeHeight / 2.0, tabBadgeHeight / 2.0);
        painter.fillPath(capsule, ZelmorPalette::selectedFill().color());
        painter.setFont(font);
        painter.setPen(ZelmorPalette::textSecondary().color());
        painter.drawText(badge, Qt::AlignCenter, badgeText());
    }
    if (active)
        painter.fillRect(QRectF(0, height() - 2, width(), 2), ZelmorPalette::textPrimary().color());
    if (hasFocus()) {
        QPen focus(ZelmorPalette::accent().color(), 2);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // The 2-wide pen reaches 1 to either side of its path, so the outline moves in by 1 to
        // keep the ring within the pill.
        painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), 6, 6);
    }
}

void InspectorTabButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void InspectorTabButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace zelmor
