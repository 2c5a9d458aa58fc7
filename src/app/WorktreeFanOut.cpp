/*
 * Fetches the worktree lists of several repositories at once and gathers them in one map. Each
 * request reports to a shared group, which wakes the waiting caller on a failure or when the last
 * answer is in.
 */
#include "app/WorktreeFanOut.h"

#include "core/Wakeup.h"
#include "networking/APIClientEndpoints.h"
#include "networking/EndpointCatalogue.h"
#include "networking/OrganizationBodies.h"

namespace zelmor {

namespace {

// Held by shared pointer, since after a failure the remaining requests still write here when the
// caller has already left.
struct FanOut {
    CancellationSource cancellation;
    qsizetype remaining = 0;
    QMap<QString, QList<Worktree>> worktrees;
    std::exception_ptr failure;
    WakeupPtr done { new Wakeup };
};

QCoro::Task<> fetchOne(std::shared_ptr<const APIClient> api, QString repoId, std::shared_ptr<FanOut> group)
{
    QCoro::Task<WorktreesResponse> call
        = api->send<WorktreesResponse>(endpoints::fetchWorktrees(repoId), group->cancellation.token());
    try {
        const WorktreesResponse reply = co_await std::move(call);
        group->worktrees.insert(repoId, reply.worktrees);
    } catch (...) {
        // Keeps the first error, so that later ones, such as those of cancelled requests, do not
        // replace it.
        if (!group->failure)
            group->failure = std::current_exception();
    }
    --group->remaining;
    if (group->failure || group->remaining == 0)
        group->done->wake(Wakeup::Reason::woken);
}

} // namespace

QCoro::Task<QMap<QString, QList<Worktree>>> fetchWorktreesByRepo(
    std::shared_ptr<const APIClient> api, QStringList repoIds)
{
    if (repoIds.isEmpty())
        co_return {};
    auto group = std::make_shared<FanOut>();
    // Set to the full count before any request starts; a request that finished early would
    // otherwise bring it to 0 too soon.
    group->remaining = repoIds.size();
    for (const QString& repoId : repoIds)
        runDetached(fetchOne(api, repoId, group), "worktree list");
    QCoro::Task<Wakeup::Reason> wait = group->done->wait();
    co_await std::move(wait);
    if (group->failure) {
        group->cancellation.cancel();
        std::rethrow_exception(group->failure);
    }
    co_return group->worktrees;
}

} // namespace zelmor
