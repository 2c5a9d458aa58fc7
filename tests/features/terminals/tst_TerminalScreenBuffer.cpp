// The emulator keeps its own screen under libvterm's state layer. Each case
// here feeds the same output (and resizes) to the emulator and to libvterm's
// own screen, which serves as the reference, and compares every cell of the
// screen and the scrollback, the cursor and the screen in use.
#include "TestRegistry.h"
#include "features/terminals/TerminalEmulator.h"
#include "features/terminals/TerminalScreenBuffer.h"

#include <QTest>

#include <deque>
#include <vector>
#include <vterm.h>

using namespace zelmor;

namespace {

// Gives a direct RGB colour, not a palette index, so the reference resolves to the same values as
// the theme.
VTermColor vtermColorOf(const QColor& color)
{
    VTermColor out;
    vterm_color_rgb(&out, uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
    return out;
}

// libvterm's own screen with a scrollback of the emulator's size.
class ReferenceTerminal {
public:
    ReferenceTerminal(const TerminalTheme& theme)
        : m_theme(theme)
    {
        // The size, rows first, only serves until the first step, which in each row of the table
        // below is a resize.
        m_vterm = vterm_new(32, 100);
        vterm_set_utf8(m_vterm, 1);
        m_screen = vterm_obtain_screen(m_vterm);
        // libvterm keeps the pointer to this table and does not copy it, so it must outlive the
        // screen; being static, it does. The instance travels separately as the user pointer,
        // which push and pop cast back.
        static const VTermScreenCallbacks callbacks = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            &ReferenceTerminal::push, &ReferenceTerminal::pop };
        vterm_screen_set_callbacks(m_screen, &callbacks, this);
        // With merging on, libvterm may hold changes back until it is told to flush, which is why
        // write and resize both end with a flush.
        vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCROLL);
        // libvterm's screen layer ignores a switch to the alternate screen unless this is turned
        // on, and the cases with mode 1049 would then compare against the primary screen.
        vterm_screen_enable_altscreen(m_screen, 1);
        vterm_screen_reset(m_screen, 1);
        VTermState* state = vterm_obtain_state(m_vterm);
        const VTermColor foreground = vtermColorOf(theme.foreground);
        const VTermColor background = vtermColorOf(theme.background);
        vterm_state_set_default_colors(state, &foreground, &background);
        for (int index = 0; index < 16; ++index) {
            const VTermColor color = vtermColorOf(theme.palette[std::size_t(index)]);
            vterm_state_set_palette_color(state, index, &color);
        }
    }
    ~ReferenceTerminal() { vterm_free(m_vterm); }
    // A copy would free the same VTerm twice, and its callbacks would still point at the first
    // object.
    ReferenceTerminal(const ReferenceTerminal&) = delete;
    ReferenceTerminal& operator=(const ReferenceTerminal&) = delete;

