/*
 * Takes a terminal session from opening to output against a fake relay: connect, open a terminal,
 * measure its surface, type a command and wait until the reply can be read from the screen. One
 * test covers output sent as JSON and as binary and goes on to the shell's exit. The other turns
 * lifecycleV2 off and moves the timers itself. Both set the relay's options before they wait for
 * the connection, and open the terminal only after it.
 */
#include "TerminalRelayWorld.h"
#include "TestRegistry.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

class TerminalRelayTest : public QObject {
    Q_OBJECT

private slots:
    void typedLsComesBackOnScreen_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("json output") << false;
        QTest::newRow("binary output") << true;
    }

    void typedLsComesBackOnScreen()
    {
        QFETCH(bool, binary);
        TerminalRelayWorld h;
        h.relay.binaryOutput = binary;
        QVERIFY(h.waitConnected());
        QCoro::waitFor(h.area().openTerminal(100, 32, std::nullopt, false));
        TerminalWorkspaceSession* session = h.area().terminalSessions().first();
        session->surface()->session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        QTRY_COMPARE(session->state().status, TerminalStatus::open());

        session->surface()->session()->sendText(QStringLiteral("ls\r"));
        QTRY_VERIFY(session->surface()->session()->visibleText()->contains(QLatin1String("README.md  src  tests")));
        // The start of the screen is checked as well, so that the prompt, the echoed command and
        // its output stand in this order and the command is echoed once.
        const QString screen = *session->surface()->session()->visibleText();
        QVERIFY2(screen.startsWith(QLatin1String("$ ls\nREADME.md")), qPrintable(screen));
        const FakeTerminalRelay::Terminal& terminal = h.relay.terminals().value(*session->state().terminalId);
        // One sendText so far means one input message, and numbering starts at 0.
        QCOMPARE(terminal.inputSequences, (QList<qint64> { 0 }));
        // The leased size reached the worker, and output was acknowledged.
        QTRY_COMPARE(h.relay.terminals().value(*session->state().terminalId).columns, 80);
        QVERIFY(!h.relay.received(QStringLiteral("terminal.ack")).isEmpty());

        // Typing "exit" ends the shell.
        session->surface()->session()->sendText(QStringLiteral("exit\r"));
        QTRY_COMPARE(session->state().status, TerminalStatus::exited(0));
    }

    void legacyTerminalOpensThroughTheQueue()
    {
        TerminalRelayWorld h;
        h.relay.lifecycleV2 = false;
        QVERIFY(h.waitConnected());
        QCoro::waitFor(h.area().openTerminal(100, 32, std::nullopt, false));
        TerminalWorkspaceSession* session = h.area().terminalSessions().first();
        QTRY_COMPARE(session->state().status, TerminalStatus::open());
        QCOMPARE(session->state().terminalId, QStringLiteral("term_legacy1"));
        session->surface()->session()->measure(TerminalViewport { 60, 10, 0, 0, 0, 0 });
        QCoreApplication::processEvents();
        session->surface()->session()->sendText(QStringLiteral("ls\r"));
        QTRY_VERIFY(h.relay.waitForReceived(QStringLiteral("terminal.input"), 1));
        // Input to a terminal opened this way carries no sequence number, unlike the input checked
        // in the test above.
        QVERIFY(!h.relay.received(QStringLiteral("terminal.input")).first().contains(QLatin1String("inputSeq")));
        // Legacy output waits for the 40 ms flush, which these timers move by hand.
        QVERIFY(QTest::qWaitFor([&] {
            // qWaitFor calls this again and again, so each try moves the timers another 40 ms. The
            // output may thus arrive after any of the tries.
            h.world.timers->advance(40);
            return session->surface()->session()->visibleText()->contains(QLatin1String("README.md"));
        }));
    }
};

ZELMOR_REGISTER_TEST(TerminalRelayTest)

#include "tst_TerminalRelay.moc"
