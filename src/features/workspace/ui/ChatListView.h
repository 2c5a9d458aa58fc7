#pragma once

#include "models/Chat.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;
class QMenu;

namespace zelmor {

class NavigationHistory;

class AppModel;
class WorkspaceNewTabMenu;
class ZelmorText;

// One chat in the chat list: provider logo, unread dot, title, provider,
// age and status; a click opens the chat.
class ChatListRow : public QAbstractButton {
    Q_OBJECT
public:
    ChatListRow(const Chat& chat, bool unread, qint64 nowMs, QWidget* parent = nullptr);

    const Chat& chat() const { return m_chat; }
    bool unread() const { return m_unread; }
    bool copied() const { return m_copied; }
    void setCopied(bool copied);
    QString ageText() const { return m_age; }

    QSize sizeHint() const override;

signals:
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Chat m_chat;
    bool m_unread;
    bool m_copied = false;
    QString m_age;
};

// What the main pane shows for a worktree with nothing open: its name and
// branch, the new-tab menu and the list of its chats; each chat has a menu
// to mark it unread, rename it and copy its transcript.
class ChatListView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<QString(const Chat&, bool full)> transcriptText;
        // The header's inspector toggle and the sidebar's expand control.
        std::function<void()> toggleInspector;
        std::function<void()> expandSidebar;
        std::function<bool()> sidebarCollapsed;
        // What the expand control's Back and Forward move through.
        QPointer<NavigationHistory> history;
        // Asks for a chat's new title; none when cancelled. A dialog when unset.
        std::function<std::optional<QString>(const Chat&, QWidget* parent)> askTitle;
        int copyFeedbackMs = 1000;
        std::function<qint64()> now; // ms since 1970; the system clock when unset
    };

    ChatListView(AppModel* model, Options options, QWidget* parent = nullptr);

    void startChat();
    void markUnread(const Chat& chat);
    void copyTranscript(const Chat& chat, bool full);
    // Asks for a title and renames the chat.
    void beginRename(const Chat& chat);
    QMenu* contextMenu(const Chat& chat, QWidget* parent);

    QList<ChatListRow*> rows() const;
    QSet<QString> copiedChatIDs() const;
    QWidget* emptyState() const { return m_empty; }
    WorkspaceNewTabMenu* newTabMenu() const { return m_newTab; }
    QString headerTitle() const;
    QString headerBranch() const;
    // Expand, Back and Forward, shown while the sidebar is collapsed.
    QWidget* expandControl() const { return m_expand; }

    void refresh();
    // "now", "5m", "3h", "2d", "4w", "1y".
    static QString compactAge(qint64 thenMs, qint64 nowMs);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppModel> m_model;
    Options m_options;
    ZelmorText* m_title;
    ZelmorText* m_branch;
    QWidget* m_expand;
    WorkspaceNewTabMenu* m_newTab;
    QStackedLayout* m_stack;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_listHost;
    QVBoxLayout* m_listLayout;
    QHash<QString, QTimer*> m_copyTimers;
};

} // namespace zelmor
