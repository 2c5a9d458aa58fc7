/*
 * Runs the files area against a scripted service and checks what it sends, what it leaves in the
 * model and which answers it ignores. A test sets up a world with worktree "wa" selected, gives it
 * a snapshot, scripts the routes and then either settles a task to its end or starts one and looks
 * at the state halfway. The main subjects are discards with their git operations, cached files,
 * and file links that need a snapshot's path list. Delays and reply sequences in the routes fix
 * the order in which answers arrive, so steps placed between a start and its answer depend on
 * them.
 */
#include "FakeFilesRoutes.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "WorktreeTestWorld.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelFilesPort.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Keeps the answer of a task the test lets run.
QCoro::Task<> keepAnswer(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> into)
{
    // Both parameters are taken by value, so they live in the coroutine's own frame. A reference
    // could dangle, because the caller returns while the task is still waiting for the service.
    const bool answer = co_await std::move(task);
    into->emplace(answer);
}

// A world in which worktree "wa" is both listed and selected. It has no snapshot yet: a test sets
// the one the model shows with useSnapshot, and scripts the one the service hands out next with
// routeSnapshot.
struct FilesWorld : WorktreeWorld {
    FilesWorld()
    {
        files = makeFilesArea(*model);
        area().replaceWorktrees({ makeWorktree(QStringLiteral("wa")) });
        area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
    }

    void useSnapshot(const SnapshotSummary& summary) { area().setSnapshot(summary); }
    void routeSnapshot(const SnapshotSummary& summary)
    {
        // Changes just the service's answer; the model keeps its present snapshot until the code
        // under test asks for a new one.
        fixture.service.route("GET", QStringLiteral("/api/worktrees/wa/snapshot"), FakeReply::json(summary.toJson()));
    }
    // Starts the discard and returns without waiting. QCoro tasks run at once up to their first
    // real wait and go on after the task object is dropped, so the request is under way while the
    // holder stays empty. A filled holder means the discard has ended, with true or false as its
    // answer.
    std::shared_ptr<std::optional<bool>> startDiscard(const SnapshotFileSummary& entry)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        keepAnswer(files->discardChange(entry), answer);
        return answer;
    }

    // Built over the base's model. Members of a derived struct are destroyed before its base, so
    // the area goes away while the model still exists.
    std::unique_ptr<FilesArea> files;
};

QStringList tabIds(const QList<WorkspaceDocumentPreview>& tabs)
{
    QStringList ids;
    for (const WorkspaceDocumentPreview& tab : tabs)
        ids << tab.id();
    return ids;
}

} // namespace

class FilesAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Covers a discard from start to end: the operation shows while the request is out, and
    // success clears it, closes the diff tab and brings in the snapshot read afterwards.
    void aDiscardRunsUnderAGitOperationAndClosesTheDiff()
    {
        FilesWorld world;
        const SnapshotFileSummary entry = makeFile(QStringLiteral("src/a.c"));
        world.useSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { entry }));
        world.routeSnapshot(makeSummary(QStringLiteral("s2"), QStringLiteral("wa")));
        // The delay keeps the request unanswered long enough for the checks of the running state
        // below.
        FakeFilesRoutes::routeDiscard(world.fixture.service, QStringLiteral("wa"),
            FakeReply::json(QJsonObject { { QStringLiteral("discarded"), 1 } }).withDelay(50));
        world.files->openDocumentPreview(WorkspaceDocumentPreview::file(QStringLiteral("src/a.c")), true);
        world.files->openDocumentPreview(WorkspaceDocumentPreview::diff(entry, SnapshotDiffScope::changes), true);

        const auto answer = world.startDiscard(entry);
        // These checks run before the event loop turns again, so the operation has to be entered
        // as soon as the discard starts and not when its answer comes. Otherwise a second git
        // action could begin in between.
        QVERIFY(world.files->runningGitActionWorktreeIDs().contains(QStringLiteral("wa")));
        QVERIFY(world.files->isSelectedWorktreeRunningGitAction());
        QVERIFY(world.area().session().gitOperationIDs.contains(QStringLiteral("wa")));
        QVERIFY(!world.model->pendingMutationIDs().isEmpty());

        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, true);
        QVERIFY(world.files->runningGitActionWorktreeIDs().isEmpty());
        QVERIFY(!world.area().session().gitOperationIDs.contains(QStringLiteral("wa")));
        // The request id is used up, the diff tab closed, the plain file tab kept.
        QVERIFY(world.model->pendingMutationIDs().isEmpty());
        QCOMPARE(tabIds(world.model->area<FileViewsArea>().documentPreviews()),
            QStringList { QStringLiteral("file:src/a.c") });
        const RecordedRequest sent
            = world.fixture.service.requests("POST", QStringLiteral("/api/worktrees/wa/discard")).first();
        QCOMPARE(sent.json()[QStringLiteral("paths")].toArray(), QJsonArray { QStringLiteral("src/a.c") });
        QVERIFY(!sent.json()[QStringLiteral("clientRequestId")].toString().isEmpty());
        // The model moved from s1 to s2, so the discard was followed by a fresh read of the
        // worktree's snapshot.
        QCOMPARE(world.model->area<WorktreesArea>().snapshot()->id, QStringLiteral("s2"));
    }

    // A refusal from the service ends as the answer false plus a notice, not as an exception, and
    // the operation must end just as it does after a success; if it did not, the worktree would
    // stay marked as busy.
    void aFailedDiscardTellsTheUserAndEndsTheOperation()
    {
        FilesWorld world;
        const SnapshotFileSummary entry = makeFile(QStringLiteral("a.c"));
        world.useSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { entry }));
        FakeFilesRoutes::routeDiscard(world.fixture.service, QStringLiteral("wa"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("locked") } }, 409));
        world.files->openDocumentPreview(WorkspaceDocumentPreview::diff(entry, SnapshotDiffScope::changes), true);

        const auto answer = world.startDiscard(entry);
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, false);
        QVERIFY(world.files->runningGitActionWorktreeIDs().isEmpty());
        QVERIFY(world.model->noticeMessage());
        // Compares just the fixed beginning, because the rest of the message depends on the
        // service's error.
        QVERIFY(world.model->noticeMessage()->startsWith(QStringLiteral("Could not discard the changes: ")));
        QVERIFY(world.model->pendingMutationIDs().isEmpty());
        // Nothing was discarded: the diff stays open.
        QCOMPARE(world.model->area<FileViewsArea>().documentPreviews().size(), 1);
    }

    // Two discards overlap and their answers arrive in reverse order. The later one decides the
    // outcome, and the earlier one reports false although the service accepted it.
    void onlyTheNewestDiscardOfAWorktreeTakesEffect()
    {
        FilesWorld world;
        const SnapshotFileSummary a = makeFile(QStringLiteral("a.c"));
        const SnapshotFileSummary b = makeFile(QStringLiteral("b.c"));
        world.useSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { a, b }));
        world.routeSnapshot(makeSummary(QStringLiteral("s2"), QStringLiteral("wa")));
        const FakeReply done = FakeReply::json(QJsonObject { { QStringLiteral("discarded"), 1 } });
        // The first request gets the slow reply and the second the immediate one, so the newer
        // discard finishes about 300 ms ahead of the older.
        world.fixture.service.routeSequence(
            "POST", QStringLiteral("/api/worktrees/wa/discard"), { FakeReply(done).withDelay(300), FakeReply(done) });

        const auto first = world.startDiscard(a);
        // The first request must have reached the service before the second starts, or the two
        // could take each other's reply from the sequence.
        QVERIFY(world.fixture.service.waitForRequests(1));
        const auto second = world.startDiscard(b);
        QTRY_VERIFY(second->has_value());
        QCOMPARE(**second, true);
        // The operation is already over here although the first request is still out: the newer
        // discard has taken its place. The same check further down shows that the late answer does
        // not bring it back.
        QVERIFY(world.files->runningGitActionWorktreeIDs().isEmpty());
        QTRY_VERIFY(first->has_value());
        QCOMPARE(**first, false);
        QVERIFY(world.files->runningGitActionWorktreeIDs().isEmpty());
        // A success uses up its request id even when its answer came too late.
        QVERIFY(world.model->pendingMutationIDs().isEmpty());
    }

    // An operation ends only when both its id and the session epoch match. The calls go through a
    // replaced id, then the right id with a wrong epoch, then the matching pair, and just the last
    // one clears the worktree.
    void aStaleOperationNeverClearsANewerOne()
    {
        FilesWorld world;
        const QUuid older = world.files->beginGitOperation(QStringLiteral("wa"));
        const QUuid newer = world.files->beginGitOperation(QStringLiteral("wa"));
        world.files->finishGitOperation(QStringLiteral("wa"), older, world.epoch());
        QVERIFY(world.files->runningGitActionWorktreeIDs().contains(QStringLiteral("wa")));
        world.files->finishGitOperation(QStringLiteral("wa"), newer, world.epoch() + 1);
        QVERIFY(world.files->runningGitActionWorktreeIDs().contains(QStringLiteral("wa")));
        world.files->finishGitOperation(QStringLiteral("wa"), newer, world.epoch());
        QVERIFY(world.files->runningGitActionWorktreeIDs().isEmpty());
    }

    // In demo mode a discard changes the snapshot in memory and makes no request. The world is
    // built by hand because the demo option has to be given when it is created.
    void theDemoDiscardDropsTheEntryWithoutSending()
    {
        ModelWorldOptions options;
        options.demo = true;
        ModelWorld demo(options);
        auto files = makeFilesArea(*demo.model);
        demo.area().replaceWorktrees({ makeWorktree(QStringLiteral("wa")) });
        demo.area().setSelectedWorktree(makeWorktree(QStringLiteral("wa")));
        SnapshotFileSummary renamed = makeFile(QStringLiteral("new.c"), QStringLiteral("h"), FileChangeStatus::renamed);
        // The discard below names this old path and not "new.c", so the entry has to be found by
        // the name it had before the rename.
        renamed.oldPath = QStringLiteral("old.c");
        demo.area().setSnapshot(
            makeSummary(QStringLiteral("s1"), QStringLiteral("wa"), { renamed, makeFile(QStringLiteral("k.c")) }));
        const TaskOutcome<bool> outcome = settle(files->discardChanges({ QStringLiteral("old.c") }));
        QCOMPARE(*outcome.value, true);
        // Of the two entries only "k.c" is left, and the file total has to be counted down with
        // the list.
        QCOMPARE(demo.model->area<WorktreesArea>().snapshot()->changes.size(), 1);
        QCOMPARE(demo.model->area<WorktreesArea>().snapshot()->totals.files, 1);
        QVERIFY(demo.fixture.service.requests().isEmpty());
    }

    // The age limit is exclusive: 29,000 ms is still fresh, while exactly 30,000 ms is read again.
    // An entry of just 1,000 ms is read again too when it was stored for another snapshot.
    void aCachedFileIsFreshForThirtySecondsAtItsSnapshot_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("snapshotId");
        QTest::addColumn<bool>("reads");
        QTest::newRow("29 s, same snapshot") << qint64(29'000) << QStringLiteral("s1") << false;
        QTest::newRow("30 s, same snapshot") << qint64(30'000) << QStringLiteral("s1") << true;
        QTest::newRow("another snapshot") << qint64(1'000) << QStringLiteral("s0") << true;
    }
    void aCachedFileIsFreshForThirtySecondsAtItsSnapshot()
    {
        QFETCH(qint64, ageMs);
        QFETCH(QString, snapshotId);
        QFETCH(bool, reads);
        FilesWorld world;
        world.useSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        FakeFilesRoutes routes;
        routes.files.insert(QStringLiteral("a.txt"), QStringLiteral("new"));
        routes.install(world.fixture.service);
        // Ages are taken from the fixture's clock, so the entry is backdated without waiting. For
        // the first row it is stored at now minus 29,000.
        const qint64 now = world.fixture.clock.nowMilliseconds();
        world.fileViews().fileCache().store(FileViewState::content(QStringLiteral("cached")), QStringLiteral("wa"),
            QStringLiteral("a.txt"), snapshotId, now - ageMs);

        const TaskOutcome<void> outcome = settle(world.files->openFile(QStringLiteral("a.txt"), false, std::nullopt));
        QVERIFY(outcome.succeeded());
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/worktrees/wa/file")).size(), reads ? 1 : 0);
        // The cached text and the served text differ, so the text shown tells which source was
        // used, in agreement with the request count.
        QCOMPARE(world.model->area<FileViewsArea>().fileStatesByPath().value(QStringLiteral("a.txt")).text,
            reads ? QStringLiteral("new") : QStringLiteral("cached"));
        QCOMPARE(world.model->area<FileViewsArea>().selectedDocumentPreviewID(),
            std::optional<QString>(QStringLiteral("file:a.txt")));
        QVERIFY(world.model->area<FileViewsArea>().isDocumentPreviewSelected());
    }

    // An absolute path cannot be opened as it stands; it has to be matched against the paths of
    // the snapshot. The list of s1 answers 410, so the snapshot is read again, and the list of s2
    // then settles the link.
    void anAbsoluteLinkWaitsForThePathListAndReloadsAGoneSnapshotOnce()
    {
        FilesWorld world;
        world.useSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        world.routeSnapshot(makeSummary(QStringLiteral("s2"), QStringLiteral("wa")));
        FakeFilesRoutes::routePaths(world.fixture.service, QStringLiteral("s1"), {}, 410);
        // Both paths are endings of the linked path. The longer one, "notes/plan.txt", has to win,
        // since "plan.txt" is a different file in the top folder.
        FakeFilesRoutes::routePaths(world.fixture.service, QStringLiteral("s2"),
            { QStringLiteral("notes/plan.txt"), QStringLiteral("plan.txt") });
        FakeFilesRoutes routes;
        routes.files.insert(QStringLiteral("notes/plan.txt"), QStringLiteral("one\ntwo\n"));
        routes.install(world.fixture.service);

        const TaskOutcome<bool> opened = settle(world.files->openFileLink(
            FileLinkTarget { QStringLiteral("/home/me/repo/notes/plan.txt"), 12, std::nullopt }, false));
        QCOMPARE(*opened.value, true);
        QCOMPARE(world.model->area<FileViewsArea>().selectedDocumentPreviewID(),
            std::optional<QString>(QStringLiteral("file:notes/plan.txt")));
        QCOMPARE(world.files->fileLineReveal()->start, 12);
        // The link gives a start line and no end, so the range is that one line, 12 to 12. It is
        // kept as given although the file has just two lines.
        QCOMPARE(world.files->fileLineReveal()->end, 12);
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/snapshots/s1/paths")).size(), 1);
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/worktrees/wa/snapshot")).size(), 1);
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/snapshots/s2/paths")).size(), 1);

        // The list is known now: another link asks nothing more.
        const TaskOutcome<bool> missing = settle(world.files->openFileLink(
            FileLinkTarget { QStringLiteral("/etc/passwd"), std::nullopt, std::nullopt }, false));
        // No listed path is an ending of this one, so the link is refused and not opened as
        // written. The unchanged request count shows that the list came from memory.
        QCOMPARE(*missing.value, false);
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/snapshots/s2/paths")).size(), 1);
    }

    // If reading the snapshot again brings back the id that was gone, the link gives up. Without
    // that stop the two requests would follow each other for as long as the service answered this
    // way.
    void aGoneSnapshotIsReadAgainOnlyOnce()
    {
        FilesWorld world;
        world.useSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        // The service keeps answering with the same gone snapshot.
        world.routeSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        FakeFilesRoutes::routePaths(world.fixture.service, QStringLiteral("s1"), {}, 410);
        const TaskOutcome<bool> opened = settle(world.files->openFileLink(
            FileLinkTarget { QStringLiteral("/r/a.txt"), std::nullopt, std::nullopt }, false));
        QCOMPARE(*opened.value, false);
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/worktrees/wa/snapshot")).size(), 1);
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/snapshots/s1/paths")).size(), 1);
    }

    // Each row varies what happens after the list of s1 answers 410, and states which snapshot the
    // model shows, which one the worktree's record names and how often the list of s2 is asked
    // for.
    void aGoneSnapshotGivesWayToTheWorktreesCurrentOne_data()
    {
        QTest::addColumn<QString>("refreshedId");
        QTest::addColumn<bool>("watchedHere"); // a worker on this computer reports the worktree
        QTest::addColumn<bool>("newListGone");
        QTest::addColumn<bool>("moveOn"); // another worktree is selected while the summary is read
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("shownSnapshot");
        QTest::addColumn<QString>("recordSnapshot"); // the worktree record's afterwards; empty: none
        QTest::addColumn<int>("newListRequests");

        QTest::newRow("a newer snapshot") << "s2" << false << false << false << true << "s2"
                                          << "s2" << 1;
        // The two ids part here: the record takes s2 and the link opens through its list, but the
        // shown snapshot stays s1, because the local worker supplies what is shown for this
        // worktree.
        QTest::newRow("a newer snapshot the worker here reports") << "s2" << true << false << false << true << "s1"
                                                                  << "s2" << 1;
        QTest::newRow("the same snapshot again") << "s1" << false << false << false << false << "s1"
                                                 << "" << 0;
        // The new summary is kept even though its list is gone too. The link fails after one
        // request, with no further round.
        QTest::newRow("the newer snapshot gone too") << "s2" << false << true << false << false << "s2"
                                                     << "s2" << 1;
        // The summary arrives for a worktree that is no longer selected, so neither the record nor
        // the shown snapshot changes and the new list is not asked for.
        QTest::newRow("another worktree selected meanwhile") << "s2" << false << false << true << false << "s1"
                                                             << "" << 0;
    }

    void aGoneSnapshotGivesWayToTheWorktreesCurrentOne()
    {
        QFETCH(QString, refreshedId);
        QFETCH(bool, watchedHere);
        QFETCH(bool, newListGone);
        QFETCH(bool, moveOn);
        QFETCH(bool, opened);
        QFETCH(QString, shownSnapshot);
        QFETCH(QString, recordSnapshot);
        QFETCH(int, newListRequests);

        FilesWorld world;
        world.area().replaceWorktrees({ makeWorktree(QStringLiteral("wa")), makeWorktree(QStringLiteral("wb")) });
        world.useSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        SnapshotSummary refreshed = makeSummary(refreshedId, QStringLiteral("wa"));
        // The two totals differ in each field except deletions and files taken alone would show
        // little, so the later comparison with 3, 10, 2 tells which of them reached the record.
        refreshed.totals = DiffStat { 1, 1, 0 };
        refreshed.branchTotals = DiffStat { 3, 10, 2 };
        // Another worktree may be selected while the service reads the summary.
        world.fixture.service.route(
            "GET", QStringLiteral("/api/worktrees/wa/snapshot"), [&world, moveOn, refreshed](const RecordedRequest&) {
                // Switching inside the handler places the change exactly between the request and
                // its answer, with no timing involved.
                if (moveOn)
                    world.area().setSelectedWorktree(makeWorktree(QStringLiteral("wb")));
                return FakeReply::json(refreshed.toJson());
            });
        FakeFilesRoutes::routePaths(world.fixture.service, QStringLiteral("s1"), {}, 410);
        FakeFilesRoutes::routePaths(
            world.fixture.service, QStringLiteral("s2"), { QStringLiteral("notes/plan.txt") }, newListGone ? 410 : 200);
        FakeFilesRoutes routes;
        routes.files.insert(QStringLiteral("notes/plan.txt"), QStringLiteral("plan"));
        routes.install(world.fixture.service);
        // Has to come before the link is opened, since the choice between the shown and the
        // recorded snapshot is made while the link is handled.
        if (watchedHere)
            world.model->area<LocalFeedArea>().noteWatchedWorktree(QStringLiteral("wa"));

        const TaskOutcome<bool> outcome = settle(world.files->openFileLink(
            FileLinkTarget { QStringLiteral("/home/me/repo/notes/plan.txt"), std::nullopt, std::nullopt }, false));
        QCOMPARE(*outcome.value, opened);

        QCOMPARE(world.model->area<WorktreesArea>().snapshot()->id, shownSnapshot);
        // "wa" was put first in the list above, so this is its record even when "wb" is the
        // selected worktree.
        const Worktree& record = world.area().worktrees().first();
        QCOMPARE(record.snapshotId.value_or(QString()), recordSnapshot);
        if (!recordSnapshot.isEmpty()) {
            // The branch totals when the summary has them.
            QCOMPARE(record.diffStat, (DiffStat { 3, 10, 2 }));
            // The selected worktree is held apart from the list, so its snapshot id is checked as
            // well; updating one of the two would leave them in disagreement.
            if (!moveOn)
                QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->snapshotId,
                    std::optional<QString>(recordSnapshot));
        }
        QCOMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/worktrees/wa/snapshot")).size(), 1);
        QCOMPARE(
            world.fixture.service.requests("GET", QStringLiteral("/api/snapshots/s2/paths")).size(), newListRequests);
    }

    // A snapshot only the worker on this computer has is never asked of the
    // service; the worktree's own latest snapshot comes before the one shown.
    void thePathListFollowsTheWorktreesSnapshot_data()
    {
        QTest::addColumn<QString>("recordSnapshot"); // empty: the record names none
        QTest::addColumn<QString>("shownSnapshot");
        QTest::addColumn<QString>("asked"); // the snapshot whose list is asked for; empty: none

        QTest::newRow("the record's snapshot first") << "s3"
                                                     << "s1"
                                                     << "s3";
        QTest::newRow("the shown summary when the record names none") << ""
                                                                      << "s1"
                                                                      << "s1";
        QTest::newRow("a snapshot only the worker here has") << ""
                                                             << "lsnap_1"
                                                             << "";
        // The prefix alone does not make a snapshot local: "lsnap_1" is never requested, but
        // "lsnap_" with nothing after it is requested like any other id.
        QTest::newRow("the bare prefix is the service's") << ""
                                                          << "lsnap_"
                                                          << "lsnap_";
        QTest::newRow("the record's snapshot over a local one") << "s3"
                                                                << "lsnap_1"
                                                                << "s3";
    }

    void thePathListFollowsTheWorktreesSnapshot()
    {
        QFETCH(QString, recordSnapshot);
        QFETCH(QString, shownSnapshot);
        QFETCH(QString, asked);

        FilesWorld world;
        Worktree worktree = makeWorktree(QStringLiteral("wa"));
        if (!recordSnapshot.isEmpty())
            worktree.snapshotId = recordSnapshot;
        world.area().replaceWorktrees({ worktree });
        world.area().setSelectedWorktree(worktree);
        world.useSnapshot(makeSummary(shownSnapshot, QStringLiteral("wa")));
        // Each list holds one path that starts with its own snapshot id, so the result shows which
        // list was read: s3 gives "s3/a.txt". The local id has a route too, so a wrong request for
        // it would be answered and then caught by the count below.
        for (const QString& id :
            { QStringLiteral("s1"), QStringLiteral("s3"), QStringLiteral("lsnap_1"), QStringLiteral("lsnap_") })
            FakeFilesRoutes::routePaths(world.fixture.service, id, { id + QStringLiteral("/a.txt") });

        const TaskOutcome<std::optional<QStringList>> paths = settle(world.files->snapshotPaths(true));
        QVERIFY(paths.succeeded());
        // Gathers the snapshot requests in order, so that a second list asked for by mistake shows
        // up as an extra entry.
        QStringList listsAsked;
        for (const RecordedRequest& request : world.fixture.service.requests()) {
            if (request.path.startsWith(QLatin1String("/api/snapshots/")))
                listsAsked << request.path;
        }
        if (asked.isEmpty()) {
            // No list is an empty optional, which is not the same as a list without paths; the
            // task itself still succeeds.
            QVERIFY(!*paths.value);
            QVERIFY(listsAsked.isEmpty());
        } else {
            QCOMPARE(paths.value->value_or(QStringList()), QStringList { asked + QStringLiteral("/a.txt") });
            QCOMPARE(listsAsked, QStringList { QStringLiteral("/api/snapshots/") + asked + QStringLiteral("/paths") });
        }
    }

    // A relative link does not wait for the path list. The same link leads to different files
    // before and after the list is known: first "plan.txt" as written, then "x/plan.txt", the one
    // listed path that ends in it.
    void aRelativeLinkOpensAtOnceWithoutAList()
    {
        FilesWorld world;
        world.useSnapshot(makeSummary(QStringLiteral("s1"), QStringLiteral("wa")));
        FakeFilesRoutes::routePaths(world.fixture.service, QStringLiteral("s1"), { QStringLiteral("x/plan.txt") });
        FakeFilesRoutes routes;
        routes.files.insert(QStringLiteral("plan.txt"), QStringLiteral("text"));
        routes.install(world.fixture.service);
        world.files->openDocumentPreview(WorkspaceDocumentPreview::file(QStringLiteral("old.txt")), true);
        const TaskOutcome<bool> opened = settle(world.files->openFileLink(
            FileLinkTarget { QStringLiteral("plan.txt"), std::nullopt, std::nullopt }, false));
        QCOMPARE(*opened.value, true);
        // The list was unknown: the link opened as written, in place of the selected tab.
        QCOMPARE(tabIds(world.model->area<FileViewsArea>().documentPreviews()),
            QStringList { QStringLiteral("file:plan.txt") });
        QVERIFY(!world.files->fileLineReveal());
        // The list loaded in the background for the next link.
        QTRY_COMPARE(world.fixture.service.requests("GET", QStringLiteral("/api/snapshots/s1/paths")).size(), 1);
        // The request may be counted before its answer is stored, so the test also waits for the
        // list itself. Without this the second link could still open as written.
        QTRY_VERIFY(world.files->snapshotPathsKnown());
        const TaskOutcome<bool> again
            = settle(world.files->openFileLink(FileLinkTarget { QStringLiteral("plan.txt"), 3, 7 }, true));
        QCOMPARE(*again.value, true);
        QCOMPARE(world.model->area<FileViewsArea>().selectedDocumentPreviewID(),
            std::optional<QString>(QStringLiteral("file:x/plan.txt")));
        QCOMPARE(world.files->fileLineReveal()->end, 7);
    }

    // A folder load cancelled while the service answers applies nothing and
    // tells nothing: the folder keeps what it showed, with no notice.
    void aCancelledFolderLoadAppliesNothing_data()
    {
        QTest::addColumn<bool>("listedBefore");
        QTest::newRow("a folder not listed yet") << false;
        QTest::newRow("a folder listed before") << true;
    }
    void aCancelledFolderLoadAppliesNothing()
    {
        QFETCH(bool, listedBefore);
        FilesWorld world;
        const DirectoryListingState before
            = DirectoryListingState::listing({ { QStringLiteral("old.txt"), false } }, false);
        // When nothing is set here, starting the load puts the folder into its loading state, and
        // that is what has to remain after the cancel.
        if (listedBefore)
            world.fileViews().setDirectoryListings({ { QStringLiteral("src"), before } });
        const QJsonArray entries { QJsonObject { { "name", "late.txt" }, { "directory", false } } };
        // The delay leaves time to cancel before the answer. The entry "late.txt" would appear in
        // the folder if the late answer were applied.
        world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wa/dir"),
            FakeReply::json(QJsonObject { { "path", "src" }, { "entries", entries }, { "truncated", false } })
                .withDelay(200));
        CancellationSource load;
        QCoro::Task<> loading = world.fileViews().loadDirectory(QStringLiteral("src"), load.token());
        // Waits until the request is out, so the cancel hits a load in progress and not one that
        // has yet to start.
        QVERIFY(world.fixture.service.waitForRequests(1));
        load.cancel();
        // A cancelled load ends normally; a caller that awaits it gets no exception to handle.
        QVERIFY(settle(std::move(loading)).succeeded());
        QCOMPARE(world.fileViews().directoryListings().value(QStringLiteral("src")),
            listedBefore ? before : DirectoryListingState::loading());
        QVERIFY(!world.model->notice());
    }

    // The end of a session drops running git operations without a finish call for them, since
    // their answers belong to the session that is over.
    void theSessionsEndDropsWhatItHeld()
    {
        FilesWorld world;
        world.files->beginGitOperation(QStringLiteral("wa"));
        // Created after the operation began, so the one signal counted comes from the clearing and
        // not from the start.
        QSignalSpy spy(world.files.get(), &FilesArea::runningGitActionWorktreeIDsChanged);
        emit world.model->sessionEnded();
        QVERIFY(world.files->runningGitActionWorktreeIDs().isEmpty());
        QCOMPARE(spy.size(), 1);
    }
};

ZELMOR_REGISTER_TEST(FilesAreaTest)
#include "tst_FilesArea.moc"
