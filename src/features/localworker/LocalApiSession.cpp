/*
 * Runs one authenticated session over a local websocket, from the first ping through token
 * renewals to the close, plus HTTP requests that carry the session's token. connect() must succeed
 * first, because renewals, watches, subscriptions and requests need the ready state and the token
 * it stores. Hello and renewal each park a coroutine on a waiter, which handleMessage(), a timer,
 * a failed send or close() resolves. Each accepted answer replaces token, expiry and grant, then
 * schedules the next renewal. Coroutines hold a strong or weak pointer to the session, or copy
 * what they need, since it can close or lose its owners while they are suspended.
 */
#include "features/localworker/LocalApiSession.h"

#include "core/CancellableSleep.h"
#include "core/Clock.h"
#include "core/Wakeup.h"
#include "networking/NetworkError.h"

#include <QStringList>
#include <QTimer>

#include <cmath>
#include <limits>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

// The arguments are taken by value because they must live in the coroutine frame across the wait.
// A missing minter fails the task, so callers handle it in the same catch as a failed mint.
QCoro::Task<LocalSessionTicketResponse> mintThrough(
    std::function<QCoro::Task<LocalSessionTicketResponse>(QString, QUrl)> mint, QString workerId, QUrl audience)
{
    if (!mint)
        throw LocalApiFailure::notReady();
    QCoro::Task<LocalSessionTicketResponse> minting = mint(std::move(workerId), std::move(audience));
    co_return co_await std::move(minting);
}

