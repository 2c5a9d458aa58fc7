#pragma once

#include "design_system/ZelmorPanelPainting.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace zelmor {

class NavigationHistory;

// The rounded background of a sidebar row: the active fill wins over the
// hover fill; nothing when neither.
void paintSidebarRowBackground(QPainter& painter, const QRectF& rect, bool active, bool hovering, bool contextActive);

// The square, hoverable icon button of the sidebar's chrome.
class SidebarIconButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarIconButton(
        const QString& symbol, const QString& label, const QString& help, int size = 28, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_symbol;
    int m_size;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
};

// A navigation row: icon, title, optional shortcut and unread dot.
class SidebarActionRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarActionRow(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    std::optional<QString> shortcut() const { return m_shortcut; }
    void setShortcut(std::optional<QString> shortcut);
    bool isUnread() const { return m_unread; }
    void setUnread(bool unread);
    bool isHovering() const { return m_hovering; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    bool m_active = false;
    std::optional<QString> m_shortcut;
    bool m_unread = false;
    bool m_hovering = false;
};

// At the leading edge of a screen header while the sidebar is collapsed: the
// Expand button, then Back and Forward, beginning 96 points from the window's
// leading edge (the host's own inset counts towards them). The host shows it
// only while the sidebar is collapsed.
class SidebarExpandControl : public QWidget {
    Q_OBJECT
public:
    SidebarExpandControl(
        int hostLeadingInset, std::function<void()> expand, NavigationHistory* history, QWidget* parent = nullptr);

    SidebarIconButton* expandButton() const { return m_expand; }
    SidebarIconButton* backButton() const { return m_back; }
    SidebarIconButton* forwardButton() const { return m_forward; }

private:
    void updateHistory();

    QPointer<NavigationHistory> m_history;
    SidebarIconButton* m_expand;
    SidebarIconButton* m_back;
    SidebarIconButton* m_forward;
};

} // namespace zelmor
