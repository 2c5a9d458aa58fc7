/*
 * Keeps one authenticated WebSocket to the server alive and turns what it delivers into frames for
 * a handler. A reconnect loop opens a socket, reads messages one at a time from a bounded inbox,
 * and waits with a random backoff before the next attempt. Socket signals only fill the inbox and
 * wake the reader; decoding and handling happen in the loop's coroutine, so a slow handler holds
 * the peer back. Application frames count only after protocolReady, which also replays the stored
 * subscriptions and starts the heartbeat. Stopping, timeouts and failed pings all go through
 * closeConnection, which wakes the reader.
 */
#include "networking/RealtimeClient.h"

#include "core/BadURLError.h"
#include "core/CancellableSleep.h"
#include "core/CryptoError.h"
#include "core/Wakeup.h"
#include "networking/APIError.h"
#include "networking/ChatEventValidation.h"
#include "networking/HttpTransport.h"
#include "networking/NativeDeviceProofProviding.h"
#include "networking/NetworkError.h"
#include "networking/OneShotPingContinuation.h"
#include "networking/RealtimeClientFrames.h"
#include "networking/RealtimeSocketError.h"
#include "networking/RequestPath.h"
#include "networking/ServerOrigin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

namespace zelmor {

Q_LOGGING_CATEGORY(lcRealtime, "zelmor.realtime", QtWarningMsg)

namespace {

using namespace Qt::StringLiterals;

// The largest double below 1.
constexpr double largestUnitBelowOne = 0x1.fffffffffffffp-1;
// A socket whose close handshake is not answered is dropped after this long.
constexpr int closeHandshakeGraceMs = 5000;
constexpr int openingRequestTimeoutMs = 30'000;

// Turns the exception in flight into text for the log and the error frame. The specific types are
// tried before std::exception, so their errorDescription() is preferred to a plain what().
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        return e.errorDescription();
    } catch (const RealtimeSocketError& e) {
        return e.errorDescription();
    } catch (const NetworkError& e) {
        return e.errorDescription();
    } catch (const CryptoError& e) {
        return e.errorDescription();
    } catch (const BadURLError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The realtime connection failed.");
    }
}

// The code is filled in before the reason, so a reason that itself contains a marker such as %1 is
// inserted as it is. Code 1008 with "upgrade required" ends in "(code 1008: upgrade required)."
QString closeDescription(int code, const QString& reason)
{
    if (reason.isEmpty())
        return QStringLiteral("The realtime connection was closed (code %1).").arg(code);
    return QStringLiteral("The realtime connection was closed (code %1: %2).").arg(code).arg(reason);
}

// Backoff wait used when the options bring no sleep of their own. Seconds are rounded to whole
// milliseconds, so 0.25 becomes 250, and negative values become 0. Cancellation ends the wait
// early without an exception; the caller has to look at its token afterwards, as the loop in run()
// does.
QCoro::Task<> defaultSleep(double seconds, CancellationToken token)
{
    const auto duration = std::chrono::milliseconds(qint64(std::llround(std::max(seconds, 0.0) * 1000.0)));
    try {
        co_await sleepFor(duration, token);
    } catch (const OperationCancelled&) { }
}

// Sends a transport ping and completes when its pong arrives; fails when the
// socket goes first or no pong comes within `timeout`.
QCoro::Task<> sendPing(QPointer<QWebSocket> socket, std::chrono::milliseconds timeout)
{
    if (!socket)
        throw RealtimeSocketError(
            RealtimeSocketError::Kind::closed, QStringLiteral("The realtime connection is closed."));
    WakeupPtr wakeup(new Wakeup);
    QPointer<Wakeup> waiter(wakeup.get());
    // Shared rather than local, because the continuation is held by signal connections and a timer
    // and must not write into a coroutine frame that is gone.
    auto outcome = std::make_shared<std::exception_ptr>();
    auto continuation = std::make_shared<OneShotPingContinuation>([waiter, outcome](std::exception_ptr error) {
        *outcome = std::move(error);
        // The wake is queued, so the coroutine resumes from the event loop and not inside the
        // socket signal that brought the answer. The pointer is checked again on arrival because
        // the Wakeup may have been destroyed in between.
        if (waiter) {
            QMetaObject::invokeMethod(
                waiter.data(),
                [waiter] {
                    if (waiter)
                        waiter->wake(Wakeup::Reason::woken);
                },
                Qt::QueuedConnection);
        }
    });
    // Pong, disconnect and timeout all lead to the same continuation. Each uses the Wakeup as its
    // context object, so once that is destroyed the connections and the timer go with it and
    // nothing is left attached to the socket.
    QObject::connect(socket, &QWebSocket::pong, wakeup.get(), [continuation] { continuation->resume(); });
    QObject::connect(socket, &QWebSocket::disconnected, wakeup.get(), [continuation] {
        continuation->resume(std::make_exception_ptr(RealtimeSocketError(RealtimeSocketError::Kind::closed,
            QStringLiteral("The realtime connection closed before the ping was answered."))));
    });
    QTimer::singleShot(timeout, wakeup.get(), [continuation] {
        continuation->resume(std::make_exception_ptr(
            RealtimeSocketError(RealtimeSocketError::Kind::pingTimedOut, QStringLiteral("The request timed out."))));
    });
    socket->ping();
    co_await wakeup->wait();
    // An empty outcome means that the pong arrived; otherwise the stored error is thrown in the
    // caller's coroutine.
    if (*outcome)
        std::rethrow_exception(*outcome);
}

