#pragma once

#include "features/worktrees/WorktreesPorts.h"
#include "models/Repo.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// The worktrees' operations behind the task lists: rename mode and renaming,
// the selection the home list clears, the lookups of the selected worktree
// and the worktree lists of several repositories. Archive, restore, the
// archived toast and the repository order are the tasks area's. Lives on the
// GUI thread.
class WorktreesArea final : public QObject {
    Q_OBJECT
public:
    explicit WorktreesArea(std::unique_ptr<WorktreesPorts> ports, QObject* parent = nullptr);
    ~WorktreesArea() override;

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
