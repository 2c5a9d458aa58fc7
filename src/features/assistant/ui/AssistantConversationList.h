#pragma once

// The user's assistant conversations, newest activity first: a row each with
// its running or unread mark, title, channel line and age. A click opens the
// conversation; the context menu archives it without asking.

#include "models/AssistantState.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zelmor {

class AssistantArea;
class AssistantRunningDot;

class AssistantConversationRow : public QAbstractButton {
    Q_OBJECT
public:
    AssistantConversationRow(const AssistantConversation& conversation, bool running, bool unread,
        std::function<qint64()> now, QWidget* parent = nullptr);

    const AssistantConversation& conversation() const { return m_conversation; }
    bool isRunning() const { return m_running; }
    bool isUnread() const { return m_unread; }
    bool isHovering() const { return m_hovering; }
    QString displayedTitle() const;
    QString ageText() const;
    QString accessibleLabel() const;

    QSize sizeHint() const override;

signals:
    void archiveRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMenu(const QPoint& globalPosition);

    AssistantConversation m_conversation;
    bool m_running;
    bool m_unread;
    std::function<qint64()> m_now;
    bool m_hovering = false;
    AssistantRunningDot* m_dot = nullptr;
};

class AssistantConversationList : public QWidget {
    Q_OBJECT
public:
    explicit AssistantConversationList(AssistantArea* area, QWidget* parent = nullptr);

    QList<AssistantConversationRow*> rows() const;
    bool showsEmptyMessage() const;
    // The clock the ages are told with; tests replace it.
    void setNow(std::function<qint64()> now);

private:
    void rebuild();

    QPointer<AssistantArea> m_area;
    std::function<qint64()> m_now;
    QStackedLayout* m_stack;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_rowsHost;
    QVBoxLayout* m_rows;
};

} // namespace zelmor
