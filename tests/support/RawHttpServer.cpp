/*
 * Accepts connections on a local port, cuts the incoming bytes into requests and plays a list of
 * scripted steps back on the same socket. What belongs to one connection (unparsed bytes, bytes
 * read, its number, a pending reset) is kept in dynamic properties of its socket. Reading runs on
 * readyRead or, when paced, on a timer; both end in the same parser, which records the request
 * before asking the script for steps. Everything is driven by the event loop, so pauses and floods
 * go on only while it runs.
 */
#include "RawHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace zelmor::test {

namespace {

// Splits a request head into its method, target and header lines.
bool parseHead(const QByteArray& head, RawRequest& request)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // The request line must have a method, a target and a version; anything shorter makes the
    // caller abort the connection.
    if (requestLine.size() < 3)
        return false;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    return true;
}

} // namespace

QByteArray RawRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RawRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<RawStep> RawStep::trickle(const QByteArray& bytes, int milliseconds)
{
    QList<RawStep> steps;
    for (const char byte : bytes) {
        steps.append(write(QByteArray(1, byte)));
        // The last byte is followed by a pause too: three bytes give six steps, and a step
        // appended after them also waits.
        steps.append(pause(milliseconds));
    }
    return steps;
}

RawHttpServer::RawHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &RawHttpServer::onNewConnection);
    m_script = [](const RawRequest&) { return QList<RawStep> { RawStep::write("HTTP/1.1 204 No Content\r\n\r\n") }; };
}

RawHttpServer::~RawHttpServer() = default;

bool RawHttpServer::start()
{
    // Port 0 lets the system choose a free port, so the URL is only usable after this has
    // succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl RawHttpServer::url(const QString& pathAndQuery) const
{
    // The path is filled in last, so that percent escapes in it are not taken for place markers.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
}

void RawHttpServer::setReply(QList<RawStep> steps)
{
    m_script = [steps = std::move(steps)](const RawRequest&) { return steps; };
}

void RawHttpServer::setReadPace(qint64 bytes, int milliseconds, qint64 slowBytes, AfterPace after)
{
    // A negative size counts as 0, which turns pacing off. Open connections keep the pace they
    // were accepted with.
    m_paceBytes = std::max<qint64>(0, bytes);
    m_paceMilliseconds = std::max(1, milliseconds);
    m_slowBytes = slowBytes;
    m_afterPace = after;
}

void RawHttpServer::answerLatest(QList<RawStep> steps)
{
    // The pointer is null once that connection has been deleted, and then nothing is played.
    play(m_latest, std::move(steps));
}

void RawHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty("buffer", QByteArray());
        socket->setProperty("connection", ++m_connections);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        const auto readAtOnce = [this, socket] { onReadyRead(socket); };
        if (m_paceBytes == 0) {
            connect(socket, &QTcpSocket::readyRead, this, readAtOnce);
            continue;
        }
        // What is not read waits in the buffers, so that the client can write
        // little more than is read.
        socket->setReadBufferSize(m_paceBytes);
        // Owned by the socket, so the timer dies with it and its handler never runs on a deleted
        // socket.
        auto* pace = new QTimer(socket);
        connect(pace, &QTimer::timeout, this,
            [this, socket, pace, readAtOnce, slowBytes = m_slowBytes, after = m_afterPace] {
                const auto slowRead = [socket, slowBytes] {
                    return slowBytes >= 0 && socket->property("read").toLongLong() >= slowBytes;
                };
                // Checked before and after reading. With 0 slow bytes the first tick reads
                // nothing; with 250 slow bytes and ticks that each bring 100, the third reaches
                // 300 and ends the pacing in that same tick.
                if (!slowRead()) {
                    onReadyRead(socket, true);
                    if (!slowRead())
                        return;
                }
                pace->stop();
                // What is not read stays in the buffers, which fill.
                if (after == AfterPace::stopReading)
                    return;
                socket->setReadBufferSize(0);
                connect(socket, &QTcpSocket::readyRead, this, readAtOnce);
                // Bytes that arrived earlier may cause no new readyRead, so they are read by hand
                // once.
                readAtOnce();
            });
        pace->start(m_paceMilliseconds);
    }
}

void RawHttpServer::onReadyRead(QTcpSocket* socket, bool paced)
{
    // An empty tick must not go further, or it would set off a pending reset although the client
    // sent nothing.
    if (paced && socket->bytesAvailable() == 0)
        return;
    if (socket->property("resetOnNextRequest").toBool()) {
        ++m_resetUnread;
        socket->abort();
        return;
    }
    // Paced, no more than the read buffer holds. (Reading all lets the
    // socket fill its buffer again, which reading less may not.)
    const QByteArray incoming = socket->readAll();
    socket->setProperty("read", socket->property("read").toLongLong() + incoming.size());
    // Taken out of the property, so that it grows in place.
    QByteArray buffer = socket->property("buffer").toByteArray();
    socket->setProperty("buffer", QVariant());
    buffer += incoming;
    // One read may hold several requests, or only part of one. Whole ones are answered in order
    // and the rest waits for the next read.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        RawRequest request;
        if (!parseHead(buffer.left(end), request)) {
            socket->abort();
            return;
        }
        const qsizetype length = request.header("content-length").toLongLong();
        // A missing content-length reads as 0. With the head ending at 60 and a length of 10, 74
        // bytes are needed; until then the head stays buffered and is parsed again on each read.
        if (buffer.size() < end + 4 + length)
            break;
        request.body = buffer.mid(end + 4, length);
        request.connection = socket->property("connection").toInt();
        buffer.remove(0, end + 4 + length);
        m_requests.append(request);
        m_latest = socket;
        play(socket, m_script(request));
    }
    // The socket still exists even if a step aborted it, because deleteLater waits for the event
    // loop.
    socket->setProperty("buffer", buffer);
}

void RawHttpServer::play(QPointer<QTcpSocket> socket, QList<RawStep> steps)
{
    // Runs steps until the list is empty, the socket is gone or a step returns. A pause hands the
    // remaining steps to a timer; close, abort, flood and reset end the reply, and steps after
    // them are dropped.
    while (socket && !steps.isEmpty()) {
        const RawStep step = steps.takeFirst();
        switch (step.kind) {
        case RawStep::Kind::write:
            socket->write(step.bytes);
            // Pushes the bytes out now, so that separate write steps are not simply gathered in
            // the socket's buffer.
            socket->flush();
            break;
        case RawStep::Kind::pause:
            QTimer::singleShot(step.milliseconds, this, [this, socket, steps] { play(socket, steps); });
            return;
        case RawStep::Kind::close:
            socket->disconnectFromHost();
            return;
        case RawStep::Kind::abort:
            socket->abort();
            return;
        case RawStep::Kind::flood:
            flood(socket, step.bytes);
            return;
        case RawStep::Kind::resetOnNextRequest:
            socket->setProperty("resetOnNextRequest", true);
            return;
        }
    }
}

void RawHttpServer::flood(QPointer<QTcpSocket> socket, QByteArray bytes)
{
    // Keep a little queued, and write more as the client takes it.
    const auto topUp = [this, socket, bytes] {
        // With a 1000 byte piece, writing goes on while fewer than 4000 bytes are queued. An empty
        // piece never passes this test, so the loop cannot spin.
        while (
            socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * bytes.size()) {
            socket->write(bytes);
            m_floodedBytes += bytes.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, topUp);
    // The first round has to be started by hand, since bytesWritten only follows an earlier write.
    topUp();
}

} // namespace zelmor::test
