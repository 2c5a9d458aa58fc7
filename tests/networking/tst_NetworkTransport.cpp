// The transport against a server that misbehaves on the wire: replies that
// are too large, trickle, break off or never come.

#include "ClientHarness.h"
#include "RawHttpServer.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "networking/APIClient.h"
#include "networking/NetworkError.h"
#include "networking/NetworkTransport.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace zelmor;
using namespace zelmor::test;

using Steps = QList<RawStep>;
Q_DECLARE_METATYPE(Steps)

namespace {

QByteArray head(const QByteArray& fields)
{
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

QByteArray chunked(const QByteArray& body)
{
    return QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// A body that compresses, but not to nothing: about 40 K of JSON, more
// than one slice of decoded output.
QByteArray sampleBody()
{
    QByteArray body = "[";
    for (int i = 0; body.size() < 40000; ++i)
        body += "{\"n\":" + QByteArray::number(i * 7919 % 10007) + ",\"s\":\"" + QByteArray::number(i, 36) + "\"},";
    body.back() = ']';
    return body;
}

quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray littleEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xffu);
    return bytes;
}

// The zlib stream of `body`, as "Content-Encoding: deflate" carries it.
QByteArray deflated(const QByteArray& body)
{
    return qCompress(body, 9).mid(4); // without Qt's length prefix
}

// The gzip stream of `body`: its header, the raw deflate data of the zlib
// stream, then the CRC and the length.
QByteArray gzipped(const QByteArray& body)
{
    const QByteArray zlib = deflated(body);
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10) + zlib.mid(2, zlib.size() - 6)
        + littleEndian(crc32Of(body)) + littleEndian(quint32(body.size()));
}

QByteArray half(const QByteArray& bytes)
{
    return bytes.left(bytes.size() / 2);
}

// `bytes` with one bit flipped `fromEnd` bytes before their end.
QByteArray flipped(QByteArray bytes, qsizetype fromEnd)
{
    bytes[bytes.size() - fromEnd] = char(bytes[bytes.size() - fromEnd] ^ 0x01);
    return bytes;
}

QByteArray counted(const QByteArray& fields, const QByteArray& body, const QByteArray& statusLine = "HTTP/1.1 200 OK")
{
    return statusLine + "\r\n" + fields + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A port whose queue of connections is full and that never accepts one: a
// connection to it never opens, for its opening packet gets no answer.
class PortThatNeverOpens {
public:
    bool start()
    {
        m_server.setListenBacklogSize(0);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        m_server.pauseAccepting();
        // The system opens connections on the port's behalf while its queue
        // has room: fill it, until one is left waiting.
        for (int i = 0; i < 16; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
            const bool opened = socket->waitForConnected(300);
            m_fillers.push_back(std::move(socket));
            if (!opened)
                return true;
        }
        return false;
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

// Whether a request that took `took` ms ended at `endsAt` seconds rather than
// at `other` seconds: timers never fire early by more than a few per cent,
// and the halfway mark tells the two apart.
bool endedAt(qint64 took, double endsAt, double other)
{
    return took >= qint64(endsAt * 1000 * 0.95) && took < qint64((endsAt + other) / 2 * 1000);
}

} // namespace

class TestNetworkTransport : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt's word that one reply reported two errors: a reply was aborted
        // with its error already on the way.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        m_server = std::make_unique<RawHttpServer>();
        QVERIFY(m_server->start());
        m_transport = std::make_shared<NetworkTransport>();
    }
    void cleanup()
    {
        m_transport.reset();
        m_server.reset();
    }

    void replyCap_data();
    void replyCap();
    void replyCapOfRawDownloads();
    void deadline_data();
    void deadline();
    void bodyThatBreaksOffIsAFailure_data();
    void bodyThatBreaksOffIsAFailure();
    void requestIsNotResentByTheNetworkStack_data();
    void requestIsNotResentByTheNetworkStack();
    void clientKeepsUnkeyedMutationsFromBeingResent_data();
    void clientKeepsUnkeyedMutationsFromBeingResent();
    void unsafeHeadersAreNeverSent_data();
    void unsafeHeadersAreNeverSent();
    void proofWithoutAHopHookIsNotRedirected();
    void errorReplyGivenUpOnIsEndedOnce_data();
    void errorReplyGivenUpOnIsEndedOnce();
    void cutReplyEndsByItsDeadline_data();
    void cutReplyEndsByItsDeadline();
    void repliesGivenUpOnFreeTheirConnections();
    void requestEndsWhenItsManagerGoes();
    void inflatedBodyIsCapped_data();
    void inflatedBodyIsCapped();
    void statusComesBeforeTheBody_data();
    void statusComesBeforeTheBody();
    void headMustBeWholeWithinTheIdleTime_data();
    void headMustBeWholeWithinTheIdleTime();
    void requestIsGivenUpOnAtTheIdleTime_data();
    void requestIsGivenUpOnAtTheIdleTime();
    void bodyGoingOutSlowlyIsNotIdle_data();
    void bodyGoingOutSlowlyIsNotIdle();
    void largeBodyReadSteadilyIsNotIdle();
    void smallBodyNeverReadIsGivenUpOnAtTheIdleTime_data();
    void smallBodyNeverReadIsGivenUpOnAtTheIdleTime();
    void bodyWhoseReadingStopsEndsAfterItsAllowance_data();
    void bodyWhoseReadingStopsEndsAfterItsAllowance();
    void progressQueuedForABusyThreadKeepsTheRequest();
    void keptAliveConnectionClosedUnderARequest_data();
    void keptAliveConnectionClosedUnderARequest();
    void secondCloseInARow_data();
    void secondCloseInARow();

private:
    HttpRequest get(double timeout = 5)
    {
        HttpRequest request;
        request.method = "GET";
        request.url = m_server->url(QStringLiteral("/api/x"));
        request.timeoutSeconds = timeout;
        return request;
    }

    std::unique_ptr<RawHttpServer> m_server;
    std::shared_ptr<NetworkTransport> m_transport;
};

void TestNetworkTransport::replyCap_data()
{
    QTest::addColumn<Steps>("reply");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<bool>("expectOk");

    const QByteArray full(1000, 'a');
    QTest::newRow("counted body at the cap")
        << Steps { RawStep::write(head("Content-Length: 1000\r\n") + full) } << qint64(1000) << true;
    QTest::newRow("counted body over the cap")
        << Steps { RawStep::write(head("Content-Length: 1001\r\n") + full + "a") } << qint64(1000) << false;
    // The body never comes: only the announced length can fail it in time.
    QTest::newRow("announced length over the cap, before any byte")
        << Steps { RawStep::write(head("Content-Length: 1073741824\r\n")), RawStep::pause(60000) } << qint64(1000)
        << false;
    QTest::newRow("chunked body at the cap")
        << Steps { RawStep::write(head("Transfer-Encoding: chunked\r\n") + chunked(full)) } << qint64(1000) << true;
    QTest::newRow("chunked body over the cap")
        << Steps { RawStep::write(head("Transfer-Encoding: chunked\r\n") + chunked(full + "a")) } << qint64(1000)
        << false;
    QTest::newRow("chunked body that never ends") << Steps { RawStep::write(head("Transfer-Encoding: chunked\r\n")),
        RawStep::flood("10000\r\n" + QByteArray(0x10000, 'z') + "\r\n") }
                                                  << qint64(4 * 1024 * 1024) << false;
}

