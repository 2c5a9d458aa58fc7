// The retried mutation routine: which failures are sent again, the pauses
// between attempts, the attempt limit, the unchanged body on every attempt,
// cancellation, and the rule that an attempt which fails before sending never
// turns an open outcome into a certain failure.

#include "EndpointTestSupport.h"
#include "core/CancellableSleep.h"
#include "networking/APIClient.h"
#include "tst_Endpoints.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A mutation body with its idempotency key.
struct ProbeBody {
    QString text;
    // The key under which the service can recognise a repeat, so it must be the same on each
    // attempt of one call.
    QString clientRequestId;

    // retryMatrix calls this as well to work out the body it expects, so a field added here is
    // checked there without further changes.
    QJsonObject toJson() const
    {
        return QJsonObject { { QStringLiteral("text"), text }, { QStringLiteral("clientRequestId"), clientRequestId } };
    }
};

const ProbeBody probeBody { QStringLiteral("Ship it"), QStringLiteral("key-1") };

// The "ok" field is what makes the reply readable as an OKResponse; the tests for unreadable
// replies send an empty object instead. The status can be changed because a 201 has to count as
// success too.
FakeReply okReply(int status = 200)
{
    return FakeReply::json(QJsonObject { { QStringLiteral("ok"), true } }, status);
}

// The code is left out of the object altogether when none is given. The expected texts in
// retryMatrix_data then show "-" in its place, as in "http 409 Conflict -".
FakeReply errorReply(int status, const QString& message, const QString& code = {})
{
    QJsonObject body { { QStringLiteral("error"), message } };
    if (!code.isEmpty())
        body.insert(QStringLiteral("code"), code);
    return FakeReply::json(body, status);
}

// Stands in for a real pause. The token is taken by value, so the coroutine holds its own copy for
// as long as it lives.
QCoro::Task<> pauseNoTime(CancellationToken token)
{
    // A call cancelled before or during the pause has to end here with the cancellation, as it
    // would in a real sleep.
    token.throwIfCancelled();
    co_return;
}

// A pause that records how long it was asked to last and takes no time.
RetrySleep recordingSleep(QList<int>* waits)
{
    // The lambda is no coroutine itself: it notes the duration when called and hands back the task
    // of pauseNoTime. It keeps only the pointer, so the list must outlive the call that uses the
    // pause.
    return [waits](std::chrono::milliseconds duration, CancellationToken token) {
        // Noted before the token is looked at, so a pause that ends in cancellation is still
        // counted.
        waits->append(int(duration.count()));
        return pauseNoTime(token);
    };
}

} // namespace

using Replies = QList<FakeReply>;
// Replies is the type of a data column, and QtTest stores columns by their meta-type. The macro
// specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Replies)

