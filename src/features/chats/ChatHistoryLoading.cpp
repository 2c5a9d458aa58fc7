// Chat history: loading the latest turns of the selected chat, paging older
// turns, subscribing and unsubscribing chats, writing applied batches to the
// event cache in order, reading cached windows and recovering broken
// histories from the service.

#include "app/ChatsModelHooks.h"
#include "app/ModelErrors.h"
#include "app/ModelPorts.h"
#include "core/CancellableSleep.h"
#include "features/chats/ChatHistoryArea.h"
#include "models/ChatEventsPage.h"
#include "models/cache/EventCaching.h"
#include "models/transcript/TranscriptMerge.h"
#include "networking/APIClient.h"
#include "networking/RealtimeConnection.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {

// Used both when a chat opens with no window held and when a recovery starts over from the latest
// turns.
constexpr qint64 tailTurns = 10;
constexpr qint64 olderPageTurns = 20;
constexpr qint64 recoveryPageLimit = 1000;
// Bounds the forward loop of refetchSelectedChat, so a service that keeps reporting more pages
// cannot hold a recovery forever.
constexpr int recoveryMaxPages = 1000;
// A chat further behind than this is restarted from its latest turns.
constexpr qint64 recoveryMaxGap = 2000;

// Links one cache write behind the previous one, which is what keeps writes in the order they were
// queued. The arguments are taken by value because they must survive in the coroutine while it
// waits.
QCoro::Task<bool> runQueuedWrite(
    QPointer<ChatHistoryArea> area, SharedTask<bool> previous, std::function<QCoro::Task<bool>(ChatHistoryArea*)> write)
{
    if (previous.isValid()) {
        // A failed predecessor must not stop the queue: its own awaiters see the error, and this
        // write goes ahead regardless.
        try {
            co_await previous.result();
        } catch (...) { }
    }
    // The area may have been destroyed during the wait.
    if (!area)
        co_return false;
    // Calling `write` marks the entry as started, so later live batches can join it right up to
    // this point and not after.
    QCoro::Task<bool> writing = write(area.data());
    co_return co_await std::move(writing);
}

// Made for a detached run: the weak pointer and the copied id do not depend on the caller's frame.
QCoro::Task<> unsubscribeLater(QPointer<ChatHistoryArea> area, QString chatId)
{
    if (!area)
        co_return;
    QCoro::Task<> call = area->unsubscribePreviousChat(std::move(chatId));
    co_await std::move(call);
}

// Whether the chat selected by the request `requestId` is still `chatId`, in the epoch `epoch`.
bool isSelectionCurrent(const ChatHistoryPorts* ports, quint64 epoch, const QUuid& requestId, const QString& chatId)
{
    if (!ports || ports->epoch() != epoch)
        return false;
    const std::optional<Chat> selected = ports->selectedChat();
    // Both the request and the chat must match, so a newer request for the same chat also makes an
    // older one stale.
    return ports->chatRequestID() == requestId && selected && selected->id == chatId;
}

} // namespace

// ---- the selected chat's history --------------------------------------------------------

