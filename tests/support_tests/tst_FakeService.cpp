/*
 * Exercises FakeService over real connections: a test starts the service, scripts a reply, sends a
 * request through Qt's network classes and compares what the client received with what the service
 * recorded. The HTTP tests mostly go through perform, which waits in a nested event loop and
 * returns a plain Result; the delayed reply test holds the reply itself, because it must look
 * before the answer arrives. Tests share no state, since each creates its own service and client.
 */
#include "FakeService.h"
#include "TestRegistry.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace zelmor::test;

namespace {

struct Result {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    // Finds a header in any letter case, because perform stores the names in lower case; one that
    // did not arrive gives an empty array.
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QMap<QByteArray, QByteArray> headers;
};

// Sends the request and runs the event loop, which the reply needs to progress, for at most ten
// seconds. After a timeout the result holds whatever the reply has by then.
Result perform(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url, const QByteArray& body = {},
    const QMap<QByteArray, QByteArray>& headers = {})
{
    QNetworkRequest request(url);
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setRawHeader(it.key(), it.value());
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // finished is emitted once, so waiting on a reply that had already ended would use up the
    // whole ten seconds.
    if (!reply->isFinished())
        finished.wait(10000);
    Result result;
    result.error = reply->error();
    // Without an HTTP status line the attribute is an invalid QVariant, which toInt turns into 0;
    // the dropped and garbage tests rely on that.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        result.headers.insert(name.toLower(), value);
    // Body and headers are copied by now. The manager is the reply's parent and deletes it if the
    // test ends before the deferred deletion runs.
    reply->deleteLater();
    return result;
}

} // namespace

class TestFakeService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scriptedRouteIsAnsweredAndRecorded()
    {
        FakeService service;
        QVERIFY(service.start());
        // The route takes the decoded path: "a b" answers a request for a%20b, and the query plays
        // no part in the match.
        service.route("POST", QStringLiteral("/api/chats/a b"),
            FakeReply::json(QJsonObject { { QStringLiteral("ok"), true } }, 201)
                .withHeader("set-auth-token", "rotated"));
        QNetworkAccessManager manager;
        const Result result
            = perform(manager, "POST", service.url(QStringLiteral("/api/chats/a%20b?limit=5&q=C%2B%2B")),
                R"({"text":"hi"})", { { "Authorization", "Bearer t" }, { "Content-Type", "application/json" } });
        QCOMPARE(result.status, 201);
        QCOMPARE(result.body, QByteArray(R"({"ok":true})"));
        QCOMPARE(result.header("set-auth-token"), QByteArray("rotated"));

        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest request = service.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/api/chats/a b"));
        // The raw fields keep the bytes as sent, so C%2B%2B is not turned into C++.
        QCOMPARE(request.rawPath, QByteArray("/api/chats/a%20b"));
        QCOMPARE(request.rawQuery, QByteArray("limit=5&q=C%2B%2B"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("5"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer t"));
        QCOMPARE(request.json().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("hi"));
    }

    void unknownRouteGetsNotFound()
    {
        FakeService service;
        QVERIFY(service.start());
        QNetworkAccessManager manager;
        const Result result = perform(manager, "GET", service.url(QStringLiteral("/nowhere")));
        QCOMPARE(result.status, 404);
        // A request that matches no route is recorded all the same.
        QCOMPARE(service.requests("GET", QStringLiteral("/nowhere")).size(), 1);
    }

    void sequenceRepeatsItsLastReply()
    {
        FakeService service;
        QVERIFY(service.start());
        // Two replies meet three requests: 503, 200, then 200 again.
        service.routeSequence("GET", QStringLiteral("/s"), { FakeReply::empty(503), FakeReply::empty(200) });
        QNetworkAccessManager manager;
        QCOMPARE(perform(manager, "GET", service.url(QStringLiteral("/s"))).status, 503);
        QCOMPARE(perform(manager, "GET", service.url(QStringLiteral("/s"))).status, 200);
        QCOMPARE(perform(manager, "GET", service.url(QStringLiteral("/s"))).status, 200);
    }

    void delayedReplyArrivesLate()
    {
        FakeService service;
        QVERIFY(service.start());
        service.route("GET", QStringLiteral("/slow"), FakeReply::text("late").withDelay(200));
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(service.url(QStringLiteral("/slow"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(service.waitForRequests(1));
        // No event loop runs between this check and the wait below, so finished cannot slip in
        // unseen.
        QVERIFY(!reply->isFinished()); // recorded, not yet answered
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->readAll(), QByteArray("late"));
        delete reply;
    }

    void droppedConnectionIsAnError()
    {
        FakeService service;
        QVERIFY(service.start());
        service.route("GET", QStringLiteral("/drop"), FakeReply::dropped());
        QNetworkAccessManager manager;
        const Result result = perform(manager, "GET", service.url(QStringLiteral("/drop")));
        QVERIFY(result.error != QNetworkReply::NoError);
        QCOMPARE(result.status, 0);
        // At least one rather than exactly one, as Qt may resend a request whose connection closed
        // before any reply.
        QVERIFY(service.requests().size() >= 1);
    }

    void garbageReplyIsNotHttp()
    {
        FakeService service;
        QVERIFY(service.start());
        service.route("GET", QStringLiteral("/garbage"), FakeReply::garbage("SSH-2.0-nope\r\n"));
        QNetworkAccessManager manager;
        const Result result = perform(manager, "GET", service.url(QStringLiteral("/garbage")));
        QVERIFY(result.error != QNetworkReply::NoError);
        QCOMPARE(result.status, 0);
    }

    void webSocketEchoesAndRecordsHandshake()
    {
        FakeService service;
        QVERIFY(service.start());
        service.echoWebSocketMessages();
        QWebSocket socket;
        QSignalSpy received(&socket, &QWebSocket::textMessageReceived);
        QUrl url = service.baseUrl();
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/api/ws/org/o1"));
        url.setQuery(QStringLiteral("v=3"));
        socket.open(url);
        QVERIFY(service.waitForWebSocket());
        // The service can see the handshake before the client has completed its side, and a socket
        // that is not yet connected sends nothing.
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
        socket.sendTextMessage(QStringLiteral("{\"type\":\"ping\"}"));
        QVERIFY(received.wait(5000));
        QCOMPARE(received.first().first().toString(), QStringLiteral("{\"type\":\"ping\"}"));
        QCOMPARE(service.webSocketMessages(), QList<QString> { QStringLiteral("{\"type\":\"ping\"}") });
        QCOMPARE(service.webSocketHandshakes().size(), 1);
        QCOMPARE(service.webSocketHandshakes().first().path, QStringLiteral("/api/ws/org/o1"));
        QCOMPARE(service.webSocketHandshakes().first().query.queryItemValue(QStringLiteral("v")), QStringLiteral("3"));

        // Frames the test scripts reach the client.
        service.sendWebSocketText(QStringLiteral("hello"));
        // wait needs a new signal, so the echo already in the spy does not satisfy it; last() then
        // picks the new frame, where first() would still give the ping.
        QVERIFY(received.wait(5000));
        QCOMPARE(received.last().first().toString(), QStringLiteral("hello"));
        socket.close();
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestFakeService)
#include "tst_FakeService.moc"