    void write(const QByteArray& bytes)
    {
        vterm_input_write(m_vterm, bytes.constData(), size_t(bytes.size()));
        vterm_screen_flush_damage(m_screen);
    }
    void resize(int columns, int rows)
    {
        // libvterm takes the rows first, the opposite of this method's own order.
        vterm_set_size(m_vterm, rows, columns);
        vterm_screen_flush_damage(m_screen);
    }
    int scrollbackLines() const { return int(m_scrollback.size()); }
    VTermPos cursor() const
    {
        VTermPos position;
        vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &position);
        return position;
    }

    // Turns a libvterm cell into the emulator's form. Rows from 0 are the screen, and negative
    // rows are the scrollback with -1 the newest: row -3 is read from index 2. The caller keeps
    // the row within what is stored.
    TerminalCell cell(int row, int column, int columns) const
    {
        VTermScreenCell raw {};
        if (row < 0) {
            const std::vector<VTermScreenCell>& line = m_scrollback[std::size_t(-row - 1)];
            // A scrollback line has the width the grid had when it was pushed. On a grid widened
            // since then, the columns past its end read as blank cells in the theme's colours.
            if (column >= int(line.size())) {
                TerminalCell blank;
                blank.foreground = m_theme.foreground;
                blank.background = m_theme.background;
                return blank;
            }
            raw = line[std::size_t(column)];
        } else if (column < columns) {
            vterm_screen_get_cell(m_screen, VTermPos { row, column }, &raw);
        }
        TerminalCell out;
        for (int index = 0; index < VTERM_MAX_CHARS_PER_CELL && raw.chars[index] != 0; ++index) {
            // libvterm marks the right half of a wide character with a value of all ones, which is
            // no Unicode character. Stopping here leaves that cell's text empty.
            if (raw.chars[index] > 0x10FFFF)
                break;
            const char32_t character = raw.chars[index];
            out.text.append(QString::fromUcs4(&character, 1));
        }
        out.width = raw.width;
        out.bold = raw.attrs.bold;
        out.italic = raw.attrs.italic;
        out.underline = raw.attrs.underline != 0;
        out.strike = raw.attrs.strike;
        out.reverse = raw.attrs.reverse;
        out.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
        out.foreground = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg) ? m_theme.foreground : rgbOf(raw.fg);
        out.background = out.defaultBackground ? m_theme.background : rgbOf(raw.bg);
        // Reverse is applied to the resolved colours, so what ends up as the background is the
        // former foreground. It can no longer count as the default background, even where both
        // colours were defaults.
        if (out.reverse) {
            std::swap(out.foreground, out.background);
            out.defaultBackground = false;
        }
        return out;
    }

private:
    // The colour is taken by value because the conversion overwrites it in place, and an indexed
    // colour must stay as it is in the caller's cell.
    QColor rgbOf(VTermColor color) const
    {
        vterm_screen_convert_color_to_rgb(m_screen, &color);
        return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
    }

    // Called by libvterm when a line leaves the top of the primary screen. The cells belong to
    // libvterm and are copied. One line is added at a time, so dropping a single line from the
    // back is enough to keep to the limit.
    static int push(int columns, const VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<ReferenceTerminal*>(user);
        self->m_scrollback.emplace_front(cells, cells + columns);
        if (int(self->m_scrollback.size()) > TerminalEmulator::scrollbackLimit)
            self->m_scrollback.pop_back();
        return 1;
    }

    // Called by libvterm when the screen gains rows and can take lines back. It hands out the
    // newest line and removes it from the store; 0 says that there is none left.
    static int pop(int columns, VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<ReferenceTerminal*>(user);
        if (self->m_scrollback.empty())
            return 0;
        const std::vector<VTermScreenCell> line = std::move(self->m_scrollback.front());
        self->m_scrollback.pop_front();
        // A cell of zeros would have width 0 and a colour that is not marked as default, so both
        // are set for the padding.
        VTermScreenCell blank {};
        blank.width = 1;
        blank.fg.type = VTERM_COLOR_DEFAULT_FG;
        blank.bg.type = VTERM_COLOR_DEFAULT_BG;
        // Fits the line to the current grid: a line of 7 cells taken back onto 5 columns loses its
        // last two, and onto 9 columns it gets two blanks.
        for (int column = 0; column < columns; ++column)
            cells[column] = column < int(line.size()) ? line[std::size_t(column)] : blank;
        return 1;
    }

    TerminalTheme m_theme;
    VTerm* m_vterm = nullptr;
    VTermScreen* m_screen = nullptr;
    // The newest line is at the front, which is what makes index -row - 1 in cell() correct.
    std::deque<std::vector<VTermScreenCell>> m_scrollback;
};

