/*
 * Shows the terminal widgets on screen and checks what a user, a screen reader and the program in
 * the terminal get from them. Some tests put a bare view over a surface store: keys, pastes and
 * resizes go in at the view and come out at the store's callbacks, while output written to the
 * store comes back as text, accessible text or paint. Others build a pane or a whole section over
 * a test world or a fake relay and follow status cards, tabs, the picker and scripts. Much of this
 * happens on a later turn of the event loop, so the tests wait where a result is not due at once.
 * The view's readable text is compared with a slow reading made here cell by cell.
 */
#include "FakeTerminalRelay.h"
#include "TerminalRelayWorld.h"
#include "TerminalTestWorld.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorSplitButton.h"
#include "features/terminals/ui/InspectorTerminalSplit.h"
#include "features/terminals/ui/TerminalInspectorSection.h"
#include "features/terminals/ui/TerminalSessionPane.h"
#include "features/terminals/ui/TerminalTabButton.h"
#include "features/terminals/ui/TerminalView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Counts the pixels of an image close to a colour.
int pixelsNear(const QImage& image, const QColor& color)
{
    // A pixel counts when its red, green and blue each differ by less than 24. For a red of 240
    // that admits 217 to 255, which leaves room for slight blending at the edges of letters but
    // not for the background.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 24 && std::abs(pixel.green() - color.green()) < 24
                && std::abs(pixel.blue() - color.blue()) < 24)
                ++count;
        }
    }
    return count;
}

// The rows shown as a reader reads them, taken cell by cell from the
// emulator: what the view's own reading must equal.
struct CellByCellReading {
    QString text;
    // Stays -1 when the cursor's row is scrolled out below the rows shown.
    int cursorOffset = -1;
    // For each line, the offset in text of its first character.
    QList<int> lineStarts;
    // For each line, the cell column of each UTF-16 code unit. A wide character at column 7 gives
    // one entry of 7, and what follows it starts at 9.
    QList<QList<int>> columns;
};

CellByCellReading readCellByCell(const TerminalEmulator& emulator, int scrollOffset)
{
    CellByCellReading out;
    // Scrolling back by n rows moves what is on the screen down by n in the view, and the cursor
    // with it.
    const int cursorLine = emulator.cursorRow() + scrollOffset;
    QStringList lines;
    // Starting at the cursor's line keeps the rows down to the cursor even when they are blank; -1
    // means nothing is kept yet.
    int lastLine = cursorLine < emulator.rows() ? cursorLine : -1;
    for (int line = 0; line < emulator.rows(); ++line) {
        QString text;
        QList<int> at;
        bool rightHalf = false;
        for (int column = 0; column < emulator.columns(); ++column) {
            // A wide character fills two cells but is read once. The exchange reads and clears the
            // flag together, so exactly one cell is skipped after it.
            if (std::exchange(rightHalf, false))
                continue;
            const TerminalCell cell = emulator.cell(line - scrollOffset, column);
            rightHalf = cell.width == 2;
            const QString piece = cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
            text += piece;
            // A cell may hold several code units, such as a letter with its combining marks or a
            // surrogate pair. All of them point to the same column, which keeps this list as long
            // as the text.
            for (qsizetype index = 0; index < piece.size(); ++index)
                at.append(column);
        }
        qsizetype kept = text.size();
        while (kept > 0 && text.at(kept - 1) == u' ')
            --kept;
        if (kept > 0)
            lastLine = line;
        // Blanks in front of the cursor are put back after trimming, because a reader must be able
        // to stand there. For "$ " with the cursor at column 2, trimming leaves one character, and
        // the blank at column 1 is taken in again.
        while (line == cursorLine && kept < at.size() && at.at(kept) < emulator.cursorColumn())
            ++kept;
        lines.append(text.left(kept));
        out.columns.append(at.mid(0, kept));
    }
    // Blank rows below both the last text and the cursor are dropped here; with lastLine at -1
    // both lists become empty.
    lines.resize(lastLine + 1);
    out.columns.resize(lastLine + 1);
    for (const QString& line : std::as_const(lines)) {
        out.lineStarts.append(int(out.text.size()));
        out.text += line + u'\n';
    }
    // Line breaks stand between lines, not after the last one. On an empty text this does nothing.
    out.text.chop(1);
    if (cursorLine < emulator.rows() && cursorLine <= lastLine) {
        const QList<int>& at = out.columns.at(cursorLine);
        // Columns rise along a line, so a binary search finds the first character at or after the
        // cursor. For "$ " the columns are 0 and 1; a cursor at column 2 lies past both and gives
        // the offset just after the blank.
        out.cursorOffset = out.lineStarts.at(cursorLine)
            + int(std::lower_bound(at.begin(), at.end(), emulator.cursorColumn()) - at.begin());
    }
    return out;
}

// The screen's rows cell by cell, wide characters once and trailing blanks
// cut, joined by "\n" without the empty rows at the end.
QString visibleCellByCell(const TerminalEmulator& emulator)
{
    // Unlike the reading above, this one ignores the scroll offset and the cursor: it starts at
    // screen row 0 and keeps no blanks for the cursor, so a prompt "$ " becomes "$".
    QStringList lines;
    for (int row = 0; row < emulator.rows(); ++row) {
        QString line;
        for (int column = 0; column < emulator.columns(); ++column) {
            if (column > 0 && emulator.cell(row, column - 1).width == 2)
                continue;
            const QString text = emulator.cell(row, column).text;
            line += text.isEmpty() ? QStringLiteral(" ") : text;
        }
        while (line.endsWith(u' '))
            line.chop(1);
        lines.append(line);
    }
    // Blank rows are removed from the end only; one between two lines of text stays as an empty
    // line.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

// Shows the view at `size` and waits until it is exposed and attached to
// its store.
bool showAttached(TerminalView& view, const TerminalSurfaceStore& store, QSize size)
{
    view.resize(size);
    view.show();
    // Both waits give up after a time and return false, so callers check the result. Output
    // written before the store is attached would only be queued, and the screen would read as
    // empty.
    return QTest::qWaitForWindowExposed(&view) && QTest::qWaitFor([&store] { return store.isAttached(); });
}

} // namespace

