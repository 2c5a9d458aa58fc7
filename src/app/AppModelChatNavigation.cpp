// Navigation back and forward through the history, two questions views ask
// about any worktree, and the prefetch of a worktree the pointer rests on.

#include "app/AppModel.h"
#include "app/BrowserModelHooks.h"
#include "app/ChatsServices.h"
#include "app/ModelAccess.h"
#include "app/ZelmorLocation.h"
#include "core/Cancellation.h"
#include "models/ChatEventsPage.h"
#include "models/cache/EventCaching.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"

#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {

// Moves the workspace to a recorded location, answers questions about a worktree's worker and
// runs, and warms up a worktree before it is opened. Navigation applies the section, then the
// worktree, then the chat, and reads the selection again after a wait because selecting may change
// it. A prefetch passes from prefetchWorktree to a detached task that enriches the worktree, picks
// a chat with chatToPrefetch and lets prefetchChatHistory store its latest turns. Those turns go
// to the event cache and not into the events held in memory. The session epoch taken at the start
// travels along, so work from an earlier session stops.
QCoro::Task<> runWorktreePrefetch(QPointer<AppModel> model, Worktree worktree, quint64 epoch)
{
    try {
        QCoro::Task<> enrich = model->enrichSidebarWorktree(worktree);
        co_await std::move(enrich);
    } catch (...) {
        // The detail is only a warm-up; the history prefetch goes on without it.
    }
    if (!model || model->epochBox()->read() != epoch)
        co_return;
    if (const std::optional<Chat> chat = model->chatToPrefetch(worktree.id)) {
        QCoro::Task<> prefetch = model->prefetchChatHistory(chat->id, epoch);
        co_await std::move(prefetch);
    }
}

} // namespace

// ---- navigation -------------------------------------------------------------------------------

QCoro::Task<> AppModel::navigateToLocation(ZelmorLocation location)
{
    const QPointer<AppModel> self(this);
    if (location.kind == ZelmorLocation::Kind::section) {
        // Settings are opened over the present selection, which stays as it is; the other sections
        // clear the selected worktree and chat.
        if (location.section == PrimarySection::settings) {
            openSettings(std::nullopt);
            co_return;
        }
        if (m_workspace->selectedSection() == PrimarySection::settings)
            closeSettings();
        m_workspace->selectedSection.set(location.section);
        scheduleNavigationRecord();
        m_scope->worktrees.selectedWorktree.set(std::nullopt);
        scheduleNavigationRecord();
        m_scope->chats.selectedChat.set(std::nullopt);
        scheduleNavigationRecord();
        co_return;
    }

    const QList<Worktree>& worktrees = m_scope->worktrees.worktrees();
    const auto found = std::find_if(
        worktrees.cbegin(), worktrees.cend(), [&](const Worktree& worktree) { return worktree.id == location.id; });
    // A location may name a worktree that is no longer listed. Nothing changes then, and open
    // settings stay open.
    if (found == worktrees.cend())
        co_return;
    // Copied, because the iterator points into the published list, which may be replaced while the
    // coroutine waits.
    const Worktree worktree = *found;
    if (m_workspace->selectedSection() == PrimarySection::settings)
        closeSettings();
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    // Selecting the worktree again is avoided if it is already selected; then only the section is
    // switched, if it differs.
    if (!selected || selected->id != worktree.id) {
        QCoro::Task<> select = selectWorktree(worktree);
        co_await std::move(select);
        if (!self)
            co_return;
    } else if (m_workspace->selectedSection() != PrimarySection::worktrees) {
        m_workspace->selectedSection.set(PrimarySection::worktrees);
        scheduleNavigationRecord();
    }
    if (!location.chatId)
        co_return;
    // Read after selectWorktree has finished, as that may have selected a chat already. If it is
    // the wanted one, the preview and browser selection below are left alone.
    const std::optional<Chat>& selectedChat = m_scope->chats.selectedChat();
    if (selectedChat && selectedChat->id == *location.chatId)
        co_return;
    // A copy owned by the coroutine: chat refers into this list and must stay valid while
    // selectChat runs. If the wanted chat is not in it, the worktree remains selected and no chat
    // is opened.
    const QList<Chat> chats = m_scope->chats.chatsByWorktree().value(worktree.id);
    for (const Chat& chat : chats) {
        if (chat.id == *location.chatId) {
            // The conversation comes to the front of the workspace tabs, then the chat opens.
            WorktreesState& area = m_scope->worktrees;
            if (area.isDocumentPreviewSelected())
                area.isDocumentPreviewSelected.set(false);
            if (BrowserModelHooks* browsers = areaRegistry().find<BrowserModelHooks>())
                browsers->clearBrowserSelection();
            QCoro::Task<> open = selectChat(chat);
            co_await std::move(open);
            co_return;
        }
    }
}

// ---- worktree helpers -------------------------------------------------------------------------

std::optional<WorkerInfo> AppModel::workerForWorktree(const QString& worktreeId) const
{
    // The selected worktree's own value is preferred to the list entry with the same id. An id
    // found in neither place gives no worker.
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    if (selected && selected->id == worktreeId)
        return worktreeWorker(*selected);
    for (const Worktree& worktree : m_scope->worktrees.worktrees()) {
        if (worktree.id == worktreeId)
            return worktreeWorker(worktree);
    }
    return std::nullopt;
}

