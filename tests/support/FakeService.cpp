/*
 * Serves scripted HTTP and websocket traffic from one listening port, driven by the Qt event loop.
 * Bytes collect per socket in m_buffers until onReadyRead can cut out a whole request; dispatch
 * records it, applies the refusals, runs the matching route or the fallback, and send writes the
 * reply. A connection that opens with an upgrade request is handed to the QWebSocketServer instead
 * and returns through onWebSocket. The wait functions process events while they wait, so handlers
 * and signals run inside them.
 */
#include "FakeService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace zelmor::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // An unlisted status still gets a phrase, so 418 gives the status line "HTTP/1.1 418 Status".
    default:
        return "Status";
    }
}

// Splits "METHOD target HTTP/1.1\r\nName: value\r\n…" into its parts.
bool parseHead(const QByteArray& head, RecordedRequest& request)
{
    // Splitting at the line feed leaves a carriage return on each line, which the trimmed() calls
    // below remove.
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 3)
        return false;
    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const qsizetype question = target.indexOf('?');
    // For "/api/a%20b?x=1", rawPath is "/api/a%20b", rawQuery is "x=1" and path is "/api/a b".
    // Routes are matched on the decoded path, so the query plays no part in choosing one.
    request.rawPath = question < 0 ? target : target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    request.query = QUrlQuery(QString::fromUtf8(request.rawQuery));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is skipped and does not fail the
        // request.
        if (colon <= 0)
            continue;
        // Names are lowered here because header() and hasHeader() look them up in lower case. When
        // a name is repeated, the last value wins.
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return true;
}

} // namespace

QJsonValue RecordedRequest::json() const
{
    QJsonParseError error {};
    // Wrapping the body in brackets lets a bare value parse, since 5 becomes [5]. The size check
    // then rejects an empty body, which gives an array of 0, and "1,2", which gives 2.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().at(0);
}

FakeReply FakeReply::json(const QJsonValue& value, int status)
{
    FakeReply reply;
    reply.status = status;
    if (value.isObject())
        reply.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        reply.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // A bare value is written inside an array and the brackets are cut off again: true becomes
        // [true], and then true.
        const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
        reply.body = wrapped.mid(1, wrapped.size() - 2);
    }
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return reply;
}

FakeReply FakeReply::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return reply;
}

FakeReply FakeReply::empty(int status)
{
    FakeReply reply;
    reply.status = status;
    return reply;
}

FakeReply FakeReply::dropped()
{
    FakeReply reply;
    reply.drop = true;
    return reply;
}

FakeReply FakeReply::garbage(const QByteArray& bytes)
{
    FakeReply reply;
    reply.notHttp = true;
    reply.body = bytes;
    return reply;
}

FakeReply& FakeReply::withHeader(const QByteArray& name, const QByteArray& value)
{
    // This appends and does not replace, so a second Content-Type goes out next to the one that
    // json() or text() set.
    headers.append(qMakePair(name, value));
    return *this;
}

FakeReply& FakeReply::withDelay(int milliseconds)
{
    delayMs = milliseconds;
    return *this;
}

FakeService::FakeService(QObject* parent)
    : QObject(parent)
    , m_webSocketServer(
          std::make_unique<QWebSocketServer>(QStringLiteral("zelmor-fake"), QWebSocketServer::NonSecureMode))
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeService::onNewConnection);
    // This server does not listen on a port itself; it receives its sockets from tryUpgrade.
    connect(m_webSocketServer.get(), &QWebSocketServer::newConnection, this, &FakeService::onWebSocket);
    m_fallback = [](const RecordedRequest&) {
        return FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("Not found") } }, 404);
    };
}

FakeService::~FakeService()
{
    closeWebSockets();
}

bool FakeService::start()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    // The port is kept so that URLs stay the same while the service is down and comeBack can
    // listen on it again.
    m_port = m_server.serverPort();
    return true;
}

quint16 FakeService::port() const
{
    return m_port;
}

void FakeService::loseReplies(const QByteArray& method, const QString& path, int count)
{
    // Counts add up: asking for 2 and then 1 loses the next 3 replies.
    m_lostReplies[qMakePair(method, path)] += count;
}

