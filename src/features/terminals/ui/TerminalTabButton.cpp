/*
 * Draws one tab and routes its clicks, close button and context menu to the callbacks in
 * m_actions. Title, dot colour and tooltip are read from the session when needed rather than
 * stored; the session's change signals run refresh, which renews the names and asks for a new
 * layout and repaint. Selection is fixed at construction, so showing a tab as selected takes a new
 * button. Hover state and selection together decide when the close button shows, and the status
 * dot uses the same spot while it does not.
 */
#include "features/terminals/ui/TerminalTabButton.h"

#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorSymbols.h"
#include "features/terminals/TerminalWorkspaceSession.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

namespace zelmor {

namespace {

constexpr int terminalTabHeight = 28;
// Shared by the size hint, the close button's geometry and the painting, which must agree or the
// title runs under the button.
constexpr int terminalTabCloseWidth = 20;

} // namespace

// The session must not be null here, as it is dereferenced at once. Later methods test m_session,
// because the weak pointer reads null once the session is deleted while the tab still exists.
TerminalTabButton::TerminalTabButton(TerminalWorkspaceSession* session, bool selected, Actions actions, QWidget* parent)
    : QAbstractButton(parent)
    , m_session(session)
    , m_selected(selected)
    , m_actions(std::move(actions))
{
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The same radius of 7 rounds the fill in paintEvent, so the ring follows the tab's shape.
    ZelmorFocusRing::attach(this, 7);
    const bool script = session->isScript();
    const QString name = script ? session->script()->name : QString();
    m_close = new ZelmorTabCloseButton(
        script ? QStringLiteral("Close ") + name : QStringLiteral("Close Terminal ") + QString::number(session->number),
        selected, terminalTabCloseWidth, this);
    // Each callback is tested before the call, because calling an empty std::function throws.
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_actions.close)
            m_actions.close();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_actions.select)
            m_actions.select();
    });
    connect(session, &TerminalWorkspaceSession::stateChanged, this, &TerminalTabButton::refresh);
    connect(session, &TerminalWorkspaceSession::scriptChanged, this, &TerminalTabButton::refresh);
    refresh();
}

// Feeds the accessible name, the size hint and the painted text alike, so these stay in step. It
// is empty once the session is gone.
QString TerminalTabButton::title() const
{
    if (!m_session)
        return {};
    if (m_session->isScript())
        return m_session->script()->name;
    return QStringLiteral("Terminal ") + QString::number(m_session->number);
}

std::optional<QColor> TerminalTabButton::statusDot() const
{
    if (!m_session)
        return std::nullopt;
    // A running script and a shell on its way show the muted colour, a shell
    // that is no longer running the faint one, and failures the danger one;
    // an open shell and a script at rest show no dot.
    const Appearance appearance = ZelmorAppearance::shared().appearance();
    // A script is judged by its own run state, not by the status of the terminal it runs in.
    if (m_session->isScript()) {
        switch (m_session->script()->state) {
        case WorktreeScript::State::running:
            return ZelmorPalette::textSecondary().resolve(appearance);
        case WorktreeScript::State::failed:
        case WorktreeScript::State::timeout:
        case WorktreeScript::State::unavailable:
            return ZelmorPalette::danger().resolve(appearance);
        default:
            return std::nullopt;
        }
    }
    using Case = TerminalStatus::Case;
    switch (m_session->state().status.statusCase()) {
    case Case::open:
        return std::nullopt;
    case Case::opening:
    case Case::attaching:
    case Case::recovering:
        return ZelmorPalette::textSecondary().resolve(appearance);
    case Case::exited:
    case Case::closed:
    case Case::detached:
        return ZelmorPalette::textTertiary().resolve(appearance);
    case Case::failed:
        return ZelmorPalette::danger().resolve(appearance);
    }
    // Reached just for a value outside the cases above; the function must still return something.
    return std::nullopt;
}

