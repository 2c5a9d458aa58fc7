#include "FakeRealtimePeer.h"
#include "Gate.h"
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "features/organisation/RealtimeArea.h"
#include "networking/RealtimeConnection.h"
#include "networking/SessionEpochBox.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A realtime client whose stop waits until the test opens the gate.
class GatedRealtime final : public RealtimeConnection {
public:
    explicit GatedRealtime(Gate& gate)
        : m_gate(gate)
    { }
    QCoro::Task<> stop() override
    {
        ++stops;
        co_await m_gate.wait();
    }
    int stops = 0;

private:
    Gate& m_gate;
};

} // namespace

class RealtimeSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Nothing the realtime area kept of a session reaches the next user: its
    // value goes whole, and the connection is announced offline again.
    void theEndOfASessionForgetsTheRealtimeState()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        RealtimeArea& realtime = model->area<RealtimeArea>();
        realtime.setConnection(ConnectionState::connected);
        realtime.useClient(std::make_shared<FakeRealtime>());
        realtime.markListsFresh();
        realtime.startReconciliationRun();
        realtime.setServerTerminalV2(true);
        realtime.noteActivationReconciled();
        const QPointer<const RealtimeState> held(&realtime.realtimeState());
        QSignalSpy connectionChanged(&realtime, &RealtimeArea::connectionChanged);

        model->epochBox()->advance();
        model->eraseLocalSession(false, false);

        // An operation still holding the ended session's value finds it gone.
        QVERIFY(!held);
        QVERIFY(!connectionChanged.isEmpty());
        QCOMPARE(realtime.connection(), ConnectionState::offline);
        QVERIFY(!realtime.realtimeState().client);
        QVERIFY(!realtime.realtimeState().listsFreshAt);
        QVERIFY(realtime.realtimeState().reconciliationID.isNull());
        QVERIFY(!realtime.serverTerminalV2());
        QVERIFY(!realtime.lastActivationReconcileAt());
    }

    void stoppingTheClientDropsOnlyItsOwnSessionsClient_data()
    {
        QTest::addColumn<bool>("sessionEnds");
        QTest::newRow("within its session") << false;
        QTest::newRow("the session ended while it stopped") << true;
    }

    // A stop still under way when the session ends leaves the client the
    // next session started in place.
    void stoppingTheClientDropsOnlyItsOwnSessionsClient()
    {
        QFETCH(bool, sessionEnds);
        ModelFixture fixture;
        auto model = fixture.makeModel();
        RealtimeArea& realtime = model->area<RealtimeArea>();
        Gate gate;
        const auto stopped = std::make_shared<GatedRealtime>(gate);
        realtime.useClient(stopped);

        QCoro::Task<> stopping = realtime.stopRealtimeClient();
        QCOMPARE(stopped->stops, 1);
        std::shared_ptr<RealtimeConnection> next;
        if (sessionEnds) {
            model->epochBox()->advance();
            model->eraseLocalSession(false, false);
            next = std::make_shared<FakeRealtime>();
            realtime.useClient(next);
        }
        gate.open();
        finish(std::move(stopping));

        QVERIFY(realtime.realtimeState().client == next);
    }

    // A model destroyed while its realtime client is connected (quitting
    // without signing out) takes the client with it: the client goes and its
    // socket is closed, nothing left running.
    void destroyingTheModelEndsItsRealtimeClient()
    {
        ModelFixture fixture;
        FakeRealtimePeer peer(fixture.service);
        fixture.storeToken(QStringLiteral("token-1"));
        auto model = fixture.makeModel();
        model->tokenBox()->write(QStringLiteral("token-1"));
        RealtimeArea& realtime = model->area<RealtimeArea>();
        finish(realtime.connectRealtime(QStringLiteral("o1")));
        QVERIFY(peer.waitForConnections(1));
        const std::weak_ptr<RealtimeConnection> client = realtime.realtimeState().client;
        QVERIFY(!client.expired());

        model.reset();

        QTRY_VERIFY(client.expired());
        QVERIFY(peer.waitForClosures(1));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(RealtimeSessionTest)
#include "tst_RealtimeSession.moc"
