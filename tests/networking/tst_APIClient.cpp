/*
 * Exercises APIClient by running whole requests to their end and checking what left, which
 * callbacks were asked, and what came back as a value or an error. Tests about bytes on the wire
 * go through a real NetworkTransport to the FakeService, while tests about the request object, or
 * about a reply's URL and headers, put a RecordingTransport in its place. ClientHarness supplies
 * the token, epoch, clock and proof behind the client and keeps a record of their use. Routes and
 * harness failures have to be set before settle() runs the task, since the checks afterwards only
 * read the recorded state. The service and the network transport are rebuilt for every test row,
 * so request counts start from zero.
 */
#include "ClientHarness.h"
#include "FakeService.h"
#include "RecordingTransport.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "networking/APIClient.h"
#include "networking/NetworkError.h"
#include "networking/NetworkTransport.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

// Qt Test keeps row values in QVariant, so an enum used as a column type has to be known to the
// meta-type system.
Q_DECLARE_METATYPE(zelmor::test::ProofMode)

using HeaderMap = QMap<QString, QString>;

namespace {

// Turns a stored exception into text for a test's failure message. A null pointer, which means the
// task did not fail, gives an empty array.
QByteArray errorText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        // An exception_ptr cannot be looked into directly; rethrowing it here is what gives access
        // to the exception's text.
        std::rethrow_exception(error);
    } catch (const std::exception& typed) {
        // The text is copied into the returned QByteArray, so it outlives the exception it came
        // from.
        return typed.what();
    } catch (...) {
        return "unknown";
    }
}

// The smallest body that OKResponse accepts. The key has to be there, but its value does not
// matter: the replyBodies rows show {"ok":false} accepted and {} refused.
QJsonObject okBody()
{
    return QJsonObject { { QStringLiteral("ok"), true } };
}

} // namespace

// Qt Test runs each private slot as a test, apart from init, cleanup and the slots ending in
// _data, which supply rows to the test of the same name. A test with rows runs once per row, with
// init before and cleanup after each run.
class TestAPIClient : public QObject {
    Q_OBJECT

private slots:
    // If a check fails in here, Qt Test skips the test function itself, so no test body runs
    // against a service that did not start.
    void init()
    {
        // Qt's word that one reply reported two errors: a reply was aborted
        // with its error already on the way.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        m_service = std::make_unique<FakeService>();
        QVERIFY(m_service->start());
        // Answers requests that have no route of their own. It satisfies both OKResponse and
        // EmptyResponse, so a test that studies only the outgoing request need not set up a reply.
        m_service->setFallback([](const RecordedRequest&) { return FakeReply::json(okBody()); });
        m_transport = std::make_shared<NetworkTransport>();
    }
    void cleanup()
    {
        // The transport is let go before the service, the reverse of the order in which init
        // builds them, so this side of the connection is given up while the server still exists.
        m_transport.reset();
        m_service.reset();
    }

    void jsonRequestHeaders_data();
    void jsonRequestHeaders();
    void deviceHeadersFollowTheBearerAndProveTheSentRequest();
    void eachRequestGetsAFreshProof();
    void rawRequestHeaders_data();
    void rawRequestHeaders();
    void failsBeforeSending_data();
    void failsBeforeSending();
    void requestURL_data();
    void requestURL();
    void unformablePathsNeverReachTheNetwork_data();
    void unformablePathsNeverReachTheNetwork();
    void errorMapping_data();
    void errorMapping();
    void replyThatIsNotHttp();
    void replyBodies_data();
    void replyBodies();
    void rawRequestReplies();
    void tokenRotation_data();
    void tokenRotation();
    void tokenRotatedByARawReply();
    void repeatedTokenHeadersOnTheWire();
    void redirectWithinTheOriginIsFollowed();
    void redirectHopsCarryTheirOwnProof_data();
    void redirectHopsCarryTheirOwnProof();
    void redirectHopLimit_data();
    void redirectHopLimit();
    void unsafeHeadersFailBeforeSending_data();
    void unsafeHeadersFailBeforeSending();
    void identityImageRequests_data();
    void identityImageRequests();
    void identityImageReplies();
    void downloads();
    void rawOperationLimits();
    void redirectToAnotherOriginIsNotFollowed();
    void timeOutIsReportedAsTimeOut();
    void cancellationIsReportedAsCancellation();
    void pendingProofWaitIsBoundedByTheTimeOut();
    void cancellationEndsThePendingProofWait();
    void websocketURL_data();
    void websocketURL();

private:
    std::unique_ptr<FakeService> m_service;
    // Shared because the harness takes the transport as a shared pointer; a test may pass a
    // RecordingTransport in the same position and leave this one idle.
    std::shared_ptr<NetworkTransport> m_transport;
};

// The rows vary who may be asked for a proof and whether the request may wait for it. A pending
// call is expected only where the request is authenticated, may wait, and the provider is still
// pending; the other rows expect 0.
void TestAPIClient::jsonRequestHeaders_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<ProofMode>("mode");
    QTest::addColumn<bool>("awaitPending");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<bool>("expectBearer");
    QTest::addColumn<bool>("expectDevice");
    QTest::addColumn<int>("expectPendingCalls");

    QTest::newRow("unauthenticated carries no credentials")
        << false << ProofMode::installed << true << false << false << false << 0;
    // Waiting is allowed and a provider is pending, yet the expected count is 0: without
    // authentication there is no token to bind a proof to, so the request must not be held up.
    QTest::newRow("unauthenticated never waits for a pending proof")
        << false << ProofMode::pendingProvider << true << false << false << false << 0;
    QTest::newRow("bearer only without a provider") << true << ProofMode::none << true << false << true << false << 0;
    QTest::newRow("installed provider adds the device headers")
        << true << ProofMode::installed << true << false << true << true << 0;
    QTest::newRow("pending provider is awaited")
        << true << ProofMode::pendingProvider << true << false << true << true << 1;
    // A pending lookup that ends with no provider is not a failure. The request goes out with the
    // bearer alone, after exactly one pending call; a lookup that throws is covered in
    // failsBeforeSending.
    QTest::newRow("pending proof that yields none")
        << true << ProofMode::pendingNone << true << false << true << false << 1;
    // Same mode as the awaited row, but awaitPending is false. The request then goes out at once
    // with the bearer and no device headers, instead of failing for want of a proof.
    QTest::newRow("request that may not wait ignores the pending proof")
        << true << ProofMode::pendingProvider << false << false << true << false << 0;
    QTest::newRow("body adds its content type") << true << ProofMode::none << true << true << true << false << 0;
}

// Sends one POST with the row's settings and compares the headers that the service received.
// Presence is checked apart from value, because a header that is absent and one that is empty
// would both read as an empty array.
void TestAPIClient::jsonRequestHeaders()
{
    QFETCH(bool, authenticated);
    QFETCH(ProofMode, mode);
    QFETCH(bool, awaitPending);
    QFETCH(bool, withBody);
    QFETCH(bool, expectBearer);
    QFETCH(bool, expectDevice);
    QFETCH(int, expectPendingCalls);

    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, mode);
    // Stays empty unless the row asks for a body, since an absent body must also leave out
    // Content-Type.
    std::optional<AnyEncodable> body;
    if (withBody)
        body = AnyEncodable(QJsonValue(QJsonObject { { QStringLiteral("title"), QStringLiteral("Fix it") } }));

    const auto outcome = settle(client.request<OKResponse>(
        QStringLiteral("POST"), "api/chats", {}, body, APIClient::defaultTimeout, authenticated, awaitPending));
    QVERIFY(outcome.succeeded());
    // Checked before lastRequest() is read, so that the headers below belong to the one request
    // this test made.
    QCOMPARE(m_service->requests().size(), 1);
    const RecordedRequest sent = m_service->lastRequest();

    QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
    QCOMPARE(sent.header("User-Agent"), QByteArray("Zelmor Native/1"));
    QCOMPARE(sent.hasHeader("Authorization"), expectBearer);
    if (expectBearer)
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
    // The device id and the proof stand or fall together: one flag decides both, so a request
    // carrying just one of them fails here.
    QCOMPARE(sent.hasHeader("X-Zelmor-Device-Id"), expectDevice);
    QCOMPARE(sent.hasHeader("DPoP"), expectDevice);
    if (expectDevice) {
        QCOMPARE(sent.header("X-Zelmor-Device-Id"), QByteArray("device-1"));
        // The fake numbers its proofs, and this is the first one from this harness. A higher
        // number would mean that a proof was made and then thrown away.
        QCOMPARE(sent.header("DPoP"), QByteArray("proof-1"));
    }
    QCOMPARE(sent.hasHeader("Content-Type"), withBody);
    if (withBody) {
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // Compared as exact bytes, which also pins the compact form of the JSON, without spaces or
        // a final line feed.
        QCOMPARE(sent.body, QByteArray(R"({"title":"Fix it"})"));
    } else {
        QVERIFY(sent.body.isEmpty());
    }
    QCOMPARE(harness.pendingCalls, expectPendingCalls);
    QCOMPARE(harness.epochReads, 1); // read for every request, authenticated or not
}

