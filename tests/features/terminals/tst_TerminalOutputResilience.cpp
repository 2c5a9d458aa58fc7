// Terminal output that once broke the emulator (libvterm 0.1 under it, or
// our own screen over it), each with the grid resizes around it; a short
// seeded random run of the same kind of input; and the guard in front of
// libvterm on its own. Under the sanitizers a memory fault ends the run.
#include "TestRegistry.h"
#include "features/terminals/TerminalOutputGuard.h"
#include "terminals/TerminalOutputFuzz.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

using namespace zelmor;

namespace {

// The casts wrap a count outside 0 to 65535 to some other size, so callers pass small literals or
// table values. The members not set here keep TerminalViewport's own defaults.
TerminalViewport resilienceGrid(int columns, int rows)
{
    TerminalViewport viewport;
    viewport.columns = quint16(columns);
    viewport.rows = quint16(rows);
    return viewport;
}

// An emulator whose replies and measured grids are kept.
struct RecordedEmulator {
    // Both callbacks capture this and append to members, so the object has to stay where it was
    // built: a copy or a move would leave the relay writing into the old one.
    RecordedEmulator()
    {
        relay->install([this](const QByteArray& bytes) { sent += bytes; },
            [this](const TerminalViewport& viewport) { measured.append(viewport); });
    }
    // Declared ahead of the emulator because members are built in declaration order and the
    // emulator's initialiser takes this pointer.
    std::shared_ptr<TerminalSessionRelay> relay = std::make_shared<TerminalSessionRelay>();
    TerminalEmulator emulator { relay };
    QByteArray sent;
    QList<TerminalViewport> measured;
};

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// QFETCH reads that row's columns by name. A new case is therefore a new row, with its values in
// the order of the addColumn calls.
class TerminalOutputResilienceTest : public QObject {
    Q_OBJECT

private slots:
    void outputThatOnceBrokeTheEmulator_data()
    {
        // Steps: output bytes, or "@CxR" to measure a grid of C columns and R rows.
        QTest::addColumn<QByteArrayList>("steps");

        // The region of rows 10 to 20 is set on 49 rows, scrolled both ways, and the screen filled
        // by the alignment pattern (ESC # 8). Mode 3 then asks for another column count just
        // before the real resize, and the last scroll works on what is left.
        QTest::newRow("margins and scrolls on the alternate screen, then a resize")
            << QByteArrayList { "@51x49", "\x1b[?1049h\x1b[10;20r\x1b[5S\x1b[3T\x1b#8\x1b[?3h", "@102x46", "\x1b[2S" };
        // Rows 10 to 20 do not exist on the first grid of six rows. They fit once it has thirty,
        // and the region is then set again and cut off a second time before the line feeds run.
        QTest::newRow("a scroll region below the last row, then column mode") << QByteArrayList { "@46x6",
            "\x1b[3T\x1b[?1049h\x1b[10;20r\x1b[?3h", "@46x30", "\x1b[10;20r", "@46x6", "\x1b[3T\n\n\n\n\n\n" };
        QTest::newRow("a full screen cut to fewer rows with the cursor at the top")
            << QByteArrayList { "@100x32", "\x1b#8", "@63x7", "\x1b#5" };
        QTest::newRow("a full screen cut to two rows, then a double-width line")
            << QByteArrayList { "@100x32", "\x1b#8", "@31x2", "\x1b#3\x1b[3@" };
        // The bottom, 66, is already past the 32 rows there are. The top, 28, fits until the grid
        // has 11 rows, and the scroll by 26 is also larger than the new grid.
        QTest::newRow("a region's top past the new last row, then scroll up")
            << QByteArrayList { "@100x32", "\x1b[28;66r", "@113x11", "\x1b[26S" };
        QTest::newRow("a region's top past the new last row, then line feeds")
            << QByteArrayList { "@100x32", "\x1b[27;43r", "@114x2", "\n\n\n" };
        QTest::newRow("a region's top past the new last row, then scroll down")
            << QByteArrayList { "@100x32", "\x1b[17;23r", "@9x8", "\x1b[4T" };
        // Mode 69 turns left and right margins on, and columns 60 to 90 both lie past the new
        // width of 40. The last step inserts and deletes columns and characters, the operations
        // that work out their extent from those margins.
        QTest::newRow("a left margin past the new right edge")
            << QByteArrayList { "@100x10", "\x1b[?69h\x1b[60;90s", "@40x10", "\x1b[3'}\x1b[2'~\x1b[5@x\r\n\x1b[3P" };
        // An emulator measured at one by one holds a grid of two by two, as
        // theSmallestGridIsTwoByTwo checks, so the fill, the scrolls and the wrapping text run on
        // the smallest screen there is.
        QTest::newRow("a one-cell grid") << QByteArrayList { "@1x1", "\x1b#8\x1b[S\x1b[T\r\nab\x1b[@", "@1x1", "\n" };
        QTest::newRow("a status request for a setting libvterm does not know")
            << QByteArrayList { "@20x4", "\x1bP$q-\x1b\\", "\x1bP$q", "xyz\x1b\\" };
        // Semicolons separate arguments, so 40 of them make 41 arguments, of which the last is 5.
        // The second sequence has 17, one more than the guard lets through, and is split before
        // its final byte.
        QTest::newRow("more arguments than libvterm keeps")
            << QByteArrayList { "@20x4", "\x1b[" + QByteArray(40, ';') + "5m", "\x1b[" + QByteArray(16, ';'), "1H" };
        // The escape is written in octal because \033 stops after three digits and leaves the 7 as
        // a character. In "\x1b7" the 7 would be read as one more hex digit.
        QTest::newRow("a cursor saved off the shrunk grid, restored, then text")
            << QByteArrayList { "@120x50", "\x1b[40;100H\0337", "@20x10", "\0338x" };
        // Mode 1049 saves the cursor as it switches screens, so leaving it restores row 40, column
        // 100 on a grid of 10 rows and 20 columns.
        QTest::newRow("the alternate screen left after a shrink, the cursor where it was saved")
            << QByteArrayList { "@120x50", "\x1b[40;100H\x1b[?1049h", "@20x10", "\x1b[?1049l" };
        // \233 is byte 0x9b in octal, since the A after it would be taken into a hex escape. After
        // 0xc2 it completes U+009B, the one-character form of ESC [. The closing \200 is a
        // continuation byte with no first byte before it.
        QTest::newRow("a C1 control's first byte, plain text, then a byte that completes it")
            << QByteArrayList { "@10x3", "\xc2", "\233A\r\200" };
    }

