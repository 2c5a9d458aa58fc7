/*
 * Tests the direct terminal transport, from the choice of a route to its behaviour against a fake
 * worker. Tables first check the pure parts: routes, URLs, delays, acknowledgements and input
 * limits. The later tests follow one path: a ticket is requested, a hello goes to the worker, and
 * the transport turns direct; a fault sends it back to the relay with a reason, mostly with a
 * reconnect scheduled. Socket traffic runs on the real event loop and has to be waited for, while
 * timeouts and retries pass only when a test advances the timers.
 */
#include "DirectTransportWorld.h"
#include "TestRegistry.h"
#include "features/terminals/DirectTerminalFlow.h"
#include "features/terminals/DirectTerminalRoute.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

using State = DirectTerminalTransport::State;

namespace {

QJsonObject outputFrame(const QString& channel, qint64 incarnation, qint64 sequence, const QString& data)
{
    return {
        { QStringLiteral("type"), QStringLiteral("terminal.output") },
        { QStringLiteral("channelId"), channel },
        { QStringLiteral("incarnation"), incarnation },
        { QStringLiteral("sequence"), sequence },
        { QStringLiteral("data"), data },
    };
}

QList<qint64> sequencesOf(const QList<std::pair<qint64, QString>>& entries)
{
    QList<qint64> out;
    for (const auto& entry : entries)
        out.append(entry.first);
    return out;
}

// A ticket desk whose revocations never answer.
struct HangingTickets final : DirectTicketService {
    std::shared_ptr<FakeTerminalDirectTickets> inner = std::make_shared<FakeTerminalDirectTickets>();
    // Keeps the token of each revocation, so a test can still ask after the call whether it was
    // cancelled.
    QList<CancellationToken> revocations;
    QCoro::Task<DirectTerminalTicket> issueTicket(DirectTicketRequestBody body) override
    {
        QCoro::Task<DirectTerminalTicket> issuing = inner->issueTicket(std::move(body));
        co_return co_await std::move(issuing);
    }
    QCoro::Task<> revokeTicket(QString, CancellationToken cancel) override
    {
        revocations.append(cancel);
        co_return;
    }
};

} // namespace

// Qt Test runs a slot once for every row of the function with the same name and the ending _data.
// Each test that needs a worker builds its own world, so no tickets, timers or connections pass
// from one row to the next.
class DirectTerminalTransportTest : public QObject {
    Q_OBJECT

private slots:
    // ---- the route ----

    void routeChoice_data()
    {
        QTest::addColumn<std::optional<LoopbackTransportDescriptor>>("loopback");
        QTest::addColumn<std::optional<DirectTransportDescriptor>>("tailscale");
        QTest::addColumn<std::optional<QString>>("chosen");
        const QUrl local(QStringLiteral("http://127.0.0.1:7000/direct"));
        const QUrl remote(QStringLiteral("https://worker.tailnet.ts.net/direct"));
        LoopbackTransportDescriptor otherHost = loopbackDescriptor(local, QStringLiteral("host-id-of-another-machine"));
        LoopbackTransportDescriptor version2 = loopbackDescriptor(local);
        version2.protocolVersion = 2;
        // Two spaces before the id and a line break after it. The row still expects loopback, so a
        // host id has to match when only the white space around it differs.
        LoopbackTransportDescriptor spaced = loopbackDescriptor(local, QStringLiteral("  ") + testHostId + "\n");
        DirectTransportDescriptor stopped = tailscaleDescriptor(remote);
        stopped.state = QStringLiteral("stopped");
        DirectTransportDescriptor noTerminal = tailscaleDescriptor(remote);
        // The endpoint is running but offers only files, which must not be enough for a terminal.
        noTerminal.features = { QStringLiteral("files") };
        DirectTransportDescriptor noThumbprint = tailscaleDescriptor(remote);
        // Without a thumbprint there is no worker key to hold a ticket against, so the descriptor
        // gives no route.
        noThumbprint.workerThumbprint.reset();

        QTest::newRow("neither") << std::optional<LoopbackTransportDescriptor>()
                                 << std::optional<DirectTransportDescriptor>() << std::optional<QString>();
        QTest::newRow("loopback of this computer wins")
            << std::optional(loopbackDescriptor(local)) << std::optional(tailscaleDescriptor(remote))
            << std::optional<QString>("loopback");
        QTest::newRow("host id with white space") << std::optional(spaced) << std::optional<DirectTransportDescriptor>()
                                                  << std::optional<QString>("loopback");
        // A loopback offer that does not fit is passed over and does not end the search: the
        // tailscale offer beside it is taken. The version 2 row below expects the same.
        QTest::newRow("loopback of another machine")
            << std::optional(otherHost) << std::optional(tailscaleDescriptor(remote))
            << std::optional<QString>("tailscale");
        QTest::newRow("loopback of version 2") << std::optional(version2) << std::optional(tailscaleDescriptor(remote))
                                               << std::optional<QString>("tailscale");
        QTest::newRow("tailscale not running")
            << std::optional<LoopbackTransportDescriptor>() << std::optional(stopped) << std::optional<QString>();
        QTest::newRow("tailscale without terminal")
            << std::optional<LoopbackTransportDescriptor>() << std::optional(noTerminal) << std::optional<QString>();
        QTest::newRow("tailscale without thumbprint")
            << std::optional<LoopbackTransportDescriptor>() << std::optional(noThumbprint) << std::optional<QString>();
    }

