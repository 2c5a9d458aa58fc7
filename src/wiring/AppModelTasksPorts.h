/*
 * Declares the adapter through which task operations read and change the app model, so that they
 * depend on the TasksPorts interface and not on AppModel. State is read and written through plain
 * synchronous calls, while methods that return a QCoro task take their arguments by value, so the
 * coroutine frame owns them across suspensions. The adapter holds the model through a QPointer and
 * so neither owns it nor keeps it alive. Optimistic worktree writes work as a pair: beginning one
 * yields a token, and rolling it back needs that token and the worktree's id.
 */
#pragma once

#include "features/tasks/TasksPorts.h"
#include "networking/APIClientEndpoints.h"

#include <QPointer>

#include <memory>

namespace zelmor {

class AppModel;
// Only declared here, so code that destroys the unique_ptr returned by makeTasksArea needs the
// full definition of TasksArea in scope.
class TasksArea;

// The task operations' ports over the app model.
class AppModelTasksPorts final : public TasksPorts {
    Q_OBJECT
public:
    // The null default for the parent leaves ownership to whoever holds the ports. A QObject
    // parent deletes its children, so a parent beside a unique_ptr would make two owners.
    explicit AppModelTasksPorts(AppModel* model, QObject* parent = nullptr);

    // The pause between attempts of the creation request; the shared default when empty.
    void setRetrySleep(RetrySleep sleep) { m_retrySleep = std::move(sleep); }

    quint64 epoch() const override;
    bool isDemo() const override;
    qint64 nowMilliseconds() const override;
    std::optional<Org> selectedOrg() const override;
    std::optional<User> user() const override;
    UserPreferences preferences() const override;
    std::optional<QString> storedDesktopWorkerID() const override;
    void showNotice(const QString& message) override;
    // The error travels as an exception_ptr because C++ forbids co_await inside a catch block: a
    // caller keeps the exception, leaves the handler and then awaits this.
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override;
    QList<Repo> repos() const override;
    void setRepos(const QList<Repo>& repos) override;
    QList<WorkerInfo> workers() const override;
    QList<Worktree> worktrees() const override;
    void setWorktrees(const QList<Worktree>& worktrees) override;
    std::optional<Worktree> selectedWorktree() const override;
    void setSelectedWorktree(const std::optional<Worktree>& worktree) override;
    void clearSelectedChat() override;
    void scheduleNavigationRecord() override;
    QSet<QString> pendingTaskWorktreeIDs() const override;
    void setPendingTaskWorktreeIDs(const QSet<QString>& ids) override;
    Worktree applyWorktree(const Worktree& worktree) override;
    void prepareWorktreeSwitch(const Worktree& worktree) override;
    QMap<QString, QList<Chat>> chatsByWorktree() const override;
    Chat upsertChat(const Chat& chat, bool force) override;
    QCoro::Task<> selectChat(Chat chat) override;
    void showDemoTask(const Worktree& worktree, const Chat& chat, const ChatEvent& first) override;
    QString clientRequestID(const QString& seed) override;
    void removePendingMutationID(const QString& clientRequestId) override;
    QCoro::Task<CreateTaskResponse> sendCreateTask(QString repoId, CreateTaskBody body) override;
    // Keep the returned token until the write is settled, since rollbackOptimisticWorktreeWrite
    // identifies the write by it.
    quint64 beginOptimisticWorktreeWrite(const Worktree& previous) override;
    void rollbackOptimisticWorktreeWrite(quint64 token, const QString& worktreeId) override;
    std::optional<quint64> latestWorktreeMutation(const QString& worktreeId) const override;
    // The operation comes as a function that returns a task, not as a task already made, so the
    // request need not begin before the function is called.
    QCoro::Task<bool> enqueueWorktreeMutation(
        QString worktreeId, std::function<QCoro::Task<bool>()> operation) override;
    QCoro::Task<Worktree> sendArchive(QString worktreeId) override;
    QCoro::Task<Worktree> sendRestore(QString worktreeId) override;
    std::optional<Worktree> archivedToast() const override;
    void setArchivedToast(const std::optional<Worktree>& worktree) override;
    void clearWorktreeWorkspace(const QString& worktreeId) override;
    QCoro::Task<QList<Repo>> sendRepositoryOrder(QString orgId, QList<QString> repoIds) override;
    QCoro::Task<QList<QString>> fetchBranches(QString repoId) override;
    QCoro::Task<QList<RepoPullRequestOption>> fetchPullRequestOptions(QString repoId) override;
    QCoro::Task<LinearIssuesResponse> fetchLinearIssues(QString orgId, QString query) override;
    QList<RepoPullRequestOption> demoPullRequestOptions() const override;
    QList<LinearIssueOption> demoLinearIssues() const override;
    void suspendWorktreeTerminals(const QString& worktreeId) override;
    QCoro::Task<> refreshDirectTransports() override;
    void restoreWorktreeTerminals(const QString& worktreeId) override;
    QCoro::Task<WorktreeDetailResponse> fetchWorktreeDetail(QString worktreeId) override;
    QCoro::Task<std::optional<SnapshotSummary>> refreshSnapshot(Worktree worktree) override;
    void applySnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId) override;
    void setPullRequest(const QString& worktreeId, const std::optional<PullRequestInfo>& pullRequest) override;
    std::optional<Chat> selectedChat() const override;
    void setSelectedChat(const Chat& chat) override;

    // Null once the model has been destroyed, so check the result before use.
    AppModel* model() const { return m_model; }

private:
    // Becomes null by itself when the model is destroyed, which matters to coroutines that resume
    // after a long wait.
    QPointer<AppModel> m_model;
    RetrySleep m_retrySleep;
};

// The tasks area over the model, its ports owned by it.
std::unique_ptr<TasksArea> makeTasksArea(AppModel& model);

} // namespace zelmor
