#include "features/terminals/ui/TerminalSessionPane.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "features/terminals/TerminalsArea.h"
#include "features/terminals/ui/TerminalView.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zelmor {

namespace {

bool isPendingTerminalStatus(TerminalStatus::Case status)
{
    using Case = TerminalStatus::Case;
    return status == Case::opening || status == Case::attaching || status == Case::recovering;
}

// The card laid over a terminal: rounded, shadowed, at most 380 wide.
class TerminalStatusCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = ZelmorAppearance::shared().isDark();
        // Room around the card for its shadows, more below, where they fall.
        const QRectF card = QRectF(rect()).adjusted(16, 16, -16, -28);
        // Two soft shadows, a wide one and a close one, fading out from the card's edge.
        QColor shadow = dark ? QColor(0, 0, 0, 77) : QColor(0x14, 0x1C, 0x26, 26);
        shadow.setAlphaF(shadow.alphaF() / 3);
        paintSoftShadow(painter, card, 10, shadow, 16, 12);
        paintSoftShadow(painter, card, 10, shadow, 4, 2);
        QPainterPath path;
        path.addRoundedRect(card, 10, 10);
        painter.fillPath(path, dark ? QColor(0x12, 0x14, 0x13) : QColor(0xFF, 0xFF, 0xFF));
    }
};

} // namespace

TerminalSessionPane::TerminalSessionPane(
    TerminalsArea* area, TerminalWorkspaceSession* session, bool claimsFocus, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_session(session)
    , m_claimsFocus(claimsFocus)
{
    setObjectName(QStringLiteral("terminalPane"));
    setAccessibleName(session->title());
    m_view = new TerminalView(session->surface(), this);
    m_view->setAccessibleName(session->title());
    connect(session, &TerminalWorkspaceSession::scriptChanged, this, [this] {
        if (m_session) {
            setAccessibleName(m_session->title());
            m_view->setAccessibleName(m_session->title());
        }
        refresh();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_card = new TerminalStatusCard(this);
    m_card->setObjectName(QStringLiteral("terminalStatusCard"));
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(40, 40, 40, 52);
    cardLayout->setSpacing(12);
    m_title = new QLabel(m_card);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    // A size larger than the message's: the app's fonts are sized in pixels,
    // so the title takes the larger text style rather than scaling a point size
    // that is not set.
    m_title->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    setAdaptivePaletteColor(
        m_title, QPalette::WindowText, ZelmorColor(QColor(0xF0, 0xF2, 0xF5), QColor(0x17, 0x1A, 0x1F)));
    m_message = new QLabel(m_card);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    setAdaptivePaletteColor(
        m_message, QPalette::WindowText, ZelmorColor(QColor(0xA6, 0xAD, 0xB8), QColor(0x55, 0x5E, 0x6B)));
    m_button = new ZelmorCompactButton(QString(), ZelmorCompactButtonStyle::Emphasis::quiet, 28, m_card);
    cardLayout->addWidget(m_title);
    cardLayout->addWidget(m_message);
    cardLayout->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_area && m_session)
            detachTask(m_area->retryTerminal(m_session->id));
    });

    m_pendingTimer.setSingleShot(true);
    m_pendingTimer.setInterval(pendingOverlayDelayMs);
    connect(&m_pendingTimer, &QTimer::timeout, this, [this] {
        m_showsPendingOverlay = true;
        refresh();
    });
    connect(session, &TerminalWorkspaceSession::stateChanged, this, [this] {
        if (m_session && !isPendingTerminalStatus(m_session->state().status.statusCase())) {
            m_pendingTimer.stop();
            m_showsPendingOverlay = false;
        } else if (!m_pendingTimer.isActive() && !m_showsPendingOverlay) {
            m_pendingTimer.start();
        }
        refresh();
    });
    if (isPendingTerminalStatus(session->state().status.statusCase()))
        m_pendingTimer.start();
    // Another control taking the focus while the terminal is not yet live
    // is where the user (or a card that opened) wants the keys.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (m_claimPending && now && now != this && !isAncestorOf(now) && now->window() == window())
            m_claimPending = false;
    });
    refresh();
}

