/*
 * Drives a terminal surface store through its emulator, without a view, and checks the path of
 * output from queue to screen and of input back out. Output written before the first measurement
 * waits in the store; measuring attaches the surface, writes the queue in order and reports the
 * grid size. A reset swaps in a new emulator, so tests ask the store for its session again after
 * it. The remaining tests cover the replay of recent bytes, the colour themes, and lines moving
 * between screen and scrollback as the grid changes height.
 */
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "features/terminals/TerminalReplayRing.h"
#include "features/terminals/TerminalSurfaceStore.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace zelmor;

namespace {

// The casts keep the low 16 bits, so counts must lie between 0 and 65,535; 65,537 would become 1
// without a warning. The other viewport fields keep their defaults.
TerminalViewport gridOf(int columns, int rows)
{
    TerminalViewport viewport;
    viewport.columns = quint16(columns);
    viewport.rows = quint16(rows);
    return viewport;
}

// The view measuring the surface: the emulator resizes, the store hears of it on the next turn.
void measure(TerminalSurfaceStore& store, int columns, int rows)
{
    // The session is fetched from the store on each call because a reset replaces the emulator,
    // and a kept pointer would dangle.
    store.session()->measure(gridOf(columns, rows));
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs each private slot as a test of its own; a slot ending in _data fills the table that
// its namesake reads row by row with QFETCH.
class TerminalSurfaceStoreTest : public QObject {
    Q_OBJECT

private slots:
    void outputWaitsForTheFirstMeasurementInOrder()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        QStringList events;
        // The applied step may dereference visibleText() because it runs after the surface has
        // been measured; until then the text is nullopt, as checked below.
        store.writeOrQueue("one ", [&] { events << QStringLiteral("applied one:") + *store.session()->visibleText(); });
        store.writeOrQueue("two", [&] { events << QStringLiteral("applied two:") + *store.session()->visibleText(); });
        // The process ends while its output is still queued, so the end has to wait for the
        // measurement as well.
        store.finishProcess(-1);
        QVERIFY(!store.isAttached());
        QCOMPARE(store.pendingOutput().size(), 2);
        QCOMPARE(store.session()->visibleText(), std::nullopt);

        QList<QPair<int, int>> sizes;
        // Set after the output is queued but before the first measurement, so the list holds the
        // sizes reported from the first one on.
        store.onResize = [&](int columns, int rows) { sizes.append({ columns, rows }); };
        measure(store, 40, 5);

        // Each chunk's applied step runs right after that chunk is written.
        QCOMPARE(events, (QStringList { QStringLiteral("applied one:one"), QStringLiteral("applied two:one two") }));
        QVERIFY(store.isAttached());
        QVERIFY(store.pendingOutput().isEmpty());
        // The code -1 wraps to 4294967295 when it is stored as an unsigned 32-bit number.
        QCOMPARE(store.session()->processEnd()->first, 4294967295u);
        QCOMPARE(sizes, (QList<QPair<int, int>> { { 40, 5 } }));

        // A second measurement writes nothing again, and reports the new size.
        measure(store, 50, 6);
        QCOMPARE(events.size(), 2);
        QCOMPARE(sizes.last(), qMakePair(50, 6));
        // The text stands on the screen once, so the second measurement did not write the queue
        // again.
        QCOMPARE(store.session()->visibleText()->trimmed(), QStringLiteral("one two"));
    }

    void smallMeasurementsArePublishedAsMeasured_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("publishedColumns");
        QTest::addColumn<int>("publishedRows");
        // Columns and rows are raised to 1 separately: 0 by 0 is published as 1 by 1, while 40 by
        // 0 keeps its 40 columns and becomes 40 by 1.
        QTest::newRow("nothing") << 0 << 0 << 1 << 1;
        QTest::newRow("one cell") << 1 << 1 << 1 << 1;
        QTest::newRow("no rows") << 40 << 0 << 40 << 1;
        QTest::newRow("one column") << 1 << 9 << 1 << 9;
    }

