// The model with a worker on this computer: a worktree's files come from the
// worker's loopback API while it is there, from the service while it is gone,
// and from the worker again once it is back; its change reports reach the
// model's snapshot.

#include "FakeLocalWorker.h"
#include "LocalMachineFixture.h"
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/LocalApiPort.h"
#include "app/ModelAccess.h"
#include "features/localworker/LocalWorkerArea.h"

#include <QJsonObject>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

class LocalWorkerFallbackTest : public QObject {
    Q_OBJECT

    QString shown(AppModel& model, const QString& path) { return model.fileStatesByPath().value(path).text; }

private Q_SLOTS:
    void filesFollowTheWorkerAwayAndBack()
    {
        LocalMachineFixture machine;
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        ModelFixture fixture;
        FakeLocalWorker worker;
        worker.setNow([&fixture] { return fixture.clock.nowMilliseconds(); });
        worker.grant({ u"wt1"_s });
        worker.setFile(u"wt1"_s, u"a.txt"_s, u"from the worker"_s);
        QVERIFY(worker.start());
        fixture.service.route("POST", u"/api/direct/local-session"_s,
            [&worker](const RecordedRequest&) { return FakeReply::json(worker.mintTicket()); });
        fixture.service.route("GET", u"/api/worktrees/wt1/file"_s,
            FakeReply::json(QJsonObject {
                { "path"_L1, u"a.txt"_s }, { "binary"_L1, false }, { "content"_L1, u"from the service"_s } }));

        std::unique_ptr<AppModel> model = fixture.makeModel();
        model->areaRegistry().add(std::make_unique<LocalWorkerArea>(
            LocalApiTimings { std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 60'000 }));
        QCoro::waitFor(model->storeSessionToken(u"token-1"_s));
        Org org;
        org.id = u"o1"_s;
        ModelAccess::organisation(*model).selectedOrg.set(org);
        ModelAccess::organisation(*model).workers.set({ worker.worker(LocalMachineFixture::hostId()) });
        Worktree worktree;
        worktree.id = u"wt1"_s;
        worktree.orgId = u"o1"_s;
        worktree.repoId = u"r1"_s;
        worktree.workerId = worker.workerId();
        worktree.name = u"task"_s;
        worktree.status = WorktreeStatus::ready;
        WorktreesArea& area = ModelAccess::worktrees(*model);
        area.worktrees.set({ worktree });

        // Selecting the worktree connects to its worker and watches it there.
        finish(model->selectWorktree(worktree));
        QTRY_COMPARE(worker.framesOfType(u"watch.worktree"_s).size(), 1);
        QVERIFY(model->locallyWatchedWorktrees().contains(u"wt1"_s));
        area.documentPreviews.set({ WorkspaceDocumentPreview::file(u"a.txt"_s) });

        finish(model->loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the worker"_s);

        // A change the worker reports reaches the model's snapshot.
        SnapshotSummary summary;
        summary.id = u"lsnap_1"_s;
        summary.worktreeId = u"wt1"_s;
        worker.pushWorktreeChanged(u"wt1"_s, summary.toJson());
        QTRY_VERIFY(area.snapshot() && area.snapshot()->id == u"lsnap_1"_s);

        // Gone: the session closes and reads go to the service.
        worker.goAway();
        QTRY_VERIFY(!model->locallyWatchedWorktrees().contains(u"wt1"_s));
        finish(model->loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the service"_s);
        const qsizetype localReads = worker.reads(u"/local/worktrees/wt1/file"_s);

        // Back: on wake the session is made again and reads return to the worker.
        QVERIFY(worker.comeBack());
        model->handleWake();
        QTRY_COMPARE(worker.framesOfType(u"watch.worktree"_s).size(), 2);
        finish(model->loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the worker"_s);
        QCOMPARE(worker.reads(u"/local/worktrees/wt1/file"_s), localReads + 1);
        // Pending waits of the gone model end with it.
        model.reset();
        QCoreApplication::processEvents();
    }

    void aLostReplyFallsBackToTheServiceAndKeepsTheSessionUntilItIsClosed()
    {
        LocalMachineFixture machine;
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        ModelFixture fixture;
        FakeLocalWorker worker;
        worker.setNow([&fixture] { return fixture.clock.nowMilliseconds(); });
        worker.grant({ u"wt1"_s });
        worker.setFile(u"wt1"_s, u"a.txt"_s, u"from the worker"_s);
        QVERIFY(worker.start());
        fixture.service.route("POST", u"/api/direct/local-session"_s,
            [&worker](const RecordedRequest&) { return FakeReply::json(worker.mintTicket()); });
        fixture.service.route("GET", u"/api/worktrees/wt1/file"_s,
            FakeReply::json(QJsonObject {
                { "path"_L1, u"a.txt"_s }, { "binary"_L1, false }, { "content"_L1, u"from the service"_s } }));
        std::unique_ptr<AppModel> model = fixture.makeModel();
        model->areaRegistry().add(std::make_unique<LocalWorkerArea>(
            LocalApiTimings { std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 60'000 }));
        QCoro::waitFor(model->storeSessionToken(u"token-1"_s));
        Org org;
        org.id = u"o1"_s;
        ModelAccess::organisation(*model).selectedOrg.set(org);
        ModelAccess::organisation(*model).workers.set({ worker.worker(LocalMachineFixture::hostId()) });
        Worktree worktree;
        worktree.id = u"wt1"_s;
        worktree.orgId = u"o1"_s;
        worktree.repoId = u"r1"_s;
        worktree.workerId = worker.workerId();
        worktree.name = u"task"_s;
        worktree.status = WorktreeStatus::ready;
        WorktreesArea& area = ModelAccess::worktrees(*model);
        area.worktrees.set({ worktree });
        finish(model->selectWorktree(worktree));
        QTRY_COMPARE(worker.framesOfType(u"watch.worktree"_s).size(), 1);
        area.documentPreviews.set({ WorkspaceDocumentPreview::file(u"a.txt"_s) });

        // Both sends of the read lose their reply: a transport failure, so the
        // service answers and the session is closed to be made again.
        worker.loseReplies(u"/local/worktrees/wt1/file"_s, 2);
        finish(model->loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the service"_s);
        QTRY_VERIFY(!model->locallyWatchedWorktrees().contains(u"wt1"_s));
        model->handleWake();
        QTRY_COMPARE(worker.framesOfType(u"watch.worktree"_s).size(), 2);
        finish(model->loadFileContent(u"a.txt"_s, false));
        QCOMPARE(shown(*model, u"a.txt"_s), u"from the worker"_s);
        model.reset();
        QCoreApplication::processEvents();
    }
    void aWorktreeOnThisComputerIsReadFromDiskAndFollowsOneChangeReport()
    {
        LocalMachineFixture machine;
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        ModelFixture fixture;
        FakeLocalWorker worker;
        worker.setNow([&fixture] { return fixture.clock.nowMilliseconds(); });
        worker.grant({ u"wt1"_s });
        // The worker would serve an older copy: what shows must be the disk's.
        worker.setFile(u"wt1"_s, u"src/a.txt"_s, u"from the worker"_s);
        QVERIFY(worker.start());
        machine.writeWorktreeFile(u"wt1"_s, u"src/a.txt"_s, "first\n");
        fixture.service.route("POST", u"/api/direct/local-session"_s,
            [&worker](const RecordedRequest&) { return FakeReply::json(worker.mintTicket()); });

        std::unique_ptr<AppModel> model = fixture.makeModel();
        model->areaRegistry().add(std::make_unique<LocalWorkerArea>(
            LocalApiTimings { std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 60'000 }));
        QCoro::waitFor(model->storeSessionToken(u"token-1"_s));
        Org org;
        org.id = u"o1"_s;
        ModelAccess::organisation(*model).selectedOrg.set(org);
        WorkerInfo info = worker.worker(LocalMachineFixture::hostId());
        info.capabilities->loopbackTransport->worktreesRoot = machine.root();
        ModelAccess::organisation(*model).workers.set({ info });
        Worktree worktree;
        worktree.id = u"wt1"_s;
        worktree.orgId = u"o1"_s;
        worktree.repoId = u"r1"_s;
        worktree.workerId = worker.workerId();
        worktree.name = u"task"_s;
        worktree.status = WorktreeStatus::ready;
        WorktreesArea& area = ModelAccess::worktrees(*model);
        area.worktrees.set({ worktree });
        finish(model->selectWorktree(worktree));
        QTRY_COMPARE(worker.framesOfType(u"watch.worktree"_s).size(), 1);
        SnapshotSummary before;
        before.id = u"lsnap_1"_s;
        before.worktreeId = u"wt1"_s;
        area.snapshot.set(before);
        area.documentPreviews.set({ WorkspaceDocumentPreview::file(u"src/a.txt"_s) });
        area.selectedDocumentPreviewID.set(u"file:src/a.txt"_s);

        finish(model->loadFileContent(u"src/a.txt"_s, false));
        QCOMPARE(shown(*model, u"src/a.txt"_s), u"first\n"_s);

        // The agent edits the file; the worker reports it once, and the open preview follows.
        machine.writeWorktreeFile(u"wt1"_s, u"src/a.txt"_s, "second\n");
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
