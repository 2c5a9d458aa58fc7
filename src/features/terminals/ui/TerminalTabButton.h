#pragma once

#include "features/terminals/TerminalWorkspaceSession.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>

namespace zelmor {

class ZelmorTabCloseButton;

// The tab of one inspector terminal: a shell ("Terminal N") or a script
// (its name and symbol), with a status dot, a close control and a context
// menu (interrupt or run/stop, and close).
class TerminalTabButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> select;
        // Interrupt for a shell; run or stop for a script.
        std::function<void()> toggle;
        std::function<void()> close;
    };

    TerminalTabButton(TerminalWorkspaceSession* session, bool selected, Actions actions, QWidget* parent = nullptr);

    TerminalWorkspaceSession* session() const { return m_session; }
    QString title() const;
    // The status dot's colour, or none.
    std::optional<QColor> statusDot() const;
    // The context menu's items, in order.
    QStringList menuTitles() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QPointer<TerminalWorkspaceSession> m_session;
    bool m_selected = false;
    bool m_hovering = false;
    Actions m_actions;
    ZelmorTabCloseButton* m_close = nullptr;
};

} // namespace zelmor