// Lets the event loop run once (input, painting, timers, the socket) before
// the caller goes on.
QCoro::Task<> yieldToEventLoop()
{
    WakeupPtr wakeup(new Wakeup);
    QPointer<Wakeup> target(wakeup.get());
    QMetaObject::invokeMethod(
        wakeup.get(),
        [target] {
            if (target)
                target->wake(Wakeup::Reason::woken);
        },
        Qt::QueuedConnection);
    co_await wakeup->wait();
}

// Default handlers, so that the client can call and await m_onFrame and m_onState without testing
// for an empty function.
QCoro::Task<> ignoreFrame(RealtimeFrame)
{
    co_return;
}

QCoro::Task<> ignoreState(RealtimeClient::State)
{
    co_return;
}

} // namespace

// One message as it arrived.
struct RealtimeClient::Inbound {
    bool binary = false;
    QByteArray bytes; // binary messages
    QString text; // text messages
};

// One socket and what it delivered that the loop has not read yet.
//
// QWebSocket reads through a socket of its own and turns everything that
// socket has buffered into messages at once. While the inbox is full, that
// socket's signals are held back: its buffer fills up to its limit, it stops
// reading, and the peer is held back by the connection itself. What the
// socket reported meanwhile is passed on when reading resumes.
//
// The websocket layer hands a message over only once the whole of it is in
// that buffer, so the limit follows the message being read: `readBufferBytes`
// as a rule, and twice what is waiting whenever the start of a larger message
// fills it.
struct RealtimeClient::Connection {
    // Becomes null by itself when the socket is deleted, which happens through deleteLater and can
    // precede the end of this object.
    QPointer<QWebSocket> socket;
    QPointer<QAbstractSocket> transport;
    // Unread messages in order of arrival. It can grow past inboxCapacity, since the websocket
    // layer finishes converting what it has already buffered after the pause sets in.
    QList<Inbound> inbox;
    // Messages the socket delivered plus messages handed to the model, since
    // the socket opened: while this grows, the link and its reader are alive.
    quint64 progress = 0;
    // True while the transport's signals are blocked because the inbox filled up.
    bool paused = false;
    // Set while a queued resume() is pending, so that several messages taken in a row do not queue
    // several of them.
    bool resumeScheduled = false;
    // Set once and never cleared. Later messages are dropped, but those already in the inbox are
    // still read before the reader sees the failure.
    bool ended = false;
    // Makes closeConnection() act once per connection and stops send() from writing to a socket
    // that is closing.
    bool closedByClient = false;
    QString failure;
    // The Wakeup of the coroutine suspended in nextMessage(), or null when no reader is waiting.
    QPointer<Wakeup> waiter;

    // Wakes the reader from the event loop, never inside a socket's signal.
    void wake()
    {
        if (!waiter)
            return;
        // The waiter is taken out before the call is queued, so a burst of messages queues one
        // wake and not one for each.
        QPointer<Wakeup> target = waiter;
        waiter.clear();
        QMetaObject::invokeMethod(
            target.data(),
            [target] {
                if (target)
                    target->wake(Wakeup::Reason::woken);
            },
            Qt::QueuedConnection);
    }

    // Only the first description is kept. A socket error followed by the disconnect it causes is
    // therefore reported with the error's text, not with the close code.
    void end(const QString& description)
    {
        if (ended)
            return;
        ended = true;
        failure = description;
        wake();
    }

    // Queues a message and blocks the transport's signals once the inbox reaches its capacity.
    // Without a transport there is nothing to block, and the inbox simply grows.
    void receive(Inbound message)
    {
        inbox.append(std::move(message));
        ++progress;
        if (inbox.size() >= inboxCapacity && !paused && transport) {
            paused = true;
            transport->blockSignals(true);
        }
        wake();
    }

    // The buffer limit for a socket holding `waiting` bytes the websocket
    // layer has left there: the start of a message not yet whole.
    static qint64 readLimit(qint64 waiting) { return waiting * 2 > readBufferBytes ? waiting * 2 : readBufferBytes; }

    // Runs after the websocket layer has taken every whole message out of the
    // socket's buffer: lets the buffer grow when what remains is the start of
    // a message larger than it, and brings it back to its usual size after.
    void fitReadBuffer()
    {
        // Nothing to do while paused: resume() works out the limit itself once the held-back bytes
        // have been processed.
        QAbstractSocket* const reader = transport;
        if (!reader || paused || ended)
            return;
        // With R for readBufferBytes, R/2 bytes left waiting keep the limit at R, while 3R/4 raise
        // it to 3R/2. Once the large message is complete and taken out, the next call brings the
        // limit back to R.
        const qint64 limit = readLimit(reader->bytesAvailable());
        if (limit != reader->readBufferSize())
            reader->setReadBufferSize(limit);
    }

    // Lets the socket's signals through again without replaying anything;
    // for a connection that is being closed.
    void unpause()
    {
        if (!paused)
            return;
        paused = false;
        if (transport)
            transport->blockSignals(false);
    }

