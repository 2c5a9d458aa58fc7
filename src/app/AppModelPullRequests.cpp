// The live status of the selected worktree's pull request.

#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/ModelAccess.h"
#include "networking/APIClient.h"

#include <QPointer>

namespace zelmor {

namespace {

// Keeps the pull request status of worktrees in a map keyed by worktree id and refreshes the entry
// of the selected one. refreshPullRequestStatus fetches the status and stores it only if that
// worktree is still selected and its generation is still the one the caller passed in;
// bumpPullRequestStatusGeneration therefore retires requests already out. In the demo no request
// is made: the status is built from fixed values, with the demo commit as its head and the current
// time as its check time.
PullRequestStatus demoPullRequestStatus(qint64 now)
{
    PullRequestStatus status;
    status.number = 42;
    status.url = QStringLiteral("https://github.com/quillon-sh/zelmor-v3/pull/42");
    status.title = QStringLiteral("Improve Git workflow");
    status.body = QStringLiteral("- Simplify Git actions");
    status.state = QStringLiteral("open");
    status.draft = false;
    status.headSha = demoCommit().sha;
    status.mergeState = PullRequestMergeState::ready;
    status.checks = { PullRequestCheck {
        QStringLiteral("CI"), QStringLiteral("completed"), QStringLiteral("success"), std::nullopt } };
    status.checksAvailable = true;
    status.checkedAt = now;
    return status;
}

} // namespace

const QMap<QString, PullRequestStatus>& AppModel::pullRequestStatusByWorktree() const
{
    return m_scope->pullRequests.pullRequestStatusByWorktree();
}

void AppModel::bumpPullRequestStatusGeneration(const QString& worktreeId)
{
    m_scope->pullRequests.bumpStatusGeneration(worktreeId);
}

QCoro::Task<> AppModel::refreshPullRequestStatus(qint64 generation)
{
    const std::optional<Worktree> selected = m_scope->worktrees.selectedWorktree();
    if (!selected)
        co_return;
    const QString worktreeId = selected->id;
    // Without a known pull request for the worktree there is nothing to ask about.
    if (!m_scope->worktrees.pullRequestsByWorktree().contains(worktreeId))
        co_return;
    if (m_isDemo) {
        QMap<QString, PullRequestStatus> statuses = m_scope->pullRequests.pullRequestStatusByWorktree();
        statuses.insert(worktreeId, demoPullRequestStatus(m_clock->nowMilliseconds()));
        m_scope->pullRequests.pullRequestStatusByWorktree.set(statuses);
        co_return;
    }

    // The session's areas may be replaced while the request is out.
    const QPointer<PullRequestsArea> area(&m_scope->pullRequests);
    const QPointer<WorktreesArea> worktrees(&m_scope->worktrees);
    const std::shared_ptr<const APIClient> api = m_api;
    PullRequestStatus fetched;
    try {
        QCoro::Task<PullRequestStatus> request = api->fetchPullRequestStatus(worktreeId);
        fetched = co_await std::move(request);
    } catch (...) {
        co_return; // the next refresh tries again
    }
    // From here on only locals are used and no members, so the model itself needs no check after
    // the await.
    if (!area || !worktrees)
        co_return;
    const std::optional<Worktree>& now = worktrees->selectedWorktree();
    // Called with generation 3 and bumped to 4 while the request was out, the answer is dropped.
    if (!now || now->id != worktreeId || area->statusGeneration(worktreeId) != generation)
        co_return;
    QMap<QString, PullRequestStatus> statuses = area->pullRequestStatusByWorktree();
    const auto stored = statuses.constFind(worktreeId);
    // An equal status is not set again, so regular refreshes without news cause no change.
    if (stored != statuses.constEnd() && *stored == fetched)
        co_return;
    statuses.insert(worktreeId, fetched);
    area->pullRequestStatusByWorktree.set(statuses);
}

} // namespace zelmor