// Uses the recording transport because header order and the exact URL are compared on the
// HttpRequest itself, before a network stack can add headers or arrange them differently.
void TestAPIClient::deviceHeadersFollowTheBearerAndProveTheSentRequest()
{
    ClientHarness harness;
    auto transport = std::make_shared<RecordingTransport>();
    const APIClient client
        = harness.client(QUrl(QStringLiteral("https://zelmor.test")), transport, ProofMode::installed);

    const auto outcome = settle(client.request<EmptyResponse>(QStringLiteral("GET"),
        RequestPath::format(QStringLiteral("api/chats/{}/events"), { QStringLiteral("c1") }),
        { { QStringLiteral("afterSeq"), QStringLiteral("10") }, { QStringLiteral("limit"), QStringLiteral("200") } }));
    QVERIFY(outcome.succeeded());
    QCOMPARE(transport->requests.size(), 1);
    const HttpRequest sent = transport->requests.first();

    // The headers are a list of name and value pairs, so walking them gives the order in which the
    // client added them.
    QList<QByteArray> names;
    for (const auto& header : sent.headers)
        names.append(header.first);
    QCOMPARE(names, (QList<QByteArray> { "Accept", "User-Agent", "Authorization", "X-Zelmor-Device-Id", "DPoP" }));

    const QList<FakeDeviceProof::Call> calls = harness.proof->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().method, QStringLiteral("GET"));
    // The proof has to cover the very URL that is sent, query included. If the query were added
    // after the proof was made, these two would differ.
    QCOMPARE(calls.first().url, sent.url);
    // Comparing the encoded text as well pins the escaping and the order of the query items,
    // afterSeq before limit.
    QCOMPARE(calls.first().url.toString(QUrl::FullyEncoded),
        QStringLiteral("https://zelmor.test/api/chats/c1/events?afterSeq=10&limit=200"));
    QCOMPARE(calls.first().accessToken, QStringLiteral("tok"));
    // The proof's time comes from the harness clock. The test does not advance that clock, so
    // reading it again after the request gives the same value.
    QCOMPARE(calls.first().timeMilliseconds, harness.clock.nowMilliseconds());
}

// Sends the same request twice through one client, to show that the device id is reused while the
// proof is not kept from one request to the next.
void TestAPIClient::eachRequestGetsAFreshProof()
{
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);
    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me")).succeeded());
    // Moves the clock between the requests, so that the second proof must carry a new time: the
    // two recorded times have to be exactly 1000 ms apart.
    harness.clock.advance(1000);
    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me")).succeeded());

    const QList<RecordedRequest> sent = m_service->requests();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).header("X-Zelmor-Device-Id"), sent.at(1).header("X-Zelmor-Device-Id"));
    QVERIFY(sent.at(0).header("DPoP") != sent.at(1).header("DPoP"));
    QCOMPARE(harness.proof->calls().at(1).timeMilliseconds - harness.proof->calls().at(0).timeMilliseconds, 1000);
}

// An empty expected value means that the header must be absent, which is why a length of zero is
// written as "0". hasBody is separate from body because no body and a zero-byte body differ:
// without a proof the first sends no Content-Length, whereas the second sends 0.
void TestAPIClient::rawRequestHeaders_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("hasBody");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<HeaderMap>("extraHeaders");
    QTest::addColumn<QByteArray>("expectAccept");
    QTest::addColumn<QByteArray>("expectLength");
    QTest::addColumn<QByteArray>("expectType");
    QTest::addColumn<bool>("withProof");

    // A raw request adds no Accept of its own, as the download rows show, so a caller that wants
    // JSON back passes it as an extra header.
    const QMap<QString, QString> acceptJson { { QStringLiteral("Accept"), QStringLiteral("application/json") } };
    QTest::newRow("download sends no accept, length or type")
        << "GET" << false << QByteArray() << QString() << QMap<QString, QString>() << QByteArray() << QByteArray()
        << QByteArray() << false;
    QTest::newRow("removal without a body sends no length")
        << "DELETE" << false << QByteArray() << QString() << QMap<QString, QString>() << QByteArray() << QByteArray()
        << QByteArray() << false;
    // A request with a device proof goes out with a body the network stack
    // cannot send twice, so that it never resends the proof.
    QTest::newRow("download with a proof sends a length of zero")
        << "GET" << false << QByteArray() << QString() << QMap<QString, QString>() << QByteArray() << QByteArray("0")
        << QByteArray() << true;
    QTest::newRow("removal with a proof sends a length of zero")
        << "DELETE" << false << QByteArray() << QString() << QMap<QString, QString>() << QByteArray() << QByteArray("0")
        << QByteArray() << true;
    QTest::newRow("upload sends its bytes, length and type")
        << "POST" << true << QByteArray("abc") << "image/png" << acceptJson << QByteArray("application/json")
        << QByteArray("3") << QByteArray("image/png") << true;
    // Here hasBody is true and the body is empty, so the client receives an optional that holds
    // zero bytes. It must still send the content type, unlike a request with no body.
    QTest::newRow("zero-byte body sends a length of zero")
        << "PUT" << true << QByteArray() << "image/png" << acceptJson << QByteArray("application/json")
        << QByteArray("0") << QByteArray("image/png") << true;
    // Both sources name Content-Type. The argument's image/png must reach the service and the
    // map's text/plain must not; this row has no Accept in the map, so none is expected either.
    QTest::newRow("content type argument wins over an extra header")
        << "POST" << true << QByteArray("x") << "image/png"
        << QMap<QString, QString> { { QStringLiteral("Content-Type"), QStringLiteral("text/plain") } } << QByteArray()
        << QByteArray("1") << QByteArray("image/png") << true;
}

// Runs the same path for each row and changes only the method, body, type and extra headers, so a
// difference in the received headers comes from those inputs or from the proof mode.
void TestAPIClient::rawRequestHeaders()
{
    QFETCH(QString, method);
    QFETCH(bool, hasBody);
    QFETCH(QByteArray, body);
    QFETCH(QString, contentType);
    // The alias is needed in this macro: the comma inside QMap<QString, QString> would otherwise
    // split the type into two macro arguments.
    QFETCH(HeaderMap, extraHeaders);
    QFETCH(QByteArray, expectAccept);
    QFETCH(QByteArray, expectLength);
    QFETCH(QByteArray, expectType);
    QFETCH(bool, withProof);

    ClientHarness harness;
    const APIClient client
        = harness.client(m_service->baseUrl(), m_transport, withProof ? ProofMode::installed : ProofMode::none);
    // The row's flags become optionals here. hasBody decides between no value and possibly empty
    // bytes, while an empty content type stands for no content type at all.
    const auto outcome = settle(
        client.rawRequest(method, "api/orgs/o1/image", {}, hasBody ? std::optional<QByteArray>(body) : std::nullopt,
            contentType.isEmpty() ? std::nullopt : std::optional<QString>(contentType), extraHeaders, 60));
    QVERIFY(outcome.succeeded());
    QCOMPARE(m_service->requests().size(), 1);
    const RecordedRequest sent = m_service->lastRequest();

    QCOMPARE(sent.method, method.toUtf8());
    QCOMPARE(sent.header("User-Agent"), QByteArray("Zelmor Native/1"));
    QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(sent.header("X-Zelmor-Device-Id"), withProof ? QByteArray("device-1") : QByteArray());
    QCOMPARE(sent.hasHeader("DPoP"), withProof);
    // Presence and value are checked as a pair for each of the three headers. With an expected
    // length of "0" the header must exist and read 0; with an empty expectation it must not exist.
    QCOMPARE(sent.hasHeader("Accept"), !expectAccept.isEmpty());
    QCOMPARE(sent.header("Accept"), expectAccept);
    QCOMPARE(sent.hasHeader("Content-Length"), !expectLength.isEmpty());
    QCOMPARE(sent.header("Content-Length"), expectLength);
    QCOMPARE(sent.hasHeader("Content-Type"), !expectType.isEmpty());
    QCOMPARE(sent.header("Content-Type"), expectType);
    QCOMPARE(sent.body, body);
}