    // Resumes reading from the event loop once the inbox has room again.
    static void scheduleResume(const std::shared_ptr<Connection>& connection)
    {
        // Reading resumes only at half the capacity, so that the socket does not flip between
        // paused and running with each message. A capacity of 100, for example, would pause at 100
        // and resume at 50.
        if (!connection->paused || connection->resumeScheduled || connection->inbox.size() > inboxCapacity / 2
            || !connection->socket)
            return;
        connection->resumeScheduled = true;
        // Held weakly so that a queued resume does not prolong the life of a connection the client
        // has already let go.
        const std::weak_ptr<Connection> weak = connection;
        QMetaObject::invokeMethod(
            connection->socket.data(),
            [weak] {
                if (const auto live = weak.lock())
                    live->resume();
            },
            Qt::QueuedConnection);
    }

    void resume()
    {
        // Cleared first, because the replay below can fill the inbox and pause again, and that
        // pause needs a resume of its own.
        resumeScheduled = false;
        if (!paused || ended)
            return;
        paused = false;
        QAbstractSocket* const reader = transport;
        if (!reader)
            return;
        reader->blockSignals(false);
        // Replays what was held back: first the buffered bytes, then a loss
        // of the link the websocket layer has not heard of.
        if (reader->bytesAvailable() > 0)
            Q_EMIT reader->readyRead();
        // A socket whose buffer filled up stopped watching for data; setting
        // its limit again makes it watch once its buffer has room.
        if (transport && !paused) {
            // The emitted readyRead runs the websocket layer and the message handlers, which may
            // have paused the connection again or removed the transport; hence the check just
            // before. The limit passes through 0, which means unlimited in Qt, because setting an
            // unchanged size would have no effect.
            const qint64 limit = readLimit(reader->bytesAvailable());
            reader->setReadBufferSize(0);
            reader->setReadBufferSize(limit);
        }
        // Goes on only if the link was lost while the signals were blocked. After another pause
        // the loss stays unreported until the next resume, so the messages in the inbox come
        // first.
        if (!transport || paused || reader->state() != QAbstractSocket::UnconnectedState)
            return;
        // The error is replayed before the state change so that its text becomes the recorded
        // failure. UnknownSocketError is what a socket reports when no error has been set.
        if (reader->error() != QAbstractSocket::UnknownSocketError)
            Q_EMIT reader->errorOccurred(reader->error());
        if (transport)
            Q_EMIT reader->stateChanged(QAbstractSocket::UnconnectedState);
    }
};

// The client has to be owned by a shared_ptr: start() and stop() call shared_from_this() to keep
// it alive while their coroutines are suspended.
std::shared_ptr<RealtimeClient> RealtimeClient::create(Options options)
{
    return std::shared_ptr<RealtimeClient>(new RealtimeClient(std::move(options)));
}

// Missing callbacks are replaced by working defaults, except the token provider and the device
// proof. Without a token provider each connection attempt fails with missing credentials; without
// a device proof the proof headers are left out.
RealtimeClient::RealtimeClient(Options options)
    : m_socketURL(std::move(options.socketURL))
    , m_tokenProvider(std::move(options.tokenProvider))
    , m_deviceProof(std::move(options.deviceProof))
    , m_onFrame(options.onFrame ? std::move(options.onFrame) : FrameHandler(ignoreFrame))
    , m_onState(options.onState ? std::move(options.onState) : StateHandler(ignoreState))
    , m_now(options.now ? std::move(options.now) : Now([] { return QDateTime::currentMSecsSinceEpoch(); }))
    , m_randomUnit(options.randomUnit ? std::move(options.randomUnit)
                                      : RandomUnit([] { return QRandomGenerator::global()->generateDouble(); }))
    , m_sleep(options.sleep ? std::move(options.sleep) : Sleep(defaultSleep))
    , m_timings(options.timings)
{ }

// The heartbeat loop holds the client only weakly and can outlast it, so cancelling its token here
// is what ends it.
RealtimeClient::~RealtimeClient()
{
    if (m_runner)
        m_runner->cancel();
    if (m_heartbeat)
        m_heartbeat->cancel();
}

// Derives the socket address from the server's HTTP origin: https in any letter case becomes wss,
// everything else ws. Returns nothing when the request URL cannot be built, or when the result
// would be unencrypted and lead to another machine.
std::optional<QUrl> RealtimeClient::organisationSocketURL(const QUrl& origin, const QString& orgId)
{
    const std::optional<QUrl> url = makeRequestURL(origin, RequestPath::format(u"api/ws/org/{}"_s, { orgId }), {});
    if (!url)
        return std::nullopt;
    QUrl socket = *url;
    const bool secure = origin.scheme().compare("https"_L1, Qt::CaseInsensitive) == 0;
    socket.setScheme(secure ? u"wss"_s : u"ws"_s);
    if (!secure && !isLoopbackHost(socket.host()))
        return std::nullopt;
    return socket;
}

// Picks a random delay in seconds between 0 and a ceiling of 2^attempt, limited by
// backoffCapSeconds. Attempt 3 with a unit of 0.5 gives 8 * 0.5 = 4 seconds if the cap is at least
// 8. Negative attempts count as 0.
double RealtimeClient::backoffDelay(int attempt, double randomUnit)
{
    // The comparison is false for NaN as well, which therefore becomes 0 like a negative value.
    // The upper bound keeps the result below the ceiling even if the generator returns 1 or more.
    const double unit = std::min(randomUnit > 0.0 ? randomUnit : 0.0, largestUnitBelowOne);
    const double ceiling = std::min(std::pow(2.0, double(std::max(attempt, 0))), backoffCapSeconds);
    return ceiling * unit;
}

// ---- life cycle ------------------------------------------------------------------