void TestEndpoints::retryMatrix_data()
{
    // Answered in order by the service. A list shorter than the number of attempts relies on its
    // last entry being given again: one unreadable reply serves three requests below.
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QStringList>("tokens"); // "" answers no token
    QTest::addColumn<QString>("proofFailure"); // "": none; "always"; "afterPause": once the first pause began
    QTest::addColumn<bool>("refuseRotation");
    // Goes into the request path. One row leaves it null to get a path that forms no URL.
    QTest::addColumn<QString>("chatId");
    QTest::addColumn<double>("timeout");
    // Counts what was handed to the transport, including attempts that the transport script ends
    // before they reach the service.
    QTest::addColumn<int>("expectedRequests");
    // Milliseconds, one entry for each pause. Together with the request count this shows attempts
    // that sent nothing: two pauses and no request mean three tries.
    QTest::addColumn<QList<int>>("expectedWaits");
    // The text that describe() gives for the thrown error, or "none" for a call that succeeds.
    QTest::addColumn<QString>("expectedError");
    // Used up one entry per attempt. With { "lost" } the first attempt fails in the transport and
    // the second reaches the service, so "replies" needs no entry for the first.
    QTest::addColumn<QStringList>("transportScript"); // what stands in for the network first

    const QStringList token { QStringLiteral("token-1") };
    const QString chat = QStringLiteral("c1");

    QTest::newRow("503 then 201: the second reply after one pause")
        << Replies { errorReply(503, "Unavailable"), okReply(201) } << token << "" << false << chat << 5.0 << 2
        << QList<int> { 250 } << "none" << QStringList {};
    // Fixes the limit of three attempts: the pause doubles from 250 to 500 ms and none follows the
    // last attempt. The messages differ so that the row can tell which of the three errors is
    // thrown.
    QTest::newRow("three 500s: pauses of 250 and 500 ms, the third error thrown")
        << Replies { errorReply(500, "first"), errorReply(500, "second"), errorReply(500, "third") } << token << ""
        << false << chat << 5.0 << 3 << QList<int> { 250, 500 } << "http 500 third -" << QStringList {};
    QTest::newRow("408 is repeated") << Replies { errorReply(408, "Timeout"), okReply() } << token << "" << false
                                     << chat << 5.0 << 2 << QList<int> { 250 } << "none" << QStringList {};
    QTest::newRow("425 is repeated") << Replies { errorReply(425, "Too early"), okReply() } << token << "" << false
                                     << chat << 5.0 << 2 << QList<int> { 250 } << "none" << QStringList {};
    QTest::newRow("429 is repeated") << Replies { errorReply(429, "Slow down"), okReply() } << token << "" << false
                                     << chat << 5.0 << 2 << QList<int> { 250 } << "none" << QStringList {};
    // A 409 is judged by its code, not by its status alone. This row and the next two hold the
    // codes that leave the outcome open.
    QTest::newRow("409 in_flight is repeated")
        << Replies { errorReply(409, "Busy", "in_flight"), okReply() } << token << "" << false << chat << 5.0 << 2
        << QList<int> { 250 } << "none" << QStringList {};
    QTest::newRow("409 operation_in_progress is repeated")
        << Replies { errorReply(409, "Busy", "operation_in_progress"), okReply() } << token << "" << false << chat
        << 5.0 << 2 << QList<int> { 250 } << "none" << QStringList {};
    QTest::newRow("409 idempotency_outcome_uncertain is repeated")
        << Replies { errorReply(409, "Unsure", "idempotency_outcome_uncertain"), okReply() } << token << "" << false
        << chat << 5.0 << 2 << QList<int> { 250 } << "none" << QStringList {};
    // The good reply behind the conflict would turn a wrong repeat into a success, which the row
    // would notice as "none" and two requests.
    QTest::newRow("409 with another code is thrown at once")
        << Replies { errorReply(409, "Conflict", "stale_revision"), okReply() } << token << "" << false << chat << 5.0
        << 1 << QList<int> {} << "http 409 Conflict stale_revision" << QStringList {};
    QTest::newRow("409 without a code is thrown at once")
        << Replies { errorReply(409, "Conflict"), okReply() } << token << "" << false << chat << 5.0 << 1
        << QList<int> {} << "http 409 Conflict -" << QStringList {};
    // These statuses are certain answers, so the first one ends the call without a pause.
    for (int status : { 400, 401, 403, 404, 422 }) {
        QTest::addRow("%d is thrown at once", status)
            << Replies { errorReply(status, "Refused"), okReply() } << token << "" << false << chat << 5.0 << 1
            << QList<int> {} << QStringLiteral("http %1 Refused -").arg(status) << QStringList {};
    }
    // The status says the mutation went through but the body does not show it, so the outcome
    // counts as open and the same request goes out again.
    QTest::newRow("unreadable 2xx reply is repeated with the same key")
        << Replies { FakeReply::json(QJsonObject {}), okReply() } << token << "" << false << chat << 5.0 << 2
        << QList<int> { 250 } << "none" << QStringList {};
    QTest::newRow("three unreadable 2xx replies throw the decoding error")
        << Replies { FakeReply::json(QJsonObject {}) } << token << "" << false << chat << 5.0 << 3
        << QList<int> { 250, 500 } << "decoding" << QStringList {};
    QTest::newRow("a reply that is not HTTP is repeated")
        << Replies { okReply() } << token << "" << false << chat << 5.0 << 2 << QList<int> { 250 } << "none"
        << QStringList { "notHttp" };
    QTest::newRow("a lost connection is repeated") << Replies { okReply() } << token << "" << false << chat << 5.0 << 2
                                                   << QList<int> { 250 } << "none" << QStringList { "lost" };
    // The last entry differs from the first two, so the expected error can only come from the
    // third attempt.
    QTest::newRow("three transport failures throw the last")
        << Replies { okReply() } << token << "" << false << chat << 5.0 << 3 << QList<int> { 250, 500 }
        << QStringLiteral("network %1").arg(int(NetworkError::Kind::cannotFindHost))
        << QStringList { "lost", "lost", "noHost" };
    // The reply is held for 3000 ms against a limit of 0.3 s, so the first attempt times out. The
    // second reply has no delay and arrives within the limit.
    QTest::newRow("a time-out is repeated") << Replies { okReply().withDelay(3000), okReply() } << token << "" << false
                                            << chat << 0.3 << 2 << QList<int> { 250 } << "none" << QStringList {};
    // The body is readable, yet the call fails because the new token cannot be stored. The single
    // reply is given three times, so the refusal occurs on each attempt.
    QTest::newRow("a rotated token that cannot be saved is repeated, then thrown")
        << Replies { okReply().withHeader("set-auth-token", "token-2") } << token << "" << true << chat << 5.0 << 3
        << QList<int> { 250, 500 } << "credentialPersistence" << QStringList {};
    // Unlike a failed save, a token that is missing from the start is not tried again: no request
    // and no pause.
    QTest::newRow("no token: thrown at once, nothing sent")
        << Replies { okReply() } << QStringList { QString() } << "" << false << chat << 5.0 << 0 << QList<int> {}
        << "missingCredentials" << QStringList {};
    // The failure comes before sending but is still repeated, hence two pauses beside zero
    // requests.
    QTest::newRow("a path that forms no URL: three tries, nothing sent")
        << Replies { okReply() } << token << "" << false << QString() << 5.0 << 0 << QList<int> { 250, 500 }
        << "invalidResponse" << QStringList {};
    QTest::newRow("a device proof that cannot be made: thrown at once, nothing sent")
        << Replies { okReply() } << token << "always" << false << chat << 5.0 << 0 << QList<int> {}
        << "other: The device key could not sign." << QStringList {};
    // The 400 answers the same key after the 503, so it settles the matter and replaces the open
    // error.
    QTest::newRow("a certain reply after an open outcome is thrown")
        << Replies { errorReply(503, "Unavailable"), errorReply(400, "Bad request") } << token << "" << false << chat
        << 5.0 << 2 << QList<int> { 250 } << "http 400 Bad request -" << QStringList {};

    // After an open outcome, an attempt that ends before sending says nothing
    // about the mutation: the open error is what the issuer must see.
    QTest::newRow("token gone after an open outcome: the open error is thrown")
        << Replies { errorReply(503, "Unavailable") } << QStringList { QStringLiteral("token-1"), QString() } << ""
        << false << chat << 5.0 << 1 << QList<int> { 250 } << "http 503 Unavailable -" << QStringList {};
    // The failure is switched on inside the first pause. The first attempt is therefore signed and
    // sent, and only the second one fails, which gives one request and one pause.
    QTest::newRow("proof failing after an open outcome: the open error is thrown")
        << Replies { errorReply(503, "Unavailable") } << token << "afterPause" << false << chat << 5.0 << 1
        << QList<int> { 250 } << "http 503 Unavailable -" << QStringList {};
    // The third attempt finds no token. Of the two errors before it the 502 is thrown, as the
    // newer one.
    QTest::newRow("token gone after two open outcomes: the latest open error is thrown")
        << Replies { errorReply(503, "first"), errorReply(502, "second") }
        << QStringList { QStringLiteral("token-1"), QStringLiteral("token-1"), QString() } << "" << false << chat << 5.0
        << 2 << QList<int> { 250, 500 } << "http 502 second -" << QStringList {};
}

