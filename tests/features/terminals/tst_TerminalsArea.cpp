/*
 * Exercises the terminals area of the model against a test world whose ports record outgoing
 * frames and whose timers move when a test advances them. A test usually opens a session, feeds
 * answers in through handleTerminalFrame, then checks both the session state and the recorded
 * frames. Two protocols are covered: the v2 path goes from create to attach to open, with leases
 * and numbered input, while the legacy path has a single open and answer. Acknowledgements,
 * detaches and restores happen on later turns of the event loop, so tests must process events or
 * wait before checking them. Demo mode, script sessions and switching between worktrees run
 * through the same area.
 */
#include "TerminalTestWorld.h"
#include "TestRegistry.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row.
class TerminalsAreaTest : public QObject {
    Q_OBJECT

private slots:
    void createThenAttachOpensTheSession()
    {
        TerminalTestWorld world;
        // The size asked for is out of range on both sides on purpose. The create frame checked
        // below carries it clamped: 600 columns become 500 and 0 rows become 1.
        QCoro::waitFor(world.area->openTerminal(600, 0, std::nullopt, false));
        QCOMPARE(world.area->terminalSessions().size(), 1);
        TerminalWorkspaceSession* session = world.area->terminalSessions().first();
        QCOMPARE(session->title(), QStringLiteral("Terminal 1"));
        QCOMPARE(world.area->selectedTerminalSessionID(), session->id);
        // Opening lasts until the created answer arrives; sending the request does not move the
        // status on.
        QCOMPARE(session->state().status, TerminalStatus::opening());

        const QList<QJsonObject> creates = world.ports->sentOf(QStringLiteral("terminal.create"));
        QCOMPARE(creates.size(), 1);
        // The terminal id is chosen on this side and sent with the create, so the answers fed in
        // below have to repeat it to reach this session.
        const QString terminalId = creates[0].value(QLatin1String("terminalId")).toString();
        QVERIFY(terminalId.startsWith(QLatin1String("term_")));
        // Five characters of prefix and sixteen more make 21.
        QCOMPARE(terminalId.size(), 21);
        QCOMPARE(creates[0].value(QLatin1String("worktreeId")).toString(), QStringLiteral("wt-1"));
        QCOMPARE(creates[0].value(QLatin1String("cols")).toInteger(), 500);
        QCOMPARE(creates[0].value(QLatin1String("rows")).toInteger(), 1);
        // With no program asked for, the key is left out of the frame altogether, not sent empty.
        QVERIFY(!creates[0].contains(QLatin1String("program")));
        QCOMPARE(creates[0].value(QLatin1String("requestId")).toString().size(), 36);

        // The created answer brings incarnation 4 and makes the area send the attach by itself.
        // The status becomes attaching, not open, because no attached answer has come yet.
        world.area->handleTerminalFrame(created(terminalId, 4));
        const QList<QJsonObject> attaches = world.ports->sentOf(QStringLiteral("terminal.attach"));
        QCOMPARE(attaches.size(), 1);
        // Sequence numbers start at 0, so -1 says that nothing has been applied and output is
        // wanted from the first chunk.
        QCOMPARE(attaches[0].value(QLatin1String("afterSeq")).toInteger(), -1);
        QCOMPARE(attaches[0].value(QLatin1String("restore")).toString(), QStringLiteral("visible"));
        QCOMPARE(session->state().status, TerminalStatus::attaching());

        world.area->handleTerminalFrame(attached(terminalId, 4, -1));
        QCOMPARE(session->state().status, TerminalStatus::open());
        QVERIFY(session->state().createdV2);
        // By the time the session is open it holds a resize lease. A v2 resize depends on it, as
        // resizeNeedsALiveLease shows.
        QCOMPARE(session->state().resizeLease->leaseId, QStringLiteral("lease-1"));
        // The attach is acknowledged with its credit.
        const QJsonObject ack = world.ports->sentOf(QStringLiteral("terminal.ack")).constLast();
        // No output has been applied yet, so the acknowledgement repeats the -1 and serves to
        // grant the credit. It names incarnation 4, the one from the created answer.
        QCOMPARE(ack.value(QLatin1String("appliedSeq")).toInteger(), -1);
        QCOMPARE(ack.value(QLatin1String("creditBytes")).toInteger(), 262144);
        QCOMPARE(ack.value(QLatin1String("incarnation")).toInteger(), 4);
    }

