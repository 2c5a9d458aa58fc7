// A worker on this machine: the policy the model installs in the directory
// of local sessions, provisional chat events and their expiry, worktree
// changes, watching the selected worktree and the local cancel.

#include "ChatTestWorld.h"
#include "TestRegistry.h"
#include "app/AssistantModelHooks.h"
#include "app/LocalApiPort.h"
#include "app/LocalWorkerModelHooks.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/Job.h"
#include "networking/APIError.h"

#include <QJsonDocument>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {
// Several data rows spell these ids out as "w1" and "w2", so a changed value here must be changed
// there as well.
const QString workerA = QStringLiteral("w1");
const QString workerB = QStringLiteral("w2");

// A loopback session that records what it is asked.
class FakeLocalSession final : public LocalApiSessionPort {
public:
    // The grant comes back unchanged from grantWorktreeIds, so a test can choose between a set of
    // worktrees and no set at all (std::nullopt).
    explicit FakeLocalSession(QString workerId, std::optional<QSet<QString>> grant)
        : m_workerId(std::move(workerId))
        , m_grant(std::move(grant))
    { }
    QString workerId() const override { return m_workerId; }
    std::optional<QSet<QString>> grantWorktreeIds() const override { return m_grant; }
    // This and the three coroutines after it never suspend, and a QCoro task starts running when
    // it is called. The entry is therefore in calls as soon as the call returns, even if nobody
    // awaits the task.
    QCoro::Task<> watchWorktree(QString worktreeId) override
    {
        calls << QStringLiteral("watch ") + worktreeId;
        co_return;
    }
    QCoro::Task<> unwatchWorktree(QString worktreeId) override
    {
        calls << QStringLiteral("unwatch ") + worktreeId;
        co_return;
    }
    QCoro::Task<> subscribeChat(QString chatId) override
    {
        calls << QStringLiteral("subscribe ") + chatId;
        co_return;
    }
    QCoro::Task<> unsubscribeChat(QString chatId) override
    {
        calls << QStringLiteral("unsubscribe ") + chatId;
        co_return;
    }
    // The path is recorded exactly as it was passed in, which lets a test see its
    // percent-encoding. The query items are not kept.
    QCoro::Task<QByteArray> request(
        QString method, QString path, QList<QPair<QString, QString>> queryItems, QByteArray body) override
    {
        calls << method + QLatin1Char(' ') + path;
        bodies << body;
        Q_UNUSED(queryItems);
        // The call is recorded before the refusal, so a refused request still counts. The
        // exception is held by the task and reaches the caller when it awaits.
        if (refuse)
            throw APIError::missingCredentials();
        co_return QByteArray("{}");
    }

    QStringList calls;
    // Grows with request alone, while calls also takes watches and subscriptions, so the two lists
    // share indexes only when nothing but requests were made.
    QList<QByteArray> bodies;
    bool refuse = false;

private:
    QString m_workerId;
    std::optional<QSet<QString>> m_grant;
};

// A directory that hands out one prepared session and records the rest.
class FakeLocalDirectory final : public LocalApiDirectoryPort {
public:
    // Keeping the policy lets a test call its callbacks itself, in the place of a real directory.
    void install(LocalApiPolicy installed) override { policy = std::move(installed); }
    // The same prepared session is returned whatever the spec says, or null when a test gave none.
    // What the model asked for has to be read from specs.
    std::shared_ptr<LocalApiSessionPort> makeSession(LocalApiSessionSpec spec) override
    {
        specs << spec;
        return session;
    }
    QCoro::Task<std::shared_ptr<LocalApiSessionPort>> sessionForWorktree(
        QString worktreeId, std::optional<WorkerInfo>) override
    {
        asked << worktreeId;
        co_return std::shared_ptr<LocalApiSessionPort>(session);
    }
    std::shared_ptr<LocalApiSessionPort> readySession(const QString&, const std::optional<WorkerInfo>&) const override
    {
        return session;
    }
    // Empty unless a session was given and the test put the chat in followed, so both are needed
    // before an unsubscribe can reach the session.
    QList<std::shared_ptr<LocalApiSessionPort>> sessionsFollowing(const QString& chatId) const override
    {
        if (session && followed.contains(chatId))
            return { session };
        return {};
    }
    // Counts the call and leaves the session in place, so tests check the count and not the
    // session's state.
    void closeAll() override { ++closes; }

    QSet<QString> followed;

