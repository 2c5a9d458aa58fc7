// The realtime client against a peer that floods it: what it has read and not
// handled stays within its inbox, the thread keeps returning to the event
// loop, and nothing of the flood is lost or reordered.
#include "FakeService.h"
#include "Gate.h"
#include "HostileRealtimePeer.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "networking/RealtimeClient.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

using namespace zelmor;
using namespace zelmor::test;
using namespace std::chrono_literals;
using Flood = HostileRealtimePeer::Flood;

Q_DECLARE_METATYPE(Flood)
Q_DECLARE_METATYPE(RealtimeFrame::Case)

namespace {

class FloodHarness {
public:
    FakeService service;
    HostileRealtimePeer peer { service };
    std::shared_ptr<RealtimeClient> client;
    QList<RealtimeFrame> frames;
    bool negotiated = false;
    // While set, the handler waits on it for every frame after the negotiation.
    Gate* gate = nullptr;
    std::function<void()> afterFrame;

    FloodHarness() { QVERIFY(service.start()); }

    ~FloodHarness()
    {
        if (gate)
            gate->open();
        if (client)
            settle(client->stop());
        QTest::qWait(30);
    }

    void start(RealtimeClient::Timings timings = { 600s, 600s, 600s })
    {
        RealtimeClient::Options options;
        options.socketURL = *RealtimeClient::organisationSocketURL(service.baseUrl(), QStringLiteral("org"));
        options.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
        options.onFrame = [this](RealtimeFrame frame) { return handle(this, std::move(frame)); };
        options.timings = timings;
        client = RealtimeClient::create(std::move(options));
        client->subscribe(QStringLiteral("c"), 0);
        peer.onConnect = [this](QWebSocket*) { peer.sendJson(FakeRealtimePeer::protocolReady(1)); };
        client->start();
        QTRY_VERIFY(negotiated);
    }

    int framesOf(RealtimeFrame::Case c) const
    {
        return int(std::count_if(
            frames.begin(), frames.end(), [c](const RealtimeFrame& frame) { return frame.frameCase() == c; }));
    }

private:
    static QCoro::Task<> handle(FloodHarness* self, RealtimeFrame frame)
    {
        if (frame.frameCase() == RealtimeFrame::Case::terminalCapabilities) {
            self->negotiated = true;
            co_return;
        }
        if (frame.frameCase() == RealtimeFrame::Case::protocolReady)
            co_return;
        if (self->gate && !self->gate->isOpen()) {
            auto wait = self->gate->wait();
            co_await std::move(wait);
        }
        self->frames.append(std::move(frame));
        if (self->afterFrame)
            self->afterFrame();
    }
};

} // namespace

class RealtimeFloodTest : public QObject {
    Q_OBJECT
private slots:
    void floods_data()
    {
        QTest::addColumn<Flood>("kind");
        QTest::addColumn<RealtimeFrame::Case>("delivered");
        QTest::addColumn<int>("expected");
        const int count = 3000;
        QTest::newRow("valid chat events") << Flood::chatEvents << RealtimeFrame::Case::chatEvents << count;
        QTest::newRow("unreadable text") << Flood::malformed << RealtimeFrame::Case::recoveryRequired << count;
        // The first skips seq 1; the stored sequence never moves, so each is a gap.
        QTest::newRow("sequence gaps") << Flood::gaps << RealtimeFrame::Case::recoveryRequired << count;
        QTest::newRow("presence") << Flood::presence << RealtimeFrame::Case::presence << count;
    }