void TestNetworkTransport::replyCap()
{
    QFETCH(Steps, reply);
    QFETCH(qint64, cap);
    QFETCH(bool, expectOk);
    m_server->setReply(reply);

    HttpRequest request = get(30);
    request.maxReplyBytes = cap;
    const auto outcome = settle(m_transport->send(request, {}));

    if (expectOk) {
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->body.size(), cap);
    } else {
        QVERIFY2(outcome.errorAs<NetworkError>(), outcome.succeeded() ? "succeeded" : "another error");
        QCOMPARE(int(outcome.errorAs<NetworkError>()->kind()), int(NetworkError::Kind::responseTooLarge));
    }
}

void TestNetworkTransport::replyCapOfRawDownloads()
{
    // An icon reply that never ends is stopped at the icon's limit, long
    // before the cap of JSON replies.
    m_server->setReply({ RawStep::write(head("Transfer-Encoding: chunked\r\n")),
        RawStep::flood("10000\r\n" + QByteArray(0x10000, 'z') + "\r\n") });
    ClientHarness harness;
    const APIClient client = harness.client(m_server->url(), m_transport);

    const auto outcome = settle(client.downloadRepoIcon(QStringLiteral("o1"), QStringLiteral("r1")));
    QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::responseTooLarge));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().target, QByteArray("/api/orgs/o1/repo-icons/r1"));
    QVERIFY(m_server->floodedBytes() < HttpRequest::defaultMaxReplyBytes);
}

void TestNetworkTransport::deadline_data()
{
    QTest::addColumn<double>("idleSeconds");
    QTest::addColumn<double>("deadlineSeconds"); // 0: the default rule
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("expectOk");

    // One byte every 100 ms, far inside the idle time-out.
    QTest::newRow("moving bytes keep the idle time-out from passing") << 1.0 << 20.0 << 15 << true;
    QTest::newRow("no trickle outlasts the deadline") << 1.0 << 1.5 << 200 << false;
    QTest::newRow("the default deadline is four idle time-outs") << 0.5 << 0.0 << 200 << false;
}

void TestNetworkTransport::deadline()
{
    QFETCH(double, idleSeconds);
    QFETCH(double, deadlineSeconds);
    QFETCH(int, bytes);
    QFETCH(bool, expectOk);
    const QByteArray body(bytes, 'b');
    m_server->setReply(Steps { RawStep::write(head("Content-Length: " + QByteArray::number(bytes) + "\r\n")) }
        + RawStep::trickle(body, 100));

    HttpRequest request = get(idleSeconds);
    if (deadlineSeconds > 0)
        request.deadlineSeconds = deadlineSeconds;
    const auto outcome = settle(m_transport->send(request, {}));

    if (expectOk) {
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->body, body);
    } else {
        QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));
    }
}

void TestNetworkTransport::bodyThatBreaksOffIsAFailure_data()
{
    QTest::addColumn<Steps>("reply");
    QTest::addColumn<int>("expectKind"); // -1: any transport error

    const int any = -1;
    const int broken = int(NetworkError::Kind::brokenResponse);
    QTest::newRow("closed inside a counted body")
        << Steps { RawStep::write(head("Content-Length: 10\r\n") + "hello"), RawStep::close() } << any;
    QTest::newRow("closed inside a counted body at once")
        << Steps { RawStep::write(head("Content-Length: 100000\r\n") + QByteArray(50000, 'x')), RawStep::close() }
        << any;
    QTest::newRow("reset inside a counted body") << Steps { RawStep::write(head("Content-Length: 10\r\n") + "hello"),
        RawStep::pause(50), RawStep::abort() } << any;
    QTest::newRow("gzip body that does not inflate")
        << Steps { RawStep::write(head("Content-Encoding: gzip\r\nContent-Length: 10\r\n") + "helloworld") } << broken;
    QTest::newRow("deflate chunks that do not inflate") << Steps {
        RawStep::write(head("Content-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n") + chunked("hello"))
    } << broken;

    // Gzip bodies whose bytes all came as announced, but whose stream is not whole.
    const QByteArray gzipHead = "Content-Encoding: gzip\r\n";
    const QByteArray gzip = gzipped(sampleBody());
    QTest::newRow("gzip stream cut at half") << Steps { RawStep::write(counted(gzipHead, half(gzip))) } << broken;
    QTest::newRow("gzip stream cut in its trailer")
        << Steps { RawStep::write(counted(gzipHead, gzip.chopped(3))) } << broken;
    QTest::newRow("gzip stream with a bad CRC")
        << Steps { RawStep::write(counted(gzipHead, flipped(gzip, 8))) } << broken;
    QTest::newRow("gzip stream with a bad length")
        << Steps { RawStep::write(counted(gzipHead, flipped(gzip, 4))) } << broken;
    QTest::newRow("bytes after the gzip stream's end")
        << Steps { RawStep::write(counted(gzipHead, gzip + "\n")) } << broken;
    QTest::newRow("a second gzip stream after the first")
        << Steps { RawStep::write(counted(gzipHead, gzip + gzipped("{}"))) } << broken;
    QTest::newRow("gzip chunks cut in the trailer")
        << Steps { RawStep::write(head(gzipHead + "Transfer-Encoding: chunked\r\n") + chunked(gzip.chopped(3))) }
        << broken;
    QTest::newRow("gzip counted body closed in the trailer")
        << Steps { RawStep::write(head(gzipHead + "Content-Length: " + QByteArray::number(gzip.size()) + "\r\n")
                       + gzip.chopped(3)),
               RawStep::close() }
        << any;
}

void TestNetworkTransport::bodyThatBreaksOffIsAFailure()
{
    QFETCH(Steps, reply);
    QFETCH(int, expectKind);
    m_server->setReply(reply);

    const auto outcome = settle(m_transport->send(get(1), {}));
    QVERIFY2(!outcome.succeeded(), outcome.value ? outcome.value->body.left(80).constData() : "");
    QVERIFY(outcome.errorAs<NetworkError>());
    if (expectKind >= 0)
        QCOMPARE(int(outcome.errorAs<NetworkError>()->kind()), expectKind);
}

void TestNetworkTransport::requestIsNotResentByTheNetworkStack_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<bool>("mayResend");
    QTest::addColumn<int>("expectRequests");

    QTest::newRow("mutation with a body is sent once")
        << QByteArray("POST") << std::optional<QByteArray>("{}") << false << 1;
    QTest::newRow("mutation without a body is sent once")
        << QByteArray("DELETE") << std::optional<QByteArray>() << false << 1;
    // What the guard is up against: left alone, Qt sends it again.
    QTest::newRow("request that may be resent") << QByteArray("POST") << std::optional<QByteArray>("{}") << true << 2;
}

