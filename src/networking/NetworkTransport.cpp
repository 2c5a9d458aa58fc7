#include "networking/NetworkTransport.h"

#include "core/Wakeup.h"
#include "networking/NetworkError.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <zlib.h>

namespace zelmor {

namespace {

constexpr qint64 readAheadBytes = 1024 * 1024;

// A reply and the connections made to its signals. When the exchange ends,
// those connections go and the reply is deleted from the event loop. Qt's own
// connections stay: through them the deleted reply tells Qt's network thread
// to end its transfer, so that a reply given up on does not keep its
// connection to the host busy.
class ReplyHold {
public:
    explicit ReplyHold(QNetworkReply* reply)
        : m_reply(reply)
    { }
    ReplyHold(const ReplyHold&) = delete;
    ReplyHold& operator=(const ReplyHold&) = delete;
    ~ReplyHold()
    {
        for (const QMetaObject::Connection& connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        if (m_reply)
            m_reply->deleteLater();
    }

    // Null once the reply is gone (its manager was deleted).
    QNetworkReply* get() const { return m_reply.data(); }
    void hold(QMetaObject::Connection connection) { m_connections.append(std::move(connection)); }

private:
    QPointer<QNetworkReply> m_reply;
    QList<QMetaObject::Connection> m_connections;
};

std::chrono::milliseconds timeoutInterval(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::chrono::milliseconds(1);
    const double milliseconds = std::min(seconds * 1000.0, double(std::numeric_limits<int>::max()));
    return std::chrono::milliseconds(std::max<qint64>(1, qint64(std::ceil(milliseconds))));
}

// How long the bytes of a body of `bodyBytes` that the system may still hold
// once the last of them was handed over could take to go.
std::chrono::milliseconds heldBodyTime(qint64 bodyBytes, const NetworkTransport::HeldBodyAllowance& allowance)
{
    if (bodyBytes <= 0 || allowance.mostBytesHeld <= 0 || allowance.bytesPerSecond <= 0)
        return std::chrono::milliseconds(0);
    const qint64 held = std::min(bodyBytes, allowance.mostBytesHeld);
    return timeoutInterval(double(held) / double(allowance.bytesPerSecond));
}

// What a failed reply without an HTTP status means. Nothing for a reply that
// was not HTTP at all.
std::optional<NetworkError::Kind> failureKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return std::nullopt;
    case QNetworkReply::HostNotFoundError:
        return NetworkError::Kind::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return NetworkError::Kind::cannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    // Qt wanted to send the request again after the connection closed, and
    // the body refused to be sent twice.
    case QNetworkReply::ContentReSendError:
        return NetworkError::Kind::connectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return NetworkError::Kind::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkError::Kind::secureConnectionFailed;
    default:
        return NetworkError::Kind::other;
    }
}

// A request body that can be read once only. Qt sends a request again by
// itself when the connection closes before an answer, unless it cannot
// rewind the body; with this body it fails the request instead.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_position + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, m_data.size() - m_position);
        if (count <= 0)
            return m_position >= m_data.size() ? -1 : 0;
        std::memcpy(data, m_data.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// What became of a reply body's bytes in their coding.
enum class Decoding { whole, broken, tooLarge };

// Inflates a gzip stream into `data`. The stream is whole only when it ends,
// its trailer's CRC and length match what inflated, and nothing follows it.
// A stream that inflates to more than `limit` bytes is too large (a small
// body may inflate to a great deal; no more than `limit` and a slice is ever
// held).
Decoding gunzip(const QByteArray& wire, qint64 limit, QByteArray& data)
{
    z_stream stream {};
    // 16 on top of the window size: a gzip header and trailer, and no other.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return Decoding::broken;
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });

