/*
 * Paints the sidebar's row background, icon buttons and action rows by hand, and ties a trio of
 * icon buttons to a navigation history. Event handlers and setters change small state flags and
 * have the widget repainted; the paint methods turn those flags, the enabled state and the focus
 * into fills, colours and offsets. SidebarExpandControl creates its buttons before it connects the
 * history, then calls updateHistory() once, so Back and Forward have the right enabled state
 * before the history first signals.
 */
#include "features/sidebar/ui/SidebarControls.h"

#include "app/NavigationHistory.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>

namespace zelmor {

// A row with its context menu open takes the hover fill even when the pointer is elsewhere.
void paintSidebarRowBackground(QPainter& painter, const QRectF& rect, bool active, bool hovering, bool contextActive)
{
    QColor fill;
    if (active)
        fill = ZelmorPalette::selectedFill().color();
    else if (hovering || contextActive)
        fill = ZelmorPalette::hoverFill().color();
    else
        return;
    QPainterPath path;
    path.addRoundedRect(rect, 6, 6);
    painter.fillPath(path, fill);
}

SidebarIconButton::SidebarIconButton(
    const QString& symbol, const QString& label, const QString& help, int size, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(label);
    setToolTip(help);
    setCursor(Qt::ArrowCursor);
    // Tab focus alone means a click does not take the focus away from the widget that has it.
    setFocusPolicy(Qt::TabFocus);
    ZelmorFocusRing::attach(this, 6);
}

void SidebarIconButton::enterEvent(QEnterEvent* event)
{
    // Entering a disabled button leaves the flag false, so it gets no hover fill.
    m_hovering = isEnabled();
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarIconButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarIconButton::changeEvent(QEvent* event)
{
    // A button disabled under the pointer drops its hover at once instead of waiting for a leave
    // event. The base call repaints on an enabled change, so no update() is needed here.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_hovering = false;
    QAbstractButton::changeEvent(event);
}

void SidebarIconButton::focusInEvent(QFocusEvent* event)
{
    // Focus that arrives by a click, a shortcut or window activation does not count, so the fill
    // in paintEvent() follows Tab and Backtab alone.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void SidebarIconButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void SidebarIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, m_size, m_size);
    if (m_hovering || (m_keyboardFocus && hasFocus())) {
        QPainterPath path;
        path.addRoundedRect(square, 6, 6);
        painter.fillPath(path, ZelmorPalette::hoverFill().color());
    }
    QColor color = isEnabled()
        ? (m_hovering ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textTertiary().color())
        : ZelmorPalette::textTertiary().color();
    // The factor scales the token's own alpha: an opaque colour ends at 0.4, one at 0.5 ends at
    // 0.2.
    if (!isEnabled())
        color.setAlphaF(color.alphaF() * 0.4);
    // A 28 point button gets a 15 point frame and a 12 point glyph (11 for the pencil); a 24 point
    // one gets 13 and 11 and the heavier weight.
    const bool small = m_size < 28;
    qreal frame = small ? 13 : 15;
    qreal glyph = small ? 11 : (m_symbol == QLatin1String("square.and.pencil") ? 11 : 12);
    QPointF offset(0, 0);
    if (m_symbol == QLatin1String("square.and.pencil"))
        offset = { -0.5, -0.75 };
    else if (m_symbol == QLatin1String("chevron.left"))
        offset = { 0.75, -0.25 };
    else if (m_symbol == QLatin1String("chevron.right"))
        offset = { -0.75, -0.25 };
    // The offset moves the frame and the glyph follows, as it is centred in the frame. For
    // "chevron.left" at size 28 the frame starts at (7.25, 6.25) and the 12 point glyph at (8.75,
    // 7.75).
    const QRectF frameRect(square.center() - QPointF(frame / 2, frame / 2) + offset, QSizeF(frame, frame));
    const QRectF glyphRect(frameRect.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph));
    ZelmorSymbols::paint(
        &painter, glyphRect, m_symbol, color, small ? ZelmorSymbols::Weight::medium : ZelmorSymbols::Weight::regular);
}

SidebarActionRow::SidebarActionRow(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    // The title lives in the button's own text, which paintEvent() elides to the space left.
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ZelmorFocusRing::attach(this, 6);
}

void SidebarActionRow::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void SidebarActionRow::setShortcut(std::optional<QString> shortcut)
{
    // Passing std::nullopt removes the label and gives its width back to the title.
    m_shortcut = std::move(shortcut);
    update();
}

void SidebarActionRow::setUnread(bool unread)
{
    if (m_unread == unread)
        return;
    m_unread = unread;
    update();
}

QSize SidebarActionRow::sizeHint() const
{
    return { 200, 36 };
}

void SidebarActionRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarActionRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarActionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Keyboard focus borrows the hover fill, but the text and icon below brighten for active or
    // hovered rows alone.
    paintSidebarRowBackground(painter, bounds, m_active, m_hovering || hasFocus(), false);
    const QColor foreground
        = (m_active || m_hovering) ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textSecondary().color();
    const QRectF iconFrame(8, (bounds.height() - 15) / 2, 15, 15);
    ZelmorSymbols::paint(&painter, iconFrame.adjusted(1.5, 1.5, -1.5, -1.5), m_symbol, foreground);
    if (m_unread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZelmorPalette::accent().color());
        // The dot sits off the icon's upper right corner. In a 36 point row the icon spans x 8 to
        // 23 from y 10.5, so the dot covers x 23.5 to 28.5 and y 6 to 11, clear of the title at
        // 31.
        painter.drawEllipse(QRectF(iconFrame.right() - 2.5 + 3, iconFrame.top() - 2.5 - 2, 5, 5));
    }
    // This edge moves left as trailing parts are placed. At width 200 it starts at 192; a 40 point
    // shortcut takes 152 to 192 and leaves the title 31 to 144.
    qreal right = bounds.width() - 8;
    if (m_shortcut) {
        painter.setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
        painter.setPen(ZelmorPalette::textTertiary().color());
        const int width = painter.fontMetrics().horizontalAdvance(*m_shortcut);
        painter.drawText(QRectF(right - width, 0, width, bounds.height()), Qt::AlignVCenter, *m_shortcut);
        right -= width + 8;
    }
    painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    painter.setPen(foreground);
    const qreal left = iconFrame.right() + 8;
    const QString title = painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(right - left));
    painter.drawText(QRectF(left, 0, right - left, bounds.height()), Qt::AlignVCenter, title);
}

