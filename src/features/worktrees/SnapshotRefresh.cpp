// What an update only announces for a worktree: a new snapshot on the
// service or a changed pull request. The summary of the worktree on screen is
// fetched again (in the background, one run per worktree), the pull-request
// link and status are stored, and the selected worktree's status is fetched
// when the update carried none (one run for the session).

#include "app/FilesModelHooks.h"
#include "app/LocalFeedModelHooks.h"
#include "app/ModelErrors.h"
#include "app/PullRequestStatusModelHooks.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/SessionEpochBox.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <chrono>

namespace zelmor {

namespace {

// Handed to reconcileOrgState as the reason when fetching a summary fails.
const QString snapshotUpdateFailed = QStringLiteral("The workspace snapshot update could not be applied.");

// The detached body of one refresh. It is a free coroutine holding a QPointer, so the area may be
// destroyed while it is suspended, and it takes its arguments by value because they must outlive
// the call that started it.
QCoro::Task<> snapshotRefreshRun(
    QPointer<WorktreesArea> area, QString worktreeId, quint64 epoch, QUuid runId, CancellationToken cancel)
{
    if (!area)
        co_return;
    QCoro::Task<> refresh = area->applySnapshotUpdate(worktreeId, epoch, cancel);
    co_await std::move(refresh);
    // A cancelled run leaves the entry alone: whoever cancelled it replaced or removed it.
    if (!area || cancel.isCancelled())
        co_return;
    area->endSnapshotRefresh(worktreeId, runId);
}

} // namespace

bool WorktreesArea::snapshotUpdateNeedsRefresh(const QString& worktreeId) const
{
    // Only the worktree on screen needs the fetch, and not when it is watched locally, because the
    // local worker then keeps its summary current.
    const WorktreesState& area = session();
    const std::optional<Worktree>& selected = area.selectedWorktree();
    return selected && selected->id == worktreeId
        && !m_ports->localFeed().locallyWatchedWorktrees().contains(worktreeId);
}

QCoro::Task<> WorktreesArea::applySnapshotUpdate(QString worktreeId, quint64 epoch, CancellationToken cancel)
{
    std::optional<Worktree> record;
    for (const Worktree& worktree : session().worktrees()) {
        if (worktree.id == worktreeId) {
            record = worktree;
            break;
        }
    }
    // A selected worktree may be missing from the list; its selected copy then serves. With
    // neither there is nothing to refresh.
    if (!record) {
        const std::optional<Worktree>& selected = session().selectedWorktree();
        if (!selected || selected->id != worktreeId)
            co_return;
        record = selected;
    }

    const QPointer<WorktreesArea> self(this);
    std::optional<SnapshotSummary> fetched;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<SnapshotSummary>> request = refreshSnapshot(*record);
        fetched = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // The area may have been destroyed during the await, so this check must come before any member
    // is used.
    if (!self)
        co_return;
    if (failure) {
        // Cancellation is not a failure: a replaced or removed run must end quietly. Any other
        // error means the announced change was missed, so the organisation's state is reconciled
        // instead.
        if (cancel.isCancelled() || isCancellationError(failure))
            co_return;
        QCoro::Task<> reconcile = m_ports->reconcileOrgState(epoch, snapshotUpdateFailed, false);
        co_await std::move(reconcile);
        co_return;
    }
    // A result that arrives after a cancellation or a change of session must not overwrite newer
    // state.
    if (cancel.isCancelled() || m_ports->epoch() != epoch)
        co_return;

    WorktreesState& area = state();
    if (fetched) {
        const std::optional<SnapshotSummary>& shown = area.snapshot();
        const auto cached = area.summaryCache.constFind(worktreeId);
        // Compares ids with both the published and the cached summary. If s1 is shown, s2 cached
        // and s2 fetched, it is known but not on screen, so the selected worktree goes on to the
        // apply step; if s2 is already shown, the run ends here.
        const bool known
            = (shown && shown->id == fetched->id) || (cached != area.summaryCache.cend() && cached->id == fetched->id);
        if (known) {
            // A known summary is applied again only when the screen does not show it.
            const std::optional<Worktree>& selected = area.selectedWorktree();
            if (!selected || selected->id != worktreeId)
                co_return;
            if (shown && shown->id == fetched->id)
                co_return;
        }
    }
    // A returned path means the open file preview is out of date and has to be loaded again.
    if (const std::optional<QString> path = applySnapshotSummary(fetched, worktreeId)) {
        if (FilesModelHooks* files = m_ports->files()) {
            QCoro::Task<> reload = files->loadFileContent(*path, true);
            co_await std::move(reload);
        }
    }
}

void WorktreesArea::scheduleSnapshotRefresh(const QString& worktreeId, quint64 epoch)
{
    if (!snapshotUpdateNeedsRefresh(worktreeId))
        return;
    // A newer update replaces the run in progress, so a worktree has at most one entry in the task
    // map.
    cancelSnapshotRefresh(worktreeId);
    const WorktreesState::SnapshotRefresh run { QUuid::createUuid(), CancellationSource() };
    // Stored first: a run that ends at once removes its own entry.
    state().snapshotRefreshTasks.insert(worktreeId, run);
    runDetached(snapshotRefreshRun(QPointer<WorktreesArea>(this), worktreeId, epoch, run.id, run.cancellation.token()),
        "snapshot refresh");
}

void WorktreesArea::cancelSnapshotRefresh(const QString& worktreeId)
{
    auto& tasks = state().snapshotRefreshTasks;
    const auto entry = tasks.find(worktreeId);
    if (entry == tasks.end())
        return;
    // Cancelled before the entry goes, so that the run, which holds a token of this source, sees
    // it and skips its own clean-up.
    entry->cancellation.cancel();
    tasks.erase(entry);
}

void WorktreesArea::cancelSnapshotRefreshes()
{
    auto& tasks = state().snapshotRefreshTasks;
    // Runs still suspended keep their tokens, so they stop at their next check although the map is
    // already empty.
    for (WorktreesState::SnapshotRefresh& run : tasks)
        run.cancellation.cancel();
    tasks.clear();
}

void WorktreesArea::endSnapshotRefresh(const QString& worktreeId, const QUuid& runId)
{
    auto& tasks = state().snapshotRefreshTasks;
    const auto entry = tasks.constFind(worktreeId);
    // The run id guards a replacement: if run A was replaced by run B for the same worktree, a
    // late end of A finds B's id and leaves the entry in place.
    if (entry != tasks.cend() && entry->id == runId)
        tasks.remove(worktreeId);
}

// ---- pull requests ----------------------------------------------------------------

void WorktreesArea::applyPullRequestUpdate(const QString& worktreeId, const PullRequestInfo& pullRequest,
    const std::optional<PullRequestStatus>& status, quint64 epoch)
{
    WorktreesState& area = state();
    const auto link = area.pullRequestsByWorktree().constFind(worktreeId);
    // An unchanged link is not set again, which avoids publishing an identical map. A change is
    // made on a copy, and the whole map is then replaced through set().
    if (link == area.pullRequestsByWorktree().cend() || !(*link == pullRequest)) {
        QMap<QString, PullRequestInfo> links = area.pullRequestsByWorktree();
        links.insert(worktreeId, pullRequest);
        area.pullRequestsByWorktree.set(std::move(links));
    }
    // Passed on even when the link is unchanged or the status is empty, since the status can
    // change on its own.
    if (PullRequestStatusModelHooks* statuses = m_ports->pullRequestStatuses())
        statuses->applyPullRequestStatus(worktreeId, status, epoch);
}

} // namespace zelmor