QCoro::Task<> ChatHistoryArea::loadChatHistory(QString chatId, quint64 epoch, QUuid requestId, CancellationToken cancel)
{
    const QPointer<ChatHistoryArea> self(this);
    const QPointer<ChatHistoryPorts> ports = m_ports;
    // Captures copies and weak pointers, because it is asked again after each suspension, when the
    // area, the ports or the selection may have changed.
    const auto isCurrent = [self, ports, epoch, requestId, chatId, cancel]() {
        if (!self || cancel.isCancelled())
            return false;
        return isSelectionCurrent(ports.data(), epoch, requestId, chatId);
    };
    if (!isCurrent() || m_ports->isDemo())
        co_return;
    // A window already in memory needs no fetch; the subscription carries on from its contiguous
    // seq.
    if (!m_ports->chatEvents(chatId).isEmpty()) {
        subscribeChatUpdates(chatId);
        co_return;
    }

    // The shared pointer keeps the client alive for the whole request, even if the ports let go of
    // it meanwhile.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::exception_ptr failure;
    ChatEventsPage page;
    try {
        QCoro::Task<ChatEventsPage> fetch = api->fetchEventsTail(chatId, tailTurns, cancel);
        page = co_await std::move(fetch);
    } catch (...) {
        // The error is kept for later because C++ does not allow co_await inside a catch handler,
        // and handling it has to await.
        failure = std::current_exception();
    }
    if (!failure) {
        if (!isCurrent())
            co_return;
        QCoro::Task<> applying = applyEventsPage(std::move(page), chatId);
        co_await std::move(applying);
        // Applying the page also waits for its cache write, so the selection is checked again.
        // Subscribing comes after the merge because it reads the contiguous seq the merge has just
        // set.
        if (isCurrent())
            subscribeChatUpdates(chatId);
        co_return;
    }
    if (!isCurrent())
        co_return;
    QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
    if (co_await std::move(ending))
        co_return;
    // A cancelled fetch ends here without a notice: it is not a failure to report to the user.
    if (!self || !m_ports || m_ports->epoch() != epoch || isCancellationError(failure))
        co_return;
    m_ports->showNotice(QStringLiteral("Could not load this chat’s history: ") + localizedDescription(failure));
    subscribeChatUpdates(chatId);
}

// Merges a fetched page into the window, then waits until it has gone through the cache queue. It
// does not check the selection; callers do that before calling.
QCoro::Task<> ChatHistoryArea::applyEventsPage(ChatEventsPage page, QString chatId)
{
    // No coverage means the page brought nothing to merge. With no window held either, the chat is
    // taken as empty, and an oldest seq of 1 makes the pager state complete. No fold will be
    // published from here, so the interval that publishTranscriptBlocks normally ends is ended by
    // hand.
    if (!page.coverage) {
        if (m_ports->chatEvents(chatId).isEmpty())
            m_session.oldestLoadedSeqByChat.insert(chatId, 1);
        updateOlderHistoryState(chatId);
        m_ports->endPerfInterval(openChatInterval, chatId);
        co_return;
    }
    EventBatchContext scope;
    scope.coverage = page.coverage;
    // With a window already held, the page may not adjoin it. Setting gapFrom also makes
    // applyEventBatch treat the chat as opened afresh, which clears its trimmed flag unless this
    // merge trims again.
    if (!m_ports->chatEvents(chatId).isEmpty())
        scope.gapFrom = page.coverage->fromSeq;
    // A refused batch is not written to the cache either. The events are copied here and moved
    // only into the write below, since both need them.
    if (!applyEventBatch(page.events, chatId, scope))
        co_return;
    SharedTask<bool> write = persistChatEvents(std::move(page.events), chatId, scope);
    try {
        // An error is swallowed because the events are already in the window; writeChatEvents
        // itself records failures of the cache.
        co_await write.result();
    } catch (...) { }
}

