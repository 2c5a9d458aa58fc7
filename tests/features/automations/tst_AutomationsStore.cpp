/*
 * Runs an AutomationsStore against a fake HTTP service and checks the rows, selection, signals and
 * requests that result. Each test builds its own World, so no state passes between tests. Replies
 * are routed before the call that needs them, and routing the same method and path again changes
 * the reply for the next call. Tasks are either settled at once or held in a variable while the
 * test looks at the state in between. Delays on the replies keep that state open long enough to be
 * seen.
 */
#include "AutomationsFixture.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "features/automations/AutomationsStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Keeps the order of the list, so one comparison checks both which rows are there and where they
// stand.
QStringList ids(const QList<Automation>& automations)
{
    QStringList result;
    for (const Automation& automation : automations)
        result << automation.id;
    return result;
}

// Members are destroyed in reverse order: the store goes first, then this hold on the ports, and
// the service last. The ports are shared with the store, which lets a test change the organisation
// while the store is in use.
struct World {
    FakeService service;
    std::shared_ptr<FakeAutomationsPorts> ports;
    std::unique_ptr<AutomationsStore> store;

    // The steps build on each other: the ports take the base URL of the started service, and the
    // store takes the ports.
    World()
    {
        // The call stays outside the assert because Q_ASSERT compiles to nothing in release
        // builds, and the service would then not start. The attribute covers the variable being
        // unused there.
        [[maybe_unused]] const bool started = service.start();
        Q_ASSERT(started);
        ports = std::make_shared<FakeAutomationsPorts>(service.baseUrl());
        store = std::make_unique<AutomationsStore>(ports);
    }

    // One load asks for both the list and the options that carry the teams, so both are routed
    // together with the same delay. The organisation has to match the one in the ports for the
    // store to reach these replies.
    void serveList(const QJsonArray& automations, const QJsonArray& teams = {}, int delayMs = 0,
        const QString& org = QStringLiteral("o1"))
    {
        service.route("GET", "/api/orgs/" + org + "/automations", automationsReply(automations).withDelay(delayMs));
        service.route("GET", "/api/orgs/" + org + "/automations/options", teamsReply(teams).withDelay(delayMs));
    }
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test:
// it fills the table for the slot of the same name without the ending, which then runs once for
// each row.
class TestAutomationsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadSortsNewestFirstKeepingServiceOrderOnTies();
    void loadDropsASelectionThatDisappeared();
    void reloadTellsOnlyOfWhatChanged_data();
    void reloadTellsOnlyOfWhatChanged();
    void secondLoadSupersedesTheFirst();
    void listFailureKeepsTeamsAndSetsFailure();
    void orgSwitchEmptiesAtOnce();
    void runNowTwiceSendsOneRequest();
    void runNowRaisesRevisionAndSelects();
    void rowActionsNeedManage();
    void deleteOf404RemovesWithoutError();
    void deleteFailureIsARowError();
    void setEnabledReplacesTheRow();
    void rename_data();
    void rename();
    void saveInsertsNewAtTopAndKeepsPositionOfExisting();
    void saveAfterOrgSwitchLeavesTheNewOrgAlone();
    void saveErrorReachesTheCaller();
};

void TestAutomationsStore::loadSortsNewestFirstKeepingServiceOrderOnTies()
{
    World world;
    // The service sends a, b, c with the times 100, 300, 100. Newest first puts b on top, and a
    // stays before c because they tie; a sort that is not stable could give b, c, a.
    world.serveList({ automationJson("a", 100), automationJson("b", 300), automationJson("c", 100) },
        { teamJson("t1", "Platform") });
    // The store counts as loading before a load has been asked for, and stops once the first one
    // has settled.
    QVERIFY(world.store->loading());
    QVERIFY(settle(world.store->load(true)).succeeded());
    QCOMPARE(ids(world.store->automations()), (QStringList { "b", "a", "c" }));
    QCOMPARE(world.store->teams().size(), 1);
    QVERIFY(!world.store->loading());
    QVERIFY(!world.store->failure());
}

