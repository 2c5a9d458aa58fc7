// The directory of loopback sessions against the fake worker: which workers
// are eligible, the marks a failed connect leaves, one connect shared by its
// callers, reconnects with backoff after a lost session, answers to failed
// requests, and closing everything.

#include "LocalWorkerWorld.h"
#include "TestRegistry.h"

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Waits for the coroutine in a nested event loop, so sockets and timers on this thread go on
// working meanwhile. It asks for wt1; tests about another worktree call the directory themselves.
// A null result means no session could be had.
std::shared_ptr<LocalApiSessionPort> sessionFor(LocalApiDirectory& directory, const WorkerInfo& worker)
{
    return QCoro::waitFor(directory.sessionForWorktree(u"wt1"_s, worker));
}

} // namespace

// Each test builds its own LocalWorkerWorld and then a directory from it. The order matters:
// locals are destroyed in reverse, so the directory goes before the world it was made from. The
// tests check both ends, what the directory answers and which frames the fake worker received.
class LocalApiDirectoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eligibility_data()
    {
        // The value, not the row name, selects the branch in eligibility(). A value that matches
        // no branch would leave the worker eligible and fail the row, so a new row needs a new
        // branch too.
        QTest::addColumn<QString>("change");
        QTest::newRow("offline") << u"offline"_s;
        QTest::newRow("no loopback descriptor") << u"no loopback"_s;
        QTest::newRow("not running") << u"stopped"_s;
        QTest::newRow("local API version 2") << u"version 2"_s;
        QTest::newRow("another computer") << u"other host"_s;
        // Host ids are compared exactly: the right id in capitals counts as another computer.
        QTest::newRow("host id in another case") << u"host case"_s;
        QTest::newRow("no audience") << u"no audience"_s;
        QTest::newRow("no thumbprint") << u"no thumbprint"_s;
        QTest::newRow("endpoint on another machine") << u"remote"_s;
    }

    void eligibility()
    {
        QFETCH(QString, change);
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        WorkerInfo worker = world.info();
        // The untouched worker must be eligible first; otherwise a row could pass for a reason
        // other than its one change.
        QVERIFY(directory->eligibleEndpoint(worker));
        // This refers into the optional that the "no loopback" branch resets, so nothing after the
        // chain of branches may use it.
        LoopbackTransportDescriptor& loopback = *worker.capabilities->loopbackTransport;
        if (change == "offline"_L1)
            worker.status = WorkerStatus::offline;
        else if (change == "no loopback"_L1)
            worker.capabilities->loopbackTransport.reset();
        else if (change == "stopped"_L1)
            loopback.state = u"stopped"_s;
        else if (change == "version 2"_L1)
            loopback.localApi->version = 2;
        else if (change == "other host"_L1)
            loopback.hostId = QString(26, u'z');
        else if (change == "host case"_L1)
            loopback.hostId = LocalMachineFixture::hostId().toUpper();
        else if (change == "no audience"_L1)
            loopback.audience.reset();
        else if (change == "no thumbprint"_L1)
            loopback.workerThumbprint.reset();
        else if (change == "remote"_L1)
            loopback.endpoint = QUrl(u"http://192.0.2.7:4000/x"_s);
        // The check and the session request must agree, and the missing hello shows that the
        // worker was turned down before any handshake began.
        QCOMPARE(directory->eligibleEndpoint(worker), std::nullopt);
        QCOMPARE(sessionFor(*directory, worker), nullptr);
        QCOMPARE(world.worker.framesOfType(u"local.hello"_s).size(), 0);
    }

    // Tells two marks apart. An unreachable worker is marked for 60 000 ms on the world's clock,
    // while one that refused the hello stays marked until closeAll(), however far the clock moves.
    void failedConnectsMarkTheEndpoint()
    {
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();

        world.worker.goAway();
        QCOMPARE(sessionFor(*directory, worker), nullptr);
        // Entries read as the worker's id, a colon and the chats the session followed. Nothing was
        // followed here, so nothing comes after the colon.
        QCOMPARE(world.closes, QStringList { u"w1:"_s });
        // The worker returns before the clock moves, so what still makes it ineligible is the mark
        // and not its absence.
        QVERIFY(world.worker.comeBack());
        // Tests the exact edge: at 59 999 ms the mark holds, and one more millisecond, 60 000 in
        // all, ends it.
        world.clock.advance(59'999);
        QCOMPARE(directory->eligibleEndpoint(worker), std::nullopt);
        world.clock.advance(1);
        QVERIFY(directory->eligibleEndpoint(worker));

        world.worker.setRejectCode(u"capacity"_s);
        QCOMPARE(sessionFor(*directory, worker), nullptr);
        world.worker.setRejectCode(QString());
        // An hour is sixty times the unreachable mark, and reconnectPending() is tried as well;
        // neither lifts a refusal, although the worker would now accept.
        world.clock.advance(3'600'000);
        directory->reconnectPending();
        QCOMPARE(directory->eligibleEndpoint(worker), std::nullopt);
        directory->closeAll();
        QVERIFY(sessionFor(*directory, worker));
    }

    void oneConnectForConcurrentCallers()
    {
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();
        // QCoro tasks start running when called, so both requests are under way before the first
        // waitFor() lets the event loop deliver anything. Waiting for the first before making the
        // second would only test the reuse of a finished session.
        QCoro::Task<std::shared_ptr<LocalApiSessionPort>> first = directory->sessionForWorktree(u"wt1"_s, worker);
        QCoro::Task<std::shared_ptr<LocalApiSessionPort>> second = directory->sessionForWorktree(u"wt1"_s, worker);
        const std::shared_ptr<LocalApiSessionPort> a = QCoro::waitFor(std::move(first));
        const std::shared_ptr<LocalApiSessionPort> b = QCoro::waitFor(std::move(second));
        QVERIFY(a);
        QCOMPARE(a, b);
        // Equal pointers alone would not rule out a second connect that was thrown away; the
        // single hello and the single ready notice do.
        QCOMPARE(world.worker.framesOfType(u"local.hello"_s).size(), 1);
        QCOMPARE(world.readies, QStringList { u"w1"_s });
        QCOMPARE(directory->readySession(u"wt1"_s, worker), a);
    }

    // readySession() answers at once from what is known, and asking it for a worktree outside the
    // grant also starts a renewal in the background. sessionForWorktree() waits for the outcome
    // instead.
    void grantsAreRefreshedOnceThenRefused()
    {
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();
        QVERIFY(sessionFor(*directory, worker));
        QCOMPARE(directory->readySession(u"wt2"_s, worker), nullptr);
        QCOMPARE(directory->readySession(u"wt2"_s, worker), nullptr);
        QTRY_COMPARE(world.worker.framesOfType(u"local.renew"_s).size(), 1);
        // QTRY_COMPARE stops as soon as the count reaches 1, so this pause gives a wrongly sent
        // second renewal time to show up before counting again.
        QTest::qWait(50);
        QCOMPARE(world.worker.framesOfType(u"local.renew"_s).size(), 1);
        QCOMPARE(QCoro::waitFor(directory->sessionForWorktree(u"wt2"_s, worker)), nullptr);

        // A worktree the refreshed grant lists is served.
        world.worker.grant({ u"wt1"_s, u"wt3"_s });
        // wt3 has not been refused before, so this request may renew the grant and finds the
        // worktree in the new one.
        QVERIFY(QCoro::waitFor(directory->sessionForWorktree(u"wt3"_s, worker)));
        QVERIFY(directory->readySession(u"wt3"_s, worker));
    }

    // Only an answer from the worker refuses a worktree; a renewal that got
    // no answer (or a late one, or a refusal of the renewal itself) leaves the
    // next read free to ask again, and the worktree is served once granted.
    void aGrantRefreshRefusesOnlyOnTheWorkersAnswer_data()
    {
        QTest::addColumn<QString>("renewal");
        // The first request for wt2 gives null in every row. This column says whether that null is
        // remembered as a refusal or the next read may ask again.
        QTest::addColumn<bool>("refused");
        QTest::newRow("answered without the worktree") << u"answered"_s << true;
        QTest::newRow("never answered") << u"silent"_s << false;
        QTest::newRow("answered after the wait ran out") << u"late"_s << false;
        QTest::newRow("renewal refused") << u"refused"_s << false;
        QTest::newRow("no ticket for it") << u"no ticket"_s << false;
    }

    // Runs in two halves: one renewal that goes as the row says, then a worker that grants wt2 and
    // answers promptly. Only the second half tells a remembered refusal from a passing failure.
    void aGrantRefreshRefusesOnlyOnTheWorkersAnswer()
    {
        QFETCH(QString, renewal);
        QFETCH(bool, refused);
        LocalWorkerWorld world;
        // A refused renewal counts as answered here because its reply comes promptly; this flag
        // only decides how long the wait may be, not whether wt2 is refused.
        const bool answered = renewal == "answered"_L1 || renewal == "refused"_L1;
        // A wait that must run out is short; one that is answered has time to spare.
        if (!answered)
            world.timings.renewWait = 300ms;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();
        const std::shared_ptr<LocalApiSessionPort> session = sessionFor(*directory, worker);
        QVERIFY(session);

        // The misbehaviour starts only once the session is open. A reject code set earlier would
        // refuse the hello too, and there would be no session to renew.
        if (renewal == "silent"_L1 || renewal == "late"_L1)
            world.worker.holdRenewals();
        else if (renewal == "refused"_L1)
            world.worker.setRejectCode(u"rate_limited"_s);
        world.ticketFails = renewal == "no ticket"_L1;
        QCOMPARE(QCoro::waitFor(directory->sessionForWorktree(u"wt2"_s, worker)), nullptr);
        // Without a ticket the renewal fails before anything is sent, hence no frame; in the other
        // rows exactly one reached the worker.
        QCOMPARE(world.worker.framesOfType(u"local.renew"_s).size(), renewal == "no ticket"_L1 ? 0 : 1);
        if (renewal == "late"_L1) {
            // The answer comes once nobody waits for it any more.
            world.worker.releaseRenewals();
            // Lets the late answer arrive and be dealt with before the second half changes the
            // worker's behaviour.
            QTest::qWait(50);
        }

        // The worker now grants the worktree and answers at once (what it held unanswered stays so).
        world.worker.releaseRenewals(false);
        world.worker.setRejectCode(QString());
        world.ticketFails = false;
        world.worker.grant({ u"wt1"_s, u"wt2"_s });
        // Counting from here keeps the checks below independent of the row: "no ticket" starts at
        // 0 and the others at 1.
        const qsizetype renewals = world.worker.framesOfType(u"local.renew"_s).size();
        if (refused) {
            QCOMPARE(directory->readySession(u"wt2"_s, worker), nullptr);
            QCOMPARE(QCoro::waitFor(directory->sessionForWorktree(u"wt2"_s, worker)), nullptr);
            // Nothing is expected to happen, so there is no condition to wait for; the pause gives
            // an unwanted renewal time to arrive.
            QTest::qWait(50);
            QCOMPARE(world.worker.framesOfType(u"local.renew"_s).size(), renewals);
        } else {
            // The next read asks again (and goes to the service this once).
            QCOMPARE(directory->readySession(u"wt2"_s, worker), nullptr);
            // This polls readySession() until the grant is in. The count below then shows that the
            // repeated calls did not each send a renewal: "silent", for example, goes from 1 to 2.
            QTRY_COMPARE(directory->readySession(u"wt2"_s, worker), session);
            QCOMPARE(world.worker.framesOfType(u"local.renew"_s).size(), renewals + 1);
            QCOMPARE(QCoro::waitFor(directory->sessionForWorktree(u"wt2"_s, worker)), session);
        }
    }

    // A first connect that fails for a passing reason marks the endpoint for
    // a minute; once the mark ends, or at once on a wake or an activation,
    // the worker is tried again while it is still wanted, and the owner hears
    // when its session is ready.
    void aWorkerAwayAtTheFirstConnectIsTriedAgain_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("the mark ends") << u"mark ends"_s;
        QTest::newRow("activation") << u"activation"_s;
    }

    // Both rows share the failed start and the same end; they differ in whether the planned sleep
    // runs out or reconnectPending() cuts it short.
    void aWorkerAwayAtTheFirstConnectIsTriedAgain()
    {
        QFETCH(QString, when);
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();

        world.worker.goAway();
        QCOMPARE(sessionFor(*directory, worker), nullptr);
        QVERIFY(directory->hasPendingRetry(u"w1"_s));
        // The world records the delays asked for, so the planned minute can be checked without
        // waiting for it. It equals the length of the mark.
        QCOMPARE(world.sleeps, QList<qint64> { 60'000 });
        QVERIFY(world.readies.isEmpty());

        QVERIFY(world.worker.comeBack());
        if (when == "mark ends"_L1) {
            // The clock and the sleeps are moved separately. The clock goes first, so that the
            // mark is over by the time the sleeping retry wakes.
            world.clock.advance(60'000);
            world.passSleeps();
        } else {
            // The clock has not moved, so by time alone the mark would still stand; the retry must
            // go ahead regardless.
            directory->reconnectPending();
        }
        QTRY_COMPARE(world.readies, QStringList { u"w1"_s });
        QVERIFY(!directory->hasPendingRetry(u"w1"_s));
        QVERIFY(directory->readySession(u"wt1"_s, worker));
        // The attempt made while the worker was away never reached it, so the one hello belongs to
        // the retry.
        QCOMPARE(world.worker.framesOfType(u"local.hello"_s).size(), 1);
    }

    // Follows a retry through a second failure, and then through a wake at which the worker is
    // reachable but no longer wanted.
    void aRetryThatFailsAgainPlansTheNextOne()
    {
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();
        world.worker.goAway();
        QCOMPARE(sessionFor(*directory, worker), nullptr);

        // Still away when the mark ends: marked again, and tried again after that.
        world.clock.advance(60'000);
        world.passSleeps();
        QTRY_COMPARE(world.sleeps.size(), 2);
        // Retries after a failed first connect keep the same 60 000 ms, unlike the growing delays
        // after a lost session.
        QCOMPARE(world.sleeps.last(), qint64(60'000));
        QVERIFY(directory->hasPendingRetry(u"w1"_s));
        QCOMPARE(directory->eligibleEndpoint(worker), std::nullopt);

        // Nobody wants the worker when the mark ends: its endpoint is free again, and nothing connects.
        world.wanted = false;
        // With the worker back, a connect would succeed; so the absence of a hello below means
        // that none was tried.
        QVERIFY(world.worker.comeBack());
        world.clock.advance(60'000);
        world.passSleeps();
        QTRY_VERIFY(!directory->hasPendingRetry(u"w1"_s));
        QVERIFY(directory->eligibleEndpoint(worker));
        QTest::qWait(50);
        QVERIFY(world.readies.isEmpty());
        QCOMPARE(world.worker.framesOfType(u"local.hello"_s).size(), 0);
    }

    // A refusal is not a passing failure and plans nothing. An absent worker does plan a retry,
    // which closeAll() must cancel.
    void refusalsAndClosingEverythingPlanNoRetry()
    {
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();
        world.worker.setRejectCode(u"capacity"_s);
        QCOMPARE(sessionFor(*directory, worker), nullptr);
        QVERIFY(!directory->hasPendingRetry(u"w1"_s));
        QVERIFY(world.sleeps.isEmpty());

        world.worker.setRejectCode(QString());
        // Clears the mark the refusal left; with it in place the next request would not try to
        // connect, and no retry could be planned.
        directory->closeAll();
        world.worker.goAway();
        QCOMPARE(sessionFor(*directory, worker), nullptr);
        QVERIFY(directory->hasPendingRetry(u"w1"_s));
        directory->closeAll();
        QVERIFY(!directory->hasPendingRetry(u"w1"_s));
        QVERIFY(world.worker.comeBack());
        // Ends the sleep of the cancelled retry while the worker is reachable, the case in which a
        // leftover retry would open a session after everything was closed.
        world.passSleeps();
        QTest::qWait(50);
        QVERIFY(world.readies.isEmpty());
    }

    void lostSessionsReconnectWithBackoff()
    {
        LocalWorkerWorld world;
        // The first three sleeps pass at once and the fourth is held. Reconnects after 2000, 4000
        // and 8000 ms thus fail quickly, and the one planned after 16 000 ms stays pending.
        world.quickSleeps = 3;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();
        QVERIFY(sessionFor(*directory, worker));

        world.worker.goAway();
        QTRY_COMPARE(world.sleeps.size(), 4);
        QCOMPARE(world.sleeps, (QList<qint64> { 2000, 4000, 8000, 16000 }));
        QCOMPARE(directory->readySession(u"wt1"_s, worker), nullptr);

        // Back again: the pending reconnect runs at once on wake and the backoff starts over.
        QVERIFY(world.worker.comeBack());
        directory->reconnectPending();
        QTRY_VERIFY(directory->readySession(u"wt1"_s, worker));
        QCOMPARE(directory->reconnectAttempts(u"w1"_s), 0);
        // Drops the notices of the sessions opened so far, so that the last check sees only what
        // follows.
        world.readies.clear();

        // Nobody wants the worker any more: a lost session is not reconnected.
        world.wanted = false;
        // The limit counts all sleeps since the start: four are on record, so 5 lets just the next
        // one pass at once.
        world.quickSleeps = world.sleeps.size() + 1;
        world.worker.goAway();
        QTRY_COMPARE(world.sleeps.size(), 5);
        // Back at 2000 and not 32 000, because the successful reconnect reset the count of
        // attempts.
        QCOMPARE(world.sleeps.last(), qint64(2000));
        // The reconnect is still planned when the session is lost; whether anyone wants the worker
        // is settled when its sleep ends.
        QTRY_VERIFY(!directory->hasPendingReconnect(u"w1"_s));
        QVERIFY(world.readies.isEmpty());
    }

    void failedRequests_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("closes");
        // The number of local.renew frames expected after the failure; only a 403 that names the
        // missing grant asks for a new one.
        QTest::addColumn<int>("renewals");
        // The arbitrary code shows that a 401 closes the session whatever code comes with it.
        QTest::newRow("401") << 401 << u"anything"_s << true << 0;
        QTest::newRow("403 not granted") << 403 << u"worktree_not_granted"_s << false << 1;
        QTest::newRow("403 otherwise") << 403 << u"forbidden"_s << false << 0;
        QTest::newRow("500") << 500 << u"http_500"_s << false << 0;
        // Status 0 stands for a request that got no HTTP answer, and makes the test build a
        // transport failure.
        QTest::newRow("transport") << 0 << u"lost"_s << true << 0;
    }

    void failedRequests()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, closes);
        QFETCH(int, renewals);
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();
        // The port type does not offer the state checked below, so the test needs the concrete
        // session.
        const auto session = std::dynamic_pointer_cast<LocalApiSession>(sessionFor(*directory, worker));
        QVERIFY(session);
        const LocalApiFailure failure = status ? LocalApiFailure::http(status, code) : LocalApiFailure::transport(code);
        QCoro::waitFor(directory->handleRequestFailure(std::make_exception_ptr(failure), u"wt9"_s, worker));
        QCOMPARE(session->state().kind == LocalApiSession::State::Kind::closed, closes);
        if (closes) {
            // The reason comes from the kind of failure, not from its code: "anything" becomes
            // "unauthorized" and "lost" becomes "request_transport".
            QCOMPARE(session->state().reason, status ? u"unauthorized"_s : u"request_transport"_s);
            // Closing after a failed request is treated like a lost session, so a reconnect is
            // planned.
            QVERIFY(directory->hasPendingReconnect(u"w1"_s));
        }
        QCOMPARE(world.worker.framesOfType(u"local.renew"_s).size(), renewals);
    }

    void closeAllForgetsEverything()
    {
        LocalWorkerWorld world;
        const auto directory = world.makeDirectory();
        const WorkerInfo worker = world.info();
        const std::shared_ptr<LocalApiSessionPort> session = sessionFor(*directory, worker);
        QVERIFY(session);
        QCoro::waitFor(session->subscribeChat(u"c1"_s));
        QCOMPARE(directory->sessionsFollowing(u"c1"_s), QList { session });
        directory->closeAll();
        // The session is reported closed together with the chat it followed, so the owner can tell
        // which chats lost their source.
        QCOMPARE(world.closes, QStringList { u"w1:c1"_s });
        // A deliberate close plans no reconnect and leaves no mark, so the worker can be used
        // again at once.
        QVERIFY(!directory->hasPendingReconnect(u"w1"_s));
        QVERIFY(directory->eligibleEndpoint(worker));
        QCOMPARE(directory->readySession(u"wt1"_s, worker), nullptr);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(LocalApiDirectoryTest)

} // namespace zelmor::test

#include "tst_LocalApiDirectory.moc"
