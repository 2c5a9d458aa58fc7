/*
 * Checks what the realtime area does when the application becomes active or the machine wakes: it
 * refetches the selected organisation, applies the answer and opens a realtime socket, unless
 * something has changed meanwhile. ServedOrg scripts the service's replies and can interfere while
 * one is held; ActiveWorld puts a model on top of it, signed in with o1 and w1 selected. Tests
 * drive handleAppActivation() to its end, then compare the model's areas with the requests the
 * service recorded. What a test sets on ServedOrg must be in place before the activation, as it is
 * read when the request arrives.
 */
#include "FakeRealtimePeer.h"
#include "ModelTestDoubles.h"
#include "NeighbourDoubles.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/LocalApiPort.h"
#include "app/LocalWorkerModelHooks.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/OrganizationBodies.h"
#include "platform/NotificationCenter.h"

#include <QJsonObject>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// An organisation with nothing but its id, which names it too.
Org bareOrg(const QString& id)
{
    Org value;
    value.id = id;
    value.name = id;
    return value;
}

// A worktree of repository r1 with nothing but its id and name.
Worktree bareWorktree(const QString& id, const QString& name)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    value.name = name;
    return value;
}

// The organisation o1 as the service answers it: detail, one repository
// with worktree w1 (renamed since the model last saw it), no workers. The
// realtime peer answers every socket as ready.
struct ServedOrg {
    // The route and peer callbacks capture this, so the object must stay at its address for as
    // long as the service can call them.
    explicit ServedOrg(FakeService& service)
        : service(service)
        , peer(service)
    {
        OrgDetailResponse detail;
        detail.org = bareOrg(QStringLiteral("o1"));
        // The step runs before the failure is looked at, so a test can combine both: change the
        // model first, then answer with an error.
        service.route("GET", detailPath, [this, detail](const RecordedRequest&) {
            // The reply is held while the step runs.
            if (duringFetch)
                duringFetch();
            if (failure)
                return *failure;
            return FakeReply::json(detail.toJson());
        });
        Repo repo;
        repo.id = QStringLiteral("r1");
        repo.orgId = QStringLiteral("o1");
        repo.name = QStringLiteral("repo");
        service.route(
            "GET", QStringLiteral("/api/orgs/o1/repos"), FakeReply::json(ReposResponse { { repo } }.toJson()));
        service.route("GET", QStringLiteral("/api/orgs/o1/workers"), FakeReply::json(WorkersResponse {}.toJson()));
        service.route("GET", QStringLiteral("/api/repos/r1/worktrees"),
            FakeReply::json(
                WorktreesResponse { { bareWorktree(QStringLiteral("w1"), QStringLiteral("renamed")) } }.toJson()));
        peer.onConnect = [this](QWebSocket*) { peer.sendJson(FakeRealtimePeer::protocolReady()); };
    }

    // The fetches of the organisation's lists the service received.
    qsizetype fetches() const { return service.requests("GET", detailPath).size(); }

    // Shared by the route and by fetches(), so the count cannot drift from the path that is
    // served.
    const QString detailPath = QStringLiteral("/api/orgs/o1");
    FakeService& service;
    FakeRealtimePeer peer;
    // Runs while the service holds the organisation's detail.
    std::function<void()> duringFetch;
    // The detail's reply instead of the organisation, when set.
    std::optional<FakeReply> failure;
};

// With demo set, the constructor stops early: no token, no workspace phase and no selection, which
// leaves the launch to the test.
struct ActiveWorld {
    explicit ActiveWorld(bool demo = false)
    {
        model = fixture.makeAppModel([demo](AppModel::Inputs& inputs) { inputs.isDemo = demo; });
        // The double hands out the directory that this struct also owns, so tests can read its
        // reconnect count from outside the model.
        model->areaRegistry().add(
            std::unique_ptr<LocalWorkerModelHooks>(std::make_unique<LocalWorkerDouble>(directory)));
        // The feed's directory of local sessions exists, so there is something to reconnect.
        model->area<LocalFeedArea>().localApi();
        if (demo)
            return;
        fixture.storeToken(QStringLiteral("token-1"));
        model->tokenBox()->write(QStringLiteral("token-1"));
        model->setPhase(AppPhase::workspace);
        model->area<OrganisationArea>().setSelectedOrg(bareOrg(QStringLiteral("o1")));
        // The service answers w1 as "renamed". Starting from "old" makes it visible whether an
        // answer was applied.
        model->area<WorktreesArea>().setSelectedWorktree(bareWorktree(QStringLiteral("w1"), QStringLiteral("old")));
    }
    // A copy would carry callbacks that still point into the first object's ServedOrg. Deleting
    // these also rules out moves.
    ActiveWorld(const ActiveWorld&) = delete;
    ActiveWorld& operator=(const ActiveWorld&) = delete;
    // The connection is stopped while the model, peer and service all still exist. The model may
    // already be null, since a test can reset it.
    ~ActiveWorld()
    {
        if (model)
            stopRealtime();
    }