    constexpr qint64 firstSlice = 64 * 1024;
    constexpr qint64 largestFeed = 1 << 30;
    qint64 fed = 0;
    qint64 produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && fed < wire.size()) {
            const qint64 feed = std::min(largestFeed, wire.size() - fed);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(wire.constData() + fed));
            stream.avail_in = uInt(feed);
            fed += feed;
        }
        // One byte past the limit is room enough to tell a body over it.
        const qint64 room = limit + 1 - produced;
        if (room <= 0)
            return Decoding::tooLarge;
        const qint64 slice = std::min({ room, std::max(firstSlice, produced), largestFeed });
        data.resize(produced + slice);
        stream.next_out = reinterpret_cast<Bytef*>(data.data() + produced);
        stream.avail_out = uInt(slice);
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += slice - qint64(stream.avail_out);
        if (result == Z_STREAM_END)
            break;
        // A stream that cannot go on: its data or trailer is wrong
        // (Z_DATA_ERROR), or its bytes ended before it did (Z_BUF_ERROR).
        if (result != Z_OK)
            return Decoding::broken;
    }
    if (produced > limit)
        return Decoding::tooLarge;
    if (stream.avail_in != 0 || fed < wire.size())
        return Decoding::broken;
    data.resize(produced);
    return Decoding::whole;
}

