#pragma once

#include "FakeService.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include <functional>

namespace zelmor::test {

// The service's side of the organisation websocket, over the fake service's
// websocket endpoint: runs a script when a client connects, sends frames on
// the newest socket, and records how each socket was closed.
class FakeRealtimePeer : public QObject {
    Q_OBJECT
public:
    struct Closure {
        int code = 0;
        QString reason;
    };

    explicit FakeRealtimePeer(FakeService& service);

    // Runs for every new socket, right after it connects.
    std::function<void(QWebSocket* socket)> onConnect;

    int connectionCount() const { return m_connectionCount; }
    bool waitForConnections(int count, int timeoutMs = 5000);
    // The newest socket while it is open.
    QWebSocket* current() const { return m_current; }

    void sendJson(const QJsonObject& frame);
    void sendText(const QString& text);
    void sendBinary(const QByteArray& bytes);
    // Closes the newest socket from the service's side.
    void closeCurrent();

    // How each socket ended, in order: the close code and reason the client
    // sent (1005 "no status" when it sent none, 1006 when the link just dropped).
    QList<Closure> closures() const { return m_closures; }
    bool waitForClosures(int count, int timeoutMs = 5000);

    // The text frames clients sent, as JSON objects, in order.
    QList<QJsonObject> receivedFrames() const;
    // Those of one "type".
    QList<QJsonObject> receivedFrames(const QString& type) const;

    static QJsonObject protocolReady(qint64 orgRevision = 0);

private:
    FakeService& m_service;
    QPointer<QWebSocket> m_current;
    int m_connectionCount = 0;
    QList<Closure> m_closures;
};

} // namespace zelmor::test