void TestNetworkTransport::requestIsNotResentByTheNetworkStack()
{
    QFETCH(QByteArray, method);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(bool, mayResend);
    QFETCH(int, expectRequests);
    // The server reads the request and closes without a word.
    m_server->setReply({ RawStep::abort() });

    HttpRequest request = get();
    request.method = method;
    request.body = body;
    request.mayResend = mayResend;
    const auto outcome = settle(m_transport->send(request, {}));

    QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::connectionLost));
    QCOMPARE(m_server->requests().size(), expectRequests);
    if (body)
        QCOMPARE(m_server->requests().first().body, *body);
}

void TestNetworkTransport::clientKeepsUnkeyedMutationsFromBeingResent_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<int>("expectRequests");

    QTest::newRow("mutation without a key") << "POST" << QJsonValue(QJsonObject { { "title", "Fix" } }) << 1;
    QTest::newRow("mutation without a body") << "POST" << QJsonValue(QJsonValue::Undefined) << 1;
    QTest::newRow("mutation with an empty key") << "POST" << QJsonValue(QJsonObject { { "clientRequestId", "" } }) << 1;
    QTest::newRow("mutation under a client request id")
        << "POST" << QJsonValue(QJsonObject { { "clientRequestId", "c1" } }) << 2;
    QTest::newRow("pull-request action under an operation id")
        << "POST" << QJsonValue(QJsonObject { { "operationId", "op1" } }) << 2;
    QTest::newRow("read") << "GET" << QJsonValue(QJsonValue::Undefined) << 2;
}

void TestNetworkTransport::clientKeepsUnkeyedMutationsFromBeingResent()
{
    QFETCH(QString, method);
    QFETCH(QJsonValue, body);
    QFETCH(int, expectRequests);
    m_server->setReply({ RawStep::abort() });
    ClientHarness harness;
    const APIClient client = harness.client(m_server->url(), m_transport);

    std::optional<AnyEncodable> sent;
    if (!body.isUndefined())
        sent = AnyEncodable(body);
    const auto outcome = settle(client.request<EmptyResponse>(method, "api/chats", {}, sent));
    QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::connectionLost));
    QCOMPARE(m_server->requests().size(), expectRequests);
}

void TestNetworkTransport::unsafeHeadersAreNeverSent_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("line feed in a value") << QByteArray("GET") << QByteArray("X-Note") << QByteArray("a\nX-Evil: 1");
    QTest::newRow("carriage return in a value") << QByteArray("GET") << QByteArray("X-Note") << QByteArray("a\rb");
    QTest::newRow("NUL in a value") << QByteArray("GET") << QByteArray("X-Note") << QByteArray("a\0b", 3);
    QTest::newRow("line break in a name") << QByteArray("GET") << QByteArray("X-Evil: 1\r\nX-Note") << QByteArray("a");
    QTest::newRow("line break in the method")
        << QByteArray("GET /api/y HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET") << QByteArray("X-Note") << QByteArray("a");
}

void TestNetworkTransport::unsafeHeadersAreNeverSent()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);

    HttpRequest request = get();
    request.method = method;
    request.setHeader(name, value);
    const auto outcome = settle(m_transport->send(request, {}));
    QCOMPARE(outcome.errorAs<APIError>(), APIError::invalidResponse());
    QCoreApplication::processEvents();
    QCOMPARE(m_server->requests().size(), 0);
}

void TestNetworkTransport::proofWithoutAHopHookIsNotRedirected()
{
    // A proof is made for one method and URL: without a way to make the next
    // one, the redirect itself is the answer.
    m_server->setReply(
        { RawStep::write("HTTP/1.1 307 Temporary Redirect\r\nLocation: /api/y\r\nContent-Length: 0\r\n\r\n") });
    HttpRequest request = get();
    request.setHeader("DPoP", "proof-1");
    const auto outcome = settle(m_transport->send(request, {}));
    QVERIFY(outcome.succeeded());
    QCOMPARE(outcome.value->status, 307);
    QCOMPARE(m_server->requests().size(), 1);

    int hops = 0;
    request.prepareRedirect = [&hops](HttpRequest& hop) {
        ++hops;
        hop.setHeader("DPoP", "proof-2");
    };
    m_server->setScript([](const RawRequest& sent) {
        if (sent.target == "/api/y")
            return Steps { RawStep::write(head("Content-Length: 2\r\n") + "{}") };
        return Steps { RawStep::write(
            "HTTP/1.1 307 Temporary Redirect\r\nLocation: /api/y\r\nContent-Length: 0\r\n\r\n") };
    });
    const auto followed = settle(m_transport->send(request, {}));
    QCOMPARE(followed.value->status, 200);
    QCOMPARE(hops, 1);
    QCOMPARE(m_server->requests().last().header("DPoP"), QByteArray("proof-2"));
}

void TestNetworkTransport::errorReplyGivenUpOnIsEndedOnce_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("error reply announced over the cap")
        << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 40\r\n\r\n" + QByteArray(40, 'x'))
        << false;
    QTest::newRow("error reply that grows past the cap") << QByteArray(
        "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(QByteArray(40, 'x')))
                                                         << false;
    QTest::newRow("error reply cancelled")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}") << true;
}

// A reply given up on (too large, cancelled) whose error Qt has already
// queued ends once: Qt never reports a second error for it.
void TestNetworkTransport::errorReplyGivenUpOnIsEndedOnce()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, cancelled);
    // The reply is held back until the request has come, so that no turn of
    // the event loop can deliver it before the test stops running the loop.
    m_server->setReply({});
    HttpRequest request = get();
    request.maxReplyBytes = 10;
    CancellationSource cancel;

    auto sending = m_transport->send(request, cancel.token());
    QTRY_COMPARE(m_server->requests().size(), 1);
    m_server->answerLatest({ RawStep::write(reply) });
    // This thread stays away from the event loop while Qt's network thread
    // reads the whole reply, so that everything it reports waits in the queue.
    QThread::msleep(200);
    if (cancelled)
        cancel.cancel();
    const auto outcome = settle(std::move(sending));

    if (cancelled)
        QVERIFY(outcome.errorAs<OperationCancelled>());
    else
        QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::responseTooLarge));
}

