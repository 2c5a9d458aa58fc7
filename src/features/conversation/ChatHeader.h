/*
 * Declares a header widget that mirrors a conversation source it does not own. State flows one
 * way, from the source through refresh() into the child widgets, and the accessors hand out those
 * children.
 */
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace zelmor {

class ConversationSource;
class TaskParticipantsCluster;

// The strip over the conversation: the repository and task name, and the
// worker state when the task's worker is offline.
class ChatHeader : public QWidget {
    Q_OBJECT
public:
    explicit ChatHeader(ConversationSource* source, QWidget* parent = nullptr);

    // Can be called at any time after construction; it recomputes everything from the source and
    // copes with a null one.
    void refresh();
    QLabel* breadcrumb() const { return m_breadcrumb; }
    QLabel* workerState() const { return m_worker; }
    QToolButton* reviewButton() const { return m_review; }
    QToolButton* chatButton() const { return m_chat; }
    QToolButton* archiveButton() const { return m_archive; }
    QToolButton* inspectorButton() const { return m_inspector; }
    TaskParticipantsCluster* participants() const { return m_participants; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Becomes null when the source is destroyed, so each use checks it first.
    QPointer<ConversationSource> m_source;
    QLabel* m_breadcrumb = nullptr;
    QLabel* m_worker = nullptr;
    TaskParticipantsCluster* m_participants = nullptr;
    QToolButton* m_review = nullptr;
    QToolButton* m_chat = nullptr;
    QToolButton* m_archive = nullptr;
    QToolButton* m_inspector = nullptr;
    // Written by refresh() and read by the chat button's click handler.
    bool m_workerOffline = false;
};

} // namespace zelmor