void FakeService::goDown()
{
    m_down = true;
    // The listener closes first, so a client that reconnects as soon as it is dropped is refused.
    m_server.close();
    closeWebSockets();
    for (const auto& socket : std::as_const(m_webSockets)) {
        // close() only begins the closing handshake; abort() ends the link without waiting for the
        // client's part.
        if (socket)
            socket->abort();
    }
    const QList<QTcpSocket*> open = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket* socket : open) {
        // Cutting the signals keeps the disconnected handler from running during abort(), so the
        // deletion it would have scheduled is done here.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

bool FakeService::comeBack()
{
    if (!m_down)
        return true;
    // On failure m_down stays set, so the call can be repeated.
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        return false;
    m_down = false;
    return true;
}

QUrl FakeService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QUrl FakeService::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void FakeService::route(const QByteArray& method, const QString& path, const FakeReply& reply)
{
    route(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeService::route(const QByteArray& method, const QString& path, Handler handler)
{
    // A later route for the same method and path replaces the earlier one.
    for (Route& existing : m_routes) {
        if (existing.method == method && existing.path == path) {
            // Replacing in place keeps one entry for each method and path, so the first match in
            // dispatch is the only one.
            existing.handler = std::move(handler);
            return;
        }
    }
    m_routes.append(Route { method, path, std::move(handler) });
}

void FakeService::routeSequence(const QByteArray& method, const QString& path, const QList<FakeReply>& replies)
{
    // Handlers are copied when stored and again when dispatched, so the position is shared between
    // the copies; a plain captured number would restart. With two replies the positions used are
    // 0, 1, 1 and so on. An empty list gives position -1, for which value() returns a default
    // reply: 200 with no body.
    auto index = std::make_shared<qsizetype>(0);
    route(method, path, [replies, index](const RecordedRequest&) {
        const FakeReply reply = replies.value(std::min(*index, replies.size() - 1));
        ++*index;
        return reply;
    });
}

void FakeService::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void FakeService::clearRoutes()
{
    m_routes.clear();
}

QList<RecordedRequest> FakeService::requests(const QByteArray& method, const QString& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

bool FakeService::waitForRequests(qsizetype count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The count covers all requests since the last clearRequests(), including those that arrived
    // before this call.
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_requests.size() >= count;
}

void FakeService::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

bool FakeService::tryUpgrade(QTcpSocket* socket)
{
    // Peeking leaves the bytes in the socket, because the QWebSocketServer has to read the
    // handshake itself.
    const QByteArray peeked = socket->peek(socket->bytesAvailable());
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    RecordedRequest handshake;
    if (!parseHead(peeked.left(end), handshake))
        return false;
    if (handshake.header("upgrade").toLower() != "websocket")
        return false;
    m_webSocketHandshakes.append(handshake);
    // The socket is fully released before the handover: its signals are cut, its buffer dropped
    // and its parent cleared. Otherwise onReadyRead would also consume its bytes, and the HTTP
    // disconnect handler would delete it.
    disconnect(socket, nullptr, this, nullptr);
    m_buffers.remove(socket);
    socket->setParent(nullptr);
    m_webSocketServer->handleConnection(socket);
    return true;
}

void FakeService::onReadyRead(QTcpSocket* socket)
{
    // Bytes already in the buffer are taken as part of an HTTP request, so an upgrade is looked
    // for only while it is empty.
    if (m_buffers.value(socket).isEmpty() && tryUpgrade(socket))
        return;
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    // One read may bring part of a request or several at once. Each pass takes one complete
    // request, and an incomplete rest stays in the buffer for the next read.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        RecordedRequest request;
        if (!parseHead(buffer.left(end), request)) {
            socket->abort();
            return;
        }
        // A missing or unreadable length counts as 0, so the request is taken to have no body.
        const qsizetype length = request.header("content-length").toLongLong();
        // The 4 is the blank line that ends the head. With the head ending at 50 and a length of
        // 10, the request is complete at 64 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        const bool keepAlive = request.header("connection").toLower() != "close";
        dispatch(socket, std::move(request), keepAlive);
    }
}

void FakeService::dispatch(QTcpSocket* socket, RecordedRequest request, bool keepAlive)
{
    // Recording comes before any refusal, so requests() also lists requests that were refused or
    // whose reply was lost.
    m_requests.append(request);
    Q_EMIT requestReceived(request);
    // The client may disconnect before a delayed reply is due; the guarded pointer is then null
    // and send does nothing.
    QPointer<QTcpSocket> guarded(socket);
    const QByteArray authorization = request.header("authorization");
    // This check comes before the proof check, so a request refused for its token does not use up
    // its proof. The 7 skips "Bearer " with its space.
    if (authorization.startsWith("Bearer ") && m_revokedTokens.contains(authorization.mid(7))) {
        send(guarded, FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("Unauthorized") } }, 401),
            keepAlive);
        return;
    }
    if (m_refusesReusedProofs && request.hasHeader("dpop")) {
        const QByteArray proof = request.header("dpop");
        if (m_seenProofs.contains(proof)) {
            send(guarded,
                FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("Invalid device proof.") },
                                    { QStringLiteral("code"), QStringLiteral("invalid_native_device_proof") } },
                    401),
                keepAlive);
            return;
        }
        // The proof counts as used before the route runs, so repeating a request whose reply was
        // lost needs a new proof. Proofs are remembered only while the refusal is switched on.
        m_seenProofs.insert(proof);
    }
    // The handler is copied, so it may change or clear the routes while it runs without destroying
    // itself.
    Handler handler = m_fallback;
    for (const Route& route : std::as_const(m_routes)) {
        if (route.method == request.method && route.path == request.path) {
            handler = route.handler;
            break;
        }
    }
    // The handler runs before lost replies are considered, so its effects take place and a reply
    // sequence moves on even when nothing is sent.
    FakeReply reply = handler(request);
    const auto lost = m_lostReplies.find(qMakePair(request.method, request.path));
    if (lost != m_lostReplies.end() && *lost > 0) {
        // Carried out; the reply never leaves.
        --*lost;
        reply = FakeReply::dropped();
    }
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, [this, guarded, reply, keepAlive] { send(guarded, reply, keepAlive); });
    else
        send(guarded, reply, keepAlive);
}