void TestNetworkTransport::cutReplyEndsByItsDeadline_data()
{
    QTest::addColumn<Steps>("reply");
    QTest::addColumn<QByteArray>("expectBody"); // empty: the request fails

    const QByteArray body = sampleBody();
    const QByteArray gzip = gzipped(body);
    const QByteArray length = QByteArray::number(gzip.size());
    const QByteArray gzipHead = "Content-Encoding: gzip\r\n";
    // Closed in good order, or reset, after part of the body.
    QTest::newRow("counted body closed after 7 of 100 bytes")
        << Steps { RawStep::write(head("Content-Length: 100\r\n") + "1234567"), RawStep::close() } << QByteArray();
    QTest::newRow("counted body reset after 7 of 100 bytes")
        << Steps { RawStep::write(head("Content-Length: 100\r\n") + "1234567"), RawStep::pause(20), RawStep::abort() }
        << QByteArray();
    QTest::newRow("chunk closed inside") << Steps {
        RawStep::write(head("Transfer-Encoding: chunked\r\n") + "10\r\nhello"), RawStep::close()
    } << QByteArray();
    QTest::newRow("gzip counted body closed at half") << Steps {
        RawStep::write(head(gzipHead + "Content-Length: " + length + "\r\n") + half(gzip)), RawStep::close()
    } << QByteArray();
    QTest::newRow("gzip chunked body closed at half")
        << Steps { RawStep::write(head(gzipHead + "Transfer-Encoding: chunked\r\n")
                       + QByteArray::number(gzip.size(), 16) + "\r\n" + half(gzip)),
               RawStep::close() }
        << QByteArray();
    QTest::newRow("gzip chunks whose stream stops at half")
        << Steps { RawStep::write(head(gzipHead + "Transfer-Encoding: chunked\r\n") + chunked(half(gzip))) }
        << QByteArray();
    QTest::newRow("gzip body without a length closed at half")
        << Steps { RawStep::write(head(gzipHead + "Connection: close\r\n") + half(gzip)), RawStep::close() }
        << QByteArray();
    QTest::newRow("deflate body without a length closed at half")
        << Steps { RawStep::write(head("Content-Encoding: deflate\r\nConnection: close\r\n") + half(deflated(body))),
               RawStep::close() }
        << QByteArray();
    // The peer stops sending and keeps the connection open.
    QTest::newRow("counted body that stops")
        << Steps { RawStep::write(head("Content-Length: 100\r\n") + "1234567"), RawStep::pause(60000) } << QByteArray();
    QTest::newRow("gzip body that stops at half") << Steps {
        RawStep::write(head(gzipHead + "Content-Length: " + length + "\r\n") + half(gzip)), RawStep::pause(60000)
    } << QByteArray();
    QTest::newRow("gzip body without a length closed in its trailer")
        << Steps { RawStep::write(head(gzipHead + "Connection: close\r\n") + gzip.chopped(3)), RawStep::close() }
        << QByteArray();
    QTest::newRow("gzip counted body with a bad CRC")
        << Steps { RawStep::write(counted(gzipHead, flipped(gzip, 8))) } << QByteArray();
    QTest::newRow("gzip counted body with bytes after the stream's end")
        << Steps { RawStep::write(counted(gzipHead, gzip + "{}")) } << QByteArray();
    // A body in a coding that was not asked for cannot be told whole.
    QTest::newRow("whole deflate counted body, not asked for") << Steps { RawStep::write(
        head("Content-Encoding: deflate\r\nContent-Length: " + QByteArray::number(deflated(body).size()) + "\r\n")
        + deflated(body)) } << QByteArray();
    // Whole replies still pass.
    QTest::newRow("whole counted body") << Steps {
        RawStep::write(head("Content-Length: " + QByteArray::number(body.size()) + "\r\n") + body)
    } << body;
    QTest::newRow("whole chunked body") << Steps { RawStep::write(head("Transfer-Encoding: chunked\r\n")
        + chunked(body)) } << body;
    QTest::newRow("whole body in the identity coding") << Steps { RawStep::write(
        head("Content-Encoding: identity\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n") + body) }
                                                       << body;
    QTest::newRow("whole plain body without a length")
        << Steps { RawStep::write(head("Connection: close\r\n") + body), RawStep::close() } << body;
    QTest::newRow("whole gzip counted body")
        << Steps { RawStep::write(head(gzipHead + "Content-Length: " + length + "\r\n") + gzip) } << body;
    QTest::newRow("whole gzip chunked body")
        << Steps { RawStep::write(head(gzipHead + "Transfer-Encoding: chunked\r\n") + chunked(gzip)) } << body;
    QTest::newRow("whole gzip body without a length")
        << Steps { RawStep::write(head(gzipHead + "Connection: close\r\n") + gzip), RawStep::close() } << body;
    QTest::newRow("whole gzip body in slices")
        << Steps { RawStep::write(head(gzipHead + "Content-Length: " + length + "\r\n") + half(gzip)),
               RawStep::pause(50), RawStep::write(gzip.mid(half(gzip).size())) }
        << body;
}

// Whatever the peer does, a request ends by its deadline: with an error when
// its body did not come whole, with the body when it did.
void TestNetworkTransport::cutReplyEndsByItsDeadline()
{
    QFETCH(Steps, reply);
    QFETCH(QByteArray, expectBody);
    m_server->setReply(reply);

    // Whole replies come within a few milliseconds; the times leave a margin
    // that a machine with every core busy keeps.
    HttpRequest request = get(1);
    request.deadlineSeconds = 3;
    auto outcome = test::detail::captureOutcome(m_transport->send(request, {}));
    // The deadline and then some: a request still running by then never ends.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.isReady(), 10000);
    const auto ended = QCoro::waitFor(std::move(outcome));

    if (expectBody.isEmpty()) {
        QVERIFY2(!ended.succeeded(), ended.value ? ended.value->body.left(80).constData() : "");
        QVERIFY(ended.errorAs<NetworkError>());
    } else {
        QVERIFY(ended.succeeded());
        QCOMPARE(ended.value->status, 200);
        QCOMPARE(ended.value->body, expectBody);
    }
    // Bodies are asked for as they are or in gzip, which is inflated here.
    QCOMPARE(m_server->requests().first().header("Accept-Encoding"), QByteArray("gzip, identity"));
}

// A reply given up on frees its connection to the host: the requests after
// it are not left waiting for one.
void TestNetworkTransport::repliesGivenUpOnFreeTheirConnections()
{
    m_server->setScript([](const RawRequest& sent) {
        if (sent.target == "/api/slow")
            return Steps { RawStep::write(head("Content-Length: 100\r\n") + "123"), RawStep::pause(60000) };
        return Steps { RawStep::write(head("Content-Length: 2\r\n") + "{}") };
    });
    // More than the connections Qt opens to one host.
    std::vector<QCoro::Task<TaskOutcome<HttpResponse>>> slow;
    for (int i = 0; i < 8; ++i) {
        HttpRequest request = get(0.3);
        request.url = m_server->url(QStringLiteral("/api/slow"));
        slow.push_back(test::detail::captureOutcome(m_transport->send(request, {})));
    }
    for (auto& given : slow)
        QCOMPARE(QCoro::waitFor(std::move(given)).errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));

    for (int i = 0; i < 8; ++i) {
        const auto outcome = settle(m_transport->send(get(5), {}));
        QVERIFY2(outcome.succeeded(), qPrintable(QString::number(i)));
        QCOMPARE(outcome.value->body, QByteArray("{}"));
    }
}

