/*
 * Decides whether a worker's loopback API may be used, opens and shares one session for it, and
 * reacts when that session ends. Callers come in through ensureSession, which joins a running
 * connect, reuses a ready session or runs openSession; the close callback leads to sessionClosed,
 * which marks the endpoint, plans a retry or starts a reconnect. The hashes of sessions, marks and
 * pending waits are the shared state, and callbacks can change them during a call, so they are
 * updated or copied before anything is closed or started. Coroutines keep only a weak pointer
 * across a wait and lock it again before touching members.
 */
#include "features/localworker/LocalApiDirectory.h"

#include "app/LocalHostIdentity.h"
#include "core/CancellableSleep.h"
#include "core/Clock.h"

#include <QHostAddress>

#include <algorithm>
#include <cmath>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

LocalApiDirectory::LocalApiDirectory(std::shared_ptr<HttpTransport> http, Timings timings)
    : m_http(std::move(http))
    , m_timings(timings)
{ }

LocalApiDirectory::~LocalApiDirectory()
{
    // Ends the waits of detached tasks early; they hold only weak pointers, so they stop once they
    // wake.
    for (CancellationSource& reconnect : m_reconnects)
        reconnect.cancel();
    for (PendingRetry& retry : m_retries)
        retry.cancel.cancel();
    // Callers may still share these sessions, so they are closed here rather than just released.
    // Their callbacks are cleared first, so that closing doesn't call back into a directory being
    // destroyed.
    const QHash<QString, std::shared_ptr<LocalApiSession>> sessions = std::exchange(m_sessions, {});
    for (const std::shared_ptr<LocalApiSession>& session : sessions) {
        session->onPush = nullptr;
        session->onClose = nullptr;
        session->close(u"replaced"_s);
    }
}