    void startWhileReconnectingLeavesSessionDetached()
    {
        TerminalTestWorld world;
        // The connection state has to change before the open, since that is when the area decides
        // whether it can send a create.
        world.ports->state = ConnectionState::reconnecting;
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        TerminalWorkspaceSession* session = world.area->terminalSessions().first();
        QCOMPARE(session->state().status, TerminalStatus::detached());
        // The session is still listed, but it gets no terminal id and no frame is recorded.
        // Detached here means waiting for a connection, not a lost terminal.
        QVERIFY(!session->state().terminalId);
        QVERIFY(world.ports->sent.isEmpty());
    }

    void agentProgramsAreChecked()
    {
        TerminalTestWorld world;
        // With the last argument true, neither name gets as far as a session, although codex is a
        // program with a title of its own in titles_data. A refused open leaves nothing behind in
        // the list.
        QCoro::waitFor(world.area->openTerminal(100, 32, QStringLiteral("bash"), true));
        QCoro::waitFor(world.area->openTerminal(100, 32, QStringLiteral("codex"), true));
        QVERIFY(world.area->terminalSessions().isEmpty());
    }

    void demoTerminalEchoes()
    {
        TerminalTestWorld world;
        world.ports->demo = true;
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        TerminalWorkspaceSession* session = world.area->terminalSessions().first();
        // A demo terminal is open as soon as openTerminal finishes, with no opening or attaching
        // step, because there is no service to wait for.
        QCOMPARE(session->state().status, TerminalStatus::open());
        QCOMPARE(session->state().terminalId, QStringLiteral("demo-terminal-1"));
        // Each key is its own input, as when typing. The l and s are echoed as they come, and the
        // carriage return ends the line and brings the reply and a new prompt. The reply does not
        // repeat the ls that was typed before it.
        for (const QByteArray& typed : { QByteArray("l"), QByteArray("s"), QByteArray("\r") })
            QCoro::waitFor(world.area->sendTerminalInput(typed, session->id));
        QCOMPARE(QString::fromUtf8(session->surface()->visibleOutput()),
            QStringLiteral("Zelmor terminal 1 \u00B7 fix-login\r\n$ ls\r\nDemo terminal received: \r\n$ "));
        QVERIFY(world.ports->sent.isEmpty());
    }

    // The demo gives each task it shows a shell with some output, once a
    // visit: a shell the user closed stays closed until another task is shown.
    void demoShellFollowsTheSelectedTask()
    {
        TerminalTestWorld world;
        world.ports->demo = true;
        // The test changes the worktree directly in the ports, so it has to emit the selection
        // signal itself for the area to look again. A worktree that is still provisioning gets no
        // shell.
        world.ports->worktree->status = WorktreeStatus::provisioning;
        emit world.area->selectedWorktreeChanged();
        QVERIFY(world.area->terminalSessions().isEmpty());

        world.ports->worktree->status = WorktreeStatus::ready;
        emit world.area->selectedWorktreeChanged();
        // The same worktree now being ready is enough: the signal alone opens the shell, without a
        // call to openTerminal.
        QCOMPARE(world.area->terminalSessions().size(), 1);
        TerminalWorkspaceSession* shell = world.area->terminalSessions().first();
        QCOMPARE(shell->state().worktreeId, QStringLiteral("wt-1"));
        QCOMPARE(shell->state().status, TerminalStatus::open());
        QVERIFY(shell->surface()->visibleOutput().contains("3 passed"));
        QCOMPARE(world.area->selectedTerminalSessionID(), std::optional<QUuid>(shell->id));

        // Another change of the same task's list leaves its shell alone.
        emit world.area->selectedWorktreeChanged();
        QCOMPARE(world.area->terminalSessions(), QList<TerminalWorkspaceSession*> { shell });
        // After this close the list is empty again, just as it was before the first visit. The
        // signal that follows must still not open a shell, so an empty list cannot be the
        // condition the area goes by.
        QCoro::waitFor(world.area->closeTerminalSession(shell->id));
        QVERIFY(world.area->terminalSessions().isEmpty());
        emit world.area->selectedWorktreeChanged();
        QVERIFY(world.area->terminalSessions().isEmpty());

        // Another task gets its own shell; nothing goes to a service.
        world.ports->worktree = terminalTestWorktree(QStringLiteral("wt-2"));
        emit world.area->selectedWorktreeChanged();
        // The count is one because the shell of wt-1 was closed; the new shell belongs to wt-2.
        QCOMPARE(world.area->terminalSessions().size(), 1);
        QCOMPARE(world.area->terminalSessions().first()->state().worktreeId, QStringLiteral("wt-2"));
        QVERIFY(world.ports->sent.isEmpty());
    }