    void routeChoice()
    {
        QFETCH(std::optional<LoopbackTransportDescriptor>, loopback);
        QFETCH(std::optional<DirectTransportDescriptor>, tailscale);
        QFETCH(std::optional<QString>, chosen);
        LocalHostFixture host;
        WorkerCapabilities capabilities;
        capabilities.loopbackTransport = loopback;
        capabilities.directTransport = tailscale;
        const std::optional<DirectTerminalRoute> route
            = DirectTerminalRoute::fromCapabilities(capabilities, QDateTime::currentMSecsSinceEpoch());
        // Compared first, because it ends the test on a mismatch. After it a route implies a value
        // in chosen, which the next check dereferences.
        QCOMPARE(route.has_value(), chosen.has_value());
        if (route)
            QCOMPARE(DirectTerminalRoute::kindName(route->kind), *chosen);
        // A worker that has reported no capabilities gives no route either.
        QVERIFY(!DirectTerminalRoute::fromCapabilities(std::nullopt, 0));
    }

    void webSocketURL_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("endpoint");
        // An empty string here means that the route must give no URL.
        QTest::addColumn<QString>("expected");
        QTest::newRow("http becomes ws") << "loopback"
                                         << "http://127.0.0.1:7000/a/b?x=1"
                                         << "ws://127.0.0.1:7000/a/b?x=1";
        // The scheme is matched without regard to case, and an IPv6 loopback address is as good as
        // 127.0.0.1.
        QTest::newRow("HTTPS becomes wss") << "loopback"
                                           << "HTTPS://[::1]:9/x"
                                           << "wss://[::1]:9/x";
        QTest::newRow("wss stays") << "tailscale"
                                   << "wss://worker.ts.net/t"
                                   << "wss://worker.ts.net/t";
        QTest::newRow("ftp has none") << "loopback"
                                      << "ftp://127.0.0.1/t"
                                      << "";
        // The host only begins with localhost. A loopback route accepts neither this name nor the
        // remote address in the next row, so the traffic stays on this computer.
        QTest::newRow("loopback route to a named host") << "loopback"
                                                        << "http://localhost.example:7000/t"
                                                        << "";
        QTest::newRow("loopback route to a remote address") << "loopback"
                                                            << "ws://10.0.0.2:7000/t"
                                                            << "";
        // An unencrypted socket is allowed on a tailscale route only towards a tailnet address.
        // The private address and the plain name further down are refused, while the same kind of
        // name passes above with wss.
        QTest::newRow("plain ws to a tailnet address") << "tailscale"
                                                       << "http://100.101.102.103:7000/t"
                                                       << "ws://100.101.102.103:7000/t";
        QTest::newRow("plain ws to a tailnet v6 address") << "tailscale"
                                                          << "ws://[fd7a:115c:a1e0::1]:7000/t"
                                                          << "ws://[fd7a:115c:a1e0::1]:7000/t";
        QTest::newRow("plain ws to a private address") << "tailscale"
                                                       << "http://192.168.1.2:7000/t"
                                                       << "";
        QTest::newRow("plain ws to a name") << "tailscale"
                                            << "ws://worker.ts.net/t"
                                            << "";
    }

    void webSocketURL()
    {
        QFETCH(QString, kind);
        QFETCH(QString, endpoint);
        QFETCH(QString, expected);
        DirectTerminalRoute route { *DirectTerminalRoute::kindFromName(kind), QUrl(endpoint), QUrl(), QString() };
        const std::optional<QUrl> url = route.webSocketURL();
        // A missing URL is turned into the empty string that the table uses for it.
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    // ---- pure flow control ----

    void backoffAndRenewal()
    {
        QList<qint64> delays;
        for (qint64 attempt = 0; attempt < 10; ++attempt)
            delays.append(DirectTerminalTransport::backoffDelay(attempt).count());
        // The delay doubles from 250 ms and stops at 30 s: attempt 6 gives 16,000, and attempt 7
        // would give 32,000 but is held at 30,000.
        QCOMPARE(delays, (QList<qint64> { 250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000 }));
        const qint64 now = 1'700'000'000'000;
        // A ticket with 120 s left is renewed after 55 s and not after 115 s, so a long life is
        // not used to its end.
        QCOMPARE(DirectTerminalTransport::renewalDelay(now + 120'000, now).count(), 55'000);
        // Shorter lives are renewed 5 s before they end: 30,000 less 5,000 is 25,000.
        QCOMPARE(DirectTerminalTransport::renewalDelay(now + 30'000, now).count(), 25'000);
        // 3,000 less 5,000 would be negative, so the delay is held at 1 ms.
        QCOMPARE(DirectTerminalTransport::renewalDelay(now + 3'000, now).count(), 1);
    }

    void acknowledgementsAreCoalesced()
    {
        using Decision = DirectTerminalAckCoalescer::Decision;
        DirectTerminalAckCoalescer acks;
        // Nothing is scheduled yet, so the first acknowledgement leaves without delay.
        QCOMPARE(acks.record(0, 100), Decision::flush);
        // Set by hand in place of the transport. While a trailing send is scheduled, small
        // acknowledgements are gathered.
        acks.trailingScheduled = true;
        QCOMPARE(acks.take(), (std::optional<std::pair<qint64, qint64>>({ 0, 100 })));
        QCOMPARE(acks.record(1, 10), Decision::wait);
        QCOMPARE(acks.record(3, 30), Decision::wait);
        // Arrives after 3 but still counts. The pair taken next holds the highest number, 3, and
        // the sum of all three sizes, 10 + 30 + 20 = 60.
        QCOMPARE(acks.record(2, 20), Decision::wait);
        QCOMPARE(acks.take(), (std::optional<std::pair<qint64, qint64>>({ 3, 60 })));
        // Sequence 3 has been taken already, so a second report must not hand the worker another
        // 999 bytes of credit.
        QCOMPARE(acks.record(3, 999), Decision::ignore);
        // A large burst leaves at once when 131,072 bytes gathered.
        QCOMPARE(acks.record(4, 100'000), Decision::wait);
        // Now 200,000 bytes are gathered, which is past the limit, so the answer is flush although
        // a trailing send is still marked as scheduled.
        QCOMPARE(acks.record(5, 100'000), Decision::flush);
        QCOMPARE(acks.take(), (std::optional<std::pair<qint64, qint64>>({ 5, 200'000 })));
        QCOMPARE(DirectTerminalTransport::makeOutputAck(QStringLiteral("t"), 5, 200'000)
                     .value(QLatin1String("creditBytes"))
                     .toInteger(),
            200'000);
        // One frame grants at most 262,144 bytes: 200,000 passes unchanged above, and 400,000 is
        // cut down here.
        QCOMPARE(DirectTerminalTransport::makeOutputAck(QStringLiteral("t"), 5, 400'000)
                     .value(QLatin1String("creditBytes"))
                     .toInteger(),
            262'144);
    }

    void pendingInputLimits_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<qint64>("heldBytes");
        QTest::addColumn<qint64>("sequence");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("taken");
        // The row holds 63 inputs, numbered 0 to 62, and sequence 100 becomes the 64th. One more
        // held input, as in the next row, fills the list and the insert is refused.
        QTest::newRow("64th entry") << 63 << qint64(1) << qint64(100) << qint64(1) << true;
        QTest::newRow("65th entry") << 64 << qint64(1) << qint64(100) << qint64(1) << false;
        QTest::newRow("one input of 262,144 bytes") << 0 << qint64(0) << qint64(100) << qint64(262'144) << true;
        QTest::newRow("one input of 262,145 bytes") << 0 << qint64(0) << qint64(100) << qint64(262'145) << false;
        // Two held inputs of 100,000 bytes and one of 62,144 make exactly 262,144, which is still
        // taken; a single byte more is not.
        QTest::newRow("total just at the limit") << 2 << qint64(100'000) << qint64(100) << qint64(62'144) << true;
        QTest::newRow("total over the limit") << 2 << qint64(100'000) << qint64(100) << qint64(62'145) << false;
        // Sequences 0 and 1 are held, so the new input repeats number 1 and is refused although
        // there is room for it.
        QTest::newRow("repeated sequence") << 2 << qint64(1) << qint64(1) << qint64(1) << false;
    }

    void pendingInputLimits()
    {
        QFETCH(int, held);
        QFETCH(qint64, heldBytes);
        QFETCH(qint64, sequence);
        QFETCH(qint64, bytes);
        QFETCH(bool, taken);
        DirectTerminalPendingInputs pending;
        for (int index = 0; index < held; ++index)
            QVERIFY(pending.insert(index, QString(heldBytes, u'x')));
        QCOMPARE(pending.insert(sequence, QString(bytes, u'y')), taken);
        // A refused input must leave the count as it was, or the limit would shrink with each
        // refusal.
        QCOMPARE(pending.byteCount, held * heldBytes + (taken ? bytes : 0));
        // Removal has to give back the bytes as well as the entries, so the count ends at 0 and
        // not merely the list.
        pending.removeThrough(std::numeric_limits<qint64>::max());
        QVERIFY(pending.isEmpty());
        QCOMPARE(pending.byteCount, 0);
    }

    // ---- against the fake worker ----

    void runsDirectThenTheTerminalExits()
    {
        DirectTransportWorld world;
        // From here on the channel is open: the ticket was issued, the hello was answered and the
        // state is direct.
        QVERIFY(world.startDirect());
        const QJsonObject hello = world.worker.received(QStringLiteral("direct.hello")).first();
        QCOMPARE(hello.value(QLatin1String("ticket")).toString(), QStringLiteral("secret-ticket-1"));
        QCOMPARE(hello.value(QLatin1String("version")).toInteger(), 1);
        QCOMPARE(hello.value(QLatin1String("features")).toArray(), QJsonArray { QStringLiteral("terminal") });
        const DirectTicketRequestBody request = world.tickets->requests.first();
        QCOMPARE(request.workerId, QStringLiteral("worker-1"));
        QCOMPARE(request.scope.terminalId, directTerminalId);
        QCOMPARE(request.audience, QStringLiteral("https://worker.test/direct"));
        const QJsonObject credit = world.worker.received(QStringLiteral("direct.ack")).first();
        // The first credit opens the window for output. It names no sequence, since nothing has
        // arrived that could be acknowledged.
        QCOMPARE(credit.value(QLatin1String("creditBytes")).toInteger(), 262'144);
        QVERIFY(!credit.contains(QLatin1String("acknowledgedSequence")));

        world.transport->send(0, QStringLiteral("ls\r"));
        QVERIFY(QTest::qWaitFor([&] { return world.outputs.size() == 1; }, 5000));
        QCOMPARE(world.outputs[0].data, QByteArray("ls\r"));
        // The worker's acknowledgement empties the list. Waiting for it here matters later: an
        // input still held at the exit would be sent again through the relay.
        QVERIFY(QTest::qWaitFor([&] { return world.transport->pendingInputs().isEmpty(); }, 5000));
        // Running the callback reports the output as used, and that leads to the second ack frame.
        // Its credit is 3, the size of the two letters and the carriage return.
        world.outputs[0].applied();
        QVERIFY(world.worker.waitForReceived(QStringLiteral("direct.ack"), 2));
        const QJsonObject ack = world.worker.received(QStringLiteral("direct.ack")).last();
        QCOMPARE(ack.value(QLatin1String("acknowledgedSequence")).toInteger(), 0);
        QCOMPARE(ack.value(QLatin1String("creditBytes")).toInteger(), 3);

        world.worker.closeChannel(QStringLiteral("terminal_exited"));
        QVERIFY(world.waitFor(State::relay));
        QCOMPARE(world.transport->fallbackReason(), QStringLiteral("terminal_exited"));
        // The shell is gone, so there is nothing to reconnect to. Other faults do schedule an
        // attempt.
        QVERIFY(!world.transport->reconnectScheduled());
        // Input 0 was acknowledged before the exit, so the fallback has nothing to repeat.
        QVERIFY(world.relayed.isEmpty());
        // A ticket a handshake used is not revoked by the fallback.
        QVERIFY(world.tickets->revoked.isEmpty());
        // Input given after the fallback keeps its sequence number and goes to the relay at once.
        world.transport->send(1, QStringLiteral("x"));
        QCOMPARE(sequencesOf(world.relayed), QList<qint64> { 1 });
    }

    void channelFaultsFallBack_data()
    {
        // An empty text stands for dropping the connection instead of sending something.
        QTest::addColumn<QString>("send");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("reconnects");
        const auto text = [](const QJsonObject& frame) { return QString::fromUtf8(QJsonDocument(frame).toJson()); };
        const QString valid = QString::fromLatin1(QByteArray("hi").toBase64());
        QTest::newRow("dropped connection") << QString() << "socket_closed" << true;
        QTest::newRow("not JSON") << "{not json"
                                  << "socket_closed" << true;
        QTest::newRow("bare string") << "\"direct.ack\""
                                     << "socket_closed" << true;
        // An array is valid JSON and is refused only as a frame, so its reason differs from that
        // of the two rows above, which end as a closed socket.
        QTest::newRow("array") << "[]"
                               << "invalid_frame" << true;
        QTest::newRow("empty object") << "{}"
                                      << "invalid_frame" << true;
        QTest::newRow("no type") << "{\"code\":\"x\"}"
                                 << "invalid_frame" << true;
        QTest::newRow("unknown type") << "{\"type\":\"direct.ping\"}"
                                      << "invalid_frame" << true;
        QTest::newRow("output of another channel")
            << text(outputFrame("term_other", 1, 0, valid)) << "invalid_frame" << true;
        // The channel was opened for incarnation 1, so output of a second one must not reach the
        // terminal.
        QTest::newRow("output of another incarnation")
            << text(outputFrame(directTerminalId, 2, 0, valid)) << "invalid_frame" << true;
        QTest::newRow("output sequence -1")
            << text(outputFrame(directTerminalId, 1, -1, valid)) << "invalid_frame" << true;
        // One character above the limit; exactlyTheLargestOutputIsAccepted covers the other side
        // of it.
        QTest::newRow("output of 350,001 characters")
            << text(outputFrame(directTerminalId, 1, 0, QString(350'001, u'A'))) << "invalid_frame" << true;
        QTest::newRow("output not base64")
            << text(outputFrame(directTerminalId, 1, 0, "aGk*")) << "invalid_frame" << true;
        QTest::newRow("ack without a sequence") << "{\"type\":\"direct.ack\"}"
                                                << "invalid_frame" << true;
        // The transport has sent nothing yet, so even an acknowledgement of sequence 0 covers
        // input that does not exist.
        QTest::newRow("ack of input never sent") << "{\"type\":\"direct.ack\",\"acknowledgedSequence\":0}"
                                                 << "invalid_ack" << true;
        // A close that gives no code gets the reason closed and counts as passing, so a reconnect
        // follows.
        QTest::newRow("close without code") << "{\"type\":\"direct.close\"}"
                                            << "closed" << true;
        // This code is final, like terminal_exited, and must not lead to another attempt.
        QTest::newRow("terminal closed") << "{\"type\":\"direct.close\",\"code\":\"terminal_closed\"}"
                                         << "terminal_closed" << false;
    }

    void channelFaultsFallBack()
    {
        QFETCH(QString, send);
        QFETCH(QString, reason);
        QFETCH(bool, reconnects);
        DirectTransportWorld world;
        QVERIFY(world.startDirect());
        if (send.isEmpty())
            world.worker.drop();
        else
            world.worker.sendText(send);
        QVERIFY(world.waitFor(State::relay));
        QCOMPARE(world.transport->fallbackReason(), reason);
        QCOMPARE(world.transport->reconnectScheduled(), reconnects);
        // None of the faulty frames may reach the terminal, including those whose data would
        // decode well.
        QVERIFY(world.outputs.isEmpty());
        // The socket is closed as a fallback.
        QVERIFY(QTest::qWaitFor([&] { return !world.worker.connected(); }, 5000));
    }

    // Plain output messages are read straight from their bytes; whatever
    // that reading cannot judge exactly is left to the JSON document.
    void outputMessagesReadAsADocumentWould_data()
    {
        QTest::addColumn<QByteArray>("message");
        // Tells whether the byte reader must judge the message itself. The next column tells
        // whether it then yields a chunk, and has no effect in rows where this one is false.
        QTest::addColumn<bool>("readDirectly");
        QTest::addColumn<bool>("chunk");
        // Holds a correct type and channel, so each row built on it varies only the remaining
        // keys.
        const QByteArray head = "{\"type\":\"terminal.output\",\"channelId\":\"" + directTerminalId.toLatin1() + '"';
        const auto output = [&](const QByteArray& rest) { return head + rest + '}'; };
        QTest::newRow("plain") << output(R"(,"incarnation":1,"sequence":7,"data":"aGk=")") << true << true;
        QTest::newRow("spaced") << QByteArray(" {\n \"type\" : \"terminal.output\" , \"channelId\":\"")
                + directTerminalId.toLatin1() + "\",\t\"incarnation\": 1,\"sequence\":0,\"data\":\"aGk=\"\r\n} "
                                << true << true;
        QTest::newRow("extra keys") << output(R"(,"incarnation":1,"sequence":0,"data":"","x":null,"y":true)") << true
                                    << true;
        // Minus zero is a valid JSON number equal to 0, so it passes where -1 does not.
        QTest::newRow("minus zero sequence")
            << output(R"(,"incarnation":1,"sequence":-0,"data":"aGk=")") << true << true;
        // Recognised as output and refused in the same step: the reader understood the message, so
        // the document need not be asked.
        QTest::newRow("another channel") << QByteArray("{\"type\":\"terminal.output\",\"channelId\":\"term_x\","
                                                       "\"incarnation\":1,\"sequence\":0,\"data\":\"aGk=\"}")
                                         << true << false;
        QTest::newRow("negative sequence")
            << output(R"(,"incarnation":1,"sequence":-1,"data":"aGk=")") << true << false;
        // The value true must not be mistaken for incarnation 1.
        QTest::newRow("incarnation true")
            << output(R"(,"incarnation":true,"sequence":0,"data":"aGk=")") << true << false;
        QTest::newRow("data not base64") << output(R"(,"incarnation":1,"sequence":0,"data":"aGk*")") << true << false;
        QTest::newRow("no data") << output(R"(,"incarnation":1,"sequence":0)") << true << false;
        // Unescaped, the text is aGk/ and good base64. The byte reader does not undo escapes, so
        // it has to leave the message alone and not call the data invalid.
        QTest::newRow("escaped data") << output(R"(,"incarnation":1,"sequence":0,"data":"aGk\/")") << false << false;
        QTest::newRow("tab inside a string")
            << output(",\"incarnation\":1,\"sequence\":0,\"data\":\"aG\tk=\"") << false << false;
        QTest::newRow("letter beyond ASCII")
            << output(R"(,"incarnation":1,"sequence":0,"data":"aGk=","n":"é")") << false << false;
        QTest::newRow("nested value") << output(R"(,"incarnation":1,"sequence":0,"data":"aGk=","m":{})") << false
                                      << false;
        // A number written with a fraction or an exponent may still equal a whole one, as 0.0 and
        // 1e0 do, so the byte reader passes no judgement on it.
        QTest::newRow("fraction") << output(R"(,"incarnation":1,"sequence":0.0,"data":"aGk=")") << false << false;
        QTest::newRow("exponent") << output(R"(,"incarnation":1,"sequence":1e0,"data":"aGk=")") << false << false;
        QTest::newRow("leading zero") << output(R"(,"incarnation":1,"sequence":01,"data":"aGk=")") << false << false;
        QTest::newRow("sixteen digits") << output(R"(,"incarnation":1,"sequence":1000000000000000,"data":"aGk=")")
                                        << false << false;
        // Which of the two values counts is for the document to decide.
        QTest::newRow("repeated key") << output(R"(,"incarnation":1,"sequence":0,"sequence":1,"data":"aGk=")") << false
                                      << false;
        QTest::newRow("text after the object")
            << output(R"(,"incarnation":1,"sequence":0,"data":"aGk=")") + "x" << false << false;
        QTest::newRow("missing comma") << output(R"(,"incarnation":1 "sequence":0,"data":"aGk=")") << false << false;
        QTest::newRow("another type") << QByteArray(R"({"type":"direct.ack","acknowledgedSequence":0})") << false
                                      << false;
    }

    void outputMessagesReadAsADocumentWould()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, readDirectly);
        QFETCH(bool, chunk);
        const DirectTerminalTransport::OutputMessage read
            = DirectTerminalTransport::readOutputMessage(message, directTerminalId, 1);
        // A false result only means that the document must be read instead, so nothing further can
        // be compared.
        QCOMPARE(read.isOutput, readDirectly);
        if (!readDirectly)
            return;
        QCOMPARE(read.chunk.has_value(), chunk);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(message, &error);
        // The byte reader may claim only messages that the JSON parser accepts too.
        QCOMPARE(error.error, QJsonParseError::NoError);
        const auto full = DirectTerminalTransport::readOutputFrame(document.object(), directTerminalId, 1);
        // Both ways must agree on refusal as well as on content, or the same message would be
        // treated differently depending on how it was read.
        QCOMPARE(full.has_value(), chunk);
        if (chunk) {
            QCOMPARE(read.chunk->sequence, full->sequence);
            QCOMPARE(read.chunk->data, full->data);
        }
    }

    void exactlyTheLargestOutputIsAccepted()
    {
        DirectTransportWorld world;
        QVERIFY(world.startDirect());
        world.worker.sendFrame(outputFrame(directTerminalId, 1, 0, QString(350'000, u'A')));
        QVERIFY(QTest::qWaitFor([&] { return world.outputs.size() == 1; }, 5000));
        // Base64 turns four characters into three bytes: 350,000 / 4 * 3 = 262,500.
        QCOMPARE(world.outputs[0].data.size(), 262'500);
        QCOMPARE(world.transport->state(), State::direct);
    }

    void handshakeFaultsFallBack_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        // Tells whether ticket-1 has to be given back. None of these handshakes completes, so
        // every issued ticket is revoked; only a failed request leaves nothing to revoke.
        QTest::addColumn<bool>("revoked");
        QTest::newRow("ticket request fails") << "ticket"
                                              << "ticket_or_connect_failed" << false;
        QTest::newRow("ticket for another worker key") << "thumbprint"
                                                       << "ticket_binding_mismatch" << true;
        QTest::newRow("ticket for another audience") << "audience"
                                                     << "ticket_binding_mismatch" << true;
        QTest::newRow("ticket expiring now") << "expiry"
                                             << "ticket_binding_mismatch" << true;
        QTest::newRow("endpoint of another scheme") << "endpoint"
                                                    << "invalid_endpoint" << true;
        QTest::newRow("hello refused") << "refused"
                                       << "rejected" << true;
        QTest::newRow("no answer to the hello") << "silent"
                                                << "handshake_timeout" << true;
        QTest::newRow("output before the hello result") << "early"
                                                        << "rejected" << true;
    }

    void handshakeFaultsFallBack()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QFETCH(bool, revoked);
        // This fault has to go in when the world is built. The others are set on the finished
        // world, but before start.
        DirectTransportWorld world(fault == QLatin1String("endpoint")
                ? std::optional<QUrl>(QUrl(QStringLiteral("ftp://127.0.0.1/direct")))
                : std::nullopt);
        if (fault == QLatin1String("ticket"))
            world.tickets->failures = 1;
        if (fault == QLatin1String("thumbprint"))
            world.tickets->workerThumbprint = QStringLiteral("thumb-2");
        if (fault == QLatin1String("audience"))
            world.tickets->audience = QUrl(QStringLiteral("https://worker.test/other"));
        if (fault == QLatin1String("expiry")) {
            world.tickets->lifetimeMs = 60'000;
            world.clock.advance(60'000 + 1'000);
        }
        if (fault == QLatin1String("refused"))
            world.tickets->worker = nullptr;
        if (fault == QLatin1String("silent") || fault == QLatin1String("early"))
            world.worker.silent = true;
        world.start();
        if (fault == QLatin1String("silent")) {
            // The hello must be out before time moves, so that the timeout is measured on a
            // handshake that is really waiting for its answer.
            QVERIFY(world.worker.waitForReceived(QStringLiteral("direct.hello"), 1));
            world.timers->advance(9'999);
            // At 9,999 ms the transport still waits, and the next millisecond completes the 10 s
            // it allows.
            QCOMPARE(world.transport->state(), State::connecting);
            world.timers->advance(1);
        }
        if (fault == QLatin1String("early")) {
            QVERIFY(world.worker.waitForReceived(QStringLiteral("direct.hello"), 1));
            // The worker has not accepted the hello, so this output must end the attempt and must
            // not be passed on, as the last check confirms.
            world.worker.emitOutput("too soon");
        }
        QVERIFY(world.waitFor(State::relay));
        QCOMPARE(world.transport->fallbackReason(), reason);
        // Unlike an ended terminal, a failed handshake is tried again in every row.
        QVERIFY(world.transport->reconnectScheduled());
        QCOMPARE(world.tickets->revoked, revoked ? QStringList { QStringLiteral("ticket-1") } : QStringList());
        QVERIFY(world.outputs.isEmpty());
    }

    void reconnectsWithBackoffAndStartsOverAfterAHandshake()
    {
        DirectTransportWorld world;
        // The first request and two retries fail; the third retry, after the wait of 1 s, gets a
        // ticket.
        world.tickets->failures = 3;
        world.start();
        QCOMPARE(world.transport->state(), State::relay);
        // 0.25 s, 0.5 s, 1 s: each attempt fails and waits longer.
        for (const qint64 delay : { 250, 500, 1000 }) {
            world.timers->advance(delay - 1);
            // One millisecond early no new request may have gone out. After the first failure both
            // numbers are 1, and they are 2 and 3 before the next two waits end.
            QCOMPARE(world.tickets->requests.size(), world.transport->reconnectAttempt());
            world.timers->advance(1);
            QCoreApplication::processEvents();
        }
        QVERIFY(world.waitFor(State::direct));
        QCOMPARE(world.tickets->requests.size(), 4);
        // A completed handshake clears the count. Left at 3, it would make the wait after the drop
        // below 2,000 ms, and advancing by 250 would not be enough.
        QCOMPARE(world.transport->reconnectAttempt(), 0);
        world.worker.drop();
        QVERIFY(world.waitFor(State::relay));
        world.timers->advance(250);
        QVERIFY(world.waitFor(State::direct));
        QCOMPARE(world.worker.connectionCount(), 2);
    }

    void renewalReconnectsAtOnceButNotInALoop()
    {
        DirectTransportWorld world;
        // A life of 30 s puts the renewal at about 25 s, so the channel is still direct after 24 s
        // and has been renewed by 27 s.
        world.worker.helloLifetimeMs = 30'000;
        QVERIFY(world.startDirect());
        // Renewal 5 s before the expiry (the hello's clock ran a little ahead).
        world.timers->advance(24'000);
        QCOMPARE(world.transport->state(), State::direct);
        world.timers->advance(3'000);
        QCOMPARE(world.reasons, QStringList { QStringLiteral("authorization_renewal") });
        // The next attempt starts at once, with a fresh ticket.
        QVERIFY(world.waitFor(State::direct));
        QCOMPARE(world.worker.connectionCount(), 2);
        // Two connections used two tickets, and neither is revoked, because each had served a
        // completed handshake.
        QCOMPARE(world.tickets->issued.size(), 2);
        QVERIFY(world.tickets->revoked.isEmpty());

        // A worker that asks again at once is reconnected only after 5 s.
        world.worker.closeChannel(QStringLiteral("authorization_renewal"));
        QVERIFY(world.waitFor(State::relay));
        // The renewal before this one was immediate. The wait keeps a worker that keeps asking
        // from causing one handshake after another.
        world.timers->advance(4'999);
        QCOMPARE(world.transport->state(), State::relay);
        world.timers->advance(1);
        QVERIFY(world.waitFor(State::direct));
        QCOMPARE(world.tickets->issued.size(), 3);
    }

    void refusedInputFollowsTheHeldOnesThroughTheRelay()
    {
        DirectTransportWorld world;
        // Without acknowledgements every input stays in the pending list, which is how the test
        // fills it.
        world.worker.loseAcks = true;
        world.worker.echo = false;
        QVERIFY(world.startDirect());
        for (qint64 sequence = 0; sequence < 64; ++sequence)
            world.transport->send(sequence, QStringLiteral("k"));
        QVERIFY(world.relayed.isEmpty());
        // Sequences 0 to 63 fill the 64 places, so this one is refused and the transport falls
        // back within the call.
        world.transport->send(64, QStringLiteral("k"));
        QCOMPARE(world.transport->fallbackReason(), QStringLiteral("pending_limit"));
        QList<qint64> expected;
        for (qint64 sequence = 0; sequence <= 64; ++sequence)
            expected.append(sequence);
        // The held inputs come first and the refused one last, so the shell gets the keys in the
        // order they were typed.
        QCOMPARE(sequencesOf(world.relayed), expected);
        // The same 64 inputs also arrived directly, which is why the relay has to repeat them
        // under their old numbers: only the numbers show that they are repeats.
        QVERIFY(world.worker.waitForReceived(QStringLiteral("terminal.input"), 64));
    }

    void noKeystrokeIsLostOrDoubledAcrossADrop()
    {
        DirectTransportWorld world;
        world.worker.echo = false;
        QVERIFY(world.startDirect());
        world.transport->send(0, QStringLiteral("a"));
        // Input 0 has to be acknowledged before acknowledgements get lost, or it would be repeated
        // with the other two.
        QVERIFY(QTest::qWaitFor([&] { return world.transport->pendingInputs().isEmpty(); }, 5000));
        // The worker's acknowledgements of the next two get lost.
        world.worker.loseAcks = true;
        world.transport->send(1, QStringLiteral("b"));
        world.transport->send(2, QStringLiteral("c"));
        // The worker has b and c, but the transport cannot know it and has to treat both as
        // possibly lost.
        QVERIFY(world.worker.waitForReceived(QStringLiteral("terminal.input"), 3));
        world.worker.drop();
        QVERIFY(world.waitFor(State::relay));
        // Unacknowledged input goes again through the relay with its numbers.
        QCOMPARE(world.relayed, (QList<std::pair<qint64, QString>> { { 1, "b" }, { 2, "c" } }));
        // Sent between the drop and the reconnect, so it takes the relay and is not held for the
        // next channel.
        world.transport->send(3, QStringLiteral("d"));
        world.worker.loseAcks = false;
        world.timers->advance(250);
        QVERIFY(world.waitFor(State::direct));
        world.transport->send(4, QStringLiteral("e"));
        // The fourth direct input is e, after a, b and c on the first connection; d went by the
        // relay alone.
        QVERIFY(world.worker.waitForReceived(QStringLiteral("terminal.input"), 4));
        // Inputs 1 and 2 travelled both ways, 3 only through the relay, 0 and 4 only directly.
        // Nothing relayed is sent again once the channel is back.
        QCOMPARE(sequencesOf(world.relayed), (QList<qint64> { 1, 2, 3 }));
        QCOMPARE(world.worker.inputs().last(), (std::pair<qint64, QString>(4, QStringLiteral("e"))));
    }

    void stopSendsTheLastAckThenCloses()
    {
        DirectTransportWorld world;
        QVERIFY(world.startDirect());
        world.worker.emitOutput("one");
        world.worker.emitOutput("two");
        QVERIFY(QTest::qWaitFor([&] { return world.outputs.size() == 2; }, 5000));
        world.outputs[0].applied();
        // The first output is acknowledged at once, and this second one waits for a timer that the
        // test does not advance.
        world.outputs[1].applied();
        // The two acks so far are the opening credit and the one for output 0.
        QVERIFY(world.worker.waitForReceived(QStringLiteral("direct.ack"), 2));
        world.transport->stop();
        // Stopping sends the waiting acknowledgement without its timer, so the third ack names
        // output 1 before the socket closes.
        QVERIFY(world.worker.waitForReceived(QStringLiteral("direct.ack"), 3));
        const QJsonObject last = world.worker.received(QStringLiteral("direct.ack")).last();
        QCOMPARE(last.value(QLatin1String("acknowledgedSequence")).toInteger(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !world.worker.connected(); }, 5000));
        QCOMPARE(world.transport->state(), State::stopped);
        // Stop revokes the held ticket, also one a handshake used.
        QCOMPARE(world.tickets->revoked, QStringList { QStringLiteral("ticket-1") });
        // A stopped transport does not swallow input: it still hands it to the relay.
        world.transport->send(7, QStringLiteral("late"));
        QCOMPARE(sequencesOf(world.relayed), QList<qint64> { 7 });
    }

    void revocationIsAbandonedAfterFiveSeconds()
    {
        auto hanging = std::make_shared<HangingTickets>();
        DirectTransportWorld world;
        // The hello gets no answer, so the ticket is still unused when the transport stops.
        world.worker.silent = true;
        hanging->inner->worker = &world.worker;
        DirectTerminalRoute route { DirectTerminalRoute::Kind::loopback, world.worker.url(), hanging->inner->audience,
            hanging->inner->workerThumbprint };
        // Built by hand to use the hanging desk in place of the world's own. It shares the world's
        // timers, so advancing them reaches its timeout, and it is declared after the world, so it
        // is destroyed before the clock it points to.
        DirectTerminalTransport transport(hanging, route, QStringLiteral("worker-1"), QStringLiteral("wt-1"),
            directTerminalId, 1, QStringLiteral("producer-1"), {}, {}, world.timers, &world.clock);
        QCoro::waitFor(transport.start());
        transport.stop();
        QCOMPARE(hanging->revocations.size(), 1);
        world.timers->advance(4'999);
        // The revocation gets the whole 5 s; its token is cancelled at 5,000 ms and not before.
        QVERIFY(!hanging->revocations.first().isCancelled());
        world.timers->advance(1);
        QVERIFY(hanging->revocations.first().isCancelled());
    }

    void aTicketThatArrivesAfterStopIsRevoked()
    {
        DirectTransportWorld world;
        // A real delay on the event loop, long enough for stop to be called while the request is
        // still open.
        world.tickets->delay = std::chrono::milliseconds(20);
        // A QCoro task runs at once up to its first suspension, so the request is already under
        // way when stop is called.
        QCoro::Task<> starting = world.transport->start();
        world.transport->stop();
        QCoro::waitFor(std::move(starting));
        // When stop ran there was no ticket to give back, so the resumed start has to revoke the
        // one that arrives late.
        QCOMPARE(world.tickets->revoked, QStringList { QStringLiteral("ticket-1") });
        // Leaves time for a connection that should not be made to show itself before the count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(world.worker.connectionCount(), 0);
    }
};

ZELMOR_REGISTER_TEST(DirectTerminalTransportTest)
#include "tst_DirectTerminalTransport.moc"
