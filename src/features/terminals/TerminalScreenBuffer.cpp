/*
 * Holds the cells behind a libvterm terminal: a primary and an alternate screen, one pen, and a
 * ring of lines scrolled off the primary. Scrolls of full-width rows swap whole line buffers and
 * can feed the ring, while partial ones copy cells; resize() fits both screens and moves lines to
 * or from the ring. A line owns its cells, the combining marks they refer to by offset, and a tail
 * of cells cut off by narrowing, which comes back on widening unless the line was drawn on or
 * erased in between.
 */
#include "features/terminals/TerminalScreenBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zelmor {

namespace {

// A cell refers to its marks by offset plus one, in 16 bits. putGlyph() and copyCell() start a
// list only while the size is below this limit, so the largest reference they store is 65,527.
constexpr std::size_t maximumMarksPerLine = 0xFFFF - 8;

void setFlag(std::uint16_t& attributes, std::uint16_t flag, bool on)
{
    attributes = std::uint16_t(on ? attributes | flag : attributes & ~flag);
}

// Bits of the value outside the mask are cut off, so a large number cannot spill into neighbouring
// attributes.
void setField(std::uint16_t& attributes, int shift, std::uint16_t mask, int value)
{
    attributes = std::uint16_t((attributes & ~mask) | ((std::uint16_t(value) << shift) & mask));
}

// The tail counts too: a row that looks empty after narrowing may still hold text past its right
// edge, and resize() must not take it for a blank one. Colours are not looked at.
bool isBlankLine(const TerminalScreenBuffer::Line& line)
{
    const auto blank = [](const auto& cell) { return cell.character == 0; };
    return std::all_of(line.cells.begin(), line.cells.end(), blank)
        && std::all_of(line.tail.begin(), line.tail.end(), blank);
}

} // namespace

TerminalScreenBuffer::TerminalScreenBuffer(int rows, int columns, int scrollbackLimit)
    : m_rows(rows)
    , m_columns(columns)
    , m_scrollbackLimit(scrollbackLimit)
{
    // The pen needs its colours before the loop, since clearLine() fills the rows with blanks made
    // from it.
    const Cell blank = defaultBlankCell();
    m_pen.foreground = blank.foreground;
    m_pen.background = blank.background;
    for (std::vector<Line>& screen : m_screens) {
        screen.resize(std::size_t(rows));
        for (Line& line : screen)
            clearLine(line);
    }
}

// Index 0 is the newest line, and the index must stay below the number of lines held. Adding the
// limit keeps the modulo from going negative: with limit 10,000 and newest slot 2, index 5 is slot
// 9,997.
const TerminalScreenBuffer::Line& TerminalScreenBuffer::scrollbackLine(int index) const
{
    return m_scrollback[std::size_t((m_scrollbackNewest - index + m_scrollbackLimit) % m_scrollbackLimit)];
}

// Erased cells take the pen's colours and attributes but not its protection, so a later selective
// erase can still overwrite them.
TerminalScreenBuffer::Cell TerminalScreenBuffer::blankCell() const
{
    Cell blank;
    blank.foreground = m_pen.foreground;
    blank.background = m_pen.background;
    blank.attributes = std::uint16_t(m_pen.attributes & ~protectedCell);
    return blank;
}

TerminalScreenBuffer::Cell TerminalScreenBuffer::defaultBlankCell()
{
    Cell blank;
    // vterm_color_rgb() sets the type as well, so the default marker has to be written after it;
    // trimCells() knows an empty cell by that marker.
    vterm_color_rgb(&blank.foreground, 0, 0, 0);
    blank.foreground.type = VTERM_COLOR_DEFAULT_FG;
    vterm_color_rgb(&blank.background, 0, 0, 0);
    blank.background.type = VTERM_COLOR_DEFAULT_BG;
    return blank;
}