void RealtimeClient::start()
{
    // A runner that is already set means start() was called before without a stopNow() since; a
    // second loop would compete for m_connection.
    if (m_runner)
        return;
    // Must be cleared before run() is called, since the loop tests it before its first pass.
    m_stopped = false;
    m_runner.emplace();
    runDetached(run(shared_from_this(), m_runner->token()), "realtime client");
}

// Ends everything without waiting. m_stopped is set first, so that the loop, once woken by the
// cancellation or the close, neither reports the closed socket as a failure nor connects again.
void RealtimeClient::stopNow()
{
    m_stopped = true;
    if (m_runner) {
        m_runner->cancel();
        m_runner.reset();
    }
    cancelHeartbeat();
    cancelNegotiationTimer();
    if (m_connection) {
        closeConnection(m_connection, 1001, {});
        m_connection.reset();
    }
}

QCoro::Task<> RealtimeClient::stop()
{
    // Holds the client until the state handler has finished, even if the caller drops its last
    // reference meanwhile.
    const std::shared_ptr<RealtimeClient> self = shared_from_this();
    stopNow();
    try {
        auto report = m_onState(State::disconnected);
        co_await std::move(report);
    } catch (const std::exception& error) {
        qCWarning(lcRealtime) << "The state handler failed:" << error.what();
    }
}

// Closes the current socket and leaves the rest to run(), which reports the close, waits for the
// backoff and connects again. The flag covers a request made while the protocolReady frames are
// being delivered: handleFrame() then does not report the connected state.
void RealtimeClient::forceReconnect()
{
    if (m_stopped)
        return;
    m_reconnectRequested = true;
    if (m_connection)
        closeConnection(m_connection, 1001, u"snapshot reconciliation failed"_s);
}

// One pass of the loop is one connection: report the state, connect, read until the socket ends,
// report a failure, tear down, wait. Problems in connectSocket(), such as a missing token, take
// the same path as a lost link and are retried too.
QCoro::Task<> RealtimeClient::run(std::shared_ptr<RealtimeClient> self, CancellationToken token)
{
    Q_UNUSED(self); // keeps the client alive while the loop runs
    // Counts the passes since the last reset and sets the backoff. It is raised before each wait,
    // so only the very first pass reports State::connecting, even after a reset to 0.
    int attempt = 0;
    while (!m_stopped && !token.isCancelled()) {
        {
            auto report = m_onState(attempt == 0 ? State::connecting : State::reconnecting);
            try {
                co_await std::move(report);
            } catch (const std::exception& error) {
                qCWarning(lcRealtime) << "The state handler failed:" << error.what();
            }
        }
        m_negotiatedAt.reset();
        m_reconnectRequested = false;

        std::optional<QString> failure;
        try {
            connectSocket();
            // The moment of connecting counts as the first sign of life, so that the heartbeat's
            // silence limit is not measured against an earlier socket.
            m_lastInboundAt = now();
            m_protocolNegotiated = false;
            startNegotiationTimer();
            co_await receiveLoop(token);
        } catch (const OperationCancelled&) {
        } catch (...) {
            failure = describe(std::current_exception());
        }
        // A cancelled loop leaves failure empty, and so does a receive loop that ends because a
        // handler returned false; in the latter case the frame explaining it has already been
        // delivered.
        if (failure && !m_stopped) {
            qCWarning(lcRealtime) << "The realtime connection failed:" << *failure;
            std::optional<QString> code;
            if (!m_protocolNegotiated)
                code = u"socket_auth_check"_s;
            RealtimeFrame frame = RealtimeFrame::error(std::move(code), *failure);
            auto delivery = m_onFrame(std::move(frame));
            try {
                co_await std::move(delivery);
            } catch (const std::exception& error) {
                qCWarning(lcRealtime) << "The frame handler failed:" << error.what();
            }
        }

        // Runs before the wait so that no old socket or timer stays active during the backoff.
        endConnection();
        if (m_stopped || token.isCancelled())
            break;
        // Only a connection that lasted long enough after negotiation resets the backoff. A server
        // that accepts and soon drops the client therefore still meets growing delays. The time is
        // cleared at the start of each pass, so a failed attempt cannot profit from an earlier
        // success.
        if (m_negotiatedAt && now() - *m_negotiatedAt >= backoffResetMilliseconds)
            attempt = 0;
        const double delay = backoffDelay(attempt, m_randomUnit());
        ++attempt;
        auto wait = m_sleep(delay, token);
        co_await std::move(wait);
    }
}

void RealtimeClient::endConnection()
{
    cancelHeartbeat();
    cancelNegotiationTimer();
    if (m_connection) {
        closeConnection(m_connection, 1001, {});
        m_connection.reset();
    }
}

// ---- opening a socket ----------------------------------------------------------

QUrl RealtimeClient::connectionURL(const std::optional<QString>& clientVersion) const
{
    const QUrl base(m_socketURL.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty())
        throw BadURLError();
    const QString scheme = base.scheme().toLower();
    // Plain ws only towards this machine.
    if (scheme != "wss"_L1 && !(scheme == "ws"_L1 && isLoopbackHost(base.host())))
        throw BadURLError();
    if (!base.userInfo().isEmpty())
        throw BadURLError();

    // Parameters already in the address are kept: "a=1" becomes
    // "a=1&protocolVersion=...&clientKind=native". Values are percent-encoded, so a version
    // "1.0+b" is sent as "1.0%2Bb".
    QString query = base.query(QUrl::FullyEncoded);
    const auto append = [&query](const char* name, const QString& value) {
        if (!query.isEmpty())
            query += u'&';
        query += QLatin1String(name) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    append("protocolVersion", QString::number(protocolVersion));
    append("clientKind", u"native"_s);
    if (clientVersion)
        append("clientVersion", *clientVersion);
    QUrl url = base;
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid())
        throw BadURLError();
    return url;
}