QCoro::Task<> ChatHistoryArea::loadOlderHistory(QString chatId)
{
    if (m_ports->isDemo())
        co_return;
    const auto oldestIt = m_session.oldestLoadedSeqByChat.constFind(chatId);
    // A missing entry means no window is known, and 1 means the chat's beginning is held; either
    // way there is nothing older to ask for.
    if (oldestIt == m_session.oldestLoadedSeqByChat.cend() || *oldestIt <= 1)
        co_return;
    const qint64 oldest = *oldestIt;
    TranscriptBlockStore& store = *m_blocks;
    const std::optional<OlderHistoryState> state = store.olderHistory(chatId);
    // Loading keeps a second request from starting alongside the first. A failed state is not in
    // this list, so the user can try again.
    if (state) {
        const OlderHistoryState::Kind kind = state->kind;
        if (kind == OlderHistoryState::Kind::complete || kind == OlderHistoryState::Kind::loading
            || kind == OlderHistoryState::Kind::trimmed)
            co_return;
    }

    const QPointer<ChatHistoryArea> self(this);
    const quint64 epoch = m_ports->epoch();
    // Set before the first suspension so that a repeated call sees it. updateOlderHistoryState
    // leaves a loading state alone, so the paths below must clear or replace it themselves.
    store.transcript(chatId).setOlderHistory(OlderHistoryState::of(OlderHistoryState::Kind::loading));
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::exception_ptr failure;
    ChatEventsPage page;
    try {
        QCoro::Task<ChatEventsPage> fetch = api->fetchEventsBefore(chatId, oldest, olderPageTurns);
        page = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_ports || m_ports->epoch() != epoch)
        co_return;
    TranscriptBlockStore& blocks = *m_blocks;
    const auto clearState = [&]() {
        // Uses find because the transcript may have been forgotten during the fetch, in which case
        // there is no state to clear.
        if (ChatTranscript* transcript = blocks.find(chatId))
            transcript->setOlderHistory(std::nullopt);
    };
    if (failure) {
        QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
        if (co_await std::move(ending))
            co_return;
        if (!self || !m_ports || m_ports->epoch() != epoch)
            co_return;
        const QString message = localizedDescription(failure);
        m_blocks->transcript(chatId).setOlderHistory(OlderHistoryState::failed(message));
        co_return;
    }
    // The window moved while the page was on its way. If the request was for events before 401 and
    // trimming has since moved the oldest to 601, merging the page would leave 401 to 600 missing.
    // An evicted chat has no entry and reads as 0, which differs too.
    if (m_session.oldestLoadedSeqByChat.value(chatId, 0) != oldest) {
        // A stale page: dropped, and the pager's loading state with it, so
        // the control for earlier messages is offered again.
        clearState();
        updateOlderHistoryState(chatId);
        co_return;
    }
    // Nothing lies before the window, so its oldest event counts as the chat's beginning and the
    // state below becomes complete.
    if (!page.coverage) {
        m_session.oldestLoadedSeqByChat.insert(chatId, 1);
        clearState();
        updateOlderHistoryState(chatId);
        co_return;
    }
    // Must come before the merge: applyEventBatch updates the pager state, and that update returns
    // early while the state is still loading.
    clearState();
    EventBatchContext scope;
    scope.coverage = page.coverage;
    scope.olderPage = true;
    if (applyEventBatch(page.events, chatId, scope)) {
        SharedTask<bool> write = persistChatEvents(std::move(page.events), chatId, scope);
        try {
            co_await write.result();
        } catch (...) { }
        if (!self)
            co_return;
    }
    // Also needed when the batch was refused, since clearState has left the chat without any pager
    // state.
    updateOlderHistoryState(chatId);
}

// Derives the pager state from the oldest seq and the trimmed flag, so both must be up to date
// before the call. An oldest seq of 1 gives complete even if the flag is set; 301 gives trimmed
// with the flag and available without it.
void ChatHistoryArea::updateOlderHistoryState(const QString& chatId)
{
    TranscriptBlockStore& store = *m_blocks;
    const std::optional<OlderHistoryState> current = store.olderHistory(chatId);
    // A loading state belongs to the loadOlderHistory call in progress, which settles it when its
    // page arrives.
    if (current && current->kind == OlderHistoryState::Kind::loading)
        return;
    const auto oldest = m_session.oldestLoadedSeqByChat.constFind(chatId);
    OlderHistoryState next = OlderHistoryState::of(OlderHistoryState::Kind::available);
    if (oldest == m_session.oldestLoadedSeqByChat.cend() || *oldest <= 1)
        next = OlderHistoryState::of(OlderHistoryState::Kind::complete);
    else if (m_ports->chats().historyTrimmedByChat().contains(chatId))
        next = OlderHistoryState::of(OlderHistoryState::Kind::trimmed);
    // An equal state is not set again, so observers are not told of a change that did not happen.
    if (current && *current == next)
        return;
    store.transcript(chatId).setOlderHistory(next);
}

// ---- subscriptions -------------------------------------------------------------------------

void ChatHistoryArea::subscribeChatUpdates(const QString& chatId)
{
    // Provisional events are dropped before subscribing. The contiguous seq is read at the moment
    // of subscribing, so any fetched history must be merged before this call.
    beginChatReplay(chatId);
    if (const std::shared_ptr<RealtimeConnection> realtime = m_ports->realtime())
        realtime->subscribe(chatId, m_ports->contiguousSeq(chatId));
}

