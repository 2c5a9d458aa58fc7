// Terminal frames from the relay: snapshots in chunks and in one frame, the
// ends of version-2 and legacy terminals, and the legacy output flush.

#include "TerminalTestWorld.h"
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Nothing is checked here, so a test can build a chunk whose index lies outside its count. Indexes
// start at zero: with a count of 3 the last valid index is 2.
RealtimeFrame snapshotChunk(
    const QString& terminalId, qint64 incarnation, qint64 sequence, qint64 index, qint64 count, const QByteArray& data)
{
    return { RealtimeFrame::TerminalSnapshot { terminalId, incarnation, sequence, index, count, data } };
}

// Legacy output travels as base64 text inside the frame, so raw bytes can be passed in. Base64
// uses only ASCII, which makes the Latin-1 conversion lossless.
RealtimeFrame legacyData(const QString& terminalId, qint64 sequence, const QByteArray& bytes)
{
    return { RealtimeFrame::TerminalData { terminalId, QString::fromLatin1(bytes.toBase64()), sequence } };
}

// Acknowledgements of snapshot chunks: those not carrying the usual credit.
QList<QJsonObject> chunkAcks(const TerminalTestPorts& ports)
{
    QList<QJsonObject> out;
    for (const QJsonObject& ack : ports.sentOf(QStringLiteral("terminal.ack"))) {
        // The credit amount is the only thing that tells the two kinds apart. A test chunk of
        // exactly ackCreditBytes would be filtered out here, so chunk sizes must differ from that
        // value.
        if (ack.value(QLatin1String("creditBytes")).toInteger() != TerminalsArea::ackCreditBytes)
            out.append(ack);
    }
    return out;
}

