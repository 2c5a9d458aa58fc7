// The realtime client against the fake service's websocket, with a manual
// clock, a fixed random unit, recorded backoff waits and short timers.
#include "FakeDeviceProof.h"
#include "FakeRealtimePeer.h"
#include "FakeService.h"
#include "TaskOutcome.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "core/CancellableSleep.h"
#include "networking/APIError.h"
#include "networking/RealtimeClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

using namespace zelmor;
using namespace zelmor::test;
using namespace std::chrono_literals;
using State = RealtimeClient::State;

namespace {

// Has no default branch, so the compiler can warn when a new State is left out. A value outside
// the four cases gives an empty string, which would show up in the log as a bare "state:".
QString stateName(State state)
{
    switch (state) {
    case State::disconnected:
        return QStringLiteral("disconnected");
    case State::connecting:
        return QStringLiteral("connecting");
    case State::connected:
        return QStringLiteral("connected");
    case State::reconnecting:
        return QStringLiteral("reconnecting");
    }
    return {};
}

// Turns the frame's case into the word the log assertions compare against.
QString frameName(const RealtimeFrame& frame)
{
    // The order here must match the order of the enumerators in RealtimeFrame::Case, because the
    // case's number is used as the index. A case inserted in the middle needs its name at the same
    // position, or the later ones are logged under the wrong name.
    static const char* const names[] = { "protocolReady", "upgradeRequired", "chatEvents", "presence", "orgUpdate",
        "orgPrivateUpdate", "orgRecoveryRequired", "terminalCapabilities", "terminalOpened", "terminalData",
        "terminalExit", "terminalCreated", "terminalAttached", "terminalSnapshot", "terminalV2Data", "terminalBinary",
        "terminalV2Exit", "terminalClosed", "terminalLease", "recoveryRequired", "error", "terminalError",
        "scriptState" };
    return QString::fromLatin1(names[int(frame.frameCase())]);
}

// The text is derived from the number, so seq 7 carries "m7" and events stay distinguishable. The
// timestamp is the same for each event, so order can be judged by seq alone.
QJsonObject chatEventJson(qint64 seq, const QString& chatId = QStringLiteral("c"))
{
    return QJsonObject { { "seq", seq }, { "chatId", chatId }, { "ts", 1 },
        { "payload", QJsonObject { { "kind", "user.message" }, { "text", QStringLiteral("m%1").arg(seq) } } } };
}

// Keeps the numbers in the order given, without sorting or removing duplicates, so a test can send
// a batch out of order, such as { 7, 6 }.
QJsonObject chatEventsFrame(QList<qint64> seqs, const QString& chatId = QStringLiteral("c"))
{
    QJsonArray events;
    for (qint64 seq : seqs)
        events.append(chatEventJson(seq, chatId));
    return QJsonObject { { "type", "chat.events" }, { "chatId", chatId }, { "events", events } };
}

QJsonObject orgUpdateFrame(qint64 revision)
{
    return QJsonObject { { "type", "org.update" }, { "revision", revision },
        { "update", QJsonObject { { "kind", "org.detail.changed" } } } };
}

// Everything one client reports, and the doubles it was built with.
class Harness {
public:
    // Declared before the peer, which is built from a reference to it. Members are destroyed in
    // reverse order, so the peer goes before the service it uses.
    FakeService service;
    FakeRealtimePeer peer { service };
    ManualClock clock;
    // Shared with the client's options, so a test can set a failure beforehand and read the
    // recorded calls afterwards through the same object.
    std::shared_ptr<FakeDeviceProof> proof = std::make_shared<FakeDeviceProof>();
    // Read on each call of the token provider, so a change made after make() still affects the
    // next connection attempt.
    std::optional<QString> token = QStringLiteral("tok");
    int tokenCalls = 0;
    int tokenMissingForCalls = 0; // the first calls find no token
    // Read once, inside make(). Setting it later has no effect on a client that already exists.
    std::optional<QUrl> socketURLOverride;
    // With 0.5 each backoff wait is half of its upper bound, which gives the series 0.5, 1, 2, 4,
    // 8, 15 used in the expectations.
    double randomUnit = 0.5;
    // Holds the seconds the client asked for, not the time that really passed; recordWait sleeps
    // for a millisecond instead.
    QList<double> waits;
    QStringList log; // "state:…" and "frame:…", in order
    QList<RealtimeFrame> frames;
    // Called for each frame before it is logged; may wait.
    std::function<QCoro::Task<>(const RealtimeFrame&)> onFrameHook;
    // Kept here as well as in the test's own variable, so the destructor can stop the client. A
    // test that has already stopped it resets this pointer to avoid a second stop.
    std::shared_ptr<RealtimeClient> client;

    Harness() { QVERIFY(service.start()); }

    // The client's callbacks point back into this object, so the client is stopped, and the stop
    // waited for, while the members still exist.
    ~Harness()
    {
        if (client)
            settle(client->stop());
        // Lets a handshake the service is still reading end before the service goes.
        QTest::qWait(30);
    }

    // The space in "org 1" must be escaped in the address, which lets a test tell the decoded path
    // from the raw one.
    QUrl socketURL() const
    {
        return *RealtimeClient::organisationSocketURL(service.baseUrl(), QStringLiteral("org 1"));
    }

