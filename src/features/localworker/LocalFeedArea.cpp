// The feed of a worker on this machine: the policy installed in the
// directory of local sessions, the frames those sessions push (worktree
// changes and provisional chat events), watching the selected worktree,
// forwarding a run cancel, and the expiry of provisional entries.

#include "features/localworker/LocalFeedArea.h"

#include "app/LocalApiPort.h"
#include "core/CancellableSleep.h"
#include "features/localworker/LocalApiWire.h"
#include "models/transcript/ProvisionalTranscript.h"
#include "networking/APIClient.h"
#include "networking/APIError.h"
#include "networking/RequestPath.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {

// The area is checked before `ports` is touched, because that raw pointer comes from the area's
// own member. Nothing of either is used after the wait.
QCoro::Task<> reloadChangedFile(QPointer<LocalFeedArea> area, LocalFeedPorts* ports, QString path)
{
    if (!area)
        co_return;
    QCoro::Task<> load = ports->reloadFile(std::move(path));
    co_await std::move(load);
}

QCoro::Task<> refreshClosedWorktree(QPointer<LocalFeedArea> area, LocalFeedPorts* ports, QString worktreeId)
{
    if (!area)
        co_return;
    QCoro::Task<> refresh = ports->refreshWorktree(std::move(worktreeId));
    co_await std::move(refresh);
}

QCoro::Task<> watchOnReadySession(QPointer<LocalFeedArea> area, std::shared_ptr<LocalApiSessionPort> session)
{
    if (!area)
        co_return;
    QCoro::Task<> watch = area->watchSelectedWorktree(std::move(session));
    co_await std::move(watch);
}

// The unreachable co_return makes this a coroutine, so the error reaches whoever awaits the task
// instead of being thrown at the call.
QCoro::Task<LocalSessionTicketResponse> failWithoutFeed()
{
    throw APIError::missingCredentials();
    co_return LocalSessionTicketResponse {};
}

// Waits out the delay, then hands over to sweepProvisional, which arms the next wait. Cancelling
// the token ends it without a sweep.
QCoro::Task<> sweepLater(
    QPointer<LocalFeedArea> area, LocalFeedPorts* ports, std::chrono::milliseconds delay, CancellationToken cancel)
{
    bool cancelled = false;
    try {
        co_await sleepFor(delay, cancel);
    } catch (const OperationCancelled&) {
        cancelled = true;
    }
    // The token is looked at again because it may be cancelled after the sleep has finished but
    // before this resumes. The area must be tested before `ports` is used below.
    if (cancelled || !area || cancel.isCancelled())
        co_return;
    area->sweepProvisional(ports->nowMilliseconds());
}

// Returns a copy, so callers can keep the worktree across a wait even if the list changes
// meanwhile.
std::optional<Worktree> listedWorktree(const QList<Worktree>& worktrees, const QString& worktreeId)
{
    const auto found = std::find_if(
        worktrees.cbegin(), worktrees.cend(), [&](const Worktree& worktree) { return worktree.id == worktreeId; });
    if (found == worktrees.cend())
        return std::nullopt;
    return *found;
}

} // namespace

LocalFeedArea::LocalFeedArea(LocalFeedPorts* ports, QObject* parent)
    : LocalFeedModelHooks(parent)
    , m_ports(ports)
    , m_session(std::make_unique<SessionState>())
{ }

LocalFeedArea::~LocalFeedArea() = default;

// Drops the directory reference, the watched worktrees and the sweep state together; the next
// localApi() call makes a new directory and installs the policy again.
void LocalFeedArea::resetSession()
{
    m_session = std::make_unique<SessionState>();
}

// ---- the directory and its policy -------------------------------------------------------------

