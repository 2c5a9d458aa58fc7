/*
 * Exercises task creation, archiving, restoring, repository ordering and start point loading
 * against a fake service, through a world object that joins the app model, the tasks area and
 * scripted routes. A typical test first sets the routes or the script, then makes a call, checks
 * the immediate local state, and afterwards lets the event loop run through QTRY macros until the
 * reply has been handled. Replies are often delayed so that the state between call and answer can
 * be checked. The order matters: a check on the immediate state has to come before anything that
 * spins the event loop.
 */
#include "FakeTaskRoutes.h"
#include "TaskOutcome.h"
#include "TasksFixture.h"
#include "TestRegistry.h"
#include "WorktreeTestWorld.h"
#include "app/ModelHelpers.h"
#include "features/browser/BrowserArea.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/tasks/TasksArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelBrowserPorts.h"
#include "wiring/AppModelTasksPorts.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Both parameters are taken by value, so they live in the coroutine frame until the task ends. The
// shared pointer keeps the result slot valid even if the test has already returned and dropped its
// own copy.
QCoro::Task<> keepAnswer(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> into)
{
    const bool answer = co_await std::move(task);
    into->emplace(answer);
}

// The area is built on the model that the base class provides. Members of a derived class are
// destroyed before its base, and in reverse order of declaration, so the tasks area goes first,
// then the routes, then the model.
struct TasksWorld : WorktreeWorld {
    TasksWorld()
    {
        tasks = makeTasksArea(*model);
        // Retries would otherwise wait in real time. This sleep finishes at once and ignores both
        // the duration and the token, so a test with several attempts stays well inside the QTRY
        // timeout.
        static_cast<AppModelTasksPorts*>(tasks->ports())
            ->setRetrySleep([](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<> { co_return; });
        // Four repositories give the ordering tests something to move, and "r1" is the one that
        // create() uses. The single worker "w1" in cluster "c1" is what a new placeholder is
        // expected to show.
        model->area<OrganisationArea>().setRepos({ taskRepo(QStringLiteral("r1")), taskRepo(QStringLiteral("r2")),
            taskRepo(QStringLiteral("r3")), taskRepo(QStringLiteral("r4")) });
        model->area<OrganisationArea>().setWorkers({ worker(QStringLiteral("w1"), QStringLiteral("c1")) });
        routes.install(fixture.service);
    }

    // The default prompt has two lines so that a test can tell the title from the full text: the
    // placeholder is named after the first line, "Fix the login". The returned bool tells whether
    // the creation was accepted, not whether the service has answered; that is followed through
    // isCreatingTask().
    bool create(const QString& prompt = QStringLiteral("Fix the login\nmore"),
        std::optional<QString> clusterId = std::nullopt, std::optional<TaskStart> start = std::nullopt)
    {
        ProviderSelection provider;
        provider.providerId = ProviderID { QStringLiteral("claude") };
        return tasks->createTask(
            QStringLiteral("r1"), prompt, std::nullopt, start, std::nullopt, provider, clusterId, {});
    }

    // Covers "r1" alone, which matches the repository fixed in create(). Attempts that failed or
    // lost their reply are in the list too, so its size counts tries rather than created tasks.
    QList<RecordedRequest> posts() const
    {
        return fixture.service.requests("POST", QStringLiteral("/api/repos/r1/tasks"));
    }

    // Keeps the order of the list, so comparing the result also shows where a task stands and not
    // merely that it is present.
    QStringList worktreeIds() const
    {
        QStringList ids;
        for (const Worktree& worktree : model->area<WorktreesArea>().worktrees())
            ids << worktree.id;
        return ids;
    }

    // Runs the task without blocking. QCoro coroutines start eagerly and go on after their Task
    // object is dropped, so the code up to the first real suspension has run when this returns.
    // The optional stays empty while the answer is open; a task that ends without suspending has
    // filled it already.
    std::shared_ptr<std::optional<bool>> start(QCoro::Task<bool> task)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        keepAnswer(std::move(task), answer);
        return answer;
    }

