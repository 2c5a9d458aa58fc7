// Chat history: loading the latest turns of the selected chat, paging older
// turns, subscribing and unsubscribing chats, writing applied batches to the
// event cache in order, reading cached windows and recovering broken
// histories from the service.

#include "app/AppModel.h"
#include "app/ChatsServices.h"
#include "app/EventCacheWipe.h"
#include "app/LocalFeedModelHooks.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "core/Clock.h"
#include "models/ChatEventsPage.h"
#include "models/cache/EventCaching.h"
#include "models/transcript/TranscriptMerge.h"
#include "networking/APIClient.h"
#include "networking/RealtimeConnection.h"
#include "networking/SessionEpochBox.h"

#include <QPointer>

namespace zelmor {

namespace {

// Keeps a chat's events in memory, in the event cache and on the service in step. A page from the
// service goes through applyEventBatch into memory and, if accepted, through persistChatEvents
// into a single queue of cache writes; cached windows come back through loadChatEvents and
// applyCachedEvents. Realtime updates are subscribed to after a load or recovery attempt, from the
// contiguous sequence number then held. Since a coroutine may resume after the session, the
// selection or the cache has changed, values such as the session epoch, request id and cache
// generation are taken beforehand and compared again after waiting.
constexpr qint64 tailTurns = 10;
constexpr qint64 olderPageTurns = 20;
constexpr qint64 recoveryPageLimit = 1000;
// Bounds the loop in refetchSelectedChat, so recovery ends even if the service goes on reporting
// more pages.
constexpr int recoveryMaxPages = 1000;
// A chat further behind than this is restarted from its latest turns.
constexpr qint64 recoveryMaxGap = 2000;

// One link of the write queue. It waits for the write before it and swallows that write's
// exception, so one failure does not block the writes queued behind it. The model may be destroyed
// during the wait; the result is then false and write is not called.
QCoro::Task<bool> runQueuedWrite(
    QPointer<AppModel> model, SharedTask<bool> previous, std::function<QCoro::Task<bool>(AppModel*)> write)
{
    if (previous.isValid()) {
        try {
            co_await previous.result();
        } catch (...) { }
    }
    if (!model)
        co_return false;
    QCoro::Task<bool> writing = write(model.data());
    co_return co_await std::move(writing);
}

// Meant to run detached: the chat id is held by value in the coroutine, and the guarded pointer is
// tested before the model is used.
QCoro::Task<> unsubscribeLater(QPointer<AppModel> model, QString chatId)
{
    if (!model)
        co_return;
    QCoro::Task<> call = model->unsubscribePreviousChat(std::move(chatId));
    co_await std::move(call);
}

} // namespace

// ---- the selected chat's history --------------------------------------------------------

QCoro::Task<> AppModel::loadChatHistory(QString chatId, quint64 epoch, QUuid requestId, CancellationToken cancel)
{
    const QPointer<AppModel> self(this);
    // Tests self before anything else, because the remaining checks read through it. The request
    // id tells apart two requests for the same chat, which the chat id alone could not do.
    const auto isCurrent = [self, epoch, requestId, chatId, cancel]() {
        if (!self || cancel.isCancelled() || self->epochBox()->read() != epoch)
            return false;
        const std::optional<Chat>& selected = ModelAccess::chats(*self).selectedChat();
        return ModelAccess::worktrees(*self).chatRequestID == requestId && selected && selected->id == chatId;
    };
    if (!isCurrent() || m_isDemo)
        co_return;
    // Events already in memory need no download. Subscribing from the contiguous number is enough
    // to receive what came after them.
    if (!m_scope->chats.eventsByChat.value(chatId).isEmpty()) {
        subscribeChatUpdates(chatId);
        co_return;
    }

    const std::shared_ptr<const APIClient> api = m_api;
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the handling below has to wait for endSessionIfUnauthorized.
    std::exception_ptr failure;
    ChatEventsPage page;
    try {
        QCoro::Task<ChatEventsPage> fetch = api->fetchEventsTail(chatId, tailTurns, cancel);
        page = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (!isCurrent())
            co_return;
        QCoro::Task<> applying = applyEventsPage(std::move(page), chatId);
        co_await std::move(applying);
        // Checked again because applyEventsPage waits for the cache write, during which the user
        // may have picked another chat or the model may have gone.
        if (isCurrent())
            subscribeChatUpdates(chatId);
        co_return;
    }
    if (!isCurrent())
        co_return;
    // An authorisation failure that ends the session is dealt with there, so no history notice is
    // added on top of it.
    QCoro::Task<bool> ending = endSessionIfUnauthorized(failure, epoch);
    if (co_await std::move(ending))
        co_return;
    if (!self || m_epochBox->read() != epoch || isCancellationError(failure))
        co_return;
    m_signIn->notice.set(
        AppNotice::make(QStringLiteral("Could not load this chat’s history: ") + localizedDescription(failure)));
    // A failed download still leads to a subscription, so live updates can arrive. With nothing
    // held, the subscription starts from 0.
    subscribeChatUpdates(chatId);
}

// Takes a page of the latest turns into memory and then into the cache. It returns after the write
// has finished, but a failed write is not passed on to the caller.
QCoro::Task<> AppModel::applyEventsPage(ChatEventsPage page, QString chatId)
{
    ChatsState& chats = m_scope->chats;
    // A page without coverage names no range. If the chat holds nothing, the oldest number is set
    // to 1, which updateOlderHistoryState reads as a complete history; if events are held, their
    // oldest number stays as it is.
    if (!page.coverage) {
        if (chats.eventsByChat.value(chatId).isEmpty())
            chats.oldestLoadedSeqByChat.insert(chatId, 1);
        updateOlderHistoryState(chatId);
        m_areas->endPerfInterval(openChatInterval, chatId);
        co_return;
    }
    EventBatchContext scope;
    scope.coverage = page.coverage;
    // Events already held may end well before this page begins. With events up to 50 held and a
    // page covering 81 to 120, gapFrom becomes 81, marking where the new range starts.
    if (!chats.eventsByChat.value(chatId).isEmpty())
        scope.gapFrom = page.coverage->fromSeq;
    // A batch that is not accepted into memory is not written to the cache either.
    if (!applyEventBatch(page.events, chatId, scope))
        co_return;
    SharedTask<bool> write = persistChatEvents(std::move(page.events), chatId, scope);
    try {
        co_await write.result();
    } catch (...) { }
}

// Fetches one page of turns before the oldest loaded event. The chat's older-history state serves
// as the lock: it is set to loading before the request, and a second call during that time returns
// at once.
QCoro::Task<> AppModel::loadOlderHistory(QString chatId)
{
    if (m_isDemo)
        co_return;
    const auto oldestIt = m_scope->chats.oldestLoadedSeqByChat.constFind(chatId);
    // Numbering is treated as starting at 1, so at 1 or below there is nothing earlier to ask for.
    // A chat with no recorded oldest number is skipped as well.
    if (oldestIt == m_scope->chats.oldestLoadedSeqByChat.cend() || *oldestIt <= 1)
        co_return;
    const qint64 oldest = *oldestIt;
    TranscriptBlockStore& store = chatsServices().blocks;
    const auto state = store.olderHistory().constFind(chatId);
    if (state != store.olderHistory().cend()) {
        const OlderHistoryState::Kind kind = state->kind;
        // A failed state is not in this list, so calling again after a failure sends a new
        // request.
        if (kind == OlderHistoryState::Kind::complete || kind == OlderHistoryState::Kind::loading
            || kind == OlderHistoryState::Kind::trimmed)
            co_return;
    }

    const QPointer<AppModel> self(this);
    const quint64 epoch = m_epochBox->read();
    store.updateOlderHistory([&](TranscriptBlockStore::OlderHistoryByChat& states) {
        states.insert(chatId, OlderHistoryState::of(OlderHistoryState::Kind::loading));
    });
    const std::shared_ptr<const APIClient> api = m_api;
    std::exception_ptr failure;
    ChatEventsPage page;
    try {
        QCoro::Task<ChatEventsPage> fetch = api->fetchEventsBefore(chatId, oldest, olderPageTurns);
        page = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    // The state now belongs to another session, so neither its events nor its loading mark is
    // touched.
    if (!self || m_epochBox->read() != epoch)
        co_return;
    TranscriptBlockStore& blocks = chatsServices().blocks;
    // Needed before updateOlderHistoryState, which leaves a loading state alone; without this the
    // pager would stay at loading.
    const auto clearState = [&]() {
        if (blocks.olderHistory().contains(chatId))
            blocks.updateOlderHistory([&](TranscriptBlockStore::OlderHistoryByChat& states) { states.remove(chatId); });
    };
    if (failure) {
        QCoro::Task<bool> ending = endSessionIfUnauthorized(failure, epoch);
        if (co_await std::move(ending))
            co_return;
        if (!self || m_epochBox->read() != epoch)
            co_return;
        const QString message = localizedDescription(failure);
        chatsServices().blocks.updateOlderHistory([&](TranscriptBlockStore::OlderHistoryByChat& states) {
            states.insert(chatId, OlderHistoryState::failed(message));
        });
        co_return;
    }
    // The oldest number moved while the request ran. If 41 was asked for and the window now starts
    // at 90, a page ending before 41 would not join up with it.
    if (m_scope->chats.oldestLoadedSeqByChat.value(chatId, 0) != oldest) {
        // A stale page: dropped, and the pager's loading state with it, so
        // the control for earlier messages is offered again.
        clearState();
        updateOlderHistoryState(chatId);
        co_return;
    }
    // No range came back, so nothing precedes the loaded events. Setting the oldest number to 1
    // makes the state below complete and stops further requests.
    if (!page.coverage) {
        m_scope->chats.oldestLoadedSeqByChat.insert(chatId, 1);
        clearState();
        updateOlderHistoryState(chatId);
        co_return;
    }
    clearState();
    EventBatchContext scope;
    scope.coverage = page.coverage;
    // Marks the batch as earlier history. It also keeps the batch out of the joining of live
    // batches in persistChatEvents.
    scope.olderPage = true;
    if (applyEventBatch(page.events, chatId, scope)) {
        SharedTask<bool> write = persistChatEvents(std::move(page.events), chatId, scope);
        try {
            co_await write.result();
        } catch (...) { }
        if (!self)
            co_return;
    }
    updateOlderHistoryState(chatId);
}

// Derives the pager state from the oldest loaded number and the trimmed set. A request in progress
// keeps its loading state, so a caller that has finished loading must remove that state first.
void AppModel::updateOlderHistoryState(const QString& chatId)
{
    TranscriptBlockStore& store = chatsServices().blocks;
    const auto current = store.olderHistory().constFind(chatId);
    if (current != store.olderHistory().cend() && current->kind == OlderHistoryState::Kind::loading)
        return;
    const ChatsState& chats = m_scope->chats;
    const auto oldest = chats.oldestLoadedSeqByChat.constFind(chatId);
    OlderHistoryState next = OlderHistoryState::of(OlderHistoryState::Kind::available);
    // The order of the tests matters: a history that reaches 1 counts as complete even if the chat
    // is in the trimmed set. With an oldest number of 31, a trimmed chat gives trimmed and another
    // gives available.
    if (oldest == chats.oldestLoadedSeqByChat.cend() || *oldest <= 1)
        next = OlderHistoryState::of(OlderHistoryState::Kind::complete);
    else if (chatsHooks().historyTrimmedByChat().contains(chatId))
        next = OlderHistoryState::of(OlderHistoryState::Kind::trimmed);
    // An equal state is not written again, which spares a needless update of the store.
    if (current != store.olderHistory().cend() && *current == next)
        return;
    store.updateOlderHistory([&](TranscriptBlockStore::OlderHistoryByChat& states) { states.insert(chatId, next); });
}

// ---- subscriptions -------------------------------------------------------------------------

void AppModel::subscribeChatUpdates(const QString& chatId)
{
    // Replay is begun before the subscribe call, so it is already under way when the first
    // replayed events arrive. With a contiguous number of 120, the subscription is asked to go on
    // from 120; an unknown chat starts from 0.
    beginChatReplay(chatId);
    if (const std::shared_ptr<RealtimeConnection> realtime = m_scope->realtime.client)
        realtime->subscribe(chatId, m_scope->chats.contiguousSeqByChat.value(chatId, 0));
}

// Gives up the updates of a chat that was left. It does nothing while the chat is still the
// recorded previous chat or has been selected again, as either may happen between the request and
// this call.
QCoro::Task<> AppModel::unsubscribePreviousChat(QString chatId)
{
    WorktreesState& worktrees = m_scope->worktrees;
    ChatsState& chats = m_scope->chats;
    if (worktrees.previousChatId == chatId)
        co_return;
    if (chats.selectedChat() && chats.selectedChat()->id == chatId)
        co_return;
    // The map is copied, changed and set as a whole, and only if the chat has an entry.
    if (chatsHooks().presenceByChat().contains(chatId)) {
        QMap<QString, QList<PresenceUser>> presence = chatsHooks().presenceByChat();
        presence.remove(chatId);
        chatsHooks().setPresenceByChat(std::move(presence));
    }
    // A chat in the assistant's subscriptions keeps its local feed; the realtime unsubscribe below
    // is made in both cases.
    if (!chats.subscribedAssistantChatIds.contains(chatId))
        dropLocalChatFeed(chatId);
    if (const std::shared_ptr<RealtimeConnection> realtime = m_scope->realtime.client)
        realtime->unsubscribe(chatId);
}

void AppModel::dropLocalChatFeed(const QString& chatId)
{
    // The transcript is folded again only if forget reports that something provisional was
    // dropped.
    if (m_scope->chats.provisional.forget(chatId))
        scheduleTranscriptFold(chatId);
    localFeed().unsubscribeChatLocally(chatId);
}

// ---- the event cache -------------------------------------------------------------------------

quint64 AppModel::cacheGeneration() const
{
    return chatsServices().cacheGeneration;
}

bool AppModel::canUseEventCache() const
{
    const ChatsServices& services = chatsServices();
    // Not while an erasure runs, nor after one failed until one succeeds.
    if (!eventCaching() || !m_cacheWipe->canUseEventCache())
        return false;
    // After a failure the cache stays unused until cacheRetryAt, then one caller's success marks
    // it healthy again or a further failure sets a later time. Degraded without a retry time means
    // unusable.
    return !m_cacheDegraded || (services.cacheRetryAt && m_clock->nowMilliseconds() >= *services.cacheRetryAt);
}

// Queues a batch behind the writes already waiting and returns the task that finishes with it.
// Writes run one at a time in the order queued, and the epoch and generation are taken now, not
// when the write's turn comes.
SharedTask<bool> AppModel::persistChatEvents(QList<ChatEvent> events, QString chatId, EventBatchContext scope)
{
    retryOwedCacheWipe();
    ChatsServices& services = chatsServices();
    const quint64 epoch = m_epochBox->read();
    const quint64 generation = services.cacheGeneration;
    // A live batch (no range, gap or older page) that follows a live batch of
    // the same chat still waiting in the queue joins it: written together
    // they leave the cache as written one after the other, and a flood costs
    // one write per turn of the queue instead of one per batch.
    using QueuedChatWrite = ChatsServices::QueuedChatWrite;
    const auto live
        = [](const EventBatchContext& context) { return !context.coverage && !context.gapFrom && !context.olderPage; };
    // Only the last queued write can be joined, so a batch cannot overtake a page queued in
    // between. If events 5 and 6 wait and 7 arrives, one write carries all three; had an older
    // page been queued after 6, then 7 would get its own write.
    if (const std::shared_ptr<QueuedChatWrite>& queued = services.queuedWrite; queued && !queued->started
        && queued->chatId == chatId && queued->epoch == epoch && queued->generation == generation && live(scope)
        && live(queued->scope)) {
        queued->events.append(std::move(events));
        // The joined write is the last in the queue, so the tail is the task that will write these
        // events too.
        return services.persistTail;
    }
    const SharedTask<bool> previous = services.persistTail;
    auto queued = std::make_shared<QueuedChatWrite>(
        QueuedChatWrite { std::move(events), std::move(chatId), scope, epoch, generation, false });
    services.queuedWrite = queued;
    auto write = [queued](AppModel* model) {
        // Set before the events are moved out. From here on, a later batch must start a new write,
        // as anything appended now would miss this one.
        queued->started = true;
        return model->writeChatEvents(
            std::move(queued->events), queued->chatId, queued->scope, queued->epoch, queued->generation);
    };
    SharedTask<bool> task
        = SharedTask<bool>::start(runQueuedWrite(QPointer<AppModel>(this), previous, std::move(write)));
    // The new task becomes the tail that the next write, or a reader in loadChatEvents, waits for.
    services.persistTail = task;
    return task;
}

// Performs one queued write and records how the cache fared. True means the merge succeeded within
// the same session; false covers a stale batch, an unusable cache and a failed merge.
QCoro::Task<bool> AppModel::writeChatEvents(
    QList<ChatEvent> events, QString chatId, EventBatchContext scope, quint64 epoch, quint64 generation)
{
    const std::shared_ptr<EventCaching> cache = eventCaching();
    // The write may have waited a long time. If the session or the generation has changed since it
    // was queued, its events belong to a history that must not enter the present cache.
    if (m_epochBox->read() != epoch || chatsServices().cacheGeneration != generation || !cache)
        co_return false;
    if (!canUseEventCache()) {
        // The skipped events remain in memory. The mark makes the next usable write or read of
        // this chat store them.
        m_scope->chats.chatsPendingCacheRecovery.insert(chatId);
        co_return false;
    }
    // For a marked chat the whole held list replaces the batch, so events missed by earlier writes
    // are stored as well. An empty list, from an unmarked chat or one holding nothing, leaves the
    // batch itself to be written.
    QList<ChatEvent> toWrite = eventsPendingCacheRecovery(chatId);
    if (toWrite.isEmpty())
        toWrite = std::move(events);

    const QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<CachedChatHistory> merge = cache->mergeEvents(std::move(toWrite), chatId, scope);
        co_await std::move(merge);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_epochBox->read() != epoch)
        co_return false;
    // Generation and epoch are separate checks: a wipe can be requested while the session stays
    // the same.
    const bool sameGeneration = chatsServices().cacheGeneration == generation;
    if (!failure) {
        if (sameGeneration) {
            markEventCacheHealthy();
            m_scope->chats.chatsPendingCacheRecovery.remove(chatId);
        } else {
            // The write may have landed after the wipe of another organisation's history.
            requestEventCacheWipe();
        }
        co_return true;
    }
    // A failure from before a wipe says nothing about the present cache, so it neither marks the
    // chat nor degrades the cache.
    if (sameGeneration) {
        m_scope->chats.chatsPendingCacheRecovery.insert(chatId);
        markEventCacheDegraded(localizedDescription(failure));
    }
    co_return false;
}

// Clears the storage error only when leaving the degraded state; a healthy cache returns early and
// leaves that field alone.
void AppModel::markEventCacheHealthy()
{
    if (!m_cacheDegraded)
        return;
    m_cacheDegraded = false;
    chatsServices().cacheRetryAt.reset();
    if (m_signIn->storageError())
        m_signIn->storageError.set(std::nullopt);
}

// Starts a new waiting period from now on each failure. Passing no text degrades the cache without
// changing the error shown, as loadChatEvents does when the session has changed.
void AppModel::markEventCacheDegraded(const std::optional<QString>& storageError)
{
    m_cacheDegraded = true;
    chatsServices().cacheRetryAt = m_clock->nowMilliseconds() + ChatsServices::cacheRetryDelayMilliseconds;
    if (storageError && m_signIn->storageError() != storageError)
        m_signIn->storageError.set(storageError);
}

void AppModel::requestEventCacheWipe()
{
    if (!m_eventCache)
        return;
    // Reads and writes begun before this are of the history being erased.
    ++chatsServices().cacheGeneration;
    m_cacheWipe->requestEventCacheWipe();
}

// Called at the start of persistChatEvents and loadChatEvents, so an overdue erasure is attempted
// again before they go on to the cache.
void AppModel::retryOwedCacheWipe()
{
    if (m_eventCache)
        m_cacheWipe->retryOwedWipeIfDue();
}

// An empty result has two meanings: the chat is not marked, or it is marked but holds no events.
QList<ChatEvent> AppModel::eventsPendingCacheRecovery(const QString& chatId) const
{
    if (!m_scope->chats.chatsPendingCacheRecovery.contains(chatId))
        return {};
    return m_scope->chats.eventsByChat.value(chatId);
}

// Replaces the chat's window in memory with the cached one, keeping the folded transcript where
// the cached window merely extends what is held. The sequence numbers and trimmed mark are taken
// over even if the event list stays.
void AppModel::applyCachedEvents(const CachedChatHistory& cached, const QString& chatId)
{
    ChatsState& chats = m_scope->chats;
    const QList<ChatEvent> held = chats.eventsByChat.value(chatId);
    const QList<ChatEvent>& incoming = cached.events;
    // Compares the two ends of the held list. Held 11 to 20 and cached 11 to 25 continue, since
    // index 9 is also 20; cached 5 to 25 does not, as the first numbers differ. The size test
    // comes first and keeps first() and at() within bounds.
    const bool continues = !held.isEmpty() && incoming.size() >= held.size() && incoming.first().seq == held.first().seq
        && incoming.at(held.size() - 1).seq == held.last().seq;
    const bool keepHeld = (continues && incoming.size() == held.size()) || (held.isEmpty() && incoming.isEmpty());
    if (!keepHeld) {
        // The existing fold was built from events that the new window does not simply extend, so
        // it has to start over.
        if (!held.isEmpty() && !continues)
            resetTranscriptFold(chatId);
        qint64 bytes = 0;
        for (const ChatEvent& event : incoming)
            bytes += estimatedEventBytes(event);
        chats.eventsByChat.insert(chatId, incoming);
        chats.eventBytesByChat.insert(chatId, bytes);
    }
    chats.contiguousSeqByChat.insert(chatId, cached.contiguousSeq);
    // Without a stored number the first event's is used: a list starting at 31 gives 31. An empty
    // list gives 0, which later counts as a complete history.
    chats.oldestLoadedSeqByChat.insert(
        chatId, cached.oldestLoadedSeq > 0 ? cached.oldestLoadedSeq : (incoming.isEmpty() ? 0 : incoming.first().seq));
    QSet<QString> trimmed = chatsHooks().historyTrimmedByChat();
    const bool changed = cached.trimmed ? !trimmed.contains(chatId) : trimmed.contains(chatId);
    if (changed) {
        if (cached.trimmed)
            trimmed.insert(chatId);
        else
            trimmed.remove(chatId);
        // Must come before updateOlderHistoryState, which reads this set to choose between trimmed
        // and available.
        chatsHooks().setHistoryTrimmedByChat(std::move(trimmed));
    }
    updateOlderHistoryState(chatId);
    noteChatActivity(chatId);
}

// Reads a chat's cached window into memory, after the writes queued so far. An empty isCurrent
// function counts as current.
QCoro::Task<> AppModel::loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent)
{
    retryOwedCacheWipe();
    const std::shared_ptr<EventCaching> cache = eventCaching();
    if (m_isDemo || !cache || !canUseEventCache())
        co_return;
    const QPointer<AppModel> self(this);
    // A copy of the tail is awaited, since persistTail may be replaced by later writes during the
    // wait. Reading sooner could return a window without events already queued.
    const SharedTask<bool> tail = chatsServices().persistTail;
    if (tail.isValid()) {
        try {
            co_await tail.result();
        } catch (...) { }
        if (!self)
            co_return;
    }
    // Taken after the wait, so a wipe requested during the wait does not make this read look
    // stale.
    const quint64 generation = chatsServices().cacheGeneration;
    std::exception_ptr failure;
    CachedChatHistory cached;
    try {
        if (m_scope->chats.chatsPendingCacheRecovery.contains(chatId)) {
            // Events that missed the cache are merged first, and the merged history serves as the
            // read. A plain load would return a window without them.
            QCoro::Task<CachedChatHistory> write
                = cache->mergeEvents(eventsPendingCacheRecovery(chatId), chatId, EventBatchContext {});
            cached = co_await std::move(write);
        } else {
            QCoro::Task<CachedChatHistory> read = cache->loadChat(chatId);
            cached = co_await std::move(read);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || chatsServices().cacheGeneration != generation)
        co_return;
    if (failure) {
        if (m_epochBox->read() == epoch)
            markEventCacheDegraded(localizedDescription(failure));
        else
            markEventCacheDegraded(std::nullopt);
        co_return;
    }
    // Success says the cache works whether or not the chat is still wanted, so its health is
    // recorded before the checks that may drop the window.
    markEventCacheHealthy();
    m_scope->chats.chatsPendingCacheRecovery.remove(chatId);
    if (m_epochBox->read() != epoch || (isCurrent && !isCurrent()))
        co_return;
    applyCachedEvents(cached, chatId);
    scheduleTranscriptFold(chatId);
}

// ---- recovery -----------------------------------------------------------------------------------

QCoro::Task<> AppModel::recoverChatHistory(QString chatId, QString reason)
{
    const QPointer<AppModel> self(this);
    const quint64 epoch = m_epochBox->read();
    const std::optional<Chat>& selected = m_scope->chats.selectedChat();
    if (!selected || selected->id != chatId) {
        // A chat that is no longer selected is not repaired; its updates are given up instead.
        runDetached(unsubscribeLater(self, chatId), "chat unsubscribe");
        co_return;
    }
    const QUuid requestId = m_scope->worktrees.chatRequestID;
    const auto guard = [self, epoch, requestId, chatId]() {
        if (!self || self->epochBox()->read() != epoch)
            return false;
        const std::optional<Chat>& now = ModelAccess::chats(*self).selectedChat();
        return ModelAccess::worktrees(*self).chatRequestID == requestId && now && now->id == chatId;
    };
    QCoro::Task<RefetchOutcome> refetch = refetchSelectedChat(chatId, guard);
    const std::exception_ptr failure = (co_await std::move(refetch)).error;
    if (!self)
        co_return;
    if (failure && m_epochBox->read() == epoch) {
        QCoro::Task<bool> ending = endSessionIfUnauthorized(failure, epoch);
        if (co_await std::move(ending))
            co_return;
        if (!self || m_epochBox->read() != epoch)
            co_return;
        m_signIn->notice.set(
            AppNotice::make(reason + QStringLiteral(" Recovery failed: ") + localizedDescription(failure)));
    }
    // Subscribes after a failure as well, provided the same request for the same chat is still
    // current.
    if (guard())
        subscribeChatUpdates(chatId);
}

// Fetches what the chat is missing and hands a download error back as a value. An outcome without
// an error may also mean that the guard ended the work early.
QCoro::Task<AppModel::RefetchOutcome> AppModel::refetchSelectedChat(QString chatId, std::function<bool()> guard)
{
    if (m_isDemo)
        co_return RefetchOutcome {};
    const QPointer<AppModel> self(this);
    const std::shared_ptr<const APIClient> api = m_api;
    // Captures this function's locals by reference, so its task has to be awaited here, while they
    // still exist.
    const auto fetchTail = [&]() -> QCoro::Task<RefetchOutcome> {
        ChatEventsPage page;
        try {
            QCoro::Task<ChatEventsPage> fetch = api->fetchEventsTail(chatId, tailTurns);
            page = co_await std::move(fetch);
        } catch (...) {
            co_return RefetchOutcome { std::current_exception() };
        }
        if (self && guard()) {
            QCoro::Task<> applying = applyEventsPage(std::move(page), chatId);
            co_await std::move(applying);
        }
        co_return RefetchOutcome {};
    };
    if (m_scope->chats.eventsByChat.value(chatId).isEmpty()) {
        QCoro::Task<RefetchOutcome> tail = fetchTail();
        co_return co_await std::move(tail);
    }
    qint64 after = m_scope->chats.contiguousSeqByChat.value(chatId, 0);
    for (int pageNumber = 0; pageNumber < recoveryMaxPages; ++pageNumber) {
        ChatEventsPage page;
        try {
            QCoro::Task<ChatEventsPage> fetch = api->fetchEventsAfter(chatId, after, recoveryPageLimit);
            page = co_await std::move(fetch);
        } catch (...) {
            co_return RefetchOutcome { std::current_exception() };
        }
        if (!self || !guard())
            co_return RefetchOutcome {};
        // Checked for each page, as the service may move ahead meanwhile. With after at 500, a
        // latest number of 2500 is still paged, while 2501 exceeds the limit and restarts from the
        // latest turns.
        if (page.latestSeq - after > recoveryMaxGap) {
            QCoro::Task<RefetchOutcome> tail = fetchTail();
            co_return co_await std::move(tail);
        }
        if (!page.coverage)
            co_return RefetchOutcome {};
        EventBatchContext scope;
        scope.coverage = page.coverage;
        const ChatEventsCoverage coverage = *page.coverage;
        if (applyEventBatch(page.events, chatId, scope)) {
            SharedTask<bool> write = persistChatEvents(std::move(page.events), chatId, scope);
            try {
                co_await write.result();
            } catch (...) { }
            if (!self)
                co_return RefetchOutcome {};
        }
        // Stops also if the page did not get past the starting number; otherwise the same request
        // would be repeated.
        if (!page.hasMoreAfter || coverage.throughSeq <= after)
            co_return RefetchOutcome {};
        after = coverage.throughSeq;
    }
    co_return RefetchOutcome {};
}

} // namespace zelmor
