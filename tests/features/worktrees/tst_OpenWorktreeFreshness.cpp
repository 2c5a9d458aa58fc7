/*
 * Runs realtime frames, pull-request updates and reconciliation runs against a SyncWorld, whose
 * fake service answers by route, and checks what ends up on screen, in the caches and in the
 * request log. Two marks decide whether a late answer still counts: the session epoch, and the id
 * of the reconciliation run or snapshot refresh it belongs to. Tests therefore set up lists and
 * selection first, then routes, then start the work, and some change the epoch or begin a newer
 * run while a delayed reply is pending. Results that arrive in the background are polled for, and
 * absence is checked once nothing is left running.
 */
#include "SyncTestWorld.h"
#include "TestRegistry.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/OrganizationBodies.h"
#include "networking/RealtimeFrame.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Must match the reason the application puts in front of the notice when a snapshot refresh fails.
const QString snapshotFailed = QStringLiteral("The workspace snapshot update could not be applied.");
// Names wA, so request counts on this path cover the status requests for that worktree alone.
const QString statusPath = QStringLiteral("/api/worktrees/wA/pull-request/status");

// Keeps the event loop turning, so replies and coroutines can progress, until the condition holds.
// It returns false after five seconds; callers wrap it in QVERIFY to turn that into a failure.
bool wait(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

// The diff figures are the same for every update built here, and the tests look for exactly these
// values on the listed worktree.
RealtimeOrgUpdate snapshotUpdate(const QString& worktreeId, const QString& snapshotId)
{
    return RealtimeOrgUpdate { RealtimeOrgUpdate::SnapshotUpdated { worktreeId, snapshotId, DiffStat { 3, 1, 2 } } };
}

// "id:branch" of a summary, or "none".
QString describe(const std::optional<SnapshotSummary>& summary)
{
    // The branch tells where a summary came from: tests store "old" beforehand and route "new" as
    // the answer. With the same id, "s1:old" means that the answer was dropped and "s1:new" that
    // it was applied.
    return summary ? summary->id + u':' + summary->branch : QStringLiteral("none");
}

QStringList chatIds(const QList<Chat>& chats)
{
    QStringList ids;
    for (const Chat& chat : chats)
        ids << chat.id;
    return ids;
}

} // namespace

// Every test builds its own SyncWorld, so no selection, cache or request count carries over. The
// static helpers drive the areas the way the application would and leave the checks on state to
// the caller.
class OpenWorktreeFreshnessTest : public QObject {
    Q_OBJECT

    // The reconciliation run the refresh belongs to.
    static QUuid beginRun(SyncWorld& world) { return world.model->area<RealtimeArea>().startReconciliationRun(); }

    // The worktree and chat ids are those captured when the run started, which may differ from
    // what is selected now. The task must succeed even when a fetch fails, since tests of failing
    // replies use this helper too and look for the notice afterwards. A failed QVERIFY here leaves
    // this helper, not the test.
    static void refreshOpen(SyncWorld& world, QUuid run, std::optional<QString> worktreeId,
        std::optional<QString> chatId, std::optional<QString> reason = std::nullopt)
    {
        QCoro::Task<> task = world.model->area<WorktreesArea>().refreshOpenWorktree(
            world.epoch(), run, QStringLiteral("o1"), std::move(worktreeId), std::move(chatId), std::move(reason));
        QVERIFY(settle(std::move(task)).succeeded());
    }

    // Waits for the frame to be handled, not for the fetches it starts. A snapshot refresh can
    // still be running on return, so tests poll for its outcome.
    static void dispatch(SyncWorld& world, RealtimeFrame frame)
    {
        QCoro::Task<> task = world.model->area<RealtimeArea>().handleRealtimeFrame(
            std::move(frame), world.epoch(), QStringLiteral("o1"));
        QVERIFY(settle(std::move(task)).succeeded());
    }

private Q_SLOTS:
    // ---- snapshot updates ----------------------------------------------------------