    void outputThatOnceBrokeTheEmulator()
    {
        QFETCH(QByteArrayList, steps);
        QByteArray problem;
        QVERIFY2(terminalfuzz::run(steps, &problem), problem.constData());
    }

    void randomOutputWithResizes()
    {
        // A short run; bench/terminals/fuzz_terminal_output runs a million.
        QByteArray problem;
        // The seeds are fixed, so a failure can be run again. The message holds the seed and the
        // steps it gave, and steps that fail can go into the table above as a row of their own.
        for (std::uint64_t seed = 1; seed <= 400; ++seed) {
            const terminalfuzz::Steps steps = terminalfuzz::stepsOf(seed);
            if (!terminalfuzz::run(steps, &problem))
                QFAIL(
                    qPrintable(QStringLiteral("seed %1: %2\n%3")
                                   .arg(seed)
                                   .arg(QString::fromUtf8(problem), QString::fromUtf8(terminalfuzz::describe(steps)))));
        }
    }

    // A line libvterm marks (double width) for a row off the grid, where one
    // of its own moves left the cursor within a write: nothing reads past the
    // lines. The seed is one a long fuzz run found.
    void aLineMarkedOffTheGridIsLeftAlone()
    {
        TerminalEmulator emulator(std::make_shared<TerminalSessionRelay>());
        // The steps are replayed by hand here instead of through terminalfuzz::run. gridOf gives a
        // viewport for a measuring step and nothing for output, which is how the two kinds are
        // told apart.
        for (const QByteArray& step : terminalfuzz::stepsOf(729073)) {
            if (const std::optional<TerminalViewport> viewport = terminalfuzz::gridOf(step))
                emulator.measure(*viewport);
            else
                emulator.write(step);
        }
        QVERIFY(emulator.visibleText().has_value());
    }