    LocalApiPolicy policy;
    // Null until LocalWorld::giveSession or a test sets it; tests that feed frames straight to the
    // area do without one.
    std::shared_ptr<FakeLocalSession> session;
    QList<LocalApiSessionSpec> specs;
    QStringList asked;
    int closes = 0;
};

// The local worker and assistant features, as far as the chats' local feed
// asks them: the directory of local sessions, and the assistant's open conversation.
struct LocalNeighbours {
    // Shared between the test and the doubles inside the model, so the directory can still be
    // examined after the model is destroyed.
    std::shared_ptr<FakeLocalDirectory> directory = std::make_shared<FakeLocalDirectory>();
    std::optional<QString> assistantChat;
    // Goes up with each makeLocalApiDirectory call. The directory object stays the same one, so
    // this count is the sole sign that a second was asked for.
    int directoriesMade = 0;
};

// Stands in for the local worker feature and hands out the directory held in the shared
// neighbours, so the test sees what the model does with it.
class FeedLocalWorker final : public LocalWorkerModelHooks {
public:
    explicit FeedLocalWorker(std::shared_ptr<LocalNeighbours> neighbours)
        : m_neighbours(std::move(neighbours))
    { }
    std::shared_ptr<LocalApiDirectoryPort> makeLocalApiDirectory() override
    {
        ++m_neighbours->directoriesMade;
        return m_neighbours->directory;
    }

private:
    std::shared_ptr<LocalNeighbours> m_neighbours;
};

class FeedAssistant final : public AssistantModelHooks {
public:
    explicit FeedAssistant(std::shared_ptr<LocalNeighbours> neighbours)
        : m_neighbours(std::move(neighbours))
    { }
    void noteChatEventsApplied(const QString&) override { }
    void resetAssistant() override { }
    // Read from the shared neighbours on each call, so a test may set assistantChat after the
    // model has been built.
    std::optional<QString> selectedAssistantChatId() const override { return m_neighbours->assistantChat; }

private:
    std::shared_ptr<LocalNeighbours> m_neighbours;
};

// The world's seams with the local worker and assistant doubles as the model's neighbours.
ChatWorldSeams localSeams(const std::shared_ptr<LocalNeighbours>& neighbours)
{
    ChatWorldSeams seams;
    // The lambda holds its own share of neighbours, so the doubles can be made whenever the world
    // runs it. Each is added as a pointer to its hook interface, not to its own class.
    seams.neighbours = [neighbours](AppModel& model) {
        model.areaRegistry().add(std::unique_ptr<LocalWorkerModelHooks>(std::make_unique<FeedLocalWorker>(neighbours)));
        model.areaRegistry().add(std::unique_ptr<AssistantModelHooks>(std::make_unique<FeedAssistant>(neighbours)));
    };
    return seams;
}

// The delivery id and sequence are the same in each frame, so the frames differ by chat and events
// alone.
LocalServerFrame provisionalFrame(const QString& chatId, const QList<ProvisionalChatEvent>& events)
{
    LocalChatProvisional frame;
    frame.chatId = chatId;
    frame.deliveryId = QStringLiteral("d1");
    frame.deliverySeq = 1;
    frame.events = events;
    return LocalServerFrame { frame };
}

// The frame and its summary carry separate worktree ids so that a test can make them disagree, as
// with a frame for wt1 holding a summary of wt2. The id lsnap_1 is what the test later looks for
// in the model's snapshot.
LocalServerFrame worktreeFrame(const QString& worktreeId, const QString& summaryWorktreeId)
{
    SnapshotSummary summary;
    summary.id = QStringLiteral("lsnap_1");
    summary.worktreeId = summaryWorktreeId;
    summary.branch = QStringLiteral("b");
    return LocalServerFrame { LocalServerFrame::WorktreeChanged { worktreeId, summary } };
}

// Joins a ChatWorld with the doubles it was built with, so a test can act on the model from one
// side and on the directory and session from the other.
struct LocalWorld {
    LocalWorld()
        : world({}, false, localSeams(neighbours))
    { }
    const ChatsState& chats() { return world.chats(); }
    ChatsArea& chatsArea() { return world.model->area<ChatsArea>(); }
    WorktreesArea& worktrees() { return world.model->area<WorktreesArea>(); }
    // Adds the worktree to those already listed before selecting it, so earlier ones stay listed.
    // It does not look for duplicates: selecting wt1, wt2 and wt1 again passes on three entries.
    // Without a chat, markSelected is not called.
    void select(const Worktree& worktree, const std::optional<Chat>& chat = std::nullopt)
    {
        QList<Worktree> listed = worktrees().worktrees();
        listed << worktree;
        worktrees().replaceWorktrees(listed);
        worktrees().setSelectedWorktree(worktree);
        if (chat)
            world.markSelected(*chat);
    }
    // Replaces whatever session the directory held. The returned pointer is the directory's own
    // object, so calls the model makes on it show up in the test's copy.
    std::shared_ptr<FakeLocalSession> giveSession(const QString& workerId, std::optional<QSet<QString>> grant)
    {
        neighbours->directory->session = std::make_shared<FakeLocalSession>(workerId, std::move(grant));
        return neighbours->directory->session;
    }
    QList<RecordedRequest> snapshotRequests(const QString& worktreeId)
    {
        return world.fixture.service.requests(
            "GET", QStringLiteral("/api/worktrees/") + worktreeId + QStringLiteral("/snapshot"));
    }