QCoro::Task<> ChatHistoryArea::unsubscribePreviousChat(QString chatId)
{
    // The chat the ports still record as previous, and the selected one below, keep their
    // subscriptions. The selection may have returned to this chat since the call was requested.
    if (m_ports->previousChatId() == chatId)
        co_return;
    if (const std::optional<Chat> selected = m_ports->selectedChat(); selected && selected->id == chatId)
        co_return;
    ChatsModelHooks& chatsArea = m_ports->chats();
    if (chatsArea.presenceByChat().contains(chatId)) {
        QMap<QString, QList<PresenceUser>> presence = chatsArea.presenceByChat();
        presence.remove(chatId);
        chatsArea.setPresenceByChat(std::move(presence));
    }
    if (!m_ports->isAssistantChatSubscribed(chatId))
        dropLocalChatFeed(chatId);
    if (const std::shared_ptr<RealtimeConnection> realtime = m_ports->realtime())
        realtime->unsubscribe(chatId);
}

void ChatHistoryArea::dropLocalChatFeed(const QString& chatId)
{
    // The fold reads provisional events as input, so removing some calls for a new fold; otherwise
    // their blocks would stay in the transcript.
    if (m_ports->forgetProvisionalEvents(chatId))
        scheduleTranscriptFold(chatId);
    m_ports->unsubscribeChatLocally(chatId);
}

// ---- the event cache -------------------------------------------------------------------------

SharedTask<bool> ChatHistoryArea::persistChatEvents(QList<ChatEvent> events, QString chatId, EventBatchContext scope)
{
    m_ports->retryOwedCacheWipe();
    // Taken when the batch is queued, not when it is written. writeChatEvents compares them with
    // the current values, so a batch queued before clearChatState is discarded even if its turn
    // comes later.
    const quint64 epoch = m_ports->epoch();
    const quint64 generation = m_ports->cacheGeneration();
    // A live batch (no range, gap or older page) that follows a live batch of
    // the same chat still waiting in the queue joins it: written together
    // they leave the cache as written one after the other, and a flood costs
    // one write per turn of the queue instead of one per batch.
    const auto live
        = [](const EventBatchContext& context) { return !context.coverage && !context.gapFrom && !context.olderPage; };
    // Suppose batches A, B and C of one chat arrive while an earlier write is running: A queues an
    // entry, B and C are appended to it, and all three callers get the same task. Only the newest
    // entry can be joined, so a batch of another chat in between starts a new entry and the order
    // holds.
    if (const std::shared_ptr<QueuedChatWrite>& queued = m_queuedWrite; queued && !queued->started
        && queued->chatId == chatId && queued->epoch == epoch && queued->generation == generation && live(scope)
        && live(queued->scope)) {
        queued->events.append(std::move(events));
        return persistTail;
    }
    const SharedTask<bool> previous = persistTail;
    auto queued = std::make_shared<QueuedChatWrite>(
        QueuedChatWrite { std::move(events), std::move(chatId), scope, epoch, generation, false });
    m_queuedWrite = queued;
    // The lambda shares ownership of the entry, which therefore survives a newer one taking its
    // place in m_queuedWrite. The started flag is set before the events are moved out, since a
    // batch joining after that would never be written.
    auto write = [queued](ChatHistoryArea* area) {
        queued->started = true;
        return area->writeChatEvents(
            std::move(queued->events), queued->chatId, queued->scope, queued->epoch, queued->generation);
    };
    SharedTask<bool> task
        = SharedTask<bool>::start(runQueuedWrite(QPointer<ChatHistoryArea>(this), previous, std::move(write)));
    persistTail = task;
    return task;
}

