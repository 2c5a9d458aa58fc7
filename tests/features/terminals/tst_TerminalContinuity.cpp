/*
 * Checks that a terminal keeps its input numbering, output and saved screen when its transport,
 * process, organisation or sign-in changes. The tests play the relay's part by handing frames to
 * the terminals area, and a fake direct worker plays the other end of the loopback route. What the
 * area sends, caches and encrypts is read back through the world's ports, which also hold the
 * conditions that a test alters. Opening goes in a fixed order: open, measure, then the created
 * frame, then the attached frame. Saving and restoring are asynchronous, so tests wait for the
 * cache to drain before they look at the stores.
 */
#include "DirectTransportWorld.h"
#include "TerminalTestWorld.h"
#include "TestRegistry.h"
#include "app/LocalHostIdentity.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The terminals area whose worker offers a loopback route to the fake
// direct worker (on this computer, by its host id).
struct DirectModelWorld {
    // Declared first, so it is set up before the world is built and torn down after it.
    LocalHostFixture host;
    TerminalTestWorld world;
    // The listening end of the route. It is distinct from world.ports->worker, which is the
    // description the area reads status and capabilities from.
    std::unique_ptr<FakeTerminalDirectWorker> worker;
    // Shared with the ports, while its own worker pointer is raw. Whoever replaces the worker must
    // set that pointer again, as offerRoute does.
    std::shared_ptr<FakeTerminalDirectTickets> tickets = std::make_shared<FakeTerminalDirectTickets>();

    // The ports get the same tickets object that offerRoute changes later, so a route offered
    // after construction still reaches the area.
    DirectModelWorld()
    {
        world.ports->tickets = tickets;
        world.ports->now = QDateTime::currentMSecsSinceEpoch();
    }

    // Listens for the terminal the area opens next ("term_" ids are random).
    void offerRoute(const QString& terminalId)
    {
        // A second call destroys the previous worker. The url is read only after listen() has
        // succeeded. A failed QVERIFY returns from this helper alone: the caller carries on
        // without a route, and its own checks then fail.
        worker = std::make_unique<FakeTerminalDirectWorker>(terminalId);
        QVERIFY(worker->listen());
        tickets->worker = worker.get();
        world.ports->worker->capabilities->loopbackTransport = loopbackDescriptor(worker->url());
    }

    // Opens a shell; it attaches over the relay and then goes direct
    // (unless the route is offered only after the attach).
    TerminalWorkspaceSession* openDirect(bool routeFirst = true)
    {
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        TerminalWorkspaceSession* session = world.area->terminalSessions().constLast();
        // Gives the surface a size of 80 by 24, and the event pass lets whatever that queued run
        // before any frame arrives.
        session->surface()->session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        QCoreApplication::processEvents();
        const QString terminalId = *session->state().terminalId;
        if (routeFirst)
            offerRoute(terminalId);
        // The created frame has to come before the attached one. With routeFirst the route is
        // already in the worker's capabilities at this point, so the attach can lead straight to a
        // direct transport.
        world.area->handleTerminalFrame(created(terminalId, 1));
        world.area->handleTerminalFrame(attached(terminalId, 1, -1));
        // Offered this late, the route was not there when the attach was handled. The session is
        // then open over the relay with no transport, and the caller has to ask for one through
        // connectDirectTerminal.
        if (!routeFirst)
            offerRoute(terminalId);
        return session;
    }

    // Null when the area holds no direct transport for the terminal. The session must already have
    // a terminal id, since the optional is dereferenced unchecked.
    DirectTerminalTransport* transport(TerminalWorkspaceSession* session) const
    {
        return world.area->directTerminal(*session->state().terminalId);
    }
    // Looks the transport up again on every poll, because a reconnect can replace the object while
    // this waits. The wait runs the event loop, which the connection needs, and gives up with
    // false after five seconds.
    bool waitDirect(TerminalWorkspaceSession* session)
    {
        return QTest::qWaitFor(
            [&] { return transport(session) && transport(session)->state() == DirectTerminalTransport::State::direct; },
            5000);
    }
    // A surface without text yet reads as an empty string, so callers can poll this with
    // contains().
    QString screen(TerminalWorkspaceSession* session) const
    {
        return session->surface()->session()->visibleText().value_or(QString());
    }
};