// Queued chats count as active along with running ones. An unknown worktree, or one without chats,
// has no active run.
bool AppModel::worktreeHasActiveRun(const QString& worktreeId) const
{
    const auto& byWorktree = m_scope->chats.chatsByWorktree();
    const auto it = byWorktree.constFind(worktreeId);
    if (it == byWorktree.cend())
        return false;
    return std::any_of(it->cbegin(), it->cend(),
        [](const Chat& chat) { return chat.status == ChatStatus::queued || chat.status == ChatStatus::running; });
}

// ---- prefetch ---------------------------------------------------------------------------------

const QSet<QString>& AppModel::prefetchedWorktreeIds() const
{
    return m_scope->chats.prefetchedWorktreeIds;
}

// Starts at most one prefetch for a worktree while its id stays in the prefetched set. Calls
// turned away by the earlier checks leave no mark, so a later call can still start one.
void AppModel::prefetchWorktree(const Worktree& worktree)
{
    if (m_isDemo || m_signIn->phase() != AppPhase::workspace)
        return;
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    if (selected && selected->id == worktree.id)
        return;
    if (m_scope->worktrees.pendingTaskWorktreeIDs().contains(worktree.id))
        return;
    QSet<QString>& prefetched = m_scope->chats.prefetchedWorktreeIds;
    if (prefetched.contains(worktree.id))
        return;
    // Marked before the task starts, so a second call during the download returns above. The mark
    // is not removed here if the prefetch fails.
    prefetched.insert(worktree.id);
    runDetached(runWorktreePrefetch(QPointer<AppModel>(this), worktree, m_epochBox->read()), "worktree prefetch");
}

// Guesses which chat would be opened: the last one selected in this worktree if it is still
// listed, otherwise the first. With chats A, B and C and last selection B, the result is B; once B
// is gone, it is A.
std::optional<Chat> AppModel::chatToPrefetch(const QString& worktreeId) const
{
    const QList<Chat> chats = m_scope->chats.chatsByWorktree().value(worktreeId);
    const auto last = m_scope->worktrees.lastSelectedChatIDByWorktree.constFind(worktreeId);
    if (last != m_scope->worktrees.lastSelectedChatIDByWorktree.cend()) {
        for (const Chat& chat : chats) {
            if (chat.id == *last)
                return chat;
        }
    }
    if (chats.isEmpty())
        return std::nullopt;
    return chats.first();
}

// Downloads the latest turns for the cache if neither memory nor the cache has the chat. Errors
// are swallowed and no notice is shown, since the user has not asked for anything.
QCoro::Task<> AppModel::prefetchChatHistory(QString chatId, quint64 epoch)
{
    const QPointer<AppModel> self(this);
    // Reads through self without testing it, so after a wait the pointer must be tested before
    // this is called.
    const auto held = [&] { return !self->m_scope->chats.eventsByChat.value(chatId).isEmpty(); };
    if (held())
        co_return;
    const std::shared_ptr<EventCaching> cache = eventCaching();
    if (!cache || !canUseEventCache())
        co_return;
    const quint64 generation = cacheGeneration();
    // Starts as true so that a throwing read leaves it true: a cache that cannot be read is no
    // reason to download for it. A successful but empty read sets it to false and lets the
    // download go on.
    bool cachedOrFailed = true;
    try {
        QCoro::Task<CachedChatHistory> load = cache->loadChat(chatId);
        const CachedChatHistory cached = co_await std::move(load);
        cachedOrFailed = !cached.events.isEmpty();
    } catch (...) { }
    if (cachedOrFailed || !self || cacheGeneration() != generation || m_epochBox->read() != epoch)
        co_return;

    const std::shared_ptr<const APIClient> api = m_api;
    std::optional<ChatEventsPage> page;
    try {
        // The same number of turns as tailTurns in the history file, so a prefetched chat has as
        // much as a normal first load.
        QCoro::Task<ChatEventsPage> fetch = api->fetchEventsTail(chatId, 10);
        page = co_await std::move(fetch);
    } catch (...) { }
    // The pointer is tested here, before the next condition calls held. A page without coverage
    // has no range to store.
    if (!page || !self || !page->coverage)
        co_return;
    // The chat may have been opened during the download; its own load then takes care of the
    // cache.
    if (m_epochBox->read() != epoch || cacheGeneration() != generation || held())
        co_return;

    // After the write queued now, never becoming the queue's tail itself.
    const SharedTask<bool> tail = chatsServices().persistTail;
    // From this wait onward the model is not used again; the cache stays alive through the local
    // shared pointer.
    if (tail.isValid() && !tail.isFinished()) {
        try {
            co_await tail.result();
        } catch (...) { }
    }
    EventBatchContext scope;
    // Tells the cache which range the page covers.
    scope.coverage = page->coverage;
    try {
        QCoro::Task<CachedChatHistory> merge = cache->mergeEvents(std::move(page->events), chatId, scope);
        co_await std::move(merge);
    } catch (...) {
        // A prefetch that cannot be written is simply not there next time.
    }
}

} // namespace zelmor