    // The callbacks capture this harness by address, so it must stay in place and outlive the
    // client's activity. Peer handlers, tokens and hooks can be set after this call but before
    // start(); the socket address, the proof and the timings are fixed here.
    std::shared_ptr<RealtimeClient> make(RealtimeClient::Timings timings = shortTimings(), bool withProof = true)
    {
        RealtimeClient::Options options;
        options.socketURL = socketURLOverride.value_or(socketURL());
        // The counter goes up before the comparison, so with tokenMissingForCalls at 3 the calls
        // 1, 2 and 3 return nothing and call 4 returns the token.
        options.tokenProvider = [this] {
            ++tokenCalls;
            return tokenCalls <= tokenMissingForCalls ? std::nullopt : token;
        };
        // Left unset otherwise, which is how the client is run without any device proof.
        if (withProof)
            options.deviceProof = proof;
        // The lambda is not a coroutine itself. It hands its pointer to a static coroutine as a
        // parameter, which is stored in the coroutine's own frame, so nothing depends on the
        // lambda's captures surviving a suspension.
        options.onFrame = [this](RealtimeFrame frame) { return handleFrame(this, std::move(frame)); };
        options.onState = [this](State state) { return handleState(this, state); };
        options.now = [this] { return clock.nowMilliseconds(); };
        options.randomUnit = [this] { return randomUnit; };
        options.sleep = [this](double seconds, CancellationToken cancel) { return recordWait(this, seconds, cancel); };
        options.timings = timings;
        client = RealtimeClient::create(std::move(options));
        return client;
    }

    static RealtimeClient::Timings shortTimings()
    {
        // Long enough never to fire unless a test waits for them.
        return { 60s, 60s, 60s };
    }

    // Works by substring. Frame entries start with "frame:" and none of the frame names contains
    // "state:" in lower case with the colon, so the two kinds do not mix.
    QStringList states() const { return log.filter(QStringLiteral("state:")); }
    // Returns copies in the order of arrival, so the result is a snapshot that does not grow when
    // more frames come in.
    QList<RealtimeFrame> framesOf(RealtimeFrame::Case c) const
    {
        QList<RealtimeFrame> result;
        for (const RealtimeFrame& frame : frames) {
            if (frame.frameCase() == c)
                result.append(frame);
        }
        return result;
    }

private:
    // The entry is added after the hook has finished, so the log shows the order in which handling
    // completed. A frame still waiting in its hook is in neither list.
    static QCoro::Task<> handleFrame(Harness* self, RealtimeFrame frame)
    {
        if (self->onFrameHook) {
            // The hook gets a reference to the frame parameter. That parameter lives in this
            // coroutine, which stays suspended until the hook ends, so the reference remains valid
            // throughout.
            auto hook = self->onFrameHook(frame);
            co_await std::move(hook);
        }
        // Must come before the append below, which moves the frame away.
        self->log.append(QStringLiteral("frame:") + frameName(frame));
        self->frames.append(std::move(frame));
    }

    // Finishes without suspending, so a state is in the log as soon as the callback has been
    // called.
    static QCoro::Task<> handleState(Harness* self, State state)
    {
        self->log.append(QStringLiteral("state:") + stateName(state));
        co_return;
    }

    // Stands in for the backoff sleep: a requested 15 seconds is recorded as 15 but takes about a
    // millisecond. It still suspends, so the event loop can run between two attempts.
    static QCoro::Task<> recordWait(Harness* self, double seconds, CancellationToken cancel)
    {
        self->waits.append(seconds);
        // A cancelled wait returns normally, just like one that ran out, so the client has to find
        // out from its own state that it was stopped.
        try {
            co_await sleepFor(1ms, cancel);
        } catch (const OperationCancelled&) { }
    }
};

} // namespace

// Each test builds its own harness, sets the peer's onConnect reply and the harness fields, then
// calls make() and start(). Results arrive through the event loop, so tests poll with the QTRY
// macros before they compare. To show that something did not happen, they wait for a later event,
// such as a marker frame or a backoff wait, or give the loop a few milliseconds.
class RealtimeClientTest : public QObject {
    Q_OBJECT
private slots:
    // The plus sign is deliberate input for the opening request: in a query it must travel as %2B,
    // since a bare plus is often read as a space.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("1.2+3")); }

    void socketAddresses_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("orgId");
        QTest::addColumn<QString>("expected"); // empty: refused