    // A handler that does not finish holds the reading back: the client keeps
    // no more than its inbox and one read of the socket's buffer, and once the
    // handler goes on every message arrives, in order.
    void floods()
    {
        QFETCH(Flood, kind);
        QFETCH(RealtimeFrame::Case, delivered);
        QFETCH(int, expected);
        const int padding = 400;
        Gate gate;
        FloodHarness h;
        h.gate = &gate;
        h.start();

        h.peer.flood(kind, expected, QStringLiteral("c"), padding);
        // The client reads until its inbox is full, then stops.
        QTRY_VERIFY(h.client->pendingMessageCount() >= RealtimeClient::inboxCapacity);
        QTest::qWait(200);
        const qint64 messageBytes = HostileRealtimePeer::message(kind, 1, QStringLiteral("c"), padding).toUtf8().size();
        const int bound = RealtimeClient::inboxCapacity + int(RealtimeClient::readBufferBytes / messageBytes) + 1;
        QVERIFY2(h.client->pendingMessageCount() <= bound,
            qPrintable(QStringLiteral("%1 messages held, bound %2").arg(h.client->pendingMessageCount()).arg(bound)));

        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(h.framesOf(delivered), expected, 60'000);
        QCOMPARE(h.frames.size(), expected);
        if (kind == Flood::chatEvents) {
            for (int i = 0; i < expected; ++i) {
                const auto* batch = h.frames[i].get<RealtimeFrame::ChatEvents>();
                QCOMPARE(batch->events.first().seq, qint64(i + 1));
            }
        }
        QVERIFY(!h.client->isStopped());
    }

    void messageLargerThanTheReadBuffer_data()
    {
        QTest::addColumn<bool>("heldBack");
        QTest::addColumn<int>("floodBefore");
        QTest::newRow("alone") << false << 0;
        QTest::newRow("after a flood, read as it comes") << false << 500;
        QTest::newRow("after a flood, while held back") << true << 500;
    }

    // A message needs the whole of itself buffered before the websocket layer
    // hands it over: one larger than the socket's read buffer still arrives,
    // in its place among the others, and so does everything after it.
    void messageLargerThanTheReadBuffer()
    {
        QFETCH(bool, heldBack);
        QFETCH(int, floodBefore);
        Gate gate;
        FloodHarness h;
        if (heldBack)
            h.gate = &gate;
        else
            gate.open();
        h.start();

        const int padding = 400;
        for (int seq = 1; seq <= floodBefore; ++seq)
            h.peer.sendJson(HostileRealtimePeer::chatEvent(QStringLiteral("c"), seq, padding));
        const qint64 largeSeq = floodBefore + 1;
        const int largePadding = int(RealtimeClient::readBufferBytes) * 3;
        h.peer.sendJson(HostileRealtimePeer::chatEvent(QStringLiteral("c"), largeSeq, largePadding));
        const int after = 300;
        for (qint64 seq = largeSeq + 1; seq <= largeSeq + after; ++seq)
            h.peer.sendJson(HostileRealtimePeer::chatEvent(QStringLiteral("c"), seq, padding));
        if (heldBack) {
            QTRY_VERIFY(h.client->pendingMessageCount() >= RealtimeClient::inboxCapacity);
            QTest::qWait(100);
            gate.open();
        }

        const int total = floodBefore + 1 + after;
        QTRY_COMPARE_WITH_TIMEOUT(int(h.frames.size()), total, 30'000);
        for (int i = 0; i < total; ++i) {
            const auto* batch = h.frames[i].get<RealtimeFrame::ChatEvents>();
            QVERIFY(batch);
            QCOMPARE(batch->events.first().seq, qint64(i + 1));
        }
        const auto* large = h.frames[int(largeSeq) - 1].get<RealtimeFrame::ChatEvents>();
        QVERIFY(large->events.first()
                    .toJson()
                    .value(QStringLiteral("payload"))
                    .toObject()
                    .value(QStringLiteral("text"))
                    .toString()
                    .size()
            > largePadding);
        QCOMPARE(h.peer.connectionCount(), 1);
    }

    // Handled one after another without waiting, messages still leave the
    // event loop its turn every few of them.
    void floodLeavesTheEventLoopItsTurns()
    {
        FloodHarness h;
        h.start();
        int sinceTick = 0;
        int mostBetweenTicks = 0;
        h.afterFrame = [&] { mostBetweenTicks = std::max(mostBetweenTicks, ++sinceTick); };
        QTimer ticks;
        ticks.setInterval(0);
        QObject::connect(&ticks, &QTimer::timeout, [&] { sinceTick = 0; });
        ticks.start();

        const int count = 2000;
        h.peer.flood(Flood::chatEvents, count, QStringLiteral("c"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(int(h.frames.size()), count, 60'000);
        QVERIFY2(mostBetweenTicks <= 2 * RealtimeClient::messagesBetweenYields,
            qPrintable(QStringLiteral("%1 messages between two turns").arg(mostBetweenTicks)));
    }

    // The model stops taking frames while the peer keeps sending: the pong
    // waits behind what the client no longer reads, so the heartbeat finds
    // the link silent, closes it, and the client opens a new one once the
    // model goes on.
    void heldBackLinkIsCheckedByTheHeartbeat()
    {
        Gate gate;
        FloodHarness h;
        h.gate = &gate;
        h.start({ 600s, 100ms, 300ms });
        h.peer.flood(Flood::chatEvents, 3000, QStringLiteral("c"), 400);
        QTRY_VERIFY(h.client->pendingMessageCount() >= RealtimeClient::inboxCapacity);
        // Closed while the model is still busy with the frame it holds.
        QVERIFY(h.peer.waitForClosures(1, 20'000));
        QCOMPARE(h.peer.connectionCount(), 1);

        gate.open();
        QVERIFY(h.peer.waitForConnections(2, 20'000));
        QVERIFY(!h.client->isStopped());
    }

    // A slow model that keeps taking frames: its pongs come later than the
    // ping's time-out, behind the flood, but messages keep arriving, so the
    // link stays open and nothing has to be sent again.
    void slowModelKeepsItsLink()
    {
        FloodHarness h;
        h.start({ 600s, 100ms, 300ms });
        h.afterFrame = [] { QThread::msleep(1); };
        const int count = 3000;
        h.peer.flood(Flood::chatEvents, count, QStringLiteral("c"), 400);
        QTRY_COMPARE_WITH_TIMEOUT(int(h.frames.size()), count, 60'000);
        QCOMPARE(h.peer.closures().size(), 0);
        QCOMPARE(h.peer.connectionCount(), 1);
    }

    // The peer drops the link while the client is held back: what it sent
    // before is still handled, then the loss is reported and the client
    // reconnects.
    void linkLostWhileHeldBack()
    {
        Gate gate;
        FloodHarness h;
        h.gate = &gate;
        h.start();
        const int count = 600;
        h.peer.flood(Flood::chatEvents, count, QStringLiteral("c"), 400);
        QTRY_VERIFY(h.client->pendingMessageCount() >= RealtimeClient::inboxCapacity);
        h.peer.current()->abort();
        QTest::qWait(100);

        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(h.framesOf(RealtimeFrame::Case::error), 1, 20'000);
        QVERIFY(h.peer.waitForConnections(2, 20'000));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(RealtimeFloodTest)

#include "tst_RealtimeFlood.moc"