// Whether the ping's attempt ended well; the ticket is waited for either way.
QCoro::Task<bool> pingQuietly(QPointer<LocalApiSocket> socket, std::chrono::milliseconds timeout)
{
    if (!socket)
        co_return false;
    // A time-out and a lost connection both arrive as exceptions and become false here, so
    // connect() can go on to collect the ticket before it decides.
    try {
        QCoro::Task<> ping = socket->ping(timeout);
        co_await std::move(ping);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace

// One pending hello or renew answer: the first of answer, time-out, send
// failure or close resolves it.
struct LocalApiSession::Waiter {
    // Null once the waiting coroutine has finished, so a late outcome has nothing left to wake.
    QPointer<Wakeup> wakeup;
    // resolveWaiter() fills this or `error` before it wakes the coroutine, which keeps its own
    // reference to the waiter and reads the result after the slot is emptied.
    std::optional<LocalSessionAnswer> answer;
    std::exception_ptr error;
};

// Socket factory, clock and sleep get defaults here. The ticket minter and the HTTP transport get
// none, so they are checked where they are used and a missing one becomes a `notReady` failure.
LocalApiSession::LocalApiSession(Inputs inputs)
    : m_inputs(std::move(inputs))
{
    if (!m_inputs.makeSocket)
        m_inputs.makeSocket = [](const QUrl& url) -> LocalApiSocket* { return new WebSocketLocalApiSocket(url); };
    if (!m_inputs.now)
        m_inputs.now = [] { return SystemClock::shared().nowMilliseconds(); };
    if (!m_inputs.sleep)
        m_inputs.sleep = [](std::chrono::milliseconds duration, CancellationToken cancel) {
            return sleepFor(duration, std::move(cancel));
        };
}

LocalApiSession::~LocalApiSession()
{
    if (m_renewTimer)
        m_renewTimer->cancel();
    // The socket is a raw pointer from the factory, and this session disposes of it. Signals are
    // cut before the cancel so that the ending it causes reaches no handler, and deletion is
    // deferred because a signal of that socket may still be on the stack.
    if (m_socket) {
        m_socket->disconnect();
        m_socket->cancel();
        m_socket->deleteLater();
    }
}

std::optional<QUrl> LocalApiSession::webSocketURL(const QUrl& baseURL)
{
    if (!baseURL.isValid())
        return std::nullopt;
    QUrl url = baseURL;
    const QString scheme = url.scheme().toLower();
    if (scheme == "http"_L1 || scheme == "ws"_L1)
        url.setScheme(u"ws"_s);
    else if (scheme == "https"_L1 || scheme == "wss"_L1)
        url.setScheme(u"wss"_s);
    else
        return std::nullopt;
    // The path is read and written in encoded form, so an escape already in the base path stays as
    // it is. Qt's default decoded mode would turn "%2F" into "%252F".
    url.setPath(url.path(QUrl::FullyEncoded) + localSocketRoute().path, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The lead is taken from the nominal lifetime, not from the token's real one. With no failures it
// is 0.2 × 900,000 = 180,000 ms, so expiry at 1,000,000 and now at 100,000 give a delay of
// 720,000. After one failure the lead is 90,000, after two 45,000.
std::optional<qint64> LocalApiSession::renewDelay(int failedAttempts, qint64 expiresAt, qint64 now)
{
    static constexpr double fractions[] = { 0.8, 0.9, 0.95 };
    if (failedAttempts < 0 || failedAttempts > 2)
        return std::nullopt;
    const auto lead = qint64(std::llround((1.0 - fractions[failedAttempts]) * double(nominalTokenLifetimeMs)));
    // Saturating: an expiry far in the past or future must not wrap.
    const double delay = double(expiresAt) - double(lead) - double(now);
    // Zero means renew at once: the lead has already begun or the token has expired.
    if (delay <= 0)
        return 0;
    if (delay >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    // The floating-point value only picks the case; the result itself is computed in whole
    // milliseconds.
    return expiresAt - lead - now;
}

std::optional<QSet<QString>> LocalApiSession::grantWorktreeIds() const
{
    // No grant exists until a hello is accepted. close() leaves the last one in place, so a value
    // here does not mean the session is still open.
    if (!m_grant)
        return std::nullopt;
    return QSet<QString>(m_grant->worktreeIds.cbegin(), m_grant->worktreeIds.cend());
}

bool LocalApiSession::bindingMatches(const LocalSessionTicketResponse& ticket) const
{
    // The audience is compared as exact encoded text, so even a difference of one trailing slash
    // counts as a mismatch.
    return ticket.audience == m_inputs.audience.toString(QUrl::FullyEncoded)
        && ticket.workerThumbprint == m_inputs.workerThumbprint;
}

// ---- opening --------------------------------------------------------------------------------

QCoro::Task<> LocalApiSession::connect(std::chrono::milliseconds pingTimeout, std::chrono::milliseconds helloTimeout)
{
    // A second call returns quietly, even while the first is still running; it neither waits for
    // that one nor reports its outcome.
    if (m_state.kind != State::Kind::connecting || m_socket)
        co_return;
    // Members are used after every wait below, so the session must outlive its other owners until
    // this coroutine ends. This needs the session to be held by a shared_ptr.
    const std::shared_ptr<LocalApiSession> keep = shared_from_this();
    // Closing comes before the throw, so onClose has already run when the caller sees the
    // exception.
    const auto fail = [this](const QString& reason) {
        close(reason);
        return LocalApiFailure::rejected(reason);
    };

    const std::optional<QUrl> url = webSocketURL(m_inputs.baseURL);
    if (!url)
        throw fail(u"invalid_endpoint"_s);
    m_socket = m_inputs.makeSocket(*url);
    m_socket->resume();

    // The ticket is minted while the ping runs.
    const SharedTask<LocalSessionTicketResponse> minting
        = SharedTask<LocalSessionTicketResponse>::start(mintThrough(m_inputs.mintTicket, workerId(), audience()));
    QCoro::Task<bool> pinging = pingQuietly(m_socket, pingTimeout);
    const bool reachable = co_await std::move(pinging);
    std::optional<LocalSessionTicketResponse> ticket;
    try {
        QCoro::Task<LocalSessionTicketResponse> waiting = minting.result();
        ticket = co_await std::move(waiting);
    } catch (...) { }
    // Someone may have closed the session during the two waits. The reason given then is reported,
    // not one derived from the ping or ticket.
    if (m_state.kind == State::Kind::closed)
        throw LocalApiFailure::rejected(m_state.reason);
    // When both ping and ticket fail, the unreachable worker is the reason reported.
    if (!reachable)
        throw fail(u"unreachable"_s);
    if (!ticket)
        throw fail(u"ticket_failed"_s);
    if (!bindingMatches(*ticket))
        throw fail(u"ticket_binding_mismatch"_s);

    // From here on the socket's messages are read, and its end closes the session.
    const std::weak_ptr<LocalApiSession> weak = weak_from_this();
    // The handlers hold the session weakly, so an open socket does not keep it alive. They are in
    // place before hello is sent, so its answer cannot slip past.
    QObject::connect(m_socket, &LocalApiSocket::received, m_socket, [weak](const QString& text) {
        if (const std::shared_ptr<LocalApiSession> self = weak.lock())
            self->handleMessage(text);
    });
    QObject::connect(m_socket, &LocalApiSocket::ended, m_socket, [weak] {
        if (const std::shared_ptr<LocalApiSession> self = weak.lock())
            self->close(u"socket_closed"_s);
    });

    std::optional<LocalSessionAnswer> answer;
    try {
        QCoro::Task<LocalSessionAnswer> waiting
            = awaitAnswer(helloTimeout, false, LocalClientFrame::helloTicket(ticket->ticket));
        answer = co_await std::move(waiting);
    } catch (...) { }
    if (!answer) {
        // Still connecting means the wait ran out or hello could not be sent; both are reported as
        // a handshake time-out. Otherwise the session was closed during the wait.
        const QString reason = m_state.kind == State::Kind::connecting ? u"handshake_timeout"_s : u"socket_closed"_s;
        throw fail(reason);
    }
    if (const auto* accepted = std::get_if<LocalSessionAnswer::Accepted>(&answer->outcome)) {
        m_token = accepted->token;
        m_expiresAt = accepted->expiresAt;
        m_grant = accepted->grant;
        // Token, expiry and grant are stored before the state turns ready, and the attempt count
        // is reset before scheduling, because scheduleRenewal() works out its delay from the
        // expiry and that count.
        m_state = State { State::Kind::ready, {} };
        // Stays true after a close, so a session that once worked can be told from one that never
        // opened.
        m_wasReady = true;
        m_renewAttempts = 0;
        scheduleRenewal();
        co_return;
    }
    const auto code = std::get<LocalSessionRejectCode>(answer->outcome);
    throw fail(u"rejected:"_s + rawValue(code));
}

// ---- answers ----------------------------------------------------------------------------------

QCoro::Task<LocalSessionAnswer> LocalApiSession::awaitAnswer(
    std::chrono::milliseconds timeout, bool renewal, LocalClientFrame frame)
{
    const std::shared_ptr<LocalApiSession> keep = shared_from_this();
    WakeupPtr wakeup(new Wakeup);
    auto waiter = std::make_shared<Waiter>();
    waiter->wakeup = wakeup.get();
    (renewal ? m_renewWaiter : m_helloWaiter) = waiter;
    // The waiter is already in its slot before the frame goes out, so an answer or send failure
    // that comes at once still finds it. Hello and renewal have separate slots, so neither can
    // take the other's answer.
    const std::weak_ptr<LocalApiSession> weak = weak_from_this();
    // The wakeup is the timer's context object, so the timer goes when this coroutine ends.
    // Comparing the slot with this very waiter keeps an old time-out from ending a newer wait.
    QTimer::singleShot(timeout, wakeup.get(), [weak, renewal, waiter] {
        const std::shared_ptr<LocalApiSession> self = weak.lock();
        if (self && (renewal ? self->m_renewWaiter : self->m_helloWaiter) == waiter)
            self->resolveWaiter(
                renewal, std::nullopt, std::make_exception_ptr(LocalApiFailure::rejected(u"handshake_timeout"_s)));
    });
    // Sent detached, so that the time-out also covers a send that hangs.
    runDetached(sendForWaiter(std::move(frame), renewal), "local session send");
    co_await wakeup->wait();
    if (waiter->error)
        std::rethrow_exception(waiter->error);
    if (!waiter->answer)
        throw LocalApiFailure::rejected(u"handshake_timeout"_s);
    co_return *waiter->answer;
}

// Only a failure resolves the waiter here. A successful send proves nothing about the answer, so
// the wait goes on.
QCoro::Task<> LocalApiSession::sendForWaiter(LocalClientFrame frame, bool renewal)
{
    const std::weak_ptr<LocalApiSession> weak = weak_from_this();
    try {
        QCoro::Task<> sending = send(std::move(frame));
        co_await std::move(sending);
    } catch (...) {
        if (const std::shared_ptr<LocalApiSession> self = weak.lock())
            self->resolveWaiter(renewal, std::nullopt, std::current_exception());
    }
}

void LocalApiSession::resolveWaiter(bool renewal, std::optional<LocalSessionAnswer> answer, std::exception_ptr error)
{
    std::shared_ptr<Waiter> waiter;
    // Emptying the slot first is what makes the first outcome win: a later answer, time-out or
    // close finds no waiter and returns.
    waiter.swap(renewal ? m_renewWaiter : m_helloWaiter);
    if (!waiter)
        return;
    waiter->answer = std::move(answer);
    waiter->error = std::move(error);
    if (waiter->wakeup)
        waiter->wakeup->wake(Wakeup::Reason::woken);
}

void LocalApiSession::handleMessage(const QString& text)
{
    const std::optional<LocalIncomingFrame> frame = decodeLocalIncomingFrame(text);
    // Text that does not decode is ignored and leaves the session open.
    if (!frame)
        return;
    if (const auto* answer = std::get_if<LocalSessionAnswer>(&*frame)) {
        // An answer that nobody waits for, such as one arriving after the time-out, is dropped by
        // resolveWaiter().
        resolveWaiter(answer->renewal, *answer, nullptr);
    } else if (const auto* push = std::get_if<LocalServerFrame>(&*frame)) {
        if (onPush)
            onPush(*push);
    } else if (const auto* revoked = std::get_if<LocalRevoked>(&*frame)) {
        close(u"revoked:"_s + revoked->code);
    }
}

QCoro::Task<> LocalApiSession::send(LocalClientFrame frame)
{
    // Holds before connect() has made a socket and again after close() has cleared it.
    if (!m_socket)
        throw LocalApiFailure::notReady();
    QCoro::Task<> sending = m_socket->send(frame.text());
    co_await std::move(sending);
}

void LocalApiSession::sendQuietly(LocalClientFrame frame)
{
    runDetached(
        [](std::shared_ptr<LocalApiSession> self, LocalClientFrame sent) -> QCoro::Task<> {
            try {
                QCoro::Task<> sending = self->send(std::move(sent));
                co_await std::move(sending);
            } catch (...) {
                // A watch or subscription that did not go out is not reported.
            }
        }(shared_from_this(), std::move(frame)),
        "local session frame");
}

// ---- renewal ----------------------------------------------------------------------------------

void LocalApiSession::scheduleRenewal()
{
    // Keeps at most one renewal timer pending. When a timed renewal gets here it cancels its own
    // source, which does it no harm, as renewLater() is by then past its last look at the token.
    if (m_renewTimer)
        m_renewTimer->cancel();
    m_renewTimer.reset();
    const std::optional<qint64> delay = renewDelay(m_renewAttempts, m_expiresAt, m_inputs.now());
    // After three failures in a row no timer is left. The session stays ready with its present
    // token, and a direct call to renew() can still start the cycle again.
    if (!delay)
        return;
    m_renewTimer.emplace();
    runDetached(renewLater(std::chrono::milliseconds(*delay), m_renewTimer->token()), "local session renewal");
}

QCoro::Task<> LocalApiSession::renewLater(std::chrono::milliseconds delay, CancellationToken cancel)
{
    // The session is held weakly during the sleep, so a pending renewal does not keep it alive.
    // The sleep function is copied because it must outlast the task it started, even if the
    // session goes.
    const std::weak_ptr<LocalApiSession> weak = weak_from_this();
    const Sleep sleep = m_inputs.sleep;
    try {
        QCoro::Task<> sleeping = sleep(delay, cancel);
        co_await std::move(sleeping);
    } catch (const OperationCancelled&) {
        co_return;
    }
    const std::shared_ptr<LocalApiSession> self = weak.lock();
    // Checked again because the cancel can come after the sleep has ended but before this
    // coroutine resumes.
    if (!self || cancel.isCancelled())
        co_return;
    QCoro::Task<Renewal> renewing = self->renew();
    co_await std::move(renewing);
}

QCoro::Task<LocalApiSession::Renewal> LocalApiSession::renew()
{
    const std::shared_ptr<LocalApiSession> keep = shared_from_this();
    // Readiness is checked only when a new renewal starts; a caller who finds one running joins it
    // and gets its result.
    if (!m_renewInFlight.isValid() || m_renewInFlight.isFinished()) {
        if (!isReadyWithToken())
            co_return Renewal::unanswered;
        m_renewInFlight = SharedTask<Renewal>::start(performRenew());
    }
    const SharedTask<Renewal> inFlight = m_renewInFlight;
    QCoro::Task<Renewal> waiting = inFlight.result();
    co_return co_await std::move(waiting);
}

QCoro::Task<LocalApiSession::Renewal> LocalApiSession::performRenew()
{
    const std::shared_ptr<LocalApiSession> keep = shared_from_this();
    // Counts the failure and plans the next, later try. A session that has closed meanwhile gets
    // no new timer.
    const auto failed = [this] {
        if (isReadyWithToken()) {
            ++m_renewAttempts;
            scheduleRenewal();
        }
    };
    std::optional<LocalSessionTicketResponse> ticket;
    try {
        QCoro::Task<LocalSessionTicketResponse> minting = mintThrough(m_inputs.mintTicket, workerId(), audience());
        ticket = co_await std::move(minting);
    } catch (...) { }
    if (!ticket) {
        failed();
        co_return Renewal::unanswered;
    }
    // A ticket bound to another audience or worker ends the session instead of counting as a
    // failed attempt.
    if (!bindingMatches(*ticket)) {
        close(u"ticket_binding_mismatch"_s);
        co_return Renewal::unanswered;
    }
    std::optional<LocalSessionAnswer> answer;
    try {
        QCoro::Task<LocalSessionAnswer> waiting
            = awaitAnswer(m_inputs.renewWait, true, LocalClientFrame::renew(ticket->ticket));
        answer = co_await std::move(waiting);
    } catch (...) { }
    if (!answer) {
        failed();
        co_return Renewal::unanswered;
    }
    // A close can follow an answer that was already taken, so the state is checked again before a
    // token is stored.
    if (m_state.kind == State::Kind::closed)
        co_return Renewal::unanswered;
    Renewal outcome = Renewal::refused;
    if (const auto* accepted = std::get_if<LocalSessionAnswer::Accepted>(&answer->outcome)) {
        m_token = accepted->token;
        m_expiresAt = accepted->expiresAt;
        m_grant = accepted->grant;
        const QSet<QString> granted(accepted->grant.worktreeIds.cbegin(), accepted->grant.worktreeIds.cend());
        // Forgets watches the new grant no longer covers: watching A and B under a grant of B and
        // C leaves B. C is not watched until someone asks for it.
        m_watchedWorktrees.intersect(granted);
        m_renewAttempts = 0;
        outcome = Renewal::accepted;
    } else {
        // A refusal keeps the old token and the ready state, and counts like a missing answer
        // toward the limit of three.
        ++m_renewAttempts;
    }
    scheduleRenewal();
    co_return outcome;
}

// ---- watches and subscriptions ----------------------------------------------------------------

QCoro::Task<> LocalApiSession::watchWorktree(QString worktreeId)
{
    if (!isReadyWithToken() || !m_grant || !m_grant->worktreeIds.contains(worktreeId)
        || m_watchedWorktrees.contains(worktreeId))
        co_return;
    // Entered before the send, so a second call during the wait does not send the frame twice.
    m_watchedWorktrees.insert(worktreeId);
    try {
        QCoro::Task<> sending = send(LocalClientFrame::watchWorktree(worktreeId));
        co_await std::move(sending);
    } catch (...) { }
}

QCoro::Task<> LocalApiSession::unwatchWorktree(QString worktreeId)
{
    // The removal is tried first, so the entry is gone even when the session is not ready and no
    // frame can be sent.
    if (!m_watchedWorktrees.remove(worktreeId) || !isReadyWithToken())
        co_return;
    try {
        QCoro::Task<> sending = send(LocalClientFrame::unwatchWorktree(worktreeId));
        co_await std::move(sending);
    } catch (...) { }
}

QCoro::Task<> LocalApiSession::subscribeChat(QString chatId)
{
    // Unlike a worktree, a chat is not checked against the grant here.
    if (!isReadyWithToken() || m_subscribedChats.contains(chatId))
        co_return;
    m_subscribedChats.insert(chatId);
    try {
        QCoro::Task<> sending = send(LocalClientFrame::subscribeChat(chatId));
        co_await std::move(sending);
    } catch (...) { }
}

QCoro::Task<> LocalApiSession::unsubscribeChat(QString chatId)
{
    if (!m_subscribedChats.remove(chatId) || !isReadyWithToken())
        co_return;
    try {
        QCoro::Task<> sending = send(LocalClientFrame::unsubscribeChat(chatId));
        co_await std::move(sending);
    } catch (...) { }
}

// ---- closing ----------------------------------------------------------------------------------

void LocalApiSession::close(const QString& reason)
{
    if (m_state.kind == State::Kind::closed)
        return;
    // A resumed waiter or onClose may release the last owner, so the session is held until this
    // function returns.
    const std::shared_ptr<LocalApiSession> keep = shared_from_this();
    // Copied because the set is emptied before onClose receives it.
    const QSet<QString> chats = m_subscribedChats;
    // The state changes before anything is woken or called, so whoever runs next sees a closed
    // session, and a nested close() returns at once.
    m_state = State { State::Kind::closed, reason };
    m_token.reset();
    if (m_renewTimer)
        m_renewTimer->cancel();
    m_renewTimer.reset();
    if (LocalApiSocket* socket = m_socket.data()) {
        // Disconnected first so that the cancel does not come back through `ended`. Deletion is
        // deferred because this may be running inside one of the socket's own signals.
        socket->disconnect();
        socket->cancel();
        socket->deleteLater();
    }
    m_socket.clear();
    const auto failure = std::make_exception_ptr(LocalApiFailure::rejected(reason));
    // Both waits are failed now, so neither coroutine has to sit out its time-out.
    resolveWaiter(false, std::nullopt, failure);
    resolveWaiter(true, std::nullopt, failure);
    m_watchedWorktrees.clear();
    m_subscribedChats.clear();
    // Called last, when token, timer, socket and sets are already cleared.
    if (onClose)
        onClose(reason, chats);
}

// ---- loopback requests ------------------------------------------------------------------------

QCoro::Task<QByteArray> LocalApiSession::request(
    QString method, QString path, QList<QPair<QString, QString>> queryItems, QByteArray body)
{
    if (!isReadyWithToken() || !m_inputs.http)
        throw LocalApiFailure::notReady();
    QUrl url = m_inputs.baseURL;
    if (!url.isValid())
        throw LocalApiFailure::notReady();
    // Both halves are already percent-encoded (an identifier's "/" is "%2F"),
    // so they are joined as written and never encoded a second time.
    url.setPath(url.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    if (queryItems.isEmpty()) {
        // Drops a query the base URL may carry, so it does not leak into the request.
        url.setQuery(QString());
    } else {
        // Every name and value percent-encoded, "+" included, so that a "+" reaches the worker as itself.
        QStringList pairs;
        // For example, name "q" with value "a+b&c" becomes "q=a%2Bb%26c", so only the separators
        // added here act as separators.
        for (const auto& [name, value] : queryItems)
            pairs << QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'='
                    + QString::fromLatin1(QUrl::toPercentEncoding(value));
        url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    }
    if (!url.isValid())
        throw LocalApiFailure::notReady();

    HttpRequest request;
    request.method = method.toUtf8();
    request.url = url;
    request.timeoutSeconds = std::chrono::duration<double>(requestTimeout).count();
    // The token was checked on entry and nothing has suspended since, so it is still there.
    request.setHeader("Authorization", "Bearer " + m_token->toUtf8());
    request.setHeader("Accept", "application/json");
    if (!body.isEmpty()) {
        request.body = body;
        request.setHeader("Content-Type", "application/json");
    }
    // A read may go out twice; a cancel the worker cannot recognise as a repeat may not.
    request.mayResend = method == "GET"_L1;

    // The transport is held locally because the session may go away during the wait; nothing after
    // it touches a member.
    const std::shared_ptr<HttpTransport> http = m_inputs.http;
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = http->send(std::move(request), {});
        response = co_await std::move(sending);
    } catch (const NetworkError& error) {
        throw LocalApiFailure::transport(error.errorDescription());
    } catch (const std::exception& error) {
        throw LocalApiFailure::transport(QString::fromUtf8(error.what()));
    }
    if (!response.isHttp)
        throw LocalApiFailure::transport(u"invalid_response"_s);
    // Anything outside 200 to 299 fails, a 304 included, and the body goes along to build the
    // failure.
    if (response.status < 200 || response.status > 299)
        throw localHttpFailure(response.status, response.body);
    co_return response.body;
}

} // namespace zelmor
