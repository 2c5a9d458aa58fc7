/*
 * Gives the pull-request status area read access to the session, the clock and the selected
 * worktree, and passes on the end of a session. Every query accepts a missing model and then
 * answers with false, 0, null or an empty optional.
 */
#include "wiring/AppModelPullRequestStatusPorts.h"

#include "app/AppModel.h"
#include "core/Clock.h"
#include "features/pullrequests/PullRequestStatusArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/SessionEpochBox.h"

namespace zelmor {

AppModelPullRequestStatusPorts::AppModelPullRequestStatusPorts(AppModel* model, QObject* parent)
    : PullRequestStatusPorts(parent)
    , m_model(model)
{
    // A null model is allowed here; the ports then never emit sessionEnded on its behalf.
    if (model)
        connect(model, &AppModel::sessionEnded, this, &PullRequestStatusPorts::sessionEnded);
}

bool AppModelPullRequestStatusPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

std::shared_ptr<const APIClient> AppModelPullRequestStatusPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

quint64 AppModelPullRequestStatusPorts::sessionEpoch() const
{
    return m_model ? m_model->epochBox()->read() : 0;
}

qint64 AppModelPullRequestStatusPorts::nowMilliseconds() const
{
    return m_model ? m_model->clock().nowMilliseconds() : 0;
}

std::optional<QString> AppModelPullRequestStatusPorts::selectedWorktreeId() const
{
    // No model and no selection give the same empty answer, and the test keeps the id below from
    // being read from an empty optional.
    if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree())
        return std::nullopt;
    return m_model->area<WorktreesArea>().selectedWorktree()->id;
}

bool AppModelPullRequestStatusPorts::hasPullRequest(const QString& worktreeId) const
{
    // Asks only whether the map has an entry for the worktree; what the entry holds is not looked
    // at.
    return m_model && m_model->area<WorktreesArea>().pullRequestsByWorktree().contains(worktreeId);
}

std::unique_ptr<PullRequestStatusArea> makePullRequestStatusArea(AppModel& model)
{
    return std::make_unique<PullRequestStatusArea>(new AppModelPullRequestStatusPorts(&model));
}

} // namespace zelmor
