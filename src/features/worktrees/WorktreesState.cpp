// Merging authoritative worktrees, optimistic writes and the per-worktree
// mutation queue.

#include "features/worktrees/WorktreesState.h"

#include "app/AppModel.h"
#include "app/ModelListOrdering.h"
#include "app/WorkspaceModelHooks.h"

#include <QPointer>

namespace zelmor {

namespace {

// Both parameters are taken by value, so the coroutine owns them across the wait. The result, or
// exception, is that of `operation` alone.
QCoro::Task<bool> runQueuedMutation(SharedTask<bool> previous, std::function<QCoro::Task<bool>()> operation)
{
    if (previous.isValid()) {
        try {
            co_await previous.result();
        } catch (...) {
            // The outcome of the earlier mutation does not stop this one.
        }
    }
    co_return co_await operation();
}

} // namespace

// Replaces the entry in its place or inserts it, keeping the list newest first, and writes the
// list only when it changed. A rollback comes through here too, with the value saved before the
// write.
Worktree WorktreesState::upsert(const Worktree& worktree)
{
    // The authoritative value settles any optimistic write, whatever its token.
    m_optimisticWrites.remove(worktree.id);

    QList<Worktree> list = worktrees();
    bool changed = false;
    qsizetype position = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == worktree.id) {
            position = i;
            break;
        }
    }
    if (position >= 0) {
        const std::optional<qint64> before
            = position > 0 ? std::optional<qint64>(list.at(position - 1).createdAt) : std::nullopt;
        const std::optional<qint64> after
            = position + 1 < list.size() ? std::optional<qint64>(list.at(position + 1).createdAt) : std::nullopt;
        if (!(list.at(position) == worktree)) {
            list[position] = worktree;
            changed = true;
        }
        bool duplicates = false;
        // Runs from the back so that a removal does not shift the entries still to be checked; the
        // first match stays.
        for (qsizetype i = list.size() - 1; i > position; --i) {
            if (list.at(i).id == worktree.id) {
                list.removeAt(i);
                duplicates = true;
            }
        }
        if (duplicates) {
            sortWorktreesNewestFirst(list);
            // Sorts only when the new creation time breaks the order with a neighbour. Between 300
            // and 100, a change from 200 to 250 stays put, while 350 sorts because 300 < 350.
            // Equal times count as ordered.
            changed = true;
        } else if ((before && *before < worktree.createdAt) || (after && *after > worktree.createdAt)) {
            sortWorktreesNewestFirst(list);
            changed = true;
        }
    } else {
        // Goes before the first strictly older entry, so a tie lands after its equals: 200 into
        // 300, 200, 100 gets index 2. With none older it is appended.
        qsizetype insertAt = list.size();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).createdAt < worktree.createdAt) {
                insertAt = i;
                break;
            }
        }
        list.insert(insertAt, worktree);
        changed = true;
    }
    if (changed)
        worktrees.set(std::move(list));

    if (selectedWorktree() && selectedWorktree()->id == worktree.id) {
        selectedWorktree.set(worktree);
        scheduleNavigationRecordOn(model()->areaRegistry().find<WorkspaceModelHooks>());
    }
    return worktree;
}

void WorktreesState::beginOptimisticWrite(quint64 token, const Worktree& previous)
{
    // A second write to the same worktree replaces the first's record, so only the latest can be
    // rolled back. After tokens 7 and 8, rolling back 7 does nothing and 8 restores the value
    // passed with it.
    m_optimisticWrites.insert(previous.id, OptimisticWorktreeWrite { token, previous });
    m_mutationSequence.insert(previous.id, token);
}

void WorktreesState::rollbackOptimisticWrite(quint64 token, const QString& worktreeId)
{
    const auto found = m_optimisticWrites.constFind(worktreeId);
    if (found == m_optimisticWrites.constEnd() || found->token != token)
        return;
    // Copied out because removing the entry invalidates `found`.
    const Worktree previous = found->previous;
    m_optimisticWrites.remove(worktreeId);
    upsert(previous);
}

QCoro::Task<bool> WorktreesState::enqueueMutation(QString worktreeId, std::function<QCoro::Task<bool>()> operation)
{
    const SharedTask<bool> previous = m_pendingMutations.value(worktreeId);
    const SharedTask<bool> queued = SharedTask<bool>::start(runQueuedMutation(previous, std::move(operation)));
    // This becomes the tail the next call waits for. It is removed below only while still the
    // tail, so a finished mutation does not drop one queued behind it.
    m_pendingMutations.insert(worktreeId, queued);

    const QPointer<WorktreesState> self(this);
    bool succeeded = false;
    std::exception_ptr failure;
    try {
        succeeded = co_await queued.result();
    } catch (...) {
        // Held so that the queue entry is cleaned up before the caller sees the failure.
        failure = std::current_exception();
    }
    // An area replaced meanwhile (the session ended) has nothing left to clean.
    if (self && m_pendingMutations.value(worktreeId) == queued)
        m_pendingMutations.remove(worktreeId);
    if (failure)
        std::rethrow_exception(failure);
    co_return succeeded;
}

void WorktreesState::storeSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId)
{
    // Storing again moves the id to the end, so the least recently stored summary is evicted
    // first. With a limit of 2, storing A, B, A, C drops B.
    summaryCacheOrder.removeAll(worktreeId);
    if (!summary) {
        summaryCache.remove(worktreeId);
        return;
    }
    summaryCache.insert(worktreeId, *summary);
    summaryCacheOrder.append(worktreeId);
    while (summaryCacheOrder.size() > summaryCacheLimit)
        summaryCache.remove(summaryCacheOrder.takeFirst());
}

} // namespace zelmor