LocalApiDirectoryPort& LocalFeedArea::localApi()
{
    // The directory is made on first use, so calling this has a side effect. Code that only wants
    // to act on existing sessions tests m_session->localApi instead.
    if (m_session->localApi)
        return *m_session->localApi;
    const std::shared_ptr<LocalApiDirectoryPort> directory = m_ports->makeLocalApiDirectory();
    // Stored before the policy is installed, so a callback that comes back into localApi() finds
    // this directory and does not make a second one.
    m_session->localApi = directory;
    // The directory is shared and may outlive the area, so the callbacks that need the area hold a
    // QPointer and fall back to null, false, none or zero once it is gone.
    const QPointer<LocalFeedArea> self(this);
    LocalApiPolicy policy;
    policy.makeSession = [self](QString workerId, LoopbackTransportDescriptor descriptor,
                             QUrl baseURL) -> std::shared_ptr<LocalApiSessionPort> {
        return self ? self->localApiMakeSession(workerId, descriptor, baseURL) : nullptr;
    };
    policy.onPush = [self](QString workerId, LocalServerFrame frame) {
        if (self)
            self->handleLocalServerFrame(frame, workerId);
    };
    policy.onClose = [self](QString workerId, QSet<QString> chatIds) {
        if (self)
            self->localApiOnClose(workerId, chatIds);
    };
    policy.onReady = [self](QString workerId, std::shared_ptr<LocalApiSessionPort> session) {
        if (self)
            self->localApiOnReady(workerId, std::move(session));
    };
    policy.wants = [self](QString workerId) { return self && self->localApiWants(workerId); };
    policy.workerLookup = [self](QString workerId) -> std::optional<WorkerInfo> {
        return self ? self->localApiWorkerLookup(workerId) : std::nullopt;
    };
    policy.now = [self] { return self ? self->m_ports->nowMilliseconds() : qint64(0); };
    policy.sleep = [](std::chrono::milliseconds duration) { return sleepFor(duration); };
    directory->install(std::move(policy));
    return *directory;
}

std::shared_ptr<LocalApiSessionPort> LocalFeedArea::localApiMakeSession(
    const QString& workerId, const LoopbackTransportDescriptor& descriptor, const QUrl& baseURL)
{
    // A session spec needs both values, so a descriptor lacking either yields no session.
    if (!descriptor.audience || !descriptor.workerThumbprint)
        return nullptr;
    LocalApiSessionSpec spec;
    spec.workerId = workerId;
    spec.baseURL = baseURL;
    spec.audience = *descriptor.audience;
    spec.workerThumbprint = *descriptor.workerThumbprint;
    const QPointer<LocalFeedArea> self(this);
    // A plain lambda that returns a task, not a coroutine itself: its capture is read before
    // anything suspends, so a running ticket request does not depend on the spec staying alive.
    spec.mintTicket = [self](QString ticketWorkerId, QUrl audience) -> QCoro::Task<LocalSessionTicketResponse> {
        if (!self)
            return failWithoutFeed();
        return self->localApiMintTicket(std::move(ticketWorkerId), std::move(audience));
    };
    return localApi().makeSession(std::move(spec));
}

QCoro::Task<LocalSessionTicketResponse> LocalFeedArea::localApiMintTicket(QString workerId, QUrl audience)
{
    // The local shared pointer keeps the client alive until the request ends, even if the ports
    // switch to another client meanwhile.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    if (!api)
        throw APIError::missingCredentials();
    QCoro::Task<LocalSessionTicketResponse> request = api->requestLocalSessionTicket(workerId, audience);
    co_return co_await std::move(request);
}

// Only the worker of the selected worktree is wanted; with nothing selected the answer is false
// for every worker.
bool LocalFeedArea::localApiWants(const QString& workerId) const
{
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    return selected && selected->workerId == workerId;
}

std::optional<WorkerInfo> LocalFeedArea::localApiWorkerLookup(const QString& workerId) const
{
    for (const WorkerInfo& worker : m_ports->workers()) {
        if (worker.id == workerId)
            return worker;
    }
    return std::nullopt;
}

// ---- frames -----------------------------------------------------------------------------------