    // Outside the demo a selection brings no shell of its own.
    void selectionOutsideTheDemoOpensNothing()
    {
        TerminalTestWorld world;
        // The same signal that opens a shell in the demo is emitted here with the demo flag left
        // at its default.
        emit world.area->selectedWorktreeChanged();
        QVERIFY(world.area->terminalSessions().isEmpty());
        QVERIFY(world.ports->sent.isEmpty());
    }

    void inputIsNumberedAndTheReservationSavedFirst()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        // Opening the session may have logged entries of its own. Clearing them makes the
        // positions checked below count from the first input.
        world.ports->log.clear();
        // One reservation lasts for 65 inputs, so 66 is the smallest count that forces a second
        // one.
        for (int index = 0; index < 66; ++index)
            QCoro::waitFor(world.area->sendTerminalInput("x", session->id));
        const QList<QJsonObject> inputs = world.ports->sentOf(QStringLiteral("terminal.input"));
        QCOMPARE(inputs.size(), 66);
        for (int index = 0; index < 66; ++index)
            QCOMPARE(inputs[index].value(QLatin1String("inputSeq")).toInteger(), index);
        QCOMPARE(inputs[0].value(QLatin1String("producerId")).toString(), session->state().producerId);
        // The save of each reservation comes before the input that needed it.
        QCOMPARE(world.ports->log.indexOf(QStringLiteral("save!")), 0);
        // The first save is entry 0 and the second is entry 66, so 65 entries lie between them:
        // inputs 0 to 64 go out under the first reservation, and input 65 has to wait for the
        // second save. If a number were used before its reservation was saved, it could be handed
        // out again after a restart.
        QCOMPARE(world.ports->log.lastIndexOf(QStringLiteral("save!")), 66);
        QCOMPARE(world.ports->log.count(QStringLiteral("save!")), 2);
        // Two reservations of 65 numbers reach 130, while the next number to use is 66. The
        // numbers between them are reserved but not yet spent.
        QCOMPARE(session->state().reservedInputSequenceThrough, 130);
        QCOMPARE(session->state().nextInputSequence, 66);
    }

    void invalidUtf8AndClosedSessionsSendNothing()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const qsizetype before = world.ports->sent.size();
        // The byte 0xff never occurs in valid UTF-8. The whole chunk is dropped, including the
        // valid letters before it, and it uses up no input number, so no gap appears in the
        // sequence.
        QCoro::waitFor(world.area->sendTerminalInput(QByteArray("ok\xff", 3), session->id));
        QCOMPARE(world.ports->sent.size(), before);
        QCOMPARE(session->state().nextInputSequence, 0);
        // The status is forced back to opening to show that an interrupt needs an open session,
        // just as typed input does.
        session->setStatus(TerminalStatus::opening());
        QCoro::waitFor(world.area->interruptTerminal(session->id));
        QCOMPARE(world.ports->sent.size(), before);
    }

    void resizeNeedsALiveLease_data()
    {
        QTest::addColumn<bool>("v2");
        // The offset is added to the clock of the test ports, so the rows do not depend on real
        // time.
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<QString>("expectedType");
        QTest::addColumn<bool>("hasLease");
        QTest::newRow("leased resize") << true << qint64(1000) << "terminal.resize" << true;
        // A lease must end later than now to count. With an offset of 0 the expiry equals the
        // current time, and no frame goes out.
        QTest::newRow("lease ending now") << true << qint64(0) << "" << false;
        QTest::newRow("expired lease") << true << qint64(-5) << "" << false;
    }

    void resizeNeedsALiveLease()
    {
        QFETCH(bool, v2);
        QFETCH(qint64, expiresIn);
        QFETCH(QString, expectedType);
        QFETCH(bool, hasLease);
        TerminalTestWorld world(v2);
        TerminalWorkspaceSession* session = openV2Session(world, false);
        TerminalSessionState state = session->state();
        // This replaces the lease that came with the attach. The distinct id and epoch 7 let the
        // checks below tell that the frame was built from the state held when the resize was asked
        // for.
        state.resizeLease = TerminalResizeLease { QStringLiteral("lease-9"), 7, world.ports->now + expiresIn };
        session->setState(state);
        // The frames from opening the session are dropped, so whatever is recorded from here on
        // was caused by the resize.
        world.ports->sent.clear();
        QCoro::waitFor(world.area->resizeTerminal(session->id, 120, 40));
        // An empty expected type stands for a resize that is dropped without any frame, not even a
        // request for a new lease.
        if (expectedType.isEmpty()) {
            QVERIFY(world.ports->sent.isEmpty());
            return;
        }
        QCOMPARE(world.ports->sent.size(), 1);
        const QJsonObject frame = world.ports->sent.first();
        QCOMPARE(frame.value(QLatin1String("type")).toString(), expectedType);
        QCOMPARE(frame.contains(QLatin1String("leaseId")), hasLease);
        QCOMPARE(frame.value(QLatin1String("leaseEpoch")).toInteger(), 7);
        QCOMPARE(frame.value(QLatin1String("cols")).toInteger(), 120);
    }

    void legacyResizeNeedsNoLease()
    {
        TerminalTestWorld world(false);
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        TerminalWorkspaceSession* session = world.area->terminalSessions().first();
        // The legacy answer brings the terminal id, which the session does not know before. It
        // leads straight to open, with no attach in between.
        world.area->handleTerminalFrame(
            { RealtimeFrame::TerminalOpened { QStringLiteral("term_old1"), QStringLiteral("wt-1") } });
        QCOMPARE(session->state().status, TerminalStatus::open());
        world.ports->sent.clear();
        QCoro::waitFor(world.area->resizeTerminal(session->id, 90, 30));
        QCOMPARE(world.ports->sent.size(), 1);
        QCOMPARE(world.ports->sent[0].value(QLatin1String("type")).toString(), QStringLiteral("terminal.resize"));
        // The frame type is the same as in v2, but the legacy form has no lease key, and the
        // resize goes out although the session never received a lease.
        QVERIFY(!world.ports->sent[0].contains(QLatin1String("leaseId")));
    }

    void legacyQueueOpensOneAtATime()
    {
        TerminalTestWorld world(false);
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        TerminalWorkspaceSession* first = world.area->terminalSessions().at(0);
        TerminalWorkspaceSession* second = world.area->terminalSessions().at(1);
        // Two sessions are opened but only one open frame is sent. The legacy answer names a
        // terminal and a worktree but not a session, so with a single open under way it is clear
        // which session an answer belongs to.
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.open")).size(), 1);
        QCOMPARE(world.area->openingTerminalSessionID(), first->id);
        // The waiting session already shows opening, although its own request has not been sent.
        // The status alone does not tell the two apart; openingTerminalSessionID does.
        QCOMPARE(second->state().status, TerminalStatus::opening());

        // An answer for another worktree is closed; the waiting session keeps its timer.
        world.area->handleTerminalFrame(
            { RealtimeFrame::TerminalOpened { QStringLiteral("term_stray"), QStringLiteral("wt-9") } });
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.close")).size(), 1);
        QCOMPARE(world.area->openingTerminalSessionID(), first->id);
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.open")).size(), 1);

        // The limit is 15,000, tested from both sides: at 14,999 the session is still opening, and
        // one step more fails it. The stray answer neither stopped nor restarted the count.
        world.timers->advance(14'999);
        QCOMPARE(first->state().status, TerminalStatus::opening());
        world.timers->advance(1);
        QCOMPARE(first->state().status,
            TerminalStatus::failed(QStringLiteral("The worker did not open this terminal. Try again.")));
        QVERIFY(!first->state().terminalId);
        // Failing the first session frees the slot, and the second open goes out in the same step,
        // which brings the count from one to two.
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.open")).size(), 2);
        QCOMPARE(world.area->openingTerminalSessionID(), second->id);

        world.area->handleTerminalFrame(
            { RealtimeFrame::TerminalOpened { QStringLiteral("term_two"), QStringLiteral("wt-1") } });
        QCOMPARE(second->state().status, TerminalStatus::open());
        QCOMPARE(second->state().terminalId, QStringLiteral("term_two"));
        QVERIFY(!world.area->openingTerminalSessionID());
        // Its timer is gone with the answer.
        world.timers->advance(20'000);
        // 20,000 is well past the 15,000 that failed the first session, so a timer left running
        // would have shown here.
        QCOMPARE(second->state().status, TerminalStatus::open());

        // Retrying the failed one queues a fresh open, with no close (it has no terminal).
        const qsizetype closes = world.ports->sentOf(QStringLiteral("terminal.close")).size();
        QCoro::waitFor(world.area->retryTerminal(first->id));
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.close")).size(), closes);
        // The retry is sent at once because the answer for the second session left the slot empty.
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.open")).size(), 3);
    }

    void acknowledgementsAreThrottled()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const QString terminalId = *session->state().terminalId;
        world.ports->sent.clear();

        // The numbers are the incarnation and the sequence of the chunk. The acknowledgement is
        // not sent from within this call, so the events have to run before it is looked for.
        world.area->handleTerminalFrame(output(terminalId, 1, 0, "a"));
        QCoreApplication::processEvents();
        QList<QJsonObject> acks = world.ports->sentOf(QStringLiteral("terminal.ack"));
        QCOMPARE(acks.size(), 1);
        QCOMPARE(acks[0],
            (QJsonObject { { QStringLiteral("type"), QStringLiteral("terminal.ack") },
                { QStringLiteral("terminalId"), terminalId }, { QStringLiteral("incarnation"), 1 },
                { QStringLiteral("appliedSeq"), 0 }, { QStringLiteral("creditBytes"), 262144 } }));

        // These two chunks fall in the window opened by the first acknowledgement, so the count
        // stays at one until the timer moves by 50.
        world.area->handleTerminalFrame(output(terminalId, 1, 1, "b"));
        world.area->handleTerminalFrame(output(terminalId, 1, 2, "c"));
        QCoreApplication::processEvents();
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.ack")).size(), 1);
        world.timers->advance(50);
        acks = world.ports->sentOf(QStringLiteral("terminal.ack"));
        QCOMPARE(acks.size(), 2);
        // One acknowledgement covers both chunks: it names the highest sequence applied, 2, and
        // sequence 1 never gets a frame of its own.
        QCOMPARE(acks[1].value(QLatin1String("appliedSeq")).toInteger(), 2);
        // Quiet: the trailing send finds nothing new.
        world.timers->advance(50);
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.ack")).size(), 2);

        // A leading send, then 131,072 bytes within the window send at once.
        world.area->handleTerminalFrame(output(terminalId, 1, 3, "d"));
        QCoreApplication::processEvents();
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.ack")).size(), 3);
        // 131,072 bytes is half of the 262,144 granted as credit. Reaching it sends the
        // acknowledgement without waiting for the window to end, so the sender does not run out of
        // credit during heavy output.
        world.area->handleTerminalFrame(output(terminalId, 1, 4, QByteArray(131'072, 'x')));
        QCoreApplication::processEvents();
        acks = world.ports->sentOf(QStringLiteral("terminal.ack"));
        QCOMPARE(acks.size(), 4);
        QCOMPARE(acks[3].value(QLatin1String("appliedSeq")).toInteger(), 4);
        // Duplicates are dropped, a gap attaches again after the last applied chunk.
        world.area->handleTerminalFrame(output(terminalId, 1, 4, "dup"));
        // Sequence 4 was already applied, so the duplicate changes nothing. After 4 the next chunk
        // must be 5; 9 leaves a hole, so its bytes are not used and the attach asks for everything
        // after 4.
        world.area->handleTerminalFrame(output(terminalId, 1, 9, "gap"));
        const QJsonObject reattach = world.ports->sentOf(QStringLiteral("terminal.attach")).constLast();
        QCOMPARE(reattach.value(QLatin1String("afterSeq")).toInteger(), 4);
        QCOMPARE(session->state().status, TerminalStatus::attaching());
    }

    void outputBeforeMeasurementIsAcknowledgedWhenWritten()
    {
        TerminalTestWorld world;
        // Passing false leaves the surface without a measured size, so output has nowhere to be
        // laid out yet.
        TerminalWorkspaceSession* session = openV2Session(world, false);
        const QString terminalId = *session->state().terminalId;
        world.ports->sent.clear();
        world.area->handleTerminalFrame(output(terminalId, 1, 0, "hello"));
        QCoreApplication::processEvents();
        // The chunk has arrived but is not on the screen. Acknowledging it now would report it as
        // applied before it was written.
        QVERIFY(world.ports->sentOf(QStringLiteral("terminal.ack")).isEmpty());
        // Giving the surface a size lets it write the held output, and the acknowledgement follows
        // from that.
        session->surface()->session()->measure(TerminalViewport { 40, 5, 0, 0, 0, 0 });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.ack")).size(), 1);
        QCOMPARE(session->surface()->session()->visibleText()->trimmed(), QStringLiteral("hello"));
    }

    void receipts_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<qint64>("incarnation");
        QTest::addColumn<qint64>("sequence");
        // The value for none is -2 because -1 is already in use as the sequence before the first
        // chunk.
        QTest::addColumn<qint64>("expected"); // -2: none
        QTest::addColumn<QList<qint64>>("after"); // incarnation, applied, relayed

        // Applied is 5 and relayed moves from 3 to 7. Only what has been both applied and relayed
        // can be reported, so the result is the lower of the two, 5.
        QTest::newRow("relayed past applied gives applied")
            << true << qint64(2) << qint64(7) << qint64(5) << QList<qint64> { 2, 5, 7 };
        QTest::newRow("older incarnation changes nothing")
            << false << qint64(1) << qint64(9) << qint64(-2) << QList<qint64> { 2, 5, 3 };
        // Applied restarts at 0 and relayed goes back to -1 for incarnation 3. Nothing has been
        // relayed for it, so there is no result yet.
        QTest::newRow("newer incarnation starts over")
            << false << qint64(3) << qint64(0) << qint64(-2) << QList<qint64> { 3, 0, -1 };
    }

    void receipts()
    {
        QFETCH(bool, relayed);
        QFETCH(qint64, incarnation);
        QFETCH(qint64, sequence);
        QFETCH(qint64, expected);
        QFETCH(QList<qint64>, after);
        // Every row starts from incarnation 2 with 5 applied and 3 relayed.
        TerminalRelayReceipts receipts { 2, 5, 3 };
        const std::optional<qint64> result
            = relayed ? receipts.noteRelayed(incarnation, sequence) : receipts.noteApplied(incarnation, sequence);
        QCOMPARE(result.value_or(-2), expected);
        QCOMPARE(receipts, (TerminalRelayReceipts { after[0], after[1], after[2] }));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::newRow("shell") << QString() << "Terminal 3";
        QTest::newRow("claude") << "claude"
                                << "Claude Code 3";
        QTest::newRow("codex") << "codex"
                               << "Codex 3";
        // Program names are matched with case, so Claude is not taken for claude and gets the
        // plain title.
        QTest::newRow("capitalised is a shell") << "Claude"
                                                << "Terminal 3";
    }

    void titles()
    {
        QFETCH(QString, program);
        QFETCH(QString, title);
        // The table holds plain strings, so an empty one is turned into no program here. The 3 is
        // the number that ends each expected title.
        TerminalWorkspaceSession session(
            3, program.isEmpty() ? std::nullopt : std::optional<QString>(program), false, TerminalSessionState());
        QCOMPARE(session.title(), title);
        WorktreeScript script;
        script.name = QStringLiteral("Dev server");
        session.setScript(script);
        // The name of a script takes the place of the whole title, number included, whatever the
        // program was.
        QCOMPARE(session.title(), QStringLiteral("Dev server"));
    }

    void switchingAwayAndBackRestoresTheScreen()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const QString terminalId = *session->state().terminalId;
        world.area->handleTerminalFrame(output(terminalId, 1, 0, "$ ls\r\nREADME.md\r\n"));
        QCoreApplication::processEvents();

        // The model suspends while the worktree it leaves is still selected.
        world.area->suspendWorktreeTerminals(QStringLiteral("wt-2"));
        world.ports->worktree = terminalTestWorktree(QStringLiteral("wt-2"));
        QVERIFY(world.area->terminalSessions().isEmpty());
        QCoreApplication::processEvents();
        // The sessions leave the list at once, but the detach goes out only when events are
        // processed.
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.detach")).size(), 1);

        world.ports->worktree = terminalTestWorktree(QStringLiteral("wt-1"));
        world.area->suspendWorktreeTerminals(QStringLiteral("wt-1"));
        world.area->restoreWorktreeTerminals(QStringLiteral("wt-1"));
        // The restore works in the background, so the session is waited for, up to five seconds,
        // and not expected on return from the call.
        QVERIFY(QTest::qWaitFor([&] { return world.area->terminalSessions().size() == 1; }, 5000));
        TerminalWorkspaceSession* restored = world.area->terminalSessions().first();
        QCOMPARE(restored->state().terminalId, terminalId);
        // The restored session has its screen and terminal id but no live stream; it stays
        // detached until something attaches it.
        QCOMPARE(restored->state().status, TerminalStatus::detached());
        // Only chunk 0 was written before the switch, and that position is restored along with the
        // screen.
        QCOMPARE(restored->state().lastSequence, 0);
        QCOMPARE(restored->state().nextInputSequence, 0);
        // The restored session keeps number 1, so the next new terminal must not take it again.
        QCOMPARE(world.area->nextTerminalNumber(), 2);

        // The restored surface is new and has no size, so it has to be measured before its text
        // can be read.
        restored->surface()->session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        QCoreApplication::processEvents();
        QVERIFY(restored->surface()->session()->visibleText()->contains(QLatin1String("README.md")));
        QCoro::waitFor(world.area->prepareInspectorTerminal(true));
        const QJsonObject attach = world.ports->sentOf(QStringLiteral("terminal.attach")).constLast();
        // The attach continues after chunk 0. Asking with -1 instead would bring the same output a
        // second time on top of the restored screen.
        QCOMPARE(attach.value(QLatin1String("afterSeq")).toInteger(), 0);
    }

    void aSwitchAwayAndBackInOneTurnKeepsTheTerminals_data()
    {
        QTest::addColumn<QStringList>("visits"); // worktrees shown after wt-1, all in one turn
        QTest::addColumn<int>("detaches");
        QTest::newRow("away and straight back") << QStringList { QStringLiteral("wt-2"), QStringLiteral("wt-1") } << 0;
        // The worktree wt-1 is left twice but shows one detach, not two: what counts is whether it
        // is shown when the turn ends.
        QTest::newRow("away, back and away again")
            << QStringList { QStringLiteral("wt-2"), QStringLiteral("wt-1"), QStringLiteral("wt-3") } << 1;
        QTest::newRow("away to two others") << QStringList { QStringLiteral("wt-2"), QStringLiteral("wt-3") } << 1;
    }

    // The restore from the cache takes longer than a turn: a terminal whose
    // worktree is shown again when its detach falls due is not detached.
    void aSwitchAwayAndBackInOneTurnKeepsTheTerminals()
    {
        QFETCH(QStringList, visits);
        QFETCH(int, detaches);
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const QString terminalId = *session->state().terminalId;
        // No events run inside this loop, which is what makes the visits a single turn. Each pass
        // keeps the order used by a real switch: suspend, change the selection, restore.
        for (const QString& worktreeId : visits) {
            world.area->suspendWorktreeTerminals(worktreeId);
            world.ports->worktree = terminalTestWorktree(worktreeId);
            world.area->restoreWorktreeTerminals(worktreeId);
        }
        QCoreApplication::processEvents();
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.detach")).size(), detaches);
        // The remaining checks concern a terminal that comes back, and only the first row ends on
        // wt-1.
        if (visits.constLast() != QLatin1String("wt-1"))
            return;
        QVERIFY(QTest::qWaitFor([&] { return world.area->terminalSessions().size() == 1; }, 5000));
        QCOMPARE(world.area->terminalSessions().constFirst()->state().terminalId, terminalId);
        QCoreApplication::processEvents();
        // The count is taken again after the restore to show that the detach was dropped and not
        // merely delayed.
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.detach")).size(), 0);
    }

    void scriptReportsMirrorIntoSessions()
    {
        TerminalTestWorld world;
        WorktreeScript script;
        script.id = QStringLiteral("dev");
        script.name = QStringLiteral("Dev server");
        script.state = WorktreeScript::State::running;
        script.terminalId = QStringLiteral("term_script00000001");
        script.terminalIncarnation = 1;
        // A report that names a terminal is enough to make a session for it, with no create
        // request; the area attaches to the terminal that already exists.
        world.area->applyScriptState(QStringLiteral("wt-1"), { script }, {});
        QCOMPARE(world.area->inspectorScriptSessions().size(), 1);
        TerminalWorkspaceSession* session = world.area->inspectorScriptSessions().first();
        QCOMPARE(world.area->selectedTerminalSessionID(), session->id);
        QCoreApplication::processEvents();
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size(), 1);

        // The same report again changes nothing.
        QSignalSpy published(world.area.get(), &TerminalsArea::terminalSessionsChanged);
        world.area->applyScriptState(QStringLiteral("wt-1"), { script }, {});
        QCOMPARE(published.size(), 0);

        // Closed by the user: not back at the same incarnation, back at a higher one.
        QCoro::waitFor(world.area->closeTerminalSession(session->id));
        QVERIFY(world.area->inspectorScriptSessions().isEmpty());
        world.area->applyScriptState(QStringLiteral("wt-1"), { script }, {});
        QVERIFY(world.area->inspectorScriptSessions().isEmpty());
        // The close is remembered together with the incarnation. Incarnation 1 stays hidden
        // however often it is reported, while 2 means the script was started again and its
        // terminal is shown.
        script.terminalIncarnation = 2;
        world.area->applyScriptState(QStringLiteral("wt-1"), { script }, {});
        QCOMPARE(world.area->inspectorScriptSessions().size(), 1);

        // The choice follows the state in the script passed in: a running script is stopped, and
        // one that has succeeded is run again.
        QCoro::waitFor(world.area->toggleWorktreeScript(script));
        QCOMPARE(world.ports->sentOf(QStringLiteral("script.stop")).size(), 1);
        script.state = WorktreeScript::State::succeeded;
        QCoro::waitFor(world.area->toggleWorktreeScript(script));
        QCOMPARE(world.ports->sentOf(QStringLiteral("script.run")).size(), 1);

        // A report naming no terminals drops the script sessions only.
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        script.terminalId.reset();
        world.area->applyScriptState(QStringLiteral("wt-1"), { script }, {});
        QVERIFY(world.area->inspectorScriptSessions().isEmpty());
        // The shell opened just before is still there, so a report clears only the sessions that
        // came from scripts.
        QCOMPARE(world.area->inspectorShellSessions().size(), 1);
    }

    void connectionLossDetachesOrFails()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* v2 = openV2Session(world);
        // Turning v2 off after the first session is open puts a session of each protocol in the
        // same world, so one disconnect reaches both.
        world.ports->v2 = false;
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        TerminalWorkspaceSession* legacy = world.area->terminalSessions().constLast();
        QCOMPARE(legacy->state().status, TerminalStatus::opening());
        world.area->realtimeDisconnected();
        // A v2 session can attach again after its last applied chunk, so it is only detached. The
        // legacy one was still waiting for its answer and has nothing to attach to, so it fails
        // with a message asking for a retry.
        QCOMPARE(v2->state().status, TerminalStatus::detached());
        QCOMPARE(legacy->state().status,
            TerminalStatus::failed(
                QStringLiteral("Realtime connection ended. Reconnect to retry this legacy terminal.")));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
ZELMOR_REGISTER_TEST(TerminalsAreaTest)

#include "tst_TerminalsArea.moc"
