// Merging authoritative worktrees, optimistic writes and the per-worktree
// mutation queue.

#include "app/AppModel.h"
#include "app/ModelListOrdering.h"

#include <QPointer>

namespace zelmor {

// Puts the worktree into the newest-first list, replacing the entry with the same id or inserting
// a new one, and returns the argument unchanged. Rollback uses it too, so a restored value goes
// through the same ordering and selection steps.
Worktree AppModel::upsertWorktree(const Worktree& worktree)
{
    // The authoritative value settles any optimistic write, whatever its token.
    m_optimisticWorktreeWrites.remove(worktree.id);

    QList<Worktree> list = m_worktrees;
    bool changed = false;
    qsizetype position = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == worktree.id) {
            position = i;
            break;
        }
    }
    if (position >= 0) {
        // The neighbours' dates are read before the list changes; at either end the missing
        // neighbour is empty and sets no limit.
        const std::optional<qint64> before
            = position > 0 ? std::optional<qint64>(list.at(position - 1).createdAt) : std::nullopt;
        const std::optional<qint64> after
            = position + 1 < list.size() ? std::optional<qint64>(list.at(position + 1).createdAt) : std::nullopt;
        if (!(list.at(position) == worktree)) {
            list[position] = worktree;
            changed = true;
        }
        bool duplicates = false;
        // The first match was found above, so duplicates can only follow it. Walking backwards
        // keeps the indexes still to be visited valid after a removal.
        for (qsizetype i = list.size() - 1; i > position; --i) {
            if (list.at(i).id == worktree.id) {
                list.removeAt(i);
                duplicates = true;
            }
        }
        if (duplicates) {
            // The dates read above may belong to a removed duplicate, so the order is restored by
            // a full sort.
            sortWorktreesNewestFirst(list);
            changed = true;
        } else if ((before && *before < worktree.createdAt) || (after && *after > worktree.createdAt)) {
            // With neighbours 30 and 10, a date moving from 20 to 40 breaks the order because 30 <
            // 40; a move to 25 does not.
            sortWorktreesNewestFirst(list);
            changed = true;
        }
    } else {
        // An entry older than all others goes last. Equal dates go after the existing ones: 20 put
        // into 30, 20, 10 lands at index 2.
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
        setWorktrees(std::move(list));

    // The selection is a separate copy, so it is refreshed even when the list stayed the same.
    if (m_selectedWorktree && m_selectedWorktree->id == worktree.id) {
        setSelectedWorktree(worktree);
        scheduleNavigationRecord();
    }
    return worktree;
}

quint64 AppModel::beginOptimisticWorktreeWrite(const Worktree& previous)
{
    const quint64 token = ++m_optimisticTokenCounter;
    // A second write to the same worktree replaces this record, so only the newest token can still
    // roll back.
    m_optimisticWorktreeWrites.insert(previous.id, OptimisticWorktreeWrite { token, previous });
    m_worktreeMutationSequence.insert(previous.id, token);
    return token;
}

void AppModel::rollbackOptimisticWorktreeWrite(quint64 token, const QString& worktreeId)
{
    // If writes 7 and 8 hit one worktree, rolling back 7 finds token 8 and leaves the newer write
    // alone.
    const auto found = m_optimisticWorktreeWrites.constFind(worktreeId);
    if (found == m_optimisticWorktreeWrites.constEnd() || found->token != token)
        return;
    // Copied out first, because removing the entry destroys the value the iterator points to.
    const Worktree previous = found->previous;
    m_optimisticWorktreeWrites.remove(worktreeId);
    upsertWorktree(previous);
}

QCoro::Task<bool> AppModel::runQueuedMutation(SharedTask<bool> previous, std::function<QCoro::Task<bool>()> operation)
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

QCoro::Task<bool> AppModel::enqueueWorktreeMutation(QString worktreeId, std::function<QCoro::Task<bool>()> operation)
{
    // The map holds the last queued mutation of each worktree, so a new one waits for that tail
    // while other worktrees proceed independently.
    const SharedTask<bool> previous = m_pendingWorktreeMutations.value(worktreeId);
    const SharedTask<bool> queued = SharedTask<bool>::start(runQueuedMutation(previous, std::move(operation)));
    m_pendingWorktreeMutations.insert(worktreeId, queued);

    // The model may be destroyed during the wait, so its members are touched afterwards only if
    // this pointer still holds.
    const QPointer<AppModel> self(this);
    bool succeeded = false;
    std::exception_ptr failure;
    try {
        succeeded = co_await queued.result();
    } catch (...) {
        // Kept until the queue entry is cleared, then rethrown to the caller.
        failure = std::current_exception();
    }
    // If a later mutation has become the tail, its entry must stay, or the next one would not wait
    // for it.
    if (self && m_pendingWorktreeMutations.value(worktreeId) == queued)
        m_pendingWorktreeMutations.remove(worktreeId);
    if (failure)
        std::rethrow_exception(failure);
    co_return succeeded;
}

void AppModel::bumpPullRequestStatusGeneration(const QString& worktreeId)
{
    m_pullRequestStatusGenerations.insert(worktreeId, m_pullRequestStatusGenerations.value(worktreeId, 0) + 1);
}

void AppModel::scheduleNavigationRecord()
{
    m_navigationRecordScheduled = true;
    m_areas->recordNavigation(this);
}

} // namespace zelmor