void LocalFeedArea::handleLocalServerFrame(const LocalServerFrame& frame, const QString& workerId)
{
    if (const auto* changed = std::get_if<LocalServerFrame::WorktreeChanged>(&frame.frame)) {
        // The id stands both in the frame and in its summary; if they disagree, it is unclear
        // which worktree the summary describes, and the frame is dropped.
        if (changed->summary.worktreeId != changed->worktreeId)
            return;
        const std::optional<Worktree> listed = listedWorktree(m_ports->worktrees(), changed->worktreeId);
        // A worker may only report on worktrees listed under it: a change to a worktree of worker
        // "b" that arrives from worker "a" is ignored.
        if (!listed || listed->workerId != workerId)
            return;
        // A returned path names a file to load again; without one, applying the summary is all
        // there is to do. The load runs detached, so frame handling does not wait for it.
        if (const std::optional<QString> path = m_ports->applySnapshotSummary(changed->summary, changed->worktreeId))
            runDetached(reloadChangedFile(QPointer<LocalFeedArea>(this), m_ports.get(), *path), "local file reload");
        return;
    }
    const auto* provisional = std::get_if<LocalChatProvisional>(&frame.frame);
    if (!provisional)
        return;
    const qint64 receivedAt = m_ports->nowMilliseconds();
    const QString& chatId = provisional->chatId;
    const std::optional<Chat> selected = m_ports->selectedChat();
    // Provisional events are kept only for a chat that is open, either as the selected chat or as
    // the assistant's; those for other chats are dropped.
    if (!(selected && selected->id == chatId) && m_ports->assistantSelectedChatId() != chatId)
        return;
    if (m_ports->isReplaying(chatId))
        return;
    // When the ports report false, neither a fold nor a new sweep is scheduled. The events are
    // stamped with the local arrival time, not with the worker's `ts`.
    if (!m_ports->recordProvisionalEvents(chatId, provisional->events, receivedAt))
        return;
    m_ports->scheduleTranscriptFold(chatId);
    scheduleProvisionalSweep();
}

// ---- sessions coming and going ----------------------------------------------------------------

void LocalFeedArea::localApiOnClose(const QString& workerId, const QSet<QString>& chatIds)
{
    // The provisional entries of the chats this session followed go away with it; a transcript is
    // folded again only where something was forgotten.
    for (const QString& chatId : chatIds) {
        if (m_ports->forgetProvisionalEvents(chatId))
            m_ports->scheduleTranscriptFold(chatId);
    }
    QSet<QString> ofWorker;
    for (const Worktree& worktree : m_ports->worktrees()) {
        if (worktree.workerId == workerId)
            ofWorker.insert(worktree.id);
    }
    QSet<QString>& watched = m_session->locallyWatchedWorktrees;
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    // Must be read before the subtraction below, which would make the test false. With w1 and w2
    // watched, w1 belonging to the closed worker and w1 selected, the set shrinks to w2 and w1 is
    // refreshed; had w2 been selected, no refresh would run.
    const bool selectedWasWatched = selected && watched.contains(selected->id);
    const bool selectedLost = selectedWasWatched && ofWorker.contains(selected->id);
    watched.subtract(ofWorker);
    if (selectedLost && selected)
        runDetached(refreshClosedWorktree(QPointer<LocalFeedArea>(this), m_ports.get(), selected->id),
            "local worktree refresh");
}

// Takes up the watch on a session that has just become ready, which also covers one that replaces
// a closed session. Sessions of workers other than the selected worktree's are left alone.
void LocalFeedArea::localApiOnReady(const QString& workerId, std::shared_ptr<LocalApiSessionPort> session)
{
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (selected && selected->workerId == workerId)
        runDetached(watchOnReadySession(QPointer<LocalFeedArea>(this), std::move(session)), "local worktree watch");
}

void LocalFeedArea::reconnectLocalWorkers()
{
    // Only a directory that exists has reconnects pending.
    if (m_session->localApi)
        m_session->localApi->reconnectPending();
    // Runs even when no directory exists, and may create one if the selected worktree's worker is
    // known and the worktree is not yet watched.
    watchSelectedWorktreeWhenReachable();
}

// The directory object itself is kept, so a later localApi() call returns the same one with its
// policy still installed. Cancelling the sweep ends the chain of timed sweeps until new events are
// recorded.
void LocalFeedArea::closeLocalWorkerSessions()
{
    if (m_session->localApi)
        m_session->localApi->closeAll();
    m_session->locallyWatchedWorktrees.clear();
    m_ports->forgetPrefetchedWorktrees();
    m_session->provisionalSweep.cancel();
}