// Each row stops the request at a different point: at the token, at making the proof, or at
// waiting for the provider. The last column picks the branch of the test that knows the exact
// error.
void TestAPIClient::failsBeforeSending_data()
{
    QTest::addColumn<std::optional<QString>>("token");
    QTest::addColumn<ProofMode>("mode");
    QTest::addColumn<bool>("proofFails");
    QTest::addColumn<QString>("expectError");

    QTest::newRow("no token") << std::optional<QString>() << ProofMode::none << false << "missingCredentials";
    // A token that is present but empty counts as no token. Otherwise the request would go out
    // with a bearer header that names nothing.
    QTest::newRow("empty token") << std::optional<QString>(QString()) << ProofMode::installed << false
                                 << "missingCredentials";
    QTest::newRow("proof that cannot be made")
        << std::optional<QString>(QStringLiteral("tok")) << ProofMode::installed << true << "proof";
    QTest::newRow("pending proof that fails")
        << std::optional<QString>(QStringLiteral("tok")) << ProofMode::pendingFails << false << "pending";
}

// A failure in the token or proof step has to come out of request() and rawRequest() alike, with
// the original exception type kept, and with nothing sent.
void TestAPIClient::failsBeforeSending()
{
    QFETCH(std::optional<QString>, token);
    QFETCH(ProofMode, mode);
    QFETCH(bool, proofFails);
    QFETCH(QString, expectError);

    ClientHarness harness;
    harness.token = token;
    if (proofFails)
        harness.proof->failure = std::make_exception_ptr(std::invalid_argument("bad URL"));
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, mode);

    // Takes the bare exception because the two calls have different result types. Wrapping it in a
    // TaskOutcome<void> gives both the same errorAs() lookup. A failed check returns from this
    // lambda only, so the second call is still made and checked.
    const auto check = [&](std::exception_ptr error) {
        QVERIFY(error);
        TaskOutcome<void> outcome;
        outcome.error = error;
        if (expectError == QStringLiteral("missingCredentials")) {
            QCOMPARE(outcome.errorAs<APIError>(), APIError::missingCredentials());
        } else if (expectError == QStringLiteral("proof")) {
            // The callback's own exception must arrive unchanged, not wrapped in an APIError, so
            // both its type and its text are compared.
            const auto proofError = outcome.errorAs<std::invalid_argument>();
            QVERIFY(proofError);
            QCOMPARE(QByteArray(proofError->what()), QByteArray("bad URL"));
        } else {
            const auto pendingError = outcome.errorAs<std::runtime_error>();
            QVERIFY(pendingError);
            QCOMPARE(QByteArray(pendingError->what()), QByteArray("The device key could not be read."));
        }
    };
    check(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me")).error);
    check(settle(client.rawRequest(QStringLiteral("GET"), "api/orgs/o1/attachments/a1")).error);
    // Covers both calls above: neither may have reached the service.
    QCOMPARE(m_service->requests().size(), 0);
}

// The expectations are raw bytes, before decoding. That is the only level at which an escaped
// slash can be told from a real one.
void TestAPIClient::requestURL_data()
{
    QTest::addColumn<RequestPath>("path");
    QTest::addColumn<QList<QueryItem>>("queryItems");
    QTest::addColumn<QByteArray>("expectRawPath");
    QTest::addColumn<QByteArray>("expectRawQuery");

    // Puts an identifier into the {} slot of a fixed pattern. Text given to RequestPath directly
    // may hold its own query, whereas text put in through a slot is escaped as one segment.
    const auto id = [](const QString& identifier) {
        return RequestPath::format(QStringLiteral("api/chats/{}/events"), { identifier });
    };
    QTest::newRow("plain path has no query")
        << RequestPath("api/me") << QList<QueryItem>() << QByteArray("/api/me") << QByteArray();
    // The written query is passed on untouched: %2F is neither decoded nor escaped a second time,
    // and x keeps its form without an equals sign.
    QTest::newRow("path's own query is kept as written") << RequestPath("api/files?path=a%2Fb&x") << QList<QueryItem>()
                                                         << QByteArray("/api/files") << QByteArray("path=a%2Fb&x");
    // The two queries are not merged. With query items given, old=1 disappears and only new=2 is
    // sent.
    QTest::newRow("query items replace the path's own query")
        << RequestPath("api/files?old=1") << QList<QueryItem> { { QStringLiteral("new"), QStringLiteral("2") } }
        << QByteArray("/api/files") << QByteArray("new=2");
    // Many servers read a plain plus in a query as a space, so "C++ x" has to travel as
    // C%2B%2B%20x. The second item has no value and therefore no equals sign, which leaves a%2Bb.
    QTest::newRow("plus in a name or value travels as %2B")
        << RequestPath("api/search")
        << QList<QueryItem> { { QStringLiteral("q"), QStringLiteral("C++ x") },
               { QStringLiteral("a+b"), std::nullopt } }
        << QByteArray("/api/search") << QByteArray("q=C%2B%2B%20x&a%2Bb");
    // Left as they are, these characters would split the value into q=a and b=c; escaped, they
    // stay one item.
    QTest::newRow("ampersand and equals in a value stay inside it")
        << RequestPath("api/search") << QList<QueryItem> { { QStringLiteral("q"), QStringLiteral("a&b=c") } }
        << QByteArray("/api/search") << QByteArray("q=a%26b%3Dc");
    QTest::newRow("slash in an identifier stays in one segment")
        << id(QStringLiteral("a/b")) << QList<QueryItem>() << QByteArray("/api/chats/a%2Fb/events") << QByteArray();
    QTest::newRow("question mark in an identifier does not start a query")
        << id(QStringLiteral("a?b=1")) << QList<QueryItem>() << QByteArray("/api/chats/a%3Fb%3D1/events")
        << QByteArray();
    // The percent sign must be escaped too, or "%c " could be taken for the start of an escape.
    // Traced through: # gives %23, % gives %25 and the space gives %20.
    QTest::newRow("hash, percent and space in an identifier are escaped")
        << id(QStringLiteral("a#b%c d")) << QList<QueryItem>() << QByteArray("/api/chats/a%23b%25c%20d/events")
        << QByteArray();
    QTest::newRow("non-ASCII identifier is escaped as UTF-8")
        << id(QStringLiteral("é")) << QList<QueryItem>() << QByteArray("/api/chats/%C3%A9/events") << QByteArray();
    // Only one dot or two dots have a special meaning as a path segment. Three dots are an
    // ordinary name and must pass, unlike the identifiers in the unformable rows.
    QTest::newRow("dots inside an identifier are kept")
        << id(QStringLiteral("...")) << QList<QueryItem>() << QByteArray("/api/chats/.../events") << QByteArray();
}

// Sends the row's path through the real transport, so the comparison includes whatever QUrl and
// the network stack do to it on the way.
void TestAPIClient::requestURL()
{
    QFETCH(RequestPath, path);
    QFETCH(QList<QueryItem>, queryItems);
    QFETCH(QByteArray, expectRawPath);
    QFETCH(QByteArray, expectRawQuery);

    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);
    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), path, queryItems)).succeeded());
    QCOMPARE(m_service->requests().size(), 1);
    QCOMPARE(m_service->lastRequest().rawPath, expectRawPath);
    QCOMPARE(m_service->lastRequest().rawQuery, expectRawQuery);
}