// A request whose reply is deleted under it, with its manager, ends.
void TestNetworkTransport::requestEndsWhenItsManagerGoes()
{
    m_server->setReply({ RawStep::write(head("Content-Length: 100\r\n") + "123"), RawStep::pause(60000) });
    auto manager = std::make_unique<QNetworkAccessManager>();
    const auto transport = std::make_shared<NetworkTransport>(manager.get());

    auto outcome = test::detail::captureOutcome(transport->send(get(30), {}));
    QTRY_COMPARE(m_server->requests().size(), 1);
    manager.reset();
    QTRY_VERIFY(outcome.isReady());
    QVERIFY(QCoro::waitFor(std::move(outcome)).errorAs<NetworkError>());
}

void TestNetworkTransport::inflatedBodyIsCapped_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<bool>("expectOk");

    const QByteArray body = sampleBody();
    QTest::newRow("inflated to the cap") << body << qint64(body.size()) << true;
    QTest::newRow("inflated one byte past the cap") << body << qint64(body.size() - 1) << false;
    // A few tens of kilobytes on the wire that would inflate to 48 MiB.
    QTest::newRow("inflated far past the default cap")
        << QByteArray(48 * 1024 * 1024, '0') << HttpRequest::defaultMaxReplyBytes << false;
}

// The cap holds for what a gzip body inflates to, not only for its bytes on
// the wire: a body that inflates past it is too large, as one that comes too
// large.
void TestNetworkTransport::inflatedBodyIsCapped()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, cap);
    QFETCH(bool, expectOk);
    const QByteArray gzip = gzipped(body);
    QVERIFY(gzip.size() < cap);
    m_server->setReply({ RawStep::write(counted("Content-Encoding: gzip\r\n", gzip)) });

    HttpRequest request = get();
    request.maxReplyBytes = cap;
    const auto outcome = settle(m_transport->send(request, {}));

    if (expectOk) {
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.value->body, body);
    } else {
        QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::responseTooLarge));
    }
}

void TestNetworkTransport::statusComesBeforeTheBody_data()
{
    QTest::addColumn<Steps>("reply");
    QTest::addColumn<int>("expectStatus"); // 0: the request fails as a broken response
    QTest::addColumn<QByteArray>("expectBody");

    const QByteArray error = R"({"error":"unavailable","message":"Down for a moment."})";
    const QByteArray gzip = gzipped(error);
    const QByteArray gzipHead = "Content-Encoding: gzip\r\n";
    const QByteArray brotliHead = "Content-Encoding: br\r\n";
    const QByteArray brotli("\x1b\x03\x00\xf8\x25\x02", 6);
    QTest::newRow("401 with a body in a coding not asked for")
        << Steps { RawStep::write(counted(brotliHead, brotli, "HTTP/1.1 401 Unauthorized")) } << 401 << QByteArray();
    QTest::newRow("503 with a gzip body")
        << Steps { RawStep::write(counted(gzipHead, gzip, "HTTP/1.1 503 Service Unavailable")) } << 503 << error;
    QTest::newRow("503 with a gzip body cut in its trailer")
        << Steps { RawStep::write(counted(gzipHead, gzip.chopped(2), "HTTP/1.1 503 Service Unavailable")) } << 503
        << QByteArray();
    QTest::newRow("500 with a plain body")
        << Steps { RawStep::write(counted({}, error, "HTTP/1.1 500 Internal Server Error")) } << 500 << error;
    QTest::newRow("404 with chunks that break off")
        << Steps { RawStep::write("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n") }
        << 404 << QByteArray();
    // The redirect is followed to "/api/y", which answers "{}".
    QTest::newRow("redirect with a body in a coding not asked for")
        << Steps { RawStep::write(counted(brotliHead + "Location: /api/y\r\n", brotli, "HTTP/1.1 302 Found")) } << 200
        << QByteArray("{}");
    QTest::newRow("success with a body in a coding not asked for")
        << Steps { RawStep::write(counted(brotliHead, brotli)) } << 0 << QByteArray();
}

// A reply other than a success is its status, whatever its body's coding and
// whether or not the body came whole; only a success must bring a whole body.
void TestNetworkTransport::statusComesBeforeTheBody()
{
    QFETCH(Steps, reply);
    QFETCH(int, expectStatus);
    QFETCH(QByteArray, expectBody);
    m_server->setScript([reply](const RawRequest& sent) {
        if (sent.target == "/api/y")
            return Steps { RawStep::write(counted({}, "{}")) };
        return reply;
    });

    const auto outcome = settle(m_transport->send(get(), {}));

    if (expectStatus == 0) {
        QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::brokenResponse));
        return;
    }
    QVERIFY2(outcome.succeeded(), outcome.errorAs<NetworkError>() ? "a network error" : "another error");
    QCOMPARE(outcome.value->status, expectStatus);
    QCOMPARE(outcome.value->body, expectBody);
}

void TestNetworkTransport::headMustBeWholeWithinTheIdleTime_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<bool>("withProof");
    QTest::addColumn<bool>("headStops"); // after its first ten bytes
    QTest::addColumn<double>("idleSeconds");
    QTest::addColumn<double>("deadlineSeconds");
    QTest::addColumn<bool>("expectOk");

    const std::optional<QByteArray> none;
    const std::optional<QByteArray> json = QByteArray("{\"name\":\"x\"}");
    // About 1.2 s of head, one byte every 30 ms.
    QTest::newRow("a head that trickles within the idle time")
        << QByteArray("GET") << none << false << false << 5.0 << 10.0 << true;
    // A request carrying a proof goes out with a body that cannot be rewound,
    // empty when it has none.
    QTest::newRow("signed read whose head trickles within the idle time")
        << QByteArray("GET") << none << true << false << 5.0 << 10.0 << true;
    QTest::newRow("signed post whose head trickles within the idle time")
        << QByteArray("POST") << json << true << false << 5.0 << 10.0 << true;
    QTest::newRow("signed post without a body whose head trickles within the idle time")
        << QByteArray("POST") << none << true << false << 5.0 << 10.0 << true;
    QTest::newRow("a head that trickles for longer than the idle time")
        << QByteArray("GET") << none << false << false << 0.3 << 10.0 << false;
    QTest::newRow("signed read whose head trickles for longer than the idle time")
        << QByteArray("GET") << none << true << false << 0.3 << 10.0 << false;
    QTest::newRow("signed post whose head trickles for longer than the idle time")
        << QByteArray("POST") << json << true << false << 0.3 << 10.0 << false;
    QTest::newRow("signed read whose head stops") << QByteArray("GET") << none << true << true << 0.3 << 10.0 << false;
    QTest::newRow("signed post whose head stops") << QByteArray("POST") << json << true << true << 0.3 << 10.0 << false;
    QTest::newRow("no head outlasts the deadline")
        << QByteArray("GET") << none << false << false << 5.0 << 0.6 << false;
}