void TestAutomationsStore::loadDropsASelectionThatDisappeared()
{
    World world;
    world.serveList({ automationJson("a"), automationJson("b") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.store->setSelectedId(QStringLiteral("b"));
    // The second reply lacks the selected b, so the load has to clear the selection rather than
    // keep an id that no row has.
    world.serveList({ automationJson("a") });
    QVERIFY(settle(world.store->load(false)).succeeded());
    QCOMPARE(world.store->selectedId(), std::nullopt);
}

// The quiet reload every 30 s mostly brings what the store holds: it tells
// nobody, so nothing under it is made again; a change is told once.
void TestAutomationsStore::reloadTellsOnlyOfWhatChanged_data()
{
    QTest::addColumn<QJsonArray>("automations");
    QTest::addColumn<QJsonArray>("teams");
    // The last two columns are the numbers of change signals expected from the reload, not numbers
    // of rows.
    QTest::addColumn<int>("automationsTold");
    QTest::addColumn<int>("teamsTold");
    // These must equal what the test loads first, or the rows that expect 0 signals would see a
    // change.
    const QJsonArray same { automationJson("a", 200), automationJson("b", 100) };
    const QJsonArray platform { teamJson("t1", "Platform") };
    QTest::newRow("the same list and teams") << same << platform << 0 << 0;
    // The id and the time stay the same and only the name differs, so comparing ids would not be
    // enough to notice it.
    QTest::newRow("one automation renamed")
        << QJsonArray { automationJson("a", 200, true, QStringLiteral("Nightly")), automationJson("b", 100) }
        << platform << 1 << 0;
    QTest::newRow("one automation more") << QJsonArray { automationJson("a", 200), automationJson("b", 100),
        automationJson("c", 50) } << platform
                                         << 1 << 0;
    // The teams are compared apart from the automations: a new team name gives one teams signal
    // and no automations signal.
    QTest::newRow("a team renamed") << same << QJsonArray { teamJson("t1", "Infra") } << 0 << 1;
}

void TestAutomationsStore::reloadTellsOnlyOfWhatChanged()
{
    QFETCH(QJsonArray, automations);
    QFETCH(QJsonArray, teams);
    QFETCH(int, automationsTold);
    QFETCH(int, teamsTold);
    World world;
    world.serveList({ automationJson("a", 200), automationJson("b", 100) }, { teamJson("t1", "Platform") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    // The id a is in the list of every row of the table, so the reload has no reason to touch the
    // selection.
    world.store->setSelectedId(QStringLiteral("a"));
    // The spies start after the first load and the selection, so that only the signals of the
    // reload are counted.
    QSignalSpy automationsSpy(world.store.get(), &AutomationsStore::automationsChanged);
    QSignalSpy teamsSpy(world.store.get(), &AutomationsStore::teamsChanged);
    QSignalSpy selectionSpy(world.store.get(), &AutomationsStore::selectedIdChanged);
    QSignalSpy loadingSpy(world.store.get(), &AutomationsStore::loadingChanged);
    world.serveList(automations, teams);
    QVERIFY(settle(world.store->load(false)).succeeded());
    QCOMPARE(automationsSpy.count(), automationsTold);
    QCOMPARE(teamsSpy.count(), teamsTold);
    // These two hold for every row: the selection is kept, and a reload with false does not report
    // loading, even when the list has changed.
    QCOMPARE(selectionSpy.count(), 0);
    QCOMPARE(loadingSpy.count(), 0);
    QCOMPARE(world.store->automations().size(), automations.size());
    QCOMPARE(world.store->teams().first().name, teams.first().toObject().value("name").toString());
}

void TestAutomationsStore::secondLoadSupersedesTheFirst()
{
    World world;
    world.serveList({ automationJson("old") }, {}, 300);
    QCoro::Task<> first = world.store->load(true);
    // Both requests of the first load, list and options, must have arrived before the route
    // changes. Otherwise the first load could be given the new reply and the test would prove
    // nothing.
    QVERIFY(world.service.waitForRequests(2));
    world.serveList({ automationJson("new") });
    QCoro::Task<> second = world.store->load(false);
    // The second load has no delay, so it can finish while the replies to the first are still held
    // back for 300 ms.
    QVERIFY(settle(std::move(second)).succeeded());
    QCOMPARE(ids(world.store->automations()), QStringList { "new" });
    // The newer load ends the loading state that the first one began.
    QVERIFY(!world.store->loading());
    // The superseded load still ends without an error, and its old list must not replace the new
    // one.
    QVERIFY(settle(std::move(first)).succeeded());
    QCOMPARE(ids(world.store->automations()), QStringList { "new" });
}

void TestAutomationsStore::listFailureKeepsTeamsAndSetsFailure()
{
    World world;
    world.serveList({ automationJson("a") }, { teamJson("t1", "Platform") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route(
        "GET", "/api/orgs/o1/automations", FakeReply::json(QJsonObject { { "error", "Service unavailable" } }, 503));
    // The options succeed with no teams while the list fails, so the check on the teams below
    // shows that this half of the load is not applied on its own.
    world.service.route("GET", "/api/orgs/o1/automations/options", teamsReply({}));
    // The task itself succeeds: a failed list is told through failure(), not thrown, and the rows
    // from before stay.
    QVERIFY(settle(world.store->load(true)).succeeded());
    QVERIFY(world.store->failure());
    QVERIFY(!world.store->failure()->isEmpty());
    QCOMPARE(world.store->teams().size(), 1);
    QCOMPARE(ids(world.store->automations()), QStringList { "a" });
    QVERIFY(!world.store->loading());
}

void TestAutomationsStore::orgSwitchEmptiesAtOnce()
{
    World world;
    world.serveList({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.store->setSelectedId(QStringLiteral("a"));
    // Only the ports change here; the store acts on the new organisation when the next load
    // begins.
    world.ports->orgId = QStringLiteral("o2");
    world.serveList({ automationJson("z", 1, true, {}, "o2") }, {}, 200, QStringLiteral("o2"));
    // A QCoro task runs as soon as it is called, up to its first wait. The old rows and the
    // selection are therefore gone before any reply, which is 200 ms away, can arrive.
    QCoro::Task<> load = world.store->load(false);
    QVERIFY(world.store->automations().isEmpty());
    QCOMPARE(world.store->selectedId(), std::nullopt);
    QVERIFY(settle(std::move(load)).succeeded());
    QCOMPARE(ids(world.store->automations()), QStringList { "z" });
}

void TestAutomationsStore::runNowTwiceSendsOneRequest()
{
    World world;
    world.serveList({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    // The delay keeps the first run under way while the second is asked for.
    world.service.route("POST", "/api/orgs/o1/automations/a/run",
        FakeReply::json(QJsonObject { { "runs", QJsonArray {} } }).withDelay(200));
    // A copy, so both calls are given the same row whatever the store does with its own.
    const Automation automation = *world.store->automation(QStringLiteral("a"));
    QCoro::Task<> first = world.store->runNow(automation);
    // The row is marked busy before the call returns, and that mark is what the second call meets.
    QVERIFY(world.store->busyIds().contains(QStringLiteral("a")));
    QCoro::Task<> second = world.store->runNow(automation);
    QVERIFY(settle(std::move(second)).succeeded());
    QVERIFY(settle(std::move(first)).succeeded());
    QCOMPARE(world.service.requests("POST", "/api/orgs/o1/automations/a/run").size(), 1);
    QVERIFY(world.store->busyIds().isEmpty());
    // The one run raises the revision from 0 to 1, although the reply lists no runs.
    QCOMPARE(world.store->historyRevision(), 1);
}

void TestAutomationsStore::runNowRaisesRevisionAndSelects()
{
    World world;
    world.serveList({ automationJson("a"), automationJson("b") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route("POST", "/api/orgs/o1/automations/b/run",
        FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("r1", "b", 5) } } }));
    QSignalSpy revisions(world.store.get(), &AutomationsStore::historyRevisionChanged);
    // Nothing is selected before this, and running b selects it.
    QVERIFY(settle(world.store->runNow(*world.store->automation(QStringLiteral("b")))).succeeded());
    QCOMPARE(world.store->selectedId(), QStringLiteral("b"));
    QCOMPARE(world.store->historyRevision(), 1);
    QCOMPARE(revisions.size(), 1);
}

void TestAutomationsStore::rowActionsNeedManage()
{
    World world;
    // The false makes this a row the user may not manage.
    world.serveList({ automationJson("a", 100, false) });
    QVERIFY(settle(world.store->load(true)).succeeded());
    // Forgets the requests of the load, so that the empty check below speaks only of the two
    // actions.
    world.service.clearRequests();
    const Automation automation = *world.store->automation(QStringLiteral("a"));
    // Both actions end as successes without sending anything, so a caller sees no error for a row
    // it may not manage.
    QVERIFY(settle(world.store->runNow(automation)).succeeded());
    QVERIFY(settle(world.store->deleteAutomation(automation)).succeeded());
    QVERIFY(world.service.requests().isEmpty());
    QCOMPARE(world.store->historyRevision(), 0);
    QCOMPARE(world.store->automations().size(), 1);
}

void TestAutomationsStore::deleteOf404RemovesWithoutError()
{
    World world;
    world.serveList({ automationJson("a"), automationJson("b") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.store->setSelectedId(QStringLiteral("a"));
    // A 404 means the automation is already gone, which is what the delete wanted. The row and the
    // selection go, and no row failure is left behind.
    world.service.route(
        "DELETE", "/api/orgs/o1/automations/a", FakeReply::json(QJsonObject { { "error", "Not found" } }, 404));
    QVERIFY(settle(world.store->deleteAutomation(*world.store->automation(QStringLiteral("a")))).succeeded());
    QCOMPARE(ids(world.store->automations()), QStringList { "b" });
    QCOMPARE(world.store->selectedId(), std::nullopt);
    QVERIFY(world.store->rowFailures().isEmpty());
    QVERIFY(world.store->busyIds().isEmpty());
}

void TestAutomationsStore::deleteFailureIsARowError()
{
    World world;
    world.serveList({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route(
        "DELETE", "/api/orgs/o1/automations/a", FakeReply::json(QJsonObject { { "error", "Forbidden" } }, 403));
    // Unlike a 404, a 403 keeps the row. The task still succeeds, so the error is found in
    // rowFailures() under the row's id, and the row is no longer busy.
    QVERIFY(settle(world.store->deleteAutomation(*world.store->automation(QStringLiteral("a")))).succeeded());
    QCOMPARE(world.store->automations().size(), 1);
    QVERIFY(world.store->rowFailures().contains(QStringLiteral("a")));
    QVERIFY(world.store->busyIds().isEmpty());
}

void TestAutomationsStore::setEnabledReplacesTheRow()
{
    World world;
    world.serveList({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    // The reply is a whole automation, and the store takes the row's new state from it.
    QJsonObject paused = automationJson("a", 200);
    paused["enabled"] = false;
    world.service.route(
        "PATCH", "/api/orgs/o1/automations/a/enabled", FakeReply::json(QJsonObject { { "automation", paused } }));
    QVERIFY(settle(world.store->setEnabled(*world.store->automation(QStringLiteral("a")), false)).succeeded());
    // Compares the whole body, so any further field sent along would fail here.
    QCOMPARE(world.service.lastRequest().json().toObject(), (QJsonObject { { "enabled", false } }));
    QVERIFY(!world.store->automation(QStringLiteral("a"))->enabled);
}

void TestAutomationsStore::rename_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sent"); // empty: nothing is sent
    // Trimming leaves the name the row already has, so there is nothing to change.
    QTest::newRow("same name with spaces") << " \n Automation a \n"
                                           << "";
    QTest::newRow("blank") << " \n\t "
                           << "";
    QTest::newRow("trimmed") << "  Nightly check\n"
                             << "Nightly check";
    // 150 characters are cut to the first 100.
    QTest::newRow("cut to a hundred") << QString(150, QLatin1Char('x')) << QString(100, QLatin1Char('x'));
}

void TestAutomationsStore::rename()
{
    QFETCH(QString, name);
    QFETCH(QString, sent);
    World world;
    world.serveList({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.clearRequests();
    // The route is there for the rows that send nothing too, so a request made by mistake would be
    // answered and then found by the check below.
    world.service.route("PUT", "/api/orgs/o1/automations/a",
        FakeReply::json(QJsonObject { { "automation", automationJson("a", 500, true, sent) } }));
    QVERIFY(settle(world.store->rename(*world.store->automation(QStringLiteral("a")), name)).succeeded());
    if (sent.isEmpty()) {
        QVERIFY(world.service.requests().isEmpty());
        return;
    }
    QCOMPARE(world.service.requests().size(), 1);
    const QJsonObject body = world.service.lastRequest().json().toObject();
    QCOMPARE(body.value("name").toString(), sent);
    // A rename sends the automation's other fields along with the name. A missing key would read
    // as undefined, which is not equal to null, so teamId has to be present in the body.
    QCOMPARE(body.value("teamId"), QJsonValue(QJsonValue::Null));
    QCOMPARE(body.value("prompt").toString(), QStringLiteral("Check the tests"));
    QCOMPARE(world.store->automation(QStringLiteral("a"))->name, sent);
}

void TestAutomationsStore::saveInsertsNewAtTopAndKeepsPositionOfExisting()
{
    World world;
    world.serveList({ automationJson("a", 300), automationJson("b", 200) });
    QVERIFY(settle(world.store->load(true)).succeeded());
    // The times are chosen against the expected order: n at 50 is the oldest yet goes on top, and
    // b at 900 becomes the newest yet stays third. A save places the row without sorting the list
    // again.
    world.service.route(
        "POST", "/api/orgs/o1/automations", FakeReply::json(QJsonObject { { "automation", automationJson("n", 50) } }));
    world.service.route("PUT", "/api/orgs/o1/automations/b",
        FakeReply::json(QJsonObject { { "automation", automationJson("b", 900, true, "Renamed") } }));
    // Without an id the save creates through POST; with an id, as below, it replaces through PUT.
    // Either way the saved row becomes the selected one.
    QVERIFY(settle(world.store->save(SaveAutomationRequest {}, std::nullopt)).succeeded());
    QCOMPARE(ids(world.store->automations()), (QStringList { "n", "a", "b" }));
    QCOMPARE(world.store->selectedId(), QStringLiteral("n"));
    QVERIFY(settle(world.store->save(SaveAutomationRequest {}, QStringLiteral("b"))).succeeded());
    QCOMPARE(ids(world.store->automations()), (QStringList { "n", "a", "b" }));
    QCOMPARE(world.store->automation(QStringLiteral("b"))->name, QStringLiteral("Renamed"));
    QCOMPARE(world.store->selectedId(), QStringLiteral("b"));
}

void TestAutomationsStore::saveAfterOrgSwitchLeavesTheNewOrgAlone()
{
    World world;
    world.serveList({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route("POST", "/api/orgs/o1/automations",
        FakeReply::json(QJsonObject { { "automation", automationJson("n") } }).withDelay(200));
    QCoro::Task<> save = world.store->save(SaveAutomationRequest {}, std::nullopt);
    // The load made two requests and the save makes the third. Waiting for it makes sure the save
    // went out under o1 before the organisation changes.
    QVERIFY(world.service.waitForRequests(3));
    world.ports->orgId = QStringLiteral("o2");
    QVERIFY(settle(std::move(save)).succeeded());
    // The reply belongs to o1, so n is neither added nor selected, and the save still ends without
    // an error.
    QVERIFY(!world.store->automation(QStringLiteral("n")));
    QCOMPARE(world.store->selectedId(), std::nullopt);
}

void TestAutomationsStore::saveErrorReachesTheCaller()
{
    World world;
    world.service.route(
        "POST", "/api/orgs/o1/automations", FakeReply::json(QJsonObject { { "error", "Invalid schedule" } }, 400));
    // A failed save is thrown to the caller as an APIError, whereas a failed delete is kept as a
    // row failure. A new automation has no row to hold one.
    const TaskOutcome<void> outcome = settle(world.store->save(SaveAutomationRequest {}, std::nullopt));
    QVERIFY(outcome.errorAs<APIError>());
    QVERIFY(world.store->automations().isEmpty());
    QVERIFY(world.store->rowFailures().isEmpty());
}

// The moc file is included after this because the Q_OBJECT class is defined in a .cpp file.
ZELMOR_REGISTER_GUILESS_TEST(TestAutomationsStore)
#include "tst_AutomationsStore.moc"
