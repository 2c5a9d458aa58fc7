#pragma once

#include "app/ModelValueTypes.h"
#include "app/WorktreesModelHooks.h"
#include "features/worktrees/WorktreesPorts.h"
#include "models/PullRequestInfo.h"
#include "models/Repo.h"
#include "models/SnapshotSummary.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// The session's worktrees as the views see them: the published fields (the
// list, the selected worktree and chat, what stands in front of them, the
// snapshot, pull-request links, unread chats and the outcome of a git
// action) with their change signals, and the operations behind the task
// lists: rename mode and renaming, the selection the home list clears, the
// lookups of the selected worktree and the worktree lists of several
// repositories. Archive, restore, the archived toast and the repository
// order are the tasks area's. Lives on the GUI thread.
class WorktreesArea final : public WorktreesModelHooks {
    Q_OBJECT
public:
    explicit WorktreesArea(std::unique_ptr<WorktreesPorts> ports, QObject* parent = nullptr);
    ~WorktreesArea() override;

    // ---- published fields (their signals are the hooks') ----
    const QList<Worktree>& worktrees() const;
    const bool& worktreesLoaded() const;
    const std::optional<Worktree>& selectedWorktree() const;
    const std::optional<Chat>& selectedChat() const;
    // The selected worktree's summary.
    const std::optional<SnapshotSummary>& snapshot() const;
    const QMap<QString, PullRequestInfo>& pullRequestsByWorktree() const;
    // The worktrees still being created.
    const QSet<QString>& pendingTaskWorktreeIDs() const;
    // Raised when the sidebar's enrichment starts again; part of each row's memo key.
    const qint64& sidebarEnrichmentGeneration() const;
    const std::optional<QString>& renamingWorktreeID() const;
    // The worktree whose new-chat draft, or the hand-off draft, is in front.
    const std::optional<QString>& draftWorktreeId() const;
    const std::optional<DraftHandoffState>& draftHandoff() const;
    const QSet<QString>& openDraftChatWorktreeIds() const;
    const QSet<QString>& unreadChatIds() const;
    const std::optional<GitActionOutcome>& gitActionOutcome() const;

    // ---- task lists (sidebar, home) ----
    void setRenamingWorktreeID(std::optional<QString> worktreeId);
    // The views that return to the home list clear the task and chat selection.
    void setSelectedWorktree(std::optional<Worktree> worktree);
    void setSelectedChat(std::optional<Chat> chat);
    // The task's id, "|" and the enrichment generation.
    QString listMemoKey(const Worktree& worktree) const;

    // ---- lists and renames ----
    // The worktrees of every repository, in the repositories' order; fails
    // when any list cannot be fetched.
    QCoro::Task<QList<Worktree>> fetchRepoWorktrees(QList<Repo> repos);
    // Ends rename mode and renames the worktree to the trimmed name at once;
    // the service's answer replaces it, and a failure puts the old name back
    // (unless the name changed meanwhile) and shows a notice.
    QCoro::Task<> renameWorktree(Worktree worktree, QString name);

    // ---- lookups of the selection ----
    QList<Chat> selectedWorktreeChats() const;
    std::optional<WorkerInfo> selectedWorker() const;

private:
    std::unique_ptr<WorktreesPorts> m_ports;
};

// The worktrees area over the model, its ports owned by it.
std::unique_ptr<WorktreesArea> makeWorktreesArea(AppModel& model);

} // namespace zelmor