// A legacy shell opened through the queue, answered as "term_l".
TerminalWorkspaceSession* openLegacySession(TerminalTestWorld& world)
{
    // The wait runs the event loop until the open request's coroutine has finished; only then is
    // the worker's answer delivered below, which gives the waiting session its id.
    QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
    world.area->handleTerminalFrame(
        { RealtimeFrame::TerminalOpened { QStringLiteral("term_l"), QStringLiteral("wt-1") } });
    // The session just opened is taken to be the last in the list. The assertion checks this by
    // id, but only in builds that keep assertions.
    TerminalWorkspaceSession* session = world.area->terminalSessions().constLast();
    Q_ASSERT(session->state().terminalId == QStringLiteral("term_l"));
    return session;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row.
// Each run builds its own world, so no session, timer or sent message carries over between rows.
class TerminalFramesTest : public QObject {
    Q_OBJECT

private slots:
    // Chunks are taken only in order, for the incarnation and output shown
    // or newer, and within the size limit; anything else drops the snapshot
    // and attaches the terminal again, which replays it.
    void chunkedSnapshots_data()
    {
        QTest::addColumn<qint64>("incarnation");
        QTest::addColumn<qint64>("sequence");
        // The number of sizes is also the chunk count announced in each frame, whichever chunks
        // are really sent.
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QList<int>>("sent"); // chunk indexes, in the order sent
        QTest::addColumn<bool>("applied");
        QTest::addColumn<int>("reattachments");
        QTest::addColumn<QList<qint64>>("credits"); // of the partial chunks' acknowledgements
        const QList<qint64> three { 300, 200, 100 };
        // The terminal shows incarnation 1 up to sequence 4, so sequence 9 is newer. Chunks 0 and
        // 1 are acknowledged with their own sizes, 300 and 200; the chunk that completes the
        // snapshot adds no such acknowledgement.
        QTest::newRow("three chunks in order")
            << qint64(1) << qint64(9) << three << QList<int> { 0, 1, 2 } << true << 0 << QList<qint64> { 300, 200 };
        // Sequence 0 is below the 4 already shown, yet the snapshot is taken: sequences compare
        // only within one incarnation, and 2 is newer than 1.
        QTest::newRow("a newer incarnation")
            << qint64(2) << qint64(0) << three << QList<int> { 0, 1, 2 } << true << 0 << QList<qint64> { 300, 200 };
        QTest::newRow("chunk 1 missing") << qint64(1) << qint64(9) << three << QList<int> { 0, 2 } << false << 1
                                         << QList<qint64> { 300 };
        // Chunk 1 comes first and earns no credit, chunk 0 then starts a snapshot and earns 300,
        // and chunk 2 breaks the order again. The two breaks still cost one attachment, as the
        // first is not answered in this test.
        QTest::newRow("chunks out of order")
            << qint64(1) << qint64(9) << three << QList<int> { 1, 0, 2 } << false << 1 << QList<qint64> { 300 };
        // A stale snapshot is ignored outright, with neither credit nor a new attachment, because
        // the screen already shows something newer. The higher sequence 9 does not make up for the
        // older incarnation.
        QTest::newRow("an older incarnation")
            << qint64(0) << qint64(9) << three << QList<int> { 0, 1, 2 } << false << 0 << QList<qint64> {};
        QTest::newRow("output older than shown")
            << qint64(1) << qint64(3) << three << QList<int> { 0, 1, 2 } << false << 0 << QList<qint64> {};
        // The first two chunks add up to 8,388,608 bytes, exactly 8 MiB, and are still
        // acknowledged. The single byte of the third crosses the limit and drops the whole
        // snapshot.
        QTest::newRow("one byte above 8 MiB in all")
            << qint64(1) << qint64(9) << QList<qint64> { 4'194'304, 4'194'304, 1 } << QList<int> { 0, 1, 2 } << false
            << 1 << QList<qint64> { 4'194'304, 4'194'304 };
        // One size means a count of 1, so index 0 is the only valid one and index 1 must be
        // refused.
        QTest::newRow("an index past the count")
            << qint64(1) << qint64(9) << QList<qint64> { 10 } << QList<int> { 1 } << false << 1 << QList<qint64> {};
    }

    void chunkedSnapshots()
    {
        QFETCH(qint64, incarnation);
        QFETCH(qint64, sequence);
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<int>, sent);
        QFETCH(bool, applied);
        QFETCH(int, reattachments);
        QFETCH(QList<qint64>, credits);
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world, false);
        const QString terminalId = *session->state().terminalId;
        // Sequences 0 to 4 put five bytes on the screen and leave 4 as the last one applied, the
        // baseline that the rows' sequences are measured against.
        for (qint64 shown = 0; shown <= 4; ++shown)
            world.area->handleTerminalFrame(output(terminalId, 1, shown, "x"));
        QCOMPARE(session->state().lastSequence, 4);
        // Opening the session may already have sent attachments, so only those added after this
        // point are counted.
        const qsizetype attaches = world.ports->sentOf(QStringLiteral("terminal.attach")).size();
        QByteArray joined;
        QList<QByteArray> chunks;
        for (qsizetype index = 0; index < sizes.size(); ++index) {
            // Each chunk is filled with its own letter (a, b, c), so chunks joined in the wrong
            // order would not equal the expected output.
            chunks.append(QByteArray(sizes.at(index), char('a' + index)));
            joined.append(chunks.constLast());
        }

        // An index without a chunk of its own sends "z" instead, since value() falls back to its
        // default where at() would assert.
        for (int index : sent) {
            world.area->handleTerminalFrame(
                snapshotChunk(terminalId, incarnation, sequence, index, sizes.size(), chunks.value(index, "z")));
        }

        QCOMPARE(world.ports->sentOf(QStringLiteral("terminal.attach")).size() - attaches, reattachments);
        QList<qint64> acked;
        for (const QJsonObject& ack : chunkAcks(*world.ports)) {
            acked.append(ack.value(QLatin1String("creditBytes")).toInteger());
            // The acknowledged output stays the last applied.
            QCOMPARE(ack.value(QLatin1String("appliedSeq")).toInteger(), 4);
        }
        QCOMPARE(acked, credits);
        if (applied) {
            QCOMPARE(session->surface()->visibleOutput(), joined);
            QCOMPARE(session->state().incarnation, incarnation);
            QCOMPARE(session->state().lastSequence, sequence);
        } else {
            // A dropped snapshot must leave no trace: the old output, sequence and incarnation
            // stay together, even after some of its chunks were accepted and acknowledged.
            QCOMPARE(session->surface()->visibleOutput(), QByteArray("xxxxx"));
            QCOMPARE(session->state().lastSequence, 4);
            QCOMPARE(session->state().incarnation, 1);
        }
    }

    // A snapshot of the largest size allowed reaches the terminal's screen.
    void snapshotAtTheLimitReachesTheScreen()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world);
        const QString terminalId = *session->state().terminalId;
        QByteArray snapshot;
        snapshot.reserve(TerminalsArea::maximumSnapshotBytes);
        const QByteArray line = QByteArray(70, '#') + "\r\n";
        // A line is 72 bytes, and the loop stops with 16 to 87 bytes free. That leaves room for
        // the 7-byte marker and 9 to 80 spaces of padding, too few to scroll the marker off a
        // screen of 80 by 24.
        while (snapshot.size() + line.size() + 16 <= TerminalsArea::maximumSnapshotBytes)
            snapshot.append(line);
        snapshot.append("the end");
        snapshot.append(QByteArray(TerminalsArea::maximumSnapshotBytes - snapshot.size(), ' '));
        QCOMPARE(snapshot.size(), TerminalsArea::maximumSnapshotBytes);
        // The second chunk takes everything from the midpoint on, so an odd size would lose no
        // byte.
        const qsizetype half = snapshot.size() / 2;

        world.area->handleTerminalFrame(snapshotChunk(terminalId, 1, 7, 0, 2, snapshot.left(half)));
        world.area->handleTerminalFrame(snapshotChunk(terminalId, 1, 7, 1, 2, snapshot.mid(half)));
        QCOMPARE(session->state().lastSequence, 7);
        // The fresh screen is measured as the view measures it.
        session->surface()->session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        // Attaching finishes through the event loop, so the check is repeated until it holds or
        // times out. Reading the text before then could find an empty screen.
        QTRY_VERIFY(session->surface()->isAttached());
        QVERIFY(session->surface()->session()->visibleText().value_or(QString()).contains(QLatin1String("the end")));
    }

    // A snapshot in one binary frame replaces the screen unless it is older
    // than what the screen shows.
    void binarySnapshots_data()
    {
        QTest::addColumn<qint64>("incarnation");
        QTest::addColumn<qint64>("sequence");
        QTest::addColumn<bool>("applied");
        QTest::newRow("newer output") << qint64(1) << qint64(6) << true;
        // As with chunks, a newer incarnation wins although its sequence 0 is below the 4 on
        // screen.
        QTest::newRow("a newer incarnation") << qint64(3) << qint64(0) << true;
        QTest::newRow("older output") << qint64(1) << qint64(2) << false;
        // The reverse case: sequence 9 is higher than 4, but incarnation 0 is older than 1, and
        // the incarnation decides first.
        QTest::newRow("an older incarnation") << qint64(0) << qint64(9) << false;
    }

    void binarySnapshots()
    {
        QFETCH(qint64, incarnation);
        QFETCH(qint64, sequence);
        QFETCH(bool, applied);
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world, false);
        const QString terminalId = *session->state().terminalId;
        for (qint64 shown = 0; shown <= 4; ++shown)
            world.area->handleTerminalFrame(output(terminalId, 1, shown, "x"));

        TerminalBinaryFrame frame;
        frame.opcode = TerminalBinaryOpcode::snapshot;
        frame.terminalId = terminalId;
        frame.incarnation = incarnation;
        frame.sequence = sequence;
        frame.payload = "screen";
        world.area->handleTerminalFrame({ RealtimeFrame::TerminalBinary { frame } });

        QCOMPARE(session->surface()->visibleOutput(), applied ? QByteArray("screen") : QByteArray("xxxxx"));
        // Sequence and incarnation must move together with the screen. If only one of them moved,
        // later output would be judged against a position the screen does not show.
        QCOMPARE(session->state().lastSequence, applied ? sequence : 4);
        QCOMPARE(session->state().incarnation, applied ? incarnation : 1);
    }

    // The end of a version-2 terminal: its code reaches the screen whether
    // the worker reports it exited or lost, with its incarnation recorded;
    // an end of an older incarnation changes nothing.
    void versionTwoEnds_data()
    {
        QTest::addColumn<qint64>("incarnation");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("ends");
        QTest::newRow("exited") << qint64(1) << false << true;
        QTest::newRow("lost") << qint64(1) << true << true;
        // An end may come from an incarnation not seen before; the session then moves from 1 to 4
        // as it fails.
        QTest::newRow("lost in a newer incarnation") << qint64(4) << true << true;
        QTest::newRow("lost in an older incarnation") << qint64(0) << true << false;
    }

    void versionTwoEnds()
    {
        QFETCH(qint64, incarnation);
        QFETCH(bool, lost);
        QFETCH(bool, ends);
        TerminalTestWorld world;
        TerminalWorkspaceSession* session = openV2Session(world, false);
        const QString terminalId = *session->state().terminalId;

        world.area->handleTerminalFrame({ RealtimeFrame::TerminalV2Exit { terminalId, incarnation, 137, lost } });

        // An ignored end leaves the terminal open with no finish waiting for its screen, so the
        // checks below do not apply.
        if (!ends) {
            QCOMPARE(session->state().status, TerminalStatus::open());
            QVERIFY(!session->surface()->pendingFinish());
            return;
        }
        // A lost terminal's status carries a message in place of the code, while the finish queued
        // for the screen keeps 137 in both cases.
        QCOMPARE(session->state().status,
            lost ? TerminalStatus::failed(QStringLiteral("The worker lost this terminal after reconnecting."))
                 : TerminalStatus::exited(137));
        QCOMPARE(session->state().incarnation, incarnation);
        // This check returns from the test when it fails, which keeps the next line from reading
        // an empty optional.
        QVERIFY(session->surface()->pendingFinish());
        QCOMPARE(session->surface()->pendingFinish()->code, 137u);
    }

    // Buffered legacy output whose sequence no longer follows the shown
    // output (the state moved on after it was buffered) fails the terminal
    // at the flush: its id goes, its process ends on screen, the worker is
    // told once, and the rest of the batch is dropped.
    void legacyFlushFailsABrokenStream()
    {
        TerminalTestWorld world(false);
        TerminalWorkspaceSession* session = openLegacySession(world);
        for (qint64 sequence = 0; sequence <= 4; ++sequence)
            world.area->handleTerminalFrame(legacyData(QStringLiteral("term_l"), sequence, "a"));
        // Legacy output is buffered until a timer fires, so time has to be advanced before the
        // state shows sequence 4.
        world.timers->advance(40);
        QCOMPARE(session->state().lastSequence, 4);
        // These three follow sequence 4 and are accepted into the buffer; the break must appear
        // only afterwards.
        for (qint64 sequence = 5; sequence <= 7; ++sequence)
            world.area->handleTerminalFrame(legacyData(QStringLiteral("term_l"), sequence, "b"));
        // The state is edited as a copy and set back. With 0 as the last sequence the next one due
        // is 1, but the buffer starts at 5, so the flush finds a gap.
        TerminalSessionState moved = session->state();
        moved.lastSequence = 0;
        session->setState(moved);

        world.timers->advance(40);

        QCOMPARE(session->state().status,
            TerminalStatus::failed(QStringLiteral("Terminal output was interrupted and cannot be replayed.")));
        QVERIFY(!session->state().terminalId);
        QVERIFY(session->surface()->pendingFinish());
        // A broken stream has no exit code of its own; -1 wraps to 4,294,967,295 in the unsigned
        // field.
        QCOMPARE(session->surface()->pendingFinish()->code, quint32(-1));
        const QList<QJsonObject> closes = world.ports->sentOf(QStringLiteral("terminal.close"));
        // Three frames were buffered, yet one close is expected, as the first break ends the
        // batch. Checking the size first also keeps first() off an empty list.
        QCOMPARE(closes.size(), 1);
        QCOMPARE(closes.first().value(QLatin1String("terminalId")).toString(), QStringLiteral("term_l"));
        // Only the batch flushed before the break is on screen; none of the "b" bytes may appear.
        QCOMPARE(session->surface()->visibleOutput(), QByteArray("aaaaa"));
    }

    // A legacy exit arriving while output is buffered shows that output first.
    void legacyExitShowsBufferedOutputFirst()
    {
        TerminalTestWorld world(false);
        TerminalWorkspaceSession* session = openLegacySession(world);
        // Time is not advanced after these two frames, so both are still in the buffer when the
        // exit arrives.
        world.area->handleTerminalFrame(legacyData(QStringLiteral("term_l"), 0, "last "));
        world.area->handleTerminalFrame(legacyData(QStringLiteral("term_l"), 1, "words"));

        // The exit itself has to flush the buffer before it clears the terminal's id. In the other
        // order "last words" would be lost, since output is matched to its session by that id.
        world.area->handleTerminalFrame({ RealtimeFrame::TerminalExit { QStringLiteral("term_l"), 3 } });

        QCOMPARE(session->surface()->visibleOutput(), QByteArray("last words"));
        QCOMPARE(session->state().status, TerminalStatus::exited(3));
        QVERIFY(!session->state().terminalId);
        QCOMPARE(session->surface()->pendingFinish()->code, 3u);
        // Nothing is left for the timer.
        QCOMPARE(world.timers->pendingCount(), 0);
    }
};

ZELMOR_REGISTER_TEST(TerminalFramesTest)

#include "tst_TerminalFrames.moc"
