// The organisation shell's concurrent load.

#include "app/OrgShellFetch.h"

#include "app/ModelListOrdering.h"
#include "app/SharedTask.h"
#include "app/WorktreeFanOut.h"
#include "networking/APIClient.h"

namespace zelmor {

namespace {

// The parameters are taken by value so that they live in the coroutine frame; the shared pointer
// keeps the client alive while the request is suspended.
QCoro::Task<OrgDetailResponse> loadDetail(std::shared_ptr<const APIClient> api, QString orgId, CancellationToken cancel)
{
    QCoro::Task<OrgDetailResponse> request = api->fetchOrgDetail(orgId, cancel);
    co_return co_await std::move(request);
}

QCoro::Task<QList<Repo>> loadRepos(std::shared_ptr<const APIClient> api, QString orgId, CancellationToken cancel)
{
    QCoro::Task<ReposResponse> request = api->fetchRepos(orgId, cancel);
    ReposResponse response = co_await std::move(request);
    co_return response.repos;
}

QCoro::Task<QList<WorkerInfo>> loadWorkers(
    std::shared_ptr<const APIClient> api, QString orgId, CancellationToken cancel)
{
    QCoro::Task<WorkersResponse> request = api->fetchWorkers(orgId, cancel);
    WorkersResponse response = co_await std::move(request);
    co_return response.workers;
}

// Unlike the other loaders this one takes no cancellation token, so callers check for cancellation
// themselves before starting it.
QCoro::Task<QMap<QString, QList<Worktree>>> loadWorktrees(std::shared_ptr<const APIClient> api, QStringList repoIds)
{
    QCoro::Task<QMap<QString, QList<Worktree>>> request = fetchWorktreesByRepo(std::move(api), std::move(repoIds));
    co_return co_await std::move(request);
}

// Waits for a shared task's end and drops its outcome.
template <typename T> QCoro::Task<> settleQuietly(SharedTask<T> task)
{
    // Swallows every exception, so a child that fails while being wound up cannot replace the
    // error that is about to be rethrown.
    try {
        co_await task.result();
    } catch (...) { }
}

} // namespace

QCoro::Task<OrgShellLoad> fetchOrgShell(
    std::shared_ptr<const APIClient> api, QString orgId, QStringList knownRepoIds, CancellationToken cancel)
{
    CancellationSource children;
    // Passes the caller's cancellation on to the children, while a failure in here can cancel them
    // without touching the caller's token.
    CancellationRegistration forward = cancel.onCancel(nullptr, [children]() mutable { children.cancel(); });
    const CancellationToken token = children.token();

    auto detail = SharedTask<OrgDetailResponse>::start(loadDetail(api, orgId, token));
    auto repos = SharedTask<QList<Repo>>::start(loadRepos(api, orgId, token));
    auto workers = SharedTask<QList<WorkerInfo>>::start(loadWorkers(api, orgId, token));
    auto known = SharedTask<QMap<QString, QList<Worktree>>>::start(loadWorktrees(api, knownRepoIds));

    OrgShellLoad load;
    std::exception_ptr failure;
    try {
        // All four loads have been started by now, so awaiting them in turn does not serialise
        // them. A failure of a later one is noticed only once those before it have ended.
        load.detail = co_await detail.result();
        load.repos = co_await repos.result();
        load.workers = co_await workers.result();
    } catch (...) {
        // Only stored here, because C++ does not allow co_await inside a catch handler and the
        // clean-up below has to wait.
        failure = std::current_exception();
    }
    if (failure) {
        // The requests still running are cancelled and awaited before the error goes back.
        children.cancel();
        co_await settleQuietly(detail);
        co_await settleQuietly(repos);
        co_await settleQuietly(workers);
        co_await settleQuietly(known);
        std::rethrow_exception(failure);
    }

    QMap<QString, QList<Worktree>> byRepo;
    try {
        byRepo = co_await known.result();
    } catch (...) {
        // A failed first batch is made good by the second.
        byRepo.clear();
    }
    // Repositories the first batch did not cover. If it returned a and b and the list holds b and
    // c, only c is fetched now; after a failed batch, every listed repository is.
    QStringList missing;
    for (const Repo& repo : std::as_const(load.repos)) {
        if (!byRepo.contains(repo.id))
            missing << repo.id;
    }
    if (!missing.isEmpty()) {
        token.throwIfCancelled();
        QCoro::Task<QMap<QString, QList<Worktree>>> second = loadWorktrees(api, missing);
        // An error here goes straight to the caller; the first four loads have already ended, so
        // nothing needs winding up.
        const QMap<QString, QList<Worktree>> more = co_await std::move(second);
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            byRepo.insert(it.key(), it.value());
    }
    // Walks the fetched repositories rather than the map, so worktrees of a known repository that
    // is no longer listed are left out.
    for (const Repo& repo : std::as_const(load.repos)) {
        const auto it = byRepo.constFind(repo.id);
        if (it != byRepo.cend())
            load.worktrees.append(*it);
    }
    // The worktrees were appended repository by repository, so the order across repositories is
    // established only here.
    sortWorktreesNewestFirst(load.worktrees);
    co_return load;
}

} // namespace zelmor