void TerminalScreenBuffer::clearLine(Line& line) const
{
    line.cells.assign(std::size_t(m_columns), blankCell());
    line.marks.clear();
    line.doubleWidth = false;
    dropTail(line);
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void TerminalScreenBuffer::dropTail(Line& line)
{
    // The tail no longer belongs to what the line shows. Its marks stay in
    // `marks` until the line next compacts them.
    if (!line.tail.empty())
        std::vector<Cell>().swap(line.tail);
}

// Only trailing blanks in default colours and without attributes go, since a coloured blank is
// visible. Memory is given back only when clearly oversized: with 60 cells left, a capacity above
// 184 is shrunk.
void TerminalScreenBuffer::trimCells(std::vector<Cell>& cells)
{
    const auto isBlank = [](const Cell& cell) {
        return cell.character == 0 && cell.marks == 0 && cell.attributes == 0
            && VTERM_COLOR_IS_DEFAULT_FG(&cell.foreground) && VTERM_COLOR_IS_DEFAULT_BG(&cell.background);
    };
    std::size_t kept = cells.size();
    while (kept > 0 && isBlank(cells[kept - 1]))
        --kept;
    cells.resize(kept);
    if (cells.capacity() > 2 * cells.size() + 64)
        cells.shrink_to_fit();
}

// Cut cells go to the front of the tail and are taken back from there, which keeps the columns in
// order. Narrowing 100 to 80 moves 20 cells into the tail; widening to 90 returns the first 10 and
// leaves the rest. `blank` fills only what the tail cannot. Marks need no change, as their offsets
// belong to the line and not to a column.
void TerminalScreenBuffer::fitLine(Line& line, int columns, const Cell& blank)
{
    const std::size_t width = std::size_t(columns);
    if (line.cells.size() > width) {
        line.tail.insert(line.tail.begin(), line.cells.begin() + std::ptrdiff_t(width), line.cells.end());
        line.cells.resize(width);
        trimCells(line.tail);
    } else if (line.cells.size() < width && !line.tail.empty()) {
        const std::size_t taken = std::min(width - line.cells.size(), line.tail.size());
        line.cells.insert(line.cells.end(), line.tail.begin(), line.tail.begin() + std::ptrdiff_t(taken));
        line.tail.erase(line.tail.begin(), line.tail.begin() + std::ptrdiff_t(taken));
    }
    line.cells.resize(width, blank);
    if (line.cells.capacity() > 2 * line.cells.size() + 64)
        line.cells.shrink_to_fit();
}

void TerminalScreenBuffer::fitScreenLine(Line& line, int oldColumns, int columns, const Cell& blank)
{
    if (!line.doubleWidth) {
        fitLine(line, columns, blank);
        return;
    }
    // Only the left half holds anything: it is what narrows and widens.
    line.cells.resize(std::min(line.cells.size(), std::size_t(oldColumns / 2)));
    // Going from 100 to 80 columns keeps 50 cells, of which 40 stay and 10 join the tail; the line
    // is then padded to 80.
    fitLine(line, columns / 2, blank);
    line.cells.resize(std::size_t(columns), blank);
}

void TerminalScreenBuffer::eraseCells(Line& line, int from, int to, bool selective) const
{
    dropTail(line);
    const Cell blank = blankCell();
    for (int column = from; column < to; ++column) {
        Cell& cell = line.cells[std::size_t(column)];
        if (selective && (cell.attributes & protectedCell))
            continue;
        cell = blank;
    }
    // With all cells replaced and the tail gone, nothing refers to the marks any more.
    if (from == 0 && to == m_columns && !selective)
        line.marks.clear();
}

void TerminalScreenBuffer::putGlyph(const VTermGlyphInfo& info, VTermPos position)
{
    if (position.row < 0 || position.row >= m_rows || position.col < 0 || position.col >= m_columns)
        return;
    Line& line = active()[std::size_t(position.row)];
    dropTail(line);
    Cell& cell = line.cells[std::size_t(position.col)];
    cell.character = info.chars[0];
    cell.foreground = m_pen.foreground;
    cell.background = m_pen.background;
    cell.attributes = std::uint16_t(m_pen.attributes | (info.protected_cell ? protectedCell : 0));
    // This comes before any compaction, so the marks of the glyph being replaced are not carried
    // along.
    cell.marks = 0;
    // The characters after chars[0], up to a zero, are combining marks; they are added to the
    // line's list and closed with a zero. Overwritten cells leave their marks behind, so on 100
    // columns the list is compacted once it passes 864 entries. If it is still at its limit, the
    // character is kept without marks.
    if (info.chars[0] != 0 && info.chars[1] != 0) {
        if (line.marks.size() > std::size_t(m_columns) * 8 + 64)
            compactMarks(line);
        if (line.marks.size() < maximumMarksPerLine) {
            cell.marks = std::uint16_t(line.marks.size() + 1);
            for (int index = 1; index < VTERM_MAX_CHARS_PER_CELL && info.chars[index] != 0; ++index)
                line.marks.push_back(info.chars[index]);
            line.marks.push_back(0);
        }
    }
    for (int column = 1; column < info.width && position.col + column < m_columns; ++column)
        line.cells[std::size_t(position.col + column)].character = wideContinuation;
}

// Builds a new list from the marks still referred to, the tail's included. The old list must stay
// intact until the swap, and a cell's offset may change only after marksOf() has read through it.
void TerminalScreenBuffer::compactMarks(Line& line)
{
    std::vector<char32_t> kept;
    for (std::vector<Cell>* cells : { &line.cells, &line.tail }) {
        for (Cell& cell : *cells) {
            if (cell.marks == 0)
                continue;
            const std::uint16_t offset = std::uint16_t(kept.size() + 1);
            marksOf(line, cell, [&](char32_t mark) { kept.push_back(mark); });
            kept.push_back(0);
            cell.marks = offset;
        }
    }
    line.marks.swap(kept);
}

// The two lines must differ: compacting or growing the destination's marks would otherwise disturb
// the list being read. moveRect() handles moves within one row itself.
void TerminalScreenBuffer::copyCell(
    Line& destination, int destinationColumn, const Line& source, int sourceColumn) const
{
    Cell cell = source.cells[std::size_t(sourceColumn)];
    if (cell.marks != 0) {
        // The marks live with their line: copy them into the destination's.
        if (destination.marks.size() > std::size_t(m_columns) * 8 + 64)
            compactMarks(destination);
        if (destination.marks.size() < maximumMarksPerLine) {
            const std::uint16_t offset = std::uint16_t(destination.marks.size() + 1);
            marksOf(source, cell, [&](char32_t mark) { destination.marks.push_back(mark); });
            destination.marks.push_back(0);
            cell.marks = offset;
        } else {
            cell.marks = 0;
        }
    }
    destination.cells[std::size_t(destinationColumn)] = cell;
}

// Both rectangles must have the same size and lie on the grid, as nothing is clamped here. The row
// order reads each row before it is overwritten: moving rows 0 to 3 onto 1 to 4 gives `downward`
// -1, so row 3 is copied to 4 first, then 2 to 3.
void TerminalScreenBuffer::moveRect(VTermRect destination, VTermRect source)
{
    std::vector<Line>& lines = active();
    const int columns = source.end_col - source.start_col;
    const int downward = source.start_row - destination.start_row;
    const int first = downward < 0 ? destination.end_row - 1 : destination.start_row;
    const int stop = downward < 0 ? destination.start_row - 1 : destination.end_row;
    const int step = downward < 0 ? -1 : 1;
    for (int row = first; row != stop; row += step) {
        Line& to = lines[std::size_t(row)];
        // Part of the line changes under its tail.
        dropTail(to);
        if (downward == 0) {
            // The column ranges may overlap, hence memmove. Mark offsets stay valid because the
            // cells do not leave their line.
            std::memmove(static_cast<void*>(to.cells.data() + destination.start_col),
                to.cells.data() + source.start_col, std::size_t(columns) * sizeof(Cell));
            continue;
        }
        const Line& from = lines[std::size_t(row + downward)];
        for (int column = 0; column < columns; ++column)
            copyCell(to, destination.start_col + column, from, source.start_col + column);
    }
}

// Positive `downward` moves the content up and positive `rightward` moves it left: the counts say
// how far the window travels over the text.
void TerminalScreenBuffer::scrollRect(VTermRect rect, int downward, int rightward)
{
    // libvterm hands on its scrolling region as it holds it, which need not
    // lie on the grid: only the part that does moves.
    rect.start_row = std::max(rect.start_row, 0);
    rect.end_row = std::min(rect.end_row, m_rows);
    rect.start_col = std::max(rect.start_col, 0);
    rect.end_col = std::min(rect.end_col, m_columns);
    const int height = rect.end_row - rect.start_row;
    const int width = rect.end_col - rect.start_col;
    if (height <= 0 || width <= 0)
        return;
    // No cell of the rectangle would get its content from inside it, so there is nothing to move.
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        erase(rect, false);
        return;
    }
    if (rightward == 0 && rect.start_col == 0 && rect.end_col == m_columns) {
        // Whole lines: move the line buffers, not their cells.
        std::vector<Line>& lines = active();
        const auto first = lines.begin() + rect.start_row;
        const auto last = lines.begin() + rect.end_row;
        if (downward > 0) {
            // Lines leaving the top of the primary screen go to the
            // scrollback; each comes back as a buffer to reuse.
            if (rect.start_row == 0 && m_active == 0) {
                for (int row = 0; row < downward; ++row)
                    pushScrollback(lines[std::size_t(row)]);
            }
            // The push above has to come first, while the leaving lines are still at the top.
            // Scrolling a 24-row primary screen by 2 hands rows 0 and 1 to the scrollback, shifts
            // the others up and clears rows 22 and 23, which now hold the reused buffers.
            std::rotate(first, first + downward, last);
            for (int row = rect.end_row - downward; row < rect.end_row; ++row)
                clearLine(lines[std::size_t(row)]);
        } else if (downward < 0) {
            std::rotate(first, last + downward, last);
            for (int row = rect.start_row; row < rect.start_row - downward; ++row)
                clearLine(lines[std::size_t(row)]);
        }
        return;
    }

    // End bounds are exclusive. With rows 0 to 10 and `downward` 3, rows 3 to 10 move onto 0 to 7,
    // and rows 7 to 10 are left to erase.
    VTermRect source = rect;
    VTermRect destination = rect;
    if (rightward >= 0) {
        destination.end_col = rect.end_col - rightward;
        source.start_col = rect.start_col + rightward;
    } else {
        destination.start_col = rect.start_col - rightward;
        source.end_col = rect.end_col + rightward;
    }
    if (downward >= 0) {
        destination.end_row = rect.end_row - downward;
        source.start_row = rect.start_row + downward;
    } else {
        destination.start_row = rect.start_row - downward;
        source.end_row = rect.end_row + downward;
    }
    moveRect(destination, source);

    VTermRect uncovered = rect;
    if (downward > 0)
        uncovered.start_row = rect.end_row - downward;
    else if (downward < 0)
        uncovered.end_row = rect.start_row - downward;
    if (rightward > 0)
        uncovered.start_col = rect.end_col - rightward;
    else if (rightward < 0)
        uncovered.end_col = rect.start_col - rightward;
    erase(uncovered, false);
}

