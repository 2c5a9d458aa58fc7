#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace zelmor::test {

// One request as the fake service received it.
struct RecordedRequest {
    QByteArray method;
    QString path; // decoded path, e.g. "/api/orgs/a b"
    QByteArray rawPath; // path exactly as sent, e.g. "/api/orgs/a%20b"
    QByteArray rawQuery; // query exactly as sent, without "?"
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    // The body parsed as JSON (any value); undefined when it is not JSON.
    QJsonValue json() const;
};

// A scripted reply.
struct FakeReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // sent as given
    int delayMs = 0; // wait before answering
    bool drop = false; // close the connection without answering
    bool notHttp = false; // answer `body` as raw bytes, then close

    static FakeReply json(const QJsonValue& value, int status = 200);
    static FakeReply text(const QByteArray& body, int status = 200, const QByteArray& contentType = "text/plain");
    static FakeReply empty(int status = 204);
    static FakeReply dropped();
    static FakeReply garbage(const QByteArray& bytes);
    FakeReply& withHeader(const QByteArray& name, const QByteArray& value);
    FakeReply& withDelay(int milliseconds);
};

// An HTTP/1.1 service on 127.0.0.1 with a port of the system's choosing. REST
// routes are scripted per test; a websocket endpoint shares the port. Every
// request received is recorded.
class FakeService : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;
    using WebSocketHandler = std::function<void(QWebSocket* socket, const QString& message)>;

    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    // Starts listening; false when no port could be had.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    QUrl url(const QString& pathAndQuery) const;

    // Every request whose method and decoded path match gets this reply.
    void route(const QByteArray& method, const QString& path, const FakeReply& reply);
    void route(const QByteArray& method, const QString& path, Handler handler);
    // Replies given in turn; the last one repeats.
    void routeSequence(const QByteArray& method, const QString& path, const QList<FakeReply>& replies);
    // For requests that match no route (default: 404 with a JSON error body).
    void setFallback(Handler handler);
    void clearRoutes();

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const;
    RecordedRequest lastRequest() const { return m_requests.isEmpty() ? RecordedRequest {} : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }
    // Spins the event loop until `count` requests have arrived.
    bool waitForRequests(qsizetype count, int timeoutMs = 5000);

    // Misbehaviours of a real service and network, each off until asked for.
    //
    // The next `count` requests of this method and path are carried out (their
    // route runs) and then the connection closes with nothing sent back.
    void loseReplies(const QByteArray& method, const QString& path, int count = 1);
    // Each device proof ("DPoP") is accepted once: a request that carries one
    // already seen is refused with 401 "invalid_native_device_proof", and its
    // route does not run.
    void setRefusesReusedProofs(bool refuses) { m_refusesReusedProofs = refuses; }
    // Every request carrying this bearer token is refused with 401, as after
    // the session was ended on another device; its route does not run.
    void revokeToken(const QByteArray& token) { m_revokedTokens.insert(token); }
    // Down: the port refuses connections and every open connection, websocket
    // included, is dropped. Back: the same port listens again; false when it
    // cannot be had.
    void goDown();
    bool comeBack();
    bool isDown() const { return m_down; }

    // Websocket upgrades on any path are accepted; the handshake is recorded.
    void setWebSocketHandler(WebSocketHandler handler) { m_webSocketHandler = std::move(handler); }
    // The handler set last, so that several peers can be given every message.
    WebSocketHandler webSocketHandler() const { return m_webSocketHandler; }
    // Echo every text message back (the default when no handler is set is to record only).
    void echoWebSocketMessages();
    QList<RecordedRequest> webSocketHandshakes() const { return m_webSocketHandshakes; }
    QList<QString> webSocketMessages() const { return m_webSocketMessages; }
    QList<QByteArray> webSocketBinaryMessages() const { return m_webSocketBinaryMessages; }
    QList<QWebSocket*> webSockets() const;
    void sendWebSocketText(const QString& message);
    void sendWebSocketBinary(const QByteArray& message);
    void closeWebSockets();
    bool waitForWebSocket(int timeoutMs = 5000);
    bool waitForWebSocketMessages(qsizetype count, int timeoutMs = 5000);

Q_SIGNALS:
    void requestReceived(const zelmor::test::RecordedRequest& request);
    void webSocketConnected(QWebSocket* socket);

private:
    struct Connection;
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    bool tryUpgrade(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, RecordedRequest request, bool keepAlive);
    void send(QPointer<QTcpSocket> socket, const FakeReply& reply, bool keepAlive);
    void onWebSocket();

    QTcpServer m_server;
    std::unique_ptr<QWebSocketServer> m_webSocketServer;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Route> m_routes;
    Handler m_fallback;
    QList<RecordedRequest> m_requests;
    WebSocketHandler m_webSocketHandler;
    QList<RecordedRequest> m_webSocketHandshakes;
    QList<QString> m_webSocketMessages;
    QList<QByteArray> m_webSocketBinaryMessages;
    QList<QPointer<QWebSocket>> m_webSockets;
    QHash<QPair<QByteArray, QString>, int> m_lostReplies;
    QSet<QByteArray> m_seenProofs;
    QSet<QByteArray> m_revokedTokens;
    bool m_refusesReusedProofs = false;
    bool m_down = false;
    quint16 m_port = 0;
};

} // namespace zelmor::test