    // Megabytes of output written at once (a snapshot may hold 8 MiB): the
    // screen shows its end, and libvterm's stack holds.
    void megabytesInOneWrite()
    {
        TerminalEmulator emulator(std::make_shared<TerminalSessionRelay>());
        emulator.measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        // 3 MiB is 48 slices of 64 KiB, so END arrives in a slice of its own. It also stays on one
        // row: 3145728 leaves a remainder of 48 when divided by 80 columns, which puts END in
        // columns 48 to 50 with no line break inside it.
        QByteArray output(3 * 1024 * 1024, 'x');
        output.append("END");
        emulator.write(output);
        const std::optional<QString> text = emulator.visibleText();
        QVERIFY(text.has_value());
        QVERIFY(text->trimmed().endsWith(QStringLiteral("END")));
    }

    void aCharacterAcrossTheSliceBoundaryStaysWhole_data()
    {
        QTest::addColumn<QByteArray>("character");
        // Bytes of the character before the emulator's 64 KiB slice ends.
        QTest::addColumn<int>("before");

        // The three are U+00E9, U+4E2D and U+1F600, one for each length of a UTF-8 sequence beyond
        // a single byte.
        const QByteArray two("\xc3\xa9");
        const QByteArray three("\xe4\xb8\xad");
        const QByteArray four("\xf0\x9f\x98\x80");
        QTest::newRow("two bytes, cut after one") << two << 1;
        QTest::newRow("three bytes (wide), cut after one") << three << 1;
        QTest::newRow("three bytes (wide), cut after two") << three << 2;
        QTest::newRow("four bytes, cut after one") << four << 1;
        QTest::newRow("four bytes, cut after three") << four << 3;
        // U+0301 takes no cell of its own but joins the x before it, so here the character that
        // needs the second slice is part of a cell written by the first.
        QTest::newRow("a combining mark cut after one") << QByteArray("\xcc\x81") << 1;
        QTest::newRow("whole before the boundary") << three << 3;
        QTest::newRow("whole after the boundary") << three << 0;
    }

    // One write longer than a slice, with a character where two slices
    // meet (a large snapshot or relayed chunk): the character shows whole.
    void aCharacterAcrossTheSliceBoundaryStaysWhole()
    {
        QFETCH(QByteArray, character);
        QFETCH(int, before);
        TerminalEmulator emulator(std::make_shared<TerminalSessionRelay>());
        emulator.measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        const qsizetype slice = 64 * 1024;
        // The padding ends `before` bytes short of the boundary. With three bytes cut after two
        // there are 65534 x's: the character's first two bytes are the last of the first slice,
        // and its third byte opens the second.
        QByteArray output(slice - before, 'x');
        output += character + "\r\nlast";
        emulator.write(output);
        const QString text = emulator.visibleText().value();
        // U+FFFD is what a UTF-8 decoder puts in place of a broken sequence, so finding one means
        // the halves were decoded apart. Only the last 400 characters go into the message.
        QVERIFY2(!text.contains(QChar(0xFFFD)), qPrintable(text.right(400)));
        QVERIFY(text.endsWith(QString::fromUtf8(character) + QStringLiteral("\nlast")));

        // A run of wide characters that the boundary falls into.
        QByteArray run = "\r\n" + QByteArray(slice - 2 - 3 * 10 + before, 'y');
        // The y's leave the wide characters to start 30 minus `before` bytes ahead of the
        // boundary, counted from the start of this write. With `before` 0 ten of them fit exactly;
        // with 1 the tenth is cut after two bytes; with 2 it is cut after one.
        for (int index = 0; index < 20; ++index)
            run += "\xe4\xb8\xad";
        emulator.write(run);
        const QString after = emulator.visibleText().value();
        QVERIFY2(!after.contains(QChar(0xFFFD)), qPrintable(after.right(400)));
        // The newlines are taken out because the run wraps. With `before` 0 the 65504 y's end at
        // column 64 of 80, so eight wide characters fill that row and the other twelve go on the
        // next.
        QVERIFY(QString(after).remove(u'\n').endsWith(QString(20, QChar(0x4E2D))));
    }

