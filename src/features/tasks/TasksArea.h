#pragma once

// Creating tasks and the model operations around them: the pending worktree
// shown while the service creates a task, archive and restore as optimistic
// writes queued per worktree, the repository order, the start-point loads,
// opening a freshly created task, and the create-task modal's presenter.

#include "features/tasks/CreateTaskPresenter.h"
#include "features/tasks/TasksPorts.h"
#include "networking/APIClientEndpoints.h"

#include <QObject>

#include <memory>

namespace zelmor {

class TasksArea final : public QObject {
    Q_OBJECT
public:
    // Takes its ports; they live as long as the area.
    explicit TasksArea(std::unique_ptr<TasksPorts> ports, QObject* parent = nullptr);
    ~TasksArea() override;

    TasksPorts* ports() const { return m_ports.get(); }
    CreateTaskPresenter& presenter() { return m_presenter; }

    // One creation at a time: true from the start of `createTask` until its outcome is applied.
    bool isCreatingTask() const { return m_session.isCreatingTask; }

    // Starts creating a task and shows it at once as a pending worktree.
    // False (and nothing changes) for an unknown repository or while
    // another creation is in flight.
    bool createTask(const QString& repoId, const QString& prompt, const std::optional<QString>& baseBranch,
        const std::optional<TaskStart>& start, const std::optional<QString>& issueTitle,
        const ProviderSelection& provider, const std::optional<QString>& clusterId,
        const QList<AttachmentRef>& attachments);
    std::optional<QString> storedDesktopWorkerID() const;
    void removePendingWorktree(const QString& worktreeId);
    void clearWorktreeSelection();

    bool canArchive(const Worktree& worktree) const;
    QCoro::Task<bool> archiveWorktree(Worktree worktree);
    QCoro::Task<bool> restoreWorktree(Worktree worktree);
    // Clears the archived-task toast while it shows that task.
    void dismissArchivedToast(const QString& worktreeId);

    void moveRepository(int from, int to);
    QCoro::Task<QList<QString>> loadBranches(QString repoId);
    QCoro::Task<QList<RepoPullRequestOption>> loadPullRequestOptions(QString repoId);
    QCoro::Task<LinearIssuesResponse> loadLinearIssues(QString query);

    // Opens a created task's workspace: terminals, chats, pull request and snapshot.
    QCoro::Task<> openCreatedWorktree(Worktree worktree, quint64 epoch);

    // The task title of a prompt: its first non-empty line, else the fallback, else "New task", cut to 100 characters.
    static QString taskTitle(const QString& prompt, const std::optional<QString>& fallback);
    // The branch of a task created in demo mode from its title and six identifier characters.
    static QString demoBranchName(const QString& title, const QString& identifier);

Q_SIGNALS:
    void isCreatingTaskChanged();

private:
    struct Session {
        bool isCreatingTask = false;
    };

    QString placeholderWorker(const std::optional<QString>& clusterId, const QString& fallback) const;
    void setCreating(bool creating);
    void dropPendingId(const QString& id);
    QCoro::Task<> runCreation(
        QString repoId, CreateTaskBody body, std::optional<QString> clusterId, Worktree pending, quint64 epoch);
    bool createDemoTask(const Repo& repo, const QString& prompt, const QString& title, const QString& baseBranch,
        const std::optional<TaskStart>& start, const ProviderSelection& provider,
        const std::optional<QString>& clusterId, const QList<AttachmentRef>& attachments);
    QCoro::Task<> saveRepositoryOrder(QString orgId, QList<QString> ids, quint64 epoch, QList<Repo> previous);

    std::unique_ptr<TasksPorts> m_ports;
    CreateTaskPresenter m_presenter;
    Session m_session;
};

} // namespace zelmor