// RequestPath::format accepts these inputs without throwing; the error comes up later, when a
// request is made with the path. A caller can therefore build a path anywhere and handle failure
// in one place.
void TestAPIClient::unformablePathsNeverReachTheNetwork_data()
{
    QTest::addColumn<RequestPath>("path");

    // Two slots, so exactly two identifiers fit. A dot-dot in the second one shows the danger:
    // api/orgs/o1/workers/.. resolves to api/orgs/o1/, and a DELETE meant for a worker would then
    // name the organisation.
    const QString pattern = QStringLiteral("api/orgs/{}/workers/{}");
    QTest::newRow("empty identifier") << RequestPath::format(pattern, { QStringLiteral("o1"), QString() });
    QTest::newRow("dot identifier") << RequestPath::format(pattern, { QStringLiteral("."), QStringLiteral("w1") });
    QTest::newRow("dot-dot identifier") << RequestPath::format(pattern, { QStringLiteral("o1"), QStringLiteral("..") });
    QTest::newRow("too few identifiers") << RequestPath::format(pattern, { QStringLiteral("o1") });
    QTest::newRow("too many identifiers")
        << RequestPath::format(pattern, { QStringLiteral("o1"), QStringLiteral("w1"), QStringLiteral("x") });
}

// Tries the path with a typed DELETE and a raw GET. Both must fail before the token, epoch or
// proof is touched, with the same error that is used for an unusable reply.
void TestAPIClient::unformablePathsNeverReachTheNetwork()
{
    QFETCH(RequestPath, path);

    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);
    const auto typed = settle(client.request<EmptyResponse>(QStringLiteral("DELETE"), path));
    const auto raw = settle(client.rawRequest(QStringLiteral("GET"), path));

    QCOMPARE(typed.errorAs<APIError>(), APIError::invalidResponse());
    QCOMPARE(raw.errorAs<APIError>(), APIError::invalidResponse());
    QCOMPARE(m_service->requests().size(), 0);
    QCOMPARE(harness.epochReads, 0); // failed before any callback was asked
    QVERIFY(harness.proof->calls().isEmpty());
}

// The last column says whether the failed request may still have taken effect. In these rows that
// holds for status 500 and 502, for a 409 with the in_flight code, and for a success whose body
// cannot be read; other refusals are definite.
void TestAPIClient::errorMapping_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<APIError>("expected");
    QTest::addColumn<bool>("uncertain");

    const auto errorBody = [](const QJsonObject& body, int status) { return FakeReply::json(body, status); };
    QTest::newRow("error body with a code")
        << errorBody({ { "error", "Chat not found." }, { "code", "chat_missing" } }, 404)
        << APIError::http(404, QStringLiteral("Chat not found."), QStringLiteral("chat_missing")) << false;
    // A null code reads as no code, and the error text is kept. Compare the row with a number as
    // the code, where the whole body is given up.
    QTest::newRow("error body with a null code")
        << errorBody({ { "error", "Conflict here." }, { "code", QJsonValue::Null } }, 409)
        << APIError::http(409, QStringLiteral("Conflict here.")) << false;
    QTest::newRow("error body with an in-flight code")
        << errorBody({ { "error", "Busy." }, { "code", "in_flight" } }, 409)
        << APIError::http(409, QStringLiteral("Busy."), QStringLiteral("in_flight")) << true;
    // An empty text still counts as a text. The reason phrase steps in only when the body cannot
    // be read as an error, so the message stays empty here.
    QTest::newRow("empty error text is used unchanged")
        << errorBody({ { "error", "" } }, 422) << APIError::http(422, QString()) << false;
    QTest::newRow("body that is not JSON gives the reason phrase")
        << FakeReply::text("<html>bad gateway</html>", 502, "text/html")
        << APIError::http(502, QStringLiteral("Bad Gateway")) << true;
    // The error text is what makes the body usable. Without it, the code "x" is dropped as well
    // and the status alone supplies "Bad Request".
    QTest::newRow("body without an error text drops its code too")
        << errorBody({ { "code", "x" } }, 400) << APIError::http(400, QStringLiteral("Bad Request")) << false;
    // The body is read as a whole: a code of the wrong type makes the reading fail, so "Nope." is
    // lost too and the reason phrase takes its place.
    QTest::newRow("code that is not a string spoils the body")
        << errorBody({ { "error", "Nope." }, { "code", 3 } }, 403) << APIError::http(403, QStringLiteral("Forbidden"))
        << false;
    QTest::newRow("empty body") << FakeReply::empty(500) << APIError::http(500, QStringLiteral("Internal Server Error"))
                                << true;
    // The first status beyond the success range. The body would decode as OKResponse, but the
    // status is judged first; the row with status 299 in replyBodies marks the other side of that
    // edge.
    QTest::newRow("status 300 is a failure") << FakeReply::json(QJsonObject { { "ok", true } }, 300)
                                             << APIError::http(300, QStringLiteral("Multiple Choices")) << false;
    // The empty detail is only a placeholder in this row and the next, because the test compares
    // just the kind for decoding errors.
    QTest::newRow("undecodable body of a success")
        << FakeReply::text("not json", 200) << APIError::decoding(QString()) << true;
    QTest::newRow("success without the required key")
        << FakeReply::json(QJsonObject {}, 200) << APIError::decoding(QString()) << true;
}

// Makes one typed GET against the row's reply and checks the error's value, its wording for the
// user and its uncertainty flag.
void TestAPIClient::errorMapping()
{
    QFETCH(FakeReply, reply);
    QFETCH(APIError, expected);
    QFETCH(bool, uncertain);

    m_service->route("GET", QStringLiteral("/api/me"), reply);
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);
    const auto outcome = settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me"));
    const auto error = outcome.errorAs<APIError>();
    QVERIFY(error);
    // Decoding errors cannot be compared whole, so this branch checks that some detail exists and
    // that the description opens with the fixed sentence.
    if (expected.kind() == APIError::Kind::decoding) {
        // The detail is the reader's own sentence.
        QCOMPARE(error->kind(), APIError::Kind::decoding);
        QVERIFY(!error->detail().isEmpty());
        QVERIFY(error->errorDescription().startsWith(QStringLiteral("Could not read the server response: ")));
    } else {
        QCOMPARE(*error, expected);
        // For an HTTP error, the description is the message and nothing more: no status or code is
        // added, and an empty message stays empty.
        QCOMPARE(error->errorDescription(), expected.message());
    }
    QCOMPARE(error->isOutcomeUncertain(), uncertain);
}

// Covers two different cases. A transport that delivers a response marked as not HTTP gives
// invalidResponse, whereas a connection whose bytes cannot be read as HTTP fails in the transport
// and gives a NetworkError.
void TestAPIClient::replyThatIsNotHttp()
{
    // The transport reports a reply without an HTTP status.
    ClientHarness harness;
    auto transport = std::make_shared<RecordingTransport>();
    transport->handler = [](const HttpRequest&) {
        HttpResponse response;
        // The response object arrives normally and only this flag is off, so the client itself has
        // to refuse it; the transport raises no error.
        response.isHttp = false;
        return response;
    };
    const APIClient client = harness.client(QUrl(QStringLiteral("https://zelmor.test")), transport);
    QCOMPARE(settle(client.request<EmptyResponse>(QStringLiteral("GET"), "api/me")).errorAs<APIError>(),
        APIError::invalidResponse());
    QCOMPARE(
        settle(client.rawRequest(QStringLiteral("GET"), "api/me")).errorAs<APIError>(), APIError::invalidResponse());

    // Bytes on the wire that are no HTTP at all: the network layer cannot tell
    // them from a connection that broke, so they fail as a transport error.
    m_service->route("GET", QStringLiteral("/api/me"), FakeReply::garbage("SSH-2.0-OpenSSH_9.2\r\n"));
    // A second client from the same harness, this time on the real transport, since the recording
    // one never parses bytes.
    const APIClient wired = harness.client(m_service->baseUrl(), m_transport);
    const auto outcome = settle(wired.request<EmptyResponse>(QStringLiteral("GET"), "api/me"));
    QVERIFY(outcome.errorAs<NetworkError>());
}

// EmptyResponse accepts zero bytes or any valid JSON value, whatever its shape. OKResponse needs
// an object with the ok key. White space is neither zero bytes nor JSON, so both refuse it.
void TestAPIClient::replyBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("emptyReplyAccepted");
    QTest::addColumn<bool>("okReplyAccepted");

    QTest::newRow("zero bytes") << QByteArray() << 204 << true << false;
    QTest::newRow("empty object") << QByteArray("{}") << 200 << true << false;
    QTest::newRow("array") << QByteArray("[1,2]") << 200 << true << false;
    QTest::newRow("bare number") << QByteArray("3") << 200 << true << false;
    QTest::newRow("bare null") << QByteArray("null") << 200 << true << false;
    QTest::newRow("white space only") << QByteArray("  \n") << 200 << false << false;
    QTest::newRow("text that is not JSON") << QByteArray("done") << 200 << false << false;
    QTest::newRow("ok false") << QByteArray(R"({"ok":false})") << 200 << true << true;
    // The highest status that still counts as a success; errorMapping has the row for 300.
    QTest::newRow("status 299 is a success") << QByteArray(R"({"ok":true})") << 299 << true << true;
}