// Builds the request, creates the socket and wires its signals to a new Connection. Everything
// that can throw comes before the socket is created, so a failure leaves nothing to clean up.
void RealtimeClient::connectSocket()
{
    // Asked anew for every attempt, so a token renewed between two connections is picked up.
    const std::optional<QString> token = m_tokenProvider ? m_tokenProvider() : std::nullopt;
    if (!token || token->isEmpty())
        throw APIError::missingCredentials();

    std::optional<QString> clientVersion;
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        clientVersion = version;
    const QUrl url = connectionURL(clientVersion);

    QNetworkRequest request(url);
    request.setTransferTimeout(openingRequestTimeoutMs);
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({ "Authorization", "Bearer " + token->toUtf8() });
    // The proof is made from the method, the complete URL with its query, the token and the
    // current time. The URL must therefore be final at this point and go unchanged into the
    // request.
    if (m_deviceProof) {
        headers.append({ "X-Zelmor-Device-Id", m_deviceProof->deviceId().toUtf8() });
        headers.append({ "DPoP", m_deviceProof->proof(u"GET"_s, url, *token, now()).toUtf8() });
    }
    for (const auto& [name, value] : std::as_const(headers)) {
        // A line break inside a value would end the header and let the rest be read as another
        // one.
        if (breaksHeaderLines(value))
            throw RealtimeSocketError(RealtimeSocketError::Kind::badHeader,
                QStringLiteral("The realtime request could not be formed: a header holds a line break."));
        request.setRawHeader(name, value);
    }

    auto connection = std::make_shared<Connection>();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connection->socket = socket;
    // The signal handlers hold the connection weakly. A socket still finishing its close handshake
    // may outlive its Connection, and its late signals then do nothing.
    const std::weak_ptr<Connection> weak = connection;
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString& text) {
        const auto live = weak.lock();
        if (!live || live->ended)
            return;
        // Taken on arrival and not on handling, so a slow handler does not make the link look
        // silent.
        m_lastInboundAt = now();
        live->receive(Inbound { false, {}, text });
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, weak](const QByteArray& bytes) {
        const auto live = weak.lock();
        if (!live || live->ended)
            return;
        m_lastInboundAt = now();
        live->receive(Inbound { true, bytes, {} });
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [weak, socket](QAbstractSocket::SocketError) {
            if (const auto live = weak.lock())
                live->end(socket->errorString());
        });
    // The socket is still valid here although deleteLater was connected first, because the
    // deletion waits for the event loop.
    connect(socket, &QWebSocket::disconnected, this, [weak, socket] {
        if (const auto live = weak.lock())
            live->end(closeDescription(socket->closeCode(), socket->closeReason()));
    });
    m_connection = connection;
    socket->setReadBufferSize(readBufferBytes);
    socket->open(request);
    // The inner socket is looked up after open(), as open() creates it. If none is found, the
    // connection works without pausing and without an adjusted buffer.
    connection->transport = socket->findChild<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly);
    // Connected after the websocket layer's own reader, so it runs once that
    // reader has taken what it could.
    if (QAbstractSocket* const transport = connection->transport) {
        connect(transport, &QIODevice::readyRead, socket, [weak] {
            if (const auto live = weak.lock())
                live->fitReadBuffer();
        });
    }
}

// The single way for this side to end a connection; repeated calls and null are harmless. Unread
// messages are discarded, and the transport is unblocked because the answer to the close handshake
// has to be read through it.
void RealtimeClient::closeConnection(const std::shared_ptr<Connection>& connection, int code, const QString& reason)
{
    if (!connection || connection->closedByClient)
        return;
    connection->closedByClient = true;
    connection->inbox.clear();
    connection->unpause();
    if (QWebSocket* socket = connection->socket) {
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            socket->close(QWebSocketProtocol::CloseCode(code), reason);
            // The socket is the timer's context, so the abort is dropped if the handshake
            // completes and the socket is deleted first.
            QTimer::singleShot(closeHandshakeGraceMs, socket, [socket] { socket->abort(); });
        } else {
            // An unconnected socket will not emit disconnected any more, so the deletion tied to
            // that signal has to be requested here.
            socket->deleteLater();
        }
    }
    // Wakes a reader waiting in nextMessage(), which then throws with this text unless the socket
    // reported its own end earlier.
    connection->end(closeDescription(code, reason));
}

// ---- receiving ---------------------------------------------------------------------

QCoro::Task<RealtimeClient::Inbound> RealtimeClient::nextMessage(
    std::shared_ptr<Connection> connection, CancellationToken token)
{
    for (;;) {
        token.throwIfCancelled();
        if (!connection->inbox.isEmpty()) {
            Inbound message = connection->inbox.takeFirst();
            ++connection->progress;
            // Called after the message has been removed, because the decision to resume depends on
            // the remaining inbox size.
            Connection::scheduleResume(connection);
            co_return message;
        }
        if (connection->ended)
            throw RealtimeSocketError(RealtimeSocketError::Kind::closed, connection->failure);
        WakeupPtr wakeup(new Wakeup);
        connection->waiter = wakeup.get();
        Wakeup* raw = wakeup.get();
        // Declared after the Wakeup and so destroyed before it; the cancel callback, which holds a
        // raw pointer, is deregistered while its target still exists. After any wake the loop
        // starts over and checks everything again.
        const CancellationRegistration registration
            = token.onCancel(raw, [raw] { raw->wake(Wakeup::Reason::cancelled); });
        co_await raw->wait();
    }
}