// The order is a contract with contextMenuEvent, which takes the first title for the toggle action
// and the second for the close action.
QStringList TerminalTabButton::menuTitles() const
{
    if (m_session && m_session->isScript()) {
        const bool running = m_session->script()->state == WorktreeScript::State::running;
        return { running ? QStringLiteral("Stop") : QStringLiteral("Run again"), QStringLiteral("Close tab") };
    }
    return { QStringLiteral("Interrupt"), QStringLiteral("Close Terminal") };
}

void TerminalTabButton::refresh()
{
    if (!m_session)
        return;
    setAccessibleName(title());
    if (m_session->isScript()) {
        setObjectName(QStringLiteral("scriptTab") + m_session->script()->id);
        setToolTip(m_session->script()->name + QStringLiteral(" — ") + m_session->script()->statusText());
    } else {
        setObjectName(QStringLiteral("terminalTab") + QString::number(m_session->number));
        setToolTip(title());
    }
    // The title or the script symbol may have changed the width, and a layout keeps the old size
    // hint until it is told.
    updateGeometry();
    update();
}

// The title is measured in the heavier weight of a selected tab, so selecting a tab does not
// change its width. A shell title 60 wide gives 10 + 0 + 60 + 8 + 10 + 20 = 108; a script adds 16
// for its symbol.
QSize TerminalTabButton::sizeHint() const
{
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const int text = QFontMetrics(bold).horizontalAdvance(title());
    const int symbol = m_session && m_session->isScript() ? 16 : 0;
    return QSize(10 + symbol + text + 8 + 10 + terminalTabCloseWidth, terminalTabHeight);
}

void TerminalTabButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    m_close->setGeometry(width() - terminalTabCloseWidth - 2, 0, terminalTabCloseWidth, height());
}

void TerminalTabButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    m_close->setShown(true);
    update();
}

void TerminalTabButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    // A selected tab keeps its close button after the pointer leaves; others give the spot back to
    // the status dot.
    m_close->setShown(m_selected);
    update();
}

void TerminalTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = ZelmorAppearance::shared().appearance();
    const bool dark = appearance == Appearance::dark;
    if (m_selected || m_hovering) {
        const QColor fill = m_selected ? (dark ? QColor(0x22, 0x25, 0x24) : QColor(0xE1, 0xE5, 0xEA))
                                       : (dark ? QColor(0x19, 0x1B, 0x1A) : QColor(0xEC, 0xEF, 0xF3));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
    const QColor muted = dark ? QColor(0xA6, 0xAD, 0xB8) : QColor(0x55, 0x5E, 0x6B);
    const QColor primary = dark ? QColor(0xF0, 0xF2, 0xF5) : QColor(0x17, 0x1A, 0x1F);
    qreal x = 10;
    if (m_session && m_session->isScript()) {
        ZelmorSymbols::paint(&painter, QRectF(x, (height() - 10) / 2.0, 10, 10), m_session->script()->systemImage(),
            muted, ZelmorSymbols::Weight::semibold);
        x += 16;
    }
    QFont titleFont = font();
    titleFont.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    painter.setFont(titleFont);
    painter.setPen(m_selected ? primary : muted);
    // Leaves room for the close button and a gap of 8. In the 108 wide shell tab this is 108 - 10
    // - 20 - 8 = 70, enough for the 60 wide title; a narrower tab elides it.
    const QRectF textRect(x, 0, width() - x - terminalTabCloseWidth - 8, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(titleFont).elidedText(title(), Qt::ElideRight, int(textRect.width())));
    // The dot's centre, 12 from the right edge, is also the close button's centre (20 / 2 + 2), so
    // the two must not be drawn together.
    if (const std::optional<QColor> dot = statusDot(); dot && !m_close->isShown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*dot);
        painter.drawEllipse(QPointF(width() - terminalTabCloseWidth / 2.0 - 2, height() / 2.0), 3, 3);
    }
}

void TerminalTabButton::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const QStringList titles = menuTitles();
    QAction* toggle = menu.addAction(titles.value(0));
    QAction* close = menu.addAction(titles.value(1));
    // Blocks until the menu closes and returns null when it is dismissed, which matches neither
    // action.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == toggle && m_actions.toggle)
        m_actions.toggle();
    else if (chosen == close && m_actions.close)
        m_actions.close();
}

} // namespace zelmor