    void aSavedCursorComesBackOnTheGrid_data()
    {
        QTest::addColumn<QByteArray>("save");
        QTest::addColumn<QByteArray>("restore");
        QTest::addColumn<QByteArray>("before"); // output before the save, on a grid of 120x50
        // Row and column count from 0, while the positions in the escape sequences count from 1.
        // Row 9, column 19 is thus the last cell of the smaller grid.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");

        // Saved at 40,100 and restored on a grid shrunk to 20x10: the last row and column.
        QTest::newRow("save cursor at 40,100; shrink to 10x20; restore")
            << QByteArray("\0337") << QByteArray("\0338") << QByteArray("\x1b[40;100H") << 9 << 19;
        QTest::newRow("mode 1048 at 40,100")
            << QByteArray("\x1b[?1048h") << QByteArray("\x1b[?1048l") << QByteArray("\x1b[40;100H") << 9 << 19;
        QTest::newRow("the alternate screen at 40,100")
            << QByteArray("\x1b[?1049h") << QByteArray("\x1b[?1049l") << QByteArray("\x1b[40;100H") << 9 << 19;
        // Each axis is brought in on its own: row 30 becomes the last row, 9, while column 6 still
        // fits and stays as column 5 counted from 0.
        QTest::newRow("below the grid, within its columns")
            << QByteArray("\0337") << QByteArray("\0338") << QByteArray("\x1b[30;6H") << 9 << 5;
        // In origin mode the cursor stays within the scrolling region (rows 3 and 4).
        QTest::newRow("in origin mode, right of the grid")
            << QByteArray("\0337") << QByteArray("\0338") << QByteArray("\x1b[3;4r\x1b[?6h\x1b[2;60H") << 3 << 19;
        // A place that still fits comes back exactly.
        QTest::newRow("within the smaller grid")
            << QByteArray("\0337") << QByteArray("\0338") << QByteArray("\x1b[5;7H") << 4 << 6;
        // The same position goes through the alternate screen as well, because mode 1049 swaps
        // screens along with the cursor and the x has to land on the primary one.
        QTest::newRow("within the smaller grid, the alternate screen")
            << QByteArray("\x1b[?1049h") << QByteArray("\x1b[?1049l") << QByteArray("\x1b[5;7H") << 4 << 6;
    }

    void aSavedCursorComesBackOnTheGrid()
    {
        QFETCH(QByteArray, save);
        QFETCH(QByteArray, restore);
        QFETCH(QByteArray, before);
        QFETCH(int, row);
        QFETCH(int, column);
        RecordedEmulator recorded;
        TerminalEmulator& emulator = recorded.emulator;
        emulator.measure(resilienceGrid(120, 50));
        // The cursor goes home after the save, so that an x found at the expected cell can only
        // have got there through the restore.
        emulator.write(before + save + "\x1b[1;1H");
        emulator.measure(resilienceGrid(20, 10));
        // What follows the restore in the same write is drawn there, and
        // moves the cursor on up to the last column.
        emulator.write(restore + "x");
        QCOMPARE(emulator.cell(row, column).text, QStringLiteral("x"));
        QCOMPARE(emulator.cursorRow(), row);
        // An x in the last column leaves the cursor on that column until more text comes, hence
        // the limit of 19. From column 6 it moves on to 7.
        QCOMPARE(emulator.cursorColumn(), std::min(column + 1, 19));
        // Nothing of it reaches the program.
        QVERIFY(recorded.sent.isEmpty());
    }