// ---- watching the selected worktree -----------------------------------------------------------

void LocalFeedArea::noteWatchedWorktree(const QString& worktreeId)
{
    m_session->locallyWatchedWorktrees.insert(worktreeId);
}

// True when the worktree was in the set, false when there was nothing to forget.
bool LocalFeedArea::forgetWatchedWorktree(const QString& worktreeId)
{
    return m_session->locallyWatchedWorktrees.remove(worktreeId);
}

// Both parameters are copies taken at the time of the call, and they are compared with the current
// state after the session lookup, which can take a while.
QCoro::Task<> LocalFeedArea::watchWorktreeTask(Worktree worktree, quint64 epoch)
{
    const QPointer<LocalFeedArea> self(this);
    QCoro::Task<std::shared_ptr<LocalApiSessionPort>> lookup
        = localApi().sessionForWorktree(worktree.id, m_ports->worktreeWorker(worktree));
    const std::shared_ptr<LocalApiSessionPort> session = co_await std::move(lookup);
    // `self` comes first because the epoch is read through a member. A changed epoch means the
    // state this watch was started for is gone, so its session is not used.
    if (!self || !session || m_ports->epoch() != epoch)
        co_return;
    // The user may have picked another worktree during the lookup; that one is not watched on
    // behalf of this call.
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (!selected || selected->id != worktree.id)
        co_return;
    QCoro::Task<> watch = watchSelectedWorktree(session);
    co_await std::move(watch);
}

// The checks run from cheap to costly, and localApi() comes after those on demo mode, selection
// and worker, so a demo never creates a directory here.
void LocalFeedArea::watchSelectedWorktreeWhenReachable()
{
    if (m_ports->isDemo())
        return;
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (!selected || m_session->locallyWatchedWorktrees.contains(selected->id))
        return;
    const std::optional<WorkerInfo> worker = m_ports->worktreeWorker(*selected);
    if (!worker)
        return;
    LocalApiDirectoryPort& directory = localApi();
    // A session that exists (connecting, ready or being replaced) watches the
    // worktree itself once ready.
    if (directory.sessionOfWorker(worker->id) || !directory.hasEligibleEndpoint(worker))
        return;
    runDetached(watchWorktreeTask(*selected, m_ports->epoch()), "local worktree watch");
}

// Watches whatever is selected now, so callers need not pass a worktree. The session must belong
// to its worker and its grant must list it; without a grant nothing is sent.
QCoro::Task<> LocalFeedArea::watchSelectedWorktree(std::shared_ptr<LocalApiSessionPort> session)
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree || !session || session->workerId() != worktree->workerId)
        co_return;
    const std::optional<QSet<QString>> granted = session->grantWorktreeIds();
    if (!granted || !granted->contains(worktree->id))
        co_return;
    const QPointer<LocalFeedArea> self(this);
    // Noted before the wait, so that a call to watchSelectedWorktreeWhenReachable during it
    // returns early, and a close during it still counts the worktree as watched.
    noteWatchedWorktree(worktree->id);
    QCoro::Task<> watch = session->watchWorktree(worktree->id);
    co_await std::move(watch);
    if (!self)
        co_return;
    // The chat is read only after the wait, so a selection made meanwhile counts. It is subscribed
    // only if it belongs to the worktree just watched.
    const std::optional<Chat> chat = m_ports->selectedChat();
    if (chat && chat->worktreeId == worktree->id) {
        QCoro::Task<> subscribe = session->subscribeChat(chat->id);
        co_await std::move(subscribe);
    }
}

// ---- chats and runs ---------------------------------------------------------------------------

void LocalFeedArea::subscribeChatLocally(const Chat& chat)
{
    // A chat whose worktree is not in the list falls back to the selected worktree, whose worker
    // then gets the subscription.
    std::optional<Worktree> worktree = listedWorktree(m_ports->worktrees(), chat.worktreeId);
    if (!worktree)
        worktree = m_ports->selectedWorktree();
    if (!worktree || m_ports->isDemo())
        return;
    // Only a ready session is used; without one the call does nothing, and watchSelectedWorktree
    // subscribes the selected chat once a session is ready.
    if (const std::shared_ptr<LocalApiSessionPort> session
        = localApi().readySession(worktree->id, m_ports->worktreeWorker(*worktree)))
        runDetached(session->subscribeChat(chat.id), "local chat subscribe");
}