    // What the view measured reaches the store and the worker, at least
    // 1 by 1, whatever the least grid the emulator keeps for itself.
    void smallMeasurementsArePublishedAsMeasured()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, publishedColumns);
        QFETCH(int, publishedRows);
        TerminalSurfaceStore store(TerminalSurfaceLevel::workspace);
        QList<QPair<int, int>> sizes;
        store.onResize = [&](int width, int height) { sizes.append({ width, height }); };
        measure(store, columns, rows);
        QCOMPARE(store.columns(), publishedColumns);
        QCOMPARE(store.rows(), publishedRows);
        // Exactly one report arrives, already raised to the least size, so a listener doesn't
        // first see a zero.
        QCOMPARE(sizes, (QList<QPair<int, int>> { { publishedColumns, publishedRows } }));
        QVERIFY(store.hasMeasuredViewport());
        // The emulator's own grid may be larger than the published one: it holds to
        // minimumGridSize even when the store says 1 by 1.
        QVERIFY(store.session()->columns() >= TerminalEmulator::minimumGridSize);
        QVERIFY(store.session()->rows() >= TerminalEmulator::minimumGridSize);
    }

    void laterFinishReplacesEarlier()
    {
        // The clock moves only when told to, which makes the run times below exact. It must
        // outlive the store that keeps time by it, so it is declared first.
        test::ManualClock clock;
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas, &clock);
        clock.advance(1500);
        store.finishProcess(3);
        clock.advance(500);
        // The surface is not measured here, so the finish stays pending and a second one can
        // replace it. The code 2^40 doesn't fit 32 bits and is held to 2147483647, not cut to its
        // low bits, which would be 0.
        store.finishProcess(qint64(1) << 40);
        QCOMPARE(store.pendingFinish()->code, quint32(std::numeric_limits<qint32>::max()));
        // Run time counts from the making of the store: 1500 + 500 = 2000 milliseconds, not the
        // 500 since the earlier finish.
        QCOMPARE(store.pendingFinish()->runtimeMilliseconds, quint64(2000));
        // A clock moved back gives a run time of zero.
        clock.advance(-10'000);
        // The clock now stands 8,000 milliseconds before the store was made; the negative
        // difference must not wrap to a huge unsigned run time.
        store.finishProcess(0);
        QCOMPARE(store.pendingFinish()->runtimeMilliseconds, quint64(0));
    }

    void replayKeepsTheNewestBytes_data()
    {
        QTest::addColumn<QList<int>>("appends");
        QTest::addColumn<int>("expectedSize");
        QTest::addColumn<int>("expectedFirstIndex"); // index into the concatenation of all appends

        // The replay holds 65,536 bytes, so a single append of 70,000 loses its own first 4,464.
        QTest::newRow("70,000 bytes into an empty replay") << QList<int> { 70'000 } << 65'536 << 70'000 - 65'536;
        QTest::newRow("10 bytes into a full replay") << QList<int> { 65'536, 10 } << 65'536 << 10;
        QTest::newRow("small appends stay whole") << QList<int> { 100, 200 } << 300 << 0;
        // Of 120,000 bytes the last 65,536 stay, so the replay starts at index 54,464, in the
        // middle of the second append.
        QTest::newRow("wrapping around twice") << QList<int> { 40'000, 40'000, 40'000 } << 65'536 << 120'000 - 65'536;
    }

    void replayKeepsTheNewestBytes()
    {
        QFETCH(QList<int>, appends);
        QFETCH(int, expectedSize);
        QFETCH(int, expectedFirstIndex);
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        QByteArray all;
        for (const int length : appends) {
            // Letters follow a byte's place in the whole output, not in its chunk, so a replay cut
            // a few bytes too early or too late, or joined in the wrong order, reads differently.
            QByteArray chunk(length, '\0');
            for (int index = 0; index < length; ++index)
                chunk[index] = char('a' + (all.size() + index) % 26);
            // The chunk joins the reference after it is filled, because all.size() served as its
            // starting index in the loop above.
            all.append(chunk);
            store.appendVisibleOutput(chunk);
        }
        QCOMPARE(store.visibleOutput().size(), expectedSize);
        QCOMPARE(store.visibleOutput(), all.mid(expectedFirstIndex));
    }

    void replayKeepsTheSequenceOfTheLastNumberedChunk()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        store.appendVisibleOutput("a", 4);
        // This chunk has no sequence number. It adds its byte to the replay but leaves the
        // sequence at 4; a reset then clears both.
        store.appendVisibleOutput("b");
        QCOMPARE(store.visibleSequence(), std::optional<qint64>(4));
        store.reset();
        QCOMPARE(store.visibleSequence(), std::nullopt);
        QVERIFY(store.visibleOutput().isEmpty());
    }

    void ringMatchesACutBuffer()
    {
        // Random-sized appends against the plain "append then cut the front" form.
        TerminalReplayRing ring(1000);
        QByteArray reference;
        // A fixed seed gives the same lengths on each run, so a failure can be repeated. The
        // multiplication wraps modulo 2^32, which is well defined for unsigned numbers.
        quint32 seed = 7;
        for (int round = 0; round < 400; ++round) {
            seed = seed * 1103515245u + 12345u;
            // Lengths run from 0 to 1499 against a ring of 1000, so the range takes in empty
            // appends and appends longer than the whole ring.
            const int length = int(seed % 1500);
            // One digit fills a whole chunk and changes from round to round, so the borders
            // between neighbouring chunks can be seen in the bytes.
            QByteArray chunk(length, char('0' + round % 10));
            ring.append(chunk);
            reference.append(chunk);
            if (reference.size() > 1000)
                reference = reference.right(1000);
            // Comparing after each append stops at the first round that differs, before later
            // appends can push the wrong bytes out.
            QCOMPARE(ring.bytes(), reference);
        }
    }

    void deviceStatusReplyReachesInput()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        QByteArray typed;
        store.onInput = [&](const QByteArray& bytes) { typed += bytes; };
        measure(store, 80, 24);
        // ESC [6n asks where the cursor is. After "ab" it stands in the first row, third column,
        // and the answer counts from 1: ESC [1;3R. The answer comes back through onInput just as
        // typing does, which is why the test waits for it.
        store.writeOrQueue("ab\x1b[6n", {});
        QTRY_COMPARE(typed, QByteArray("\x1b[1;3R"));
    }

    void typingReachesInputAndOldSessionIsCut()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        QByteArray typed;
        store.onInput = [&](const QByteArray& bytes) { typed += bytes; };
        measure(store, 80, 24);
        store.session()->sendText(QStringLiteral("ls"));
        QTRY_COMPARE(typed, QByteArray("ls"));

        // After a reset the old session's keystrokes go nowhere.
        TerminalEmulator* old = store.session();
        QSignalSpy replaced(&store, &TerminalSurfaceStore::sessionReplaced);
        // A QPointer turns null when its object is destroyed. No events run between the reset and
        // the check, so the old emulator must be gone by the time reset() returns.
        QPointer<TerminalEmulator> oldGuard(old);
        store.reset();
        QCOMPARE(replaced.size(), 1);
        QVERIFY(!oldGuard);
        // The new session has not been measured, yet its typing already reaches the same onInput;
        // the callback is kept across the reset.
        store.session()->sendText(QStringLiteral("x"));
        QTRY_COMPARE(typed, QByteArray("lsx"));
    }

    void resetKeepsMeasurementButOutputWaitsForNewSurface()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        measure(store, 30, 4);
        store.reset();
        // The two answers part here: a reset keeps the fact that a size was measured, but the new
        // emulator is not attached until it is measured itself.
        QVERIFY(store.hasMeasuredViewport());
        QVERIFY(!store.isAttached());
        bool returned = false;
        // The lambda must stay alive as long as its coroutine, since the captures live in the
        // lambda object and not in the coroutine's frame.
        auto waiting = [&]() -> QCoro::Task<> {
            co_await store.waitForMeasuredViewport(std::chrono::milliseconds(1000));
            returned = true;
        };
        QCoro::Task<> task = waiting();
        // A QCoro task starts running when called, and no event loop turns here, so the wait must
        // have returned without suspending.
        QVERIFY(returned);
        store.writeOrQueue("later", {});
        QCOMPARE(store.pendingOutput().size(), 1);
        // The size is the same as before the reset; measuring must still attach the new surface
        // and release the queued output.
        measure(store, 30, 4);
        QCOMPARE(store.session()->visibleText()->trimmed(), QStringLiteral("later"));
    }

    void blankViewIsRepaintedFromTheReplay_data()
    {
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank view gets the replay") << QByteArray() << QStringLiteral("saved");
        QTest::newRow("a view with text is left alone") << QByteArray("x") << QStringLiteral("x");
    }

    void blankViewIsRepaintedFromTheReplay()
    {
        QFETCH(QByteArray, shown);
        QFETCH(QString, expected);
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        // This fills the replay alone and writes nothing to the screen, so the two can hold
        // different text.
        store.appendVisibleOutput("saved");
        measure(store, 20, 3);
        // In the first row this writes an empty chunk, so the screen is still blank when the wait
        // begins and the replay is painted. In the second the "x" is there first, and painting the
        // replay would spoil it.
        store.writeOrQueue(shown, {});
        QCoro::Task<> task = store.waitForVisibleText(std::chrono::milliseconds(2000));
        QCoro::waitFor(std::move(task));
        QCOMPARE(store.session()->visibleText()->trimmed(), expected);
    }

    void themesFollowTheLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("firstPaletteEntry");
        // The level travels as an int and is cast back in the test. The window background differs
        // by level, while the first palette entry depends on light or dark alone.
        QTest::newRow("canvas light") << int(TerminalSurfaceLevel::canvas) << false << "#F5F6F8"
                                      << "#ECEFF3";
        QTest::newRow("canvas dark") << int(TerminalSurfaceLevel::canvas) << true << "#0C0D0C"
                                     << "#191B1A";
        QTest::newRow("workspace light") << int(TerminalSurfaceLevel::workspace) << false << "#FFFFFF"
                                         << "#ECEFF3";
        QTest::newRow("workspace dark") << int(TerminalSurfaceLevel::workspace) << true << "#121413"
                                        << "#191B1A";
    }

    void themesFollowTheLevel()
    {
        QFETCH(int, level);
        QFETCH(bool, dark);
        QFETCH(QString, background);
        QFETCH(QString, firstPaletteEntry);
        const TerminalConfiguration lines = TerminalTheme::forLevel(TerminalSurfaceLevel(level), dark).configuration();
        // Seven named settings come first, then the sixteen palette entries, so palette entry 0
        // stands at index 7 and reads like "0=#ECEFF3". The cursor text must equal the background
        // for a letter under the cursor to stay readable.
        QCOMPARE(lines.size(), 7 + 16);
        QCOMPARE(lines.at(0), qMakePair(QStringLiteral("background"), background));
        QCOMPARE(lines.at(4), qMakePair(QStringLiteral("cursor-text"), background));
        QCOMPARE(lines.at(5).second, dark ? QStringLiteral("#1F2531") : QStringLiteral("#EAF0F9"));
        QCOMPARE(lines.at(7), qMakePair(QStringLiteral("palette"), QStringLiteral("0=") + firstPaletteEntry));
    }

    void paletteColoursReachTheCells()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        store.session()->setTheme(store.darkTheme());
        measure(store, 20, 2);
        // Code 31 picks palette entry 1 as foreground and 44 entry 4 as background, with a reset
        // between them so the B is not red. Column 5 is never written and shows the theme's
        // background.
        store.writeOrQueue("\x1b[31mR\x1b[0m\x1b[44mB", {});
        QCOMPARE(terminalColorText(store.session()->cell(0, 0).foreground), QStringLiteral("#F06A72"));
        QCOMPARE(terminalColorText(store.session()->cell(0, 1).background), QStringLiteral("#8AB4F8"));
        QCOMPARE(terminalColorText(store.session()->cell(0, 5).background), QStringLiteral("#0C0D0C"));
    }

    // Lines scrolled off the top keep what they showed: text, a background
    // painted past the text, reversed blanks and plain blanks in the theme's colours.
    void scrolledOffLinesReadBackAsTheyWere()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        measure(store, 12, 2);
        TerminalEmulator* emulator = store.session();
        const QColor blue = emulator->theme().palette[4];
        const QColor foreground = emulator->theme().foreground;
        // Five lines go to two rows. After "red", ESC [K erases to the end of the line with the
        // blue background, painting columns 3 to 11. The reversed "rev " ends in a blank at column
        // 3 that shows the foreground as its background; column 4 is untouched.
        store.writeOrQueue("plain\r\n\x1b[31mred\x1b[44m\x1b[K\x1b[0m\r\n\x1b[7mrev \x1b[0m\r\nlast\r\nend", {});
        // Line numbers are parameters because the same three lines change theirs: scrolled off
        // they are -3 to -1, with -1 just above the screen, and on a taller screen 0 to 2. A
        // failed check leaves the lambda only, but still fails the test.
        const auto checkLines = [&](int plain, int red, int reversed) {
            const TerminalCell blank = emulator->cell(plain, 9);
            QVERIFY(blank.text.isEmpty());
            QVERIFY(blank.defaultBackground);
            QCOMPARE(blank.background, emulator->theme().background);
            QCOMPARE(blank.foreground, foreground);
            QCOMPARE(emulator->cell(red, 0).foreground, emulator->theme().palette[1]);
            QCOMPARE(emulator->cell(red, 3).background, blue);
            QCOMPARE(emulator->cell(red, 11).background, blue);
            QVERIFY(!emulator->cell(red, 11).defaultBackground);
            QCOMPARE(emulator->cell(reversed, 3).background, foreground);
            QVERIFY(!emulator->cell(reversed, 3).defaultBackground);
            QVERIFY(emulator->cell(reversed, 4).defaultBackground);
        };
        QCOMPARE(emulator->scrollbackLines(), 3);
        QCOMPARE(emulator->textOfRange(-3, 0, -1, 11), QStringLiteral("plain\nred\nrev"));
        checkLines(-3, -2, -1);

        // A taller screen takes the lines back, colours and all.
        measure(store, 12, 5);
        // Five rows hold the five lines, so the scrollback must be empty; a line left there as
        // well would be read twice.
        QCOMPARE(emulator->scrollbackLines(), 0);
        QCOMPARE(*emulator->visibleText(), QStringLiteral("plain\nred\nrev\nlast\nend"));
        checkLines(0, 1, 2);

        // And gives them up again when it shrinks.
        measure(store, 12, 2);
        QCOMPARE(emulator->scrollbackLines(), 3);
        QCOMPARE(emulator->textOfRange(-3, 0, -1, 11), QStringLiteral("plain\nred\nrev"));
        checkLines(-3, -2, -1);
    }

    void scrollbackKeepsTheNewestLinesUpToItsLimit()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        measure(store, 20, 2);
        TerminalEmulator* emulator = store.session();
        const int limit = TerminalEmulator::scrollbackLimit;
        QByteArray output;
        // The last line is number limit + 6, followed by an empty one. Two rows stay on screen, so
        // limit + 6 lines scroll off and the oldest six, 0 to 5, are dropped.
        for (int line = 0; line < limit + 7; ++line)
            output += "line " + QByteArray::number(line) + "\r\n";
        store.writeOrQueue(output, {});
        QCOMPARE(emulator->scrollbackLines(), limit);
        // The screen shows the last line and the empty one after it.
        QCOMPARE(emulator->textOfRange(-1, 0, -1, 19), QStringLiteral("line %1").arg(limit + 5));
        QCOMPARE(emulator->textOfRange(-limit, 0, -limit, 19), QStringLiteral("line 6"));
        // Reading one line beyond the oldest gives an empty cell.
        QVERIFY(emulator->cell(-limit - 1, 0).text.isEmpty());

        // Lines taken back and pushed again keep the order.
        measure(store, 20, 5);
        // Three more rows take three lines back, so the screen starts at line limit + 3.
        QCOMPARE(emulator->scrollbackLines(), limit - 3);
        QCOMPARE(emulator->textOfRange(0, 0, 0, 19), QStringLiteral("line %1").arg(limit + 3));
        store.writeOrQueue("\r\nmore\r\nand more\r\n", {});
        QCOMPARE(emulator->scrollbackLines(), limit);
        QCOMPARE(emulator->textOfRange(-1, 0, -1, 19), QStringLiteral("line %1").arg(limit + 5));
        QCOMPARE(emulator->textOfRange(-limit, 0, -limit, 19), QStringLiteral("line 6"));
        store.writeOrQueue("x\r\n", {});
        QCOMPARE(emulator->scrollbackLines(), limit);
        QCOMPARE(emulator->textOfRange(-1, 0, -1, 19), QStringLiteral("line %1").arg(limit + 6));
        QCOMPARE(emulator->textOfRange(-limit, 0, -limit, 19), QStringLiteral("line 7"));
    }
};

ZELMOR_REGISTER_TEST(TerminalSurfaceStoreTest)

#include "tst_TerminalSurfaceStore.moc"