// Turns a reply body's bytes as they came on the wire into the body as the
// service meant it, in place, in the codings asked for: identity and gzip.
Decoding decodeBody(QByteArray& body, const QByteArray& coding, qint64 limit)
{
    const QByteArray name = coding.trimmed().toLower();
    if (name.isEmpty() || name == "identity")
        return Decoding::whole;
    if (name != "gzip")
        return Decoding::broken;
    QByteArray data;
    const Decoding decoding = gunzip(body, limit, data);
    body = decoding == Decoding::whole ? std::move(data) : QByteArray();
    return decoding;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameHttpOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort
        = [](const QUrl& url) { return url.scheme().toLower() == QStringLiteral("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// What the reply's handlers found; shared with them, so that they never
// reach into a coroutine frame that may have ended.
struct ExchangeState {
    bool timedOut = false;
    bool cancelled = false;
    bool tooLarge = false;
    // The reply was deleted under the exchange (its manager went).
    bool replyLost = false;
    // Whether the exchange was given up on: what comes after changes nothing.
    bool ended() const { return timedOut || cancelled || tooLarge || replyLost; }
    // The bytes of the request's body written so far, as Qt last told them.
    qint64 bodyBytesSent = 0;
    // Whether the reply's head has come.
    bool headCame = false;
    int sends = 0;
    QByteArray body;
};

// One request, no redirect followed.
QCoro::Task<HttpResponse> exchangeOnce(QPointer<QNetworkAccessManager> manager, HttpRequest request,
    QDeadlineTimer deadline, NetworkTransport::HeldBodyAllowance heldBody, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    if (!manager)
        throw NetworkError(NetworkError::Kind::other);
    if (deadline.hasExpired())
        throw NetworkError(NetworkError::Kind::timedOut);

    QNetworkRequest networkRequest(request.url);
    // Redirects are followed by `send`, hop by hop.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);
    // The coding is asked for here, not left to Qt: Qt would hand over what
    // it inflated of a body cut short as if it were whole. Asked for by us, a
    // body comes as it was on the wire: its length is checked against the one
    // announced, and a gzip body is inflated here, whole or not at all.
    networkRequest.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip, identity"));

    // The network stack sends a request again by itself, headers and all,
    // when its connection closes before an answer; a device proof is for one
    // request, so a request that carries one never goes out that way.
    const bool oneShot = !request.mayResend || request.header(QByteArrayLiteral("DPoP")).has_value();
    QNetworkReply* raw = nullptr;
    if (oneShot) {
        auto* body = new OneShotBody(request.body.value_or(QByteArray()));
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, qint64(body->bytesAvailable()));
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        raw = manager->sendCustomRequest(networkRequest, request.method, body);
        body->setParent(raw);
    } else if (request.body) {
        raw = manager->sendCustomRequest(networkRequest, request.method, *request.body);
    } else {
        raw = manager->sendCustomRequest(networkRequest, request.method);
    }
    ReplyHold reply(raw);
    const auto state = std::make_shared<ExchangeState>();
    const qint64 cap = std::max<qint64>(0, request.maxReplyBytes);
    // Qt reads ahead of us only this far, so that what a reply holds in memory
    // stays near the cap however fast the bytes come.
    raw->setReadBufferSize(readAheadBytes);

    // The reply ends, or we give up on it. A reply given up on is not
    // aborted: Qt may already have queued the error that ends it, and an
    // abort would report a second one. It is deleted once the wait is over,
    // which ends its transfer.
    WakeupPtr done(new Wakeup);
    Wakeup* const wakeup = done.get();
    reply.hold(
        QObject::connect(raw, &QNetworkReply::finished, wakeup, [wakeup] { wakeup->wake(Wakeup::Reason::woken); }));
    const auto giveUp = [wakeup](Wakeup::Reason reason) { wakeup->wake(reason); };
    // A reply deleted under us (its manager went) never finishes.
    reply.hold(QObject::connect(raw, &QObject::destroyed, wakeup, [state, giveUp] {
        if (!state->ended())
            state->replyLost = true;
        giveUp(Wakeup::Reason::woken);
    }));

    // The idle timer runs while no bytes move; the deadline runs regardless.
    // Both belong to the exchange, not to the reply, so that they run whatever
    // becomes of the reply; they go with the wake-up, from the event loop, so
    // never inside their own signal.
    const std::chrono::milliseconds idleTime = timeoutInterval(request.timeoutSeconds);
    const qint64 bodySize = request.body ? request.body->size() : 0;
    const std::chrono::milliseconds heldTime = heldBodyTime(bodySize, heldBody);
    // Precise, for a time-out must not pass early: a coarse timer may fire
    // up to a twentieth of its time before it is due.
    auto* idle = new QTimer(wakeup);
    idle->setSingleShot(true);
    idle->setTimerType(Qt::PreciseTimer);
    auto* overall = new QTimer(wakeup);
    overall->setSingleShot(true);
    overall->setTimerType(Qt::PreciseTimer);
    overall->setInterval(std::max<std::chrono::milliseconds>(std::chrono::milliseconds(1),
        std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration())));
    // Starts the idle time afresh, after `wait` when that is given.
    const auto restartIdle = [idle, idleTime](std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        idle->start(std::min<std::chrono::milliseconds>(
            idleTime + wait, std::chrono::milliseconds(std::numeric_limits<int>::max())));
    };
    const auto expire = [state, giveUp] {
        if (!state->ended())
            state->timedOut = true;
        giveUp(Wakeup::Reason::timedOut);
    };
    // A thread kept busy runs its due timers before it takes in what Qt's
    // network thread has queued for it meanwhile: bytes of the body written,
    // the reply's head, a slice of its body. The idle time has passed only if
    // nothing of that restarted it once what is queued now has been taken in.
    QObject::connect(idle, &QTimer::timeout, wakeup, [wakeup, idle, expire] {
        QMetaObject::invokeMethod(
            wakeup,
            [wakeup, idle, expire] {
                if (wakeup->reason() == Wakeup::Reason::none && !idle->isActive())
                    expire();
            },
            Qt::QueuedConnection);
    });
    QObject::connect(overall, &QTimer::timeout, wakeup, expire);
    // Qt tells nothing of the reply's head until the whole of it has come, so
    // the idle timer cannot see the head's bytes move. It runs from the moment
    // the request is handed over, and starts afresh with each byte of the
    // request's body that goes out (`uploadProgress`), with the head once it
    // is whole and with each slice of the reply's body. So the head must be
    // whole within the idle time after the request's last body byte went
    // out: a service that takes a request and never answers, a connection
    // that never opens and a head that trickles for longer all end as a
    // time-out.
    //
    // Qt hands a body to the system, which takes up to several megabytes of
    // it into its buffers at once and says nothing while they drain into a
    // service that reads slowly. So once the last byte is handed over, the
    // idle time starts only after what the system may hold of the body could
    // have gone (`HeldBodyAllowance`); for a small body that is a moment, so a
    // service that never reads it is still given up on at the idle time.
    reply.hold(QObject::connect(
        raw, &QNetworkReply::uploadProgress, wakeup, [state, restartIdle, bodySize, heldTime](qint64 sent) {
            if (state->ended() || sent == state->bodyBytesSent)
                return;
            state->bodyBytesSent = sent;
            const bool allHandedOver = bodySize > 0 && sent >= bodySize && !state->headCame;
            restartIdle(allHandedOver ? heldTime : std::chrono::milliseconds(0));
        }));
    reply.hold(QObject::connect(raw, &QNetworkReply::downloadProgress, wakeup, [state, restartIdle] {
        if (!state->ended())
            restartIdle();
    }));
    // A connection opened afresh (Qt sends the request again on it) is a new
    // hand-over: idle time from there, and the body goes out from its start.
    reply.hold(QObject::connect(raw, &QNetworkReply::socketStartedConnecting, wakeup, [state, restartIdle] {
        if (state->ended())
            return;
        state->bodyBytesSent = 0;
        restartIdle();
    }));

    // The cap: first against the announced length, then against what arrives.
    const auto overCap = [state, giveUp] {
        if (!state->ended())
            state->tooLarge = true;
        state->body = QByteArray();
        giveUp(Wakeup::Reason::woken);
    };
    reply.hold(QObject::connect(raw, &QNetworkReply::metaDataChanged, wakeup, [raw, restartIdle, state, cap, overCap] {
        if (state->ended())
            return;
        state->headCame = true;
        restartIdle();
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            overCap();
    }));
    reply.hold(QObject::connect(raw, &QNetworkReply::readyRead, wakeup, [raw, restartIdle, state, cap, overCap] {
        if (state->ended())
            return;
        restartIdle();
        state->body += raw->readAll();
        if (state->body.size() > cap)
            overCap();
    }));
    reply.hold(QObject::connect(raw, &QNetworkReply::requestSent, wakeup, [state] { ++state->sends; }));
    restartIdle();
    overall->start();

    const CancellationRegistration registration = cancel.onCancel(wakeup, [state, giveUp] {
        if (!state->ended())
            state->cancelled = true;
        giveUp(Wakeup::Reason::cancelled);
    });

    if (!raw->isFinished()) {
        auto waiting = wakeup->wait();
        co_await std::move(waiting);
    }
    idle->stop();
    overall->stop();

    if (state->cancelled)
        throw OperationCancelled();
    if (state->tooLarge)
        throw NetworkError(NetworkError::Kind::responseTooLarge);
    if (state->timedOut)
        throw NetworkError(NetworkError::Kind::timedOut);
    if (state->replyLost || !reply.get())
        throw NetworkError(NetworkError::Kind::other);

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    if (!status.isValid()) {
        // The connection closed before any status came. Qt reports it as a
        // body that refused to be sent again when it tried to send the
        // request once more, and as a closed connection when it did not try:
        // after one such close, until a whole reply comes, it tries no more.
        // Either way nothing came back on the connection a request that may
        // not be resent went out on.
        if (error == QNetworkReply::ContentReSendError || (oneShot && error == QNetworkReply::RemoteHostClosedError))
            throw NetworkError::closedUnanswered();
        const auto kind = failureKind(error);
        if (kind)
            throw NetworkError(*kind);
        HttpResponse notHttp;
        notHttp.isHttp = false;
        notHttp.url = raw->url();
        co_return notHttp;
    }
    // Qt rewinds the body on a 307 or 308 even when it leaves the redirect to
    // us, and a body that may not be resent refuses; the redirect still came.
    const bool redirectOfOneShotBody = error == QNetworkReply::ContentReSendError && isRedirect(status.toInt());
    const bool success = status.toInt() >= 200 && status.toInt() <= 299;
    if (error != QNetworkReply::NoError && !redirectOfOneShotBody) {
        // The status line arrived, but the transfer then broke off, or the
        // body broke the protocol. Qt also reports an error of its own for
        // every status from 400 on; that status is the answer, and so is any
        // other status but a success, whose body is the answer.
        if (error < QNetworkReply::ContentAccessDenied) {
            if (const auto kind = failureKind(error))
                throw NetworkError(*kind);
        }
        if (success)
            throw NetworkError(NetworkError::Kind::brokenResponse);
    }

    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : raw->rawHeaderPairs())
        response.headers.append({ name, value });
    state->body += raw->readAll();
    if (state->body.size() > cap) {
        state->body = QByteArray();
        throw NetworkError(NetworkError::Kind::responseTooLarge);
    }
    // Qt may end a reply whose connection closed early as if it were whole.
    // A counted body that came short broke off.
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    const bool bodyExpected = request.method != QByteArrayLiteral("HEAD") && response.status >= 200
        && response.status != 204 && response.status != 304;
    const bool cameShort = bodyExpected && length.isValid() && state->body.size() < length.toLongLong();
    const QByteArray coding = raw->rawHeader(QByteArrayLiteral("Content-Encoding"));
    if (success) {
        // A success is its body: it must be whole, in a coding asked for.
        if (cameShort)
            throw NetworkError(NetworkError::Kind::brokenResponse);
        if (bodyExpected && !state->body.isEmpty()) {
            switch (decodeBody(state->body, coding, cap)) {
            case Decoding::whole:
                break;
            case Decoding::broken:
                throw NetworkError(NetworkError::Kind::brokenResponse);
            case Decoding::tooLarge:
                throw NetworkError(NetworkError::Kind::responseTooLarge);
            }
        }
    } else if (!state->body.isEmpty()) {
        // Any other reply is its status, whatever became of its body; the
        // body goes along only when it can be read whole.
        // (Qt reports a 400 as ProtocolInvalidOperationError: that one is a
        // status, not a broken transfer.)
        const bool protocolBroke
            = error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError;
        if (!bodyExpected || cameShort || protocolBroke || decodeBody(state->body, coding, cap) != Decoding::whole)
            state->body = QByteArray();
    }

    response.body = std::move(state->body);
    response.url = raw->url();
    response.sends = std::max(1, state->sends);
    co_return response;
}

} // namespace