void LocalFeedArea::unsubscribeChatLocally(const QString& chatId)
{
    // No directory yet: no session can follow the chat.
    if (!m_session->localApi)
        return;
    // Asks the directory which sessions follow the chat instead of deriving one from its worktree,
    // so the chat's worktree need not be listed any more.
    for (const std::shared_ptr<LocalApiSessionPort>& session : m_session->localApi->sessionsFollowing(chatId))
        runDetached(session->unsubscribeChat(chatId), "local chat unsubscribe");
}

void LocalFeedArea::cancelRunLocally(const Chat& chat, const QString& jobId)
{
    if (m_ports->isDemo())
        return;
    // Unlike subscribing, this has no fallback to the selected worktree: a cancel goes only to the
    // worker the chat's own worktree is listed under.
    const std::optional<Worktree> worktree = listedWorktree(m_ports->worktrees(), chat.worktreeId);
    if (!worktree)
        return;
    if (const std::shared_ptr<LocalApiSessionPort> session
        = localApi().readySession(worktree->id, m_ports->worktreeWorker(*worktree)))
        runDetached(postLocalCancel(session, chat.id, jobId), "local cancel");
}

QCoro::Task<> LocalFeedArea::postLocalCancel(
    std::shared_ptr<LocalApiSessionPort> session, QString chatId, QString jobId)
{
    if (!session)
        co_return;
    // The chat's id is one encoded path segment; an id that cannot be one forms no route.
    std::optional<LocalRoute> route;
    // Chat id "c1" gives "/chats/c1/cancel". With no segment the route stays empty, requestLocal
    // fails with notReady, and the catch below absorbs it.
    if (const std::optional<QString> segment = RequestPath::encodeIdentifier(chatId))
        route = LocalRoute { QStringLiteral("/chats/") + *segment + QStringLiteral("/cancel"), {} };
    const QByteArray body = QJsonDocument(LocalCancelRequest { jobId }.toJson()).toJson(QJsonDocument::Compact);
    try {
        QCoro::Task<LocalCancelResponse> request
            = requestLocal<LocalCancelResponse>(session, QStringLiteral("POST"), route, body);
        // The reply is decoded but not looked at, so a worker answering accepted = false has the
        // same effect as one that agrees.
        co_await std::move(request);
    } catch (...) {
        // The service's own cancel runs beside this one; a refusal here changes nothing.
    }
}

// ---- expiry of provisional entries ------------------------------------------------------------

void LocalFeedArea::scheduleProvisionalSweep()
{
    PendingSweep& sweep = m_session->provisionalSweep;
    // Cancelled first, so at most one sweep is pending and none is left waiting when no entry
    // remains to expire.
    sweep.cancel();
    const std::optional<qint64> expiry = m_ports->provisional().nextExpiry(provisionalTimeToLiveSeconds);
    if (!expiry)
        return;
    // An entry already overdue gives a negative difference: expiry 10000 at time 10400 is -400,
    // which is raised to the shortest delay. That floor also keeps repeated sweeps from following
    // each other without pause.
    const qint64 delay = std::max(*expiry - m_ports->nowMilliseconds(), shortestSweepDelayMilliseconds);
    runDetached(
        sweepLater(QPointer<LocalFeedArea>(this), m_ports.get(), std::chrono::milliseconds(delay), sweep.start()),
        "provisional sweep");
}

void LocalFeedArea::sweepProvisional(qint64 now)
{
    // Uses the same time to live as nextExpiry in scheduleProvisionalSweep; with differing values
    // a sweep could wake before anything is due, or too late.
    const QSet<QString> expired = m_ports->expireProvisionalEvents(now, provisionalTimeToLiveSeconds);
    for (const QString& chatId : expired)
        m_ports->scheduleTranscriptFold(chatId);
    // Arms the sweep for the next entry still waiting; the chain stops when nextExpiry finds none.
    scheduleProvisionalSweep();
}

} // namespace zelmor