// Asks the same route twice, once for each reply type, so that a difference between the two
// results comes from the type alone.
void TestAPIClient::replyBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, emptyReplyAccepted);
    QFETCH(bool, okReplyAccepted);

    FakeReply reply = FakeReply::text(body, status, "application/json");
    m_service->route("POST", QStringLiteral("/api/x"), reply);
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);

    const auto empty = settle(client.request<EmptyResponse>(QStringLiteral("POST"), "api/x"));
    QCOMPARE(empty.succeeded(), emptyReplyAccepted);
    // A refused body must show up as a decoding error, not an HTTP one, because the status in
    // every row is a success.
    if (!emptyReplyAccepted)
        QCOMPARE(empty.errorAs<APIError>()->kind(), APIError::Kind::decoding);

    const auto ok = settle(client.request<OKResponse>(QStringLiteral("POST"), "api/x"));
    QCOMPARE(ok.succeeded(), okReplyAccepted);
    if (!okReplyAccepted)
        QCOMPARE(ok.errorAs<APIError>()->kind(), APIError::Kind::decoding);
}

// A raw success hands back the bytes as they came, and a raw failure is mapped like a typed one:
// from the error text if the body has it, otherwise from the reason phrase.
void TestAPIClient::rawRequestReplies()
{
    m_service->route("GET", QStringLiteral("/api/orgs/o1/attachments/empty"), FakeReply::empty(200));
    // The first byte, 0x89, is not valid UTF-8 by itself, so a detour through text would change
    // it. The hex escape ends before P because P is not a hex digit.
    m_service->route(
        "GET", QStringLiteral("/api/orgs/o1/attachments/png"), FakeReply::text("\x89PNG\r\n", 200, "image/png"));
    m_service->route("GET", QStringLiteral("/api/orgs/o1/attachments/gone"),
        FakeReply::json(QJsonObject { { "error", "No such attachment." } }, 404));
    m_service->route("GET", QStringLiteral("/api/orgs/o1/attachments/broken"), FakeReply::text("oops", 500));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);
    const auto download = [&](const char* id) {
        return settle(client.rawRequest(QStringLiteral("GET"),
            RequestPath::format(QStringLiteral("api/orgs/o1/attachments/{}"), { QString::fromUtf8(id) }), {},
            std::nullopt, std::nullopt, {}, 60));
    };

    const auto empty = download("empty");
    QVERIFY(empty.succeeded());
    // No bytes is a valid download. The outcome holds an empty array, not an error.
    QVERIFY(empty.value->isEmpty());
    QCOMPARE(*download("png").value, QByteArray("\x89PNG\r\n"));
    QCOMPARE(download("gone").errorAs<APIError>(), APIError::http(404, QStringLiteral("No such attachment.")));
    QCOMPARE(download("broken").errorAs<APIError>(), APIError::http(500, QStringLiteral("Internal Server Error")));
}

// A token is taken only from a successful reply that came from the client's own origin and names
// one distinct value. If one of these conditions fails, the token is left alone and the request
// still ends as its status and body decide.
void TestAPIClient::tokenRotation_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<HttpHeaders>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QUrl>("answeredBy");
    QTest::addColumn<bool>("updaterFails");
    QTest::addColumn<QStringList>("expectUpdates");
    QTest::addColumn<QString>("expectOutcome");

    const QUrl own(QStringLiteral("https://zelmor.test/api/me"));
    const QByteArray ok = R"({"ok":true})";
    QTest::newRow("success with a new token")
        << 200 << HttpHeaders { { "set-auth-token", "new" } } << ok << own << false << QStringList { "new" } << "ok";
    // Header names do not depend on letter case, so this spelling must be found just like the one
    // in the row before.
    QTest::newRow("header name in other letter case")
        << 200 << HttpHeaders { { "Set-Auth-Token", "new" } } << ok << own << false << QStringList { "new" } << "ok";
    QTest::newRow("empty header is ignored")
        << 200 << HttpHeaders { { "set-auth-token", "" } } << ok << own << false << QStringList() << "ok";
    QTest::newRow("no header") << 200 << HttpHeaders() << ok << own << false << QStringList() << "ok";
    QTest::newRow("unsuccessful reply never rotates")
        << 401 << HttpHeaders { { "set-auth-token", "new" } } << QByteArray(R"({"error":"Signed out."})") << own
        << false << QStringList() << "http";
    // Fixes the order of steps: the new token is stored first and the body decoded second.
    // Decoding first would lose the token whenever the body is bad, although the server may
    // already have replaced the old one.
    QTest::newRow("token taken before the body fails to decode")
        << 200 << HttpHeaders { { "set-auth-token", "new" } } << QByteArray("{}") << own << false
        << QStringList { "new" } << "decoding";
    // The update is expected in the list even though it fails, since the harness records the call.
    // The caller must hear that the token was not kept, so this error replaces the decoded body.
    QTest::newRow("updater failure wins over a good body")
        << 200 << HttpHeaders { { "set-auth-token", "new" } } << ok << own << true << QStringList { "new" }
        << "credentialPersistence";
    // The body is still accepted and only the token is passed over, so the origin check concerns
    // the rotation and not the whole reply.
    QTest::newRow("reply from another origin is not trusted")
        << 200 << HttpHeaders { { "set-auth-token", "evil" } } << ok
        << QUrl(QStringLiteral("https://elsewhere.test/api/me")) << false << QStringList() << "ok";
    QTest::newRow("differing tokens rotate nothing")
        << 200 << HttpHeaders { { "set-auth-token", "A" }, { "Set-Auth-Token", "B" } } << ok << own << false
        << QStringList() << "ok";
    QTest::newRow("the same token twice") << 200 << HttpHeaders { { "set-auth-token", "A" }, { "set-auth-token", "A" } }
                                          << ok << own << false << QStringList { "A" } << "ok";
    // Qt may join repeated headers into one value separated by a comma and a space. The value
    // therefore has to be split before comparing: "A, B" gives two different tokens and no update,
    // while "A, A" gives just A.
    QTest::newRow("differing tokens joined by the network stack")
        << 200 << HttpHeaders { { "set-auth-token", "A, B" } } << ok << own << false << QStringList() << "ok";
    QTest::newRow("one token joined with itself")
        << 200 << HttpHeaders { { "set-auth-token", "A, A" } } << ok << own << false << QStringList { "A" } << "ok";
    // The host and scheme match, but port 8443 differs from the default 443 of https, and that
    // makes it another origin.
    QTest::newRow("reply from another port is not trusted")
        << 200 << HttpHeaders { { "set-auth-token", "evil" } } << ok
        << QUrl(QStringLiteral("https://zelmor.test:8443/api/me")) << false << QStringList() << "ok";
}

// Feeds the row's reply through a recording transport, because a real connection could not pretend
// that another origin had answered.
void TestAPIClient::tokenRotation()
{
    QFETCH(int, status);
    QFETCH(HttpHeaders, headers);
    QFETCH(QByteArray, body);
    QFETCH(QUrl, answeredBy);
    QFETCH(bool, updaterFails);
    QFETCH(QStringList, expectUpdates);
    QFETCH(QString, expectOutcome);

    ClientHarness harness;
    // Set before the request runs, so that the updater throws when the client hands it the token.
    if (updaterFails)
        harness.updaterFailure
            = std::make_exception_ptr(KeychainError::fromStatus(-25308, QStringLiteral("Interaction is not allowed")));
    auto transport = std::make_shared<RecordingTransport>();
    transport->handler = [&](const HttpRequest&) {
        HttpResponse response = RecordingTransport::ok(body, status, headers);
        // The reply's URL is what the client compares with its base URL, so this stands in for a
        // redirect that ended elsewhere.
        response.url = answeredBy;
        // The session moves on while the request is out: the updater still
        // gets the epoch the request read before it was sent.
        harness.epoch = 8;
        return response;
    };
    const APIClient client = harness.client(QUrl(QStringLiteral("https://zelmor.test")), transport);
    const auto outcome = settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me"));

    QStringList updated;
    for (const auto& [token, epoch] : harness.updates) {
        updated.append(token);
        // The harness starts at epoch 7 and the handler has moved it to 8 by now. An updater that
        // got 8 could store the token of an old session into a new one.
        QCOMPARE(epoch, quint64(7));
    }
    QCOMPARE(updated, expectUpdates);
    if (expectOutcome == QStringLiteral("ok")) {
        QVERIFY(outcome.succeeded());
    } else if (expectOutcome == QStringLiteral("credentialPersistence")) {
        // The stored error's own sentence becomes the detail: the status goes into the brackets,
        // and a full stop is added after "Interaction is not allowed".
        QCOMPARE(outcome.errorAs<APIError>(),
            APIError::credentialPersistence(
                QStringLiteral("Keychain access failed (-25308): Interaction is not allowed.")));
    } else {
        QCOMPARE(outcome.errorAs<APIError>()->kind(),
            expectOutcome == QStringLiteral("http") ? APIError::Kind::http : APIError::Kind::decoding);
    }
}