std::chrono::milliseconds LocalApiDirectory::reconnectDelay(int attempts)
{
    // Attempts 0, 1 and 4 give 2, 4 and 32 seconds; from 5 on, 64 is cut to 60. The clamp also
    // turns a negative count into 0 and keeps the power small.
    const double seconds = std::min(2.0 * std::pow(2.0, std::clamp(attempts, 0, 5)), 60.0);
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

bool LocalApiDirectory::isLoopbackEndpoint(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != "http"_L1 && scheme != "https"_L1 && scheme != "ws"_L1 && scheme != "wss"_L1)
        return false;
    // A URL that carries a user name or password is refused, even for a loopback host.
    if (!url.userInfo().isEmpty())
        return false;
    const QString host = url.host();
    if (host.compare("localhost"_L1, Qt::CaseInsensitive) == 0)
        return true;
    // Parses a literal address only and looks up no names, so any host name other than localhost
    // gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString LocalApiDirectory::endpointKey(const QString& workerId, const QUrl& audience)
{
    // With the audience in the key, a mark on one endpoint does not block the same worker once it
    // reports another audience.
    return workerId + u'|' + audience.toString(QUrl::FullyEncoded);
}

qint64 LocalApiDirectory::now() const
{
    // Marks are set and compared through this one clock, so an owner that installs its own
    // controls when they end.
    return m_policy.now ? m_policy.now() : SystemClock::shared().nowMilliseconds();
}

void LocalApiDirectory::install(LocalApiPolicy policy)
{
    // Replaces all the callbacks at once. The session callbacks set in openSession look the policy
    // up when they run, so open sessions use the new one too.
    m_policy = std::move(policy);
}

std::shared_ptr<LocalApiSessionPort> LocalApiDirectory::makeSession(LocalApiSessionSpec spec)
{
    LocalApiSession::Inputs inputs;
    inputs.workerId = spec.workerId;
    inputs.baseURL = spec.baseURL;
    inputs.audience = spec.audience;
    inputs.workerThumbprint = spec.workerThumbprint;
    inputs.mintTicket = std::move(spec.mintTicket);
    inputs.http = m_http;
    // The socket factory and the clock are copied as they are now; setting others later does not
    // change a session already made.
    inputs.makeSocket = m_makeSocket;
    inputs.now = m_policy.now;
    inputs.renewWait = m_timings.renewWait;
    return std::make_shared<LocalApiSession>(std::move(inputs));
}

// ---- eligibility ------------------------------------------------------------------------------

std::optional<LoopbackTransportDescriptor> LocalApiDirectory::eligibleEndpoint(
    const std::optional<WorkerInfo>& worker) const
{
    // The tests run from the worker's own state to the marks kept here, and the first that fails
    // decides. Nothing is changed, so this can be asked at any time.
    if (!worker || worker->status != WorkerStatus::online)
        return std::nullopt;
    if (!worker->capabilities || !worker->capabilities->loopbackTransport)
        return std::nullopt;
    const LoopbackTransportDescriptor& descriptor = *worker->capabilities->loopbackTransport;
    const std::optional<QUrl> base = descriptor.localApiBaseURL();
    // The address comes from the worker's report, so it has to name this computer before it is
    // used.
    if (!base || !isLoopbackEndpoint(*base))
        return std::nullopt;
    // A loopback address alone proves little, since a worker on another computer reports one too;
    // the host id has to match this computer.
    if (!descriptor.hostId || !isLocalWorkerHost(*descriptor.hostId, now()))
        return std::nullopt;
    // From here on both are present in a returned descriptor, and readySession dereferences the
    // audience without testing it again.
    if (!descriptor.audience || !descriptor.workerThumbprint)
        return std::nullopt;
    if (isMarkedUnreachable(worker->id, *descriptor.audience))
        return std::nullopt;
    return descriptor;
}

bool LocalApiDirectory::hasEligibleEndpoint(const std::optional<WorkerInfo>& worker) const
{
    return eligibleEndpoint(worker).has_value();
}

bool LocalApiDirectory::isMarkedUnreachable(const QString& workerId, const QUrl& audience) const
{
    const auto mark = m_unreachable.constFind(endpointKey(workerId, audience));
    // The mark ends at the very millisecond it names. An expired mark may stay in the hash without
    // effect, and the permanent one is the largest qint64, which the clock doesn't reach.
    return mark != m_unreachable.cend() && *mark > now();
}

// ---- sessions for callers ---------------------------------------------------------------------

std::shared_ptr<LocalApiSessionPort> LocalApiDirectory::sessionOfWorker(const QString& workerId) const
{
    return m_sessions.value(workerId);
}

std::shared_ptr<LocalApiSessionPort> LocalApiDirectory::readySession(
    const QString& worktreeId, const std::optional<WorkerInfo>& worker) const
{
    // Answers at once and never opens a session: null tells the caller to take another way for
    // this read.
    if (!worker || m_refusedWorktrees.contains(worktreeId))
        return nullptr;
    const std::optional<LoopbackTransportDescriptor> descriptor = eligibleEndpoint(worker);
    if (!descriptor)
        return nullptr;
    const std::shared_ptr<LocalApiSession> session = m_sessions.value(worker->id);
    // A session for an earlier audience is passed over here but left open; ensureSession is what
    // replaces it.
    if (!session || !session->isReadyWithToken() || session->audience() != *descriptor->audience)
        return nullptr;
    if (session->grant() && session->grant()->worktreeIds.contains(worktreeId))
        return session;
    // One quiet refresh per worktree is enough: without this test each read during a running
    // renewal would start another.
    if (m_grantRefreshAsked.contains(worktreeId))
        return nullptr;
    // The grant may not list the worktree yet: this read goes to the service
    // while the grant is refreshed for the next one.
    auto* self = const_cast<LocalApiDirectory*>(this);
    // The task runs up to its first wait before this returns, so refreshGrant has already noted
    // the worktree as asked when the next read comes.
    runDetached(self->refreshGrantQuietly(worktreeId, session), "local grant refresh");
    return nullptr;
}

// Drops the answer, since the caller has already gone on; what was learned is kept in the sets
// that refreshGrant updates.
QCoro::Task<> LocalApiDirectory::refreshGrantQuietly(QString worktreeId, std::shared_ptr<LocalApiSession> session)
{
    const std::weak_ptr<LocalApiDirectory> weak = weak_from_this();
    QCoro::Task<bool> refreshing = refreshGrant(std::move(worktreeId), std::move(session));
    co_await std::move(refreshing);
    Q_UNUSED(weak);
}

QCoro::Task<std::shared_ptr<LocalApiSessionPort>> LocalApiDirectory::sessionForWorktree(
    QString worktreeId, std::optional<WorkerInfo> worker)
{
    if (m_refusedWorktrees.contains(worktreeId))
        co_return std::shared_ptr<LocalApiSessionPort>();
    // Taken before the wait, because the directory may be destroyed while this is suspended;
    // afterwards members are reached only through the locked pointer.
    const std::weak_ptr<LocalApiDirectory> weak = weak_from_this();
    QCoro::Task<std::shared_ptr<LocalApiSession>> ensuring = ensureSession(std::move(worker));
    const std::shared_ptr<LocalApiSession> session = co_await std::move(ensuring);
    const std::shared_ptr<LocalApiDirectory> self = weak.lock();
    if (!self || !session)
        co_return std::shared_ptr<LocalApiSessionPort>();
    // A freshly opened session often needs no renewal, as its first grant may list the worktree
    // already.
    if (session->grant() && session->grant()->worktreeIds.contains(worktreeId))
        co_return session;
    QCoro::Task<bool> refreshing = self->refreshGrant(worktreeId, session);
    const bool granted = co_await std::move(refreshing);
    co_return granted ? std::shared_ptr<LocalApiSessionPort>(session) : std::shared_ptr<LocalApiSessionPort>();
}

QCoro::Task<bool> LocalApiDirectory::refreshGrant(QString worktreeId, std::shared_ptr<LocalApiSession> session)
{
    // Reads the session's current grant at each call, so the same test serves before and after the
    // renewal.
    const auto lists = [&] { return session->grant() && session->grant()->worktreeIds.contains(worktreeId); };
    if (lists())
        co_return true;
    if (m_refusedWorktrees.contains(worktreeId))
        co_return false;
    // Only the call that sets the note may draw a conclusion from its renewal. A second call that
    // overlaps it sees false here and changes neither set.
    const bool first = !m_grantRefreshAsked.contains(worktreeId);
    m_grantRefreshAsked.insert(worktreeId);
    const std::weak_ptr<LocalApiDirectory> weak = weak_from_this();
    QCoro::Task<LocalApiSession::Renewal> renewing = session->renew();
    const LocalApiSession::Renewal renewal = co_await std::move(renewing);
    // Tested before the directory is locked: the grant belongs to the session, so the answer holds
    // even if the directory has gone.
    if (lists())
        co_return true;
    const std::shared_ptr<LocalApiDirectory> self = weak.lock();
    if (!self)
        co_return false;
    if (renewal == LocalApiSession::Renewal::accepted) {
        // The worker issued a new grant without the worktree: that is its answer.
        if (first)
            self->m_refusedWorktrees.insert(worktreeId);
    } else if (first) {
        // A refused renewal, a lost answer or a wait that ran out says nothing
        // about the worktree: the next read or watch asks again.
        self->m_grantRefreshAsked.remove(worktreeId);
    }
    co_return false;
}

QCoro::Task<std::shared_ptr<LocalApiSession>> LocalApiDirectory::ensureSession(std::optional<WorkerInfo> worker)
{
    const std::optional<LoopbackTransportDescriptor> descriptor = eligibleEndpoint(worker);
    if (!descriptor)
        co_return std::shared_ptr<LocalApiSession>();
    const std::optional<QUrl> base = descriptor->localApiBaseURL();
    if (!base || !descriptor->audience)
        co_return std::shared_ptr<LocalApiSession>();
    const QString workerId = worker->id;
    // Must come before the look at m_sessions: openSession stores its session there before it is
    // ready, and a second caller would otherwise take it for a stale one and close it.
    if (const auto pending = m_connecting.constFind(workerId); pending != m_connecting.cend()) {
        const SharedTask<std::shared_ptr<LocalApiSession>> shared = *pending;
        QCoro::Task<std::shared_ptr<LocalApiSession>> waiting = shared.result();
        co_return co_await std::move(waiting);
    }
    if (const std::shared_ptr<LocalApiSession> existing = m_sessions.value(workerId)) {
        if (existing->audience() == *descriptor->audience && existing->isReadyWithToken())
            co_return existing;
        // Removed before the close, so that sessionClosed finds no entry to drop. The reason
        // "replaced" keeps it from marking the endpoint or planning a reconnect.
        m_sessions.remove(workerId);
        existing->close(u"replaced"_s);
    }
    const SharedTask<std::shared_ptr<LocalApiSession>> shared
        = SharedTask<std::shared_ptr<LocalApiSession>>::start(openSession(workerId, *descriptor, *base, false));
    // A connect that ended without waiting, for instance because no session could be made, is not
    // recorded, so nobody joins a finished attempt.
    if (!shared.isFinished())
        m_connecting.insert(workerId, shared);
    const std::weak_ptr<LocalApiDirectory> weak = weak_from_this();
    QCoro::Task<std::shared_ptr<LocalApiSession>> waiting = shared.result();
    std::shared_ptr<LocalApiSession> session = co_await std::move(waiting);
    if (const std::shared_ptr<LocalApiDirectory> self = weak.lock()) {
        // Erases only this call's own entry: closeAll may have cleared the hash during the wait,
        // and a newer connect for the worker may stand there now.
        if (const auto entry = self->m_connecting.constFind(workerId);
            entry != self->m_connecting.cend() && *entry == shared)
            self->m_connecting.erase(entry);
    }
    co_return session;
}

QCoro::Task<std::shared_ptr<LocalApiSession>> LocalApiDirectory::openSession(
    QString workerId, LoopbackTransportDescriptor descriptor, QUrl baseURL, bool reconnecting)
{
    if (!m_policy.makeSession)
        co_return std::shared_ptr<LocalApiSession>();
    // Sessions come from the owner's callback as the port type; anything but a LocalApiSession
    // counts as no session.
    const std::shared_ptr<LocalApiSession> session
        = std::dynamic_pointer_cast<LocalApiSession>(m_policy.makeSession(workerId, descriptor, baseURL));
    if (!session)
        co_return std::shared_ptr<LocalApiSession>();
    // Stored before it is ready, so closeAll and the destructor can reach it while it connects.
    m_sessions.insert(workerId, session);
    const std::weak_ptr<LocalApiDirectory> weak = weak_from_this();
    session->onPush = [weak, workerId](const LocalServerFrame& frame) {
        if (const std::shared_ptr<LocalApiDirectory> self = weak.lock(); self && self->m_policy.onPush)
            self->m_policy.onPush(workerId, frame);
    };
    // Weak, because the callback is stored in the session itself and a strong pointer would keep
    // it alive for good.
    const std::weak_ptr<LocalApiSession> weakSession = session;
    const QUrl audience = descriptor.audience.value_or(QUrl());
    // The reconnecting flag is bound here so that a failed reconnect counts as a lost session and
    // backs off again, instead of being marked like a failed first connect.
    session->onClose
        = [weak, weakSession, workerId, audience, reconnecting](const QString& reason, const QSet<QString>& chats) {
              if (const std::shared_ptr<LocalApiDirectory> self = weak.lock())
                  self->sessionClosed(reason, chats, weakSession, workerId, audience, reconnecting);
          };
    try {
        QCoro::Task<> connecting = session->connect(m_timings.pingTimeout, m_timings.helloTimeout);
        co_await std::move(connecting);
    } catch (...) {
        // The session closed itself and told `onClose` why.
    }
    const std::shared_ptr<LocalApiDirectory> self = weak.lock();
    // Readiness decides, not whether the connect threw: the session may also have been closed
    // while this was waiting.
    if (!self || !session->isReadyWithToken())
        co_return std::shared_ptr<LocalApiSession>();
    // A success resets the backoff, so the next loss starts again at 2 seconds. The owner is told
    // only after that.
    self->m_reconnectAttempts.remove(workerId);
    if (self->m_policy.onReady)
        self->m_policy.onReady(workerId, session);
    co_return session;
}

QList<std::shared_ptr<LocalApiSessionPort>> LocalApiDirectory::sessionsFollowing(const QString& chatId) const
{
    QList<std::shared_ptr<LocalApiSessionPort>> following;
    for (const std::shared_ptr<LocalApiSession>& session : m_sessions) {
        if (session->subscribedChats().contains(chatId))
            following.append(session);
    }
    return following;
}

// ---- losing sessions --------------------------------------------------------------------------

void LocalApiDirectory::sessionClosed(const QString& reason, const QSet<QString>& chats,
    const std::weak_ptr<LocalApiSession>& session, const QString& workerId, const QUrl& audience, bool reconnecting)
{
    // May be null when the session is already gone; then only the reconnecting flag can tell that
    // it had been ready.
    const std::shared_ptr<LocalApiSession> closed = session.lock();
    const bool wasReady = reconnecting || (closed && closed->wasReady());
    // A newer session may already hold the worker's place, and it must not be removed by the close
    // of the old one.
    if (closed && m_sessions.value(workerId) == closed)
        m_sessions.remove(workerId);
    // "replaced" is the directory's own close and has no consequences. Otherwise the order of the
    // cases matters: a revocation blocks the endpoint even after a ready session, a lost ready
    // session is reconnected without a mark, a first connect that failed in passing gets a timed
    // mark, and any other reason a permanent one.
    if (reason != "replaced"_L1) {
        const QString key = endpointKey(workerId, audience);
        if (reason.startsWith("revoked:"_L1))
            m_unreachable.insert(key, permanentMark);
        else if (wasReady)
            reconnect(workerId, false);
        else if (reason == "unreachable"_L1 || reason == "ticket_failed"_L1 || reason == "socket_closed"_L1
            || reason == "handshake_timeout"_L1) {
            // With the default of 60'000, a failure at 1'000'000 blocks the endpoint until
            // 1'060'000; the retry below waits equally long.
            m_unreachable.insert(key, now() + m_timings.unreachableMarkMs);
            // A passing failure is no answer: the worker is tried again once the mark ends.
            retryAfterMark(workerId, audience, false);
        } else
            m_unreachable.insert(key, permanentMark);
    }
    // Comes last and for replaced sessions too, so an owner that asks for a session from inside
    // the callback meets the updated marks and entries.
    if (m_policy.onClose)
        m_policy.onClose(workerId, chats);
}

void LocalApiDirectory::reconnect(const QString& workerId, bool immediately)
{
    // At most one reconnect waits per worker; the older one is cancelled and the new one takes its
    // place.
    if (auto pending = m_reconnects.find(workerId); pending != m_reconnects.end()) {
        pending->cancel();
        m_reconnects.erase(pending);
    }
    // The delay uses the count before the increase: the first loss waits 2 seconds, and if that
    // reconnect fails, sessionClosed comes back here and the next waits 4.
    const int attempts = m_reconnectAttempts.value(workerId);
    m_reconnectAttempts.insert(workerId, attempts + 1);
    const std::chrono::milliseconds delay = immediately ? std::chrono::milliseconds(0) : reconnectDelay(attempts);
    CancellationSource cancel;
    // Stored before the task starts: without a delay it runs at once and removes this entry, which
    // would otherwise be added afterwards and stay behind.
    m_reconnects.insert(workerId, cancel);
    runDetached(runReconnect(workerId, delay, cancel.token()), "local session reconnect");
}

QCoro::Task<> LocalApiDirectory::runReconnect(
    QString workerId, std::chrono::milliseconds delay, CancellationToken cancel)
{
    const std::weak_ptr<LocalApiDirectory> weak = weak_from_this();
    if (delay.count() > 0) {
        // A cancelled wait ends at once rather than keeping its task until the delay has passed.
        QCoro::Task<> sleeping = m_reconnectSleep ? m_reconnectSleep(delay) : sleepFor(delay, cancel);
        try {
            co_await std::move(sleeping);
        } catch (const OperationCancelled&) {
            co_return;
        }
    }
    std::shared_ptr<LocalApiDirectory> self = weak.lock();
    // A replaced sleep doesn't get the token and may end normally after a cancel, so it is tested
    // again. A cancelled task must stop before the removal below, as the entry may belong to its
    // successor.
    if (!self || cancel.isCancelled())
        co_return;
    self->m_reconnects.remove(workerId);
    // Asked after the wait, since the owner's interest may have ended meanwhile; the worker is
    // looked up afresh below for the same reason.
    if (!self->m_policy.wants || !self->m_policy.wants(workerId))
        co_return;
    // Another caller has opened a session during the wait, and opening a second would overwrite
    // it.
    if (self->m_sessions.contains(workerId))
        co_return;
    const std::optional<WorkerInfo> worker
        = self->m_policy.workerLookup ? self->m_policy.workerLookup(workerId) : std::nullopt;
    const std::optional<LoopbackTransportDescriptor> descriptor = self->eligibleEndpoint(worker);
    const std::optional<QUrl> base = descriptor ? descriptor->localApiBaseURL() : std::nullopt;
    if (!descriptor || !base || !descriptor->audience)
        co_return;
    QCoro::Task<std::shared_ptr<LocalApiSession>> opening = self->openSession(workerId, *descriptor, *base, true);
    // Lets go of the directory before the long wait, so that a connect in progress does not keep
    // it alive.
    self.reset();
    co_await std::move(opening);
}

void LocalApiDirectory::retryAfterMark(const QString& workerId, const QUrl& audience, bool immediately)
{
    if (auto pending = m_retries.find(workerId); pending != m_retries.end()) {
        pending->cancel.cancel();
        m_retries.erase(pending);
    }
    // As long as the mark itself, unless reconnectPending wants the retry now.
    const std::chrono::milliseconds delay
        = immediately ? std::chrono::milliseconds(0) : std::chrono::milliseconds(m_timings.unreachableMarkMs);
    CancellationSource cancel;
    // As in reconnect, stored before the start because a retry without delay removes it at once.
    m_retries.insert(workerId, PendingRetry { cancel, audience });
    runDetached(runRetry(workerId, audience, delay, cancel.token()), "local session retry");
}

QCoro::Task<> LocalApiDirectory::runRetry(
    QString workerId, QUrl audience, std::chrono::milliseconds delay, CancellationToken cancel)
{
    const std::weak_ptr<LocalApiDirectory> weak = weak_from_this();
    if (delay.count() > 0) {
        QCoro::Task<> sleeping = m_reconnectSleep ? m_reconnectSleep(delay) : sleepFor(delay, cancel);
        try {
            co_await std::move(sleeping);
        } catch (const OperationCancelled&) {
            co_return;
        }
    }
    std::shared_ptr<LocalApiDirectory> self = weak.lock();
    if (!self || cancel.isCancelled())
        co_return;
    self->m_retries.remove(workerId);
    // The mark this retry waited for is over, whatever the timer's precision;
    // a permanent one, set meanwhile, stays.
    const QString key = endpointKey(workerId, audience);
    // A timer that fires slightly early would find the mark still standing, and eligibleEndpoint
    // would refuse the worker without planning another retry.
    if (const auto mark = self->m_unreachable.constFind(key);
        mark != self->m_unreachable.cend() && *mark != permanentMark)
        self->m_unreachable.erase(mark);
    if (!self->m_policy.wants || !self->m_policy.wants(workerId))
        co_return;
    // A connect in progress will report its own result, so the retry leaves it alone.
    if (self->m_sessions.contains(workerId) || self->m_connecting.contains(workerId))
        co_return;
    const std::optional<WorkerInfo> worker
        = self->m_policy.workerLookup ? self->m_policy.workerLookup(workerId) : std::nullopt;
    // A first connect again: when it fails for a passing reason it marks the
    // endpoint and plans the next retry; once ready the owner hears of it.
    QCoro::Task<std::shared_ptr<LocalApiSession>> connecting = self->ensureSession(worker);
    self.reset();
    co_await std::move(connecting);
}

void LocalApiDirectory::reconnectPending()
{
    // Copied, because reconnect changes the hash while the loop runs.
    const QList<QString> workers = m_reconnects.keys();
    // Timed marks go first: the tasks started below ask eligibleEndpoint at once and would be
    // turned away. Permanent marks stay.
    for (auto mark = m_unreachable.begin(); mark != m_unreachable.end();) {
        if (*mark == permanentMark)
            ++mark;
        else
            mark = m_unreachable.erase(mark);
    }
    for (const QString& workerId : workers) {
        // The backoff starts over: this attempt runs without delay, and if it fails the next waits
        // 4 seconds, since reconnect raises the count to 1.
        m_reconnectAttempts.insert(workerId, 0);
        reconnect(workerId, true);
    }
    // A copy again, as retryAfterMark replaces entries in the original.
    const QHash<QString, PendingRetry> retries = m_retries;
    for (auto retry = retries.cbegin(); retry != retries.cend(); ++retry)
        retryAfterMark(retry.key(), retry->audience, true);
}

void LocalApiDirectory::closeAll()
{
    // Callers waiting on a connect hold their own copy of the shared task, so they still get its
    // result.
    m_connecting.clear();
    for (CancellationSource& pending : m_reconnects)
        pending.cancel();
    m_reconnects.clear();
    m_reconnectAttempts.clear();
    for (PendingRetry& pending : m_retries)
        pending.cancel.cancel();
    m_retries.clear();
    // Emptied before the closes, so sessionClosed does not change the hash being walked. Unlike in
    // the destructor the callbacks stay set, so the owner can hear of these closes.
    const QHash<QString, std::shared_ptr<LocalApiSession>> sessions = std::exchange(m_sessions, {});
    for (const std::shared_ptr<LocalApiSession>& session : sessions)
        session->close(u"replaced"_s);
    // Permanent marks and refused worktrees go as well, so the next use starts with nothing held
    // against any endpoint.
    m_unreachable.clear();
    m_refusedWorktrees.clear();
    m_grantRefreshAsked.clear();
}

QCoro::Task<> LocalApiDirectory::handleRequestFailure(
    std::exception_ptr failure, QString worktreeId, std::optional<WorkerInfo> worker)
{
    if (!worker || !failure)
        co_return;
    // Without a session there is nothing to renew or close, so the failure has no effect here.
    const std::shared_ptr<LocalApiSession> session = m_sessions.value(worker->id);
    if (!session)
        co_return;
    std::optional<LocalApiFailure> local;
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr; anything but a
        // LocalApiFailure is swallowed and ignored.
        std::rethrow_exception(failure);
    } catch (const LocalApiFailure& caught) {
        local = caught;
    } catch (...) { }
    if (!local)
        co_return;
    // The session itself still works and only its grant lacks the worktree, so it is renewed and
    // not closed. A 403 with another text, like other HTTP errors except 401, changes nothing.
    if (local->kind() == LocalApiFailure::Kind::http && local->status() == 403
        && local->text() == "worktree_not_granted"_L1) {
        QCoro::Task<bool> refreshing = refreshGrant(std::move(worktreeId), session);
        co_await std::move(refreshing);
    } else if (local->kind() == LocalApiFailure::Kind::http && local->status() == 401) {
        // The reason is not "replaced", so once it reaches sessionClosed, a session that had been
        // ready is reconnected with backoff; the same holds for the transport case below.
        session->close(u"unauthorized"_s);
    } else if (local->kind() == LocalApiFailure::Kind::transport) {
        session->close(u"request_transport"_s);
    }
}

} // namespace zelmor
