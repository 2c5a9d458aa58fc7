// A relay that floods a terminal: output out of order asks the worker for
// one replay at a time, and output waiting for a view that has not measured
// itself yet is held within the replay's size.

#include "TerminalTestWorld.h"
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace zelmor;
using namespace zelmor::test;

Q_DECLARE_METATYPE(zelmor::TerminalStatus)

class TerminalFloodTest : public QObject {
    Q_OBJECT

private slots:
    // 2,000 frames in a shuffled order (some of them next in line, most
    // not): one attachment is asked for until the worker answers it, and
    // one more for a gap after the answer (output applied in order came
    // between, so it goes at once).
    void outOfOrderFloodAsksForOneReplayAtATime()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const QString terminalId = *session->state().terminalId;
        const qsizetype attaches = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        QList<qint64> order;
        for (qint64 sequence = 0; sequence < 2000; ++sequence)
            order.append(sequence);
        QRandomGenerator random(70);
        std::shuffle(order.begin(), order.end(), random);

        for (qint64 sequence : order)
            world.area->handleTerminalFrame(output(terminalId, 1, sequence, "x"));
        QCoreApplication::processEvents();

        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size() - attaches, 1);

        world.area->handleTerminalFrame(attached(terminalId, 1, 1999));
        world.area->handleTerminalFrame(output(terminalId, 1, session->state().lastSequence + 2, "gap"));
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size() - attaches, 2);
    }

    void anAnsweringRelayIsAskedLessAndLess_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("millisecondsBetween");
        QTest::addColumn<int>("leastAttaches");
        QTest::addColumn<int>("mostAttaches");
        QTest::newRow("2,000 frames at once") << 2000 << 0 << 1 << 1;
        QTest::newRow("2,000 frames over 20 seconds") << 2000 << 10 << 5 << 7;
        QTest::newRow("200 frames over 100 seconds") << 200 << 500 << 8 << 10;
    }

    // A relay that answers every attachment at once while each frame skips
    // ahead of the last one applied: re-attachments back off, so their
    // number follows the time that passes, never the frames.
    void anAnsweringRelayIsAskedLessAndLess()
    {
        QFETCH(int, frames);
        QFETCH(int, millisecondsBetween);
        QFETCH(int, leastAttaches);
        QFETCH(int, mostAttaches);
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const QString terminalId = *session->state().terminalId;
        const qsizetype before = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        qsizetype answered = before;
        const auto answer = [&] {
            const qsizetype sent = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
            for (; answered < sent; ++answered)
                world.area->handleTerminalFrame(attached(terminalId, 1, 5000));
        };
        for (int frame = 0; frame < frames; ++frame) {
            world.area->handleTerminalFrame(output(terminalId, 1, session->state().lastSequence + 2, "skip"));
            answer();
            world.timers->advance(millisecondsBetween);
            answer();
        }
        const qsizetype attaches = world.ports->sentOf(QStringLiteral("terminal.attach")).size() - before;
        QVERIFY2(attaches >= leastAttaches && attaches <= mostAttaches, qPrintable(QString::number(attaches)));

        // Once answered, output applied in order ends the back-off: the next
        // gap asks at once.
        world.timers->advance(TerminalTimings().reattachBackoffLimit.count());
        answer();
        world.area->handleTerminalFrame(output(terminalId, 1, session->state().lastSequence + 1, "next"));
        QCoreApplication::processEvents();
        const qsizetype settled = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        world.area->handleTerminalFrame(output(terminalId, 1, session->state().lastSequence + 2, "gap"));
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size(), settled + 1);
    }

    void anUnansweredAttachIsAskedAgainThenFails_data()
    {
        QTest::addColumn<int>("answeredAfter"); // attachments sent before the answer; 0 for none
        QTest::addColumn<int>("attaches");
        QTest::addColumn<TerminalStatus>("status");
        QTest::newRow("never answered") << 0 << TerminalsArea::attachAttempts
                                        << TerminalStatus::failed(
                                               QStringLiteral("The worker did not open this terminal. Try again."));
        QTest::newRow("answered after the second") << 2 << 2 << TerminalStatus::open();
        QTest::newRow("answered at once") << 1 << 1 << TerminalStatus::open();
    }

    // A time-out is no refusal: the attachment is asked for again, and the
    // terminal fails only when the last one goes unanswered too.
    void anUnansweredAttachIsAskedAgainThenFails()
    {
        QFETCH(int, answeredAfter);
        QFETCH(int, attaches);
        QFETCH(TerminalStatus, status);
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const QString terminalId = *session->state().terminalId;
        const qsizetype before = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        world.area->handleTerminalFrame(output(terminalId, 1, 3, "gap"));
        const qint64 timeout = TerminalTimings().attachTimeout.count();
        for (int round = 0; round < 6; ++round) {
            if (world.ports->sentOf(QStringLiteral("terminal.attach")).size() - before == answeredAfter) {
                world.area->handleTerminalFrame(attached(terminalId, 1, 3));
                answeredAfter = -1;
            }
            world.timers->advance(timeout);
        }
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size() - before, attaches);
        QCOMPARE(session->state().status, status);
    }

    // A terminal failed by unanswered attachments waits for the user: the
    // gaps a relay keeps showing (one a second here, for ten minutes) ask
    // for nothing and leave it failed; the user's retry attaches again.
    void aFailedTerminalWaitsForTheUsersRetry()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const QString terminalId = *session->state().terminalId;
        const TerminalStatus failed
            = TerminalStatus::failed(QStringLiteral("The worker did not open this terminal. Try again."));
        const qsizetype before = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        world.area->handleTerminalFrame(output(terminalId, 1, 3, "gap"));
        for (int attempt = 0; attempt < TerminalsArea::attachAttempts; ++attempt)
            world.timers->advance(TerminalTimings().attachTimeout.count());
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size() - before, TerminalsArea::attachAttempts);
        QCOMPARE(session->state().status, failed);

        const qsizetype attaches = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        for (int second = 0; second < 600; ++second) {
            world.area->handleTerminalFrame(output(terminalId, 1, session->state().lastSequence + 2, "gap"));
            world.timers->advance(1000);
            QCOMPARE(session->state().status, failed);
        }
        QCoreApplication::processEvents();
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size(), attaches);
        QCOMPARE(session->state().status, failed);

        QCoro::waitFor(world.area->retryTerminal(session->id));
        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size(), attaches + 1);
        QCOMPARE(session->state().status, TerminalStatus::attaching());
        world.area->handleTerminalFrame(attached(terminalId, 1, 3));
        QCOMPARE(session->state().status, TerminalStatus::open());
    }

    void outputWaitingForAViewIsCapped_data()
    {
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("2,000 chunks of 1 KiB") << 2000 << 1024;
        QTest::newRow("one chunk of 200 KiB") << 1 << 200 * 1024;
        QTest::newRow("chunks just below the cap") << 3 << int(TerminalSurfaceStore::pendingOutputLimit) - 1;
    }

    // Only the newest bytes wait, as many as the replay keeps; every chunk's
    // applied step still runs once, the dropped ones at once and the rest
    // when the view measures itself, which shows the newest output.
    void outputWaitingForAViewIsCapped()
    {
        QFETCH(int, chunks);
        QFETCH(int, chunkSize);
        TerminalSurfaceStore store(TerminalSurfaceLevel::workspace);
        int applied = 0;
        for (int index = 0; index < chunks; ++index) {
            QByteArray chunk(chunkSize - 1, 'x');
            chunk.append('\n');
            if (index == chunks - 1)
                chunk.replace(chunk.size() - 10, 9, "last one ");
            QVERIFY(!store.writeOrQueue(chunk, [&applied] { ++applied; }));
            QVERIFY(store.pendingOutputSize() <= TerminalSurfaceStore::pendingOutputLimit);
        }
        const qsizetype total = qsizetype(chunks) * chunkSize;
        QCOMPARE(store.pendingOutputSize(), std::min(total, TerminalSurfaceStore::pendingOutputLimit));
        qsizetype queued = 0;
        for (const TerminalSurfaceStore::PendingChunk& chunk : store.pendingOutput())
            queued += chunk.data.size();
        QCOMPARE(queued, store.pendingOutputSize());

        store.session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        QTRY_VERIFY(store.isAttached());
        QCOMPARE(applied, chunks);
        QCOMPARE(store.pendingOutputSize(), 0);
        if (chunkSize > 9)
            QVERIFY(store.session()->visibleText().value_or(QString()).contains(QLatin1String("last one")));
    }
};

ZELMOR_REGISTER_TEST(TerminalFloodTest)

#include "tst_TerminalFlood.moc"
