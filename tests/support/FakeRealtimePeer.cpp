/*
 * Drives the service's end of a websocket through a FakeService: each new connection becomes the
 * current socket, is counted and is passed to onConnect. Sending and closing act on that newest
 * socket, while receivedFrames reads what the FakeService recorded from all sockets. Construct the
 * peer before the client connects, as it learns of sockets only from the signal. The waits compare
 * totals since construction, not new arrivals.
 */
#include "FakeRealtimePeer.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

namespace zelmor::test {

FakeRealtimePeer::FakeRealtimePeer(FakeService& service)
    : m_service(service)
{
    connect(&service, &FakeService::webSocketConnected, this, [this](QWebSocket* socket) {
        ++m_connectionCount;
        m_current = socket;
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // The socket can still be read here, since FakeService only schedules its deletion on
            // this same signal.
            m_closures.append(Closure { int(socket->closeCode()), socket->closeReason() });
        });
        // The script runs after m_current is set, so it can already call sendJson.
        if (onConnect)
            onConnect(socket);
    });
}

bool FakeRealtimePeer::waitForConnections(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_connectionCount < count && !deadline.hasExpired())
        QTest::qWait(5);
    return m_connectionCount >= count;
}

void FakeRealtimePeer::sendJson(const QJsonObject& frame)
{
    sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void FakeRealtimePeer::sendText(const QString& text)
{
    // With no socket left, the frame is silently dropped.
    if (m_current)
        m_current->sendTextMessage(text);
}

void FakeRealtimePeer::sendBinary(const QByteArray& bytes)
{
    if (m_current)
        m_current->sendBinaryMessage(bytes);
}

void FakeRealtimePeer::closeCurrent()
{
    if (m_current)
        m_current->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("service closed"));
}

bool FakeRealtimePeer::waitForClosures(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_closures.size() < count && !deadline.hasExpired())
        QTest::qWait(5);
    return m_closures.size() >= count;
}

QList<QJsonObject> FakeRealtimePeer::receivedFrames() const
{
    QList<QJsonObject> frames;
    // Text that is not a JSON object becomes an empty object, keeping one entry for each message.
    for (const QString& message : m_service.webSocketMessages())
        frames.append(QJsonDocument::fromJson(message.toUtf8()).object());
    return frames;
}

QList<QJsonObject> FakeRealtimePeer::receivedFrames(const QString& type) const
{
    QList<QJsonObject> frames;
    for (const QJsonObject& frame : receivedFrames()) {
        if (frame.value(QLatin1String("type")).toString() == type)
            frames.append(frame);
    }
    return frames;
}

QJsonObject FakeRealtimePeer::protocolReady(qint64 orgRevision)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("protocol.ready") },
        { QStringLiteral("version"), 14 }, { QStringLiteral("serverGeneration"), QStringLiteral("gen-1") },
        { QStringLiteral("orgRevision"), orgRevision } };
}

} // namespace zelmor::test