SidebarExpandControl::SidebarExpandControl(
    int hostLeadingInset, std::function<void()> expand, NavigationHistory* history, QWidget* parent)
    : QWidget(parent)
    , m_history(history)
{
    setObjectName(QStringLiteral("sidebarExpandControl"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // An inset of 20 adds 76 points of space; one of 96 or more adds none, as the clamp stops a
    // negative spacing.
    row->addSpacing(std::max(0, 96 - hostLeadingInset));
    auto* controls = new QHBoxLayout;
    controls->setSpacing(4);
    m_expand = new SidebarIconButton(QStringLiteral("sidebar.left"), QStringLiteral("Expand navigation"),
        QStringLiteral("Expand navigation (Ctrl+Alt+S)"), 28, this);
    // The callback is moved into the connection, which then owns it; an empty one makes the click
    // do nothing.
    connect(m_expand, &QAbstractButton::clicked, this, [expand = std::move(expand)] {
        if (expand)
            expand();
    });
    m_back = new SidebarIconButton(
        QStringLiteral("chevron.left"), QStringLiteral("Back"), QStringLiteral("Back (Ctrl+Alt+[)"), 28, this);
    m_forward = new SidebarIconButton(
        QStringLiteral("chevron.right"), QStringLiteral("Forward"), QStringLiteral("Forward (Ctrl+Alt+])"), 28, this);
    // The history is held by a QPointer, so a click after its destruction finds null and is
    // ignored.
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_history)
            m_history->move(m_history->cursor() - 1);
    });
    connect(m_forward, &QAbstractButton::clicked, this, [this] {
        if (m_history)
            m_history->move(m_history->cursor() + 1);
    });
    controls->addWidget(m_expand);
    controls->addWidget(m_back);
    controls->addWidget(m_forward);
    row->addLayout(controls);
    // A null history is allowed: nothing is connected and updateHistory() leaves both arrows
    // disabled.
    if (history) {
        connect(history, &NavigationHistory::canGoBackChanged, this, &SidebarExpandControl::updateHistory);
        connect(history, &NavigationHistory::canGoForwardChanged, this, &SidebarExpandControl::updateHistory);
    }
    updateHistory();
}

void SidebarExpandControl::updateHistory()
{
    m_back->setEnabled(m_history && m_history->canGoBack());
    m_forward->setEnabled(m_history && m_history->canGoForward());
}

} // namespace zelmor