// Input numbers in the order the frames were sent over the relay. A frame without inputSeq would
// read as 0, the default of toInteger().
QList<qint64> relayedSequences(const TerminalTestPorts& ports)
{
    QList<qint64> out;
    for (const QJsonObject& frame : ports.sentOf(QStringLiteral("terminal.input")))
        out.append(frame.value(QLatin1String("inputSeq")).toInteger());
    return out;
}

// The counterpart for input that reached the fake worker directly. Together the two lists show
// which path took which keystroke.
QList<qint64> directSequences(const FakeTerminalDirectWorker& worker)
{
    QList<qint64> out;
    for (const auto& input : worker.inputs())
        out.append(input.first);
    return out;
}

// Reads back through the cache itself, so a record counts only if it can be loaded again under its
// scope. The scope must exist for the worktree, as it is dereferenced unchecked.
QList<CachedTerminalSession> stored(TerminalTestPorts& ports, const QString& worktreeId = QStringLiteral("wt-1"))
{
    return QCoro::waitFor(ports.cache->load(*ports.terminalCacheScope(worktreeId)));
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, where there is one. Every test builds its own world, so none depends on what another
// left behind.
class TerminalContinuityTest : public QObject {
    Q_OBJECT

private slots:
    // ---- direct transports in the model ----

    void directTransportOnlyWhereItCanRun_data()
    {
        // The condition strings are matched by hand in the test. An empty or misspelt one changes
        // nothing, so a new row needs a branch there too.
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("direct");
        QTest::newRow("attached and open") << "" << true;
        QTest::newRow("second lifecycle off") << "v1" << false;
        QTest::newRow("realtime link down") << "disconnected" << false;
        QTest::newRow("worker offline") << "offline" << false;
        QTest::newRow("no usable route") << "noRoute" << false;
        QTest::newRow("another worktree selected") << "otherWorktree" << false;
        QTest::newRow("terminal recovering") << "recovering" << false;
    }

    // Attaches without a route first, so that the explicit connect below is the only thing that
    // can create a transport. Each row spoils a single condition, so a refusal can be traced to
    // it.
    void directTransportOnlyWhereItCanRun()
    {
        QFETCH(QString, condition);
        QFETCH(bool, direct);
        DirectModelWorld model;
        TerminalWorkspaceSession* session = model.openDirect(false);
        QVERIFY(!model.transport(session));
        if (condition == QLatin1String("v1"))
            model.world.ports->v2 = false;
        else if (condition == QLatin1String("disconnected"))
            model.world.ports->state = ConnectionState::reconnecting;
        else if (condition == QLatin1String("offline"))
            model.world.ports->worker->status = WorkerStatus::offline;
        else if (condition == QLatin1String("noRoute"))
            model.world.ports->worker->capabilities->loopbackTransport->hostId
                = QStringLiteral("host-id-of-another-machine");
        else if (condition == QLatin1String("otherWorktree"))
            model.world.ports->worktree = terminalTestWorktree(QStringLiteral("wt-2"));
        else if (condition == QLatin1String("recovering"))
            session->setStatus(TerminalStatus::recovering());
        // In the "noRoute" row the descriptor is still present, but it names another host: a
        // loopback address is of use only on the computer whose id it carries.
        model.world.area->connectDirectTerminal(session);
        QCOMPARE(model.transport(session) != nullptr, direct);
    }

    // The "loopback" row is the only one that expects the host id to be read again. In the other
    // rows the remembered id must survive the refresh.
    void refreshFollowsTheSecondLifecycle_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("usable"); // the second lifecycle after the change
        QTest::addColumn<bool>("hostReadAgain");
        QTest::newRow("nothing changed") << "" << true << false;
        QTest::newRow("the service no longer announces it") << "v1" << false << false;
        QTest::newRow("the worker went offline") << "offline" << false << false;
        QTest::newRow("the worker lacks encrypted history") << "noHistory" << false << false;
        QTest::newRow("the worker's loopback descriptor changed") << "loopback" << true << true;
    }

    // Each refresh brings the terminals in line with what changed, and only
    // with that: no change attaches nothing; a lifecycle that is no longer
    // usable stops the direct transports and detaches the open terminals,
    // which attach again once it is back; new descriptors reconnect.
    void refreshFollowsTheSecondLifecycle()
    {
        QFETCH(QString, change);
        QFETCH(bool, usable);
        QFETCH(bool, hostReadAgain);
        DirectModelWorld model;
        TerminalTestWorld& world = model.world;
        TerminalWorkspaceSession* session = model.openDirect();
        const QString terminalId = *session->state().terminalId;
        QVERIFY(model.waitDirect(session));
        // The first refresh finds the lifecycle usable and attaches.
        world.area->terminalCapabilitiesChanged();
        // A refresh that attaches leaves the session waiting for its answer, so the test has to
        // supply another attached frame before the terminal is open again.
        QCOMPARE(session->state().status, TerminalStatus::attaching());
        world.area->handleTerminalFrame(attached(terminalId, 1, -1));
        QVERIFY(model.waitDirect(session));
        // The baseline for the counts below, taken once the opening attach and the one from the
        // first refresh have both been sent.
        const qsizetype attaches = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        QCOMPARE(LocalHostIdentity::current(world.ports->now), testHostId);
        // Another identity from now on: seen only if the memo is forgotten.
        const QString otherHost = QStringLiteral("another-host-identifier-0123");
        // Overwrites the id file while the old id is still remembered. Closing it flushes the
        // buffer, so the refresh below cannot find a half-written id.
        QFile file(QString::fromUtf8(qgetenv("HOME")) + QStringLiteral("/.zelmor/host-id"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(otherHost.toUtf8());
        file.close();

        if (change == QLatin1String("v1"))
            world.ports->v2 = false;
        else if (change == QLatin1String("offline"))
            world.ports->worker->status = WorkerStatus::offline;
        else if (change == QLatin1String("noHistory"))
            world.ports->worker->capabilities->terminal->encryptedHistoryV1 = false;
        else if (change == QLatin1String("loopback"))
            world.ports->worker->capabilities->loopbackTransport->hostId = otherHost; // the worker moved here
        world.area->terminalCapabilitiesChanged();

        // No row sends an attach here. Detaching needs none, and a changed descriptor replaces
        // only the direct route while the terminal stays open.
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size(), attaches);
        QCOMPARE(session->state().status, usable ? TerminalStatus::open() : TerminalStatus::detached());
        // A moved worker is reached only if this computer's identity was read again.
        if (usable)
            QVERIFY(model.waitDirect(session));
        else
            QVERIFY(!model.transport(session));
        // The test leaves ports->now alone between the two reads, so passing time cannot explain a
        // new id. Only the refresh dropping the remembered one can.
        QCOMPARE(LocalHostIdentity::current(world.ports->now), hostReadAgain ? otherHost : testHostId);
        if (usable)
            return;

        // Usable again: the detached terminal attaches.
        world.ports->v2 = true;
        // A fresh worker undoes the "offline" and "noHistory" rows and the line above undoes "v1",
        // so the same recovery serves all the unusable rows.
        world.ports->worker = terminalTestWorker();
        world.area->terminalCapabilitiesChanged();
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size(), attaches + 1);
        QCOMPARE(session->state().status, TerminalStatus::attaching());
    }

    // Connecting while a direct transport already runs must replace it and not leave two of them
    // feeding the same terminal.
    void connectingAgainLeavesOneTransport()
    {
        DirectModelWorld model;
        TerminalWorkspaceSession* session = model.openDirect();
        QVERIFY(model.waitDirect(session));
        // A QPointer turns null when its object is deleted, so the checks below hold whether the
        // old transport is destroyed at once or is stopped and deleted later.
        QPointer<DirectTerminalTransport> first = model.transport(session);
        model.world.area->connectDirectTerminal(session);
        // If the old transport is already gone, data() is null and this also proves that a new one
        // exists.
        QVERIFY(model.transport(session) != first.data());
        QVERIFY(!first || first->state() == DirectTerminalTransport::State::stopped);
        QVERIFY(model.waitDirect(session));
    }

    // Three calls give two frames: the number -1 reads back as 0, the empty text is not sent
    // although it carries number 5, and 7 goes out unchanged.
    void relayedInputNumbers()
    {
        TerminalTestWorld world;
        world.area->relayTerminalInput(QStringLiteral("term_1"), QStringLiteral("p"), -1, QStringLiteral("a"));
        world.area->relayTerminalInput(QStringLiteral("term_1"), QStringLiteral("p"), 5, QString());
        world.area->relayTerminalInput(QStringLiteral("term_1"), QStringLiteral("p"), 7, QStringLiteral("b"));
        QCOMPARE(relayedSequences(*world.ports), (QList<qint64> { 0, 7 }));
    }

    // Follows three inputs over two paths: "ls" is number 0 and goes direct, "pwd" is 1 and goes
    // over the relay, "x" is 2 and goes direct again. One numbering spans both paths.
    void runsDirectFallsBackAndComesBackWithoutLosingAKeystroke()
    {
        DirectModelWorld model;
        TerminalWorkspaceSession* session = model.openDirect();
        QVERIFY(model.waitDirect(session));
        // Relay frames sent before this point are cut off below with mid(), so only input typed
        // after going direct is compared.
        const int relayedBefore = model.world.ports->sentOf(QStringLiteral("terminal.input")).size();

        QCoro::waitFor(model.world.area->sendTerminalInput("ls\r", session->id));
        QVERIFY(QTest::qWaitFor([&] { return model.screen(session).contains(QLatin1String("ls")); }, 5000));
        // Waits for the second acknowledgement, because the last one must name the first output,
        // which has sequence 0.
        QVERIFY(model.worker->waitForReceived(QStringLiteral("direct.ack"), 2));
        QCOMPARE(model.worker->received(QStringLiteral("direct.ack"))
                     .last()
                     .value(QLatin1String("acknowledgedSequence"))
                     .toInteger(),
            0);

        // The worker goes away: typing goes on over the relay.
        model.worker->drop();
        // Losing the connection keeps the transport object and only changes its state, so it can
        // be dereferenced here. An output gap, tested further down, removes it altogether.
        QVERIFY(QTest::qWaitFor(
            [&] { return model.transport(session)->state() == DirectTerminalTransport::State::relay; }, 5000));
        QCoro::waitFor(model.world.area->sendTerminalInput("pwd\r", session->id));
        // It comes back: the next keystroke goes direct again.
        model.world.timers->advance(250);
        // The retry hangs on the test's own timers, so it starts when they are advanced and not by
        // waiting. The connection itself then needs the real event loop.
        QVERIFY(model.waitDirect(session));
        QCoro::waitFor(model.world.area->sendTerminalInput("x", session->id));
        QVERIFY(model.worker->waitForReceived(QStringLiteral("terminal.input"), 2));

        // Here 0 and 2 come from the worker and 1 from the relay. Sorted together they must be 0,
        // 1, 2: a lost keystroke would leave a hole, and one sent on both paths would appear
        // twice.
        QList<qint64> all = directSequences(*model.worker) + relayedSequences(*model.world.ports).mid(relayedBefore);
        std::sort(all.begin(), all.end());
        QCOMPARE(all, (QList<qint64> { 0, 1, 2 }));
        QCOMPARE(relayedSequences(*model.world.ports).mid(relayedBefore), QList<qint64> { 1 });
    }

    // Output 0 is applied, then 2 arrives without 1. The area must not write it: it drops the
    // transport and attaches over the relay with afterSeq 0, which asks for everything from 1 on.
    void outputGapHandsTheTerminalBackToTheRelay()
    {
        DirectModelWorld model;
        TerminalWorkspaceSession* session = model.openDirect();
        QVERIFY(model.waitDirect(session));
        model.worker->emitOutputAt(0, "first\r\n");
        // Sequence 0 has to be applied first, so that the next output is a gap after a known
        // position.
        QVERIFY(QTest::qWaitFor([&] { return session->state().lastSequence == 0; }, 5000));
        const int attaches = model.world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        model.worker->emitOutputAt(2, "third\r\n");
        QVERIFY(QTest::qWaitFor([&] { return model.transport(session) == nullptr; }, 5000));
        QCOMPARE(session->state().status, TerminalStatus::attaching());
        // Still 0, since counting the output that came too early would make the new attach skip
        // sequence 1 for good.
        QCOMPARE(session->state().lastSequence, 0);
        const QList<QJsonObject> sent = model.world.ports->sentOf(QStringLiteral("terminal.attach"));
        QCOMPARE(sent.size(), attaches + 1);
        QCOMPARE(sent.last().value(QLatin1String("afterSeq")).toInteger(), 0);
        QVERIFY(!model.screen(session).contains(QLatin1String("third")));
    }

    // A repeated sequence is harmless, unlike a gap: the text is not written twice and the direct
    // transport stays.
    void duplicateDirectOutputIsAcknowledgedNotWritten()
    {
        DirectModelWorld model;
        TerminalWorkspaceSession* session = model.openDirect();
        QVERIFY(model.waitDirect(session));
        model.worker->emitOutputAt(0, "once\r\n");
        // Makes sure the first copy has been handled, so that the second one really is a repeat.
        QVERIFY(model.worker->waitForReceived(QStringLiteral("direct.ack"), 2));
        model.worker->emitOutputAt(0, "once\r\n");
        // Nothing observable marks a dropped duplicate, so the event loop simply runs for a while
        // before the checks.
        QTest::qWait(100);
        QCOMPARE(model.screen(session).count(QLatin1String("once")), 1);
        QCOMPARE(session->surface()->visibleOutput(), QByteArray("once\r\n"));
        QVERIFY(model.transport(session) != nullptr);
    }

    // ---- persistence ----

    void burstsSaveOnceAfterTheFirstRequest()
    {
        // The delay counts from the first request and later ones do not extend it. With requests
        // at 0 and 1000 ms, nothing is saved at 1199 and the single save comes at 1200.
        TerminalTestWorld world;
        world.area->scheduleTerminalPersist();
        world.timers->advance(1'000);
        world.area->scheduleTerminalPersist();
        world.timers->advance(199);
        QCOMPARE(world.area->persistCount(), 0);
        world.timers->advance(1);
        QCOMPARE(world.area->persistCount(), 1);
        world.timers->advance(5'000);
        QCOMPARE(world.area->persistCount(), 1);
        // A direct save replaces a pending one.
        world.area->scheduleTerminalPersist();
        // The count goes from 1 to 2 for this save. Had the pending one survived, advancing the
        // timers would have made it 3.
        world.area->persistTerminalSessions(false);
        world.timers->advance(5'000);
        QCOMPARE(world.area->persistCount(), 2);
    }

    // One shell gets output and input and the other gets neither, so the records show both filled
    // and empty optional fields.
    void savedRecordsDescribeTheSelectedWorktreesShells()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* shown = openV2Session(world);
        TerminalWorkspaceSession* quiet = openV2Session(world);
        world.area->handleTerminalFrame(output(*shown->state().terminalId, 1, 0, "$ ls\r\nREADME.md\r\n"));
        QCoreApplication::processEvents();
        QCoro::waitFor(world.area->sendTerminalInput("a", shown->id));
        world.area->persistTerminalSessions(false);

        const QList<CachedTerminalSession> records = stored(*world.ports);
        QCOMPARE(records.size(), 2);
        const CachedTerminalSession& first = records[0];
        QCOMPARE(first.terminalId, *shown->state().terminalId);
        QCOMPARE(first.worktreeId, QStringLiteral("wt-1"));
        QCOMPARE(first.number, 1);
        QVERIFY(first.createdV2);
        QCOMPARE(first.producerId, shown->state().producerId);
        // The record holds the end of the reserved range and not the next number to use. A
        // relaunched app therefore starts above every number the earlier one may have sent since
        // the save.
        QCOMPARE(first.nextInputSequence, shown->state().reservedInputSequenceThrough);
        QVERIFY(*first.nextInputSequence > shown->state().nextInputSequence);
        QCOMPARE(first.isWorkspaceTab, std::optional<bool>(false));
        QCOMPARE(first.visibleOutput, QByteArray("$ ls\r\nREADME.md\r\n"));
        QCOMPARE(first.incarnation, std::optional<qint64>(1));
        QCOMPARE(first.visibleSequence, std::optional<qint64>(0));
        QCOMPARE(records[1].number, 2);
        // Without any output there is no position on the screen to save, so both fields stay empty
        // and do not become 0.
        QCOMPARE(records[1].incarnation, std::optional<qint64>());
        QCOMPARE(records[1].visibleSequence, std::optional<qint64>());

        // A script, and a session of another worktree still listed, are not
        // written under this worktree's scope: the list saved is empty.
        TerminalSessionState elsewhere = quiet->state();
        elsewhere.worktreeId = QStringLiteral("wt-2");
        quiet->setState(elsewhere);
        WorktreeScript script;
        script.id = QStringLiteral("dev");
        shown->setScript(script);
        // Neither session qualifies now, one being a script and the other belonging to wt-2.
        // Saving the empty list must also replace the two records written before.
        world.area->persistTerminalSessions(true);
        QVERIFY(stored(*world.ports).isEmpty());
    }

    // Two worlds stand for two runs of the app, the second one taking over the stores of the
    // first. The earlier world stays alive because its session is what the restored one is
    // compared with.
    void screensReturnAfterARelaunch()
    {
        {
            TerminalTestWorld earlier;
            TerminalWorkspaceSession* session = openV2Session(earlier);
            const QByteArray colours = "\x1b[31mred\x1b[0m \x1b[32mgreen\x1b[0m\r\n$ ";
            earlier.area->handleTerminalFrame(output(*session->state().terminalId, 1, 0, colours));
            QCoreApplication::processEvents();
            earlier.area->persistTerminalSessions(false);
            // Saving goes on in the background, so the later world may read the stores only after
            // it has finished.
            QCoro::waitFor(earlier.ports->cache->drained());

            TerminalTestWorld later;
            later.ports->useStoresOf(*earlier.ports);
            later.area->restoreWorktreeTerminals(QStringLiteral("wt-1"));
            QVERIFY(QTest::qWaitFor([&] { return later.area->terminalSessions().size() == 1; }, 5000));
            TerminalWorkspaceSession* restored = later.area->terminalSessions().first();
            QCOMPARE(restored->state().terminalId, session->state().terminalId);
            QCOMPARE(restored->state().producerId, session->state().producerId);
            // The session comes back detached but with its last sequence, so a later attach can
            // continue after output 0.
            QCOMPARE(restored->state().status, TerminalStatus::detached());
            QCOMPARE(restored->state().lastSequence, 0);
            QCOMPARE(later.area->selectedTerminalSessionID(), restored->id);
            // The restored screen needs a size before it can show text. The saved bytes still hold
            // the colour codes, and finding plain "red green" shows that they were replayed
            // through the terminal and not shown literally.
            restored->surface()->session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
            QCoreApplication::processEvents();
            QVERIFY(restored->surface()->session()->visibleText()->contains(QLatin1String("red green")));
        }
    }

    void restoreOvertakenByNewSessionsAppliesNothing()
    {
        TerminalTestWorld earlier;
        openV2Session(earlier);
        earlier.area->persistTerminalSessions(false);
        QCoro::waitFor(earlier.ports->cache->drained());

        TerminalTestWorld later;
        later.ports->useStoresOf(*earlier.ports);
        // Only starts the restore. The shell opened next gets in before its result, and the
        // restore must then give way.
        later.area->restoreWorktreeTerminals(QStringLiteral("wt-1"));
        // The user opens a shell while the keychain is still answering.
        QCoro::waitFor(later.area->openTerminal(100, 32, std::nullopt, false));
        // Lets the load finish and its continuation run, so that a restore wrongly applied late
        // would be visible to the checks.
        QCoro::waitFor(later.ports->cache->drained());
        QCoreApplication::processEvents();
        QCOMPARE(later.area->terminalSessions().size(), 1);
        // Number 1 shows that the saved terminal did not take a number either.
        QCOMPARE(later.area->terminalSessions().first()->number, 1);
    }

    // Saved terminals of wt-1 and wt-2 under org-1 and of wt-1 under org-2;
    // wt-1 is on screen under org-1. Leaving org-1 drops the screen's
    // worktree under it; an access change drops every listed worktree of the
    // selected organisation; the rest stays.
    void organisationChangesDropSavedTerminals_data()
    {
        // Entries are written as organisation|worktree. In each row the two lists together name
        // all three saved scopes, so nothing goes unchecked.
        QTest::addColumn<bool>("accessChanged");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("organisation left")
            << false << QStringList { "org-1|wt-1" } << QStringList { "org-1|wt-2", "org-2|wt-1" };
        QTest::newRow("access changed") << true << QStringList { "org-1|wt-1", "org-1|wt-2" }
                                        << QStringList { "org-2|wt-1" };
    }
    void organisationChangesDropSavedTerminals()
    {
        QFETCH(bool, accessChanged);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        world.area->handleTerminalFrame(output(*session->state().terminalId, 1, 0, "secret output\r\n"));
        QCoreApplication::processEvents();
        // Builds the scope from the organisation in the entry and not from the selected one, so
        // the test can still look into org-1 after switching to org-2.
        const auto scopeOf = [&](const QString& entry) {
            const QStringList parts = entry.split(QLatin1Char('|'));
            return world.ports->organisationCacheScope(parts[0], parts[1]);
        };
        // The world has a live session only for org-1 and wt-1, so the records for the other two
        // scopes are made by hand.
        CachedTerminalSession record;
        record.terminalId = QStringLiteral("term-other");
        record.number = 1;
        record.createdV2 = true;
        record.visibleOutput = "other output";
        for (const QString& entry : { QStringLiteral("org-1|wt-2"), QStringLiteral("org-2|wt-1") }) {
            record.worktreeId = entry.section(QLatin1Char('|'), 1);
            world.ports->cache->save({ record }, scopeOf(entry), false);
        }
        world.area->persistTerminalSessions(false);
        QCoro::waitFor(world.ports->cache->drained());
        // All three scopes must hold something first, or finding them empty later would prove
        // nothing.
        for (const QString& entry : gone + kept)
            QVERIFY2(!QCoro::waitFor(world.ports->cache->load(scopeOf(entry))).isEmpty(), qPrintable(entry));

        if (accessChanged) {
            // Only worktree ids are passed, and org-2 has a wt-1 as well. Its record has to stay,
            // because the ids apply to the selected organisation, org-1.
            world.area->forgetCachedTerminals({ QStringLiteral("wt-1"), QStringLiteral("wt-2") });
        } else {
            // The selection has already moved on when the old organisation is left, so its scope
            // has to come from the argument and not from the current selection.
            world.ports->orgId = QStringLiteral("org-2");
            world.area->leaveOrganisationTerminals(QStringLiteral("org-1"));
        }
        QCoro::waitFor(world.ports->cache->drained());
        for (const QString& entry : gone)
            QVERIFY2(QCoro::waitFor(world.ports->cache->load(scopeOf(entry))).isEmpty(), qPrintable(entry));
        for (const QString& entry : kept)
            QVERIFY2(!QCoro::waitFor(world.ports->cache->load(scopeOf(entry))).isEmpty(), qPrintable(entry));
    }

    void signOutLeavesNoReplayAndNoKey()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        world.area->handleTerminalFrame(output(*session->state().terminalId, 1, 0, "secret output\r\n"));
        QCoreApplication::processEvents();
        world.area->persistTerminalSessions(false);
        QCoro::waitFor(world.ports->cache->drained());
        // Shows that the save did create a key, so the empty key store at the end is the work of
        // the sign-out.
        QVERIFY(!world.ports->keys->items().isEmpty());

        // The erasure is asked for before the session ends, and the drain below waits for it to be
        // carried out.
        world.area->forgetSignedOutTerminals();
        world.area->endSession();
        QCoro::waitFor(world.ports->cache->drained());
        for (const QString& key : world.ports->defaults->keys())
            QVERIFY2(!key.startsWith(QLatin1String("ZelmorEncryptedTerminalSessions.")), qPrintable(key));
        QVERIFY(world.ports->keys->items().isEmpty());
        QVERIFY(stored(*world.ports).isEmpty());
    }

    void aKeyMadeAfterTheSignOutIsNotKept_data()
    {
        // Any value other than "restore" takes the save branch of the test.
        QTest::addColumn<QString>("late"); // what the ended session still asks of the cache
        QTest::newRow("the opened task's restore") << "restore";
        QTest::newRow("a save of its terminals") << "save";
    }

    // Opening a task readies its key; when the sign-out's erasure runs
    // first, the key that lands after it is not kept. A new sign-in keeps
    // terminals again.
    void aKeyMadeAfterTheSignOutIsNotKept()
    {
        QFETCH(QString, late);
        TerminalTestWorld world;
        // Signs out before any key exists, so a key found later can only come from the late
        // request.
        world.area->forgetSignedOutTerminals();
        world.area->endSession();
        if (late == QLatin1String("restore")) {
            world.area->restoreWorktreeTerminals(QStringLiteral("wt-1"));
        } else {
            // The late save needs a terminal to write, so one is opened and confirmed with a
            // created frame after the session has ended.
            QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
            TerminalWorkspaceSession* session = world.area->terminalSessions().constLast();
            world.area->handleTerminalFrame(created(*session->state().terminalId, 1));
            world.area->persistTerminalSessions(false);
        }
        QCoro::waitFor(world.ports->cache->drained());
        QVERIFY(world.ports->keys->items().isEmpty());
        for (const QString& key : world.ports->defaults->keys())
            QVERIFY2(!key.startsWith(QLatin1String("ZelmorEncryptedTerminalSessions.")), qPrintable(key));

        // Lifts the refusal for the scopes closed by the sign-out; without this the save below
        // would be dropped as well.
        world.ports->cache->reopen(world.ports->signedOutCacheScopePrefixes());
        // In the "save" row the late terminal is still listed. It has to go, or the final count
        // would be two records and not one.
        world.area->endSession();
        openV2Session(world);
        world.area->persistTerminalSessions(false);
        QCoro::waitFor(world.ports->cache->drained());
        QCOMPARE(world.ports->keys->items().size(), 1);
        QCOMPARE(stored(*world.ports).size(), 1);
    }
};

// The class is defined in this source file, so the moc output is included below, after the full
// definition.
ZELMOR_REGISTER_TEST(TerminalContinuityTest)
#include "tst_TerminalContinuity.moc"
