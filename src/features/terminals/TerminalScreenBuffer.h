#pragma once

#include <cstdint>
#include <vector>
#include <vterm.h>

namespace zelmor {

// The cells of a terminal's screens and its scrollback, kept under
// libvterm's state layer: libvterm parses the output and tracks the cursor,
// modes and pen; this buffer stores what it draws.
//
// Each screen row is its own line buffer, so scrolling the screen moves
// lines rather than cells: a line scrolled off the top of the primary
// screen moves into the scrollback ring as it is, and the buffer of the
// oldest scrollback line it displaces becomes the new blank line at the
// bottom. A flood of output copies no line and allocates nothing once the
// ring is full.
class TerminalScreenBuffer {
public:
    // The right half of a wide character.
    static constexpr char32_t wideContinuation = 0xFFFFFFFF;

    enum Attribute : std::uint16_t {
        bold = 1 << 0,
        underlineShift = 1,
        underlineMask = 3 << underlineShift,
        italic = 1 << 3,
        blink = 1 << 4,
        reverse = 1 << 5,
        strike = 1 << 6,
        fontShift = 7,
        fontMask = 15 << fontShift,
        protectedCell = 1 << 11,
    };

    struct Cell {
        char32_t character = 0; // 0 for a blank cell
        VTermColor foreground;
        VTermColor background;
        // 1 + the offset of this cell's combining marks in its line's
        // `marks`, a run ended by 0; 0 when it has none.
        std::uint16_t marks = 0;
        std::uint16_t attributes = 0;
    };

    // A screen line always holds exactly `columns` cells. When the screen
    // narrows, the cells cut off its right end wait in `tail` and come back
    // when it widens again, unless the line was written or erased meanwhile.
    // A scrollback line holds its tail in `cells`, so it may be wider or
    // narrower than the screen, and `tail` is empty.
    //
    // A line keeps no more than it holds: blanks at the end of a tail or of
    // a scrollback line are not kept, and a buffer much larger than its
    // line gives its room back.
    //
    // A double-width screen line shows only its left half; its right half
    // stays blank, and across a resize its tail follows the left half.
    struct Line {
        std::vector<Cell> cells;
        std::vector<char32_t> marks;
        std::vector<Cell> tail;
        bool doubleWidth = false;
    };

    TerminalScreenBuffer(int rows, int columns, int scrollbackLimit);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool altScreen() const { return m_active == 1; }
    bool globalReverse() const { return m_globalReverse; }

    // Row 0 is the top of the active screen.
    const Line& screenLine(int row) const { return m_screens[m_active][std::size_t(row)]; }
    int scrollbackCount() const { return m_scrollbackCount; }
    // 0 is the newest line above the screen.
    const Line& scrollbackLine(int index) const;
    // Hands each combining mark of a cell in `line` to `append`.
    template <typename Append> static void marksOf(const Line& line, const Cell& cell, Append&& append)
    {
        if (cell.marks == 0)
            return;
        for (std::size_t at = std::size_t(cell.marks) - 1; at < line.marks.size() && line.marks[at] != 0; ++at)
            append(line.marks[at]);
    }

    // ---- what libvterm's state layer draws ----
    void putGlyph(const VTermGlyphInfo& info, VTermPos position);
    void scrollRect(VTermRect rect, int downward, int rightward);
    void erase(VTermRect rect, bool selective);
    void setPenAttribute(VTermAttr attribute, const VTermValue& value);
    void setAltScreen(bool on);
    void setGlobalReverse(bool on) { m_globalReverse = on; }
    // A row's line attributes changed (`changed`); `doubleWidth` is its new width mode.
    void setLineInfo(int row, bool changed, bool doubleWidth);
    // The grid changes size; `cursorRow` is the cursor before it. Lines leave
    // for the scrollback when the primary screen loses rows under content,
    // and come back when it gains rows; `delta` moves the cursor with them.
    void resize(int rows, int columns, int cursorRow, VTermPos& delta);

private:
    struct Pen {
        VTermColor foreground;
        VTermColor background;
        std::uint16_t attributes = 0;
    };

    std::vector<Line>& active() { return m_screens[m_active]; }
    Cell blankCell() const;
    static Cell defaultBlankCell();
    void clearLine(Line& line) const;
    static void dropTail(Line& line);
    // Gives `line` exactly `columns` cells: the cells past them go to the
    // front of its tail, and a short line takes cells back from its tail
    // before it is filled out with `blank`.
    static void fitLine(Line& line, int columns, const Cell& blank);
    // `fitLine` for a screen line of a grid `oldColumns` wide.
    static void fitScreenLine(Line& line, int oldColumns, int columns, const Cell& blank);
    // Drops the blanks at the end of `cells` and room far beyond what they hold.
    static void trimCells(std::vector<Cell>& cells);
    void eraseCells(Line& line, int from, int to, bool selective) const;
    void pushScrollback(Line& line);
    bool popScrollback(Line& into);
    void copyCell(Line& destination, int destinationColumn, const Line& source, int sourceColumn) const;
    void moveRect(VTermRect destination, VTermRect source);
    static void compactMarks(Line& line);
    static void flipReverse(Line& line);

    int m_rows = 0;
    int m_columns = 0;
    int m_active = 0;
    bool m_globalReverse = false;
    Pen m_pen;
    std::vector<Line> m_screens[2];
    // Ring of up to `m_scrollbackLimit` lines, grown as lines scroll off;
    // `m_scrollbackNewest` is the newest's slot.
    std::vector<Line> m_scrollback;
    int m_scrollbackLimit = 0;
    int m_scrollbackNewest = -1;
    int m_scrollbackCount = 0;
};

} // namespace zelmor