QString TerminalSessionPane::cardTitle() const
{
    return m_card->isVisibleTo(this) ? m_title->text() : QString();
}

QString TerminalSessionPane::cardMessage() const
{
    return m_card->isVisibleTo(this) && m_message->isVisibleTo(this) ? m_message->text() : QString();
}

void TerminalSessionPane::refresh()
{
    if (!m_session)
        return;
    const TerminalStatus& status = m_session->state().status;
    using Case = TerminalStatus::Case;
    const bool retryEnabled = m_area && (m_area->isDemo() || m_area->connection() == ConnectionState::connected);
    QString title;
    QString message;
    QString button;
    // A script's run is read-only and shows its state on its tab: no card, whatever the status.
    switch (m_session->isScript() ? Case::open : status.statusCase()) {
    case Case::opening:
    case Case::attaching:
    case Case::recovering:
        if (m_showsPendingOverlay)
            title = QStringLiteral("Opening terminal…");
        break;
    case Case::detached:
        title = QStringLiteral("Reconnecting terminal…");
        break;
    case Case::failed:
        title = QStringLiteral("Terminal unavailable");
        message = status.failureMessage().value_or(QString());
        button = QStringLiteral("Try again");
        break;
    case Case::exited:
        title = QStringLiteral("Shell exited");
        button = QStringLiteral("Reconnect");
        break;
    case Case::closed:
        title = QStringLiteral("Terminal closed");
        button = QStringLiteral("Reconnect");
        break;
    case Case::open:
        break;
    }
    m_card->setVisible(!title.isEmpty());
    m_title->setText(title);
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_button->setTitle(button);
    m_button->setVisible(!button.isEmpty());
    m_button->setEnabled(retryEnabled);
    m_button->setAccessibleName(button);
    const bool live = status.statusCase() == Case::open;
    if (live)
        takeClaimedFocus();
    else if (m_view->hasFocus())
        m_view->clearFocus();
    layoutCard();
}

void TerminalSessionPane::layoutCard()
{
    // The card is placed even while the pane is hidden: showing the pane
    // delivers its size before its children are visible.
    if (!m_card->isVisibleTo(this))
        return;
    const QSize hint = m_card->sizeHint();
    const int width = std::min(380 + 32, std::max(hint.width(), 260));
    const int height = m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width) : hint.height();
    m_card->setGeometry(QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height));
    m_card->raise();
}

bool TerminalSessionPane::claimsTerminalFocus() const
{
    return m_claimsFocus && m_session && !m_session->isScript();
}

void TerminalSessionPane::takeClaimedFocus()
{
    if (!m_claimPending || !isVisible() || !m_session
        || m_session->state().status.statusCase() != TerminalStatus::Case::open)
        return;
    // The claim is settled as the terminal comes live: a terminal that
    // finds something drawn over it then leaves the focus where it is.
    m_claimPending = false;
    focusOnCommand(m_view);
}

void TerminalSessionPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming on screen, a pane that claims the focus takes it for a live
    // terminal, or once its terminal is live.
    m_claimPending = claimsTerminalFocus();
    takeClaimedFocus();
}

void TerminalSessionPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}

void TerminalSessionPane::paintEvent(QPaintEvent*)
{ }

QWidget* makeWorkspaceTerminalPage(AppModel* model, TerminalWorkspaceSession* session, QWidget* parent)
{
    TerminalsArea* area = model ? model->areaRegistry().find<TerminalsArea>() : nullptr;
    if (!area || !session)
        return nullptr;
    auto* pane = new TerminalSessionPane(area, session, true, parent);
    detachTask(area->selectWorkspaceTerminal(session));
    return pane;
}

} // namespace zelmor