void TerminalScreenBuffer::erase(VTermRect rect, bool selective)
{
    const int firstColumn = std::max(rect.start_col, 0);
    const int lastColumn = std::min(rect.end_col, m_columns);
    if (firstColumn >= lastColumn)
        return;
    std::vector<Line>& lines = active();
    for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, m_rows); ++row)
        eraseCells(lines[std::size_t(row)], firstColumn, lastColumn, selective);
}

// The pen shapes glyphs and blanks made from now on, not cells already drawn. Colours are copied
// whole, type flags included, so a default colour stays recognisable to trimCells(). Attributes
// not listed are ignored.
void TerminalScreenBuffer::setPenAttribute(VTermAttr attribute, const VTermValue& value)
{
    switch (attribute) {
    case VTERM_ATTR_BOLD:
        setFlag(m_pen.attributes, bold, value.boolean != 0);
        break;
    case VTERM_ATTR_UNDERLINE:
        setField(m_pen.attributes, underlineShift, underlineMask, value.number);
        break;
    case VTERM_ATTR_ITALIC:
        setFlag(m_pen.attributes, italic, value.boolean != 0);
        break;
    case VTERM_ATTR_BLINK:
        setFlag(m_pen.attributes, blink, value.boolean != 0);
        break;
    case VTERM_ATTR_REVERSE:
        setFlag(m_pen.attributes, reverse, value.boolean != 0);
        break;
    case VTERM_ATTR_STRIKE:
        setFlag(m_pen.attributes, strike, value.boolean != 0);
        break;
    case VTERM_ATTR_FONT:
        setField(m_pen.attributes, fontShift, fontMask, value.number);
        break;
    case VTERM_ATTR_FOREGROUND:
        m_pen.foreground = value.color;
        break;
    case VTERM_ATTR_BACKGROUND:
        m_pen.background = value.color;
        break;
    default:
        break;
    }
}