NetworkTransport::NetworkTransport(QNetworkAccessManager* manager)
{
    if (!manager) {
        m_owned = std::make_unique<QNetworkAccessManager>();
        manager = m_owned.get();
    }
    m_manager = manager;
}

NetworkTransport::~NetworkTransport() = default;

QCoro::Task<HttpResponse> NetworkTransport::send(HttpRequest request, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    refuseUnsafeHeaders(request);
    const QUrl origin = request.url;
    const QDeadlineTimer deadline(timeoutInterval(request.deadline()));

    for (int hop = 0;; ++hop) {
        auto once = exchangeOnce(m_manager, request, deadline, m_heldBody, cancel);
        HttpResponse response = co_await std::move(once);
        if (!response.isHttp || !isRedirect(response.status) || hop >= HttpRequest::maxRedirectHops)
            co_return response;
        const std::optional<QByteArray> location = response.header(QByteArrayLiteral("Location"));
        if (!location)
            co_return response;
        const QUrl target = request.url.resolved(QUrl::fromEncoded(location->trimmed()));
        // Another origin is never followed, and neither is a request whose
        // proof could not be made afresh for the hop.
        if (!target.isValid() || !sameHttpOrigin(target, origin))
            co_return response;
        if (request.header(QByteArrayLiteral("DPoP")) && !request.prepareRedirect)
            co_return response;

        HttpRequest next = request;
        next.url = target;
        const bool post = request.method == QByteArrayLiteral("POST");
        const bool toGet = (response.status == 303 && request.method != QByteArrayLiteral("HEAD"))
            || ((response.status == 301 || response.status == 302) && post);
        if (toGet) {
            next.method = QByteArrayLiteral("GET");
            next.body.reset();
            next.removeHeader(QByteArrayLiteral("Content-Type"));
            next.removeHeader(QByteArrayLiteral("Content-Length"));
        }
        if (next.prepareRedirect)
            next.prepareRedirect(next);
        refuseUnsafeHeaders(next);
        request = std::move(next);
    }
}

} // namespace zelmor