// Runs one call set up from the row, then compares the error, the number of requests and the
// pauses, and last the content of what was sent.
void TestEndpoints::retryMatrix()
{
    QFETCH(Replies, replies);
    QFETCH(QStringList, tokens);
    QFETCH(QString, proofFailure);
    QFETCH(bool, refuseRotation);
    QFETCH(QString, chatId);
    QFETCH(double, timeout);
    QFETCH(int, expectedRequests);
    QFETCH(QList<int>, expectedWaits);
    QFETCH(QString, expectedError);
    QFETCH(QStringList, transportScript);

    ClientFixture fixture;
    // QVERIFY leaves the test function on failure, so nothing below runs against a service that
    // did not start.
    QVERIFY(fixture.started);
    fixture.transport->script = transportScript;
    QList<std::optional<QString>> answers;
    // An empty string in the row becomes nullopt, the answer of a store that holds no token.
    for (const QString& token : tokens)
        answers.append(token.isEmpty() ? std::nullopt : std::optional<QString>(token));
    fixture.setTokens(answers);
    const auto signingFailure = std::make_exception_ptr(std::runtime_error("The device key could not sign."));
    // Both failure modes need the proof object. For "afterPause" it starts without a failure, and
    // the fixture keeps it reachable so the pause can change it while the call is running.
    if (!proofFailure.isEmpty())
        fixture.deviceProof = std::make_shared<FakeDeviceProof>();
    if (proofFailure == QStringLiteral("always"))
        fixture.deviceProof->failure = signingFailure;
    if (refuseRotation)
        fixture.refuseTokenRotation();
    // The route is fixed to chat c1 and does not follow chatId, since the row without an id sends
    // nothing.
    fixture.service.routeSequence("POST", QStringLiteral("/api/chats/c1/messages"), replies);

    QList<int> waits;
    RetrySleep sleep = recordingSleep(&waits);
    if (proofFailure == QStringLiteral("afterPause")) {
        // Runs between two attempts, which is the moment at which the first request is out and the
        // second is not yet signed. The references stay valid because settle() finishes the call
        // before this function returns.
        sleep = [&waits, &fixture, signingFailure](std::chrono::milliseconds duration, CancellationToken token) {
            fixture.deviceProof->failure = signingFailure;
            waits.append(int(duration.count()));
            return pauseNoTime(token);
        };
    }
    const APIClient client = fixture.client();
    // settle() waits for the call and keeps a thrown error as data, so success and failure rows
    // can share the checks below.
    const auto outcome = settle(client.performIdempotent<OKResponse>(QStringLiteral("POST"),
        RequestPath::format(QStringLiteral("api/chats/{}/messages"), { chatId }), probeBody, timeout, {}, sleep));

    QCOMPARE(describe(outcome.error), expectedError);
    QCOMPARE(outcome.value.has_value(), expectedError == QStringLiteral("none"));
    QCOMPARE(fixture.transport->sent.size(), expectedRequests);
    QCOMPARE(waits, expectedWaits);
    // Covers the requests that reached the service. Attempts ended by the script are missing here,
    // which is why the transport's own list is checked next.
    for (const RecordedRequest& request : fixture.service.requests()) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.json(), QJsonValue(probeBody.toJson()));
    }
    for (const HttpRequest& sent : fixture.transport->sent) {
        // Each attempt gets the full time limit; earlier attempts do not use it up.
        QCOMPARE(sent.timeoutSeconds, timeout);
        // Compares the body as it was sent, where the loop above compares parsed JSON. value()
        // throws if the first request has no body.
        QCOMPARE(*sent.body, fixture.transport->sent.first().body.value());
    }
}