    // Stops the realtime connection the model holds, if any.
    void stopRealtime()
    {
        if (const auto realtime = model->area<RealtimeArea>().realtimeState().client) {
            QCoro::Task<> stop = realtime->stop();
            settle(std::move(stop));
        }
    }

    ConnectionState connection() const { return model->area<RealtimeArea>().connection(); }

    // Declaration order matters: served is built on the fixture's service, and destruction runs
    // backwards, so the model goes first and the fixture last.
    ModelFixture fixture;
    ServedOrg served { fixture.service };
    std::shared_ptr<ScriptedLocalDirectory> directory = std::make_shared<ScriptedLocalDirectory>();
    std::unique_ptr<AppModel> model;
};

} // namespace

class AppModelActivationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One activation takes the model from no detail, generation 0 and "old" to o1's detail,
    // generation 1 and "renamed", then connects.
    void aReconcileAppliesTheListsAndTheSelection()
    {
        ActiveWorld world;
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QCOMPARE(world.served.fetches(), 1);
        QCOMPARE(world.model->area<OrganisationArea>().orgDetail()->org.id, QStringLiteral("o1"));
        QVERIFY(world.model->area<WorktreesArea>().worktreesLoaded());
        QCOMPARE(world.model->area<WorktreesArea>().sidebarEnrichmentGeneration(), 1);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("renamed"));
        // Waiting for the socket comes first, because last() on an empty handshake list is not
        // allowed.
        QVERIFY(world.served.peer.waitForConnections(1));
        QVERIFY(world.fixture.service.webSocketHandshakes().last().path.startsWith(QStringLiteral("/api/ws/org/o1")));
        // The state is polled because the peer's ready message arrives through the event loop,
        // after the socket itself.
        QTRY_COMPARE(world.connection(), ConnectionState::connected);
        // The clock is not advanced in this test, so its present time is still that of the
        // reconcile.
        QCOMPARE(world.model->area<RealtimeArea>().lastActivationReconcileAt(),
            std::optional<qint64>(world.fixture.clock.nowMilliseconds()));
    }

    // The fetches column counts both activations together: 1 means the second was held back, 2
    // that it fetched again. While connected, 10,000 ms is too soon and 20,000 ms is enough; while
    // reconnecting, 10,000 ms already suffices.
    void theThrottleHoldsOnlyWhileRealtimeIsUp_data()
    {
        QTest::addColumn<ConnectionState>("connection");
        QTest::addColumn<qint64>("apart");
        QTest::addColumn<int>("fetches");
        QTest::newRow("connected, 10 s apart") << ConnectionState::connected << qint64(10'000) << 1;
        QTest::newRow("connected, 20 s apart") << ConnectionState::connected << qint64(20'000) << 2;
        QTest::newRow("reconnecting, 10 s apart") << ConnectionState::reconnecting << qint64(10'000) << 2;
    }

    void theThrottleHoldsOnlyWhileRealtimeIsUp()
    {
        QFETCH(ConnectionState, connection);
        QFETCH(qint64, apart);
        ActiveWorld world;
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        // The connection the reconcile made is up before the test sets the state it needs.
        QTRY_COMPARE(world.connection(), ConnectionState::connected);
        world.model->area<RealtimeArea>().setConnection(connection);
        world.fixture.clock.advance(apart);
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        // QTEST needs the value to have the column's exact type, hence the cast from qsizetype to
        // int.
        QTEST(int(world.served.fetches()), "fetches");
        // The generation counts both activations in every row, including the one whose fetch was
        // held back.
        QCOMPARE(world.model->area<RealtimeArea>().lifecycleGeneration(), 2);
    }

    // The numbers select the branch of the step in the test below; any value other than 0 or 1
    // ends the session.
    void aStaleAnswerIsDropped_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("another organisation selected") << 0;
        QTest::newRow("a later activation") << 1;
        QTest::newRow("the session ended") << 2;
    }

    void aStaleAnswerIsDropped()
    {
        QFETCH(int, change);
        ActiveWorld world;
        AppModel* model = world.model.get();
        // This runs inside the route's handler, so the change lands after the request was sent and
        // before its answer reaches the model.
        world.served.duringFetch = [model, change] {
            if (change == 0)
                model->area<OrganisationArea>().setSelectedOrg(bareOrg(QStringLiteral("o2")));
            else if (change == 1)
                model->area<RealtimeArea>().advanceLifecycleGeneration();
            else
                model->epochBox()->advance();
        };
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QVERIFY(!world.model->area<OrganisationArea>().orgDetail());
        QCOMPARE(world.model->area<WorktreesArea>().sidebarEnrichmentGeneration(), 0);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("old"));
        // A dropped answer leaves no reconcile time, so it does not count as a reconcile.
        QVERIFY(!world.model->area<RealtimeArea>().lastActivationReconcileAt());
        // No connection was made: no client, and the service saw no socket.
        QVERIFY(!world.model->area<RealtimeArea>().realtimeState().client);
        QCOMPARE(world.served.peer.connectionCount(), 0);
        QVERIFY(world.fixture.service.webSocketHandshakes().isEmpty());
        // A stale success is dropped silently, unlike the failure tested further down.
        QVERIFY(!world.model->notice());
    }

    void theEndOfTheSessionForgetsTheLastReconcile()
    {
        ActiveWorld world;
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        // Shows that a time was recorded, without which the later check for its absence would
        // prove nothing.
        QVERIFY(world.model->area<RealtimeArea>().lastActivationReconcileAt());
        // The session's connection goes first, as at sign-out.
        world.stopRealtime();
        world.model->epochBox()->advance();
        world.model->eraseLocalSession(false, false);
        QVERIFY(!world.model->area<RealtimeArea>().lastActivationReconcileAt());
        // The generation of the window's activations outlives the session.
        QCOMPARE(world.model->area<RealtimeArea>().lifecycleGeneration(), 1);
    }

    // The switch to o2 makes the answer stale, yet the error is still reported; only the detail
    // stays unset.
    void aFailureShowsANoticeEvenAfterTheOrganisationChanged()
    {
        ActiveWorld world;
        AppModel* model = world.model.get();
        world.served.failure = FakeReply::json(
            QJsonObject { { QStringLiteral("error"), QStringLiteral("The lists could not be read.") } }, 500);
        world.served.duringFetch
            = [model] { model->area<OrganisationArea>().setSelectedOrg(bareOrg(QStringLiteral("o2"))); };
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QVERIFY(world.model->notice());
        QVERIFY(!world.model->area<OrganisationArea>().orgDetail());
    }

    // The answer itself is current here, so the lists pass and a connection is begun. The first
    // connectionChanged then moves the generation from 1 to 2, which makes the reconcile stale at
    // its last stage. The listener is single-shot because stopping changes the connection again.
    void aConnectionMadeForAStaleReconcileIsStopped()
    {
        ActiveWorld world;
        AppModel* model = world.model.get();
        // The activation moves on while the connection is being made.
        connect(
            &model->area<RealtimeArea>(), &RealtimeArea::connectionChanged, model,
            [model] { model->area<RealtimeArea>().advanceLifecycleGeneration(); }, Qt::SingleShotConnection);
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        // The connection made for it was stopped: the model is offline again, with no client.
        QVERIFY(!world.model->area<RealtimeArea>().realtimeState().client);
        QCOMPARE(world.connection(), ConnectionState::offline);
    }

    // The token and the selected organisation are still in place, so the phase alone holds the
    // fetch back. The generation, the active flag and the local reconnect do not depend on it.
    void outsideTheWorkspaceOnlyTheGenerationMoves()
    {
        ActiveWorld world;
        world.model->setPhase(AppPhase::signedOut);
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QCOMPARE(world.model->area<RealtimeArea>().lifecycleGeneration(), 1);
        QVERIFY(world.model->area<RealtimeArea>().applicationActive());
        QCOMPARE(world.directory->reconnects, 1);
        QCOMPARE(world.served.fetches(), 0);
        // Covers every path, where fetches() counts only the organisation's detail.
        QVERIFY(world.fixture.service.requests().isEmpty());
    }

    // Unlike the signed-out case, not even the generation moves or the local directory reconnects.
    void demoDoesNothingOnActivation()
    {
        ActiveWorld world(true);
        finish(world.model->launch());
        // The feed's directory exists in the launched demo too.
        world.model->area<LocalFeedArea>().localApi();
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QCOMPARE(world.model->area<RealtimeArea>().lifecycleGeneration(), 0);
        QCOMPARE(world.directory->reconnects, 0);
        QCOMPARE(world.served.fetches(), 0);
    }

    void aWakeAsksTheLocalWorkerApiAgain()
    {
        ActiveWorld world;
        NotificationCenter::workspaceCenter().post(RealtimeArea::wakeNotification());
        // Compared without waiting: the observer must have run by the time post() returns.
        QCOMPARE(world.directory->reconnects, 1);
        // The directory outlives the model through the world's own shared pointer, so its count
        // can still be read. A leftover observer would raise it to 2.
        world.model.reset();
        // A model that is gone observes nothing.
        NotificationCenter::workspaceCenter().post(RealtimeArea::wakeNotification());
        QCOMPARE(world.directory->reconnects, 1);
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file, not
// in a header.
ZELMOR_REGISTER_GUILESS_TEST(AppModelActivationTest)
#include "tst_AppModelActivation.moc"