    void marginsPastTheNewEdgeAreReset()
    {
        RecordedEmulator recorded;
        TerminalEmulator& emulator = recorded.emulator;
        emulator.measure(resilienceGrid(20, 10));
        // The region covers rows 6 to 9, all of them gone once the grid has four rows. The cursor,
        // at row 2 and column 4 counted from 0, lies above it and still fits.
        emulator.write("\x1b[6;9r\x1b[3;5H");
        emulator.measure(resilienceGrid(20, 4));
        // The cursor stays where it was; the whole screen scrolls again.
        QCOMPARE(emulator.cursorRow(), 2);
        QCOMPARE(emulator.cursorColumn(), 4);
        // The a is written on row 2 and the b on row 3, and each of the three line feeds after
        // that scrolls the whole screen. The lines above and the a leave at the top, which gives
        // b, c, d, e.
        emulator.write("a\r\nb\r\nc\r\nd\r\ne");
        QCOMPARE(emulator.visibleText().value(), QStringLiteral("b\nc\nd\ne"));
        // A region that still fits is kept, clipped to the grid.
        emulator.measure(resilienceGrid(20, 10));
        emulator.write("\x1b[2J\x1b[2;8r\x1b[1;1Htop\x1b[5;1H");
        emulator.measure(resilienceGrid(20, 5));
        // The region of rows 2 to 8 now ends at row 5, so the line feed there scrolls rows 2 to 5
        // and leaves row 1 alone. Had the region been reset, "top" would have scrolled off.
        emulator.write("\x1b[5;1Hx\r\ny");
        QCOMPARE(emulator.visibleText().value().section(u'\n', 0, 0), QStringLiteral("top"));
        // In origin mode the cursor's place counts from the region: it
        // stays where it was when only the left margin is reset.
        emulator.measure(resilienceGrid(20, 10));
        // Position 2;3 counts from the region's corner at row 3, column 5. That is row 3 + 2 - 1 =
        // 4 and column 5 + 3 - 1 = 7, or 3 and 6 counted from 0.
        emulator.write("\x1b[?69h\x1b[3;8r\x1b[5;15s\x1b[?6h\x1b[2;3H");
        QCOMPARE(emulator.cursorRow(), 3);
        QCOMPARE(emulator.cursorColumn(), 6);
        // Four columns cut off the left margin at 5 but leave the rows as they were. The row must
        // therefore stay at 3, and the column moves from 6 to the last one, 3.
        emulator.measure(resilienceGrid(4, 10));
        QCOMPARE(emulator.cursorRow(), 3);
        QCOMPARE(emulator.cursorColumn(), 3);
        QVERIFY(recorded.sent.isEmpty());
    }

    void statusRequests_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArray>("answer");

        // An answer that starts with 0$r says that the setting is not known. One that starts with
        // 1$r carries the value asked for, as in the rows for the region and the pen.
        QTest::newRow("unknown setting") << QByteArrayList { "\x1bP$q-\x1b\\" } << QByteArray("\x1bP0$r\x1b\\");
        // The request may end in BEL, but the answer is still closed by ESC and a backslash.
        QTest::newRow("unknown setting ended by BEL, split")
            << QByteArrayList { "\x1bP$", "qxyz", "\x07" } << QByteArray("\x1bP0$r\x1b\\");
        QTest::newRow("no setting") << QByteArrayList { "\x1bP$q\x1b\\" } << QByteArray("\x1bP0$r\x1b\\");
        QTest::newRow("the scrolling region, which libvterm reports")
            << QByteArrayList { "\x1b[2;3r\x1bP$qr\x1b\\" } << QByteArray("\x1bP1$r2;3r\x1b\\");
        QTest::newRow("the pen, split in the terminator")
            << QByteArrayList { "\x1b[1m\x1bP$qm\x1b", "\\" } << QByteArray("\x1bP1$r1m\x1b\\");
        // Two questions in one write must be answered in the order they were asked, since a
        // program that reads the replies matches them by their order.
        QTest::newRow("an unknown setting, then the device attributes in order")
            << QByteArrayList { "\x1bP$q-\x1b\\\x1b[c" } << QByteArray("\x1bP0$r\x1b\\\x1b[?1;2c");
    }