QCoro::Task<bool> ChatHistoryArea::writeChatEvents(
    QList<ChatEvent> events, QString chatId, EventBatchContext scope, quint64 epoch, quint64 generation)
{
    const std::shared_ptr<EventCaching> cache = m_ports->eventCaching();
    // A batch from an earlier epoch or cache generation belongs to history that has been left, so
    // it is dropped without marking the chat for recovery.
    if (m_ports->epoch() != epoch || m_ports->cacheGeneration() != generation || !cache)
        co_return false;
    // The skipped batch leaves a hole in the cached copy, so the chat is marked and its next write
    // stores the whole window.
    if (!m_ports->canUseEventCache()) {
        m_session.chatsPendingCacheRecovery.insert(chatId);
        co_return false;
    }
    // For a marked chat the whole window replaces the batch. If batch 11 to 15 failed and 16 to 20
    // comes next, writing only the latter would leave 11 to 15 missing. With no window held, the
    // batch itself is written.
    QList<ChatEvent> toWrite = eventsPendingCacheRecovery(chatId);
    if (toWrite.isEmpty())
        toWrite = std::move(events);

    const QPointer<ChatHistoryArea> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<CachedChatHistory> merge = cache->mergeEvents(std::move(toWrite), chatId, scope);
        co_await std::move(merge);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_ports || m_ports->epoch() != epoch)
        co_return false;
    // A new epoch makes the outcome irrelevant, but a new generation within the same epoch does
    // not: the finished write may have put left history back into the cache, which the branch
    // below deals with.
    const bool sameGeneration = m_ports->cacheGeneration() == generation;
    if (!failure) {
        if (sameGeneration) {
            m_ports->markEventCacheHealthy();
            m_session.chatsPendingCacheRecovery.remove(chatId);
        } else {
            // The write may have landed after the wipe of another organisation's history.
            m_ports->requestEventCacheWipe();
        }
        co_return true;
    }
    // The cache may now lack these events, so the chat is marked for a full write. After a
    // generation change the mark would concern history that is gone.
    if (sameGeneration) {
        m_session.chatsPendingCacheRecovery.insert(chatId);
        m_ports->markEventCacheDegraded(localizedDescription(failure));
    }
    co_return false;
}

QList<ChatEvent> ChatHistoryArea::eventsPendingCacheRecovery(const QString& chatId) const
{
    // An empty list stands both for a chat that is not marked and for a marked one with no window;
    // writeChatEvents handles the two alike.
    if (!m_session.chatsPendingCacheRecovery.contains(chatId))
        return {};
    return m_ports->chatEvents(chatId);
}

void ChatHistoryArea::applyCachedEvents(const CachedChatHistory& cached, const QString& chatId)
{
    const QList<ChatEvent> held = m_ports->chatEvents(chatId);
    const QList<ChatEvent>& incoming = cached.events;
    // Compares only the seqs at both ends of the held part. With 5 to 7 held, a cached 5 to 9
    // continues it, since its first seq is 5 and its third is 7, so the fold can go on. A cached 8
    // to 12 does not, and the fold starts over. The size checks come first because they keep
    // first() and at() within bounds.
    const bool continues = !held.isEmpty() && incoming.size() >= held.size() && incoming.first().seq == held.first().seq
        && incoming.at(held.size() - 1).seq == held.last().seq;
    // The held list stays when the cache has nothing to add, though the cursors below are still
    // taken from the cache. Two empty lists store nothing, so the chat stays absent from the map.
    const bool keepHeld = (continues && incoming.size() == held.size()) || (held.isEmpty() && incoming.isEmpty());
    if (!keepHeld) {
        if (!held.isEmpty() && !continues)
            resetTranscriptFold(chatId);
        qint64 bytes = 0;
        // Counted from scratch because the list is replaced whole; the next merge starts from this
        // total.
        for (const ChatEvent& event : incoming)
            bytes += estimatedEventBytes(event);
        m_ports->holdChatEvents(chatId, incoming);
        m_session.eventBytesByChat.insert(chatId, bytes);
    }
    m_ports->setContiguousSeq(chatId, cached.contiguousSeq);
    // Without a stored cursor the first event's seq serves: a window starting at 41 gives 41. An
    // empty window gives 0, which the pager state treats as complete.
    m_session.oldestLoadedSeqByChat.insert(
        chatId, cached.oldestLoadedSeq > 0 ? cached.oldestLoadedSeq : (incoming.isEmpty() ? 0 : incoming.first().seq));
    ChatsModelHooks& chatsArea = m_ports->chats();
    QSet<QString> trimmed = chatsArea.historyTrimmedByChat();
    const bool changed = cached.trimmed ? !trimmed.contains(chatId) : trimmed.contains(chatId);
    if (changed) {
        if (cached.trimmed)
            trimmed.insert(chatId);
        else
            trimmed.remove(chatId);
        // Has to precede updateOlderHistoryState, which reads this flag.
        chatsArea.setHistoryTrimmedByChat(std::move(trimmed));
    }
    updateOlderHistoryState(chatId);
    noteChatActivity(chatId);
}