// Handles messages strictly one after another: the next is not taken until the handler has
// finished with the last. It returns normally when a message ends the connection and throws when
// the socket does.
QCoro::Task<> RealtimeClient::receiveLoop(CancellationToken token)
{
    int handled = 0;
    while (!m_stopped && !token.isCancelled() && m_connection) {
        auto next = nextMessage(m_connection, token);
        Inbound message = co_await std::move(next);
        auto handling = handleMessage(std::move(message), token);
        if (!co_await std::move(handling))
            co_return;
        // With messages waiting, nextMessage() returns without suspending, so a long backlog could
        // otherwise keep the event loop from running.
        if (++handled % messagesBetweenYields == 0) {
            auto pause = yieldToEventLoop();
            co_await std::move(pause);
        }
    }
}

int RealtimeClient::pendingMessageCount() const
{
    return m_connection ? int(m_connection->inbox.size()) : 0;
}

// Returns true to go on reading and false once the connection has been closed. Binary messages are
// tried as terminal data first; those that do not decode as such are treated like the UTF-8 bytes
// of a text message.
QCoro::Task<bool> RealtimeClient::handleMessage(Inbound message, CancellationToken token)
{
    QByteArray bytes;
    if (message.binary) {
        if (std::optional<TerminalBinaryFrame> terminal = TerminalBinaryFrame::decode(message.bytes)) {
            RealtimeFrame frame = m_protocolNegotiated
                ? RealtimeFrame { RealtimeFrame::TerminalBinary { std::move(*terminal) } }
                : RealtimeFrame::error(
                    u"protocol_not_negotiated"_s, u"Terminal data arrived before protocol negotiation completed."_s);
            // Remembered before the delivery, since the handler runs while this coroutine is
            // suspended and the decision must match the frame that was sent.
            const bool negotiated = m_protocolNegotiated;
            auto delivery = deliver(std::move(frame));
            co_await std::move(delivery);
            if (negotiated)
                co_return true;
            closeConnection(m_connection, 1008, u"protocol not negotiated"_s);
            co_return false;
        }
        bytes = std::move(message.bytes);
    } else {
        bytes = message.text.toUtf8();
    }

    DecodedRealtimeFrame decoded = decodeRealtimeFrame(bytes);
    switch (decoded.kind) {
    case DecodedRealtimeFrame::Kind::ignored:
        co_return true;
    case DecodedRealtimeFrame::Kind::recovery: {
        auto delivery = deliver(RealtimeFrame::recoveryRequired(std::move(decoded.chatId), std::move(decoded.reason)));
        co_await std::move(delivery);
        co_return true;
    }
    case DecodedRealtimeFrame::Kind::frame:
        break;
    }
    // The raw bytes go along with the decoded frame because the terminal capability is read from
    // them.
    auto handling = handleFrame(std::move(*decoded.frame), std::move(bytes), token);
    co_return co_await std::move(handling);
}