// Shows that rawRequest() takes tokens from replies just as request() does, with the epoch passed
// along, although its body is an image that is never decoded.
void TestAPIClient::tokenRotatedByARawReply()
{
    m_service->route("GET", QStringLiteral("/api/orgs/o1/repo-icons/r1"),
        FakeReply::text("icon", 200, "image/png").withHeader("set-auth-token", "rotated"));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);
    const auto outcome = settle(client.rawRequest(QStringLiteral("GET"), "api/orgs/o1/repo-icons/r1"));
    QCOMPARE(*outcome.value, QByteArray("icon"));
    QCOMPARE(harness.updates, (QList<std::pair<QString, quint64>> { { QStringLiteral("rotated"), 7 } }));

    harness.updaterFailure = std::make_exception_ptr(KeychainError::notFound());
    // The same route answers 200 with the icon again, yet the call must fail: bytes that arrived
    // well do not hide a token that could not be stored.
    QCOMPARE(settle(client.rawRequest(QStringLiteral("GET"), "api/orgs/o1/repo-icons/r1")).errorAs<APIError>(),
        APIError::credentialPersistence(QStringLiteral("No saved Zelmor credential was found.")));
}

// Repeats the duplicate-header cases over a real connection, so the result holds for whatever form
// Qt gives to headers sent twice. The RecordingTransport rows can only imitate that form.
void TestAPIClient::repeatedTokenHeadersOnTheWire()
{
    m_service->route("GET", QStringLiteral("/api/me"),
        FakeReply::json(okBody()).withHeader("set-auth-token", "A").withHeader("set-auth-token", "B"));
    m_service->route("GET", QStringLiteral("/api/again"),
        FakeReply::json(okBody()).withHeader("set-auth-token", "C").withHeader("Set-Auth-Token", "C"));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);

    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me")).succeeded());
    // A and B disagree, so neither is used, but the request itself has succeeded.
    QVERIFY(harness.updates.isEmpty());
    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/again")).succeeded());
    // Both headers say C and their names differ only in letter case. They must count as one token
    // and lead to one update, not two.
    QCOMPARE(harness.updates, (QList<std::pair<QString, quint64>> { { QStringLiteral("C"), 7 } }));
}

// The client starts at /api/old and has to read the token from the reply that ended the chain. The
// single update proves that the redirect reply added none of its own.
void TestAPIClient::redirectWithinTheOriginIsFollowed()
{
    m_service->route("GET", QStringLiteral("/api/old"), FakeReply::empty(302).withHeader("Location", "/api/new"));
    m_service->route(
        "GET", QStringLiteral("/api/new"), FakeReply::json(okBody()).withHeader("set-auth-token", "fresh"));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);

    QVERIFY(settle(client.request<OKResponse>(QStringLiteral("GET"), "api/old")).succeeded());
    QCOMPARE(m_service->requests(QByteArray("GET"), QStringLiteral("/api/new")).size(), 1);
    QCOMPARE(harness.updates.size(), 1);
    QCOMPARE(harness.updates.first().first, QStringLiteral("fresh"));
}

// Which method the second request uses: 303 gives a GET, and 302 turns a POST into one, both
// without the body. 307 and 308 repeat the original method and body.
void TestAPIClient::redirectHopsCarryTheirOwnProof_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expectMethod");
    QTest::addColumn<bool>("expectBody");

    QTest::newRow("302 keeps a GET") << QByteArray("GET") << 302 << QByteArray("GET") << false;
    QTest::newRow("303 turns a POST into a GET") << QByteArray("POST") << 303 << QByteArray("GET") << false;
    QTest::newRow("303 turns a DELETE into a GET") << QByteArray("DELETE") << 303 << QByteArray("GET") << false;
    QTest::newRow("302 turns a POST into a GET") << QByteArray("POST") << 302 << QByteArray("GET") << false;
    QTest::newRow("307 keeps the method and body") << QByteArray("POST") << 307 << QByteArray("POST") << true;
    QTest::newRow("308 keeps the method and body") << QByteArray("PATCH") << 308 << QByteArray("PATCH") << true;
}

// Follows one redirect with a proof in place. A proof is bound to a method and a URL, so reusing
// the first one on the hop would present a proof for a different request.
void TestAPIClient::redirectHopsCarryTheirOwnProof()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, expectMethod);
    QFETCH(bool, expectBody);
    // The query in the target lets the test see that the hop's proof covers it as well as the
    // path.
    FakeReply redirect = FakeReply::empty(status).withHeader("Location", "/api/new?page=2");
    m_service->route(method, QStringLiteral("/api/old"), redirect);
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);

    const QJsonObject body { { "title", "Fix it" } };
    const auto outcome = settle(client.request<OKResponse>(QString::fromUtf8(method), "api/old", {},
        method == "GET" ? std::nullopt : std::optional<AnyEncodable>(AnyEncodable(QJsonValue(body)))));
    QVERIFY2(outcome.succeeded(), errorText(outcome.error).constData());

    const QList<RecordedRequest> sent = m_service->requests();
    QCOMPARE(sent.size(), 2);
    const RecordedRequest hop = sent.at(1);
    QCOMPARE(hop.method, expectMethod);
    QCOMPARE(hop.path, QStringLiteral("/api/new"));
    QCOMPARE(hop.body.isEmpty(), !expectBody);
    // Content-Type has to go when the body goes, otherwise a GET would describe content it does
    // not carry.
    QCOMPARE(hop.hasHeader("Content-Type"), expectBody);
    QCOMPARE(hop.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(hop.header("X-Zelmor-Device-Id"), QByteArray("device-1"));
    // A proof of its own, made over the hop's method and URL.
    QCOMPARE(sent.at(0).header("DPoP"), QByteArray("proof-1"));
    QCOMPARE(hop.header("DPoP"), QByteArray("proof-2"));
    const auto calls = harness.proof->calls();
    QCOMPARE(calls.size(), 2);
    // After a 303 on a POST this must be GET: the proof is made for the method the hop uses, not
    // for the one the caller asked for.
    QCOMPARE(calls.at(1).method.toUtf8(), expectMethod);
    QCOMPARE(calls.at(1).url, m_service->url(QStringLiteral("/api/new?page=2")));
    QCOMPARE(calls.at(1).accessToken, QStringLiteral("tok"));
}

// The limit counts redirects followed, not requests sent. Five hops make six requests, from r0 to
// r5.
void TestAPIClient::redirectHopLimit_data()
{
    QTest::addColumn<int>("redirects");
    QTest::addColumn<bool>("expectOk");

    QTest::newRow("five hops are followed") << 5 << true;
    QTest::newRow("a sixth is not") << 6 << false;
}

// Builds a chain of the row's length and checks where the client stops. Going over the limit is
// reported as the HTTP error of the redirect reply that was not followed.
void TestAPIClient::redirectHopLimit()
{
    QFETCH(int, redirects);
    QFETCH(bool, expectOk);
    // /api/r0 sends on to /api/r1 and so on, up to /api/r<redirects>.
    m_service->setFallback([redirects](const RecordedRequest& request) {
        // Reads the number after "/api/r". For a chain of 5, steps 0 to 4 redirect and step 5
        // answers ok; for a chain of 6, step 5 still redirects.
        const int step = request.path.mid(QStringLiteral("/api/r").size()).toInt();
        if (step < redirects)
            return FakeReply::empty(302).withHeader("Location", "/api/r" + QByteArray::number(step + 1));
        return FakeReply::json(okBody());
    });
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);

    const auto outcome = settle(client.request<OKResponse>(QStringLiteral("GET"), "api/r0"));
    // Six in both rows. With six redirects, r5 answers with a 302 that points to r6, and that last
    // request must not be made.
    QCOMPARE(m_service->requests().size(), 6);
    if (expectOk)
        QVERIFY(outcome.succeeded());
    else
        QCOMPARE(outcome.errorAs<APIError>(), APIError::http(302, QStringLiteral("Found")));
    // One proof for each request sent; none is made for the hop that was refused.
    QCOMPARE(harness.proof->calls().size(), 6);
}