QCoro::Task<> ChatHistoryArea::loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent)
{
    m_ports->retryOwedCacheWipe();
    const std::shared_ptr<EventCaching> cache = m_ports->eventCaching();
    if (m_ports->isDemo() || !cache || !m_ports->canUseEventCache())
        co_return;
    const QPointer<ChatHistoryArea> self(this);
    // Batches still queued are not in the cache yet, so reading before they finish would yield an
    // older window. The task is copied because persistTail may be replaced during the wait.
    const SharedTask<bool> tail = persistTail;
    if (tail.isValid()) {
        try {
            co_await tail.result();
        } catch (...) { }
        if (!self || !m_ports)
            co_return;
    }
    // Read after the wait, so only a change during the cache access itself discards the result.
    const quint64 generation = m_ports->cacheGeneration();
    std::exception_ptr failure;
    CachedChatHistory cached;
    try {
        // A marked chat's cached copy may lack events, so the held window is merged into it first
        // and the merged result is used in place of a plain read.
        if (m_session.chatsPendingCacheRecovery.contains(chatId)) {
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
    if (!self || !m_ports || m_ports->cacheGeneration() != generation)
        co_return;
    // The cache's state matters beyond this chat, so a failure is recorded even in a later epoch,
    // but then without its message.
    if (failure) {
        if (m_ports->epoch() == epoch)
            m_ports->markEventCacheDegraded(localizedDescription(failure));
        else
            m_ports->markEventCacheDegraded(std::nullopt);
        co_return;
    }
    m_ports->markEventCacheHealthy();
    m_session.chatsPendingCacheRecovery.remove(chatId);
    // Checked only after the cache's health is recorded: a successful access counts even when
    // nobody wants its result any more.
    if (m_ports->epoch() != epoch || (isCurrent && !isCurrent()))
        co_return;
    applyCachedEvents(cached, chatId);
    scheduleTranscriptFold(chatId);
}

// ---- recovery -----------------------------------------------------------------------------------

QCoro::Task<> ChatHistoryArea::recoverChatHistory(QString chatId, QString reason)
{
    using std::chrono::milliseconds;
    const QPointer<ChatHistoryArea> self(this);
    const quint64 epoch = m_ports->epoch();
    const auto now = std::chrono::steady_clock::now();
    int streak = 0;
    milliseconds wait { 0 };
    if (const auto last = m_session.recoveryPaceByChat.constFind(chatId); last != m_session.recoveryPaceByChat.cend()) {
        // The spacing is 1 s at streak 0, 2 s at 1 and 8 s at 3; at 5 it would be 32 s and is
        // capped at 30 s.
        const milliseconds spacing { qint64(std::min(
            double(recoveryBaseSpacing.count()) * std::pow(2.0, last->streak), double(recoveryMaxSpacing.count()))) };
        const auto readyAt = last->endedAt + spacing;
        // Within another spacing after that, it follows the last one closely.
        if (now < readyAt + spacing) {
            streak = std::min(last->streak + 1, 32);
            if (now < readyAt)
                wait = std::chrono::ceil<milliseconds>(readyAt - now);
        }
    }
    if (wait.count() > 0) {
        // The token is taken before pausing because clearChatState cancels its source and then
        // replaces the whole session value; a source looked up afterwards would be a fresh one.
        const CancellationToken cancel = m_session.recoveryPauses.token();
        try {
            QCoro::Task<> pausing = recoveryPause ? recoveryPause(wait, cancel) : sleepFor(wait, cancel);
            co_await std::move(pausing);
        } catch (...) {
            co_return;
        }
        // Cancellation is checked here as well, since a pause may return normally instead of
        // throwing.
        if (!self || !m_ports || m_ports->epoch() != epoch || cancel.isCancelled())
            co_return;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = recoverChatHistoryNow(chatId, std::move(reason), epoch);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Recorded before any rethrow, so failed recoveries are spaced out too. The time is that of
    // the end, so a long recovery does not use up its own spacing. A new epoch keeps its fresh
    // records.
    if (self && m_ports && m_ports->epoch() == epoch)
        m_session.recoveryPaceByChat.insert(chatId, { std::chrono::steady_clock::now(), streak });
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ChatHistoryArea::recoverChatHistoryNow(QString chatId, QString reason, quint64 epoch)
{
    const QPointer<ChatHistoryArea> self(this);
    const QPointer<ChatHistoryPorts> ports = m_ports;
    const std::optional<Chat> selected = m_ports->selectedChat();
    // Only the selected chat is fetched again; for another one the subscription is given up
    // instead, in a detached task this recovery does not wait for.
    if (!selected || selected->id != chatId) {
        runDetached(unsubscribeLater(self, chatId), "chat unsubscribe");
        co_return;
    }
    const QUuid requestId = m_ports->chatRequestID();
    const auto guard = [self, ports, epoch, requestId, chatId]() {
        if (!self)
            return false;
        return isSelectionCurrent(ports.data(), epoch, requestId, chatId);
    };
    QCoro::Task<RefetchOutcome> refetch = refetchSelectedChat(chatId, guard);
    const std::exception_ptr failure = (co_await std::move(refetch)).error;
    if (!self || !m_ports)
        co_return;
    if (failure && m_ports->epoch() == epoch) {
        QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
        if (co_await std::move(ending))
            co_return;
        if (!self || !m_ports || m_ports->epoch() != epoch)
            co_return;
        // The reason leads the text, so it should be a full sentence: "An event batch contained
        // the wrong chat id. Recovery failed: " and then the error.
        m_ports->showNotice(reason + QStringLiteral(" Recovery failed: ") + localizedDescription(failure));
    }
    // Runs after a failed refetch too, so the chat still gets live updates, starting from whatever
    // the applied pages reached.
    if (guard())
        subscribeChatUpdates(chatId);
}

// Brings the window up to date, either page by page from its contiguous seq or by starting again
// from the latest turns. Fetch errors are returned as a value, so the caller can await while
// handling them.
QCoro::Task<ChatHistoryArea::RefetchOutcome> ChatHistoryArea::refetchSelectedChat(
    QString chatId, std::function<bool()> guard)
{
    if (m_ports->isDemo())
        co_return RefetchOutcome {};
    const QPointer<ChatHistoryArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    // Captures by reference, so each task it returns must be awaited before this coroutine ends.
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
    if (m_ports->chatEvents(chatId).isEmpty()) {
        QCoro::Task<RefetchOutcome> tail = fetchTail();
        co_return co_await std::move(tail);
    }
    qint64 after = m_ports->contiguousSeq(chatId);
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
        // With 500 held and 3200 the latest, the distance of 2700 drops this page and fetches the
        // latest turns instead; exactly 2000 still pages forward. The test repeats for each page
        // against the advanced position.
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
                // Waiting here means the next page is requested only once this one has been
                // through the cache queue.
                co_await write.result();
            } catch (...) { }
            if (!self)
                co_return RefetchOutcome {};
        }
        // Coverage that does not pass `after` would request the same page again, so it ends the
        // loop even if more is reported.
        if (!page.hasMoreAfter || coverage.throughSeq <= after)
            co_return RefetchOutcome {};
        after = coverage.throughSeq;
    }
    co_return RefetchOutcome {};
}

} // namespace zelmor
