/*
 * Declares the adapter through which the pull-request area queries and drives the app model. State
 * queries and UI requests answer directly, while actions that may have to wait return a QCoro
 * task. Beside it stand a free function that turns a git state into the agent's prompt and a
 * factory that builds the editor area over the same model.
 */
#pragma once

// The pull-request area's ports over the app model.

#include "features/pullrequests/PullRequestsPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;
class PullRequestEditorArea;

class AppModelPullRequestsPorts final : public PullRequestsPorts {
public:
    explicit AppModelPullRequestsPorts(AppModel& model);

    QString originString() const override;
    std::optional<QString> userId() const override;
    std::optional<QString> orgId() const override;
    std::shared_ptr<const APIClient> api() const override;
    DefaultsStore& defaults() const override;
    bool isDemo() const override;
    std::optional<Worktree> selectedWorktree() const override;
    bool hasSelectedChat() const override;
    std::optional<WorkerInfo> workerForWorktree(const QString& worktreeId) const override;
    bool canArchive(const Worktree& worktree) const override;
    bool worktreeHasActiveRun(const QString& worktreeId) const override;
    // Task arguments come by value, so a coroutine body owns its copies across suspensions.
    QCoro::Task<bool> askAgentToResolveConflicts(QString worktreeId, GitWorkspaceState git) override;
    QCoro::Task<bool> sendToSelectedChat(QString text) override;
    QCoro::Task<> cancelActiveRun(QString worktreeId) override;
    QCoro::Task<bool> archiveWorktree(Worktree worktree) override;
    void openSettings() override;
    void showPrInspector() override;

private:
    // Weak pointer: it turns null when the model is destroyed and does not keep it alive.
    QPointer<AppModel> m_model;
};

// The conflict-resolution request sent to the agent.
QString conflictResolutionPrompt(const GitWorkspaceState& git);

// The area over the model; its editors are dropped with each session.
std::unique_ptr<PullRequestEditorArea> makePullRequestEditorArea(AppModel& model);

} // namespace zelmor