    // Must stay declared before world: members are initialised in declaration order, and world's
    // constructor is handed the doubles built from this one. In reverse order on destruction, the
    // model goes first.
    std::shared_ptr<LocalNeighbours> neighbours = std::make_shared<LocalNeighbours>();
    ChatWorld world;
};
} // namespace

// The tests call LocalFeedArea directly, or through the policy it installed in the fake directory,
// and then read the provisional entries, the watched worktrees or the session's recorded calls.
// localApi() makes the directory and installs the policy, so tests that use the policy or count
// closes call it first.
class TestChatLocalFeed : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first and then the slot of the same name once for each
    // row; the names given to QFETCH must match these columns.
    void provisionalEventsAreTakenOnlyForTheChatOnScreen_data()
    {
        QTest::addColumn<QString>("frameChat");
        QTest::addColumn<bool>("assistantShowsIt");
        QTest::addColumn<bool>("replaying");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("the selected chat") << chatA << false << false << true;
        QTest::newRow("another chat") << chatB << false << false << false;
        QTest::newRow("the assistant's open conversation") << chatB << true << false << true;
        QTest::newRow("the selected chat while it replays") << chatA << false << true << false;
    }
    void provisionalEventsAreTakenOnlyForTheChatOnScreen()
    {
        QFETCH(QString, frameChat);
        QFETCH(bool, assistantShowsIt);
        QFETCH(bool, replaying);
        QFETCH(bool, recorded);
        LocalWorld local;
        // Chat A is the selected one in each row, so the rows with chat B show what happens off
        // the selection: refused by itself, taken when the assistant has that chat open.
        local.world.markSelected(chatRecord(chatA));
        if (assistantShowsIt)
            local.neighbours->assistantChat = chatB;
        if (replaying)
            local.chatsArea().setChatReplaying(frameChat, true);
        // The entry's receivedAt is compared with this exact value, so the clock has to be set
        // before the frame is handled.
        local.world.fixture.clock.set(1'700'000'100'000);
        local.world.model->area<LocalFeedArea>().handleLocalServerFrame(
            provisionalFrame(frameChat, { provisionalEvent(frameChat, QStringLiteral("e1")) }), workerA);
        const auto& entries = local.chats().provisional.entriesByChat();
        QCOMPARE(entries.contains(frameChat), recorded);
        // An entry and a planned sweep go together: a refused frame must leave no sweep behind.
        QCOMPARE(local.world.model->area<LocalFeedArea>().provisionalSweepPending(), recorded);
        if (recorded) {
            QCOMPARE(entries.value(frameChat).first().receivedAt, 1'700'000'100'000);
            // The fold shows it at once.
            QVERIFY(local.world.waitForBlocks(frameChat));
        }
    }

    void aFrameThatAddsNothingSchedulesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("already held") << QStringLiteral("held");
        QTest::newRow("already confirmed") << QStringLiteral("confirmed");
        QTest::newRow("not provisional") << QStringLiteral("final");
    }
    // Each kind sets up a different reason for the frame's event e1 to be ignored; the same two
    // checks then follow for all three.
    void aFrameThatAddsNothingSchedulesNothing()
    {
        QFETCH(QString, kind);
        LocalWorld local;
        local.world.markSelected(chatRecord(chatA));
        // Recording through ChatsArea plans no sweep by itself, so one pending at the end could
        // only come from the frame.
        if (kind == QStringLiteral("held")) {
            local.chatsArea().recordProvisionalEvents(chatA, { provisionalEvent(chatA, QStringLiteral("e1")) }, 0);
        } else if (kind == QStringLiteral("confirmed")) {
            // The event is recorded and then confirmed by a chat event with the same id, e1. When
            // the frame brings e1 once more, the confirmed event must not return as a provisional
            // one.
            local.chatsArea().recordProvisionalEvents(chatA, { provisionalEvent(chatA, QStringLiteral("e1")) }, 0);
            ChatEvent confirming = agentText(chatA, 1, QStringLiteral("typing"));
            confirming.eventId = QStringLiteral("e1");
            local.chatsArea().confirmProvisionalEvents(chatA, { confirming });
        }
        // A copy and not a reference, since the state is compared with itself before and after the
        // frame.
        const ProvisionalTranscript before = local.chats().provisional;
        // The last argument of provisionalEvent is false for the "final" kind alone, so there the
        // frame carries an event that is not marked provisional.
        local.world.model->area<LocalFeedArea>().handleLocalServerFrame(
            provisionalFrame(chatA, { provisionalEvent(chatA, QStringLiteral("e1"), kind != QStringLiteral("final")) }),
            workerA);
        QVERIFY(local.chats().provisional == before);
        QVERIFY(!local.world.model->area<LocalFeedArea>().provisionalSweepPending());
    }

    void theSweepRemovesEntriesSixtySecondsOld()
    {
        LocalWorld local;
        local.chatsArea().recordProvisionalEvents(chatA, { provisionalEvent(chatA, QStringLiteral("old")) }, 1'000'000);
        local.chatsArea().recordProvisionalEvents(
            chatB, { provisionalEvent(chatB, QStringLiteral("young")) }, 1'000'001);
        // The ages are 60'000 ms for "old" and 59'999 ms for "young", so the limit is inclusive:
        // an entry goes when it is exactly sixty seconds old.
        local.world.model->area<LocalFeedArea>().sweepProvisional(1'060'000);
        QVERIFY(!local.chats().provisional.entriesByChat().contains(chatA));
        QVERIFY(local.chats().provisional.entriesByChat().contains(chatB));
        // The next sweep is planned for the young entry.
        QVERIFY(local.world.model->area<LocalFeedArea>().provisionalSweepPending());
    }

    void aPastExpiryIsSweptShortlyAfterwards()
    {
        LocalWorld local;
        local.world.markSelected(chatRecord(chatA));
        local.world.fixture.clock.set(1'000'000);
        local.world.model->area<LocalFeedArea>().handleLocalServerFrame(
            provisionalFrame(chatA, { provisionalEvent(chatA, QStringLiteral("e1")) }), workerA);
        QVERIFY(local.world.model->area<LocalFeedArea>().provisionalSweepPending());
        // The machine slept past the expiry: the sweep runs at its shortest delay.
        local.world.fixture.clock.set(1'000'000 + 61'000);
        // The pending sweep was planned by the earlier clock, and moving the fixture's clock does
        // not move it. Planning again finds the expiry of 1'060'000 already 1'000 ms past.
        local.world.model->area<LocalFeedArea>().scheduleProvisionalSweep();
        // QTRY_VERIFY gives up after five seconds by default, so a sweep that still waited out the
        // full minute would fail here.
        QTRY_VERIFY(local.chats().provisional.entriesByChat().isEmpty());
        // With no entry left there is nothing to expire, so no further sweep may be planned.
        QVERIFY(!local.world.model->area<LocalFeedArea>().provisionalSweepPending());
    }

    // The first row is the one that applies. The others each break one condition: the summary's
    // worktree, the pushing worker, or the worktree being listed at all.
    void worktreeChangesApplyOnlyFromTheWorktreesOwnWorker_data()
    {
        QTest::addColumn<QString>("frameWorktree");
        QTest::addColumn<QString>("summaryWorktree");
        QTest::addColumn<QString>("pushingWorker");
        QTest::addColumn<bool>("applied");
        QTest::newRow("its own worker") << "wt1"
                                        << "wt1"
                                        << "w1" << true;
        QTest::newRow("summary of another worktree") << "wt1"
                                                     << "wt2"
                                                     << "w1" << false;
        QTest::newRow("another worker") << "wt1"
                                        << "wt1"
                                        << "w2" << false;
        QTest::newRow("unlisted worktree") << "wt9"
                                           << "wt9"
                                           << "w1" << false;
    }
    void worktreeChangesApplyOnlyFromTheWorktreesOwnWorker()
    {
        QFETCH(QString, frameWorktree);
        QFETCH(QString, summaryWorktree);
        QFETCH(QString, pushingWorker);
        QFETCH(bool, applied);
        LocalWorld local;
        // No worker is named here, yet the rows count w1 as the worktree's own. Just wt1 is
        // listed, which makes wt9 unknown to the model.
        local.select(worktreeRecord(QStringLiteral("wt1")));
        local.world.model->area<LocalFeedArea>().handleLocalServerFrame(
            worktreeFrame(frameWorktree, summaryWorktree), pushingWorker);
        const std::optional<SnapshotSummary>& snapshot = local.world.model->area<WorktreesArea>().snapshot();
        // A refused change may leave no snapshot at all, so has_value() is checked before the id
        // is read.
        QCOMPARE(snapshot.has_value() && snapshot->id == QStringLiteral("lsnap_1"), applied);
    }

    void theModelWantsOnlyTheSelectedWorktreesWorker()
    {
        LocalWorld local;
        // With no worktree selected, no worker is wanted, not even the one that is wanted a moment
        // later.
        QVERIFY(!local.world.model->area<LocalFeedArea>().localApiWants(workerA));
        local.select(worktreeRecord(QStringLiteral("wt1"), workerA));
        QVERIFY(local.world.model->area<LocalFeedArea>().localApiWants(workerA));
        QVERIFY(!local.world.model->area<LocalFeedArea>().localApiWants(workerB));
    }

    // The selected worktree is wt1 in each row. The chat is subscribed only if it belongs to that
    // worktree, and the watch comes before the subscription. A grant that lists just wt2 gives
    // neither.
    void aReadySessionWatchesTheSelectedWorktreeWhenItsGrantListsIt_data()
    {
        QTest::addColumn<QStringList>("grant");
        QTest::addColumn<QString>("chatWorktree");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("granted, chat of the worktree")
            << QStringList { "wt1" } << "wt1" << QStringList { "watch wt1", "subscribe chat-a" };
        QTest::newRow("granted, chat of another worktree")
            << QStringList { "wt1" } << "wt2" << QStringList { "watch wt1" };
        QTest::newRow("not granted") << QStringList { "wt2" } << "wt1" << QStringList {};
    }
    void aReadySessionWatchesTheSelectedWorktreeWhenItsGrantListsIt()
    {
        QFETCH(QStringList, grant);
        QFETCH(QString, chatWorktree);
        QFETCH(QStringList, calls);
        LocalWorld local;
        local.select(worktreeRecord(QStringLiteral("wt1")), chatRecord(chatA, chatWorktree));
        const auto session = local.giveSession(workerA, QSet<QString>(grant.cbegin(), grant.cend()));
        // This installs the policy in the fake directory; before it, the directory holds a default
        // policy without the model's onReady.
        local.world.model->area<LocalFeedArea>().localApi();
        local.neighbours->directory->policy.onReady(workerA, session);
        QTRY_COMPARE(session->calls, calls);
        // The model's own record must agree with the session: wt1 counts as watched exactly in the
        // rows where calls are expected.
        QCOMPARE(local.world.model->area<LocalFeedArea>().locallyWatchedWorktrees().contains(QStringLiteral("wt1")),
            !calls.isEmpty());
    }

    void aSessionOfAnotherWorkerWatchesNothing()
    {
        LocalWorld local;
        local.select(worktreeRecord(QStringLiteral("wt1")));
        // The grant does list wt1, so the worker is the one reason left for refusing: the worktree
        // belongs to w1 and the session to w2.
        const auto session = local.giveSession(workerB, QSet<QString> { QStringLiteral("wt1") });
        local.world.model->area<LocalFeedArea>().localApiOnReady(workerB, session);
        // The ready callback is not awaited, so the watch is also run directly and to its end,
        // which makes the empty call list below conclusive for it.
        QCoro::waitFor(local.world.model->area<LocalFeedArea>().watchSelectedWorktree(session));
        QVERIFY(session->calls.isEmpty());
        QVERIFY(local.world.model->area<LocalFeedArea>().locallyWatchedWorktrees().isEmpty());
    }

    void theWatchTaskDropsASessionFoundAfterTheSelectionMoved()
    {
        LocalWorld local;
        const Worktree first = worktreeRecord(QStringLiteral("wt1"));
        local.select(first);
        const auto session = local.giveSession(workerA, QSet<QString> { QStringLiteral("wt1") });
        // This first run proves that the session can be watched. The second uses the same worktree
        // and again the current epoch, so the moved selection is what makes it do nothing.
        QCoro::waitFor(
            local.world.model->area<LocalFeedArea>().watchWorktreeTask(first, local.world.model->epochBox()->read()));
        QCOMPARE(session->calls, QStringList { "watch wt1" });
        // Cleared so that the final check sees the second run alone.
        session->calls.clear();
        local.select(worktreeRecord(QStringLiteral("wt2")));
        QCoro::waitFor(
            local.world.model->area<LocalFeedArea>().watchWorktreeTask(first, local.world.model->epochBox()->read()));
        QVERIFY(session->calls.isEmpty());
    }

    void closingTheSelectedWatchedWorktreesSessionRefreshesItOnce()
    {
        LocalWorld local;
        // Closing the session makes the model fetch the snapshot from the service, so the route
        // has to stand before that; a null snapshot is enough, as the request itself is what
        // counts.
        local.world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wt1/snapshot"),
            FakeReply::json(QJsonObject { { QStringLiteral("snapshot"), QJsonValue::Null } }));
        local.select(worktreeRecord(QStringLiteral("wt1"), workerA), chatRecord(chatA));
        // Going to wt2 and back lists both worktrees with their different workers while leaving
        // wt1 selected.
        local.select(worktreeRecord(QStringLiteral("wt2"), workerB));
        local.select(worktreeRecord(QStringLiteral("wt1"), workerA));
        // Both are marked as watched directly, so no session is needed.
        local.world.model->area<LocalFeedArea>().noteWatchedWorktree(QStringLiteral("wt1"));
        local.world.model->area<LocalFeedArea>().noteWatchedWorktree(QStringLiteral("wt2"));
        local.chatsArea().recordProvisionalEvents(chatA, { provisionalEvent(chatA, QStringLiteral("e1")) }, 0);

        // Closing w2's session must drop wt2, which belongs to that worker, and leave wt1 of w1
        // watched.
        local.world.model->area<LocalFeedArea>().localApiOnClose(workerB, {});
        QCOMPARE(local.world.model->area<LocalFeedArea>().locallyWatchedWorktrees(),
            QSet<QString> { QStringLiteral("wt1") });
        // The second argument names the chats the session was feeding; their provisional entries
        // go with it, since the closed session can no longer follow them up.
        local.world.model->area<LocalFeedArea>().localApiOnClose(workerA, { chatA });
        QVERIFY(local.world.model->area<LocalFeedArea>().locallyWatchedWorktrees().isEmpty());
        QVERIFY(local.chats().provisional.entriesByChat().isEmpty());
        QTRY_COMPARE(local.snapshotRequests(QStringLiteral("wt1")).size(), 1);
        // wt2 was watched as well but was not selected when its session closed, so it gets no
        // refresh.
        QVERIFY(local.snapshotRequests(QStringLiteral("wt2")).isEmpty());
    }

    void theLocalCancelPostsTheJobAndSwallowsARefusal()
    {
        LocalWorld local;
        const auto session = local.giveSession(workerA, std::nullopt);
        QCoro::waitFor(local.world.model->area<LocalFeedArea>().postLocalCancel(
            session, QStringLiteral("chat/a"), QStringLiteral("job-1")));
        // The slash in the chat id is sent as %2F, which keeps the id a single path segment;
        // unescaped, it would name another path.
        QCOMPARE(session->calls, QStringList { "POST /chats/chat%2Fa/cancel" });
        QCOMPARE(QJsonDocument::fromJson(session->bodies.first()).object(),
            (QJsonObject { { QStringLiteral("jobId"), QStringLiteral("job-1") } }));
        // waitFor rethrows what a task throws, so coming back normally shows that the refusal was
        // swallowed. The count of two shows that the request was still made.
        session->refuse = true;
        QCoro::waitFor(
            local.world.model->area<LocalFeedArea>().postLocalCancel(session, chatA, QStringLiteral("job-1")));
        QCOMPARE(session->calls.size(), 2);
        // An identifier that cannot be one path segment never reaches the worker.
        QCoro::waitFor(local.world.model->area<LocalFeedArea>().postLocalCancel(
            session, QStringLiteral(".."), QStringLiteral("job-1")));
        // Dots are not changed by percent-encoding, so ".." could not be made harmless the way the
        // slash was; it is dropped before the request and the count stays at two.
        QCOMPARE(session->calls.size(), 2);
    }

    void selectingAChatSubscribesItWithTheLocalWorker()
    {
        LocalWorld local;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        // The worktree is selected without a chat, so a subscription can come from nothing but the
        // chat selection below.
        local.select(worktree);
        const auto session = local.giveSession(workerA, QSet<QString> { worktree.id });
        // Selecting the chat loads its events from the service, so a page is prepared for that
        // request.
        local.world.routeEvents(chatA, [](const RecordedRequest&) {
            return FakeReply::json(pageJson(agentTexts(chatA, 1, 2), 2, ChatEventsCoverage { 1, 2 }));
        });
        // This is ChatWorld's select; LocalWorld's would go through markSelected instead.
        local.world.select(chatRecord(chatA));
        QTRY_COMPARE(session->calls, QStringList { "subscribe chat-a" });
    }

    void droppingAChatsFeedUnsubscribesItAndForgetsItsEntries()
    {
        LocalWorld local;
        const auto session = local.giveSession(workerA, std::nullopt);
        local.world.model->area<LocalFeedArea>().localApi();
        // Tells the fake directory that its session follows chat A. Chat B is left out, so
        // dropping its feed finds no session and adds no call.
        local.neighbours->directory->followed = { chatA };
        local.chatsArea().recordProvisionalEvents(chatA, { provisionalEvent(chatA, QStringLiteral("e1")) }, 0);
        local.world.model->area<ChatHistoryArea>().dropLocalChatFeed(chatA);
        QVERIFY(local.chats().provisional.entriesByChat().isEmpty());
        // Compared without waiting: the unsubscribe must have been issued by the time
        // dropLocalChatFeed returns.
        QCOMPARE(session->calls, QStringList { "unsubscribe chat-a" });
        local.world.model->area<ChatHistoryArea>().dropLocalChatFeed(chatB);
        QCOMPARE(session->calls.size(), 1);
    }

    void cancellingARunAlsoAsksTheLocalWorker()
    {
        LocalWorld local;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        local.select(worktree, chatRecord(chatA));
        const auto session = local.giveSession(workerA, QSet<QString> { worktree.id });
        // A running status for job-7 gives the chat a run to cancel; cancelRun is passed no id and
        // has to find this one.
        ChatEvent running = agentText(chatA, 1, QStringLiteral("x"));
        running.jobId = QStringLiteral("job-7");
        running.payload = ChatEvent::Payload::JobStatusUpdate { JobStatus::running, std::nullopt, std::nullopt };
        QVERIFY(local.world.model->area<ChatHistoryArea>().applyEventBatch({ running }, chatA, {}));
        // The service is asked to cancel too, so its route must exist; the local worker's request
        // is an addition and not a replacement.
        local.world.fixture.service.route(
            "POST", QStringLiteral("/api/chats/chat-a/cancel"), FakeReply::json(QJsonObject {}));
        QCoro::waitFor(local.world.model->area<ChatsArea>().cancelRun());
        // Waits because the local request may still be under way when cancelRun has finished.
        QTRY_COMPARE(session->calls, QStringList { "POST /chats/chat-a/cancel" });
        QCOMPARE(QJsonDocument::fromJson(session->bodies.first()).object().value(QStringLiteral("jobId")).toString(),
            QStringLiteral("job-7"));
    }

    // The audience and the worker's thumbprint are both required; each of the last two rows leaves
    // out one of them.
    void aSessionIsMadeOnlyFromACompleteDescriptor_data()
    {
        QTest::addColumn<bool>("audience");
        QTest::addColumn<bool>("thumbprint");
        QTest::newRow("complete") << true << true;
        QTest::newRow("no audience") << false << true;
        QTest::newRow("no thumbprint") << true << false;
    }
    void aSessionIsMadeOnlyFromACompleteDescriptor()
    {
        QFETCH(bool, audience);
        QFETCH(bool, thumbprint);
        LocalWorld local;
        local.giveSession(workerA, std::nullopt);
        // Starts with neither field set, and the row decides which are filled in.
        LoopbackTransportDescriptor descriptor;
        if (audience)
            descriptor.audience = QUrl(QStringLiteral("zelmor-local://w1"));
        if (thumbprint)
            descriptor.workerThumbprint = QStringLiteral("thumb");
        local.world.model->area<LocalFeedArea>().localApi();
        const auto made = local.neighbours->directory->policy.makeSession(
            workerA, descriptor, QUrl(QStringLiteral("http://127.0.0.1:7000/v1")));
        QCOMPARE(made != nullptr, audience && thumbprint);
        // An incomplete descriptor must be turned down before the directory is asked, so no spec
        // may have been recorded.
        QCOMPARE(local.neighbours->directory->specs.size(), audience && thumbprint ? 1 : 0);
        if (made) {
            // The spec has to carry the worker id, base URL and thumbprint through unchanged from
            // the arguments and the descriptor.
            const LocalApiSessionSpec& spec = local.neighbours->directory->specs.first();
            QCOMPARE(spec.workerId, workerA);
            QCOMPARE(spec.baseURL, QUrl(QStringLiteral("http://127.0.0.1:7000/v1")));
            QCOMPARE(spec.workerThumbprint, QStringLiteral("thumb"));
        }
    }

    void theInstalledPolicyAnswersNeutrallyOnceTheModelIsGone()
    {
        // Declared outside the block below so that the directory, the copied policy and the spec
        // outlive the model.
        auto neighbours = std::make_shared<LocalNeighbours>();
        LocalApiPolicy policy;
        LocalApiSessionSpec spec;
        {
            ChatWorld world({}, false, localSeams(neighbours));
            Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
            world.model->area<WorktreesArea>().setSelectedWorktree(worktree);
            WorkerInfo worker;
            worker.id = workerA;
            // Without a known worker, workerLookup would find nothing even while the model lives,
            // and the later check would prove nothing.
            world.model->area<OrganisationArea>().setWorkers({ worker });
            neighbours->directory->session = std::make_shared<FakeLocalSession>(workerA, std::nullopt);
            world.model->area<LocalFeedArea>().localApi();
            // Copied while the model is alive; after the block, these copied callbacks are what
            // gets called.
            policy = neighbours->directory->policy;
            // The same questions are answered positively here, so the neutral answers after the
            // block are due to the model's end and not to a poor setup.
            QVERIFY(policy.wants(workerA));
            QVERIFY(policy.workerLookup(workerA));
            LoopbackTransportDescriptor descriptor;
            descriptor.audience = QUrl(QStringLiteral("zelmor-local://w1"));
            descriptor.workerThumbprint = QStringLiteral("thumb");
            QVERIFY(policy.makeSession(workerA, descriptor, QUrl(QStringLiteral("http://127.0.0.1:7000"))));
            // Kept for its mintTicket callback, which also outlives the model.
            spec = neighbours->directory->specs.first();
        }
        QVERIFY(!policy.wants(workerA));
        QVERIFY(!policy.workerLookup(workerA));
        QVERIFY(!policy.makeSession(workerA, {}, {}));
        // These two return nothing, so the check is simply that calling them without a model does
        // no harm.
        policy.onPush(workerA, provisionalFrame(chatA, {}));
        policy.onClose(workerA, { chatA });
        // Minting must still finish, as a failure: a task that never ended would leave its caller
        // waiting. settle hands the error back as an outcome, so it can be examined instead of
        // thrown.
        const TaskOutcome<LocalSessionTicketResponse> ticket = settle(spec.mintTicket(workerA, spec.audience));
        const std::optional<APIError> error = ticket.errorAs<APIError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), APIError::Kind::missingCredentials);
    }

    void anOrganisationLoadClosesEverySession()
    {
        LocalWorld local;
        // Makes the directory first, so that there is one whose closeAll can be counted.
        local.world.model->area<LocalFeedArea>().localApi();
        local.world.model->area<LocalFeedArea>().noteWatchedWorktree(QStringLiteral("wt1"));
        local.world.model->area<LocalFeedArea>().closeLocalWorkerSessions();
        QCOMPARE(local.neighbours->directory->closes, 1);
        QVERIFY(local.world.model->area<LocalFeedArea>().locallyWatchedWorktrees().isEmpty());
    }

    void theEndOfASessionLeavesNothingOfItsFeed()
    {
        LocalWorld local;
        LocalFeedArea& feed = local.world.model->area<LocalFeedArea>();
        local.select(worktreeRecord(QStringLiteral("wt1")), chatRecord(chatA));
        // The next calls give the feed one piece of each kind of state: a directory, a watched
        // worktree, and a provisional entry with its planned sweep. The checks after the erase
        // then go through them.
        feed.localApi();
        feed.noteWatchedWorktree(QStringLiteral("wt1"));
        feed.handleLocalServerFrame(
            provisionalFrame(chatA, { provisionalEvent(chatA, QStringLiteral("e1")) }), workerA);
        QVERIFY(feed.provisionalSweepPending());

        local.world.model->eraseLocalSession(true, false);

        QCOMPARE(local.neighbours->directory->closes, 1);
        QVERIFY(feed.locallyWatchedWorktrees().isEmpty());
        QVERIFY(!feed.provisionalSweepPending());
        // The worker was wanted for the selected worktree, so this also shows that the erase
        // cleared that selection.
        QVERIFY(!feed.localApiWants(workerA));
        // The next session makes a directory of its own.
        feed.localApi();
        // One directory was made before the erase and one after it. Had the model kept the old
        // one, the count would still be 1.
        QCOMPARE(local.neighbours->directoriesMade, 2);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(TestChatLocalFeed)
#include "tst_ChatLocalFeed.moc"
