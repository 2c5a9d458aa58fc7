// The model operations behind the sidebar, against the fake service: the
// saved repository order and a rename the service refuses.

#include "SidebarFixture.h"
#include "TestRegistry.h"
#include "features/worktrees/WorktreesArea.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// Each test builds its own SidebarWorld and stores a session token before it calls the model, so
// requests and lists do not carry over from one test to the next. The refusal tests share one
// pattern: the model shows the change at once, the fake service answers 409, and the old value
// must come back together with a notice.
class SidebarModelOperationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The "to" column is the place where the repository ends up, counted after it has been taken
    // out. For 0 to 2, lifting A out leaves B, C, and putting it at index 2 gives B, C, A.
    void moveRepositorySavesTheOrder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<bool>("sent");
        QTest::newRow("first to last") << 0 << 2 << QStringList { "B", "C", "A" } << true;
        QTest::newRow("last to first") << 2 << 0 << QStringList { "C", "A", "B" } << true;
        QTest::newRow("same place") << 1 << 1 << QStringList { "A", "B", "C" } << false;
        // Three repositories have the indexes 0 to 2, so 3 is one past the end. The move is
        // dropped, not clamped to the last place: the order stays and no request goes out.
        QTest::newRow("out of range") << 0 << 3 << QStringList { "A", "B", "C" } << false;
    }
    void moveRepositorySavesTheOrder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        QFETCH(bool, sent);
        SidebarWorld world(false);
        QCoro::waitFor(world.model->storeSessionToken(QStringLiteral("token-1")));
        world.fixture.service.route(
            "PUT", "/api/orgs/o1/repos/order", FakeReply::json(QJsonObject { { "repos", QJsonArray {} } }));
        world.load({ sidebarRepo("A"), sidebarRepo("B"), sidebarRepo("C") }, {});
        world.model->area<TasksArea>().moveRepository(from, to);
        // Compared straight after the call, with no wait in between, so the new order has to show
        // without the service's answer.
        QCOMPARE(world.repoIds(), order);
        if (!sent) {
            // Runs the event loop for 20 ms so that a request started by mistake has time to
            // arrive. Checked at once, the empty list would prove little.
            QTest::qWait(20);
            QVERIFY(world.fixture.service.requests().isEmpty());
            return;
        }
        QVERIFY(world.fixture.service.waitForRequests(1));
        const auto request = world.fixture.service.lastRequest();
        QCOMPARE(request.method, QByteArray("PUT"));
        // The body carries the complete list of ids in its new order, not the two indexes of the
        // move, so it must equal the order shown locally.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QStringList ids;
        for (const auto& id : body.value("repoIds").toArray())
            ids << id.toString();
        QCOMPARE(ids, order);
    }

    // The rename shows before the answer and is undone by it. The checks right after the call see
    // the new name, and the later ones run the event loop until the 409 has been handled.
    void refusedRenamePutsTheOldNameBack()
    {
        SidebarWorld world(false);
        QCoro::waitFor(world.model->storeSessionToken(QStringLiteral("token-1")));
        world.fixture.service.route(
            "PATCH", "/api/worktrees/t", FakeReply::json(QJsonObject { { "error", "name taken" } }, 409));
        world.load({ sidebarRepo("A") }, { sidebarTask("t", "A") });
        world.model->area<WorktreesArea>().setRenamingWorktreeID(QStringLiteral("t"));
        auto rename
            = world.model->area<WorktreesArea>().renameWorktree(sidebarTask("t", "A"), QStringLiteral("  New name "));
        QVERIFY(!world.model->area<WorktreesArea>().renamingWorktreeID());
        // The typed "  New name " has lost its outer blanks already in the local list, and the
        // request body checked at the end must hold the same trimmed text.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("New name"));
        // QTRY_COMPARE keeps processing events until the refusal has put back "Task t", the name
        // the task was loaded with.
        QTRY_COMPARE(world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("Task t"));
        QVERIFY(world.model->notice());
        QVERIFY(world.model->notice()->message.startsWith(QStringLiteral("Could not rename the task: ")));
        const QJsonObject body = QJsonDocument::fromJson(world.fixture.service.lastRequest().body).object();
        QCOMPARE(body.value("name").toString(), QStringLiteral("New name"));
    }

    void refusedArchiveOrRestorePutsTheTaskBack_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::newRow("archive") << true;
        QTest::newRow("restore") << false;
    }
    void refusedArchiveOrRestorePutsTheTaskBack()
    {
        QFETCH(bool, archive);
        SidebarWorld world(false);
        QCoro::waitFor(world.model->storeSessionToken(QStringLiteral("token-1")));
        // The task starts in the state that the change leaves: ready for archive, archived for
        // restore. That makes before.status the value the rollback has to return to in both rows.
        const Worktree before = sidebarTask("t", "A", archive ? WorktreeStatus::ready : WorktreeStatus::archived);
        world.fixture.service.route("POST", archive ? "/api/worktrees/t/archive" : "/api/worktrees/t/restore",
            FakeReply::json(QJsonObject { { "error", "worker offline" } }, 409));
        world.load({ sidebarRepo("A") }, { before });
        TasksArea& tasks = world.model->area<TasksArea>();
        auto change = archive ? tasks.archiveWorktree(before) : tasks.restoreWorktree(before);
        // Shown at once, then put back when the service refuses.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().status,
            archive ? WorktreeStatus::archived : WorktreeStatus::ready);
        QTRY_COMPARE(world.model->area<WorktreesArea>().worktrees().first().status, before.status);
        // The notice says what the service answered.
        QTRY_VERIFY(world.model->notice());
        QVERIFY2(world.model->notice()->message.contains(QStringLiteral("worker offline")),
            qPrintable(world.model->notice()->message));
    }

    // The typed " Task t\n" trims to the name the task already has. The comparison therefore has
    // to use the trimmed text; comparing the raw input would send a pointless request.
    void unchangedRenameSendsNothing()
    {
        SidebarWorld world(false);
        QCoro::waitFor(world.model->storeSessionToken(QStringLiteral("token-1")));
        world.load({ sidebarRepo("A") }, { sidebarTask("t", "A") });
        auto rename
            = world.model->area<WorktreesArea>().renameWorktree(sidebarTask("t", "A"), QStringLiteral(" Task t\n"));
        QTest::qWait(20);
        QVERIFY(world.fixture.service.requests().isEmpty());
    }
};

// The Q_OBJECT class is defined in this .cpp file, so the moc file is included right below;
// without it the class would have no meta object and its slots could not be run.
ZELMOR_REGISTER_TEST(SidebarModelOperationsTest)
#include "tst_SidebarModelOperations.moc"