        QTest::newRow("https becomes wss") << "https://zelmor.example"
                                           << "org_1"
                                           << "wss://zelmor.example/api/ws/org/org_1";
        QTest::newRow("loopback http becomes ws") << "http://127.0.0.1:8080"
                                                  << "o"
                                                  << "ws://127.0.0.1:8080/api/ws/org/o";
        // Unescaped, the slash would add a path segment and the question mark would start a query,
        // so the address would point at a different resource.
        QTest::newRow("id stays one segment") << "https://zelmor.example"
                                              << "a/b?c"
                                              << "wss://zelmor.example/api/ws/org/a%2Fb%3Fc";
        // Dots need no escaping, so escaping alone would not help here: path normalisation could
        // drop the segment before it. The id is refused instead.
        QTest::newRow("dot-dot id") << "https://zelmor.example"
                                    << ".."
                                    << "";
        QTest::newRow("empty id") << "https://zelmor.example"
                                  << ""
                                  << "";
        QTest::newRow("plain http elsewhere") << "http://zelmor.example"
                                              << "o"
                                              << "";
    }

    void socketAddresses()
    {
        QFETCH(QString, origin);
        QFETCH(QString, orgId);
        QFETCH(QString, expected);
        const std::optional<QUrl> url = RealtimeClient::organisationSocketURL(QUrl(origin), orgId);
        // An empty expectation stands for no address at all, so a refusal and a wrong address are
        // told apart before the text is compared.
        QCOMPARE(url.has_value(), !expected.isEmpty());
        // The fully encoded form is needed because the default text form of a QUrl may show some
        // escapes decoded, which would hide whether they were there.
        if (url)
            QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
    }

    // The delay is the unit times the smaller of 2^attempt and 30 seconds, with attempts counted
    // from 0. Attempt 4 gives 0.5 * 16 = 8, while attempt 5 would be 32, is capped to 30 and gives
    // 15.
    void backoffDelays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<double>("unit");
        QTest::addColumn<double>("expected");
        QTest::newRow("first, half") << 0 << 0.5 << 0.5;
        QTest::newRow("fifth, half") << 4 << 0.5 << 8.0;
        QTest::newRow("sixth is capped") << 5 << 0.5 << 15.0;
        QTest::newRow("far out is capped, no shift overflow") << 4000 << 0.5 << 15.0;
        // Units below 0 count as 0, so the delay cannot become negative.
        QTest::newRow("negative unit") << 3 << -2.0 << 0.0;
        // Units of 1 or more are pulled just below 1, so the delay stays under its bound: just
        // under 1 for attempt 0, and just under 30 once capped.
        QTest::newRow("unit of one stays below") << 0 << 1.0 << 0.9999999999999999;
        QTest::newRow("unit above one at the cap") << 9 << 7.0 << 30.0 * 0.9999999999999999;
    }

    void backoffDelays()
    {
        QFETCH(int, attempt);
        QFETCH(double, unit);
        QFETCH(double, expected);
        const double delay = RealtimeClient::backoffDelay(attempt, unit);
        // QCOMPARE compares doubles with a small tolerance, so a delay of exactly 1.0 would also
        // pass for the "unit of one" row.
        QCOMPARE(delay, expected);
        // The strict comparison settles what the tolerant one above cannot: the delay must lie
        // below its bound. For attempt 4000 the power is infinite and the minimum is still 30.
        QVERIFY(delay < std::min(std::pow(2.0, attempt), 30.0) || delay == 0.0);
    }

    // Subscriptions made before start() are kept by the client and sent once negotiation is
    // complete. Here "a" is asked for at 10 and then at 7, so it goes out with 10, after "b".
    void startNegotiatesThenResubscribes()
    {
        Harness h;
        auto client = h.make();
        client->subscribe(QStringLiteral("b"), 4);
        client->subscribe(QStringLiteral("a"), 10);
        client->subscribe(QStringLiteral("a"), 7); // never moves back
        client->subscribe(QString(), 3); // ignored
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(5)); };
        client->start();

        QTRY_COMPARE(h.peer.receivedFrames(QStringLiteral("subscribe.chat")).size(), 2);
        // The single message from the peer produces two frames, protocolReady and then
        // terminalCapabilities, and both are handled before the connected state is reported.
        QCOMPARE(h.log,
            (QStringList {
                "state:connecting", "frame:protocolReady", "frame:terminalCapabilities", "state:connected" }));
        const QList<QJsonObject> subscribes = h.peer.receivedFrames(QStringLiteral("subscribe.chat"));
        QCOMPARE(subscribes[0].value("chatId").toString(), QStringLiteral("b"));
        QCOMPARE(subscribes[0].value("afterSeq").toInteger(), 4);
        QCOMPARE(subscribes[1].value("chatId").toString(), QStringLiteral("a"));
        QCOMPARE(subscribes[1].value("afterSeq").toInteger(), 10);
        // Taken from the number in the peer's first ready message.
        QCOMPARE(client->orgRevision(), std::optional<qint64>(5));
        QVERIFY(!client->terminalV2());

        // A second "protocol.ready" on the same connection changes nothing.
        h.peer.sendJson(FakeRealtimePeer::protocolReady(9));
        // The marker is sent after the second ready message and messages arrive in order, so once
        // it is logged the ready message has been processed too. Without it the checks below could
        // run too early and pass for no reason.
        h.peer.sendJson(QJsonObject { { "type", "error" }, { "message", "marker" } });
        QTRY_COMPARE(h.log.last(), QStringLiteral("frame:error"));
        QCOMPARE(h.framesOf(RealtimeFrame::Case::protocolReady).size(), 1);
        QCOMPARE(client->orgRevision(), std::optional<qint64>(5));
    }

    // Each step is "chat=afterSeq" to subscribe or "-chat" to unsubscribe,
    // all of them before the socket is up.
    void resubscribesInAskedOrder_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected"); // "chat=afterSeq", in the order sent

        QTest::newRow("asked order, not name order") << QStringList { "workspace=3", "assistant-b=1", "assistant-a=2" }
                                                     << QStringList { "workspace=3", "assistant-b=1", "assistant-a=2" };
        // "a" comes first by name: only the order of the asks puts it last.
        QTest::newRow("asked again moves to the end, keeping its number")
            << QStringList { "a=9", "w=1", "a=2" } << QStringList { "w=1", "a=9" };
        // After the first three steps the order is x, y, z. Removing y and x leaves z, and asking
        // for x again puts it behind z with its new number 4.
        QTest::newRow("unsubscribed is left out, asked anew goes last")
            << QStringList { "x=1", "y=2", "z=3", "-y", "-x", "x=4" } << QStringList { "z=3", "x=4" };
    }

    void resubscribesInAskedOrder()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Harness h;
        auto client = h.make();
        for (const QString& step : std::as_const(steps)) {
            // Only a leading dash means unsubscribe; names such as "assistant-b" contain one
            // further in.
            if (step.startsWith(u'-')) {
                client->unsubscribe(step.mid(1));
            } else {
                const QStringList parts = step.split(u'=');
                client->subscribe(parts[0], parts[1].toLongLong());
            }
        }
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(1)); };
        client->start();

        // Waits for the count first. The order is compared afterwards, once the full set has
        // arrived.
        QTRY_COMPARE(h.peer.receivedFrames(QStringLiteral("subscribe.chat")).size(), expected.size());
        QStringList sent;
        for (const QJsonObject& frame : h.peer.receivedFrames(QStringLiteral("subscribe.chat")))
            sent.append(frame.value("chatId").toString() + u'=' + QString::number(frame.value("afterSeq").toInteger()));
        QCOMPARE(sent, expected);

        // A reconnection sends them again in the same order.
        client->forceReconnect();
        // The peer's list keeps growing across connections, so the second round makes it twice as
        // long, and the loop below starts at expected.size() to skip the first round.
        QTRY_COMPARE(h.peer.receivedFrames(QStringLiteral("subscribe.chat")).size(), 2 * expected.size());
        const QList<QJsonObject> all = h.peer.receivedFrames(QStringLiteral("subscribe.chat"));
        QStringList again;
        for (qsizetype i = expected.size(); i < all.size(); ++i)
            again.append(
                all[i].value("chatId").toString() + u'=' + QString::number(all[i].value("afterSeq").toInteger()));
        QCOMPARE(again, expected);
    }

    void openingRequestCarriesTokenAndProof()
    {
        Harness h;
        auto client = h.make();
        client->start();
        QVERIFY(h.peer.waitForConnections(1));

        const RecordedRequest handshake = h.service.webSocketHandshakes().first();
        // The decoded path shows which organisation was meant, and the raw one below shows how the
        // space was actually sent.
        QCOMPARE(handshake.path, QStringLiteral("/api/ws/org/org 1"));
        QCOMPARE(handshake.rawPath, QByteArray("/api/ws/org/org%201"));
        QCOMPARE(handshake.rawQuery, QByteArray("protocolVersion=14&clientKind=native&clientVersion=1.2%2B3"));
        QCOMPARE(handshake.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(handshake.header("X-Zelmor-Device-Id"), QByteArray("device-1"));
        QCOMPARE(handshake.header("DPoP"), QByteArray("proof-1"));

        const QList<FakeDeviceProof::Call> calls = h.proof->calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].method, QStringLiteral("GET"));
        QCOMPARE(calls[0].accessToken, QStringLiteral("tok"));
        // The comparison can be exact because the manual clock stands still unless a test advances
        // it.
        QCOMPARE(calls[0].timeMilliseconds, h.clock.nowMilliseconds());
        // The proof must be made for the same address that is requested, query and escapes
        // included, so it is compared with the raw bytes the service received.
        QCOMPARE(calls[0].url.query(QUrl::FullyEncoded), QString::fromLatin1(handshake.rawQuery));
        QCOMPARE(calls[0].url.path(QUrl::FullyEncoded), QString::fromLatin1(handshake.rawPath));
    }

    void withoutProofProviderNoProofHeaders()
    {
        Harness h;
        auto client = h.make(Harness::shortTimings(), false);
        client->start();
        QVERIFY(h.peer.waitForConnections(1));
        const RecordedRequest handshake = h.service.webSocketHandshakes().first();
        QCOMPARE(handshake.header("Authorization"), QByteArray("Bearer tok"));
        QVERIFY(!handshake.hasHeader("DPoP"));
        QVERIFY(!handshake.hasHeader("X-Zelmor-Device-Id"));
    }

    // When the proof throws, the attempt ends before a socket is opened, and the exception's text
    // becomes the message of the error frame.
    void failedProofOpensNothing()
    {
        Harness h;
        h.proof->failure = std::make_exception_ptr(std::runtime_error("no key"));
        auto client = h.make();
        client->start();
        // The first backoff wait marks the end of the failed attempt. Checking for zero handshakes
        // before that would prove nothing.
        QTRY_VERIFY(!h.waits.isEmpty());
        QCOMPARE(h.service.webSocketHandshakes().size(), 0);
        QCOMPARE(h.frames.first(), RealtimeFrame::error(QStringLiteral("socket_auth_check"), QStringLiteral("no key")));
    }

    // The safe forms: plain ws only towards this machine, and no header value
    // that could split the opening request.
    void unsafeOpeningRequestsNeverConnect_data()
    {
        QTest::addColumn<QString>("url"); // empty: the fake service's own address
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain ws to another host") << "ws://zelmor.example/api/ws/org/o"
                                                  << "tok"
                                                  << "The request URL is not valid.";
        QTest::newRow("https instead of wss") << "https://zelmor.example/api/ws/org/o"
                                              << "tok"
                                              << "The request URL is not valid.";
        QTest::newRow("user name in the address") << "wss://me@zelmor.example/api/ws/org/o"
                                                  << "tok"
                                                  << "The request URL is not valid.";
        // Such a token would end its header line early and add a second header to the request.
        // This row keeps the service's own address, so the token is the sole reason for refusal.
        QTest::newRow("line break in the token")
            << ""
            << "tok\r\nX-Injected: 1"
            << "The realtime request could not be formed: a header holds a line break.";
    }

    void unsafeOpeningRequestsNeverConnect()
    {
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(QString, message);
        Harness h;
        // Has to happen before make(), which reads the override once.
        if (!url.isEmpty())
            h.socketURLOverride = QUrl(url);
        h.token = token;
        auto client = h.make();
        client->start();
        QTRY_VERIFY(!h.waits.isEmpty());
        QCOMPARE(h.frames.first(), RealtimeFrame::error(QStringLiteral("socket_auth_check"), message));
        QCOMPARE(h.service.webSocketHandshakes().size(), 0);
        QCOMPARE(h.peer.connectionCount(), 0);
    }

    void socketClosedBeforeNegotiation()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.closeCurrent(); };
        auto client = h.make();
        client->start();
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:reconnecting")));
        // Looks at the first three entries because the client goes on reconnecting and the log
        // keeps growing.
        QCOMPARE(h.log.mid(0, 3), (QStringList { "state:connecting", "frame:error", "state:reconnecting" }));
        QCOMPARE(h.frames.first().get<RealtimeFrame::Error>()->code, std::optional<QString>("socket_auth_check"));
        // First attempt with a unit of 0.5: half of one second.
        QCOMPARE(h.waits.first(), 0.5);
        QVERIFY(h.peer.waitForConnections(2));
    }

    void missingTokenBacksOffInSeries()
    {
        Harness h;
        h.token = QString();
        auto client = h.make();
        client->start();
        // Waits last about a millisecond each, so more than eight may have been recorded by the
        // time the client is stopped.
        QTRY_VERIFY(h.waits.size() >= 8);
        settle(client->stop());
        // The bounds 1, 2, 4, 8 and 16 halve to 0.5 up to 8; from the sixth wait on, the cap of 30
        // halves to 15.
        QCOMPARE(h.waits.mid(0, 8), (QList<double> { 0.5, 1, 2, 4, 8, 15, 15, 15 }));
        QCOMPARE(h.service.webSocketHandshakes().size(), 0);
        const RealtimeFrame expected = RealtimeFrame::error(
            QStringLiteral("socket_auth_check"), APIError::missingCredentials().errorDescription());
        QCOMPARE(h.frames.first(), expected);
        QCOMPARE(h.states().first(), QStringLiteral("state:connecting"));
        // "connecting" is reported for the first attempt; the failures after it each report
        // "reconnecting".
        QCOMPARE(
            h.states().mid(1, 3), (QStringList { "state:reconnecting", "state:reconnecting", "state:reconnecting" }));
        QCOMPARE(h.states().last(), QStringLiteral("state:disconnected"));
    }

    // Three failed attempts, then a negotiated connection that the service
    // closes after `lasted`: the next wait shows whether the series reset.
    void backoffResetsAfterALongConnection_data()
    {
        QTest::addColumn<qint64>("lasted");
        QTest::addColumn<double>("nextWait");
        QTest::newRow("29 s keeps the series") << qint64(29'000) << 4.0;
        QTest::newRow("30 s resets it") << qint64(30'000) << 0.5;
    }

    // The three missing tokens use up attempts 0 to 2 and give the waits 0.5, 1 and 2. If the
    // series goes on, the next is attempt 3, half of 8, so 4 seconds; if it was reset, it is
    // attempt 0 again, so 0.5.
    void backoffResetsAfterALongConnection()
    {
        QFETCH(qint64, lasted);
        QFETCH(double, nextWait);
        Harness h;
        h.tokenMissingForCalls = 3;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(1)); };
        auto client = h.make();
        client->start();
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:connected")));
        QCOMPARE(h.waits, (QList<double> { 0.5, 1, 2 }));

        // The clock has to move before the close, because the client works out how long the
        // connection lasted when it sees it end.
        h.clock.advance(lasted);
        h.peer.closeCurrent();
        // The peer negotiates each new connection as well, so the client stays connected after the
        // fourth wait and the count does not run past 4.
        QTRY_COMPARE(h.waits.size(), 4);
        QCOMPARE(h.waits.last(), nextWait);
        // The failure of a negotiated connection carries no code.
        const QList<RealtimeFrame> errors = h.framesOf(RealtimeFrame::Case::error);
        QVERIFY(!errors.last().get<RealtimeFrame::Error>()->code);
    }

    void upgradeRequiredStopsForGood()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) {
            h.peer.sendJson(QJsonObject {
                { "type", "protocol.incompatible" }, { "message", "Update Zelmor." }, { "serverGeneration", "g2" } });
        };
        auto client = h.make();
        client->start();
        QVERIFY(h.peer.waitForClosures(1));
        QCOMPARE(h.peer.closures().first().code, 1008);
        QCOMPARE(h.peer.closures().first().reason, QStringLiteral("upgrade required"));
        // Gives a reconnection, if one were started, time to show up in the log or the connection
        // count.
        QTest::qWait(20);
        // Neither "reconnecting" nor "disconnected" follows: after upgradeRequired the loop ends
        // without another state report.
        QCOMPARE(h.log, (QStringList { "state:connecting", "frame:upgradeRequired" }));
        QVERIFY(h.waits.isEmpty());
        QVERIFY(client->isStopped());
        QCOMPARE(h.peer.connectionCount(), 1);
        // The loop ended by itself; starting again does nothing.
        client->start();
        QTest::qWait(20);
        QCOMPARE(h.peer.connectionCount(), 1);
    }

    // The peer has no onConnect handler and so sends nothing, which leaves the 30 ms negotiation
    // timer to end the connection.
    void negotiationTimesOut()
    {
        Harness h;
        auto client = h.make({ 30ms, 60s, 60s });
        client->start();
        QVERIFY(h.peer.waitForClosures(1));
        QCOMPARE(h.peer.closures().first().code, 1008);
        QCOMPARE(h.peer.closures().first().reason, QStringLiteral("protocol negotiation timed out"));
        QTRY_VERIFY(!h.waits.isEmpty());
        QCOMPARE(h.frames.first().get<RealtimeFrame::Error>()->code, std::optional<QString>("socket_auth_check"));
    }

    void applicationFrameBeforeNegotiation_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QString>("message");
        QTest::newRow("chat events") << false
                                     << "The server sent application data before protocol negotiation completed.";
        QTest::newRow("terminal binary") << true << "Terminal data arrived before protocol negotiation completed.";
    }

    // Both kinds of early data close the socket in the same way, and the error has its own code,
    // protocol_not_negotiated, instead of the socket_auth_check of other failures before
    // negotiation. Just the message depends on the kind.
    void applicationFrameBeforeNegotiation()
    {
        QFETCH(bool, binary);
        QFETCH(QString, message);
        Harness h;
        // Only the first connection misbehaves: the client reconnects at once
        // after closing it, and the next one must add no frame of its own.
        int connections = 0;
        h.peer.onConnect = [&h, binary, &connections](QWebSocket* socket) {
            if (connections++ > 0)
                return;
            if (binary)
                socket->sendBinaryMessage(QByteArray::fromHex("540101050000000000000000000000007465726d5f"));
            else
                h.peer.sendJson(chatEventsFrame({ 1 }));
        };
        auto client = h.make();
        client->start();
        QVERIFY(h.peer.waitForClosures(1));
        QCOMPARE(h.peer.closures().first().code, 1008);
        QCOMPARE(h.peer.closures().first().reason, QStringLiteral("protocol not negotiated"));
        QTRY_VERIFY(!h.waits.isEmpty());
        // Holds because the second connection stays silent and its negotiation timer runs for 60
        // seconds.
        QCOMPARE(h.frames.size(), 1);
        QCOMPARE(h.frames.first(), RealtimeFrame::error(QStringLiteral("protocol_not_negotiated"), message));
    }

    // Unreadable text is reported as recoveryRequired without a chat id and is then skipped,
    // unlike readable application data at this stage, which closes the connection.
    void unreadableTextBeforeNegotiationKeepsTheConnection()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket* socket) {
            h.peer.sendText(QStringLiteral("not json"));
            // A binary message that is not a terminal frame is read as text.
            socket->sendBinaryMessage(QJsonDocument(FakeRealtimePeer::protocolReady(0)).toJson());
        };
        auto client = h.make();
        client->start();
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:connected")));
        QCOMPARE(h.frames.first(),
            RealtimeFrame::recoveryRequired(std::nullopt, QStringLiteral("A realtime frame was malformed.")));
        QCOMPARE(h.frames[1].frameCase(), RealtimeFrame::Case::protocolReady);
        QVERIFY(h.peer.closures().isEmpty());
    }

    // Starts from chat number 5 and organisation revision 10, then sends each kind of sequence
    // step on one connection and compares the whole log.
    void checksRunOnNegotiatedFrames()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(10)); };
        auto client = h.make();
        client->subscribe(QStringLiteral("c"), 5);
        client->start();
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:connected")));

        // Out of order but complete: sorted to 6 and 7 it continues from 5, so it is accepted and
        // the position moves to 7.
        h.peer.sendJson(chatEventsFrame({ 7, 6 }));
        // 8 is missing after 7, so the batch is replaced by recoveryRequired and the chat's
        // position stays at 7.
        h.peer.sendJson(chatEventsFrame({ 9 }));
        h.peer.sendJson(orgUpdateFrame(11));
        // A repeated revision is dropped without a frame, which is why the log shows a single
        // orgUpdate.
        h.peer.sendJson(orgUpdateFrame(11));
        // 12 is missing after 11, so orgRecoveryRequired is reported. Unlike a chat's position,
        // the revision still moves on to 13.
        h.peer.sendJson(orgUpdateFrame(13));
        h.peer.sendBinary(QByteArray::fromHex("5401010600000002000000000000000374") + "erm_1" + "out");
        h.peer.sendJson(QJsonObject { { "type", "error" }, { "message", "marker" } });
        QTRY_COMPARE(h.log.last(), QStringLiteral("frame:error"));

        // Skips the four entries of the start: connecting, protocolReady, terminalCapabilities and
        // connected.
        QCOMPARE(h.log.mid(4),
            (QStringList { "frame:chatEvents", "frame:recoveryRequired", "frame:orgUpdate", "frame:orgRecoveryRequired",
                "frame:terminalBinary", "frame:error" }));
        const QList<RealtimeFrame> accepted = h.framesOf(RealtimeFrame::Case::chatEvents);
        const auto* events = accepted.first().get<RealtimeFrame::ChatEvents>();
        QCOMPARE(events->events.size(), 2);
        QCOMPARE(events->events[0].seq, 6);
        QCOMPARE(client->subscriptions().value(QStringLiteral("c")), 7);
        QCOMPARE(h.framesOf(RealtimeFrame::Case::recoveryRequired).first(),
            RealtimeFrame::recoveryRequired(
                QStringLiteral("c"), QStringLiteral("Realtime events contained a sequence gap after 7.")));
        QCOMPARE(client->orgRevision(), std::optional<qint64>(13));
        const QList<RealtimeFrame> terminal = h.framesOf(RealtimeFrame::Case::terminalBinary);
        const auto* binary = terminal.first().get<RealtimeFrame::TerminalBinary>();
        QCOMPARE(binary->frame.terminalId, QStringLiteral("term_1"));
        QCOMPARE(binary->frame.payload, QByteArray("out"));
    }

    // Messages arrive faster than they are handled, so the client must wait for one handler to
    // finish before it calls the next.
    void slowHandlerNeverReordersFrames()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(0)); };
        int inside = 0;
        int overlaps = 0;
        h.onFrameHook = [&](const RealtimeFrame& frame) -> QCoro::Task<> {
            return slowHandling(&inside, &overlaps, frame.frameCase() == RealtimeFrame::Case::terminalClosed);
        };
        auto client = h.make();
        client->start();
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:connected")));

        for (int i = 0; i < 12; ++i)
            h.peer.sendJson(
                QJsonObject { { "type", "terminal.closed" }, { "terminalId", QStringLiteral("t%1").arg(i) } });
        // Twelve handlers of 15 ms each need at least 180 ms in a row; the longer limit leaves
        // room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(h.framesOf(RealtimeFrame::Case::terminalClosed).size(), 12, 10000);
        // Order alone would not be enough: handlers with equal waits could overlap and still
        // finish in order.
        QCOMPARE(overlaps, 0);
        const QList<RealtimeFrame> closed = h.framesOf(RealtimeFrame::Case::terminalClosed);
        for (int i = 0; i < closed.size(); ++i)
            QCOMPARE(closed[i].get<RealtimeFrame::TerminalClosed>()->terminalId, QStringLiteral("t%1").arg(i));
    }

    void heartbeatPingsAndClosesAfterSilence()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(0)); };
        auto client = h.make({ 60s, 20ms, 5s });
        client->start();
        // A transport ping answered by a pong is followed by the application ping.
        QTRY_VERIFY(!h.peer.receivedFrames(QStringLiteral("ping")).isEmpty());
        QCOMPARE(
            h.peer.receivedFrames(QStringLiteral("ping")).first(), (QJsonObject { { "type", "ping" }, { "t", 0 } }));
        // Shows that a peer that answers pings is not closed while the clock stands still.
        QVERIFY(h.peer.closures().isEmpty());

        // Each poll moves the clock a minute on, so some tick finds a minute of silence.
        QTRY_VERIFY((h.clock.advance(60'000), !h.peer.closures().isEmpty()));
        QCOMPARE(h.peer.closures().first().code, 1001);
        QCOMPARE(h.peer.closures().first().reason, QStringLiteral("no inbound frames"));
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:reconnecting")));
    }

    void forceReconnectDropsTheConnection()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(0)); };
        auto client = h.make();
        client->start();
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:connected")));
        client->forceReconnect();
        QVERIFY(h.peer.waitForClosures(1));
        QCOMPARE(h.peer.closures().first().code, 1001);
        QCOMPARE(h.peer.closures().first().reason, QStringLiteral("snapshot reconciliation failed"));
        // Counting the second "connected" waits for the whole cycle, so the exact list below is
        // compared when it is complete.
        QTRY_COMPARE(h.states().count(QStringLiteral("state:connected")), 2);
        QCOMPARE(h.states(),
            (QStringList { "state:connecting", "state:connected", "state:reconnecting", "state:connected" }));
    }

    // The reconnect is asked for from inside the handler of protocolReady, before the client has
    // reported "connected". The first connection must then be dropped without that state being
    // reported.
    void forceReconnectDuringNegotiationSkipsConnected()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(0)); };
        h.onFrameHook = [&h](const RealtimeFrame& frame) -> QCoro::Task<> {
            // Limited to the first connection; without the count, each new negotiation would force
            // yet another reconnect and the test would not end.
            if (frame.frameCase() == RealtimeFrame::Case::protocolReady && h.peer.connectionCount() == 1)
                h.client->forceReconnect();
            co_return;
        };
        auto client = h.make();
        client->start();
        QVERIFY(h.peer.waitForConnections(2));
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:connected")));
        QCOMPARE(h.states(), (QStringList { "state:connecting", "state:reconnecting", "state:connected" }));
        QCOMPARE(h.peer.closures().first().reason, QStringLiteral("snapshot reconciliation failed"));
    }

    void stopReportsDisconnectedOnce()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(0)); };
        auto client = h.make();
        client->start();
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:connected")));
        // Waits until the stop has completed, so the closing state has been reported before the
        // log is checked.
        QVERIFY(settle(client->stop()).succeeded());
        QVERIFY(h.peer.waitForClosures(1));
        QCOMPARE(h.peer.closures().first().code, 1001);
        QCOMPARE(h.peer.closures().first().reason, QString());
        // Leaves time for a second report or a new connection to appear, if the stop had let one
        // through.
        QTest::qWait(20);
        QCOMPARE(h.states(), (QStringList { "state:connecting", "state:connected", "state:disconnected" }));
        // A requested stop is not a failure, so no error frame is produced.
        QCOMPARE(h.framesOf(RealtimeFrame::Case::error).size(), 0);
        QCOMPARE(h.peer.connectionCount(), 1);
        // Sends after the stop go nowhere.
        client->subscribe(QStringLiteral("late"), 1);
        QCOMPARE(h.peer.receivedFrames(QStringLiteral("subscribe.chat")).size(), 0);
        // Already stopped above, so the harness's destructor must not stop it again; the test's
        // own pointer still keeps the object alive until the end of the test.
        h.client.reset();
    }

    void stopWithoutStartStillReports()
    {
        Harness h;
        auto client = h.make();
        client->forceReconnect(); // nothing: not started
        QVERIFY(settle(client->stop()).succeeded());
        // The stop still reports the final state although no loop ever ran.
        QCOMPARE(h.log, QStringList { "state:disconnected" });
        QCOMPARE(h.tokenCalls, 0);
        h.client.reset();
    }

    // Negative positions are adjusted before sending: -5 for a chat goes out as 0, and -7 for a
    // terminal as -1.
    void sendsWhileConnected()
    {
        Harness h;
        h.peer.onConnect = [&h](QWebSocket*) { h.peer.sendJson(FakeRealtimePeer::protocolReady(0)); };
        auto client = h.make();
        client->start();
        QTRY_VERIFY(h.states().contains(QStringLiteral("state:connected")));
        client->subscribe(QStringLiteral("c"), -5);
        client->unsubscribe(QStringLiteral("c"));
        // One character over the limit of 65536 for a message, so it is split into 65536 and 1.
        client->sendTerminalInput(QStringLiteral("t"), QString(65537, u'x'));
        // Empty input sends nothing, which is why two input messages are expected, both from the
        // call above.
        client->sendTerminalInput(QStringLiteral("t"), QString());
        client->attachTerminal(QStringLiteral("t"), -7, QStringLiteral("visible"));
        client->attachTerminal(QStringLiteral("t"), 0, QStringLiteral("visible"));
        // The second attach is the last message sent and order is kept, so the earlier ones have
        // arrived when it is there.
        QTRY_COMPARE(h.peer.receivedFrames(QStringLiteral("terminal.attach")).size(), 2);

        QCOMPARE(h.peer.receivedFrames(QStringLiteral("subscribe.chat")).first().value("afterSeq").toInteger(), 0);
        QVERIFY(client->subscriptions().isEmpty());
        const QList<QJsonObject> inputs = h.peer.receivedFrames(QStringLiteral("terminal.input"));
        QCOMPARE(inputs.size(), 2);
        QCOMPARE(inputs[0].value("data").toString().size(), 65536);
        QCOMPARE(inputs[1].value("data").toString().size(), 1);
        const QList<QJsonObject> attaches = h.peer.receivedFrames(QStringLiteral("terminal.attach"));
        QCOMPARE(attaches[0].value("afterSeq").toInteger(), -1);
        // Two attaches of the same terminal need different request ids, so that their answers can
        // be told apart.
        QVERIFY(attaches[0].value("requestId").toString() != attaches[1].value("requestId").toString());
    }

private:
    // Counts entries and exits around the wait. If a frame is handed over while another handler is
    // still suspended, inside is above 0 on entry and the overlap is recorded. Fast frames are
    // counted too, but they leave again without waiting.
    static QCoro::Task<> slowHandling(int* inside, int* overlaps, bool slow)
    {
        if (*inside > 0)
            ++*overlaps;
        ++*inside;
        if (slow)
            co_await sleepFor(15ms);
        --*inside;
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc file is included
// after it; the test slots are found through the meta-object code it contains.
ZELMOR_REGISTER_GUILESS_TEST(RealtimeClientTest)
#include "tst_RealtimeClient.moc"