void FakeService::send(QPointer<QTcpSocket> socket, const FakeReply& reply, bool keepAlive)
{
    if (!socket)
        return;
    if (reply.drop) {
        socket->abort();
        return;
    }
    if (reply.notHttp) {
        socket->write(reply.body);
        socket->flush();
        // The connection closes once the written bytes have gone out, whereas the abort() above
        // discards what is pending.
        socket->disconnectFromHost();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        // A Content-Length given by the reply is kept as it is, so a test can announce a length
        // that differs from the body.
        hasLength = hasLength || name.toLower() == "content-length";
    }
    // On a connection that stays open, the client needs the length to know where the body ends.
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!keepAlive)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += reply.body;
    socket->write(out);
    socket->flush();
    if (!keepAlive)
        socket->disconnectFromHost();
}

void FakeService::onWebSocket()
{
    while (QWebSocket* socket = m_webSocketServer->nextPendingConnection()) {
        socket->setParent(this);
        // Entries are not removed from this list. They turn null when the socket is deleted, so
        // each use checks them.
        m_webSockets.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) {
            // The message is recorded before the handler runs, so the handler already finds it in
            // webSocketMessages(). The handler is looked up for each message, so a new one also
            // applies to open sockets.
            m_webSocketMessages.append(message);
            if (m_webSocketHandler)
                m_webSocketHandler(socket, message);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& message) { m_webSocketBinaryMessages.append(message); });
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // The signal comes last, so a listener gets a socket that is already listed and recording.
        Q_EMIT webSocketConnected(socket);
    }
}

void FakeService::echoWebSocketMessages()
{
    // This takes the single handler slot, replacing a handler set earlier.
    setWebSocketHandler([](QWebSocket* socket, const QString& message) { socket->sendTextMessage(message); });
}

QList<QWebSocket*> FakeService::webSockets() const
{
    QList<QWebSocket*> open;
    for (const auto& socket : m_webSockets) {
        // A socket in its closing handshake still exists but is left out, so broadcasts reach
        // connected clients only.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            open.append(socket);
    }
    return open;
}

void FakeService::sendWebSocketText(const QString& message)
{
    for (QWebSocket* socket : webSockets())
        socket->sendTextMessage(message);
}

void FakeService::sendWebSocketBinary(const QByteArray& message)
{
    for (QWebSocket* socket : webSockets())
        socket->sendBinaryMessage(message);
}

void FakeService::closeWebSockets()
{
    for (const auto& socket : std::as_const(m_webSockets)) {
        if (socket)
            socket->close();
    }
}

bool FakeService::waitForWebSocket(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (webSockets().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !webSockets().isEmpty();
}

bool FakeService::waitForWebSocketMessages(qsizetype count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Messages from all sockets count together, including those received before this call.
    while (m_webSocketMessages.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_webSocketMessages.size() >= count;
}

} // namespace zelmor::test