    void snapshotAnswerIsAppliedUnlessKnown_data()
    {
        // All rows ask about wA. An empty "shown" or "cached" leaves that place unfilled, and an
        // empty "fetched" makes the service answer that there is no summary.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("cached");
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<QString>("expectedShown");
        QTest::addColumn<QString>("expectedCached");

        // Id s1 is on screen, in the cache and in the answer, so nothing changes and both places
        // keep the "old" branch.
        QTest::newRow("the summary on screen is not applied again") << wA << "s1"
                                                                    << "s1"
                                                                    << "s1"
                                                                    << "s1:old"
                                                                    << "s1:old";
        QTest::newRow("known only to the cache, worktree not selected: nothing") << wB << ""
                                                                                 << "s1"
                                                                                 << "s1"
                                                                                 << "none"
                                                                                 << "s1:old";
        // The cache already knows s1, but the screen shows s0. For the selected worktree the
        // screen decides, so the answer is applied and both places end up with the "new" branch.
        QTest::newRow("known to the cache while the screen shows another: applied") << wA << "s0"
                                                                                    << "s1"
                                                                                    << "s1"
                                                                                    << "s1:new"
                                                                                    << "s1:new";
        QTest::newRow("a new summary replaces the one on screen") << wA << "s1"
                                                                  << "s1"
                                                                  << "s2"
                                                                  << "s2:new"
                                                                  << "s2:new";
        // An answer without a summary is a result as well: it clears the screen and removes the
        // cache entry instead of leaving s1 behind.
        QTest::newRow("no summary is applied as none") << wA << "s1"
                                                       << "s1"
                                                       << ""
                                                       << "none"
                                                       << "none";
        QTest::newRow("a new summary of a worktree not selected is stored") << wB << ""
                                                                            << "s1"
                                                                            << "s2"
                                                                            << "none"
                                                                            << "s2:new";
    }

    void snapshotAnswerIsAppliedUnlessKnown()
    {
        QFETCH(QString, selected);
        QFETCH(QString, shown);
        QFETCH(QString, cached);
        QFETCH(QString, fetched);
        QFETCH(QString, expectedShown);
        QFETCH(QString, expectedCached);

        SyncWorld world;
        // Both worktrees must be listed, because an update for one that is not in the list is
        // dropped before any request.
        world.area().replaceWorktrees({ syncWorktree(wA), syncWorktree(wB) });
        world.area().setSelectedWorktree(syncWorktree(selected));
        if (!cached.isEmpty())
            world.area().storeSnapshotSummary(syncSummary(cached, wA, QStringLiteral("old")), wA);
        if (!shown.isEmpty())
            world.area().setSnapshot(syncSummary(shown, selected, QStringLiteral("old")));
        world.routeSummary(wA,
            fetched.isEmpty() ? std::nullopt
                              : std::optional<SnapshotSummary>(syncSummary(fetched, wA, QStringLiteral("new"))));

        QVERIFY(settle(world.model->area<WorktreesArea>().applySnapshotUpdate(wA, world.epoch())).succeeded());
        // One request goes out in every row, even where nothing changes: whether a summary is
        // known can be told only after its id has arrived.
        QCOMPARE(world.requestCount(SyncWorld::snapshotPath(wA)), 1);
        QCOMPARE(describe(world.model->area<WorktreesArea>().snapshot()), expectedShown);
        // The cache is looked up for wA whatever is selected. An absent entry is turned into an
        // empty optional, so it reads as "none" like an empty screen.
        const auto entry = world.area().session().summaryCache.constFind(wA);
        QCOMPARE(describe(entry == world.area().session().summaryCache.cend() ? std::nullopt
                                                                              : std::optional<SnapshotSummary>(*entry)),
            expectedCached);
    }