// Qt shows nothing of a reply's head until it is whole, so the idle time
// cannot see its bytes move: a head must be whole within the idle time after
// the request went out, whatever the request carries, and one that trickles
// for longer ends as a time-out there, not at the deadline.
void TestNetworkTransport::headMustBeWholeWithinTheIdleTime()
{
    QFETCH(QByteArray, method);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(bool, withProof);
    QFETCH(bool, headStops);
    QFETCH(double, idleSeconds);
    QFETCH(double, deadlineSeconds);
    QFETCH(bool, expectOk);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    if (headStops)
        m_server->setReply(RawStep::trickle(head.left(10), 30) + Steps { RawStep::pause(60000) });
    else
        m_server->setReply(RawStep::trickle(head, 30) + Steps { RawStep::write("{}") });

    HttpRequest request = get(idleSeconds);
    request.method = method;
    request.body = body;
    request.deadlineSeconds = deadlineSeconds;
    if (withProof)
        request.setHeader("DPoP", "proof-1");
    QElapsedTimer elapsed;
    elapsed.start();
    auto outcome = test::detail::captureOutcome(m_transport->send(request, {}));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.isReady(), 15000);
    const qint64 took = elapsed.elapsed();
    const auto ended = QCoro::waitFor(std::move(outcome));

    if (expectOk) {
        QVERIFY2(ended.succeeded(), ended.errorAs<NetworkError>() ? "a network error" : "another error");
        QCOMPARE(ended.value->body, QByteArray("{}"));
    } else {
        QCOMPARE(ended.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));
        // Whichever of the two is shorter ends it.
        QVERIFY2(endedAt(took, std::min(idleSeconds, deadlineSeconds), std::max(idleSeconds, deadlineSeconds)),
            qPrintable(QString::number(took)));
    }
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().method, method);
    QCOMPARE(m_server->requests().first().body, body.value_or(QByteArray()));
}

void TestNetworkTransport::requestIsGivenUpOnAtTheIdleTime_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<bool>("withProof");
    QTest::addColumn<bool>("opens"); // else the connection never opens

    const std::optional<QByteArray> none;
    const std::optional<QByteArray> json = QByteArray("{\"title\":\"Fix\"}");
    QTest::newRow("unsigned read, never answered") << QByteArray("GET") << none << false << true;
    QTest::newRow("signed read, never answered") << QByteArray("GET") << none << true << true;
    QTest::newRow("signed post, never answered") << QByteArray("POST") << json << true << true;
    QTest::newRow("unsigned read, connection never opens") << QByteArray("GET") << none << false << false;
    QTest::newRow("signed read, connection never opens") << QByteArray("GET") << none << true << false;
    QTest::newRow("signed post, connection never opens") << QByteArray("POST") << json << true << false;
}

// A service that takes a request and never answers, and a connection that
// never opens, are given up on at the idle time, whatever the request
// carries; the deadline is for requests whose bytes keep moving. What ends
// them is a time-out, not a cancellation.
void TestNetworkTransport::requestIsGivenUpOnAtTheIdleTime()
{
    QFETCH(QByteArray, method);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(bool, withProof);
    QFETCH(bool, opens);
    m_server->setReply({}); // reads the request and says nothing
    PortThatNeverOpens closed;

    const double idleSeconds = 0.4;
    const double deadlineSeconds = 4;
    HttpRequest request = get(idleSeconds);
    if (!opens) {
        QVERIFY(closed.start());
        request.url = closed.url(QStringLiteral("/api/x"));
    }
    request.method = method;
    request.body = body;
    request.deadlineSeconds = deadlineSeconds;
    if (withProof)
        request.setHeader("DPoP", "proof-1");
    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = settle(m_transport->send(request, {}));
    const qint64 took = elapsed.elapsed();

    QVERIFY(!outcome.errorAs<OperationCancelled>());
    QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));
    QVERIFY2(endedAt(took, idleSeconds, deadlineSeconds), qPrintable(QString::number(took)));
    if (opens) {
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().body, body.value_or(QByteArray()));
    } else {
        QCOMPARE(m_server->requests().size(), 0);
    }
}

void TestNetworkTransport::bodyGoingOutSlowlyIsNotIdle_data()
{
    QTest::addColumn<bool>("withProof");

    QTest::newRow("post") << false;
    // Its body cannot be rewound, and Qt tells its progress otherwise.
    QTest::newRow("signed post") << true;
}

// Each byte of a request's body that goes out starts the idle time afresh: a
// body that takes several idle times to go out is not cut, and the reply that
// follows it is read.
void TestNetworkTransport::bodyGoingOutSlowlyIsNotIdle()
{
    QFETCH(bool, withProof);
    // The service reads its first 20 MiB at 4 MiB a second, then the rest at
    // once. The system takes up to 4 MiB of a body into its buffers at once
    // and more only when half of that has gone, which is why it reads fast;
    // the body is larger than it holds by far, so that the bytes Qt hands on
    // keep going out for 5 s, and all that it holds comes in at the end
    // without delay. The idle time is long beside the pauses between the
    // service's reads, so that a machine with every core busy keeps them
    // well inside it.
    const QByteArray body(28 * 1024 * 1024, 'u');
    m_server->setReadPace(64 * 1024, 16, 20 * 1024 * 1024);
    m_server->setReply({ RawStep::write(counted({}, "{}")) });

    const double idleSeconds = 2;
    HttpRequest request = get(idleSeconds);
    request.method = "POST";
    request.body = body;
    request.deadlineSeconds = 60;
    if (withProof)
        request.setHeader("DPoP", "proof-1");
    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = settle(m_transport->send(request, {}));
    const qint64 took = elapsed.elapsed();

    QVERIFY2(outcome.succeeded(), outcome.errorAs<NetworkError>() ? "a network error" : "another error");
    QCOMPARE(outcome.value->body, QByteArray("{}"));
    QVERIFY2(took > qint64(2 * idleSeconds * 1000), qPrintable(QString::number(took)));
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().body.size(), body.size());
}

// The system takes a large part of a body into its buffers long before a
// slow service reads it, and says nothing while they drain: a body the
// service reads steadily is not cut as idle, however long after the last
// write the service reads its last byte, and it arrives whole. One request
// of each kind at once, each on a connection of its own: a plain mutation, a
// request that may be sent again, and a signed one, whose bodies Qt hands
// over in different ways.
void TestNetworkTransport::largeBodyReadSteadilyIsNotIdle()
{
    // Every connection is read at 128 KiB a second: 4 MiB take 32 s.
    m_server->setReadPace(16 * 1024, 125);
    m_server->setReply({ RawStep::write(counted({}, "{}")) });

    const double idleSeconds = 10;
    struct Kind {
        bool mayResend;
        bool withProof;
    };
    const Kind kinds[] = { { false, false }, { true, false }, { false, true } };
    QList<QByteArray> bodies;
    std::vector<QCoro::Task<TaskOutcome<HttpResponse>>> sending;
    for (const Kind& kind : kinds) {
        bodies.append(QByteArray(4 * 1024 * 1024, char('a' + bodies.size())));
        HttpRequest request = get(idleSeconds);
        request.method = "POST";
        request.body = bodies.last();
        request.mayResend = kind.mayResend;
        // The deadline bounds the request; it is not what this is about.
        request.deadlineSeconds = 120;
        if (kind.withProof)
            request.setHeader("DPoP", "proof-1");
        sending.push_back(test::detail::captureOutcome(m_transport->send(request, {})));
    }
    QElapsedTimer elapsed;
    elapsed.start();
    for (qsizetype i = 0; i < qsizetype(sending.size()); ++i) {
        const auto outcome = QCoro::waitFor(std::move(sending[size_t(i)]));
        QVERIFY2(outcome.succeeded(),
            qPrintable(QStringLiteral("request %1 after %2 ms: %3")
                           .arg(i)
                           .arg(elapsed.elapsed())
                           .arg(outcome.errorAs<NetworkError>() ? QStringLiteral("a network error")
                                                                : QStringLiteral("another error"))));
        QCOMPARE(outcome.value->body, QByteArray("{}"));
    }
    // The service read slowly: long past the idle time after Qt's last write.
    QVERIFY2(elapsed.elapsed() > qint64(2 * idleSeconds * 1000), qPrintable(QString::number(elapsed.elapsed())));
    const QList<RawRequest> arrived = m_server->requests();
    QCOMPARE(arrived.size(), bodies.size());
    for (const QByteArray& body : std::as_const(bodies)) {
        const auto whole = std::count_if(
            arrived.cbegin(), arrived.cend(), [&body](const RawRequest& sent) { return sent.body == body; });
        QCOMPARE(int(whole), 1);
    }
}

