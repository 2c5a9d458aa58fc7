// Two questions views ask about any worktree, and the prefetch of a
// worktree the pointer rests on.

#include "core/Cancellation.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ChatsState.h"
#include "models/ChatEventsPage.h"
#include "models/cache/EventCaching.h"
#include "networking/APIClient.h"

#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {

// Takes its arguments by value because the coroutine goes on after the caller has returned; the
// QPointers turn null if their objects are destroyed meanwhile. The worktree is enriched first,
// and only then is a chat chosen, so the choice uses the chats known after that wait.
QCoro::Task<> runWorktreePrefetch(
    QPointer<ChatsArea> chats, QPointer<ChatsPorts> ports, Worktree worktree, quint64 epoch)
{
    try {
        QCoro::Task<> enrich = ports->enrichSidebarWorktree(worktree);
        co_await std::move(enrich);
    } catch (...) {
        // The detail is only a warm-up; the history prefetch goes on without it.
    }
    // While the enrichment was awaited, the area or its ports may have been destroyed or the
    // session may have changed; the null tests must come before the epoch is read.
    if (!chats || !ports || ports->epoch() != epoch)
        co_return;
    if (const std::optional<Chat> chat = chats->chatToPrefetch(worktree.id)) {
        QCoro::Task<> prefetch = chats->prefetchChatHistory(chat->id, epoch);
        co_await std::move(prefetch);
    }
}

} // namespace

// ---- worktree helpers -------------------------------------------------------------------------

std::optional<WorkerInfo> ChatsArea::workerForWorktree(const QString& worktreeId) const
{
    // The selected worktree is asked first, so its copy wins over one with the same id in the list
    // and is found even when the list lacks it.
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (selected && selected->id == worktreeId)
        return m_ports->worktreeWorker(*selected);
    for (const Worktree& worktree : m_ports->worktrees()) {
        if (worktree.id == worktreeId)
            return m_ports->worktreeWorker(worktree);
    }
    return std::nullopt;
}

// A queued chat counts as active just like a running one; a worktree with no entry in the map has
// no active run.
bool ChatsArea::worktreeHasActiveRun(const QString& worktreeId) const
{
    const auto& byWorktree = chatsByWorktree();
    const auto it = byWorktree.constFind(worktreeId);
    if (it == byWorktree.cend())
        return false;
    return std::any_of(it->cbegin(), it->cend(),
        [](const Chat& chat) { return chat.status == ChatStatus::queued || chat.status == ChatStatus::running; });
}

// ---- prefetch ---------------------------------------------------------------------------------

const QSet<QString>& ChatsArea::prefetchedWorktreeIds() const
{
    return chatsState().prefetchedWorktreeIds;
}

void ChatsArea::prefetchWorktree(const Worktree& worktree)
{
    if (m_ports->isDemo() || !m_ports->isInWorkspace())
        return;
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (selected && selected->id == worktree.id)
        return;
    if (m_ports->isTaskPending(worktree.id))
        return;
    QSet<QString>& prefetched = state().prefetchedWorktreeIds;
    if (prefetched.contains(worktree.id))
        return;
    // Recorded before the work starts, so a second hover during the first prefetch does not launch
    // another.
    prefetched.insert(worktree.id);
    runDetached(
        runWorktreePrefetch(QPointer<ChatsArea>(this), m_ports, worktree, m_ports->epoch()), "worktree prefetch");
}

// Prefers the chat last selected in the worktree, if it is still listed. With chats A and B, a
// last selection of B gives B, while one of a vanished C falls back to A.
std::optional<Chat> ChatsArea::chatToPrefetch(const QString& worktreeId) const
{
    const QList<Chat> chats = chatsByWorktree().value(worktreeId);
    if (const std::optional<QString> last = m_ports->lastSelectedChatId(worktreeId)) {
        for (const Chat& chat : chats) {
            if (chat.id == *last)
                return chat;
        }
    }
    if (chats.isEmpty())
        return std::nullopt;
    return chats.first();
}

QCoro::Task<> ChatsArea::prefetchChatHistory(QString chatId, quint64 epoch)
{
    const QPointer<ChatsArea> self(this);
    // Goes through `self`, so it may be called only while the area is known to exist. An empty
    // window counts as not held.
    const auto held = [&] { return !self->chatsState().eventsByChat.value(chatId).isEmpty(); };
    if (held())
        co_return;
    const std::shared_ptr<EventCaching> cache = m_ports->eventCaching();
    if (!cache || !m_ports->canUseEventCache())
        co_return;
    const quint64 generation = m_ports->cacheGeneration();
    // Starts as true so that a load that throws ends the prefetch like a cache hit; only a
    // successful, empty load goes on to the network.
    bool cachedOrFailed = true;
    try {
        QCoro::Task<CachedChatHistory> load = cache->loadChat(chatId);
        const CachedChatHistory cached = co_await std::move(load);
        cachedOrFailed = !cached.events.isEmpty();
    } catch (...) { }
    if (cachedOrFailed || !self || m_ports->cacheGeneration() != generation || m_ports->epoch() != epoch)
        co_return;

    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::optional<ChatEventsPage> page;
    try {
        QCoro::Task<ChatEventsPage> fetch = api->fetchEventsTail(chatId, 10);
        page = co_await std::move(fetch);
    } catch (...) { }
    if (!page || !self || !page->coverage)
        co_return;
    // The fetch took time: the chat may have been opened, or the session or cache generation may
    // have moved on, so the page is dropped.
    if (m_ports->epoch() != epoch || m_ports->cacheGeneration() != generation || held())
        co_return;

    // After the write queued now, never becoming the queue's tail itself.
    const SharedTask<bool> tail = m_ports->cacheWriteTail();
    if (tail.isValid() && !tail.isFinished()) {
        // A failure of the earlier write is swallowed, since only its completion matters here.
        try {
            co_await tail.result();
        } catch (...) { }
    }
    EventBatchContext scope;
    scope.coverage = page->coverage;
    try {
        QCoro::Task<CachedChatHistory> merge = cache->mergeEvents(std::move(page->events), chatId, scope);
        co_await std::move(merge);
    } catch (...) {
        // A prefetch that cannot be written is simply not there next time.
    }
}

} // namespace zelmor