// Each row puts a character that must not occur in a header into a different input: the token, a
// header's value, a header's name and the content type. A line break would end the header line and
// turn the rest of the text into a header of its own.
void TestAPIClient::unsafeHeadersFailBeforeSending_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<HeaderMap>("extraHeaders");
    QTest::addColumn<QString>("contentType");

    QTest::newRow("token with a line break") << "tok\r\nX-Evil: 1" << HeaderMap() << QString();
    QTest::newRow("extra header value with a line feed")
        << "tok" << HeaderMap { { QStringLiteral("X-Note"), QStringLiteral("a\nX-Evil: 1") } } << QString();
    QTest::newRow("extra header name with a line break")
        << "tok" << HeaderMap { { QStringLiteral("X-Evil: 1\r\nX-Note"), QStringLiteral("a") } } << QString();
    // A NUL is refused like a line break, though it does not end a header line.
    QTest::newRow("content type with a NUL") << "tok" << HeaderMap() << QString(QStringLiteral("image/png") + QChar(0));
}

// The whole request has to be refused. Leaving out just the bad header would send something other
// than what the caller asked for.
void TestAPIClient::unsafeHeadersFailBeforeSending()
{
    QFETCH(QString, token);
    QFETCH(HeaderMap, extraHeaders);
    QFETCH(QString, contentType);
    ClientHarness harness;
    harness.token = token;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);

    const auto raw = settle(client.rawRequest(QStringLiteral("PUT"), "api/me/image", {}, QByteArray("png"),
        contentType.isEmpty() ? std::nullopt : std::optional<QString>(contentType), extraHeaders, 60));
    QCOMPARE(raw.errorAs<APIError>(), APIError::invalidResponse());
    // The typed call here passes no extra headers and no content type, so only the row with the
    // bad token can be repeated through it.
    if (extraHeaders.isEmpty() && contentType.isEmpty()) {
        const auto typed = settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me"));
        QCOMPARE(typed.errorAs<APIError>(), APIError::invalidResponse());
    }
    // Gives a connection that was opened in spite of the error the chance to reach the service;
    // without it, the count below could be zero merely because nothing had been handled yet.
    QCoreApplication::processEvents();
    QCOMPARE(m_service->requests().size(), 0);
}

// Two choices make up the request: an image or none decides between PUT and DELETE, and an
// organisation id or none decides the path.
void TestAPIClient::identityImageRequests_data()
{
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<QString>("orgId");
    QTest::addColumn<QByteArray>("expectMethod");
    QTest::addColumn<QString>("expectPath");

    QTest::newRow("own picture") << true << QString() << QByteArray("PUT") << "/api/me/image";
    QTest::newRow("organisation picture") << true << "o1" << QByteArray("PUT") << "/api/orgs/o1/image";
    QTest::newRow("own picture removed") << false << QString() << QByteArray("DELETE") << "/api/me/image";
    QTest::newRow("organisation picture removed") << false << "o1" << QByteArray("DELETE") << "/api/orgs/o1/image";
    // The expected path is the decoded one, in which the id's slashes look like separators. The
    // raw path in the test shows that they were escaped.
    QTest::newRow("organisation id stays one segment")
        << true << "a/../b" << QByteArray("PUT") << "/api/orgs/a/../b/image";
}

void TestAPIClient::identityImageRequests()
{
    QFETCH(bool, withImage);
    QFETCH(QString, orgId);
    QFETCH(QByteArray, expectMethod);
    QFETCH(QString, expectPath);
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);

    const auto outcome = settle(client.setIdentityImage(withImage ? std::optional<QByteArray>("\x89PNG") : std::nullopt,
        QStringLiteral("image/png"), orgId.isEmpty() ? std::nullopt : std::optional<QString>(orgId)));
    QVERIFY(outcome.succeeded());
    QCOMPARE(m_service->requests().size(), 1);
    const RecordedRequest sent = m_service->lastRequest();
    QCOMPARE(sent.method, expectMethod);
    QCOMPARE(sent.path, expectPath);
    // Slashes inside the id must not appear as real ones. For "a/../b" the decoded path has 6
    // slashes and the id has 2 of them, so the raw path must have 4, as many as with "o1".
    QCOMPARE(sent.rawPath.count('/'), expectPath.count(u'/') - orgId.count(u'/'));
    QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
    QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
    QVERIFY(sent.hasHeader("DPoP"));
    if (withImage) {
        QCOMPARE(sent.body, QByteArray("\x89PNG"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("image/png"));
        // The byte 0x89 and the three letters PNG.
        QCOMPARE(sent.header("Content-Length"), QByteArray("4"));
    } else {
        QVERIFY(sent.body.isEmpty());
        // The call passes image/png even for a removal, so this shows that the type is dropped
        // when there is no picture to describe.
        QVERIFY(!sent.hasHeader("Content-Type"));
    }
}

// An upload needs only a success status, so a 201 with plain text passes. A removal has its reply
// decoded: image may be null, whereas a number in its place is a decoding error.
void TestAPIClient::identityImageReplies()
{
    m_service->route("PUT", QStringLiteral("/api/me/image"), FakeReply::text("not JSON", 201));
    m_service->route(
        "DELETE", QStringLiteral("/api/me/image"), FakeReply::json(QJsonObject { { "image", QJsonValue::Null } }));
    m_service->route("DELETE", QStringLiteral("/api/orgs/o1/image"), FakeReply::json(QJsonObject { { "image", 5 } }));
    m_service->route("DELETE", QStringLiteral("/api/orgs/o2/image"),
        FakeReply::json(QJsonObject { { "error", "Not allowed." } }, 403));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);

    // An upload's reply is dropped whatever it holds; a removal's must read.
    QVERIFY(settle(client.setIdentityImage(QByteArray("png"), QStringLiteral("image/png"))).succeeded());
    QVERIFY(settle(client.setIdentityImage(std::nullopt, QString())).succeeded());
    // The status is a success, so the failure comes only from the 5 found where the removal's
    // reply must hold something else.
    QCOMPARE(settle(client.setIdentityImage(std::nullopt, QString(), QStringLiteral("o1"))).errorAs<APIError>()->kind(),
        APIError::Kind::decoding);
    QCOMPARE(settle(client.setIdentityImage(std::nullopt, QString(), QStringLiteral("o2"))).errorAs<APIError>(),
        APIError::http(403, QStringLiteral("Not allowed.")));
}

// Checks that the two download helpers build their paths from identifiers and treat replies like
// rawRequest(): bytes unchanged, no bytes as a success, and an error body turned into an HTTP
// error.
void TestAPIClient::downloads()
{
    m_service->route(
        "GET", QStringLiteral("/api/orgs/o1/attachments/a 1"), FakeReply::text("\x89PNG\r\n", 200, "image/png"));
    m_service->route("GET", QStringLiteral("/api/orgs/o1/repo-icons/r1"), FakeReply::empty(200));
    m_service->route("GET", QStringLiteral("/api/orgs/o1/repo-icons/gone"),
        FakeReply::json(QJsonObject { { "error", "No icon." } }, 404));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);

    const auto attachment = settle(client.downloadAttachment(QStringLiteral("o1"), QStringLiteral("a 1")));
    QCOMPARE(*attachment.value, QByteArray("\x89PNG\r\n"));
    const RecordedRequest sent = m_service->lastRequest();
    // The route was registered as "a 1" and still matched, so the service looks routes up by
    // decoded path, while the wire carries the space as %20.
    QCOMPARE(sent.rawPath, QByteArray("/api/orgs/o1/attachments/a%201"));
    QVERIFY(!sent.hasHeader("Accept"));
    QVERIFY(!sent.hasHeader("Content-Type"));
    // Empty, so that the network stack never sends the proof twice.
    QCOMPARE(sent.header("Content-Length"), QByteArray("0"));
    QVERIFY(sent.hasHeader("DPoP"));

    const auto icon = settle(client.downloadRepoIcon(QStringLiteral("o1"), QStringLiteral("r1")));
    QVERIFY(icon.succeeded());
    QVERIFY(icon.value->isEmpty());
    QCOMPARE(settle(client.downloadRepoIcon(QStringLiteral("o1"), QStringLiteral("gone"))).errorAs<APIError>(),
        APIError::http(404, QStringLiteral("No icon.")));
}

