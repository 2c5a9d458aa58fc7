// The model with a worker on this computer: a worktree's files come from the
// worker's loopback API while it is there, from the service while it is gone,
// and from the worker again once it is back; its change reports reach the
// model's snapshot.

#include "LocalWorkerModelWorld.h"
#include "TestRegistry.h"
#include "app/LocalApiPort.h"
#include "features/files/FileViewsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QJsonObject>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

class LocalWorkerFallbackTest : public QObject {
    Q_OBJECT

    QString shown(AppModel& model, const QString& path)
    {
        return model.area<FileViewsArea>().fileStatesByPath().value(path).text;
    }

    // "a.txt" of worktree "wt1", a copy from the worker and one from the service.
    static void serveFromBoth(LocalWorkerModelWorld& world)
    {
        world.worker.setFile(u"wt1"_s, u"a.txt"_s, u"from the worker"_s);
        world.fixture.service.route("GET", u"/api/worktrees/wt1/file"_s,
            FakeReply::json(QJsonObject {
                { "path"_L1, u"a.txt"_s }, { "binary"_L1, false }, { "content"_L1, u"from the service"_s } }));
    }

private Q_SLOTS:
    void filesFollowTheWorkerAwayAndBack()
    {
        LocalWorkerModelWorld world;
        FakeLocalWorker& worker = world.worker;
        serveFromBoth(world);

        std::unique_ptr<AppModel>& model = world.model;
        world.makeModel();
        WorktreesArea& area = model->area<WorktreesArea>();

        // Selecting the worktree connects to its worker and watches it there.
        world.selectTask();
        QVERIFY(model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(u"wt1"_s));
        model->area<FileViewsArea>().setDocumentPreviews({ WorkspaceDocumentPreview::file(u"a.txt"_s) });

        finish(model->area<FileViewsArea>().loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the worker"_s);

        // A change the worker reports reaches the model's snapshot.
        SnapshotSummary summary;
        summary.id = u"lsnap_1"_s;
        summary.worktreeId = u"wt1"_s;
        worker.pushWorktreeChanged(u"wt1"_s, summary.toJson());
        QTRY_VERIFY(area.snapshot() && area.snapshot()->id == u"lsnap_1"_s);

        // Gone: the session closes and reads go to the service.
        worker.goAway();
        QTRY_VERIFY(!model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(u"wt1"_s));
        finish(model->area<FileViewsArea>().loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the service"_s);
        const qsizetype localReads = worker.reads(u"/local/worktrees/wt1/file"_s);

        // Back: on wake the session is made again and reads return to the worker.
        QVERIFY(worker.comeBack());
        model->area<RealtimeArea>().handleWake();
        QTRY_COMPARE(worker.framesOfType(u"watch.worktree"_s).size(), 2);
        finish(model->area<FileViewsArea>().loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the worker"_s);
        QCOMPARE(worker.reads(u"/local/worktrees/wt1/file"_s), localReads + 1);
        // Pending waits of the gone model end with it.
        model.reset();
        QCoreApplication::processEvents();
    }

    void aLostReplyFallsBackToTheServiceAndKeepsTheSessionUntilItIsClosed()
    {
        LocalWorkerModelWorld world;
        FakeLocalWorker& worker = world.worker;
        serveFromBoth(world);
        std::unique_ptr<AppModel>& model = world.model;
        world.makeModel();
        world.selectTask();
        model->area<FileViewsArea>().setDocumentPreviews({ WorkspaceDocumentPreview::file(u"a.txt"_s) });

        // Both sends of the read lose their reply: a transport failure, so the
        // service answers and the session is closed to be made again.
        worker.loseReplies(u"/local/worktrees/wt1/file"_s, 2);
        finish(model->area<FileViewsArea>().loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the service"_s);
        QTRY_VERIFY(!model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(u"wt1"_s));
        model->area<RealtimeArea>().handleWake();
        QTRY_COMPARE(worker.framesOfType(u"watch.worktree"_s).size(), 2);
        finish(model->area<FileViewsArea>().loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the worker"_s);
        model.reset();
        QCoreApplication::processEvents();
    }
    // A task opened while its worker could not be reached is watched there
    // once the worker is online and listed.
    void aTaskOpenedBeforeItsWorkerIsOnlineIsWatchedOnceItIs_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::newRow("offline") << u"offline"_s;
        QTest::newRow("not listed yet") << u"unlisted"_s;
    }

    void aTaskOpenedBeforeItsWorkerIsOnlineIsWatchedOnceItIs()
    {
        QFETCH(QString, worker);
        LocalWorkerModelWorld world;
        std::unique_ptr<AppModel>& model = world.model;
        WorkerInfo offline = world.workerInfo();
        offline.status = WorkerStatus::offline;
        world.makeModel(offline);
        if (worker == "unlisted"_L1)
            model->area<OrganisationArea>().setWorkers({});
        finish(model->area<WorktreesArea>().selectWorktree(world.worktree));
        QTest::qWait(50);
        QCOMPARE(world.worker.framesOfType(u"local.hello"_s).size(), 0);

        model->area<OrganisationArea>().setWorkers({ world.workerInfo() });
        QTRY_COMPARE(world.worker.framesOfType(u"watch.worktree"_s).size(), 1);
        QVERIFY(model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(u"wt1"_s));
        // Later changes of the workers open nothing more.
        model->area<OrganisationArea>().setWorkers({ world.workerInfo() });
        QTest::qWait(50);
        QCOMPARE(world.worker.framesOfType(u"local.hello"_s).size(), 1);
    }

    // A worker away when its task was opened: the first connect fails and
    // marks its endpoint; once the mark ends, or on a wake, it is joined and
    // the task watched, with nothing done by the user.
    void aWorkerAwayWhenItsTaskOpenedIsJoinedLater_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("the mark ends") << u"mark ends"_s;
        QTest::newRow("wake") << u"wake"_s;
    }

    void aWorkerAwayWhenItsTaskOpenedIsJoinedLater()
    {
        QFETCH(QString, when);
        LocalWorkerModelWorld world;
        // A mark short enough to end within the test; on a wake it must not matter.
        world.timings.unreachableMarkMs = when == "mark ends"_L1 ? 100 : 3'600'000;
        std::unique_ptr<AppModel>& model = world.model;
        world.makeModel();
        world.worker.goAway();
        finish(model->area<WorktreesArea>().selectWorktree(world.worktree));
        const std::shared_ptr<LocalApiDirectory> directory = model->area<LocalWorkerArea>().directory();
        QVERIFY(directory);
        QTRY_VERIFY(directory->hasPendingRetry(u"w1"_s));
        QVERIFY(!model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(u"wt1"_s));

        QVERIFY(world.worker.comeBack());
        if (when == "wake"_L1)
            model->area<RealtimeArea>().handleWake();
        QTRY_COMPARE(world.worker.framesOfType(u"watch.worktree"_s).size(), 1);
        QVERIFY(model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(u"wt1"_s));
        QCOMPARE(world.worker.framesOfType(u"local.hello"_s).size(), 1);
    }

    void aWorktreeOnThisComputerIsReadFromDiskAndFollowsOneChangeReport()
    {
        LocalWorkerModelWorld world;
        FakeLocalWorker& worker = world.worker;
        ModelFixture& fixture = world.fixture;
        // The worker would serve an older copy: what shows must be the disk's.
        worker.setFile(u"wt1"_s, u"src/a.txt"_s, u"from the worker"_s);
        world.machine.writeWorktreeFile(u"wt1"_s, u"src/a.txt"_s, "first\n");

        std::unique_ptr<AppModel>& model = world.model;
        WorkerInfo info = world.workerInfo();
        info.capabilities->loopbackTransport->worktreesRoot = world.machine.root();
        world.makeModel(info);
        WorktreesArea& area = model->area<WorktreesArea>();
        world.selectTask();
        SnapshotSummary before;
        before.id = u"lsnap_1"_s;
        before.worktreeId = u"wt1"_s;
        area.setSnapshot(before);
        model->area<FileViewsArea>().setDocumentPreviews({ WorkspaceDocumentPreview::file(u"src/a.txt"_s) });
        model->area<FileViewsArea>().setSelectedDocumentPreviewID(u"file:src/a.txt"_s);

        finish(model->area<FileViewsArea>().loadFileContent(u"src/a.txt"_s, false));
        QCOMPARE(shown(*model, u"src/a.txt"_s), u"first\n"_s);

        // The agent edits the file; the worker reports it once, and the open preview follows.
        world.machine.writeWorktreeFile(u"wt1"_s, u"src/a.txt"_s, "second\n");
        SnapshotSummary after = before;
        after.id = u"lsnap_2"_s;
        SnapshotFileSummary changed;
        changed.path = u"src/a.txt"_s;
        changed.status = FileChangeStatus::modified;
        changed.additions = 1;
        changed.deletions = 1;
        changed.diffHash = u"h2"_s;
        after.changes = { changed };
        worker.pushWorktreeChanged(u"wt1"_s, after.toJson());
        QTRY_COMPARE(shown(*model, u"src/a.txt"_s), u"second\n"_s);
        QCOMPARE(area.snapshot()->id, u"lsnap_2"_s);
        QCOMPARE(worker.reads(u"/local/worktrees/wt1/file"_s), 0);
        QCOMPARE(fixture.service.requests("GET", u"/api/worktrees/wt1/file"_s).size(), 0);
        model.reset();
        QCoreApplication::processEvents();
    }
};

ZELMOR_REGISTER_GUILESS_TEST(LocalWorkerFallbackTest)

} // namespace zelmor::test

#include "tst_LocalWorkerFallback.moc"