    void snapshotOfAnUnknownWorktreeIsNotFetched()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        QVERIFY(settle(world.model->area<WorktreesArea>().applySnapshotUpdate(QStringLiteral("gone"), world.epoch()))
                    .succeeded());
        // The task ends normally and the service has seen no request of any kind, so an unknown id
        // is ignored and not treated as an error.
        QVERIFY(world.fixture.service.requests().isEmpty());
    }

    void snapshotAnswerOfAnOldSessionIsDropped()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        world.routeSummary(wA, syncSummary(QStringLiteral("s2"), wA, QStringLiteral("new")), 100);
        // The coroutine starts at once with the current epoch and then waits for the delayed
        // reply. Advancing the epoch in between makes that reply belong to a past session, so it
        // must reach neither the screen nor the cache.
        QCoro::Task<> refresh = world.model->area<WorktreesArea>().applySnapshotUpdate(wA, world.epoch());
        world.model->epochBox()->advance();
        QVERIFY(settle(std::move(refresh)).succeeded());
        QVERIFY(!world.model->area<WorktreesArea>().snapshot());
        QVERIFY(!world.area().session().summaryCache.contains(wA));
    }

    // Which snapshot updates start a fetch: only the selected worktree that
    // the local worker does not watch, whichever frame carried the update.
    void snapshotUpdateFetchesOnlyForTheWorktreeOnScreen_data()
    {
        // Each combination appears once as a public and once as a private frame, with the same
        // expected count, so the two paths cannot drift apart unnoticed.
        QTest::addColumn<bool>("privateFrame");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("watched");
        QTest::addColumn<int>("fetches");

        QTest::newRow("public, selected") << false << wA << false << 1;
        QTest::newRow("public, locally watched") << false << wA << true << 0;
        QTest::newRow("public, another worktree selected") << false << wB << false << 0;
        QTest::newRow("private, selected") << true << wA << false << 1;
        QTest::newRow("private, locally watched") << true << wA << true << 0;
        QTest::newRow("private, another worktree selected") << true << wB << false << 0;
    }

    void snapshotUpdateFetchesOnlyForTheWorktreeOnScreen()
    {
        QFETCH(bool, privateFrame);
        QFETCH(QString, selected);
        QFETCH(bool, watched);
        QFETCH(int, fetches);

        SyncWorld world;
        // wA comes first in the list on purpose: the checks below read the updated worktree with
        // first().
        world.area().replaceWorktrees({ syncWorktree(wA), syncWorktree(wB) });
        world.area().setSelectedWorktree(syncWorktree(selected));
        if (watched)
            world.model->area<LocalFeedArea>().noteWatchedWorktree(wA);
        world.routeSummary(wA, syncSummary(QStringLiteral("s9"), wA, QStringLiteral("new")));

        const RealtimeOrgUpdate update = snapshotUpdate(wA, QStringLiteral("s9"));
        if (privateFrame)
            dispatch(world, RealtimeFrame { RealtimeFrame::OrgPrivateUpdate { update } });
        else
            dispatch(world, RealtimeFrame { RealtimeFrame::OrgUpdate { 1, update } });

        // The listed worktree takes the update's snapshot id either way.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().snapshotId,
            std::optional<QString>(QStringLiteral("s9")));
        // Without a fetch, the diff figures from the update itself must be on the listed worktree.
        // The empty task table shows that no refresh is pending, so the request count of 0 can be
        // checked at once, without waiting.
        if (fetches == 0) {
            QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().diffStat, (DiffStat { 3, 1, 2 }));
            QVERIFY(world.area().session().snapshotRefreshTasks.isEmpty());
            QCOMPARE(world.requestCount(SyncWorld::snapshotPath(wA)), 0);
            return;
        }
        // No snapshot was set beforehand, so the first one to appear can come only from the fetch
        // that the frame started.
        QVERIFY(wait([&] { return world.model->area<WorktreesArea>().snapshot().has_value(); }));
        QCOMPARE(world.model->area<WorktreesArea>().snapshot()->id, QStringLiteral("s9"));
        QCOMPARE(world.requestCount(SyncWorld::snapshotPath(wA)), 1);
        // A finished run forgets itself.
        QVERIFY(wait([&] { return world.area().session().snapshotRefreshTasks.isEmpty(); }));
    }

    void failedSnapshotFetchReconcilesOnceWithItsReason()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        world.fixture.service.route(
            "GET", SyncWorld::snapshotPath(wA), FakeReply::json(errorBody(QStringLiteral("down")), 503));

        dispatch(world, RealtimeFrame { RealtimeFrame::OrgUpdate { 1, snapshotUpdate(wA, QStringLiteral("s2")) } });

        // The reconciliation fails too (nothing else is routed), so its notice shows the reason.
        QVERIFY(wait([&] { return world.model->notice().has_value(); }));
        // The notice is the reason, a space, and then the error of the reconciliation. Only the
        // start is compared, because the rest depends on how that second failure is worded.
        QVERIFY2(world.model->notice()->message.startsWith(snapshotFailed + u' '),
            qPrintable(world.model->notice()->message));
        // A single organisation request shows that the failed fetch led to one reconciliation and
        // not to a chain of retries.
        QCOMPARE(world.requestCount(QStringLiteral("/api/orgs/o1")), 1);
        QVERIFY(wait([&] { return world.area().session().snapshotRefreshTasks.isEmpty(); }));
    }

    void newerSnapshotUpdateRetiresTheOlderRun()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        // The delay keeps the first refresh in flight while the second frame is handled; without
        // it the first could finish before there was anything to retire.
        world.fixture.service.route(
            "GET", SyncWorld::snapshotPath(wA), FakeReply::json(errorBody(QStringLiteral("down")), 503).withDelay(100));

        dispatch(world, RealtimeFrame { RealtimeFrame::OrgUpdate { 1, snapshotUpdate(wA, QStringLiteral("s2")) } });
        // Refresh tasks are kept by worktree id, with an id for each run. The second update must
        // replace the entry, so the size stays 1 while the run id changes.
        const QUuid first = world.area().session().snapshotRefreshTasks.value(wA).id;
        dispatch(world, RealtimeFrame { RealtimeFrame::OrgUpdate { 2, snapshotUpdate(wA, QStringLiteral("s3")) } });
        QCOMPARE(world.area().session().snapshotRefreshTasks.size(), 1);
        QVERIFY(world.area().session().snapshotRefreshTasks.value(wA).id != first);

        // Both fetches fail; only the newer run's failure reconciles.
        QVERIFY(wait([&] { return world.model->notice().has_value(); }));
        // Counting starts once the table is empty. By then two snapshot requests have gone out,
        // but just one reconciliation, so the replaced run's failure had no effect.
        QVERIFY(wait([&] { return world.area().session().snapshotRefreshTasks.isEmpty(); }));
        QCOMPARE(world.requestCount(SyncWorld::snapshotPath(wA)), 2);
        QCOMPARE(world.requestCount(QStringLiteral("/api/orgs/o1")), 1);
    }

    void removingAWorktreeCancelsItsSnapshotRefresh()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        world.area().storeSnapshotSummary(syncSummary(QStringLiteral("s1"), wA, QStringLiteral("old")), wA);
        // The delayed failure arrives after the worktree has been removed, which is the moment
        // this test is about.
        world.fixture.service.route(
            "GET", SyncWorld::snapshotPath(wA), FakeReply::json(errorBody(QStringLiteral("down")), 503).withDelay(100));
        dispatch(world, RealtimeFrame { RealtimeFrame::OrgUpdate { 1, snapshotUpdate(wA, QStringLiteral("s2")) } });
        QCOMPARE(world.area().session().snapshotRefreshTasks.size(), 1);

        QVERIFY(settle(
            world.model->area<RealtimeArea>().applyOrgUpdate(
                RealtimeOrgUpdate { RealtimeOrgUpdate::WorktreeRemoved { wA, QStringLiteral("r1") } }, world.epoch()))
                    .succeeded());
        // Both are gone as soon as the removal has been applied, before the delayed reply arrives.
        QVERIFY(world.area().session().snapshotRefreshTasks.isEmpty());
        QVERIFY(!world.area().session().summaryCache.contains(wA));
        // The cancelled run's failure starts no reconciliation.
        QVERIFY(world.fixture.service.waitForRequests(1));
        // There is no event to wait for when nothing should happen. The request has reached the
        // service by now, and 200 is longer than the reply's delay of 100, so a reconciliation
        // would have had time to show up.
        QTest::qWait(200);
        QCOMPARE(world.requestCount(QStringLiteral("/api/orgs/o1")), 0);
        QVERIFY(!world.model->notice());
    }

    // ---- pull-request updates --------------------------------------------------------

    void pullRequestUpdate_data()
    {
        // The generation is read right after the update, before a fetch can answer. A status
        // carried by the update raises it from 0 to 1; an update without one leaves it at 0, even
        // where a request follows.
        QTest::addColumn<QString>("worktree");
        QTest::addColumn<bool>("withStatus");
        QTest::addColumn<qint64>("generation");
        QTest::addColumn<int>("statusRequests");

        QTest::newRow("status of the selected worktree: stored, no request") << wA << true << qint64(1) << 0;
        QTest::newRow("status of another worktree: stored all the same") << wB << true << qint64(1) << 0;
        QTest::newRow("no status, selected: fetched") << wA << false << qint64(0) << 1;
        QTest::newRow("no status, another worktree: nothing more") << wB << false << qint64(0) << 0;
    }

    void pullRequestUpdate()
    {
        QFETCH(QString, worktree);
        QFETCH(bool, withStatus);
        QFETCH(qint64, generation);
        QFETCH(int, statusRequests);

        SyncWorld world;
        world.show(syncWorktree(wA));
        // The service would answer with status 9 while the update carries 4, so the stored value
        // tells which of the two was used.
        world.fixture.service.route("GET", statusPath, FakeReply::json(openPullRequestStatus(9).toJson()));
        const std::optional<PullRequestStatus> status
            = withStatus ? std::optional<PullRequestStatus>(openPullRequestStatus(4)) : std::nullopt;
        world.model->area<WorktreesArea>().applyPullRequestUpdate(worktree, syncPullRequest(3), status, world.epoch());

        // The pull request itself is stored immediately in every row, selected or not; only the
        // status may need a request.
        QCOMPARE(world.model->area<WorktreesArea>().pullRequestsByWorktree().value(worktree), syncPullRequest(3));
        QCOMPARE(world.statuses().statusGeneration(worktree), generation);
        if (withStatus)
            QCOMPARE(world.statuses().pullRequestStatusByWorktree().value(worktree), openPullRequestStatus(4));
        if (statusRequests > 0)
            QVERIFY(wait([&] { return world.statuses().pullRequestStatusByWorktree().contains(wA); }));
        // Waiting for the refresh to end makes the count final. A request still on its way would
        // otherwise be missed in the rows that expect 0.
        QVERIFY(wait([&] { return !world.statuses().isRefreshingStatus(); }));
        QCOMPARE(world.requestCount(statusPath), statusRequests);
    }

    void burstOfStatuslessUpdatesSendsOneStatusRequest()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        world.fixture.service.route("GET", statusPath, FakeReply::json(openPullRequestStatus(9).toJson()));
        // Both updates are applied before the event loop runs again, so the second finds the first
        // one's refresh pending. They share one request, yet the later pull request, 4, is the one
        // that stays.
        world.model->area<WorktreesArea>().applyPullRequestUpdate(wA, syncPullRequest(3), std::nullopt, world.epoch());
        world.model->area<WorktreesArea>().applyPullRequestUpdate(wA, syncPullRequest(4), std::nullopt, world.epoch());
        QVERIFY(wait([&] { return world.statuses().pullRequestStatusByWorktree().contains(wA); }));
        QVERIFY(wait([&] { return !world.statuses().isRefreshingStatus(); }));
        QCOMPARE(world.requestCount(statusPath), 1);
        QCOMPARE(world.model->area<WorktreesArea>().pullRequestsByWorktree().value(wA), syncPullRequest(4));
    }

    void statusThatArrivesDuringARefreshWins()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        world.fixture.service.route(
            "GET", statusPath, FakeReply::json(openPullRequestStatus(1).toJson()).withDelay(100));
        world.model->area<WorktreesArea>().applyPullRequestUpdate(wA, syncPullRequest(3), std::nullopt, world.epoch());
        // Makes sure the status request is really under way before the second update comes;
        // otherwise this would test a refresh that had not begun.
        QVERIFY(world.fixture.service.waitForRequests(1));
        world.model->area<WorktreesArea>().applyPullRequestUpdate(
            wA, syncPullRequest(3), openPullRequestStatus(2), world.epoch());
        QVERIFY(wait([&] { return !world.statuses().isRefreshingStatus(); }));
        // The delayed answer holds status 1 and is older than the status 2 pushed meanwhile, so it
        // must not overwrite it when it arrives.
        QCOMPARE(world.statuses().pullRequestStatusByWorktree().value(wA), openPullRequestStatus(2));
    }

    void organisationChangeCancelsTheStatusRefresh()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        world.fixture.service.route("GET", statusPath, FakeReply::json(openPullRequestStatus(1).toJson()));
        world.model->area<WorktreesArea>().applyPullRequestUpdate(wA, syncPullRequest(3), std::nullopt, world.epoch());
        // Cancelling directly after the update catches the refresh before its request is sent. The
        // short wait below gives the event loop a chance to send it anyway, which would raise the
        // count above 0.
        world.model->area<RealtimeArea>().cancelOrgRefreshTasks();
        QVERIFY(!world.statuses().isRefreshingStatus());
        QTest::qWait(50);
        QCOMPARE(world.requestCount(statusPath), 0);
    }

    // ---- the open worktree after a reconciliation ---------------------------------------

    // What the run repairs before it fetches anything.
    void selectionIsRepairedAgainstTheLists_data()
    {
        // An empty string stands for nothing selected or captured. The values at the start are
        // what the run was given; the values now are what it finds on screen.
        QTest::addColumn<QString>("atStart"); // worktree selected when the run started
        QTest::addColumn<QString>("now"); // worktree selected now
        QTest::addColumn<bool>("listed"); // wA is in the merged list
        QTest::addColumn<QString>("chatAtStart");
        QTest::addColumn<QString>("chatNow");
        QTest::addColumn<QString>("expectedWorktree");
        QTest::addColumn<QString>("expectedChat");
        QTest::addColumn<bool>("snapshotKept");

        // The worktree is still selected but no longer in the merged list, so selection, chat and
        // snapshot are all cleared.
        QTest::newRow("open worktree removed during the gap") << wA << wA << false << "c1"
                                                              << "c1"
                                                              << ""
                                                              << "" << false;
        // The selection no longer matches the captured worktree, so the run leaves everything on
        // screen alone, including chat c9 and the snapshot.
        QTest::newRow("user opened another worktree") << wA << wB << true << "c1"
                                                      << "c9" << wB << "c9" << true;
        // Even the captured chat c1 stays here: since a worktree was open at the start and has
        // been closed, the screen is no longer this run's to repair.
        QTest::newRow("worktree closed meanwhile") << wA << "" << true << "c1"
                                                   << "c1"
                                                   << ""
                                                   << "c1" << true;
        // With no worktree captured and none open, the snapshot has no owner and goes. The chat
        // goes too, because it is the one captured at the start.
        QTest::newRow("nothing open, captured chat still shown") << ""
                                                                 << "" << true << "c1"
                                                                 << "c1"
                                                                 << ""
                                                                 << "" << false;
        // Chat c2 differs from the captured c1, so it was opened later and stays, while the
        // snapshot is still dropped.
        QTest::newRow("nothing open, chat opened since stays") << ""
                                                               << "" << true << "c1"
                                                               << "c2"
                                                               << ""
                                                               << "c2" << false;
        QTest::newRow("nothing open, no chat") << ""
                                               << "" << true << ""
                                               << ""
                                               << ""
                                               << "" << false;
    }

    void selectionIsRepairedAgainstTheLists()
    {
        QFETCH(QString, atStart);
        QFETCH(QString, now);
        QFETCH(bool, listed);
        QFETCH(QString, chatAtStart);
        QFETCH(QString, chatNow);
        QFETCH(QString, expectedWorktree);
        QFETCH(QString, expectedChat);
        QFETCH(bool, snapshotKept);

        SyncWorld world;
        world.area().replaceWorktrees(
            listed ? QList<Worktree> { syncWorktree(wA), syncWorktree(wB) } : QList<Worktree> { syncWorktree(wB) });
        if (!now.isEmpty())
            world.area().setSelectedWorktree(syncWorktree(now));
        if (!chatNow.isEmpty())
            world.area().setSelectedChat(syncChat(chatNow, now));
        // Set in every row, even with no worktree selected, so that its absence afterwards proves
        // that the run removed it.
        world.area().setSnapshot(syncSummary(QStringLiteral("s1"), now, QStringLiteral("old")));

        const QUuid run = beginRun(world);
        refreshOpen(world, run, atStart.isEmpty() ? std::nullopt : std::optional<QString>(atStart),
            chatAtStart.isEmpty() ? std::nullopt : std::optional<QString>(chatAtStart));

        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()
                ? world.model->area<WorktreesArea>().selectedWorktree()->id
                : QString(),
            expectedWorktree);
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()
                ? world.model->area<WorktreesArea>().selectedChat()->id
                : QString(),
            expectedChat);
        QCOMPARE(world.model->area<WorktreesArea>().snapshot().has_value(), snapshotKept);
        // None of these rows reaches the fetching stage: either the worktree is gone or it is no
        // longer the one on screen. The GitHub status is still reloaded once, since the run itself
        // did not fail.
        QVERIFY(world.fixture.service.requests().isEmpty());
        QCOMPARE(world.neighbours->calls, QStringList { QStringLiteral("github notice=0") });
    }

    void openWorktreeTakesTheFetchedState()
    {
        SyncWorld world;
        // The screen starts with the old name, chat c1 and no pull request, so each check below
        // can pass only if the run replaced that part.
        world.show(syncWorktree(wA, QStringLiteral("old name")), { syncChat(QStringLiteral("c1"), wA) });
        world.area().setSelectedChat(syncChat(QStringLiteral("c1"), wA));
        // The merged list holds a newer record than the one on screen.
        world.area().replaceWorktrees({ syncWorktree(wA, QStringLiteral("new name")) });
        // The open chat was deleted during the gap.
        world.routeDetail(wA, { syncChat(QStringLiteral("c2"), wA) }, syncPullRequest(5));
        world.routeSummary(wA, syncSummary(QStringLiteral("s2"), wA, QStringLiteral("new")));

        refreshOpen(world, beginRun(world), wA, QStringLiteral("c1"));

        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("new name"));
        QCOMPARE(
            chatIds(world.model->area<ChatsArea>().chatsByWorktree().value(wA)), QStringList { QStringLiteral("c2") });
        // c1 was both the captured and the selected chat, and the fetched list holds just c2, so
        // the chat is closed and not left pointing at a deleted one.
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
        QCOMPARE(world.model->area<WorktreesArea>().pullRequestsByWorktree().value(wA), syncPullRequest(5));
        QCOMPARE(describe(world.model->area<WorktreesArea>().snapshot()), QStringLiteral("s2:new"));
        QCOMPARE(world.neighbours->calls, QStringList { QStringLiteral("github notice=0") });
    }

    void chatOpenedDuringTheRunStaysAndAMissingPullRequestGoes()
    {
        SyncWorld world;
        world.show(syncWorktree(wA), { syncChat(QStringLiteral("c1"), wA), syncChat(QStringLiteral("c2"), wA) });
        world.area().setPullRequest(wA, syncPullRequest(5));
        // The selected chat is c2 while the run below is given c1, as if the user had switched in
        // the meantime. Its title marks this very record, so a replacement would be noticed.
        world.area().setSelectedChat(syncChat(QStringLiteral("c2"), wA, QStringLiteral("opened since")));
        // The answer lists neither c2 nor a pull request. The chat survives because it is not the
        // captured one; the stored pull request 5 is removed, since its absence from the answer
        // means there is none.
        world.routeDetail(wA, { syncChat(QStringLiteral("c1"), wA) });

        refreshOpen(world, beginRun(world), wA, QStringLiteral("c1"));

        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c2"));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->title, QStringLiteral("opened since"));
        QVERIFY(!world.model->area<WorktreesArea>().pullRequestsByWorktree().contains(wA));
    }

    void locallyWatchedWorktreeKeepsItsSummaryWithoutARequest()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        // For a watched worktree the summary comes from the local worker, so the run must not ask
        // the server for it or overwrite it. The worktree's detail is still fetched once.
        world.model->area<LocalFeedArea>().noteWatchedWorktree(wA);
        world.area().setSnapshot(syncSummary(QStringLiteral("s1"), wA, QStringLiteral("local")));
        world.routeDetail(wA, {});

        refreshOpen(world, beginRun(world), wA, std::nullopt);

        QCOMPARE(world.requestCount(SyncWorld::snapshotPath(wA)), 0);
        QCOMPARE(world.requestCount(QStringLiteral("/api/worktrees/wA")), 1);
        QCOMPARE(describe(world.model->area<WorktreesArea>().snapshot()), QStringLiteral("s1:local"));
    }

    void newerRunDropsTheAnswers()
    {
        SyncWorld world;
        world.show(syncWorktree(wA), { syncChat(QStringLiteral("c1"), wA) });
        world.routeDetail(wA, { syncChat(QStringLiteral("c2"), wA) }, syncPullRequest(5), 100);

        // Started without settling it, so the refresh hangs on the delayed detail while the next
        // line begins a second run.
        QCoro::Task<> refresh = world.model->area<WorktreesArea>().refreshOpenWorktree(
            world.epoch(), beginRun(world), QStringLiteral("o1"), wA, std::nullopt, std::nullopt);
        beginRun(world);
        QVERIFY(settle(std::move(refresh)).succeeded());

        QCOMPARE(
            chatIds(world.model->area<ChatsArea>().chatsByWorktree().value(wA)), QStringList { QStringLiteral("c1") });
        // The epoch has not changed; the newer run alone makes the answer stale. Chats and pull
        // request stay as they were, and the GitHub status is left to the run that replaced this
        // one.
        QVERIFY(world.model->area<WorktreesArea>().pullRequestsByWorktree().isEmpty());
        QVERIFY(world.neighbours->calls.isEmpty());
    }

    void failureShowsANoticeLedByTheReason_data()
    {
        // Expected messages are the reason, a space and the server's error; without a reason the
        // error stands alone. When both fetches fail, one notice names the detail's error, so the
        // outcome does not depend on which reply comes first.
        QTest::addColumn<QString>("failing"); // "detail" or "summary"
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("expected");

        QTest::newRow("detail fails, with a reason") << "detail"
                                                     << "Updates were lost."
                                                     << "Updates were lost. detail down";
        QTest::newRow("detail fails, no reason") << "detail"
                                                 << ""
                                                 << "detail down";
        QTest::newRow("both fail: the detail's error") << "both"
                                                       << ""
                                                       << "detail down";
        QTest::newRow("summary fails") << "summary"
                                       << "Updates were lost."
                                       << "Updates were lost. summary down";
    }

    void failureShowsANoticeLedByTheReason()
    {
        QFETCH(QString, failing);
        QFETCH(QString, reason);
        QFETCH(QString, expected);

        SyncWorld world;
        world.show(syncWorktree(wA));
        // The value "both" matches neither comparison, so it gets the failing detail here and the
        // failing summary below.
        if (failing == QLatin1String("summary"))
            world.routeDetail(wA, {});
        else
            world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wA"),
                FakeReply::json(errorBody(QStringLiteral("detail down")), 503));
        if (failing != QLatin1String("detail"))
            world.fixture.service.route(
                "GET", SyncWorld::snapshotPath(wA), FakeReply::json(errorBody(QStringLiteral("summary down")), 503));

        refreshOpen(
            world, beginRun(world), wA, std::nullopt, reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));

        // Checked without polling: the notice has to be in place by the time the refresh task
        // ends.
        QVERIFY(world.model->notice());
        QCOMPARE(world.model->notice()->message, expected);
        // The GitHub status is not reloaded after a failure.
        QVERIFY(world.neighbours->calls.isEmpty());
    }

    void refusedCredentialEndsTheSessionWithoutTheNotice()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        world.fixture.service.route(
            "GET", QStringLiteral("/api/worktrees/wA"), FakeReply::json(errorBody(QStringLiteral("expired")), 401));
        // Read before the refresh, because the 401 reply is expected to end the session and move
        // the epoch.
        const quint64 before = world.epoch();

        refreshOpen(world, beginRun(world), wA, std::nullopt, QStringLiteral("Updates were lost."));

        QVERIFY(world.epoch() != before);
        // Signing out may show a notice of its own. What must not appear is the one led by the
        // run's reason, which a 503 reply would have produced.
        QVERIFY(!world.model->notice() || !world.model->notice()->message.startsWith(QStringLiteral("Updates")));
    }

    void reconciliationRefreshesTheOpenWorktree()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        // Runs a whole reconciliation instead of calling the refresh directly. The organisation is
        // answered unchanged, while repositories and workers come back empty, so wA is missing
        // from the merged list.
        OrgDetailResponse detail;
        detail.org = world.model->area<OrganisationArea>().selectedOrg().value();
        FakeService& service = world.fixture.service;
        service.route("GET", QStringLiteral("/api/orgs/o1"), FakeReply::json(detail.toJson()));
        service.route("GET", QStringLiteral("/api/orgs/o1/repos"), FakeReply::json(ReposResponse {}.toJson()));
        service.route("GET", QStringLiteral("/api/orgs/o1/workers"), FakeReply::json(WorkersResponse {}.toJson()));
        // The worktree is no longer listed: the run clears it without fetching its detail.
        QVERIFY(settle(world.model->area<RealtimeArea>().reconcileOrgState(world.epoch(), std::nullopt, false))
                    .succeeded());
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
        // The selection is repaired before anything is fetched for it, so a worktree that has gone
        // costs no detail request.
        QCOMPARE(world.requestCount(QStringLiteral("/api/worktrees/wA")), 0);
        QCOMPARE(world.neighbours->calls, QStringList { QStringLiteral("github notice=0") });
    }
};

// The class is declared in a source file, so its generated moc code has to be included here, after
// the class, for the Q_OBJECT parts to be defined.
ZELMOR_REGISTER_GUILESS_TEST(OpenWorktreeFreshnessTest)
#include "tst_OpenWorktreeFreshness.moc"