    FakeTaskRoutes routes;
    std::unique_ptr<TasksArea> tasks;
};

// Order is kept, because the ordering tests compare positions.
QStringList repoIds(const QList<Repo>& repos)
{
    QStringList ids;
    for (const Repo& repo : repos)
        ids << repo.id;
    return ids;
}

} // namespace

// Each test builds its own TasksWorld, so no lists, routes or recorded requests carry over. Qt
// Test runs the private slots, and a slot ending in _data supplies the rows for the test of the
// same name.
class TasksAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCreatedTaskShowsAtOnceThenTakesItsRealId()
    {
        TasksWorld world;
        // The delay keeps the creation open long enough for the checks on the placeholder; the
        // later QTRY_VERIFY waits for it to pass.
        world.routes.script().delayMs = 100;
        world.routeDetail(makeWorktree(QStringLiteral("wt-1")), {});
        QVERIFY(world.create());
        QVERIFY(world.tasks->isCreatingTask());
        // Copied rather than referenced, since the row is replaced once the reply arrives and its
        // id is still needed further down to check the request.
        const Worktree pending = world.model->area<WorktreesArea>().worktrees().first();
        QVERIFY(pending.id.startsWith(QStringLiteral("pending-task-")));
        QCOMPARE(pending.name, QStringLiteral("Fix the login"));
        QCOMPARE(pending.branch, QStringLiteral("Preparing branch\u2026"));
        QCOMPARE(pending.status, WorktreeStatus::provisioning);
        QCOMPARE(pending.workerId, QStringLiteral("w1"));
        QVERIFY(world.model->area<WorktreesArea>().pendingTaskWorktreeIDs().contains(pending.id));
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, pending.id);
        QVERIFY(!world.tasks->canArchive(pending));
        // One creation at a time.
        QVERIFY(!world.create(QStringLiteral("another")));
        // The refused second call must not leave a second placeholder behind.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().size(), 1);

        QTRY_VERIFY(!world.tasks->isCreatingTask());
        // Comparing the whole list proves that the placeholder was replaced and not kept next to
        // the real task.
        QCOMPARE(world.worktreeIds(), QStringList { QStringLiteral("wt-1") });
        QVERIFY(world.model->area<WorktreesArea>().pendingTaskWorktreeIDs().isEmpty());
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("wt-1"));
        // The chat is waited for separately because it may arrive after the creation has stopped
        // counting as running.
        QTRY_VERIFY(world.model->area<WorktreesArea>().selectedChat());
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("chat-wt-1"));
        QVERIFY(world.model->pendingMutationIDs().isEmpty());

        const QJsonObject body = world.posts().first().json().toObject();
        // "pending-task-" is 13 characters long, so mid(13) leaves the part after the prefix. That
        // part has to equal the id sent to the service, which ties the local row to the request.
        QCOMPARE(body.value(QStringLiteral("clientRequestId")).toString(), pending.id.mid(13));
        QVERIFY(!body.contains(QStringLiteral("attachments")));
        QVERIFY(!body.contains(QStringLiteral("baseBranch")));
        QCOMPARE(body.value(QStringLiteral("routing")).toObject().value(QStringLiteral("mode")).toString(),
            QStringLiteral("auto"));
    }

    void aSuccessWhileAnotherTaskIsShownLeavesTheSelection()
    {
        TasksWorld world;
        world.routes.script().delayMs = 100;
        // Passes a cluster and an explicit start, the opposite of the defaults in the previous
        // test. The body should then name cluster "c1" and a start of kind "branch", and still
        // carry no baseBranch.
        QVERIFY(world.create(QStringLiteral("Task"), QStringLiteral("c1"), TaskStart::branch(QStringLiteral("dev"))));
        const Worktree other = makeWorktree(QStringLiteral("other"));
        // The other task is appended after the placeholder. The expected result "wt-1", "other"
        // therefore shows that the real task takes over the placeholder's position instead of
        // moving to the end.
        world.area().replaceWorktrees(world.model->area<WorktreesArea>().worktrees() + QList<Worktree> { other });
        // Moves the selection away while the reply is still open. When the reply comes, neither
        // the selected task nor the selected chat may jump to the new one, or the user would lose
        // their place.
        world.model->area<WorktreesArea>().setSelectedWorktree(other);
        QTRY_VERIFY(!world.tasks->isCreatingTask());
        QCOMPARE(world.worktreeIds(), (QStringList { QStringLiteral("wt-1"), QStringLiteral("other") }));
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("other"));
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
        const QJsonObject body = world.posts().first().json().toObject();
        QCOMPARE(body.value(QStringLiteral("routing")).toObject().value(QStringLiteral("clusterId")).toString(),
            QStringLiteral("c1"));
        QVERIFY(!body.contains(QStringLiteral("baseBranch")));
        QCOMPARE(body.value(QStringLiteral("start")).toObject().value(QStringLiteral("kind")).toString(),
            QStringLiteral("branch"));
    }

    void aLostReplyIsRetriedUnderTheSameIdAndCreatesOneTask()
    {
        TasksWorld world;
        // The service creates the task but the client never sees the first answer, so the client
        // cannot know whether it worked. Sending the same clientRequestId again lets the service
        // recognise the repeat: at least two posts, yet one created task.
        world.routes.script().loseFirstReply = true;
        world.routeDetail(makeWorktree(QStringLiteral("wt-1")), {});
        QVERIFY(world.create());
        QTRY_VERIFY(!world.tasks->isCreatingTask());
        QCOMPARE(world.routes.lostReplies(), 1);
        QVERIFY(world.posts().size() >= 2);
        const QString firstId
            = world.posts().first().json().toObject().value(QStringLiteral("clientRequestId")).toString();
        for (const RecordedRequest& post : world.posts())
            QCOMPARE(post.json().toObject().value(QStringLiteral("clientRequestId")).toString(), firstId);
        QCOMPARE(world.routes.created().size(), 1);
        QCOMPARE(world.worktreeIds(), QStringList { QStringLiteral("wt-1") });
        QVERIFY(world.model->area<WorktreesArea>().pendingTaskWorktreeIDs().isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameIdAgain");
        // A 422 is a definite refusal, so the id is finished and the next attempt gets a new one.
        // After a 500 the task may or may not exist, so the id is kept and used again to avoid a
        // duplicate.
        QTest::newRow("certain") << 422 << false;
        QTest::newRow("uncertain") << 500 << true;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(bool, sameIdAgain);
        TasksWorld world;
        world.routes.script().failStatus = status;
        QVERIFY(world.create());
        QTRY_VERIFY(!world.tasks->isCreatingTask());
        QVERIFY(world.model->area<WorktreesArea>().worktrees().isEmpty());
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
        QVERIFY(world.model->area<WorktreesArea>().pendingTaskWorktreeIDs().isEmpty());
        QVERIFY(world.model->noticeMessage());
        // With 500, sameIdAgain is true and the pending ids must not be empty; with 422 it is
        // false and they must be. This remembered id is what the second create() below picks up or
        // not.
        QCOMPARE(world.model->pendingMutationIDs().isEmpty(), !sameIdAgain);

        const QString firstId
            = world.posts().last().json().toObject().value(QStringLiteral("clientRequestId")).toString();
        // Counted before the second call because the first one may have posted several times. If
        // it sent three posts, indexes 0 to 2 belong to it and at(3) is the first post of the new
        // attempt.
        const qsizetype sent = world.posts().size();
        QVERIFY(world.create());
        QTRY_VERIFY(!world.tasks->isCreatingTask());
        const QString secondId
            = world.posts().at(sent).json().toObject().value(QStringLiteral("clientRequestId")).toString();
        QCOMPARE(secondId == firstId, sameIdAgain);
    }

    void anAnswerAfterTheSessionMovedOnOnlyDropsThePendingId()
    {
        TasksWorld world;
        world.routes.script().delayMs = 150;
        QVERIFY(world.create());
        const QString pendingId = world.model->area<WorktreesArea>().worktrees().first().id;
        // Advancing the epoch while the reply is on its way makes that reply belong to an earlier
        // session. It may still clean up the pending ids, but must not put "wt-1" into lists that
        // the new session owns.
        world.model->epochBox()->advance();
        QTRY_VERIFY(!world.tasks->isCreatingTask());
        QVERIFY(world.model->area<WorktreesArea>().pendingTaskWorktreeIDs().isEmpty());
        // The lists belong to the session change; the answer does not touch them.
        QCOMPARE(world.worktreeIds(), QStringList { pendingId });
        QVERIFY(world.model->pendingMutationIDs().isEmpty());
    }

    // The create-task form holds what the user typed: it closes when the
    // session ends, so nothing of it is left over the sign-in screen.
    void theEndOfTheSessionClosesTheCreateTaskForm()
    {
        TasksWorld world;
        world.tasks->presenter().present(QStringLiteral("r1"), QStringLiteral("task"));
        QVERIFY(world.tasks->presenter().presentation());
        // The spy is created after present(), so the signal for opening is not counted and the
        // expected 1 stands for the closing alone.
        QSignalSpy changed(&world.tasks->presenter(), &CreateTaskPresenter::presentationChanged);
        finish(world.model->signOut());
        QVERIFY(!world.tasks->presenter().presentation());
        QCOMPARE(changed.count(), 1);
    }

    void thePlaceholderWorkerFollowsTheClusterThenTheStoredWorker()
    {
        TasksWorld world;
        world.model->area<OrganisationArea>().setWorkers({ worker(QStringLiteral("w1"), QStringLiteral("c1")),
            worker(QStringLiteral("w2"), QStringLiteral("c2"), false) });
        world.routes.script().delayMs = 50;
        QVERIFY(world.create(QStringLiteral("a"), QStringLiteral("c1")));
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().workerId, QStringLiteral("w1"));
        QTRY_VERIFY(!world.tasks->isCreatingTask());

        // The key has to be built exactly as the area builds it, from the origin and the
        // organisation "o1". The check on storedDesktopWorkerID() confirms the match first, so a
        // wrong key fails there and not in the placeholder check.
        const QString key = QStringLiteral("ZelmorDesktopWorkerID.")
            + desktopWorkerScopeDigest(world.model->origin().string, QStringLiteral("o1"));
        world.model->defaults().setValue(key, QStringLiteral("desk"));
        QCOMPARE(world.tasks->storedDesktopWorkerID(), std::optional<QString>(QStringLiteral("desk")));
        QVERIFY(world.create(QStringLiteral("b"), QStringLiteral("c2")));
        // "w2" belongs to cluster "c2", yet the stored id is shown, although no worker in the list
        // is called "desk".
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().workerId, QStringLiteral("desk"));
        QTRY_VERIFY(!world.tasks->isCreatingTask());
        const QJsonObject routing = world.posts().last().json().toObject().value(QStringLiteral("routing")).toObject();
        QCOMPARE(routing.value(QStringLiteral("mode")).toString(), QStringLiteral("cluster"));
        // The stored worker affects what the placeholder shows, not where the task runs: the
        // request names the cluster and leaves the worker open.
        QVERIFY(!routing.contains(QStringLiteral("preferredWorkerId")));
    }

    void archiveThenRestoreRunsInOrderAndKeepsTheLatest()
    {
        TasksWorld world;
        Worktree task = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ task });
        world.model->area<WorktreesArea>().setSelectedWorktree(task);
        Worktree archivedReply = task;
        archivedReply.status = WorktreeStatus::archived;
        archivedReply.archivedAt = 5;
        Worktree restoredReply = task;
        // A name that exists nowhere locally proves that the final row comes from the service's
        // reply and not from the local change made when the restore began.
        restoredReply.name = QStringLiteral("restored on the service");
        // The archive answer is held back for 150 ms while the restore answer has no delay. If
        // both were sent at once, the restore would be answered first, so this setup makes a
        // missing queue visible.
        world.fixture.service.route("POST", QStringLiteral("/api/worktrees/wa/archive"),
            FakeReply::json(QJsonObject { { QStringLiteral("worktree"), archivedReply.toJson() } }).withDelay(150));
        world.fixture.service.route("POST", QStringLiteral("/api/worktrees/wa/restore"),
            FakeReply::json(QJsonObject { { QStringLiteral("worktree"), restoredReply.toJson() } }));

        const auto archived = world.start(world.tasks->archiveWorktree(task));
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().status, WorktreeStatus::archived);
        QCOMPARE(world.model->area<WorktreesArea>().archivedToast()->id, QStringLiteral("wa"));
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
        // Takes the row from the list, which is already archived at this point, rather than the
        // earlier copy that still has its old status.
        const auto restored
            = world.start(world.tasks->restoreWorktree(world.model->area<WorktreesArea>().worktrees().first()));
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().status, WorktreeStatus::ready);
        QVERIFY(!world.model->area<WorktreesArea>().archivedToast());

        QTRY_VERIFY(archived->has_value() && restored->has_value());
        // The archive reports false even though the service accepted it, because the later restore
        // has overtaken it. Its late reply must not turn the row back to archived.
        QCOMPARE(**archived, false);
        QCOMPARE(**restored, true);
        QCOMPARE(
            world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("restored on the service"));
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().status, WorktreeStatus::ready);
        // Strictly one after the other: the restore left only after the archive was answered.
        QList<RecordedRequest> all;
        // Filters by path since the world may record other requests, which would upset the count
        // and the indexes below.
        for (const RecordedRequest& request : world.fixture.service.requests()) {
            if (request.path.startsWith(QLatin1String("/api/worktrees/wa/")))
                all << request;
        }
        QCOMPARE(all.size(), 2);
        QVERIFY(all.at(0).path.endsWith(QLatin1String("/archive")));
        QVERIFY(all.at(1).path.endsWith(QLatin1String("/restore")));
    }

    // Archiving clears what the workspace kept for the task: its in-app
    // browser tabs close, and every other task keeps its own.
    void archivingATaskClosesItsBrowserTabs()
    {
        TasksWorld world;
        // The area is added to the model's registry before archiving, so that the tasks area can
        // reach it when it clears the workspace. Two tabs on "wa" and one on "wb" show that the
        // clearing goes by task.
        BrowserArea& browsers = world.model->areaRegistry().add(makeBrowserArea(*world.model));
        const Worktree task = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ task, makeWorktree(QStringLiteral("wb")) });
        world.model->area<WorktreesArea>().setSelectedWorktree(task);
        browsers.openWorkspaceBrowser(QStringLiteral("wa"));
        browsers.openWorkspaceBrowser(QStringLiteral("wa"));
        browsers.openWorkspaceBrowser(QStringLiteral("wb"));
        // Taken before archiving because the entry for "wa" is empty afterwards, and each tab
        // still has to be asked whether it was closed.
        const QList<BrowserArea::Tab> tabs = browsers.browsersByWorktree().value(QStringLiteral("wa"));
        QCOMPARE(tabs.size(), qsizetype(2));
        QVERIFY(browsers.selectedWorkspaceBrowser());
        Worktree archivedReply = task;
        archivedReply.status = WorktreeStatus::archived;
        world.fixture.service.route("POST", QStringLiteral("/api/worktrees/wa/archive"),
            FakeReply::json(QJsonObject { { QStringLiteral("worktree"), archivedReply.toJson() } }));

        const auto archived = world.start(world.tasks->archiveWorktree(task));
        // No waiting comes before these checks: the tabs close as part of the local change, not
        // when the service replies.
        QVERIFY(browsers.browsersByWorktree().value(QStringLiteral("wa")).isEmpty());
        for (const BrowserArea::Tab& tab : tabs)
            QVERIFY(tab->isClosed());
        QVERIFY(!browsers.selectedWorkspaceBrowser());
        const QList<BrowserArea::Tab> kept = browsers.browsersByWorktree().value(QStringLiteral("wb"));
        QCOMPARE(kept.size(), qsizetype(1));
        QVERIFY(!kept.first()->isClosed());
        QTRY_VERIFY(archived->has_value());
        QCOMPARE(**archived, true);
    }

    void aFailedArchivePutsTheTaskBack()
    {
        TasksWorld world;
        const Worktree task = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ task });
        world.fixture.service.route("POST", QStringLiteral("/api/worktrees/wa/archive"),
            FakeReply::json(errorBody(QStringLiteral("locked")), 409));
        const auto archived = world.start(world.tasks->archiveWorktree(task));
        QTRY_VERIFY(archived->has_value());
        QCOMPARE(**archived, false);
        // Compares the whole task, so a rollback that restored the status but left another field
        // changed would fail.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first(), task);
        QVERIFY(!world.model->area<WorktreesArea>().archivedToast());
        QVERIFY(world.model->noticeMessage());
    }

    void tasksWithARunningChatOrStillPendingCannotBeArchived()
    {
        TasksWorld world;
        const Worktree task = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ task });
        Chat chat = makeChat(QStringLiteral("c1"), QStringLiteral("wa"));
        chat.status = ChatStatus::queued;
        world.model->area<ChatsArea>().setChatsByWorktree({ { QStringLiteral("wa"), { chat } } });
        QVERIFY(!world.tasks->canArchive(task));
        const auto answer = world.start(world.tasks->archiveWorktree(task));
        // Read without waiting: the refusal is decided before the coroutine suspends, so the
        // answer is present as soon as start() returns.
        QCOMPARE(*answer, std::optional<bool>(false));
        chat.status = ChatStatus::idle;
        // Set again because the area was given a copy; changing the local chat does not reach it.
        world.model->area<ChatsArea>().setChatsByWorktree({ { QStringLiteral("wa"), { chat } } });
        QVERIFY(world.tasks->canArchive(task));
        Worktree archived = task;
        archived.status = WorktreeStatus::archived;
        // The chat is idle by now, so the archived status alone is what blocks this one.
        QVERIFY(!world.tasks->canArchive(archived));
    }

    void aRefusedOrderIsRolledBackUnlessTheRepositoriesChanged_data()
    {
        QTest::addColumn<bool>("addRepoMeanwhile");
        QTest::newRow("same repositories") << false;
        QTest::newRow("a repository added meanwhile") << true;
    }
    void aRefusedOrderIsRolledBackUnlessTheRepositoriesChanged()
    {
        QFETCH(bool, addRepoMeanwhile);
        TasksWorld world;
        // The refusal comes 80 ms late, which leaves room to add "r5" between the move and the
        // rollback.
        world.fixture.service.route("PUT", QStringLiteral("/api/orgs/o1/repos/order"),
            FakeReply::json(errorBody(QStringLiteral("nope")), 409).withDelay(80));
        world.tasks->moveRepository(3, 0);
        QCOMPARE(repoIds(world.model->area<OrganisationArea>().repos()),
            (QStringList { QStringLiteral("r4"), QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3") }));
        if (addRepoMeanwhile)
            world.model->area<OrganisationArea>().setRepos(
                world.model->area<OrganisationArea>().repos() + QList<Repo> { taskRepo(QStringLiteral("r5")) });
        // The notice marks the moment the refusal has been handled; comparing the order earlier
        // could pass on the list as it was before the reply.
        QTRY_VERIFY(world.model->noticeMessage());
        // A rollback puts back the list saved before the move, r1 to r4. Once "r5" has been added,
        // that would delete it again, so the moved order is kept and "r5" stays at the end.
        const QStringList expected = addRepoMeanwhile
            ? QStringList { QStringLiteral("r4"), QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3"),
                  QStringLiteral("r5") }
            : QStringList { QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3"), QStringLiteral("r4") };
        QCOMPARE(repoIds(world.model->area<OrganisationArea>().repos()), expected);
    }

    void anAcceptedOrderTakesTheServicesOrder()
    {
        TasksWorld world;
        // The service's order r2, r1, r4, r3 differs from both the starting order and the moved
        // one, so the final comparison can pass only if the reply was applied.
        QJsonArray reply;
        for (const QString& id :
            { QStringLiteral("r2"), QStringLiteral("r1"), QStringLiteral("r4"), QStringLiteral("r3") })
            reply.append(taskRepo(id).toJson());
        world.fixture.service.route("PUT", QStringLiteral("/api/orgs/o1/repos/order"),
            FakeReply::json(QJsonObject { { QStringLiteral("repos"), reply } }));
        // The target is the index after the item has been taken out: removing r1 leaves r2, r3,
        // r4, and inserting at 2 gives r2, r3, r1, r4.
        world.tasks->moveRepository(0, 2);
        QCOMPARE(repoIds(world.model->area<OrganisationArea>().repos()),
            (QStringList { QStringLiteral("r2"), QStringLiteral("r3"), QStringLiteral("r1"), QStringLiteral("r4") }));
        QTRY_COMPARE(repoIds(world.model->area<OrganisationArea>().repos()),
            (QStringList { QStringLiteral("r2"), QStringLiteral("r1"), QStringLiteral("r4"), QStringLiteral("r3") }));
        // The full order is sent, all four ids, and not just the repository that moved.
        QCOMPARE(world.fixture.service.requests("PUT", QStringLiteral("/api/orgs/o1/repos/order"))
                     .first()
                     .json()
                     .toObject()
                     .value(QStringLiteral("repoIds"))
                     .toArray()
                     .size(),
            4);
        // Out of range or in place: nothing changes, nothing is sent.
        world.tasks->moveRepository(1, 1);
        world.tasks->moveRepository(0, 9);
        QCOMPARE(world.fixture.service.requests("PUT", QStringLiteral("/api/orgs/o1/repos/order")).size(), 1);
    }

    void startPointLoadsAskTheService()
    {
        TasksWorld world;
        FakeTaskRoutes::routeBranches(
            world.fixture.service, QStringLiteral("r1"), { QStringLiteral("main"), QStringLiteral("dev") });
        const auto branches = settle(world.tasks->loadBranches(QStringLiteral("r1")));
        QCOMPARE(*branches.value, (QList<QString> { QStringLiteral("main"), QStringLiteral("dev") }));
        // An unknown repository gives an empty list without asking the service, as the request
        // count of 0 confirms.
        const auto unknown = settle(world.tasks->loadBranches(QStringLiteral("nope")));
        QVERIFY(unknown.value->isEmpty());
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/repos/nope/branches")), 0);

        world.fixture.service.route("GET", QStringLiteral("/api/orgs/o1/linear/issues"),
            FakeReply::json(
                QJsonObject { { QStringLiteral("connected"), true }, { QStringLiteral("issues"), QJsonArray {} } }));
        // The blanks around the text are trimmed before sending, while the plus signs have to
        // survive. The decoded value alone cannot show how they travelled, because QUrlQuery
        // leaves a bare "+" as it is; that is why the raw query is checked as well.
        const auto issues = settle(world.tasks->loadLinearIssues(QStringLiteral("  C++ ")));
        QVERIFY(issues.value->connected);
        const RecordedRequest sent = world.fixture.service.requests().last();
        QCOMPARE(sent.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded), QStringLiteral("C++"));
        // "+" travels encoded, so that the service cannot read it as a space.
        QVERIFY(sent.rawQuery.contains("query=C%2B%2B"));

        world.fixture.service.route("GET", QStringLiteral("/api/repos/r1/pull-requests"),
            FakeReply::json(errorBody(QStringLiteral("down")), 503));
        // A 503 has to reach the caller as a failure. An empty list would look like a repository
        // without pull requests.
        const auto failed = settle(world.tasks->loadPullRequestOptions(QStringLiteral("r1")));
        QVERIFY(!failed.succeeded());
    }
};

// The moc output is included after the class because Q_OBJECT is used in a .cpp file, and the
// generated code needs the full class definition in front of it.
ZELMOR_REGISTER_TEST(TasksAreaTest)
#include "tst_TasksArea.moc"