// Applies the protocol's order: protocolReady and upgradeRequired are accepted at any time, while
// other frames are refused until negotiation is complete. Afterwards organisation updates and chat
// events are checked against the stored positions before they reach the handler.
QCoro::Task<bool> RealtimeClient::handleFrame(RealtimeFrame frame, QByteArray raw, CancellationToken token)
{
    switch (frame.frameCase()) {
    case RealtimeFrame::Case::protocolReady: {
        // A repeated protocolReady is ignored; taking it would reset the revision and subscribe to
        // everything again.
        if (m_protocolNegotiated)
            co_return true;
        // Read now because the frame is moved into deliver() further down.
        const qint64 revision = frame.get<RealtimeFrame::ProtocolReady>()->orgRevision;
        m_protocolNegotiated = true;
        m_negotiatedAt = now();
        m_terminalV2 = terminalV2Capability(raw);
        m_orgRevision.reset(revision);
        cancelNegotiationTimer();
        auto ready = deliver(std::move(frame));
        co_await std::move(ready);
        auto capabilities = deliver(RealtimeFrame { RealtimeFrame::TerminalCapabilities { m_terminalV2 } });
        co_await std::move(capabilities);
        // The handler may have stopped the client or asked for a reconnect during the two
        // deliveries, and then this connection must not be announced as connected.
        if (m_stopped || m_reconnectRequested || token.isCancelled())
            co_return false;
        {
            auto report = m_onState(State::connected);
            try {
                co_await std::move(report);
            } catch (const std::exception& error) {
                qCWarning(lcRealtime) << "The state handler failed:" << error.what();
            }
        }
        // A stop while the model took the state must not leave a heartbeat behind.
        if (m_stopped || token.isCancelled())
            co_return false;
        const QMap<QString, qint64> subscriptions = m_subscriptions;
        // Subscribes again in the order of the last requests, each from its stored sequence. A
        // chat stored at 40 is requested from 40 and not from the beginning.
        for (const QString& chatId : QStringList(m_subscriptionOrder))
            send(realtime::subscribeChatFrame(chatId, subscriptions.value(chatId)));
        startHeartbeat();
        co_return true;
    }
    case RealtimeFrame::Case::upgradeRequired: {
        cancelNegotiationTimer();
        auto delivery = deliver(std::move(frame));
        co_await std::move(delivery);
        // Set after the delivery and before the close, so the loop in run() ends instead of
        // connecting again with a version the server has refused.
        m_stopped = true;
        closeConnection(m_connection, 1008, u"upgrade required"_s);
        co_return false;
    }
    default:
        break;
    }

    if (!m_protocolNegotiated) {
        auto delivery = deliver(RealtimeFrame::error(u"protocol_not_negotiated"_s,
            u"The server sent application data before protocol negotiation completed."_s));
        co_await std::move(delivery);
        closeConnection(m_connection, 1008, u"protocol not negotiated"_s);
        co_return false;
    }

    // Access changes skip the revision check and go straight to the delivery at the end. Other
    // organisation updates are dropped, replaced by a recovery frame or passed on, depending on
    // how their revision compares with the tracked one.
    if (const auto* update = frame.get<RealtimeFrame::OrgUpdate>();
        update && update->update.updateCase() != RealtimeOrgUpdate::Case::accessChanged) {
        OrgRevisionTracker::Result result = m_orgRevision.check(update->revision);
        switch (result.outcome) {
        case OrgRevisionTracker::Outcome::drop:
            co_return true;
        case OrgRevisionTracker::Outcome::recover: {
            auto delivery = deliver(std::move(*result.recovery));
            co_await std::move(delivery);
            co_return true;
        }
        case OrgRevisionTracker::Outcome::deliver:
            break;
        }
    }

    if (auto* events = std::get_if<RealtimeFrame::ChatEvents>(&frame.value)) {
        ChatEventsDelivery delivery = checkChatEvents(m_subscriptions, events->chatId, events->events, events->replay);
        // Stored before the frame is handed over, so a subscription sent during the delivery
        // already starts from the new position. The check may also yield no frame, and then
        // nothing is delivered.
        if (delivery.newStoredSequence)
            m_subscriptions.insert(events->chatId, *delivery.newStoredSequence);
        if (delivery.frame) {
            auto handing = deliver(std::move(*delivery.frame));
            co_await std::move(handing);
        }
        co_return true;
    }

    auto delivery = deliver(std::move(frame));
    co_await std::move(delivery);
    co_return true;
}

// Awaits the frame handler, which is what slows reading down to its pace. A standard exception
// from the awaited handler is logged and does not cost the connection.
QCoro::Task<> RealtimeClient::deliver(RealtimeFrame frame)
{
    auto handling = m_onFrame(std::move(frame));
    try {
        co_await std::move(handling);
    } catch (const std::exception& error) {
        qCWarning(lcRealtime) << "The frame handler failed:" << error.what();
    }
}

// ---- timers --------------------------------------------------------------------------

void RealtimeClient::startNegotiationTimer()
{
    cancelNegotiationTimer();
    m_negotiationTimer = new QTimer(this);
    m_negotiationTimer->setSingleShot(true);
    m_negotiationTimer->setTimerType(Qt::PreciseTimer);
    connect(m_negotiationTimer, &QTimer::timeout, this, [this] { closeIfNotNegotiated(); });
    m_negotiationTimer->start(m_timings.negotiationTimeout);
}

void RealtimeClient::cancelNegotiationTimer()
{
    if (!m_negotiationTimer)
        return;
    // Stopped at once, because deleteLater alone would leave it able to fire until the event loop
    // removes it.
    m_negotiationTimer->stop();
    m_negotiationTimer->deleteLater();
    m_negotiationTimer = nullptr;
}

void RealtimeClient::closeIfNotNegotiated()
{
    if (!m_protocolNegotiated && m_connection)
        closeConnection(m_connection, 1008, u"protocol negotiation timed out"_s);
}

void RealtimeClient::startHeartbeat()
{
    // The previous loop is cancelled first, so that one heartbeat at most goes on ticking.
    cancelHeartbeat();
    m_heartbeat.emplace();
    runDetached(
        heartbeatLoop(weak_from_this(), m_heartbeat->token(), m_timings.heartbeatInterval), "realtime heartbeat");
}

void RealtimeClient::cancelHeartbeat()
{
    if (!m_heartbeat)
        return;
    m_heartbeat->cancel();
    m_heartbeat.reset();
}

// Sleeps before each tick, so the first ping follows one interval after negotiation. The client is
// locked only for the length of a tick; between ticks the loop does not keep it alive.
QCoro::Task<> RealtimeClient::heartbeatLoop(
    std::weak_ptr<RealtimeClient> client, CancellationToken token, std::chrono::milliseconds interval)
{
    while (!token.isCancelled()) {
        try {
            co_await sleepFor(interval, token);
        } catch (const OperationCancelled&) {
            co_return;
        }
        if (const std::shared_ptr<RealtimeClient> self = client.lock()) {
            auto tick = self->heartbeatTick();
            co_await std::move(tick);
        }
    }
}