void TestNetworkTransport::smallBodyNeverReadIsGivenUpOnAtTheIdleTime_data()
{
    QTest::addColumn<bool>("mayResend");
    QTest::addColumn<bool>("withProof");
    QTest::addColumn<int>("bodyBytes");

    QTest::newRow("plain post of 1 KiB") << false << false << 1024;
    QTest::newRow("post of 1 KiB that may be sent again") << true << false << 1024;
    QTest::newRow("signed post of 1 KiB") << false << true << 1024;
    // Time for its 32 KiB to go at 16 KiB a second: 2 s.
    QTest::newRow("signed post of 32 KiB") << false << true << 32 * 1024;
}

// A service that reads nothing of a small body is given up on at the idle
// time, after no more than the moment its bytes could have taken to go.
void TestNetworkTransport::smallBodyNeverReadIsGivenUpOnAtTheIdleTime()
{
    QFETCH(bool, mayResend);
    QFETCH(bool, withProof);
    QFETCH(int, bodyBytes);
    m_server->setReadPace(16 * 1024, 10, 0, RawHttpServer::AfterPace::stopReading);

    const double idleSeconds = 1;
    const double deadlineSeconds = 12;
    HttpRequest request = get(idleSeconds);
    request.method = "POST";
    request.body = QByteArray(bodyBytes, 's');
    request.mayResend = mayResend;
    request.deadlineSeconds = deadlineSeconds;
    if (withProof)
        request.setHeader("DPoP", "proof-1");
    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = settle(m_transport->send(request, {}));
    const qint64 took = elapsed.elapsed();

    QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));
    const double heldSeconds = bodyBytes / (16.0 * 1024);
    QVERIFY2(endedAt(took, idleSeconds + heldSeconds, deadlineSeconds), qPrintable(QString::number(took)));
    QCOMPARE(m_server->requests().size(), 0);
}

void TestNetworkTransport::bodyWhoseReadingStopsEndsAfterItsAllowance_data()
{
    QTest::addColumn<bool>("withProof");
    QTest::addColumn<qint64>("mostBytesHeld");
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<double>("otherwiseSeconds"); // where it would end, wrongly

    // The allowance scaled down, so that 128 KiB are given 4 s.
    QTest::newRow("body within what the system may hold")
        << false << qint64(4 * 1024 * 1024) << qint64(32 * 1024) << 20.0;
    // Only 32 KiB of it are allowed for: 4 s, where its whole 128 KiB would
    // be given 16 s.
    QTest::newRow("signed body larger than what the system may hold")
        << true << qint64(32 * 1024) << qint64(8 * 1024) << 17.0;
}

// A service that stops reading a large body half way is given up on at the
// idle time after the time allowed for what the system may hold of it, well
// before the deadline.
void TestNetworkTransport::bodyWhoseReadingStopsEndsAfterItsAllowance()
{
    QFETCH(bool, withProof);
    QFETCH(qint64, mostBytesHeld);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(double, otherwiseSeconds);
    m_transport->setHeldBodyAllowance({ mostBytesHeld, bytesPerSecond });
    const qint64 bodyBytes = 128 * 1024;
    // Half of it is read at once; the rest is small enough for the system to
    // take it all, so that Qt hands over its last byte.
    m_server->setReadPace(16 * 1024, 10, bodyBytes / 2, RawHttpServer::AfterPace::stopReading);

    const double idleSeconds = 1;
    const double deadlineSeconds = 20;
    HttpRequest request = get(idleSeconds);
    request.method = "POST";
    request.body = QByteArray(bodyBytes, 'h');
    request.deadlineSeconds = deadlineSeconds;
    if (withProof)
        request.setHeader("DPoP", "proof-1");
    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = settle(m_transport->send(request, {}));
    const qint64 took = elapsed.elapsed();

    QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));
    const double heldSeconds = double(std::min(bodyBytes, mostBytesHeld)) / double(bytesPerSecond);
    QVERIFY2(endedAt(took, idleSeconds + heldSeconds, otherwiseSeconds), qPrintable(QString::number(took)));
    QCOMPARE(m_server->requests().size(), 0);
}

// A thread kept busy runs the timers that came due meanwhile before it takes
// in what Qt's network thread queued for it: a reply that came within the
// idle time is not cut because this thread saw it late.
void TestNetworkTransport::progressQueuedForABusyThreadKeepsTheRequest()
{
    m_server->setReply({}); // the reply is held back until the test answers
    const int idleMilliseconds = 2000;
    HttpRequest request = get(idleMilliseconds / 1000.0);
    request.deadlineSeconds = 30;

    auto sending = test::detail::captureOutcome(m_transport->send(request, {}));
    QTRY_COMPARE(m_server->requests().size(), 1);
    // The idle time last started before the request arrived. Well inside it a
    // timer answers, then keeps this thread from the event loop while Qt's
    // network thread reads the answer and queues what it found (a few bytes:
    // the second is margin for a loaded machine).
    QTimer::singleShot(300, m_server.get(), [this] {
        m_server->answerLatest({ RawStep::write(counted({}, "{}")) });
        QThread::msleep(1000);
    });
    // Busy past the idle time, so that the answering timer and the idle timer
    // come due together and run in that order, before what was queued.
    QThread::msleep(idleMilliseconds + 500);
    const auto outcome = QCoro::waitFor(std::move(sending));

    QVERIFY2(outcome.succeeded(), outcome.errorAs<NetworkError>() ? "a network error" : "another error");
    QCOMPARE(outcome.value->body, QByteArray("{}"));
}

void TestNetworkTransport::keptAliveConnectionClosedUnderARequest_data()
{
    QTest::addColumn<bool>("ticket"); // else a mutation without a key
    QTest::addColumn<bool>("readFirst"); // whether the request reached the server before it closed

    QTest::newRow("ticket, connection closed as the request arrives") << true << true;
    QTest::newRow("ticket, connection closed just before the request is sent") << true << false;
    QTest::newRow("mutation without a key, connection closed as it arrives") << false << true;
    QTest::newRow("mutation without a key, connection closed just before it is sent") << false << false;
}