// Only the index changes; neither screen is cleared or copied.
void TerminalScreenBuffer::setAltScreen(bool on)
{
    m_active = on ? 1 : 0;
}

void TerminalScreenBuffer::setLineInfo(int row, bool changed, bool doubleWidth)
{
    // A double-width line shows only its left half; the right half is cleared.
    if (row < 0 || row >= m_rows)
        return;
    Line& line = active()[std::size_t(row)];
    line.doubleWidth = doubleWidth;
    if (changed && doubleWidth)
        eraseCells(line, m_columns / 2, m_columns, false);
}

// XOR undoes itself, so the flips in pushScrollback() and popScrollback() cancel out while
// m_globalReverse stays set.
void TerminalScreenBuffer::flipReverse(Line& line)
{
    for (Cell& cell : line.cells)
        cell.attributes ^= reverse;
}

// Afterwards `line` may hold the slot's former buffer, with old content and another width, so the
// caller must clear it, as scrollRect() does after its rotation.
void TerminalScreenBuffer::pushScrollback(Line& line)
{
    if (m_scrollbackLimit <= 0)
        return;
    // The ring grows a line at a time up to its limit, so a terminal holds
    // room for the lines it has scrolled, not for the whole limit at once.
    const int next = (m_scrollbackNewest + 1) % m_scrollbackLimit;
    // After pops, `next` can name a slot that already exists, which is then reused.
    if (std::size_t(next) == m_scrollback.size())
        m_scrollback.emplace_back();
    m_scrollbackNewest = next;
    // When the ring is full this slot holds the oldest line, which falls
    // off; its buffer goes back to the screen.
    Line& slot = m_scrollback[std::size_t(m_scrollbackNewest)];
    std::swap(slot, line);
    // The scrollback keeps the whole line, shown up to the screen's width:
    // of a double-width line, its left half and what follows it.
    if (slot.doubleWidth)
        slot.cells.resize(std::size_t(m_columns / 2));
    slot.doubleWidth = false;
    slot.cells.insert(slot.cells.end(), slot.tail.begin(), slot.tail.end());
    dropTail(slot);
    // The flip must precede the trim: a blank that becomes reversed is visible and has to stay.
    if (m_globalReverse)
        flipReverse(slot);
    trimCells(slot.cells);
    m_scrollbackCount = std::min(m_scrollbackCount + 1, m_scrollbackLimit);
}