QCoro::Task<> RealtimeClient::heartbeatTick()
{
    // Held for the whole tick: m_connection may be replaced while the ping is awaited, and the
    // result must be applied to the socket that was pinged.
    const std::shared_ptr<Connection> connection = m_connection;
    if (!connection)
        co_return;
    // Checked before pinging, so a link already silent for the whole limit is closed without
    // waiting for the ping timeout too.
    if (m_lastInboundAt && now() - *m_lastInboundAt >= silenceLimitMilliseconds) {
        closeConnection(connection, 1001, u"no inbound frames"_s);
        co_return;
    }
    // Compared after a timeout: if it went from 12 to 15, messages arrived or were taken in
    // meanwhile, and the late pong is no reason to close.
    const quint64 progressBefore = connection->progress;
    bool answered = true;
    bool timedOut = false;
    try {
        auto ping = sendPing(connection->socket, m_timings.pingTimeout);
        co_await std::move(ping);
    } catch (const RealtimeSocketError& error) {
        answered = false;
        timedOut = error.kind() == RealtimeSocketError::Kind::pingTimedOut;
    } catch (const std::exception&) {
        answered = false;
    }
    // The pong comes behind whatever the peer sent before it, and the socket
    // is read no faster than the model takes messages in: while messages
    // keep arriving or being taken in, the link is alive and its pong is
    // still on the way. Closing it would bring the whole backlog back as one
    // replay. A model that takes nothing in still has its link checked.
    if (timedOut && connection->progress != progressBefore && !connection->ended)
        co_return;
    if (answered) {
        // The pong counts as inbound traffic, so an idle but healthy link does not reach the
        // silence limit. The frame sent next is a ping at the application level, in addition to
        // the transport's own.
        m_lastInboundAt = now();
        send(realtime::pingFrame());
    } else {
        closeConnection(connection, 1001, {});
    }
}

// ---- sending -------------------------------------------------------------------------

void RealtimeClient::send(const QJsonObject& frame)
{
    if (!m_connection || !m_connection->socket || m_connection->closedByClient)
        return;
    const QByteArray text = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    if (text.isEmpty())
        return;
    m_connection->socket->sendTextMessage(QString::fromUtf8(text));
}

void RealtimeClient::subscribe(const QString& chatId, qint64 afterSeq)
{
    if (chatId.isEmpty())
        return;
    // The stored position never moves back: with 40 stored, a request from 25 still subscribes
    // from 40. A new chat starts at 0 or higher, even if afterSeq is negative.
    const qint64 stored = std::max(m_subscriptions.value(chatId, 0), afterSeq);
    // Asked again, a chat moves to the end: the order is that of the last asks.
    if (m_subscriptions.contains(chatId))
        m_subscriptionOrder.removeOne(chatId);
    m_subscriptionOrder.append(chatId);
    m_subscriptions.insert(chatId, stored);
    send(realtime::subscribeChatFrame(chatId, stored));
}

// The frame is sent even for a chat that is not stored; removing the entry keeps it from being
// subscribed again after a reconnect.
void RealtimeClient::unsubscribe(const QString& chatId)
{
    if (m_subscriptions.remove(chatId) > 0)
        m_subscriptionOrder.removeOne(chatId);
    send(realtime::unsubscribeChatFrame(chatId));
}

void RealtimeClient::openTerminal(const QString& worktreeId, qint64 cols, qint64 rows)
{
    send(realtime::openTerminalFrame(worktreeId, cols, rows));
}

void RealtimeClient::runScript(const QString& worktreeId, const QString& scriptId)
{
    send(realtime::runScriptFrame(worktreeId, scriptId));
}

void RealtimeClient::stopScript(const QString& worktreeId, const QString& scriptId)
{
    send(realtime::stopScriptFrame(worktreeId, scriptId));
}

void RealtimeClient::sendTerminalInput(const QString& terminalId, const QString& data)
{
    // Long input is cut into pieces of limited size, sent one after another in their original
    // order.
    const QStringList pieces = realtime::splitTerminalInput(data, realtime::terminalInputPieceLimit);
    for (const QString& piece : pieces)
        send(realtime::terminalInputFrame(terminalId, piece));
}

void RealtimeClient::resizeTerminal(const QString& terminalId, qint64 cols, qint64 rows)
{
    send(realtime::resizeTerminalFrame(terminalId, cols, rows));
}

void RealtimeClient::closeTerminal(const QString& terminalId)
{
    send(realtime::closeTerminalFrame(terminalId));
}

// Each attach, detach and V2 close carries a newly generated request id, so repeating a call makes
// a separate request.
void RealtimeClient::attachTerminal(const QString& terminalId, qint64 afterSeq, const QString& restore)
{
    send(realtime::attachTerminalFrame(realtime::newRequestId(), terminalId, afterSeq, restore));
}

void RealtimeClient::detachTerminal(const QString& terminalId)
{
    send(realtime::detachTerminalFrame(realtime::newRequestId(), terminalId));
}

void RealtimeClient::closeTerminalV2(const QString& terminalId)
{
    send(realtime::closeTerminalV2Frame(realtime::newRequestId(), terminalId));
}

void RealtimeClient::resizeTerminalV2(
    const QString& terminalId, const QString& leaseId, qint64 leaseEpoch, qint64 cols, qint64 rows)
{
    send(realtime::resizeTerminalV2Frame(terminalId, leaseId, leaseEpoch, cols, rows));
}

void RealtimeClient::ackTerminal(const QString& terminalId, qint64 incarnation, qint64 appliedSeq, qint64 creditBytes)
{
    send(realtime::ackTerminalFrame(terminalId, incarnation, appliedSeq, creditBytes));
}

} // namespace zelmor