    void statusRequests()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArray, answer);
        RecordedEmulator recorded;
        recorded.emulator.measure(resilienceGrid(20, 4));
        for (const QByteArray& chunk : chunks)
            recorded.emulator.write(chunk);
        // `sent` gathers the replies to all the chunks, so this also fails on a reply given twice
        // or given before the request was complete.
        QCOMPARE(recorded.sent, answer);
    }

    void theSmallestGridIsTwoByTwo_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("gridColumns");
        QTest::addColumn<int>("gridRows");

        QTest::newRow("nothing") << 0 << 0 << 2 << 2;
        QTest::newRow("one cell") << 1 << 1 << 2 << 2;
        // The lower limit holds for each side alone: 40 columns stay as they are while the one row
        // becomes two.
        QTest::newRow("one row") << 40 << 1 << 40 << 2;
        QTest::newRow("one column") << 1 << 9 << 2 << 9;
        QTest::newRow("two by two") << 2 << 2 << 2 << 2;
    }

    void theSmallestGridIsTwoByTwo()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, gridColumns);
        QFETCH(int, gridRows);
        RecordedEmulator recorded;
        recorded.emulator.measure(resilienceGrid(columns, rows));
        QCOMPARE(recorded.emulator.columns(), gridColumns);
        QCOMPARE(recorded.emulator.rows(), gridRows);
        // The size measured goes on as it is; the store makes it at least 1 by 1.
        QCOMPARE(recorded.measured.size(), 1);
        QCOMPARE(int(recorded.measured.constFirst().columns), columns);
        QCOMPARE(int(recorded.measured.constFirst().rows), rows);
    }

    void guardHandsOnWholeSequences_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        // What libvterm sees after each chunk.
        QTest::addColumn<QByteArrayList>("parsed");

        QTest::newRow("text passes at once") << QByteArrayList { "ab", "c\r\n" } << QByteArrayList { "ab", "c\r\n" };
        // Text ahead of the ESC goes out at once. The sequence is held back over three writes and
        // handed on in one piece with its final byte.
        QTest::newRow("a control sequence split three ways")
            << QByteArrayList { "x\x1b", "[1;", "31mY" } << QByteArrayList { "x", "", "\x1b[1;31mY" };
        // The line feed comes out ahead of the sequence it interrupted. The part already held, ESC
        // [ 2, is kept and is completed by the J of the next write.
        QTest::newRow("a control inside a sequence runs where it stands")
            << QByteArrayList { "\x1b[2\n", "J" } << QByteArrayList { "\n", "\x1b[2J" };
        // CAN (0x18) drops what was held and is not passed on itself. The m after it is then
        // ordinary text.
        QTest::newRow("CAN cancels a sequence") << QByteArrayList { "\x1b[3\x18m" } << QByteArrayList { "m" };
        QTest::newRow("ESC starts a sequence over")
            << QByteArrayList { "\x1b[3\x1b[4m" } << QByteArrayList { "\x1b[4m" };
        // The < may only stand directly after the bracket. Following the 3 it drops the sequence,
        // itself included, and the m that would have been the final byte is text.
        QTest::newRow("a byte that is no part of a control sequence ends it")
            << QByteArrayList { "\x1b[3<m" } << QByteArrayList { "m" };
        QTest::newRow("an escape with intermediates, split")
            << QByteArrayList { "\x1b#", "8", "\x1b(", "0" } << QByteArrayList { "", "\x1b#8", "", "\x1b(0" };
        QTest::newRow("a title split and ended by BEL")
            << QByteArrayList { "\x1b]2;ti", "tle\x07z" } << QByteArrayList { "", "\x1b]2;title\x1b\\z" };
        // A mode change with nothing left in it is dropped whole instead of going on with an empty
        // list. The mode is compared as a number, so 03 counts as 3.
        QTest::newRow("column mode is left out of a mode change") << QByteArrayList { "\x1b[?3h", "\x1b[?3;1049h",
            "\x1b[?1049;03l" } << QByteArrayList { "", "\x1b[?1049h", "\x1b[?1049l" };
        QTest::newRow("other private modes pass")
            << QByteArrayList { "\x1b[?25l\x1b[?2004h" } << QByteArrayList { "\x1b[?25l\x1b[?2004h" };
        // Fifteen semicolons separate sixteen arguments, empty ones counted. One more makes
        // seventeen, and the sequence then gives no output at all.
        QTest::newRow("sixteen arguments pass, seventeen are dropped")
            << QByteArrayList { "\x1b[" + QByteArray(15, ';') + "m", "\x1b[" + QByteArray(16, ';') + "m" }
            << QByteArrayList { "\x1b[" + QByteArray(15, ';') + "m", "" };
        // The opening bytes and the x's together exceed the limit. The guard still has to follow
        // the string to its BEL, or the rest of it would show as text; only "ok" is left.
        QTest::newRow("an overlong string is dropped whole")
            << QByteArrayList { "\x1b]0;" + QByteArray(TerminalOutputGuard::maximumSequenceBytes, 'x'), "\x07ok" }
            << QByteArrayList { "", "ok" };
        QTest::newRow("ESC inside a string that is no ST abandons it")
            << QByteArrayList { "\x1b]0;abc\x1b[1m" } << QByteArrayList { "\x1b[1m" };
        QTest::newRow("a character split across writes waits for its last byte")
            << QByteArrayList { "a\xe4\xb8", "\xad", "b" } << QByteArrayList { "a", "\xe4\xb8\xad", "b" };
        QTest::newRow("a control inside a character runs at once")
            << QByteArrayList { "\xc3\n", "\xa9" } << QByteArrayList { "\n", "\xc3\xa9" };
        // The replacement character is written in octal because the A after it would be read as a
        // hex digit. The two bytes 0xe4 0xb8 give one replacement, not two, and the 0xc3 that cut
        // them short starts a character of its own.
        QTest::newRow("a character cut short is a replacement character") << QByteArrayList { "\xc3",
            "A\xe4\xb8\xc3\xa9" } << QByteArrayList { "", "\357\277\275A\357\277\275\xc3\xa9" };
        QTest::newRow("a character cut by an escape sequence ends before it")
            << QByteArrayList { "a\xe4\xb8\x1b[1m\xad" } << QByteArrayList { "a\357\277\275\x1b[1m\xad" };
        // The replacement goes out as soon as the ESC arrives, although the sequence that the ESC
        // begins is held until its m. The late \xad no longer belongs to anything and passes as it
        // is.
        QTest::newRow("a character cut by an escape sequence across writes") << QByteArrayList { "a\xe4\xb8", "\x1b[1",
            "m\xad", "b" } << QByteArrayList { "a", "\357\277\275", "\x1b[1m\xad", "b" };
        QTest::newRow("a character cut by a string")
            << QByteArrayList { "\xc3\x1b]0;t\x07\xa9" } << QByteArrayList { "\357\277\275\x1b]0;t\x1b\\\xa9" };
        QTest::newRow("a C1 control written as text is left out whole")
            << QByteArrayList { "\xc2", "\233A\r\200" } << QByteArrayList { "", "A\r\x80" };
    }

    void guardHandsOnWholeSequences()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArrayList, parsed);
        TerminalOutputGuard guard;
        QByteArrayList seen;
        for (const QByteArray& chunk : chunks) {
            // A new buffer for each chunk makes the comparison cover when bytes are handed on as
            // well as which. Whatever the guard gives to the callback is ignored here.
            QByteArray out;
            guard.screen(chunk, out, [](const QByteArray&) {});
            seen.append(out);
        }
        QCOMPARE(seen, parsed);
        // Nothing may still be held after the last chunk, so a row has to end with its sequences
        // and characters complete, cancelled or dropped.
        QVERIFY(guard.idle());
    }
};

ZELMOR_REGISTER_TEST(TerminalOutputResilienceTest)
#include "tst_TerminalOutputResilience.moc"