// The test compares these strings and not the cells, so an attribute is checked only if it is
// written here. An attribute added to TerminalCell has to be added to this text and to
// ReferenceTerminal::cell.
QString describe(const TerminalCell& cell)
{
    return QStringLiteral("'%1' w%2 fg %3 bg %4%5%6%7%8%9%10")
        .arg(cell.text)
        .arg(cell.width)
        .arg(cell.foreground.name(), cell.background.name(), cell.defaultBackground ? QStringLiteral(" default") : "",
            cell.bold ? QStringLiteral(" bold") : "", cell.italic ? QStringLiteral(" italic") : "",
            cell.underline ? QStringLiteral(" underline") : "", cell.strike ? QStringLiteral(" strike") : "",
            cell.reverse ? QStringLiteral(" reverse") : "");
}

TerminalViewport viewportOf(int columns, int rows)
{
    TerminalViewport viewport;
    viewport.columns = quint16(columns);
    viewport.rows = quint16(rows);
    return viewport;
}

QByteArray repeated(const QByteArray& piece, int times)
{
    QByteArray out;
    for (int index = 0; index < times; ++index)
        out += piece;
    return out;
}

// Each line ends in a line break, so the cursor is left on an empty row below the last one. Twenty
// lines on a grid of two rows put 19 into the scrollback: one row shows the last line and the
// other is empty.
QByteArray numberedLines(int count)
{
    QByteArray out;
    for (int line = 0; line < count; ++line)
        out += "line " + QByteArray::number(line) + "\r\n";
    return out;
}

} // namespace

