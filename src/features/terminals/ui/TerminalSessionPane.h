#pragma once

#include "features/terminals/TerminalWorkspaceSession.h"
#include "features/terminals/TerminalsArea.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace zelmor {

class AppModel;
class TerminalView;
class ZelmorCompactButton;

// One terminal session: its live terminal and, laid over it, a card that
// follows the session's status (opening after a short delay, reconnecting,
// unavailable with "Try again", ended with "Reconnect").
class TerminalSessionPane : public QWidget {
    Q_OBJECT
public:
    // How long a pending terminal waits before its "Opening terminal…" card shows.
    static constexpr int pendingOverlayDelayMs = 400;

    TerminalSessionPane(
        TerminalsArea* area, TerminalWorkspaceSession* session, bool claimsFocus, QWidget* parent = nullptr);

    TerminalWorkspaceSession* session() const { return m_session; }
    TerminalView* terminalView() const { return m_view; }
    // The card's title as shown, empty while no card shows.
    QString cardTitle() const;
    QString cardMessage() const;
    ZelmorCompactButton* cardButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The terminal takes the focus when it accepts input (never a script's).
    bool claimsTerminalFocus() const;
    // Gives the terminal the focus it claimed as the pane showed, once it is
    // live: by the rule of commands, so never under what is drawn over it.
    void takeClaimedFocus();
    void refresh();
    void layoutCard();

    QPointer<TerminalsArea> m_area;
    QPointer<TerminalWorkspaceSession> m_session;
    bool m_claimsFocus = false;
    // The claim of the pane on screen, from its showing until its terminal
    // is live; it lapses when the focus goes to another control meanwhile
    // (one the user chose, a card that opened).
    bool m_claimPending = false;
    TerminalView* m_view = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    ZelmorCompactButton* m_button = nullptr;
    bool m_showsPendingOverlay = false;
    QTimer m_pendingTimer;
};

// The page of a terminal tab in the centre: the session's pane, which takes
// the focus; showing it attaches or restarts the session when it needs it.
QWidget* makeWorkspaceTerminalPage(AppModel* model, TerminalWorkspaceSession* session, QWidget* parent);

} // namespace zelmor