// The appearance setting is shared by the whole process. Tests that change it end by setting it to
// std::nullopt, so that the next test doesn't inherit a forced light or dark.
class TerminalViewsTest : public QObject {
    Q_OBJECT

private slots:
    void typingReachesTheRelayAndTheAnswerPaints()
    {
        TerminalRelayWorld h;
        QVERIFY(h.waitConnected());
        TerminalInspectorSection section(&h.area(), { true, {}, {} });
        section.resize(720, 420);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        // The section starts out without a pane; one appears after the section is shown and its
        // first terminal has been set up.
        QTRY_VERIFY(section.currentPane() != nullptr);
        TerminalSessionPane* pane = section.currentPane();
        TerminalWorkspaceSession* session = pane->session();
        QTRY_COMPARE(session->state().status, TerminalStatus::open());
        QCOMPARE(pane->cardTitle(), QString());
        QCOMPARE(section.tabButtons().size(), 1);
        QCOMPARE(section.tabButtons().first()->objectName(), QStringLiteral("terminalTab1"));

        TerminalView* view = pane->terminalView();
        view->setFocus();
        QTest::keyClicks(view, QStringLiteral("ls"));
        QTest::keyClick(view, Qt::Key_Return);
        // The two letters and Return make three frames at the least; comparing earlier could catch
        // half of the typing.
        QTRY_VERIFY(h.relay.received(QStringLiteral("terminal.input")).size() >= 3);
        QTRY_VERIFY(session->surface()->session()->visibleText()->contains(QLatin1String("README.md")));
        // The frames are joined in the order received. Return must arrive as a lone carriage
        // return, with no line feed after it.
        const QString sent = [&] {
            QString joined;
            for (const QJsonObject& frame : h.relay.received(QStringLiteral("terminal.input")))
                joined += frame.value(QLatin1String("data")).toString();
            return joined;
        }();
        QCOMPARE(sent, QStringLiteral("ls\r"));

        // Ctrl+C goes out as the interrupt character.
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(
            h.relay.received(QStringLiteral("terminal.input")).constLast().value(QLatin1String("data")).toString(),
            QString(QChar(0x03)));

        // The painted terminal shows the answer's ink.
        QTest::qWait(40);
        // The emulator has the text before the view has drawn it, hence the short wait before the
        // picture is taken.
        const QImage image = view->grab().toImage();
        // The expected ink depends on the view's own light or dark state, so the test holds under
        // either appearance.
        const QColor ink = view->isDark() ? QColor(0xF0, 0xF2, 0xF5) : QColor(0x17, 0x1A, 0x1F);
        QVERIFY(pixelsNear(image, ink) > 50);
    }