class TerminalScreenBufferTest : public QObject {
    Q_OBJECT

private slots:
    void matchesLibvtermsOwnScreen_data()
    {
        // Steps: output bytes, or "@CxR" to resize the grid to C columns and R rows.
        QTest::addColumn<QByteArrayList>("steps");

        // Seven lines on four rows push out three, so the order within the scrollback can be seen
        // and not just its length.
        QTest::newRow("lines scroll into the scrollback in order")
            << QByteArrayList { "@12x4", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven" };
        // Five lines are written into a region of three rows, so two leave through the screen's
        // top row. They belong in the scrollback although the region ends above the last row and
        // "keep 5" must not move.
        QTest::newRow("a region anchored at the top feeds the scrollback")
            << QByteArrayList { "@12x5", "keep 4\x1b[5;1Hkeep 5\x1b[1;3r\x1b[1;1Ha\r\nb\r\nc\r\nd\r\ne\x1b[r" };
        // This region starts at row 2, so what scrolls out of it is lost and does not enter the
        // scrollback. The red background shows which rows were inserted and how they were filled.
        QTest::newRow("a middle region, index, reverse index, inserted and deleted lines") << QByteArrayList { "@10x6",
            "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;5r\x1b[5;1Hx\r\ny\r\nz\x1b[2;1H\x1bM\x1bMup"
            "\x1b[3;1H\x1b[41m\x1b[2L\x1b[1M\x1b[0m\x1b[r" };
        // Mode 69 limits scrolling to columns 3 to 8. The cells to either side stay on their rows,
        // so lines cannot simply be moved whole.
        QTest::newRow("left and right margins scroll part of each line") << QByteArrayList { "@10x4",
            "\x1b[41m0123456789\r\nabcdefghij\r\nklmnopqrst\r\nuvwxyzABCD\x1b[0m"
            "\x1b[?69h\x1b[3;8s\x1b[1;4r\x1b[4;4H\n\n\x1b[1;4H\x1bM\x1b[?69l\x1b[r" };
        // The strings are split after the marks because a hex escape runs on through any hex
        // digits: the a after \x81 would otherwise become part of it.
        QTest::newRow("inserted and deleted characters keep combining marks") << QByteArrayList { "@12x3",
            "e\xcc\x81"
            "a\xcc\x81\xcc\x82"
            "bcdef\x1b[1;2H\x1b[2@XY\x1b[1;1H\x1b[3P\x1b[2;1H\x1b[44mxyz\x1b[2;2H\x1b[1X\x1b[0m" };
        // The same two cells are overwritten 400 times with characters that carry marks. The three
        // line breaks at the end then push that line off a grid of three rows, so the marks must
        // also be right in the scrollback.
        QTest::newRow("combining marks written over and over on one line") << QByteArrayList { "@8x3",
            repeated("\x1b[1;1H"
                     "e\xcc\x81\xcc\x82o\xcc\x88",
                400)
                + "\x1b[1;3Hz\r\n\r\n\r\nend" };
        // Six lines on four rows scroll the alternate screen, which must add nothing to the
        // scrollback. " after" then continues where the saved cursor stood, behind "main 2".
        QTest::newRow("the alternate screen leaves the primary as it was") << QByteArrayList { "@10x4",
            "main 1\r\nmain 2\x1b[?1049h\x1b[44malt\r\n1\r\n2\r\n3\r\n4\r\n5\x1b[0m\x1b[?1049l after" };
        QTest::newRow("output and a resize on the alternate screen") << QByteArrayList { "@10x4",
            "a\r\nb\r\nc\r\nd\r\ne\x1b[?1049hx\r\ny\r\nz\r\nw", "@8x3", "more\r\n", "@10x5", "\x1b[?1049l" };
        // A wide character with one column left goes to the next row whole. The z then overwrites
        // the right half of one, and the last character is sent to column 6 of the bottom row,
        // where moving it on also scrolls.
        QTest::newRow("wide characters at the right margin") << QByteArrayList { "@6x3",
            "abcde\xe4\xb8\xad\xe4\xb8\xad\r\n\xe4\xb8\xadx\xe4\xb8\xad\x1b[2;2Hz\x1b[3;6H\xe4\xb8\xad" };
        // Cells cleared by an erase, and rows brought in by a scroll, take the pen's background
        // and not the default one, so each form of erase is run under a colour of its own.
        QTest::newRow("erasing takes the current colours") << QByteArrayList { "@10x4",
            "\x1b[44m\x1b[2J\x1b[1;1H\x1b[31;43mtext\x1b[K\r\n\x1b[42mab\x1b[1K\x1b[3X\x1b[1;7mbold\x1b[J"
            "\x1b[2;3H\x1b[1J\x1b[4;1H\x1b[45m\n\n\x1b[0mx" };
        QTest::newRow("pen attributes and colours") << QByteArrayList { "@30x2",
            "\x1b[1mB\x1b[3mI\x1b[4mU\x1b[9mS\x1b[7mR\x1b[0m\x1b[38;5;202mX\x1b[48;2;10;20;30mY\x1b[39mZ"
            "\x1b[49m\x1b[95mb\x1b[105mB\x1b[0;21md\x1b[24mu\x1b[2;3H\x1b[7m \x1b[27m" };
        // The last scroll asks for ten rows on a screen of four, so the count has to be limited to
        // what there is.
        QTest::newRow("scrolling up and down by a count")
            << QByteArrayList { "@8x4", "a\r\nb\r\nc\r\nd\x1b[2S\x1b[1T\x1b[42m\x1b[1S\x1b[0mnew\x1b[10S" };
        QTest::newRow("the whole screen reversed")
            << QByteArrayList { "@8x3", "x\x1b[?5h\x1b[7my\x1b[0m\r\n\r\n\r\nz\r\n" };
        QTest::newRow("a double-width line clears its right half") << QByteArrayList { "@10x2", "0123456789\x1b#6" };
        // The sequence that ends in "q marks the following text as protected or not. The erases
        // with a question mark must then clear the text around PROT and leave PROT itself.
        QTest::newRow("selective erase spares protected cells")
            << QByteArrayList { "@12x3", "ab\x1b[1\"qPROT\x1b[0\"qcd\r\nmore\x1b[1;1H\x1b[?2K\x1b[2;2H\x1b[?J" };
        // ESC c is the full reset. The string is split after the escape because c, a and f are hex
        // digits.
        QTest::newRow("a full reset") << QByteArrayList { "@8x3",
            "text\r\n\x1b[41mred\x1b"
            "cafter" };
        // The cursor stands on row 4 when three rows are left, so lines must go at the top.
        // Growing again takes them back from the scrollback with their colour.
        QTest::newRow("fewer rows push lines off, more rows take them back") << QByteArrayList { "@12x6",
            "\x1b[33ma\r\nb\x1b[0m\r\nc\r\nd\r\ne\x1b[4;1H", "@12x3", "@12x6", "x", "@12x2", "@12x8" };
        QTest::newRow("fewer rows below the content push nothing")
            << QByteArrayList { "@12x6", "a\r\nb", "@12x3", "@12x6" };
        QTest::newRow("narrower then wider")
            << QByteArrayList { "@12x3", "0123456789AB\r\n\x1b[41mwide \xe4\xb8\xad\x1b[0m\r\nz", "@6x3", "@14x3",
                   "\r\n\r\n\r\nq", "@14x6", "@5x2" };
        // On two rows, three lines more than the limit send limit + 2 lines off the screen, so the
        // two oldest must be gone. The larger grid then takes lines back from a scrollback that
        // was full.
        QTest::newRow("the scrollback keeps its newest lines up to its limit")
            << QByteArrayList { "@7x2", numberedLines(TerminalEmulator::scrollbackLimit + 3), "@7x5", "x\r\ny\r\n" };
        // The first 20 lines leave 19 in the scrollback, and growing from two rows to six takes
        // four of them back. Later steps add and remove again, so a wrong start or end in the
        // store shows as a line out of place.
        QTest::newRow("lines taken back from a part-filled scrollback, then more scroll")
            << QByteArrayList { "@7x2", numberedLines(20), "@7x6", "x\r\ny\r\n", "@7x9", numberedLines(5), "@7x12" };
    }

    void matchesLibvtermsOwnScreen()
    {
        QFETCH(QByteArrayList, steps);
        TerminalEmulator emulator(nullptr);
        // The reference takes the emulator's own theme, so that default and palette colours
        // resolve alike on both sides.
        ReferenceTerminal reference(emulator.theme());
        for (const QByteArray& step : steps) {
            // "@12x4" becomes 12 columns and 4 rows. Output that begins with @ would be taken for
            // a size, so such text has to follow something else in its step.
            if (step.startsWith('@')) {
                const QList<QByteArray> size = step.mid(1).split('x');
                const int columns = size.at(0).toInt();
                const int rows = size.at(1).toInt();
                emulator.measure(viewportOf(columns, rows));
                reference.resize(columns, rows);
            } else {
                emulator.write(step);
                reference.write(step);
            }
        }

        // This comes ahead of the cell loop for a reason: the loop takes its first row from the
        // emulator's count and reads the reference with it. QCOMPARE leaves the test when the
        // counts differ, so the reference is not read past its last line.
        QCOMPARE(emulator.scrollbackLines(), reference.scrollbackLines());
        QCOMPARE(emulator.cursorRow(), reference.cursor().row);
        QCOMPARE(emulator.cursorColumn(), reference.cursor().col);
        for (int row = -emulator.scrollbackLines(); row < emulator.rows(); ++row) {
            for (int column = 0; column < emulator.columns(); ++column) {
                const QString ours = describe(emulator.cell(row, column));
                const QString theirs = describe(reference.cell(row, column, emulator.columns()));
                if (ours != theirs)
                    QFAIL(qPrintable(QStringLiteral("row %1 column %2: %3, libvterm has %4")
                                         .arg(row)
                                         .arg(column)
                                         .arg(ours, theirs)));
            }
        }
    }

    // Text a narrower grid cuts off comes back when the grid widens again,
    // as long as the program has left its line alone meanwhile.
    void cutTextComesBackWhenWidened_data()
    {
        // Steps as above; `lines` is the text of the scrollback, oldest
        // first, then of the screen, one line each.
        QTest::addColumn<QByteArrayList>("steps");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("a line cut by narrowing comes back when widened")
            << QByteArrayList { "@20x3", "0123456789", "@5x3", "@20x3" } << QStringList { "0123456789", "", "" };
        // Each narrowing cuts a further piece off, and the widening to 6 gives back only part of
        // it. The pieces must join in the right order: 012, then 345, then the rest.
        QTest::newRow("narrowed twice, widened in two steps")
            << QByteArrayList { "@20x3", "0123456789\x1b[44m\x1b[K\x1b[0m", "@8x3", "@3x3", "@6x3", "@20x3" }
            << QStringList { "0123456789", "", "" };
        // Writing ab into the first line gives up the cut part 56789, while the columns still on
        // the grid keep 234. The second line was not touched and comes back whole.
        QTest::newRow("a line rewritten while narrow does not get its old tail back") << QByteArrayList { "@20x3",
            "0123456789\r\nabcdefghij", "@5x3", "\x1b[1;1Hab", "@20x3" } << QStringList { "ab234", "abcdefghij", "" };
        QTest::newRow("a line erased while narrow (EL) stays erased when widened") << QByteArrayList { "@20x3",
            "0123456789\r\nabcdefghij", "@5x3", "\x1b[1;3H\x1b[K", "@20x3" } << QStringList { "01", "abcdefghij", "" };
        QTest::newRow("a line erased while narrow (ED 2) stays erased when widened") << QByteArrayList { "@20x3",
            "0123456789\r\nabcdefghij", "@5x3", "\x1b[2J", "@20x3" } << QStringList { "", "", "" };
        QTest::newRow("a character inserted while narrow drops the tail")
            << QByteArrayList { "@20x3", "0123456789\r\nabcdefghij", "@5x3", "\x1b[1;1H\x1b[@", "@20x3" }
            << QStringList { " 0123", "abcdefghij", "" };
        QTest::newRow("a line scrolled up while narrow keeps its tail") << QByteArrayList {
            "@20x4", "0123456789\r\nabcdefghij\r\nABCDEFGHIJ", "@5x4", "\x1b[2;4r\x1b[4;1H\n", "\x1b[r", "@20x4"
        } << QStringList { "0123456789", "ABCDEFGHIJ", "", "" };
        QTest::newRow("a line scrolled down while narrow keeps its tail")
            << QByteArrayList { "@20x3", "0123456789\r\nabcdefghij", "@5x3", "\x1b[1;1H\x1bM", "@20x3" }
            << QStringList { "", "0123456789", "abcdefghij" };
        QTest::newRow("a line pushed into the scrollback keeps its tail") << QByteArrayList { "@20x2",
            "0123456789\r\nabc", "@5x2", "\r\n", "@20x2" } << QStringList { "0123456789", "abc", "" };
        QTest::newRow("a line back from the scrollback onto a wider screen has its tail") << QByteArrayList { "@20x2",
            "0123456789\r\nabc", "@5x2", "\r\n", "@20x3" } << QStringList { "0123456789", "abc", "" };
        // The first line is already in the scrollback at full length. The grid of three rows takes
        // it back but can show only five columns, and the other five must be kept with it for the
        // last step.
        QTest::newRow("a line back from the scrollback onto a narrower screen keeps what is cut")
            << QByteArrayList { "@20x2", "0123456789\r\nabc\r\n", "@5x3", "@20x3" }
            << QStringList { "0123456789", "abc", "" };
        // Only columns 1 to 3 move up, so row 1 becomes abc followed by its own 34, and row 2
        // keeps de behind three blanks. A line made of two others has no single tail that would
        // still fit, so both are dropped.
        QTest::newRow("a partial-width region scroll drops the tail") << QByteArrayList { "@20x3",
            "0123456789\r\nabcdefghij", "@5x3", "\x1b[?69h\x1b[1;3s\x1b[1;1H\x1b[M", "\x1b[?69l", "@20x3" }
                                                                      << QStringList { "abc34", "   de", "" };
        QTest::newRow("the alternate screen keeps its own tails") << QByteArrayList { "@20x3",
            "0123456789\x1b[?1049h\x1b[Habcdefghij\r\nABCDEFGHIJ", "@5x3", "\x1b[2;1Hxy", "@20x3" }
                                                                  << QStringList { "abcdefghij", "xyCDE", "" };
        QTest::newRow("leaving the alternate screen finds the primary's tails") << QByteArrayList { "@20x3",
            "0123456789\x1b[?1049hAB", "@5x3", "\x1b[?1049l", "@20x3" } << QStringList { "0123456789", "", "" };
        // A double-width line has room for half as many characters as the grid has columns: ten on
        // 20 columns, and six on 12.
        QTest::newRow("a narrowed double-width line shows only its left half")
            << QByteArrayList { "@20x3", "\x1b#60123456789", "@12x3" } << QStringList { "012345", "", "" };
        QTest::newRow("a double-width line narrowed and widened again is whole")
            << QByteArrayList { "@20x3", "\x1b#60123456789", "@12x3", "@20x3" } << QStringList { "0123456789", "", "" };
        QTest::newRow("a narrowed double-width line erased (EL 2) is blank to its end") << QByteArrayList { "@20x3",
            "\x1b#60123456789", "@12x3", "\x1b[1;3H\x1b[2K" } << QStringList { "", "", "" };
        // The pattern fills the double-width line with six characters and the other two with
        // twelve, on the same grid of 12 columns.
        QTest::newRow("a narrowed double-width line filled (DECALN) has its left half filled")
            << QByteArrayList { "@20x3", "\x1b#60123456789", "@12x3", "\x1b#8" }
            << QStringList { "EEEEEE", "EEEEEEEEEEEE", "EEEEEEEEEEEE" };
        QTest::newRow("a double-width line pushed into the scrollback keeps its left half and tail")
            << QByteArrayList { "@20x2", "\x1b#60123456789", "@12x2", "\r\n\r\n", "@20x2" }
            << QStringList { "0123456789", "", "" };
    }

    void cutTextComesBackWhenWidened()
    {
        QFETCH(QByteArrayList, steps);
        QFETCH(QStringList, lines);
        TerminalEmulator emulator(nullptr);
        for (const QByteArray& step : steps) {
            if (step.startsWith('@')) {
                const QList<QByteArray> size = step.mid(1).split('x');
                emulator.measure(viewportOf(size.at(0).toInt(), size.at(1).toInt()));
            } else {
                emulator.write(step);
            }
        }
        // The range runs from the first cell of the oldest scrollback line to the last cell of the
        // screen, both ends included. Empty rows count as empty lines, which is why the expected
        // lists end in empty strings.
        QCOMPARE(emulator.textOfRange(-emulator.scrollbackLines(), 0, emulator.rows() - 1, emulator.columns() - 1),
            lines.join(u'\n'));
    }

    // A line keeps what it holds and no more: a grid narrowed from very wide
    // leaves tails as long as the text cut off, not as the widest grid.
    void aLineKeepsOnlyWhatItHolds()
    {
        TerminalEmulator emulator(nullptr);
        emulator.measure(viewportOf(4000, 4));
        // The text ends at columns 103, 5 and 3992. Cut to 80 columns that leaves tails of 23, 0
        // and 3912 cells, and the fourth row holds nothing.
        emulator.write("\x1b[1;101Hcut\x1b[2;1Hshort\x1b[3;3990Hend");
        emulator.measure(viewportOf(80, 4));
        const TerminalScreenBuffer& buffer = emulator.screenBuffer();
        QCOMPARE(buffer.screenLine(0).tail.size(), std::size_t(23));
        QCOMPARE(buffer.screenLine(1).tail.size(), std::size_t(0));
        QCOMPARE(buffer.screenLine(2).tail.size(), std::size_t(3992 - 80));
        QCOMPARE(buffer.screenLine(3).tail.size(), std::size_t(0));
        // Capacity is checked and not size, because a vector that was merely shortened would still
        // hold the memory of 4000 cells.
        for (int row = 0; row < 4; ++row)
            QVERIFY(buffer.screenLine(row).cells.capacity() < 4000);
        // Lines leaving for the scrollback keep their text, not the grid's width.
        emulator.write("\x1b[4;1H\n\n\n\n");
        QCOMPARE(buffer.scrollbackLine(3).cells.size(), std::size_t(103));
        QCOMPARE(buffer.scrollbackLine(2).cells.size(), std::size_t(5));
        emulator.measure(viewportOf(4000, 4));
        // The fourth line pushed was empty, which accounts for the newline after "end". Blanks in
        // front of the text are kept, while those behind it are not.
        QCOMPARE(emulator.textOfRange(-4, 0, -1, 3999),
            QString(100, u' ') + QStringLiteral("cut\nshort\n") + QString(3989, u' ') + QStringLiteral("end\n"));
    }

    void wideAndCombiningCharactersReadBack_data()
    {
        QTest::addColumn<QByteArray>("output");
        // The first row as read (and copied) whole, then the cells from
        // `first` to `last` of it.
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("range");

        // The d is in column 3, the wide character takes 4 and 5, and the e is in 6. Its right
        // half must add neither a space nor a second copy to the text.
        QTest::newRow("a wide character among narrow ones") << QByteArray("abcd\xe4\xb8\xad"
                                                                          "ef")
                                                            << QStringLiteral("abcd\u4e2d"
                                                                              "ef")
                                                            << 3 << 6
                                                            << QStringLiteral("d\u4e2d"
                                                                              "e");
        QTest::newRow("two wide characters, then a space")
            << QByteArray("\xe4\xb8\xad\xe6\x96\x87 ok") << QStringLiteral("\u4e2d\u6587 ok") << 0 << 3
            << QStringLiteral("\u4e2d\u6587");
        // The wide character takes columns 2 and 3. It belongs to its left half, so a range from
        // column 3 leaves it out, while the range in the next row, ending at column 2, has it
        // whole.
        QTest::newRow("a range that begins on a wide character's right half") << QByteArray("ab\xe4\xb8\xad"
                                                                                            "cd")
                                                                              << QStringLiteral("ab\u4e2d"
                                                                                                "cd")
                                                                              << 3 << 5 << QStringLiteral("cd");
        QTest::newRow("a range that ends on a wide character's left half") << QByteArray("ab\xe4\xb8\xad"
                                                                                         "cd")
                                                                           << QStringLiteral("ab\u4e2d"
                                                                                             "cd")
                                                                           << 0 << 2 << QStringLiteral("ab\u4e2d");
        QTest::newRow("combining marks stay with their character")
            << QByteArray("e\xcc\x81\xe4\xb8\xad\xcc\x88x") << QStringLiteral("e\u0301\u4e2d\u0308x") << 0 << 3
            << QStringLiteral("e\u0301\u4e2d\u0308x");
        // The cursor jumps to column 4, so the three cells before it were not written. They must
        // read as spaces, or the text would shift to the left.
        QTest::newRow("a wide character after blanks")
            << QByteArray("\x1b[4G\xe4\xb8\xad!") << QStringLiteral("   \u4e2d!") << 0 << 5
            << QStringLiteral("   \u4e2d!");
    }

    void wideAndCombiningCharactersReadBack()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, row);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, range);
        TerminalEmulator emulator(nullptr);
        emulator.measure(viewportOf(20, 3));
        emulator.write(output);
        // The grid has three rows and 20 columns, yet the text is the first row alone: the empty
        // rows below it and the blanks behind the last character are left out.
        QCOMPARE(emulator.visibleText().value(), row);
        QCOMPARE(emulator.textOfRange(0, 0, 0, 19), row);
        QCOMPARE(emulator.textOfRange(0, first, 0, last), range);
    }
};

ZELMOR_REGISTER_TEST(TerminalScreenBufferTest)
#include "tst_TerminalScreenBuffer.moc"