// Reads the limits from the recorded requests, since time-outs and size caps never appear on the
// wire. The five calls below must stay in the same order as the lists they are compared with.
void TestAPIClient::rawOperationLimits()
{
    ClientHarness harness;
    auto transport = std::make_shared<RecordingTransport>();
    const APIClient client = harness.client(QUrl(QStringLiteral("https://zelmor.test")), transport);

    QVERIFY(settle(client.setIdentityImage(QByteArray("png"), QStringLiteral("image/png"))).succeeded());
    QVERIFY(settle(client.setIdentityImage(std::nullopt, QString())).succeeded());
    QVERIFY(settle(client.downloadAttachment(QStringLiteral("o1"), QStringLiteral("a1"))).succeeded());
    QVERIFY(settle(client.downloadRepoIcon(QStringLiteral("o1"), QStringLiteral("r1"))).succeeded());
    QVERIFY(settle(client.request<EmptyResponse>(QStringLiteral("GET"), "api/me")).succeeded());

    const QList<HttpRequest> sent = transport->requests;
    QCOMPARE(sent.size(), 5);
    // Same order as the calls: upload, removal, attachment, icon, typed request. The removal
    // shares the 35 seconds of the typed request, while those that move image or attachment bytes
    // get 60.
    const QList<double> timeouts { 60, 35, 60, 60, 35 };
    // Sizes in bytes: 32 << 20 is 33554432 and 8 << 20 is 8388608. The icon is the one call with
    // the smaller cap.
    const QList<qint64> caps { 32 << 20, 32 << 20, 32 << 20, 8 << 20, 32 << 20 };
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent.at(i).timeoutSeconds, timeouts.at(i));
        QCOMPARE(sent.at(i).maxReplyBytes, caps.at(i));
    }
    // Only the reads may be sent twice by the network stack.
    QCOMPARE(sent.at(0).mayResend, false);
    QCOMPARE(sent.at(1).mayResend, false);
    QCOMPARE(sent.at(2).mayResend, true);
}

// Sends the client a redirect to a second running service. It has to stop at the 302 and report
// it, since following it would carry the bearer and a proof to another origin.
void TestAPIClient::redirectToAnotherOriginIsNotFollowed()
{
    FakeService elsewhere;
    QVERIFY(elsewhere.start());
    // This would succeed and offer a token, so a client that did follow the redirect would show up
    // in all three checks at the end.
    elsewhere.setFallback([](const RecordedRequest&) {
        return FakeReply::json(QJsonObject { { "ok", true } }).withHeader("set-auth-token", "stolen");
    });
    m_service->route("GET", QStringLiteral("/api/me"),
        FakeReply::empty(302).withHeader("Location", elsewhere.url(QStringLiteral("/api/me")).toEncoded()));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::installed);

    const auto outcome = settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me"));
    QCOMPARE(outcome.errorAs<APIError>(), APIError::http(302, QStringLiteral("Found")));
    QCOMPARE(elsewhere.requests().size(), 0); // the bearer token never left the origin
    QVERIFY(harness.updates.isEmpty());
}

// The time-out of 0.1 seconds must end the request long before the reply, which is held back for
// 5000 ms.
void TestAPIClient::timeOutIsReportedAsTimeOut()
{
    m_service->route("GET", QStringLiteral("/api/slow"), FakeReply::json(okBody()).withDelay(5000));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);
    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = settle(client.request<OKResponse>(QStringLiteral("GET"), "api/slow", {}, std::nullopt, 0.1));
    QCOMPARE(outcome.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));
    // Ending a request early and cancelling it can look alike inside a network stack, so the test
    // makes sure that a time-out does not come out as the caller's own cancellation.
    QVERIFY(!outcome.errorAs<OperationCancelled>());
    QVERIFY(elapsed.elapsed() < 4000); // the time-out, not the reply, ended it
}

// The counterpart of the time-out test: a request stopped through its token must come out as
// OperationCancelled and not as a network failure.
void TestAPIClient::cancellationIsReportedAsCancellation()
{
    m_service->route("GET", QStringLiteral("/api/slow"), FakeReply::json(okBody()).withDelay(5000));
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport);
    CancellationSource source;
    // Cancelling only once the service has the request makes sure that it is in flight. Cancelling
    // earlier could end it before anything was sent, which is a different path.
    connect(m_service.get(), &FakeService::requestReceived, this, [&source] { source.cancel(); });

    // The two booleans are authenticated and awaitPending; they are written out only to reach the
    // cancellation token that follows them.
    const auto outcome = settle(client.request<OKResponse>(
        QStringLiteral("GET"), "api/slow", {}, std::nullopt, APIClient::defaultTimeout, true, true, source.token()));
    QVERIFY(outcome.errorAs<OperationCancelled>());
    QVERIFY(!outcome.errorAs<NetworkError>());
    QCOMPARE(m_service->requests().size(), 1);
}

// The provider in this mode does not answer, so nothing but the request's own limit can end the
// wait. The limit therefore has to cover the wait for a proof as well as the network exchange.
void TestAPIClient::pendingProofWaitIsBoundedByTheTimeOut()
{
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::pendingNever);

    const auto typed = settle(client.request<OKResponse>(QStringLiteral("GET"), "api/me", {}, std::nullopt, 0.05));
    QCOMPARE(typed.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));
    const auto raw
        = settle(client.rawRequest(QStringLiteral("GET"), "api/me/image", {}, std::nullopt, std::nullopt, {}, 0.05));
    QCOMPARE(raw.errorAs<NetworkError>(), NetworkError(NetworkError::Kind::timedOut));
    // One lookup for each of the two requests: the second asks again although the first ran out of
    // time.
    QCOMPARE(harness.pendingCalls, 2);
    QCOMPARE(m_service->requests().size(), 0);
}

// Cancels while the request is still waiting for its proof, before there is a network reply to
// abort. The wait itself must react to the token.
void TestAPIClient::cancellationEndsThePendingProofWait()
{
    ClientHarness harness;
    const APIClient client = harness.client(m_service->baseUrl(), m_transport, ProofMode::pendingNever);
    CancellationSource source;
    // The timer needs a running event loop, which settle() provides while it waits. Ten
    // milliseconds is far below the default limit of 35 seconds, so the time-out cannot be what
    // ends the wait.
    QTimer::singleShot(10, this, [&source] { source.cancel(); });

    const auto outcome = settle(client.request<OKResponse>(
        QStringLiteral("GET"), "api/me", {}, std::nullopt, APIClient::defaultTimeout, true, true, source.token()));
    QVERIFY(outcome.errorAs<OperationCancelled>());
    QCOMPARE(m_service->requests().size(), 0);
}

// Only the scheme changes, with the encrypted form kept encrypted: https gives wss and http gives
// ws. Host and port are carried over, and no port is added where none was written.
void TestAPIClient::websocketURL_data()
{
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("https becomes wss") << QUrl("https://zelmor.app") << QUrl("wss://zelmor.app");
    QTest::newRow("port stays") << QUrl("https://zelmor.app:8443") << QUrl("wss://zelmor.app:8443");
    QTest::newRow("http becomes ws") << QUrl("http://127.0.0.1:8080") << QUrl("ws://127.0.0.1:8080");
}

// Needs no harness or transport: the address is worked out from baseURL alone, so the other
// configuration fields keep their defaults.
void TestAPIClient::websocketURL()
{
    QFETCH(QUrl, base);
    QFETCH(QUrl, expected);
    APIClient::Configuration configuration;
    configuration.baseURL = base;
    QCOMPARE(APIClient(configuration).websocketURL(), expected);
}

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file;
// without it, the class's meta-object code would not be compiled and the program would not link.
ZELMOR_REGISTER_GUILESS_TEST(TestAPIClient)
#include "tst_APIClient.moc"
