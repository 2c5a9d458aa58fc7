/*
 * Checks what happens to a model when its window becomes active: it fetches the selected
 * organisation's lists, applies them to the organisation and worktree state, connects realtime and
 * notes the time. Most cases build an ActiveWorld, run handleAppActivation to its end and then
 * compare the model's state with the counts kept by ScriptedAreas, which the world and the model
 * share. Through `duringFetch` a case can change the model between the request and its answer,
 * which is how stale answers are produced.
 */
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/ModelAccess.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/NotificationCenter.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

Org org(const QString& id)
{
    Org value;
    value.id = id;
    value.name = id;
    return value;
}

// The shown and the fetched worktree are both built here, under one id, so that they differ in
// name alone.
Worktree worktree(const QString& id, const QString& name)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    value.name = name;
    return value;
}

// The organisation side of the reconcile, scripted: the lists it fetches, a
// step run while the fetch is out, the realtime client it connects.
class ScriptedAreas final : public ModelAreas {
public:
    QCoro::Task<OrgShellLoad> fetchOrgShell(
        std::shared_ptr<const APIClient>, QString orgId, QStringList, CancellationToken) override
    {
        fetched << orgId;
        // Runs before the outcome is decided, so a test can change the model while the answer is
        // still due, for a failing fetch as well.
        if (duringFetch)
            duringFetch();
        if (fetchError)
            std::rethrow_exception(fetchError);
        co_return lists;
    }
    QCoro::Task<> connectRealtime(AppModel* model, QString) override
    {
        ++connects;
        // The client goes in before the state changes, so whoever is told of the connection finds
        // the client in place.
        ModelAccess::realtime(*model).client = realtime;
        ModelAccess::session(*model).connection.set(connectsAs);
        co_return;
    }
    void reconnectLocalWorkers(AppModel*) override { ++localReconnects; }
    void refreshLocalWorkerApi(AppModel*) override { ++wakes; }

    OrgShellLoad lists;
    std::function<void()> duringFetch;
    // Null means the fetch succeeds with `lists`.
    std::exception_ptr fetchError;
    // One client serves every connect and is also held here, so a test can read its stops after
    // the model has let go of it.
    std::shared_ptr<FakeRealtime> realtime = std::make_shared<FakeRealtime>();
    ConnectionState connectsAs = ConnectionState::connected;
    QStringList fetched;
    int connects = 0;
    int localReconnects = 0;
    int wakes = 0;
};

// Signed in with w1 selected as "old" while the scripted lists call it "renamed": the selection's
// name shows whether an answer was applied.
struct ActiveWorld {
    ActiveWorld()
    {
        areas->lists.detail.org = org(QStringLiteral("o1"));
        areas->lists.worktrees = { worktree(QStringLiteral("w1"), QStringLiteral("renamed")) };
        model = fixture.makeModel([this](AppModel::Inputs& inputs) { inputs.areas = areas; });
        ModelAccess::signIn(*model).phase.set(AppPhase::workspace);
        model->area<OrganisationArea>().setSelectedOrg(org(QStringLiteral("o1")));
        ModelAccess::worktrees(*model).selectedWorktree.set(worktree(QStringLiteral("w1"), QStringLiteral("old")));
    }

    ModelFixture fixture;
    std::shared_ptr<ScriptedAreas> areas = std::make_shared<ScriptedAreas>();
    // Declared last so that it is destroyed first, while the fixture and the areas still exist.
    std::unique_ptr<AppModel> model;
};

} // namespace

class AppModelActivationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aReconcileAppliesTheListsAndTheSelection()
    {
        ActiveWorld world;
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QCOMPARE(world.areas->fetched, QStringList { QStringLiteral("o1") });
        QCOMPARE(world.model->area<OrganisationArea>().orgDetail()->org.id, QStringLiteral("o1"));
        QVERIFY(world.model->area<WorktreesArea>().worktreesLoaded());
        QCOMPARE(world.model->area<WorktreesArea>().sidebarEnrichmentGeneration(), 1);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("renamed"));
        QCOMPARE(world.areas->connects, 1);
        QCOMPARE(world.model->area<RealtimeArea>().lastActivationReconcileAt(),
            std::optional<qint64>(world.fixture.clock.nowMilliseconds()));
    }

    // `fetches` counts both activations, so 1 means the second was held back. While connected, the
    // limit lies between 10 and 20 seconds; while reconnecting, a second activation after 10
    // seconds fetches again.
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
        // Set after the first activation, whose connect has left the state at connected.
        ModelAccess::session(*world.model).connection.set(connection);
        world.fixture.clock.advance(apart);
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QTEST(int(world.areas->fetched.size()), "fetches");
        // A throttled activation still moves the generation: it is 2 in every row, even where one
        // fetch was made.
        QCOMPARE(world.model->area<RealtimeArea>().lifecycleGeneration(), 2);
    }

    void aStaleAnswerIsDropped_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("another organisation selected") << 0;
        QTest::newRow("a later activation") << 1;
        QTest::newRow("the session ended") << 2;
    }

    // The change falls between the request and its answer, so a reconcile that began validly has
    // to check the organisation, the generation and the epoch again before it applies anything.
    void aStaleAnswerIsDropped()
    {
        QFETCH(int, change);
        ActiveWorld world;
        AppModel* model = world.model.get();
        world.areas->duringFetch = [model, change] {
            if (change == 0)
                model->area<OrganisationArea>().setSelectedOrg(org(QStringLiteral("o2")));
            else if (change == 1)
                model->area<RealtimeArea>().advanceLifecycleGeneration();
            else
                model->epochBox()->advance();
        };
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QVERIFY(!world.model->area<OrganisationArea>().orgDetail());
        QCOMPARE(world.model->area<WorktreesArea>().sidebarEnrichmentGeneration(), 0);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("old"));
        // The answer is dropped silently: no time is noted, no connection is made and no notice is
        // shown.
        QVERIFY(!world.model->area<RealtimeArea>().lastActivationReconcileAt());
        QCOMPARE(world.areas->connects, 0);
        QVERIFY(!world.model->notice());
    }

    void theEndOfTheSessionForgetsTheLastReconcile()
    {
        ActiveWorld world;
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        // Makes sure a time was set, so that the last-reconcile check after the erase proves it
        // was cleared.
        QVERIFY(world.model->area<RealtimeArea>().lastActivationReconcileAt());
        world.model->epochBox()->advance();
        world.model->eraseLocalSession(false, false);
        QVERIFY(!world.model->area<RealtimeArea>().lastActivationReconcileAt());
        // The generation of the window's activations outlives the session.
        QCOMPARE(world.model->area<RealtimeArea>().lifecycleGeneration(), 1);
    }

    // The fetch fails after the selection has moved to o2. A stale result is dropped without a
    // word, but a stale failure is still reported.
    void aFailureShowsANoticeEvenAfterTheOrganisationChanged()
    {
        ActiveWorld world;
        AppModel* model = world.model.get();
        world.areas->fetchError = std::make_exception_ptr(std::runtime_error("The lists could not be read."));
        world.areas->duringFetch
            = [model] { model->area<OrganisationArea>().setSelectedOrg(org(QStringLiteral("o2"))); };
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QVERIFY(world.model->notice());
        QVERIFY(!world.model->area<OrganisationArea>().orgDetail());
    }

    // The scripted connect changes the connection, the listener then advances the generation, and
    // the reconcile finds itself stale once the connect returns. It must stop the client it was
    // given and let go of it.
    void aConnectionMadeForAStaleReconcileIsStopped()
    {
        ActiveWorld world;
        AppModel* model = world.model.get();
        const auto realtime = world.areas->realtime;
        // The activation moves on while the connection is being made.
        connect(
            &model->area<RealtimeArea>(), &RealtimeArea::connectionChanged, model,
            [model] { model->area<RealtimeArea>().advanceLifecycleGeneration(); }, Qt::SingleShotConnection);
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QCOMPARE(realtime->stops, 1);
        QVERIFY(!ModelAccess::realtime(*world.model).client);
    }

    // The generation, the active flag and the local workers' reconnect do not depend on the phase;
    // the fetch does.
    void outsideTheWorkspaceOnlyTheGenerationMoves()
    {
        ActiveWorld world;
        ModelAccess::signIn(*world.model).phase.set(AppPhase::signedOut);
        finish(world.model->area<RealtimeArea>().handleAppActivation());
        QCOMPARE(world.model->area<RealtimeArea>().lifecycleGeneration(), 1);
        QVERIFY(world.model->area<RealtimeArea>().applicationActive());
        QCOMPARE(world.areas->localReconnects, 1);
        QVERIFY(world.areas->fetched.isEmpty());
        QVERIFY(world.fixture.service.requests().isEmpty());
    }

    // Demo stops earlier than a signed-out window: even the generation stays 0 and no local
    // reconnect is asked for.
    void demoDoesNothingOnActivation()
    {
        ModelFixture fixture;
        auto areas = std::make_shared<ScriptedAreas>();
        auto model = fixture.makeModel([&areas](AppModel::Inputs& inputs) {
            inputs.isDemo = true;
            inputs.areas = areas;
        });
        finish(model->launch());
        finish(model->area<RealtimeArea>().handleAppActivation());
        QCOMPARE(model->area<RealtimeArea>().lifecycleGeneration(), 0);
        QCOMPARE(areas->localReconnects, 0);
        QVERIFY(areas->fetched.isEmpty());
    }

    void aWakeAsksTheLocalWorkerApiAgain()
    {
        ActiveWorld world;
        NotificationCenter::workspaceCenter().post(RealtimeArea::wakeNotification());
        QCOMPARE(world.areas->wakes, 1);
        // The world still holds the areas after the model is gone, so their count can show that
        // the second post had no effect.
        world.model.reset();
        // A model that is gone observes nothing.
        NotificationCenter::workspaceCenter().post(RealtimeArea::wakeNotification());
        QCOMPARE(world.areas->wakes, 1);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(AppModelActivationTest)
#include "tst_AppModelActivation.moc"
