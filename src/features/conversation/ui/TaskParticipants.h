#pragma once

#include "models/Chat.h"
#include "models/OrgMember.h"
#include "models/PresenceUser.h"
#include "models/Worktree.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace zelmor {

class ConversationSource;

// Who worked on a task and who is looking at its selected chat now.
struct TaskParticipants {
    QStringList contributors;
    QList<PresenceUser> viewers;
    QStringList shownIds; // contributors, then viewers who are not, in ascending order
    QString createdBy;
    QHash<QString, OrgMember> membersById;

    static TaskParticipants derive(const Worktree& worktree, const QList<Chat>& taskChats,
        const QStringList& recordedIds, const QHash<QString, QList<PresenceUser>>& presenceByChat,
        const std::optional<QString>& selectedChatId, const std::optional<QList<OrgMember>>& members);

    QString displayName(const QString& userId) const;
    // "Created this task", "Contributor · Here now", "Viewing · Typing…".
    QString roleLine(const QString& userId) const;
    // The width of the avatar stack's frame for n people.
    static int frameWidth(qsizetype count);
};

// The overlapping avatars in the chat header; a click lists everyone with
// their role and presence.
class TaskParticipantsCluster : public QWidget {
    Q_OBJECT
public:
    explicit TaskParticipantsCluster(ConversationSource* source, QWidget* parent = nullptr);

    void refresh();
    const TaskParticipants& participants() const { return m_participants; }
    bool isExpanded() const { return m_expanded; }
    QSize sizeHint() const override;
    // Opens the details sheet (modal while shown).
    void showDetails();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<ConversationSource> m_source;
    TaskParticipants m_participants;
    bool m_hasWorktree = false;
    bool m_expanded = false;
    QString m_worktreeId;
};

} // namespace zelmor