// Takes the newest line and leaves the old buffer of `into` in the slot for a later push to reuse.
bool TerminalScreenBuffer::popScrollback(Line& into)
{
    if (m_scrollbackCount == 0)
        return false;
    std::swap(into, m_scrollback[std::size_t(m_scrollbackNewest)]);
    m_scrollbackNewest = (m_scrollbackNewest - 1 + m_scrollbackLimit) % m_scrollbackLimit;
    --m_scrollbackCount;
    if (m_globalReverse)
        flipReverse(into);
    // A line narrower than the screen is filled out with default blanks; a
    // wider one keeps what is cut off as its tail.
    fitLine(into, m_columns, defaultBlankCell());
    return true;
}

// `delta` collects how many rows the primary screen's content moved, negative for up, so that the
// cursor can follow it.
void TerminalScreenBuffer::resize(int rows, int columns, int cursorRow, VTermPos& delta)
{
    // While the alternate screen is shown, the primary one exchanges no lines with the scrollback;
    // it is cut or extended at the bottom.
    const bool onAltScreen = m_active == 1;
    const int oldRows = m_rows;
    if (!onAltScreen && rows < oldRows) {
        // Fewer rows: the blank rows below the content and the cursor go
        // first; if that is not enough the top lines scroll off.
        int row = oldRows - 1;
        for (; row >= rows; --row) {
            if (!isBlankLine(m_screens[0][std::size_t(row)]) || row == cursorRow)
                break;
        }
        // Lines scroll off the top only while the cursor stays on screen;
        // rows below it that still do not fit are cut from the bottom.
        const int scrolled = std::min(row + 1 - rows, std::max(cursorRow, 0));
        // From 32 to 20 rows with text down to row 30 and the cursor on row 4, 11 rows are too
        // many, but only 4 scroll off; the cursor's line lands on row 0 and the other 7 are cut
        // below. With the cursor on row 30, all 11 scroll off.
        if (scrolled > 0) {
            scrollRect(VTermRect { 0, oldRows, 0, m_columns }, scrolled, 0);
            delta.row -= scrolled;
        }
    }

    const Cell blank = blankCell();
    for (std::vector<Line>& screen : m_screens) {
        screen.resize(std::size_t(rows));
        for (Line& line : screen)
            fitScreenLine(line, m_columns, columns, blank);
    }
    // popScrollback() fits lines to m_columns, so the new size must be in place before the loop
    // below, while the scroll above still needed the old one.
    m_rows = rows;
    m_columns = columns;

    if (!onAltScreen && rows > oldRows) {
        // More rows: lines come back from the scrollback above the content.
        std::vector<Line>& lines = m_screens[0];
        // Each turn moves one of the newly added bottom rows to the top and swaps the newest
        // scrollback line into it. Growing from 20 to 32 rows with 5 lines held brings back 5,
        // leaves 7 new rows at the bottom and raises delta.row by 5.
        for (int added = rows - oldRows; added > 0 && m_scrollbackCount > 0; --added) {
            std::rotate(lines.begin(), lines.end() - 1, lines.end());
            popScrollback(lines.front());
            ++delta.row;
        }
    }
}

} // namespace zelmor