    void selectionCopiesText()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        TerminalView view(&store);
        QVERIFY(showAttached(view, store, QSize(500, 200)));
        store.writeOrQueue("first line\r\nsecond line", {});
        const QSizeF cell = view.cellSize();
        // The first cell starts 8 pixels from the left and 7 from the top. Adding half a cell aims
        // at its middle, where rounding to whole pixels can't slip into the next one.
        const QPoint from(int(8 + cell.width() * 0.5), int(7 + cell.height() * 0.5));
        // Column 5 of the second row, the "d" of "second"; the cell under the pointer belongs to
        // the selection.
        const QPoint to(int(8 + cell.width() * 5.5), int(7 + cell.height() * 1.5));
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(&view, to);
        // Built by hand so that the move says the left button is held, which is what makes it a
        // drag rather than a hover.
        QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
        // A selection over two rows runs from the press to the end of the first row and from the
        // start of the second to the pointer, without the blanks past "first line".
        QCOMPARE(view.selectedText(), QStringLiteral("first line\nsecond"));
        // Copying needs Shift as well, because plain Ctrl+C goes to the program as the interrupt
        // character.
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first line\nsecond"));
    }

    // Tab and Shift+Tab belong to the shell (completion); Ctrl+Tab and
    // Ctrl+Shift+Tab take the keyboard out of the terminal, so it never traps it.
    void tabStaysWithTheShellAndCtrlTabLeaves_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("focusedAfter");
        QTest::newRow("Tab completes in the shell")
            << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << QByteArray("\t") << QStringLiteral("terminalSurface");
        // Qt reports Shift+Tab as Key_Backtab, so the backward rows use that key. The shell gets
        // ESC [Z, the usual sequence for a back tab.
        QTest::newRow("Shift+Tab goes to the shell") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                                     << QByteArray("\x1b[Z") << QStringLiteral("terminalSurface");
        // Nothing may be sent when the focus leaves; a stray tab would start a completion in the
        // shell the user is walking away from.
        QTest::newRow("Ctrl+Tab leaves forward") << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                                 << QByteArray() << QStringLiteral("after");
        QTest::newRow("Ctrl+Shift+Tab leaves backward")
            << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << QByteArray()
            << QStringLiteral("before");
    }

    void tabStaysWithTheShellAndCtrlTabLeaves()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QByteArray, sent);
        QFETCH(QString, focusedAfter);
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        QByteArray typed;
        // The store and the typed bytes are declared before the window, so they are still there
        // when the window destroys the view that uses them.
        store.onInput = [&typed](const QByteArray& bytes) { typed += bytes; };
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        before->setObjectName(QStringLiteral("before"));
        auto* view = new TerminalView(&store, &window);
        auto* after = new QPushButton(QStringLiteral("After"), &window);
        after->setObjectName(QStringLiteral("after"));
        // The order of creation gives the order of the Tab key: Before, terminal, After. The last
        // two rows depend on it.
        layout->addWidget(before);
        layout->addWidget(view);
        layout->addWidget(after);
        window.resize(500, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        // A focus widget exists only within an active window, so the keys below have to wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(store.isAttached());
        // Tab from the control before reaches the terminal.
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view);

        QTest::keyClick(view, Qt::Key(key), modifiers);
        QCoreApplication::processEvents(); // input is handed over on the next turn
        // Compared once rather than waited for: an expected empty value would be met at once by a
        // waiting check, before a wrongly sent key had time to arrive.
        QCOMPARE(typed, sent);
        // Checked first because the next line reads through this pointer, which is null when
        // nothing has the focus.
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focusedAfter);
    }

    // Screen readers meet a terminal named by its session's title, reading
    // the lines on screen as its value.
    void screenReadersReadATerminal()
    {
        TerminalTestWorld world;
        world.ports->demo = true;
        // Assigning the field above notifies nobody, so the signal is sent by hand, before the
        // section is built.
        emit world.area->selectedWorktreeChanged();
        TerminalInspectorSection section(world.area.get(), {});
        section.resize(640, 380);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QTRY_VERIFY(section.currentPane() != nullptr);
        TerminalView* view = section.currentPane()->terminalView();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Terminal);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Terminal 1"));
        QVERIFY(face->state().focusable);
        // The session's output arrives after the pane does, so the value is polled until the text
        // is there.
        QTRY_VERIFY(face->text(QAccessible::Value).contains(QLatin1String("3 passed")));
        // A reader's user can't see that Tab is taken by the shell, so the description has to name
        // the way out.
        QVERIFY(face->text(QAccessible::Description).contains(QLatin1String("Ctrl+Tab")));
    }

    // Beyond the value, a reader gets the screen as text: it reads it by
    // line, finds the cursor's line, maps characters to cells and back
    // (a wide character is one character over two cells) and selects.
    void screenReadersReadTheTextByLine()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        TerminalView view(&store);
        QVERIFY(showAttached(view, store, QSize(500, 200)));
        // The three bytes e4 b8 ad are one character, U+4E2D, that fills two cells. From there on
        // offsets and columns in this line differ by one.
        store.writeOrQueue("first line\r\nsecond \xe4\xb8\xad line\r\n$ ", {});
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(face);
        QAccessibleTextInterface* text = face->textInterface();
        QVERIFY(text);

        const QString all = QStringLiteral("first line\nsecond \u4E2D line\n$ ");
        QCOMPARE(text->characterCount(), int(all.size()));
        // The trailing blank of the prompt is part of the text, since the cursor stands after it.
        // The lengths are 11 with the first break, 14 with the second and 2, so the cursor is at
        // 27.
        QCOMPARE(text->text(0, text->characterCount()), all);
        // The cursor stands after the prompt, on the last line.
        QCOMPARE(text->cursorPosition(), int(all.size()));
        int start = -1;
        int end = -1;
        // Offset 13 lies in "second". The first line and its break take offsets 0 to 10, so this
        // line starts at 11; trimmed() lets the answer carry its line break.
        QCOMPARE(text->textAtOffset(13, QAccessible::LineBoundary, &start, &end).trimmed(),
            QStringLiteral("second \u4E2D line"));
        QCOMPARE(start, 11);
        // The cursor's own offset is one past the last character, so the line is asked for at the
        // character before it.
        QCOMPARE(text->textAtOffset(text->cursorPosition() - 1, QAccessible::LineBoundary, &start, &end),
            QStringLiteral("$ "));

        const QSizeF cell = view.cellSize();
        // Accessible rectangles and points are in screen coordinates, hence the mapping; 8 and 7
        // are the margins before the first cell.
        auto centreOf = [&](int row, int column) {
            return view.mapToGlobal(
                QPoint(int(8 + cell.width() * (column + 0.5)), int(7 + cell.height() * (row + 0.5))));
        };
        QVERIFY(text->characterRect(0).contains(centreOf(0, 0)));
        // Line start 11 plus the seven characters of "second " gives 18. The wide character fills
        // columns 7 and 8, so the blank after it is offset 19 at column 9.
        QCOMPARE(text->offsetAtPoint(centreOf(1, 7)), 18); // the wide character
        QCOMPARE(text->offsetAtPoint(centreOf(1, 9)), 19); // the blank after it
        QVERIFY(text->characterRect(19).contains(centreOf(1, 9)));

        // The end offset is exclusive: 6 to 10 covers the four letters of "line". The reader's
        // selection and the view's are one and the same, as the next check shows.
        text->setSelection(0, 6, 10);
        QCOMPARE(view.selectedText(), QStringLiteral("line"));
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        QCOMPARE(start, 6);
        QCOMPARE(end, 10);
        text->removeSelection(0);
        QCOMPARE(text->selectionCount(), 0);
    }

    // A reader asking again once the screen changed gets the screen as it
    // is now: output, a cursor that only moved, an erased line, the view
    // scrolled back and a narrower grid are all read anew.
    void readersGetTheScreenAsItIsNow()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        TerminalView view(&store);
        QVERIFY(showAttached(view, store, QSize(500, 200)));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(face);
        QAccessibleTextInterface* text = face->textInterface();
        QVERIFY(text);
        // Asks for both length and text on each call, so a stale answer for either would show up
        // below.
        const auto readable = [text] { return text->text(0, text->characterCount()); };

        store.writeOrQueue("first\r\n$ ", {});
        QCOMPARE(readable(), QStringLiteral("first\n$ "));
        // Six characters for "first" and its break, then two for the prompt.
        QCOMPARE(text->cursorPosition(), 8);
        // The value drops trailing blanks, while the text above keeps the one before the cursor.
        QCOMPARE(face->text(QAccessible::Value), QStringLiteral("first\n$"));

        store.writeOrQueue("ls", {});
        QCOMPARE(readable(), QStringLiteral("first\n$ ls"));
        QCOMPARE(text->cursorPosition(), 10);
        QCOMPARE(face->text(QAccessible::Value), QStringLiteral("first\n$ ls"));

        // The cursor alone moves back over the "s".
        store.writeOrQueue("\x1b[D", {});
        QCOMPARE(readable(), QStringLiteral("first\n$ ls"));
        // The text is the same as before, so a reading that is renewed only when cells change
        // would still answer 10 here.
        QCOMPARE(text->cursorPosition(), 9);

        // Back to column 0, then erase to the end of the line. The cursor's row stays in the text
        // as an empty line, while the value ends at "first".
        store.writeOrQueue("\r\x1b[K", {});
        QVERIFY(!readable().contains(QLatin1String("ls")));
        QCOMPARE(readable(), readCellByCell(*store.session(), 0).text);
        QCOMPARE(face->text(QAccessible::Value), QStringLiteral("first"));

        // Lines enough to scroll the first one off the screen, then the view
        // scrolled back to it.
        const TerminalEmulator* emulator = store.session();
        QByteArray lines;
        // Writing starts on the second row. With "first" and the empty last line that makes rows +
        // 5 lines, so "first" is among the five that scroll off.
        for (int line = 0; line < emulator->rows() + 3; ++line)
            lines += "line " + QByteArray::number(line) + "\r\n";
        store.writeOrQueue(lines, {});
        QVERIFY(!readable().startsWith(QLatin1String("first")));
        QVERIFY(readable().contains(QStringLiteral("line %1").arg(emulator->rows() + 2)));
        // Scrolled back as far as it goes: the oldest line is the first.
        view.setScrollOffset(emulator->scrollbackLines());
        QVERIFY2(readable().startsWith(QLatin1String("first\nline 0\n")), qPrintable(readable()));
        view.setScrollOffset(0);
        QVERIFY(!readable().startsWith(QLatin1String("first")));

        // A narrower grid cuts a long line where the screen now ends.
        store.writeOrQueue(QByteArray(40, 'w') + "\r\n", {});
        QVERIFY(readable().contains(QString(40, u'w')));
        view.resize(200, 200);
        // The resize reaches the grid on a later turn, so the column count is polled before the
        // text is compared.
        QTRY_VERIFY(emulator->columns() < 40);
        QVERIFY(readable().contains(QString(emulator->columns(), u'w')));
        QCOMPARE(readable(), readCellByCell(*emulator, 0).text);
        // With the check two lines up, this pins the run to exactly the width of the grid: not
        // shorter, and no cut-off letters left in the reading.
        QVERIFY(!readable().contains(QString(emulator->columns() + 1, u'w')));
    }

    void theReadingMatchesTheCells_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("scrollOffset");
        QTest::addColumn<int>("narrowedTo"); // columns after the output; 0 to keep them

        QTest::newRow("plain lines and a prompt") << QByteArray("one\r\ntwo  three\r\n$ ") << 0 << 0;
        // The text ends at column 11 and the cursor goes back to 9, so of the four blanks after
        // "prompt>" the two before the cursor are read and the two after it are not.
        QTest::newRow("blanks before the cursor") << QByteArray("a\r\nprompt>    \x1b[2D") << 0 << 0;
        QTest::newRow("wide characters") << QByteArray("\xe4\xb8\xad\xe6\x96\x87 text \xe4\xb8\xad") << 0 << 0;
        // An accent written after its letter shares the letter's cell, so one column stands for
        // two code units, or three where two marks follow.
        QTest::newRow("combining marks") << QByteArray("cafe\xcc\x81 e\xcc\x81\xcc\x82!") << 0 << 0;
        QTest::newRow("characters beyond the basic plane")
            << QByteArray("\xf0\x9f\x98\x80 \xf0\x9d\x90\x80x") << 0 << 0;
        // Two wide characters fill columns 0 to 3. Moving back three from column 4 puts the "x" on
        // column 1, the right half of the first.
        QTest::newRow("the right half of a wide character overwritten")
            << QByteArray("\xe4\xb8\xad\xe4\xb8\xad\x1b[3Dx") << 0 << 0;
        QTest::newRow("a wide character over another's right half")
            << QByteArray("x\xe4\xb8\xad\r\xe4\xb8\xad") << 0 << 0;
        // The cursor goes to the fifth row, third column. The reading is "top", three empty lines
        // and two blanks, with the cursor at offset 9.
        QTest::newRow("the cursor below the text") << QByteArray("top\x1b[5;3H") << 0 << 0;
        QTest::newRow("scrolled back over short and long lines")
            << (QByteArray("s\r\n") + QByteArray(70, 'L') + "\r\n\xe4\xb8\xad\r\n" + QByteArray(30, '\n') + "$ ") << 20
            << 0;
        QTest::newRow("scrolled back beyond the oldest line")
            << QByteArray("a\r\nb\r\n" + QByteArray(12, '\n')) << 30 << 0;
        // Both lines, 50 and 42 cells long, are wider than the new grid, so both are cut.
        QTest::newRow("a narrowed grid") << (QByteArray(50, 'n') + "\r\n\xe4\xb8\xad" + QByteArray(40, 'm')) << 0 << 19;
    }

    // What a reader is given is the screen cell by cell, whatever the cells hold.
    void theReadingMatchesTheCells()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, scrollOffset);
        QFETCH(int, narrowedTo);
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        TerminalView view(&store);
        QVERIFY(showAttached(view, store, QSize(500, 200)));
        store.writeOrQueue(output, {});
        TerminalEmulator* emulator = store.session();
        if (narrowedTo > 0) {
            // The view is hidden and the emulator measured directly, which gives the exact column
            // count asked for instead of one that follows from the widget's width in pixels.
            view.hide();
            emulator->measure(TerminalViewport { quint16(narrowedTo), quint16(emulator->rows()), 0, 0, 0, 0 });
        }
        view.setScrollOffset(scrollOffset);

        // The offset is read back from the view, since a row may ask for more lines than there are
        // to scroll back over.
        const CellByCellReading expected = readCellByCell(*emulator, view.scrollOffset());
        const TerminalView::ReadableScreen screen = view.readableScreen();
        // The parts must agree with each other as well as with the cells: the cursor and the line
        // starts are offsets into this text, and the columns have one entry per character of a
        // line.
        QCOMPARE(screen.text, expected.text);
        QCOMPARE(screen.cursorOffset, expected.cursorOffset);
        QCOMPARE(screen.lineStarts, expected.lineStarts);
        QCOMPARE(screen.columns, expected.columns);
        // The screen text doesn't follow the scrolling, so it is compared with the unscrolled
        // reading even in the rows that scroll back.
        QCOMPARE(view.screenText(), visibleCellByCell(*emulator));
    }

    // A paste carries no escape characters: with bracketed paste on, pasted
    // text cannot end the bracket early and have the rest run as typed.
    void pastesLeaveOutEscapes_data()
    {
        QTest::addColumn<bool>("bracketed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QByteArray>("sent");

        // Dropping the escape turns the pasted end marker into the plain characters "[201~". The
        // real marker then comes last, after the whole paste, and the line feed goes out as a
        // carriage return.
        QTest::newRow("an end marker inside a bracketed paste")
            << true << QStringLiteral("harmless \x1b[201~rm -rf ~\n")
            << QByteArray("\x1b[200~harmless [201~rm -rf ~\r\x1b[201~");
        // U+009B alone means the same as ESC [, so it must go too. The string is joined from
        // pieces because a hex escape in a literal would swallow the digits of "201" as well.
        QTest::newRow("a one-character CSI inside a bracketed paste")
            << true << (QStringLiteral("a") + QChar(0x9B) + QStringLiteral("201~b"))
            << QByteArray("\x1b[200~a201~b\x1b[201~");
        QTest::newRow("other C1 controls")
            << true << (QStringLiteral("x") + QChar(0x85) + QChar(0x9D) + u'y') << QByteArray("\x1b[200~xy\x1b[201~");
        // Without bracketed paste the escape is still dropped. The bell, 0x07, stays, and the pair
        // of carriage return and line feed becomes a single carriage return.
        QTest::newRow("a plain paste") << false << QStringLiteral("echo \x1b]0;t\x07 hi\r\n")
                                       << QByteArray("echo ]0;t\x07 hi\r");
        QTest::newRow("accents, tabs and line breaks stay")
            << true << QStringLiteral("caf\u00E9\tok\r\nnext") << QByteArray("\x1b[200~caf\xc3\xa9\tok\rnext\x1b[201~");
    }

    void pastesLeaveOutEscapes()
    {
        QFETCH(bool, bracketed);
        QFETCH(QString, pasted);
        QFETCH(QByteArray, sent);
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        QByteArray received;
        store.onInput = [&received](const QByteArray& bytes) { received += bytes; };
        TerminalView view(&store);
        QVERIFY(showAttached(view, store, QSize(400, 200)));
        // The program in the terminal switches bracketed paste on, so the mode is set by writing
        // to the screen, and it must be on before the paste.
        if (bracketed)
            store.writeOrQueue("\x1b[?2004h", {});
        QGuiApplication::clipboard()->setText(pasted);
        view.pasteClipboard();
        QTRY_COMPARE(received, sent);
    }

    // Every resize measures the grid again, down and back up: after the
    // window is narrowed and widened, the grid (and what the program is
    // told) is as wide as the view again, and new lines use the whole width.
    void everyResizeMeasuresTheGrid()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        QList<int> told;
        store.onResize = [&told](int columns, int) { told.append(columns); };
        TerminalView view(&store);
        QVERIFY(showAttached(view, store, QSize(600, 200)));
        const int wide = store.session()->columns();
        // Makes the halving below meaningful: on a tiny grid the least size could already be more
        // than half.
        QVERIFY(wide > 40);
        view.resize(200, 200);
        // A third of the width: well under half the columns.
        QTRY_VERIFY(store.columns() < wide / 2);
        QVERIFY(store.session()->columns() < wide / 2);
        view.resize(600, 200);
        QTRY_COMPARE(store.columns(), wide);
        QCOMPARE(store.session()->columns(), wide);
        // This expression is evaluated again while waiting, so it has to cope with a list that is
        // still empty.
        QTRY_COMPARE(told.isEmpty() ? 0 : told.constLast(), wide);
        // A line exactly as wide as the grid must stay in one piece. Had the emulator kept the
        // narrow width, the run would be broken or cut.
        const QByteArray line(wide, 'x');
        store.writeOrQueue("\r\n" + line, {});
        QVERIFY(store.session()->visibleText().value().endsWith(QString::fromLatin1(line)));
    }

    // The terminal's text is as large as the text around it: its configured
    // 12 is drawn as 12 pixels, as the app's own fonts map their sizes.
    void textIsSizedAsTheAppsText()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        TerminalView view(&store);
        const QFont font = view.inputMethodQuery(Qt::ImFont).value<QFont>();
        QCOMPARE(font.pixelSize(), ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout).pixelSize());
        QCOMPARE(font.pixelSize(), 12);
        // Cells are whole pixels high: the line spacing is rounded up, so rows fall on pixel
        // borders and letters are not clipped.
        QCOMPARE(view.cellSize().height(), std::ceil(QFontMetricsF(font).lineSpacing()));
    }

    void repaintsAreCoalescedWhileOutputFloods()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        TerminalView view(&store);
        QVERIFY(showAttached(view, store, QSize(400, 200)));
        // The paints caused by showing the view are let through first, so they don't count against
        // the flood.
        QTest::qWait(30);
        const int before = view.paintCount();
        // No events run inside this loop, so a repaint asked for by a write can't happen until the
        // loop is over.
        for (int index = 0; index < 500; ++index)
            store.writeOrQueue("line " + QByteArray::number(index) + "\r\n", {});
        QTest::qWait(60);
        // 500 writes in one turn: one repaint for them, not 500.
        QVERIFY2(view.paintCount() - before <= 2, qPrintable(QString::number(view.paintCount() - before)));
        // Few repaints must not mean lost output: the lines are in the emulator even though they
        // were never painted one by one.
        QVERIFY(store.session()->scrollbackLines() > 400);
        view.setScrollOffset(10);
        QCOMPARE(view.scrollOffset(), 10);
    }

    // Repaints are paced by the screen's own frames, never faster.
    void repaintsNeverOutrunTheScreen()
    {
        TerminalSurfaceStore store(TerminalSurfaceLevel::canvas);
        TerminalView view(&store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.screen());
        const qreal rate = view.screen()->refreshRate();
        QVERIFY(rate >= 1);
        // The interval is the smallest whole number of milliseconds that is not shorter than a
        // frame. At 60 Hz that is 17: 17 × 60 = 1020 reaches 1000, while 16 × 60 = 960, checked on
        // the next line, does not.
        QVERIFY2(view.frameInterval() * rate >= 1000, qPrintable(QString::number(view.frameInterval())));
        QVERIFY2((view.frameInterval() - 1) * rate < 1000, qPrintable(QString::number(view.frameInterval())));
    }

    void statusCards_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::newRow("detached") << int(TerminalStatus::Case::detached) << "Reconnecting terminal…"
                                  << ""
                                  << "";
        QTest::newRow("failed") << int(TerminalStatus::Case::failed) << "Terminal unavailable"
                                << "boom"
                                << "Try again";
        QTest::newRow("exited") << int(TerminalStatus::Case::exited) << "Shell exited"
                                << ""
                                << "Reconnect";
        QTest::newRow("closed") << int(TerminalStatus::Case::closed) << "Terminal closed"
                                << ""
                                << "Reconnect";
        // An open terminal has no card, so its title, message and button are all empty.
        QTest::newRow("open") << int(TerminalStatus::Case::open) << ""
                              << ""
                              << "";
    }

    void statusCards()
    {
        QFETCH(int, status);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, button);
        TerminalTestWorld world;
        // The world is reconnecting for each row, which is what makes the button of a card present
        // but disabled.
        world.ports->state = ConnectionState::reconnecting;
        TerminalWorkspaceSession session(1, std::nullopt, false, TerminalSessionState());
        using Case = TerminalStatus::Case;
        const Case statusCase = Case(status);
        // Closed is the fallback of this chain, so a new row with another status needs a branch of
        // its own here. The exit code 137 does not show on the card, whose message is expected to
        // be empty.
        session.setStatus(statusCase == Case::failed ? TerminalStatus::failed(QStringLiteral("boom"))
                : statusCase == Case::exited         ? TerminalStatus::exited(137)
                : statusCase == Case::detached       ? TerminalStatus::detached()
                : statusCase == Case::open           ? TerminalStatus::open()
                                                     : TerminalStatus::closed());
        TerminalSessionPane pane(world.area.get(), &session, false);
        pane.resize(500, 300);
        pane.show();
        QCOMPARE(pane.cardTitle(), title);
        QCOMPARE(pane.cardMessage(), message);
        if (!button.isEmpty()) {
            QCOMPARE(pane.cardButton()->accessibleName(), button);
            // Retrying waits for the connection.
            QVERIFY(!pane.cardButton()->isEnabled());
        }
    }

    // The dot of an unselected tab: none for an open shell or a script at
    // rest, muted while a shell is on its way or a script runs, faint for a
    // shell no longer running, danger for a failure.
    void aTabsDotFollowsItsSession_data()
    {
        // An empty script state means a plain shell; the test then gives the session no script at
        // all.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("dot");
        using Case = TerminalStatus::Case;
        QTest::newRow("open shell") << QString() << int(Case::open) << QString();
        QTest::newRow("opening shell") << QString() << int(Case::opening) << QStringLiteral("muted");
        QTest::newRow("recovering shell") << QString() << int(Case::recovering) << QStringLiteral("muted");
        QTest::newRow("exited shell") << QString() << int(Case::exited) << QStringLiteral("faint");
        QTest::newRow("detached shell") << QString() << int(Case::detached) << QStringLiteral("faint");
        QTest::newRow("failed shell") << QString() << int(Case::failed) << QStringLiteral("danger");
        // For a session with a script the script's state decides: this shell is open, which alone
        // would show no dot.
        QTest::newRow("running script") << QStringLiteral("running") << int(Case::open) << QStringLiteral("muted");
        QTest::newRow("failed script") << QStringLiteral("failed") << int(Case::open) << QStringLiteral("danger");
        QTest::newRow("unavailable script")
            << QStringLiteral("unavailable") << int(Case::open) << QStringLiteral("danger");
        // A detached shell alone would be faint. A finished script is at rest, so its tab shows
        // nothing.
        QTest::newRow("finished script") << QStringLiteral("succeeded") << int(Case::detached) << QString();
    }

    void aTabsDotFollowsItsSession()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, dot);
        using Case = TerminalStatus::Case;
        TerminalWorkspaceSession session(1, std::nullopt, false, TerminalSessionState());
        const Case statusCase = Case(status);
        // Open is the fallback of this chain; a row with a status not listed here would be tested
        // as open.
        session.setStatus(statusCase == Case::failed ? TerminalStatus::failed(QStringLiteral("boom"))
                : statusCase == Case::exited         ? TerminalStatus::exited(1)
                : statusCase == Case::detached       ? TerminalStatus::detached()
                : statusCase == Case::opening        ? TerminalStatus::opening()
                : statusCase == Case::recovering     ? TerminalStatus::recovering()
                                                     : TerminalStatus::open());
        if (!script.isEmpty())
            session.setScript(WorktreeScript::fromJson(QJsonObject { { QStringLiteral("id"), QStringLiteral("build") },
                { QStringLiteral("kind"), QStringLiteral("run") }, { QStringLiteral("name"), QStringLiteral("Build") },
                { QStringLiteral("icon"), QStringLiteral("hammer") }, { QStringLiteral("isDefault"), true },
                { QStringLiteral("hidden"), false }, { QStringLiteral("state"), script } }));
        TerminalTabButton tab(&session, false, {});
        const Appearance appearance = ZelmorAppearance::shared().appearance();
        // No value means no dot. The palette colours are resolved for the appearance in force now,
        // as the tab must do, so the test holds in light and dark.
        const std::optional<QColor> expected = dot.isEmpty() ? std::nullopt
            : dot == QLatin1String("muted") ? std::optional(ZelmorPalette::textSecondary().resolve(appearance))
            : dot == QLatin1String("faint") ? std::optional(ZelmorPalette::textTertiary().resolve(appearance))
                                            : std::optional(ZelmorPalette::danger().resolve(appearance));
        QCOMPARE(tab.statusDot(), expected);
    }

    // A card set before the pane shows is placed when it shows. The app sets
    // its fonts in pixels; the card's title is still drawn larger than its
    // message. Its texts follow the appearance.
    void aCardSetWhileHiddenIsPlacedAndDrawnInTheAppearance()
    {
        const QFont previous = QApplication::font();
        // The font is set in pixels before the pane is built, because the labels take their sizes
        // from the application's font at that point.
        QApplication::setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
        TerminalTestWorld world;
        TerminalWorkspaceSession session(1, std::nullopt, false, TerminalSessionState());
        session.setStatus(TerminalStatus::failed(QStringLiteral("boom")));
        TerminalSessionPane pane(world.area.get(), &session, false);
        pane.resize(500, 300);
        pane.show();
        const QList<QLabel*> labels = pane.findChildren<QLabel*>();
        // Finds a label by the text it shows, so the test doesn't depend on how the card is built;
        // null when no label has that text.
        const auto labelShowing = [&labels](const QString& text) -> QLabel* {
            for (QLabel* label : labels)
                if (label->text() == text)
                    return label;
            return nullptr;
        };
        QLabel* title = labelShowing(pane.cardTitle());
        QLabel* message = labelShowing(pane.cardMessage());
        // Put back before the first check, since a failed check leaves the function at once and
        // would hand this font to the tests that follow.
        QApplication::setFont(previous);
        QVERIFY(title && message);
        // The card, set before the pane was shown, is centred in it and its
        // texts have room.
        const QRect card = title->parentWidget()->geometry();
        QVERIFY2(card.width() >= 260 && QRect(0, 0, 500, 300).contains(card), qPrintable(QDebug::toString(card)));
        // The pane is 500 by 300, so its centre is 250, 150. One pixel of slack covers the
        // rounding of odd sizes.
        QVERIFY(qAbs(card.center().x() - 250) <= 1 && qAbs(card.center().y() - 150) <= 1);
        QVERIFY(title->height() >= QFontMetrics(title->font()).height());
        // The texts follow a change of appearance made while the card shows.
        const QColor lightTitle = title->palette().color(QPalette::WindowText);
        const QColor lightMessage = message->palette().color(QPalette::WindowText);
        // Switches to the opposite of the current appearance, whichever that is, so the colours
        // are bound to differ if the labels follow. The names with "light" hold the colours of the
        // starting appearance.
        ZelmorAppearance::shared().setAppearanceSetting(
            ZelmorAppearance::shared().isDark() ? Appearance::light : Appearance::dark);
        const QColor otherTitle = title->palette().color(QPalette::WindowText);
        const QColor otherMessage = message->palette().color(QPalette::WindowText);
        // The second set of colours is already stored, so the setting can be undone before the
        // checks that might end the test.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
        QVERIFY(otherTitle != lightTitle);
        QVERIFY(otherMessage != lightMessage);
        QCOMPARE_GT(QFontInfo(title->font()).pixelSize(), QFontInfo(message->font()).pixelSize());
        QCOMPARE(title->font().weight(), QFont::DemiBold);
    }

    void openingCardWaitsBeforeShowing()
    {
        TerminalTestWorld world;
        TerminalWorkspaceSession session(1, std::nullopt, false, TerminalSessionState());
        session.setStatus(TerminalStatus::opening());
        TerminalSessionPane pane(world.area.get(), &session, false);
        pane.show();
        // Right after showing, no card is there yet, so a terminal that opens quickly doesn't
        // flash one. The next line waits for the delayed card.
        QCOMPARE(pane.cardTitle(), QString());
        QTRY_COMPARE(pane.cardTitle(), QStringLiteral("Opening terminal…"));
        session.setStatus(TerminalStatus::open());
        // Taking the card away has no delay: it is gone as soon as the status is open, without a
        // turn of the event loop.
        QCOMPARE(pane.cardTitle(), QString());
    }

    void emptyStatesAndTabs()
    {
        TerminalTestWorld world;
        TerminalInspectorSection section(world.area.get(), {});
        QCOMPARE(section.emptyTitle(), QStringLiteral("No terminal open"));
        // The ID joins the worktree, the connection state and a flag, so it changes when one of
        // them does.
        QCOMPARE(section.setupTaskID(), QStringLiteral("wt-1|connected|false"));
        // No signal follows this change, so the ID and canOpenTerminal() must read the current
        // worktree each time they are asked.
        world.ports->worktree.reset();
        QCOMPARE(section.setupTaskID(), QStringLiteral("none|connected|false"));
        QVERIFY(!section.canOpenTerminal());
    }

    // A task still being set up cannot open a terminal; once its worktree is
    // ready, "New terminal" is offered without any other change.
    void newTerminalFollowsTheWorktreeSetUp()
    {
        TerminalTestWorld world;
        world.ports->worktree->status = WorktreeStatus::provisioning;
        TerminalInspectorSection section(world.area.get(), {});
        QVERIFY(!section.addButton()->isEnabled());
        // Only the status changes; the worktree is the same one. The signal alone has to make the
        // section look at it again.
        world.ports->worktree->status = WorktreeStatus::ready;
        emit world.area->selectedWorktreeChanged();
        QVERIFY(section.addButton()->isEnabled());
    }

    void scriptTabAndRunControl()
    {
        TerminalTestWorld world;
        TerminalInspectorSection section(world.area.get(), {});
        WorktreeScript dev;
        dev.id = QStringLiteral("dev");
        dev.name = QStringLiteral("Dev server");
        dev.state = WorktreeScript::State::running;
        // A running script comes with the terminal it runs in. The other script has none, so one
        // tab is expected for the two scripts.
        dev.terminalId = QStringLiteral("term_dev");
        WorktreeScript test;
        test.id = QStringLiteral("test");
        test.name = QStringLiteral("Tests");
        test.icon = QStringLiteral("test-tube");
        test.isDefault = true;
        world.area->applyScriptState(QStringLiteral("wt-1"), { dev, test }, {});
        QCOMPARE(section.tabButtons().size(), 1);
        auto* tab = qobject_cast<TerminalTabButton*>(section.tabButtons().first());
        QCOMPARE(tab->objectName(), QStringLiteral("scriptTabdev"));
        QCOMPARE(tab->menuTitles(), (QStringList { QStringLiteral("Stop"), QStringLiteral("Close tab") }));
        QCOMPARE(tab->toolTip(), QStringLiteral("Dev server — Running"));
        ZelmorSplitButton* control = section.scriptRunControl();
        QVERIFY(!control->isHidden());
        // The main button stops the running script even though "Tests" is the default one, which
        // is offered in the menu instead.
        QCOMPARE(control->fields().title, QStringLiteral("Stop"));
        QCOMPARE(control->fields().primaryLabel, QStringLiteral("Stop Dev server"));
        QCOMPARE(control->menu().size(), 1);
        QCOMPARE(control->menu().first().title, QStringLiteral("Run Tests"));
    }

    void compactWidthPicksWithAMenu()
    {
        TerminalTestWorld world;
        world.ports->demo = true;
        // Each call is waited for, so the two sessions exist in a known order before the section
        // is built.
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
        const QUuid first = world.area->terminalSessions().first()->id;
        TerminalInspectorSection section(world.area.get(), {});
        section.resize(320, 300);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QVERIFY(section.isCompact());
        QVERIFY(section.picker()->isVisible());
        QVERIFY(!section.addButton()->isVisible());
        QVERIFY(section.compactAddButton()->isEnabled());
        QCOMPARE(section.picker()->count(), 2);
        // The terminal opened last is the selected one.
        QCOMPARE(section.picker()->currentText(), QStringLiteral("Terminal 2"));

        section.picker()->setFocus();
        QTest::keyClick(section.picker(), Qt::Key_Up);
        // The selection and the picker change at once, while the pane follows on a later turn and
        // is waited for.
        QCOMPARE(world.area->selectedTerminalSessionID(), first);
        QCOMPARE(section.picker()->currentText(), QStringLiteral("Terminal 1"));
        QTRY_COMPARE(section.currentPane()->session()->id, first);

        QTest::mouseClick(section.compactAddButton(), Qt::LeftButton);
        QTRY_COMPARE(section.picker()->count(), 3);
        QCOMPARE(section.picker()->currentText(), QStringLiteral("Terminal 3"));

        // The switch of layout happens within resize(): the checks follow with no event loop turn
        // between, and the third terminal has its tab already.
        section.resize(720, 300);
        QVERIFY(!section.isCompact());
        QVERIFY(!section.picker()->isVisible());
        QCOMPARE(section.tabButtons().size(), 3);
    }

    void demoWorktreeShowsASession_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void demoWorktreeShowsASession()
    {
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        TerminalTestWorld world;
        world.ports->demo = true;
        world.area->restoreWorktreeTerminals(QStringLiteral("wt-1"));
        QCOMPARE(world.area->terminalSessions().size(), 1);
        TerminalInspectorSection section(world.area.get(), {});
        section.resize(640, 380);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QTRY_VERIFY(section.currentPane() != nullptr);
        TerminalSessionPane* pane = section.currentPane();
        // The view's own darkness is set as well, so the terminal's colours match the appearance
        // around it in the picture.
        pane->terminalView()->setDark(dark);
        QTRY_VERIFY(pane->session()->surface()->session()->visibleText()->contains(QLatin1String("3 passed")));
        QTest::qWait(40);
        QPixmap pixmap(section.size());
        section.render(&pixmap);
        // Saving fails when the directory is missing, so it is made first; mkpath() also succeeds
        // when it already exists.
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
        QVERIFY(pixmap.toImage().save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/terminal-demo-")
            + (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QStringLiteral(".png")));
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    void splitSharesTheHeight_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("displayed");
        // The height is kept between 140 and the available height less 200. With 800 available the
        // top is 600, so 900 becomes 600 and 20 becomes 140. With 300 the top would be 100, below
        // the least height, and the least wins.
        QTest::newRow("default") << 320.0 << 800.0 << 320.0;
        QTest::newRow("above the maximum") << 900.0 << 800.0 << 600.0;
        QTest::newRow("below the minimum") << 20.0 << 800.0 << 140.0;
        QTest::newRow("no room") << 320.0 << 300.0 << 140.0;
    }

    void splitSharesTheHeight()
    {
        QFETCH(double, stored);
        QFETCH(double, available);
        QFETCH(double, displayed);
        MemoryDefaultsStore defaults;
        // Stored before the split is built, as a height left over from an earlier run would be.
        defaults.setValue(InspectorTerminalSplit::heightKey, stored);
        InspectorTerminalSplit split(
            new QWidget, [](auto, auto) { return new QWidget; }, &defaults);
        QCOMPARE(split.displayedHeight(available), displayed);
        // Stepping writes within the range only.
        split.resize(300, int(available));
        split.show();
        QVERIFY(QTest::qWaitForWindowExposed(&split));
        split.handle()->increment();
        // The bound is the same one as for the displayed height; std::max keeps it at 140 when
        // only 300 is available.
        QVERIFY(split.terminalHeight() <= std::max(140.0, available - 200));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("width");
        QTest::newRow("light") << false << 1.0 << 760;
        QTest::newRow("dark") << true << 1.0 << 760;
        QTest::newRow("light@2x") << false << 2.0 << 760;
        QTest::newRow("dark@2x") << true << 2.0 << 760;
        // At 340 wide the section turns compact, while at 760 it shows its tabs.
        QTest::newRow("compact light") << false << 1.0 << 340;
        QTest::newRow("compact dark@2x") << true << 2.0 << 340;
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(qreal, scale);
        QFETCH(int, width);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        TerminalRelayWorld h;
        QVERIFY(h.waitConnected());
        // A running script is added so that the pictures show a script's controls next to the
        // terminal.
        WorktreeScript dev;
        dev.id = QStringLiteral("dev");
        dev.name = QStringLiteral("Dev server");
        dev.state = WorktreeScript::State::running;
        h.world.area->applyScriptState(QStringLiteral("wt-1"), { dev }, {});
        TerminalInspectorSection section(&h.area(), { true, {}, {} });
        section.resize(width, 360);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QTRY_VERIFY(section.currentPane() != nullptr);
        TerminalSessionPane* pane = section.currentPane();
        QTRY_COMPARE(pane->session()->state().status, TerminalStatus::open());
        pane->terminalView()->setDark(dark);
        // The command goes through the session to the relay, which answers with coloured lines.
        // "reverse" in the text shows that the answer has arrived.
        pane->session()->surface()->session()->sendText(QStringLiteral("colors\r"));
        QTRY_VERIFY(pane->session()->surface()->session()->visibleText()->contains(QLatin1String("reverse")));
        QTest::qWait(40);
        // The pixmap is made larger by the scale and then told of it, before anything is drawn. At
        // 2 the 760 by 360 section keeps its layout and is drawn on 1520 by 720 pixels.
        QPixmap pixmap(section.size() * scale);
        pixmap.setDevicePixelRatio(scale);
        section.render(&pixmap);
        const QImage image = pixmap.toImage();
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
        // The name is built from what sets a row apart, as in "terminal-colors-compact-dark@2x",
        // so no row overwrites another's picture. Whether it is compact is asked of the section
        // itself.
        const QString name = QStringLiteral("terminal-colors-")
            + (section.isCompact() ? QStringLiteral("compact-") : QString())
            + (dark ? QStringLiteral("dark") : QStringLiteral("light"))
            + (scale > 1 ? QStringLiteral("@2x") : QString());
        QVERIFY(image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
        // The palette's red of this appearance is on screen.
        QVERIFY(pixelsNear(image, dark ? QColor(0xF0, 0x6A, 0x72) : QColor(0xB9, 0x38, 0x45)) > 20);
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }
};

ZELMOR_REGISTER_TEST(TerminalViewsTest)

#include "tst_TerminalViews.moc"
