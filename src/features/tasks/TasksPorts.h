#pragma once

// What the task operations need of the rest of the app: the session's
// repositories, workers and worktrees, the selection, the retried-mutation
// records, the service's task endpoints and the notice.

#include "app/ModelRecordTypes.h"
#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/Org.h"
#include "models/PullRequestInfo.h"
#include "models/Repo.h"
#include "models/SnapshotSummary.h"
#include "models/User.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"
#include "models/WorktreeDetailResponse.h"
#include "networking/PickerOptions.h"
#include "networking/TaskBodies.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <exception>
#include <functional>
#include <optional>

namespace zelmor {

class TasksPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TasksPorts() override = default;

    // Session and time.
    virtual quint64 epoch() const = 0;
    virtual bool isDemo() const = 0;
    virtual qint64 nowMilliseconds() const = 0;
    virtual std::optional<Org> selectedOrg() const = 0;
    virtual std::optional<User> user() const = 0;
    virtual UserPreferences preferences() const = 0;
    // The desktop worker id stored for the selected organisation.
    virtual std::optional<QString> storedDesktopWorkerID() const = 0;
    virtual void showNotice(const QString& message) = 0;
    // True when the error ended the session (the sign-in was lost) or the epoch moved on.
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;

    // Repositories and workers.
    virtual QList<Repo> repos() const = 0;
    virtual void setRepos(const QList<Repo>& repos) = 0;
    virtual QList<WorkerInfo> workers() const = 0;

    // Worktrees and the selection.
    virtual QList<Worktree> worktrees() const = 0;
    virtual void setWorktrees(const QList<Worktree>& worktrees) = 0;
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual void setSelectedWorktree(const std::optional<Worktree>& worktree) = 0;
    virtual void clearSelectedChat() = 0;
    virtual void scheduleNavigationRecord() = 0;
    virtual QSet<QString> pendingTaskWorktreeIDs() const = 0;
    virtual void setPendingTaskWorktreeIDs(const QSet<QString>& ids) = 0;
    // Puts a worktree into the list, newest first; returns the stored value.
    virtual Worktree applyWorktree(const Worktree& worktree) = 0;
    // Puts the shown worktree's terminals away and shows this one, no chat selected.
    virtual void prepareWorktreeSwitch(const Worktree& worktree) = 0;
    virtual QMap<QString, QList<Chat>> chatsByWorktree() const = 0;
    virtual Chat upsertChat(const Chat& chat, bool force) = 0;
    virtual QCoro::Task<> selectChat(Chat chat) = 0;
    // Demo creation: the new task's chat, its first event and the selection, at once.
    virtual void showDemoTask(const Worktree& worktree, const Chat& chat, const ChatEvent& first) = 0;

    // Retried mutations.
    virtual QString clientRequestID(const QString& seed) = 0;
    virtual void removePendingMutationID(const QString& clientRequestId) = 0;
    virtual QCoro::Task<CreateTaskResponse> sendCreateTask(QString repoId, CreateTaskBody body) = 0;

    // Optimistic worktree writes and the per-worktree queue.
    virtual quint64 beginOptimisticWorktreeWrite(const Worktree& previous) = 0;
    virtual void rollbackOptimisticWorktreeWrite(quint64 token, const QString& worktreeId) = 0;
    virtual std::optional<quint64> latestWorktreeMutation(const QString& worktreeId) const = 0;
    virtual QCoro::Task<bool> enqueueWorktreeMutation(QString worktreeId, std::function<QCoro::Task<bool>()> operation)
        = 0;
    virtual QCoro::Task<Worktree> sendArchive(QString worktreeId) = 0;
    virtual QCoro::Task<Worktree> sendRestore(QString worktreeId) = 0;
    virtual std::optional<Worktree> archivedToast() const = 0;
    virtual void setArchivedToast(const std::optional<Worktree>& worktree) = 0;
    // Closes the worktree's drafts and hand-offs and, when shown, its selection.
    virtual void clearWorktreeWorkspace(const QString& worktreeId) = 0;

    // Repository order and start points.
    virtual QCoro::Task<QList<Repo>> sendRepositoryOrder(QString orgId, QList<QString> repoIds) = 0;
    virtual QCoro::Task<QList<QString>> fetchBranches(QString repoId) = 0;
    virtual QCoro::Task<QList<RepoPullRequestOption>> fetchPullRequestOptions(QString repoId) = 0;
    virtual QCoro::Task<LinearIssuesResponse> fetchLinearIssues(QString orgId, QString query) = 0;
    virtual QList<RepoPullRequestOption> demoPullRequestOptions() const = 0;
    virtual QList<LinearIssueOption> demoLinearIssues() const = 0;

    // Opening a created worktree.
    virtual void suspendWorktreeTerminals(const QString& worktreeId) = 0;
    virtual QCoro::Task<> refreshDirectTransports() = 0;
    virtual void restoreWorktreeTerminals(const QString& worktreeId) = 0;
    virtual QCoro::Task<WorktreeDetailResponse> fetchWorktreeDetail(QString worktreeId) = 0;
    virtual QCoro::Task<std::optional<SnapshotSummary>> refreshSnapshot(Worktree worktree) = 0;
    virtual void applySnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId) = 0;
    virtual void setPullRequest(const QString& worktreeId, const std::optional<PullRequestInfo>& pullRequest) = 0;
    virtual std::optional<Chat> selectedChat() const = 0;
    virtual void setSelectedChat(const Chat& chat) = 0;

Q_SIGNALS:
    // The session's state was replaced (sign-out, organisation switch).
    void sessionEnded();
};

} // namespace zelmor