// A service closes a kept-alive connection once it has been idle a while, and
// may do so just as the next request goes out on it. The network stack does
// not send a signed request again by itself; the client sends the ticket for
// the worker on this computer once more with a new proof, as it does a read,
// for a second ticket harms nothing. A mutation without a key stays failed:
// the service may have carried it out.
void TestNetworkTransport::keptAliveConnectionClosedUnderARequest()
{
    QFETCH(bool, ticket);
    QFETCH(bool, readFirst);
    const QString audience = QStringLiteral("http://127.0.0.1:4000/");
    const QJsonObject minted { { "ticket", "t1" }, { "expiresAt", qint64(1700000060000) }, { "audience", audience },
        { "workerThumbprint", "th1" } };
    const QByteArray ticketReply = QJsonDocument(minted).toJson(QJsonDocument::Compact);
    m_server->setScript([readFirst, ticketReply](const RawRequest& sent) {
        if (sent.target == "/api/me") {
            // Kept alive; the server then closes it under the next request.
            Steps reply { RawStep::write(counted({}, "{}")) };
            if (!readFirst)
                reply.append(RawStep::resetOnNextRequest());
            return reply;
        }
        if (sent.connection == 1)
            return Steps { RawStep::close() };
        return Steps { RawStep::write(counted({}, ticketReply)) };
    });
    ClientHarness harness;
    const APIClient client = harness.client(m_server->url(), m_transport, ProofMode::installed);
    QVERIFY(settle(client.request<EmptyResponse>(QStringLiteral("GET"), "api/me")).succeeded());

    const QByteArray path = ticket ? "/api/direct/local-session" : "/api/chats";
    if (ticket) {
        const auto outcome = settle(client.requestLocalSessionTicket(QStringLiteral("w1"), QUrl(audience)));
        QVERIFY2(outcome.succeeded(), outcome.errorAs<NetworkError>() ? "a network error" : "another error");
        QCOMPARE(outcome.value->ticket, QStringLiteral("t1"));
    } else {
        const auto outcome = settle(client.request<EmptyResponse>(
            QStringLiteral("POST"), "api/chats", {}, AnyEncodable(QJsonValue(QJsonObject { { "title", "Fix" } }))));
        QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::connectionLost));
    }

    // Each attempt is made with a proof of its own ("proof-2", "proof-3"; the
    // read took the first).
    int attempts = 0;
    for (const FakeDeviceProof::Call& call : harness.proof->calls())
        attempts += call.url.path().toUtf8() == path ? 1 : 0;
    QCOMPARE(attempts, ticket ? 2 : 1);
    QList<RawRequest> arrived;
    for (const RawRequest& sent : m_server->requests()) {
        if (sent.target == path)
            arrived.append(sent);
    }
    QCOMPARE(m_server->resetUnread(), readFirst ? 0 : 1);
    if (readFirst) {
        // The first attempt went out on the connection the read had kept alive.
        QCOMPARE(arrived.first().connection, 1);
        QCOMPARE(arrived.first().header("DPoP"), QByteArray("proof-2"));
    }
    QCOMPARE(arrived.size(), (ticket ? 1 : 0) + (readFirst ? 1 : 0));
    if (ticket) {
        QCOMPARE(arrived.last().connection, 2);
        QCOMPARE(arrived.last().header("DPoP"), QByteArray("proof-3"));
        QCOMPARE(QJsonDocument::fromJson(arrived.last().body).object(),
            (QJsonObject { { "workerId", "w1" }, { "audience", audience } }));
    }
}

void TestNetworkTransport::secondCloseInARow_data()
{
    QTest::addColumn<bool>("ticket"); // else a mutation without a key

    QTest::newRow("ticket") << true;
    QTest::newRow("mutation without a key") << false;
}

// The service closes the connection under a request that went before, and
// then under this one, with no whole reply between. The network stack then
// no longer says it tried to send the request again; its connection still
// closed before any status came. The client sends the ticket once more with
// a new proof, and it is delivered; a mutation without a key still goes out
// once and fails, for the service may have carried it out.
void TestNetworkTransport::secondCloseInARow()
{
    QFETCH(bool, ticket);
    const QString audience = QStringLiteral("http://127.0.0.1:4000/");
    const QJsonObject minted { { "ticket", "t1" }, { "expiresAt", qint64(1700000060000) }, { "audience", audience },
        { "workerThumbprint", "th1" } };
    const QByteArray ticketReply = QJsonDocument(minted).toJson(QJsonDocument::Compact);
    const auto ticketsSeen = std::make_shared<int>(0);
    m_server->setScript([ticketReply, ticketsSeen](const RawRequest& sent) {
        // The first ticket is closed under; the next one is answered.
        if (sent.target == "/api/direct/local-session" && ++*ticketsSeen > 1)
            return Steps { RawStep::write(counted({}, ticketReply)) };
        return Steps { RawStep::close() };
    });
    ClientHarness harness;
    const APIClient client = harness.client(m_server->url(), m_transport, ProofMode::installed);
    const auto postChat = [&client] {
        return settle(client.request<EmptyResponse>(
            QStringLiteral("POST"), "api/chats", {}, AnyEncodable(QJsonValue(QJsonObject { { "title", "Fix" } }))));
    };

    // The first close: a mutation without a key, which is not sent again.
    const auto first = postChat();
    QVERIFY(first.errorAs<NetworkError>() && first.errorAs<NetworkError>()->isUnanswered());

    if (ticket) {
        const auto outcome = settle(client.requestLocalSessionTicket(QStringLiteral("w1"), QUrl(audience)));
        QVERIFY2(outcome.succeeded(), outcome.errorAs<NetworkError>() ? "a network error" : "another error");
        QCOMPARE(outcome.value->ticket, QStringLiteral("t1"));
    } else {
        const auto outcome = postChat();
        QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::connectionLost));
        QVERIFY(outcome.errorAs<NetworkError>()->isUnanswered());
    }

    const QByteArray path = ticket ? "/api/direct/local-session" : "/api/chats";
    QList<RawRequest> arrived;
    for (const RawRequest& sent : m_server->requests()) {
        if (sent.target == path)
            arrived.append(sent);
    }
    // The mutation of the first close, then the request of the second: the
    // mutation once, the ticket twice.
    QCOMPARE(m_server->requests().size(), ticket ? 3 : 2);
    QCOMPARE(arrived.size(), 2);
    if (ticket) {
        // Once more, with a proof of its own and the same body.
        QCOMPARE(arrived.at(0).header("DPoP"), QByteArray("proof-2"));
        QCOMPARE(arrived.at(1).header("DPoP"), QByteArray("proof-3"));
        QCOMPARE(arrived.at(1).body, arrived.at(0).body);
    }
}

ZELMOR_REGISTER_GUILESS_TEST(TestNetworkTransport)
#include "tst_NetworkTransport.moc"