// Two open failures force three attempts, which must agree in the body and differ in the proof.
void TestEndpoints::everyAttemptSendsTheSameBodyWithAFreshProof()
{
    ClientFixture fixture;
    QVERIFY(fixture.started);
    fixture.deviceProof = std::make_shared<FakeDeviceProof>();
    fixture.service.routeSequence("POST", QStringLiteral("/api/chats/c1/messages"),
        { errorReply(503, "Unavailable"), errorReply(502, "Bad gateway"), okReply() });

    QList<int> waits;
    const auto outcome = settle(fixture.client().performIdempotent<OKResponse>(QStringLiteral("POST"),
        RequestPath(QStringLiteral("api/chats/c1/messages")), probeBody, 35, {}, recordingSleep(&waits)));

    QVERIFY2(!outcome.error, qPrintable(describe(outcome.error)));
    const QList<RecordedRequest> requests = fixture.service.requests();
    QCOMPARE(requests.size(), 3);
    // A set drops equal entries, so it reaches three only if no two requests carried the same DPoP
    // header. One reused proof would leave two.
    QSet<QByteArray> proofs;
    for (const RecordedRequest& request : requests) {
        QCOMPARE(request.body, requests.first().body);
        QCOMPARE(
            request.json().toObject().value(QStringLiteral("clientRequestId")).toString(), QStringLiteral("key-1"));
        QCOMPARE(request.header("X-Zelmor-Device-Id"), QByteArray("device-1"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(request.rawQuery.isEmpty());
        proofs.insert(request.header("DPoP"));
    }
    QCOMPARE(proofs.size(), 3);
}

void TestEndpoints::aRotatedTokenIsSentByTheNextAttempt()
{
    ClientFixture fixture;
    QVERIFY(fixture.started);
    // The first reply rotates the token but cannot be read; the repeat must
    // carry the rotated token.
    fixture.service.routeSequence("POST", QStringLiteral("/api/chats/c1/messages"),
        { FakeReply::json(QJsonObject {}).withHeader("set-auth-token", "token-2"), okReply() });

    QList<int> waits;
    const auto outcome = settle(fixture.client().performIdempotent<OKResponse>(QStringLiteral("POST"),
        RequestPath(QStringLiteral("api/chats/c1/messages")), probeBody, 35, {}, recordingSleep(&waits)));

    QVERIFY2(!outcome.error, qPrintable(describe(outcome.error)));
    const QList<RecordedRequest> requests = fixture.service.requests();
    QCOMPARE(requests.size(), 2);
    // No tokens are set in this test, so token-1 is the one the fixture starts with.
    QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer token-1"));
    // Holds only if the token is taken from the header although the body fails to decode, and is
    // looked up again for each attempt.
    QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer token-2"));
}

void TestEndpoints::cancellingDuringThePauseStopsAtOnce()
{
    ClientFixture fixture;
    QVERIFY(fixture.started);
    fixture.service.routeSequence(
        "POST", QStringLiteral("/api/chats/c1/messages"), { errorReply(503, "Unavailable"), okReply() });

    CancellationSource source;
    QList<int> waits;
    // Cancels first and then enters the real sleep with the cancelled token, so the wait ends by
    // cancellation and not after 250 ms.
    RetrySleep cancelWhilePausing = [&source, &waits](std::chrono::milliseconds duration, CancellationToken token) {
        waits.append(int(duration.count()));
        source.cancel();
        return sleepFor(duration, token);
    };
    const auto outcome = settle(fixture.client().performIdempotent<OKResponse>(QStringLiteral("POST"),
        RequestPath(QStringLiteral("api/chats/c1/messages")), probeBody, 35, source.token(), cancelWhilePausing));

    // The 503 is not reported: the caller gave up.
    QCOMPARE(describe(outcome.error), QStringLiteral("cancelled"));
    QCOMPARE(waits, QList<int> { 250 });
    // The good second reply stays unused; a second request would mean that the routine went on
    // after the pause.
    QCOMPARE(fixture.service.requests().size(), 1);
}

void TestEndpoints::cancellingDuringTheTransferIsNotRepeated()
{
    ClientFixture fixture;
    QVERIFY(fixture.started);
    // The long delay keeps the transfer open, so the cancellation arrives while the reply is still
    // pending.
    fixture.service.route("POST", QStringLiteral("/api/chats/c1/messages"), okReply().withDelay(5000));

    CancellationSource source;
    // Cancels once the service has the request, which makes sure that the attempt was really sent.
    connect(&fixture.service, &FakeService::requestReceived, this, [&source] { source.cancel(); });
    QList<int> waits;
    const auto outcome = settle(fixture.client().performIdempotent<OKResponse>(QStringLiteral("POST"),
        RequestPath(QStringLiteral("api/chats/c1/messages")), probeBody, 35, source.token(), recordingSleep(&waits)));

    QCOMPARE(describe(outcome.error), QStringLiteral("cancelled"));
    // A broken-off transfer could be taken for a lost connection, which is repeated. No pause
    // shows that it was not.
    QVERIFY(waits.isEmpty());
    QCOMPARE(fixture.service.requests().size(), 1);
}

void TestEndpoints::aCancelledCallSendsNothing()
{
    ClientFixture fixture;
    QVERIFY(fixture.started);
    fixture.service.route("POST", QStringLiteral("/api/chats/c1/messages"), okReply());

    CancellationSource source;
    // Cancelled before the call is made, so the very first attempt must not start.
    source.cancel();
    QList<int> waits;
    const auto outcome = settle(fixture.client().performIdempotent<OKResponse>(QStringLiteral("POST"),
        RequestPath(QStringLiteral("api/chats/c1/messages")), probeBody, 35, source.token(), recordingSleep(&waits)));

    QCOMPARE(describe(outcome.error), QStringLiteral("cancelled"));
    QVERIFY(waits.isEmpty());
    // Looks at the transport and not at the service, because a request that was handed over and
    // then aborted would count as sent too.
    QVERIFY(fixture.transport->sent.isEmpty());
}

// Two calls share one client and fail three times between them. A shared attempt count would reach
// the limit or change the pauses; separate counts give 250 and 500 ms for one and 250 ms for the
// other.
void TestEndpoints::concurrentCallsKeepTheirOwnAttempts()
{
    ClientFixture fixture;
    QVERIFY(fixture.started);
    fixture.service.routeSequence("POST", QStringLiteral("/api/chats/a/messages"),
        { errorReply(503, "Unavailable"), errorReply(503, "Unavailable"), okReply() });
    fixture.service.routeSequence(
        "POST", QStringLiteral("/api/chats/b/messages"), { errorReply(500, "Broken"), okReply() });

    const APIClient client = fixture.client();
    QList<int> waitsA;
    QList<int> waitsB;
    // QCoro tasks start running at once, so both calls are under way before either is waited for.
    // settle() would finish the first before the second began.
    auto first = test::detail::captureOutcome<OKResponse>(client.performIdempotent<OKResponse>(QStringLiteral("POST"),
        RequestPath(QStringLiteral("api/chats/a/messages")), probeBody, 35, {},
        [&waitsA](std::chrono::milliseconds duration, CancellationToken token) {
            waitsA.append(int(duration.count()));
            // Sleeps for 5 ms in earnest, whatever was asked, which returns to the event loop and
            // lets the other call run between these attempts.
            return sleepFor(std::chrono::milliseconds(5), token);
        }));
    auto second = test::detail::captureOutcome<OKResponse>(client.performIdempotent<OKResponse>(QStringLiteral("POST"),
        RequestPath(QStringLiteral("api/chats/b/messages")), probeBody, 35, {}, recordingSleep(&waitsB)));
    // waitFor runs the event loop, so the first call goes on while the second is awaited.
    const auto outcomeB = QCoro::waitFor(std::move(second));
    const auto outcomeA = QCoro::waitFor(std::move(first));

    QVERIFY2(!outcomeA.error, qPrintable(describe(outcomeA.error)));
    QVERIFY2(!outcomeB.error, qPrintable(describe(outcomeB.error)));
    QCOMPARE(waitsA, (QList<int> { 250, 500 }));
    QCOMPARE(waitsB, QList<int> { 250 });
    QCOMPARE(fixture.service.requests("POST", QStringLiteral("/api/chats/a/messages")).size(), 3);
    QCOMPARE(fixture.service.requests("POST", QStringLiteral("/api/chats/b/messages")).size(), 2);
}
