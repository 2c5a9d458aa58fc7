/*
 * Turns Markdown text into a tree of blocks and also offers the single-line tests as functions on
 * strings. Text is cut into line views, BlockParser walks them and pushes blocks to a shared
 * builder, and the content of quotes and list items goes through a further BlockParser over its
 * own collected lines, one level deeper. The matchers that recognise one line serve both the
 * parser and the public functions, which keeps the two in step. Line views point into the
 * builder's source or the caller's strings, so that text must stay in place while they are used.
 */
#include "rendering/MarkdownDocument.h"

#include "rendering/GraphemeView.h"
#include "rendering/MarkdownInlineParser.h"
#include "rendering/MarkdownTreeBuilder.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmor {

namespace {

// Lines are views of the text being parsed (or of the caller's strings); no
// line, quote or list item is copied on its way through the block parser.
using Lines = std::vector<GraphemeView>;

// The bar is absent because tables are recognised from two lines together, and digits are left to
// mayStartBlock(). A character that begins a block but is missing here would send its line
// straight to the table and paragraph code.
bool isBlockStartCharacter(char16_t c)
{
    switch (c) {
    case u'#':
    case u'>':
    case u'`':
    case u'~':
    case u'-':
    case u'*':
    case u'+':
    case u'_':
        return true;
    default:
        return false;
    }
}

// Needs no bounds check of its own: is() answers false outside the line, which ends the run.
Q_ALWAYS_INLINE qsizetype runLength(const GraphemeView& line, qsizetype from, char16_t c)
{
    qsizetype end = from;
    while (line.is(end, c))
        ++end;
    return end - from;
}

// The characters from..to without horizontal space at either end.
Q_ALWAYS_INLINE std::pair<qsizetype, qsizetype> trimmedRange(const GraphemeView& line, qsizetype from, qsizetype to)
{
    // A range of nothing but space ends with from == to at its old end, so the second loop stops
    // at once and the result is empty.
    while (from < to && line.isHorizontalSpace(from))
        ++from;
    while (to > from && line.isHorizontalSpace(to - 1))
        --to;
    return { from, to };
}

GraphemeView trimmedPart(const GraphemeView& line)
{
    const auto [from, to] = trimmedRange(line, 0, line.size());
    return line.part(from, to);
}

// An empty line is blank, and so is one of no-break spaces, since every Unicode space separator
// counts as horizontal space. A carriage return does not count.
Q_ALWAYS_INLINE bool blank(const GraphemeView& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!line.isHorizontalSpace(i))
            return false;
    }
    return true;
}

// Counts spaces only. Four or more give nothing, and so does a line that is empty or all spaces,
// so a returned indent is a valid index of the first other character and callers read it without a
// check. "   #" gives 3, "    #" gives none.
Q_ALWAYS_INLINE std::optional<qsizetype> blockIndentOf(const GraphemeView& line)
{
    qsizetype spaces = 0;
    while (line.is(spaces, u' '))
        ++spaces;
    if (spaces > 3 || spaces >= line.size())
        return std::nullopt;
    return spaces;
}

// A tab counts as one character and is not widened to a tab stop, so the result is an index into
// the line as well as a width.
Q_ALWAYS_INLINE qsizetype leadingWhitespaceOf(const GraphemeView& line)
{
    qsizetype count = 0;
    while (line.isSpaceOrTab(count))
        ++count;
    return count;
}

// Positions are characters of the line that was matched and mean nothing for another line.
struct FenceMatch {
    char16_t marker = 0;
    qsizetype length = 0;
    qsizetype languageFrom = 0; // the language is absent when the range is empty
    qsizetype languageTo = 0;
};

// For "```cpp x" the run is 3 and the language is characters 3 to 6, "cpp"; the later words of the
// info text are ignored. A fence without a word after it leaves both ends of the range equal.
std::optional<FenceMatch> fenceOf(const GraphemeView& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent)
        return std::nullopt;
    const char16_t marker = line.unit(*indent);
    if (marker != u'`' && marker != u'~')
        return std::nullopt;
    const qsizetype run = runLength(line, *indent, marker);
    if (run < 3)
        return std::nullopt;
    FenceMatch fence;
    fence.marker = marker;
    fence.length = run;
    // The language is the info text's first word.
    qsizetype from = *indent + run;
    while (from < line.size() && line.isWhiteSpace(from))
        ++from;
    qsizetype to = from;
    while (to < line.size() && !line.isWhiteSpace(to))
        ++to;
    fence.languageFrom = from;
    fence.languageTo = to;
    return fence;
}

// The closing run must use the opening marker, be at least as long and have only spaces or tabs
// after it: "````" closes "```", but "``` x" does not. The test for a run of zero matters when the
// given length is zero, as a line without the marker must not close a fence.
bool closesFence(const GraphemeView& line, char16_t marker, qsizetype length)
{
    const auto indent = blockIndentOf(line);
    if (!indent)
        return false;
    const qsizetype run = runLength(line, *indent, marker);
    if (run == 0 || run < length)
        return false;
    for (qsizetype i = *indent + run; i < line.size(); ++i) {
        if (!line.isSpaceOrTab(i))
            return false;
    }
    return true;
}

struct HeadingMatch {
    qint64 level = 0;
    qsizetype from = 0; // the text, in characters of the line
    qsizetype to = 0;
};

// Takes one to six number signs followed by a space, a tab or the end of the line, so "#tag" is no
// heading. Only the range of the text is returned; the caller decides whether to copy it or view
// it.
std::optional<HeadingMatch> headingOf(const GraphemeView& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent || !line.is(*indent, u'#'))
        return std::nullopt;
    const qsizetype run = runLength(line, *indent, u'#');
    if (run > 6)
        return std::nullopt;
    const qsizetype after = *indent + run;
    // Number signs alone make a heading with an empty text.
    if (after == line.size())
        return HeadingMatch { run, after, after };
    if (!line.isSpaceOrTab(after))
        return std::nullopt;
    const auto [from, to] = trimmedRange(line, after, line.size());
    // Drop a closing run of number signs that follows white space.
    qsizetype end = to;
    qsizetype runStart = end;
    while (runStart > from && line.is(runStart - 1, u'#'))
        --runStart;
    // In "# a ##" the closing run starts at 4 after a space, so the text shrinks to "a". In "# a#"
    // the run touches the letter and stays part of the text.
    if (runStart < end && runStart > from && line.isWhiteSpace(runStart - 1))
        end = runStart - 1;
    const auto [textFrom, textTo] = trimmedRange(line, from, end);
    return HeadingMatch { run, textFrom, textTo };
}

// Needs three or more of one marker with nothing but spaces or tabs between them. "* * *" would
// also pass as a list item, which is why parse() and parseList() ask for a rule first.
bool ruleOf(const GraphemeView& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent)
        return false;
    const char16_t c = line.unit(*indent);
    if (c != u'*' && c != u'-' && c != u'_')
        return false;
    int count = 0;
    for (qsizetype i = *indent; i < line.size(); ++i) {
        if (line.is(i, c))
            ++count;
        else if (!line.isSpaceOrTab(i))
            return false;
    }
    return count >= 3;
}

// Where the content of a quote line begins.
std::optional<qsizetype> quoteLineOf(const GraphemeView& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent || !line.is(*indent, u'>'))
        return std::nullopt;
    qsizetype from = *indent + 1;
    // Just one space or tab belongs to the marker; more of them stay with the content, so ">  a"
    // yields " a" and indentation inside a quote survives.
    if (line.isSpaceOrTab(from))
        ++from;
    return from;
}

// content equals indent + markerWidth, so the width includes the white space after the marker.
// number stays 1 for bullets.
struct ListItemMatch {
    qsizetype indent = 0;
    qsizetype markerWidth = 0;
    bool ordered = false;
    qint64 number = 1;
    qsizetype content = 0; // where the content begins
};

// Accepts any indentation, unlike the matchers built on blockIndentOf(), because nested items may
// sit deep. For "  12) x" the indent is 2, the number 12, the content begins at 6 and the marker
// width is 4.
std::optional<ListItemMatch> listItemOf(const GraphemeView& line)
{
    const qsizetype indent = leadingWhitespaceOf(line);
    if (indent >= line.size())
        return std::nullopt;
    ListItemMatch item;
    item.indent = indent;
    qsizetype afterMarker = 0;
    const char16_t first = line.unit(indent);
    if (first == u'-' || first == u'*' || first == u'+') {
        item.ordered = false;
        item.number = 1;
        afterMarker = indent + 1;
    } else {
        qsizetype end = indent;
        while (end < line.size() && line.isNumeric(end)) {
            ++end;
            // Nine digits at most keep the number within the 32 bits in which parseList() stores
            // it.
            if (end - indent > 9)
                return std::nullopt;
        }
        if (end == indent || end >= line.size())
            return std::nullopt;
        if (!line.is(end, u'.') && !line.is(end, u')'))
            return std::nullopt;
        item.ordered = true;
        // Numerals other than the ASCII digits count from one.
        qint64 number = 0;
        bool ascii = true;
        for (qsizetype i = indent; i < end && ascii; ++i) {
            const char16_t digit = line.unit(i);
            ascii = digit >= u'0' && digit <= u'9';
            // A character that is no ASCII digit still spoils the sum here, but it also clears
            // ascii, which ends the loop and makes the number 1.
            number = number * 10 + (digit - u'0');
        }
        item.number = ascii ? number : 1;
        afterMarker = end + 1;
    }
    // The marker needs a space or tab after it: "-x" and a bare "-" are no items, while "- " is an
    // item with empty content.
    if (afterMarker >= line.size() || !line.isSpaceOrTab(afterMarker))
        return std::nullopt;
    // All white space after the marker counts toward its width, so for "-   x" later lines must be
    // indented by 4 to belong to the item.
    qsizetype content = afterMarker;
    while (line.isSpaceOrTab(content))
        ++content;
    item.markerWidth = content - indent;
    item.content = content;
    return item;
}

bool contains(const GraphemeView& line, char16_t c)
{
    // Short lines are looked through here, long ones by Qt's vector search.
    const QStringView view = line.view();
    constexpr qsizetype shortLine = 24;
    if (view.size() < shortLine) {
        if (std::find(view.utf16(), view.utf16() + view.size(), c) == view.utf16() + view.size())
            return false;
    } else if (!view.contains(QChar(c))) {
        return false;
    }
    // Without clusters a matching code unit is a matching character. With them a hit must be
    // confirmed, since a bar followed by a combining mark is a character of its own and no cell
    // border.
    if (!line.hasClusters())
        return true;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.is(i, c))
            return true;
    }
    return false;
}

// One table cell: a range of the line's characters, or, when an escape made
// its text differ from the line, a string of its own.
struct Cell {
    qsizetype from = 0;
    qsizetype to = 0;
    QString built;
    bool isBuilt = false;

    // For a built cell the view points into this cell's own string, so the cell must outlive it.
    GraphemeView characters(const GraphemeView& line) const
    {
        return isBuilt ? GraphemeView(built) : line.part(from, to);
    }
    QString text(const GraphemeView& line) const { return isBuilt ? built : line.mid(from, to); }
};

using Cells = QVarLengthArray<Cell, 8>;

// The cells of a line without clusters, escapes or code spans: the ranges
// between its bars, trimmed, less the empty ones outside a leading and a
// trailing bar; what the general splitting below gives such a line. False,
// with `cells` unfinished, at the first backslash or backtick.
bool plainCellsOf(const GraphemeView& line, qsizetype from, qsizetype to, Cells& cells)
{
    // Code units are read directly with character positions, which holds only because the line has
    // no clusters.
    const char16_t* data = line.view().utf16();
    const bool leading = from < to && data[from] == u'|';
    // The length test keeps a lone "|" from counting as both the leading and the trailing bar.
    const bool trailing = to - from > 1 && data[to - 1] == u'|';
    qsizetype cellFrom = leading ? from + 1 : from;
    // In "| a | b |" the search starts at 1, the bar at 4 ends the cell 2 to 3 and the bar at 8
    // ends the cell 6 to 7. As the last bar is a trailing one, no further cell follows.
    for (qsizetype i = cellFrom; i < to; ++i) {
        const char16_t c = data[i];
        if (c == u'\\' || c == u'`')
            return false;
        if (c != u'|')
            continue;
        const auto [cellStart, cellEnd] = trimmedRange(line, cellFrom, i);
        cells.append(Cell { cellStart, cellEnd, {}, false });
        cellFrom = i + 1;
    }
    // The last cell, unless a trailing bar ends it empty.
    if (!trailing) {
        const auto [cellStart, cellEnd] = trimmedRange(line, cellFrom, to);
        cells.append(Cell { cellStart, cellEnd, {}, false });
    }
    return true;
}

// Tries the quick splitting first and falls back to a scan that knows escapes and code spans. The
// scan cuts at every bar that is neither escaped nor inside a closed code span, and finally drops
// the empty cells that a leading and a trailing bar produce.
Cells cellsOf(const GraphemeView& line)
{
    const auto [from, to] = trimmedRange(line, 0, line.size());
    Cells cells;
    if (!line.hasClusters()) {
        if (plainCellsOf(line, from, to, cells))
            return cells;
        // The quick attempt may have added cells before it met a backslash or backtick; the scan
        // below starts again from the beginning of the line.
        cells.clear();
    }
    // A cell stays a range of the line unless an escape makes it differ from
    // the line's text; then it is built in `cell`, and `pending` is where the
    // text not yet added to it begins.
    QString cell;
    bool building = false;
    qsizetype i = from;
    qsizetype pending = from;
    qsizetype cellFrom = from;
    // Ends the cell at i, which must be on its bar or at the end of the range. A built cell first
    // receives the text still pending and is trimmed afterwards, because its ends are only known
    // once it is complete.
    const auto endCell = [&] {
        if (!building) {
            const auto [cellStart, cellEnd] = trimmedRange(line, cellFrom, i);
            cells.append(Cell { cellStart, cellEnd, {}, false });
        } else {
            cell += line.midView(pending, i);
            const GraphemeView chars(cell);
            const auto [cellStart, cellEnd] = trimmedRange(chars, 0, chars.size());
            cells.append(Cell { 0, 0, chars.mid(cellStart, cellEnd), true });
            cell.clear();
            building = false;
        }
    };
    while (i < to) {
        const char16_t c = line.unit(i);
        // An escaped bar becomes part of the text. For "a\|b" the cell receives "a" and "|",
        // pending moves to 3, and endCell() adds "b", which gives "a|b". The first escape in a
        // cell sets pending back to the cell's start so that nothing before it is lost.
        if (c == u'\\' && line.is(i + 1, u'|') && i + 1 < to) {
            if (!building)
                pending = cellFrom;
            cell += line.midView(pending, i);
            cell += u'|';
            building = true;
            i += 2;
            pending = i;
        } else if (c == u'`') {
            // A code span ends at a run of exactly as many backticks as opened it, and bars inside
            // it do not split cells. The search skips a backslash together with the character
            // after it, and steps over runs of another length as a whole so that no part of one
            // can match.
            qsizetype n = 0;
            while (i + n < to && line.is(i + n, u'`'))
                ++n;
            qsizetype j = i + n;
            qsizetype close = -1;
            while (j < to) {
                if (line.is(j, u'\\')) {
                    j += 2;
                } else if (line.is(j, u'`')) {
                    qsizetype k = 0;
                    while (j + k < to && line.is(j + k, u'`'))
                        ++k;
                    if (k == n) {
                        close = j;
                        break;
                    }
                    j += k;
                } else {
                    ++j;
                }
            }
            // Without a closing run the backticks are ordinary text. Only they are skipped, so
            // bars behind them still split cells.
            if (close < 0) {
                i += n;
                continue;
            }
            const QStringView span = line.midView(i, close + n);
            // Inside a span only "\|" is rewritten, to "|"; other backslashes and the backticks
            // themselves stay for the inline parser. A span without it needs no copy and remains
            // part of the pending range.
            if (span.contains(QStringLiteral("\\|"))) {
                if (!building)
                    pending = cellFrom;
                cell += line.midView(pending, i);
                QString replaced = span.toString();
                replaced.replace(QStringLiteral("\\|"), QStringLiteral("|"));
                cell += replaced;
                building = true;
                pending = close + n;
            }
            i = close + n;
        } else if (c == u'|') {
            endCell();
            ++i;
            pending = i;
            cellFrom = i;
        } else {
            ++i;
        }
    }
    // No bar follows the last cell, so it is ended here, with i at the end of the range.
    endCell();
    // A leading bar has put an empty cell first, and a trailing one has put an empty cell last.
    // The trailing cell is kept when the final bar is escaped, because that bar is text of the
    // last cell.
    if (from < to && line.is(from, u'|') && !cells.isEmpty())
        cells.remove(0);
    if (to - from > 1 && line.is(to - 1, u'|') && !line.is(to - 2, u'\\') && !cells.isEmpty())
        cells.removeLast();
    return cells;
}

// Needs at least one dash between the optional colons: "---" and ":--" are left, "--:" is right
// and ":-:" is center.
std::optional<MarkdownTableAlignment> alignmentOf(const GraphemeView& chars)
{
    qsizetype from = 0;
    qsizetype to = chars.size();
    const bool leading = chars.is(0, u':');
    if (leading)
        ++from;
    // Testing that something is left keeps a lone ":" from being counted at both ends.
    const bool trailing = to > from && chars.is(to - 1, u':');
    if (trailing)
        --to;
    if (to <= from)
        return std::nullopt;
    for (qsizetype i = from; i < to; ++i) {
        if (!chars.is(i, u'-'))
            return std::nullopt;
    }
    if (leading && trailing)
        return MarkdownTableAlignment::center;
    if (trailing)
        return MarkdownTableAlignment::right;
    return MarkdownTableAlignment::left;
}

// One cell that is not a delimiter rejects the whole line, so ordinary text with bars is not taken
// for a delimiter row.
std::optional<QList<MarkdownTableAlignment>> alignmentsOf(const GraphemeView& line)
{
    const Cells cells = cellsOf(line);
    if (cells.isEmpty())
        return std::nullopt;
    QList<MarkdownTableAlignment> alignments;
    alignments.reserve(cells.size());
    for (const Cell& cell : cells) {
        const auto alignment = alignmentOf(cell.characters(line));
        if (!alignment)
            return std::nullopt;
        alignments.append(*alignment);
    }
    return alignments;
}

// Whether the first character after spaces and tabs may begin a fence, a
// heading, a rule, a quote or a list item: every other line is none of them.
bool mayStartBlock(const GraphemeView& line)
{
    const qsizetype first = leadingWhitespaceOf(line);
    if (first >= line.size())
        return false;
    // A yes is only a hint, since the matchers look at the line again, but a no is final: parse()
    // and blockStart() then skip them all.
    return isBlockStartCharacter(line.unit(first)) || line.isNumeric(first);
}

// Tells whether a line ends a paragraph or a table before it. Tables are not covered, as they need
// the line below too; parseParagraph() asks tableHead() for them.
bool blockStart(const GraphemeView& line)
{
    if (!mayStartBlock(line))
        return false;
    return fenceOf(line) || headingOf(line) || ruleOf(line) || quoteLineOf(line) || listItemOf(line);
}

struct TableHeadMatch {
    Cells cells;
    QList<MarkdownTableAlignment> alignments;
};

// Both lines need a bar and must have the same number of cells. "| a | b |" above "|---|:-:|"
// matches with left and center; a third cell in either line alone makes both ordinary text. The
// search for bars comes first because it is far cheaper than cutting cells.
std::optional<TableHeadMatch> tableHeadOf(const GraphemeView& head, const GraphemeView& delimiter)
{
    // The line below is the shorter one most of the time (blank after a paragraph).
    if (!contains(delimiter, u'|') || !contains(head, u'|'))
        return std::nullopt;
    auto alignments = alignmentsOf(delimiter);
    if (!alignments)
        return std::nullopt;
    Cells cells = cellsOf(head);
    if (cells.size() != alignments->size())
        return std::nullopt;
    return TableHeadMatch { std::move(cells), std::move(*alignments) };
}

// Views of the lines of a text split at "\n". The line ends are found, and
// code units that may join a cluster noted, in one pass over the text; the
// lines are views without clusters unless such a code unit turns up, and then
// every line is looked at afresh. Returns whether the text holds a carriage
// return (whose line ends must be normalised before it is split).
bool splitViews(QStringView text, Lines& lines)
{
    lines.clear();
    const char16_t* data = text.utf16();
    const qsizetype length = text.size();
    qsizetype from = 0;
    qsizetype at = 0;
    bool suspect = false;
    bool carriageReturns = false;
    // Lines are stored as plain at first, which is put right at the end of the function if the
    // text turns out to hold clusters.
    const auto endLine = [&](qsizetype end) {
        lines.emplace_back(QStringView(data + from, end - from), GraphemeView::Plain::yes);
        from = end + 1;
    };
#if defined(__SSE2__)
    // Eight code units at a time: a mask of the line ends among them, and
    // whether any is U+0300 or above or a carriage return.
    const __m128i lineEnd = _mm_set1_epi16(short(u'\n'));
    const __m128i carriageReturn = _mm_set1_epi16(short(u'\r'));
    const __m128i belowJoining = _mm_set1_epi16(short(0x2ff));
    __m128i suspects = _mm_setzero_si128();
    __m128i returns = _mm_setzero_si128();
    for (; at + 8 <= length; at += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        // Saturating subtraction leaves zero for units up to 0x2ff and something else above: 0x61
        // gives 0 and 0x300 gives 1. SSE2 has no unsigned 16-bit comparison that would do this
        // directly.
        suspects = _mm_or_si128(suspects, _mm_subs_epu16(units, belowJoining));
        returns = _mm_or_si128(returns, _mm_cmpeq_epi16(units, carriageReturn));
        // The mask has two bits for each code unit. A line end at unit 3 sets bits 6 and 7, so the
        // lowest set bit halved is the unit's index, and both bits are cleared before the next one
        // is looked for.
        unsigned ends = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, lineEnd)));
        while (ends != 0) {
            const int bit = std::countr_zero(ends);
            endLine(at + bit / 2);
            ends &= ~(3u << bit);
        }
    }
    // Comparing with zero sets all sixteen mask bits when no suspect was gathered, so any other
    // value means there was one.
    suspect = _mm_movemask_epi8(_mm_cmpeq_epi16(suspects, _mm_setzero_si128())) != 0xffff;
    carriageReturns = _mm_movemask_epi8(returns) != 0;
#endif
    // Handles the up to seven units left over from the blocks, or the whole text where SSE2 is not
    // available.
    for (; at < length; ++at) {
        const char16_t c = data[at];
        suspect = suspect || c >= 0x300;
        carriageReturns = carriageReturns || c == u'\r';
        if (c == u'\n')
            endLine(at);
    }
    // What follows the last line end is a line too, even when empty: "a\n" gives "a" and "", and
    // an empty text gives one empty line.
    endLine(length);
    // A lone carriage return joins nothing, and isPlain() tells it from CR LF. Looking at each
    // line separately is enough for other clusters, because they do not reach across a line feed.
    if ((suspect || carriageReturns) && !GraphemeView::isPlain(text)) {
        for (GraphemeView& line : lines)
            line = GraphemeView(line.view());
    }
    return carriageReturns;
}

// Drops the answer about carriage returns, so the text must have normalised line ends already.
Lines splitViews(QStringView text)
{
    Lines lines;
    splitViews(text, lines);
    return lines;
}

// The views point into the strings, so the list must outlive the result.
Lines viewsOf(const QStringList& strings)
{
    Lines lines;
    lines.reserve(size_t(strings.size()));
    for (const QString& line : strings)
        lines.emplace_back(QStringView(line));
    return lines;
}

QString normalisedLineEnds(const QString& text)
{
    QString normalised = text;
    // Pairs go first; replacing single carriage returns before them would turn "a\r\nb" into
    // "a\n\nb", with a blank line that was not there.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');
    return normalised;
}

// What the block parsers of one document share: the tree being built, the
// lines of each nesting level's quote or list item (kept between blocks so
// that their room is reused), and room for the text of joined lines.
struct ParseContext {
    explicit ParseContext(MarkdownTreeBuilder& builder)
        : builder(builder)
        , source(builder.source())
        , levels(builder.room().levels)
        , joinedLines(builder.room().joined)
    {
        // Room for every depth is made before parsing starts. Parsers hold references to their
        // level's lines while deeper ones run, and growing the vector then would leave those
        // references dangling.
        if (levels.size() <= size_t(MarkdownDocument::maximumNesting))
            levels.resize(size_t(MarkdownDocument::maximumNesting) + 1);
    }

    MarkdownTreeBuilder& builder;
    // Taken once when the context is made, so the builder's source must be final by then.
    // BlockParser compares the addresses of lines with it to see whether they lie in the source.
    QStringView source;
    std::vector<Lines>& levels; // the lines collected at each depth
    QString& joinedLines;
};

using Node = MarkdownTree::Block;
using NodeKind = MarkdownTree::BlockKind;

// first and count are the range of the node's children. Fields not passed in stay zero, and
// callers set number afterwards where they need it.
Node makeNode(NodeKind kind, quint32 first = 0, quint32 count = 0, bool flag = false)
{
    Node node {};
    node.kind = kind;
    node.flag = flag;
    node.first = first;
    node.count = count;
    return node;
}

// The block parser over lines that are views of characters of the source
// text. Blocks go to the context's builder, on its current level.
class BlockParser {
public:
    // The lines are kept by reference and must neither change nor move until parse() returns. That
    // holds for nested parsers, as each depth collects into its own entry of the context's levels.
    BlockParser(ParseContext& context, const Lines& lines, int depth)
        : m_context(context)
        , m_builder(context.builder)
        , m_lines(lines)
        , m_depth(depth)
    { }

    // Looks at one block at a time; each branch moves i past the lines it has used, so the loop
    // ends. The order of the tests decides between readings of the same line: fence, heading,
    // rule, quote, table, list, and a paragraph for whatever is left.
    void parse()
    {
        qsizetype i = 0;
        const qsizetype count = qsizetype(m_lines.size());
        // At the greatest depth quotes and list items are no longer opened and their lines fall
        // through to the later tests. This bounds the recursion and keeps the depth a valid index
        // into the levels.
        const bool nests = m_depth < MarkdownDocument::maximumNesting;
        while (i < count) {
            const GraphemeView& line = m_lines[size_t(i)];
            if (blank(line)) {
                ++i;
                continue;
            }
            // Most kinds of block are ruled out by the first character, which leaves a table or a
            // paragraph.
            if (!mayStartBlock(line)) {
                if (auto head = tableHead(i))
                    i = parseTable(i, *head);
                else
                    i = parseParagraph(i);
                continue;
            }
            if (const auto fence = fenceOf(line)) {
                ++i;
                const qsizetype first = i;
                // Lines in the fence are not examined for anything but its end. A fence that is
                // never closed runs to the last line.
                while (i < count && !closesFence(m_lines[size_t(i)], fence->marker, fence->length))
                    ++i;
                Node node {};
                node.kind = NodeKind::code;
                if (fence->languageTo > fence->languageFrom) {
                    node.flag = true;
                    node.language = m_builder.span(line.midView(fence->languageFrom, fence->languageTo));
                }
                node.value = joined(first, i);
                m_builder.pushBlock(node);
                // Steps over the closing fence, if there was one.
                if (i < count)
                    ++i;
            } else if (const auto heading = headingOf(line)) {
                Node node = inlineNode(NodeKind::heading, line.part(heading->from, heading->to));
                node.number = qint32(heading->level);
                m_builder.pushBlock(node);
                ++i;
            } else if (ruleOf(line)) {
                m_builder.pushBlock(makeNode(NodeKind::rule));
                ++i;
            } else if (const auto quote = nests ? quoteLineOf(line) : std::nullopt) {
                // This level's store is free here: m_lines belongs to the level above or is the
                // root list, and nested() uses the entries further down.
                Lines& collected = m_context.levels[size_t(m_depth)];
                collected.clear();
                collected.push_back(line.part(*quote, line.size()));
                ++i;
                while (i < count) {
                    // A line without ">" still continues the quote unless it is blank, and goes in
                    // unchanged: "> a" followed by "b" gives one quote whose paragraph has both
                    // lines.
                    const GraphemeView& next = m_lines[size_t(i)];
                    if (const auto content = quoteLineOf(next))
                        collected.push_back(next.part(*content, next.size()));
                    else if (blank(next))
                        break;
                    else
                        collected.push_back(next);
                    ++i;
                }
                const auto [first, blocks] = nested(collected);
                m_builder.pushBlock(makeNode(NodeKind::quote, first, blocks));
            } else if (auto head = tableHead(i)) {
                // Tables come before lists, so "- a | b" above "---|---" is a table head whose
                // first cell is "- a", not a list item.
                i = parseTable(i, *head);
            } else if (const auto item = nests ? listItemOf(line) : std::nullopt) {
                i = parseList(i, *item);
            } else {
                // Reached by lines that only looked like a block, such as "#tag" or "-x".
                i = parseParagraph(i);
            }
        }
    }

    std::optional<TableHeadMatch> tableHead(qsizetype i) const
    {
        // The last line cannot be a table head, as the delimiter has to follow it.
        if (i + 1 >= qsizetype(m_lines.size()))
            return std::nullopt;
        return tableHeadOf(m_lines[size_t(i)], m_lines[size_t(i) + 1]);
    }

private:
    // The blocks of the lines of a quote or list item, one level deeper.
    MarkdownTreeBuilder::Range nested(const Lines& lines)
    {
        // The mark is taken before the children are parsed and given back once they are done; the
        // range returned becomes the parent's first and count. Each parent block here is built
        // this way, with its own node pushed after its children are finished.
        const size_t mark = m_builder.blockMark();
        BlockParser(m_context, lines, m_depth + 1).parse();
        return m_builder.finishBlocks(mark);
    }

    // A node of `kind` holding the inlines of `text`.
    Node inlineNode(NodeKind kind, const GraphemeView& text)
    {
        // Same pattern as nested(), for inlines: they are parsed and finished before the node that
        // refers to them is made.
        const size_t mark = m_builder.inlineMark();
        MarkdownInlineParser::parse(m_builder, text);
        const auto [first, count] = m_builder.finishInlines(mark);
        return makeNode(kind, first, count);
    }

    // Whether `next` follows `previous` in the source with one line end between.
    bool adjacent(QStringView previous, QStringView next) const
    {
        // The two views may come from different buffers or be empty lines without data, so
        // std::less is used, which orders unrelated pointers too. The bounds are tested before
        // *end is read, because a line can end exactly where the source does.
        const QStringView source = m_context.source;
        const QChar* end = previous.data() + previous.size();
        return std::less_equal<>()(source.data(), end) && std::less<>()(end, source.data() + source.size())
            && *end == u'\n' && next.data() == end + 1;
    }

    // Lines from..to (exclusive) joined with "\n".
    MarkdownTree::Span joined(qsizetype from, qsizetype to)
    {
        if (from >= to)
            return {};
        // Lines that still follow each other in the source become one span over it, line ends
        // included, with nothing copied. In a quoted fence "> a", "> b" the markers lie between
        // "a" and "b", so the lines are copied to the builder's extra text instead.
        bool together = true;
        for (qsizetype k = from + 1; k < to && together; ++k)
            together = adjacent(m_lines[size_t(k - 1)].view(), m_lines[size_t(k)].view());
        if (together) {
            const QStringView first = m_lines[size_t(from)].view();
            const QStringView last = m_lines[size_t(to - 1)].view();
            return m_builder.span(QStringView(first.data(), last.data() + last.size()));
        }
        // The start must be noted before the first append, since extraSpan() is given it to mark
        // off what was added.
        const quint32 start = m_builder.extraSize();
        for (qsizetype k = from; k < to; ++k) {
            if (k > from)
                m_builder.appendExtra(QChar(u'\n'));
            m_builder.appendExtra(m_lines[size_t(k)].view());
        }
        return m_builder.extraSpan(start);
    }

    // A table row of `columns` cells, missing ones empty, extra ones left out.
    void pushRow(const GraphemeView& line, const Cells& cells, qsizetype columns,
        const QList<MarkdownTableAlignment>* alignments)
    {
        const size_t mark = m_builder.blockMark();
        // Each row ends up with exactly as many cells as the head has alignments, whatever the
        // line itself holds.
        for (qsizetype c = 0; c < columns; ++c) {
            Node cell = makeNode(NodeKind::cell);
            if (c < cells.size())
                cell = inlineNode(NodeKind::cell, cells[c].characters(line));
            // Set after the cell may have been replaced by inlineNode(), which would lose it. Only
            // the head row passes alignments; cells of other rows keep 0.
            if (alignments)
                cell.number = qint32(alignments->at(c));
            m_builder.pushBlock(cell);
        }
        const auto [first, count] = m_builder.finishBlocks(mark);
        m_builder.pushBlock(makeNode(NodeKind::row, first, count));
    }

    // Expects that tableHead(i) matched, so line i is the head and line i + 1 the delimiter, which
    // produces no row. Returns the index of the first line after the table.
    qsizetype parseTable(qsizetype i, const TableHeadMatch& head)
    {
        const qsizetype columns = head.alignments.size();
        const size_t mark = m_builder.blockMark();
        pushRow(m_lines[size_t(i)], head.cells, columns, &head.alignments);
        qsizetype j = i + 2;
        const qsizetype count = qsizetype(m_lines.size());
        while (j < count) {
            const GraphemeView& line = m_lines[size_t(j)];
            // A body row needs a bar and must not begin another block. Its number of cells is
            // free, unlike that of the head.
            if (blank(line) || !contains(line, u'|') || blockStart(line))
                break;
            pushRow(line, cellsOf(line), columns, nullptr);
            ++j;
        }
        const auto [first, rows] = m_builder.finishBlocks(mark);
        m_builder.pushBlock(makeNode(NodeKind::table, first, rows));
        return j;
    }

    // Gathers the lines of one item after another and parses each item when the next begins or the
    // list ends. A line goes one of four ways: it starts a new item, it is indented far enough to
    // belong to the current one, it continues the item's text without indentation, or it ends the
    // list. Returns the index of the first line not taken.
    qsizetype parseList(qsizetype i, const ListItemMatch& first)
    {
        const bool ordered = first.ordered;
        const qint64 start = first.number;
        // Each item is parsed as soon as its last line is known; its lines
        // are collected in this level's room.
        Lines& current = m_context.levels[size_t(m_depth)];
        current.clear();
        const size_t mark = m_builder.blockMark();
        // The nested parser reads these lines by reference, so they are cleared only after it has
        // returned.
        const auto finishItem = [&] {
            const auto [from, blocks] = nested(current);
            m_builder.pushBlock(makeNode(NodeKind::item, from, blocks));
            current.clear();
        };
        bool begun = false;
        // The column where the current item's content begins: 2 for "- a", 3 for "1. a".
        qsizetype contentColumn = 0;
        qsizetype blanks = 0;
        const qsizetype count = qsizetype(m_lines.size());
        while (i < count) {
            const GraphemeView& line = m_lines[size_t(i)];
            if (blank(line)) {
                // Blank lines are only counted for now, because the next line decides whether they
                // belong to the item or stand after the list.
                ++blanks;
                ++i;
                continue;
            }
            const qsizetype w = leadingWhitespaceOf(line);
            const bool rule = ruleOf(line);
            const auto item = rule ? std::nullopt : listItemOf(line);
            // A marker indented to the content column or beyond is content of the current item.
            // After "- a" the line "  - b" has w == 2 and contentColumn is 2, so it is stored as
            // "- b" and becomes a nested list.
            if (item && (!begun || w < contentColumn)) {
                // A change between bullets and numbers ends the list. The line is not used up, so
                // parse() opens the next list with it. Different bullet characters do not end it.
                if (begun && item->ordered != ordered)
                    break;
                if (begun)
                    finishItem();
                current.push_back(line.part(item->content, line.size()));
                contentColumn = item->indent + item->markerWidth;
                begun = true;
                blanks = 0;
                ++i;
                continue;
            }
            if (w >= contentColumn) {
                // The item goes on after the blank lines, so they are put back as empty lines and
                // separate its blocks in the nested parse.
                for (qsizetype b = 0; b < blanks; ++b)
                    current.emplace_back();
                // Only the item's own indentation is cut; anything deeper stays for the nested
                // parser to judge.
                current.push_back(line.part(std::min(contentColumn, line.size()), line.size()));
                blanks = 0;
                ++i;
                continue;
            }
            // Too little indentation after a blank line ends the list, while directly below the
            // item's text it is taken as more of that text.
            if (blanks > 0)
                break;
            current.push_back(trimmedPart(line));
            ++i;
        }
        if (begun)
            finishItem();
        const auto [from, items] = m_builder.finishBlocks(mark);
        Node list = makeNode(NodeKind::list, from, items, ordered);
        // A list is numbered from its first item; the numbers of later items are not kept.
        list.number = ordered ? qint32(start) : 1;
        m_builder.pushBlock(list);
        return i;
    }

    // Takes lines up to a blank one or one that begins another block, trims each and hands them to
    // the inline parser as one text. The text is viewed in place where possible and copied only
    // when trimming or removed markers left gaps between the lines.
    qsizetype parseParagraph(qsizetype i)
    {
        const qsizetype count = qsizetype(m_lines.size());
        const qsizetype first = i;
        QVarLengthArray<GraphemeView, 4> taken;
        while (i < count) {
            const GraphemeView& line = m_lines[size_t(i)];
            if (blank(line))
                break;
            // The first line is taken whatever it looks like, for instance a quote at the greatest
            // depth. Without this the paragraph would be empty and parse() would not advance.
            if (i > first && (blockStart(line) || tableHead(i)))
                break;
            taken.append(trimmedPart(line));
            ++i;
        }
        if (taken.size() == 1) {
            m_builder.pushBlock(inlineNode(NodeKind::paragraph, taken.first()));
            return i;
        }
        // Trimmed lines that follow each other in the source are read there;
        // others are joined into a text of their own.
        bool together = true;
        bool plain = true;
        qsizetype length = 0;
        for (qsizetype k = 0; k < taken.size(); ++k) {
            // One more for the line end, so the total is enough to reserve for the joined text.
            length += taken[k].view().size() + 1;
            // A line of the caller's that ends with a carriage return forms
            // one character with the line end that follows it.
            plain = plain && !taken[k].hasClusters() && !taken[k].view().endsWith(u'\r');
            if (k > 0)
                together = together && adjacent(taken[k - 1].view(), taken[k].view());
        }
        // Lines with space trimmed between them fail this: in "a \nb" the first line ends before
        // the space, so its end is not next to the line feed.
        if (together) {
            const QStringView text(
                taken.first().view().data(), taken.last().view().data() + taken.last().view().size());
            m_builder.pushBlock(inlineNode(
                NodeKind::paragraph, plain ? GraphemeView(text, GraphemeView::Plain::yes) : GraphemeView(text)));
            return i;
        }
        // The buffer is shared by all paragraphs of the document. resize(0) empties it but keeps
        // its memory, which clear() would give back.
        QString& text = m_context.joinedLines;
        text.resize(0);
        text.reserve(length);
        for (qsizetype k = 0; k < taken.size(); ++k) {
            if (k > 0)
                text += u'\n';
            text += taken[k].view();
        }
        // Joined lines are looked at afresh: a line of the caller's that ends
        // with a carriage return forms one character with the line end.
        m_builder.pushBlock(inlineNode(NodeKind::paragraph, GraphemeView(text)));
        return i;
    }

    ParseContext& m_context;
    MarkdownTreeBuilder& m_builder;
    const Lines& m_lines;
    int m_depth = 0;
};

// Parses lines that are views of the builder's source text.
MarkdownBlockList parseLines(MarkdownTreeBuilder& builder, const Lines& lines)
{
    ParseContext context(builder);
    BlockParser(context, lines, 0).parse();
    // Mark 0 covers everything pushed at the outermost level, so the range holds the document's
    // top blocks.
    const MarkdownTreeBuilder::Range root = builder.finishBlocks(0);
    return MarkdownBlockList(builder.take(root), root.first, root.second);
}

// Finds the last line that surely begins a new top-level block: it follows a blank line, has no
// indentation, is outside a fence and is neither a list item nor a quote line. An indented line or
// an item may still belong to a list above the blank line. For "a", "", "b", "", "- c" the result
// is 2.
std::optional<qsizetype> lastBlockStartOf(const Lines& lines)
{
    std::optional<FenceMatch> open;
    bool previousBlank = false;
    std::optional<qsizetype> result;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const GraphemeView& line = lines[size_t(i)];
        // Inside a fence blank lines separate nothing, so they do not set previousBlank. The line
        // that opens a fence is not reported either.
        if (open) {
            if (closesFence(line, open->marker, open->length))
                open.reset();
            previousBlank = false;
        } else if (blank(line)) {
            previousBlank = true;
        } else if (const auto fence = fenceOf(line)) {
            open = fence;
            previousBlank = false;
        } else {
            if (previousBlank && leadingWhitespaceOf(line) == 0 && !listItemOf(line) && !quoteLineOf(line))
                result = i;
            previousBlank = false;
        }
    }
    return result;
}

QStringList toStrings(const GraphemeView& line, const Cells& cells)
{
    QStringList strings;
    strings.reserve(cells.size());
    for (const Cell& cell : cells)
        strings.append(cell.text(line));
    return strings;
}

} // namespace

QStringList MarkdownDocument::splitLines(const QString& text)
{
    // Text without carriage returns is split directly, without building a normalised copy.
    if (!text.contains(u'\r'))
        return text.split(u'\n');
    return normalisedLineEnds(text).split(u'\n');
}

MarkdownBlockList MarkdownDocument::parse(const QString& text)
{
    MarkdownTreeBuilder builder(text);
    Lines& lines = builder.room().lines;
    // The split itself reports carriage returns. The views then point into text that is about to
    // be replaced, so the lines are split again from the new source, and all this happens before
    // parseLines() takes its view of it.
    if (splitViews(builder.source(), lines)) {
        builder.replaceSource(normalisedLineEnds(text));
        splitViews(builder.source(), lines);
    }
    return parseLines(builder, lines);
}

// Unlike parse(), this does not normalise line ends: a carriage return within a line stays part of
// it.
MarkdownBlockList MarkdownDocument::parseBlocks(const QStringList& lines)
{
    // The lines are parsed as views of their text joined with line ends, each
    // line looked at on its own as the caller's string.
    MarkdownTreeBuilder builder(lines.join(u'\n'));
    const QStringView source = builder.source();
    Lines& views = builder.room().lines;
    qsizetype from = 0;
    for (const QString& line : lines) {
        views.emplace_back(source.mid(from, line.size()));
        // Steps over the line end that join() added: "ab" and "c" become "ab\nc", with views
        // starting at 0 and 3.
        from += line.size() + 1;
    }
    return parseLines(builder, views);
}

std::optional<qint64> MarkdownDocument::blockIndent(const QString& line)
{
    return blockIndentOf(GraphemeView(line));
}

qint64 MarkdownDocument::leadingWhitespace(const QString& line)
{
    return leadingWhitespaceOf(GraphemeView(line));
}

std::optional<MarkdownDocument::Fence> MarkdownDocument::parseFence(const QString& line)
{
    const GraphemeView chars(line);
    const auto match = fenceOf(chars);
    if (!match)
        return std::nullopt;
    Fence fence;
    fence.marker = QChar(match->marker);
    fence.length = match->length;
    // An empty range means no word followed the fence, and language keeps its default value.
    if (match->languageTo > match->languageFrom)
        fence.language = chars.mid(match->languageFrom, match->languageTo);
    return fence;
}

bool MarkdownDocument::isClosingFence(const QString& line, const Fence& fence)
{
    return closesFence(GraphemeView(line), fence.marker.unicode(), fence.length);
}

std::optional<std::pair<qint64, QString>> MarkdownDocument::parseHeading(const QString& line)
{
    const GraphemeView chars(line);
    const auto match = headingOf(chars);
    if (!match)
        return std::nullopt;
    return std::pair<qint64, QString> { match->level, chars.mid(match->from, match->to) };
}

bool MarkdownDocument::isRule(const QString& line)
{
    return ruleOf(GraphemeView(line));
}

std::optional<QString> MarkdownDocument::parseQuoteLine(const QString& line)
{
    const GraphemeView chars(line);
    const auto from = quoteLineOf(chars);
    if (!from)
        return std::nullopt;
    return chars.mid(*from, chars.size());
}

// Indent and marker width are in characters, and the content is a copy of the rest of the line.
std::optional<MarkdownDocument::ListItem> MarkdownDocument::parseListItem(const QString& line)
{
    const GraphemeView chars(line);
    const auto match = listItemOf(chars);
    if (!match)
        return std::nullopt;
    return ListItem { match->indent, match->markerWidth, match->ordered, match->number,
        chars.mid(match->content, chars.size()) };
}

std::optional<MarkdownDocument::TableHead> MarkdownDocument::tableHeader(const QStringList& lines, qsizetype index)
{
    // The delimiter line is needed as well, so the last index never matches.
    if (index < 0 || index + 1 >= lines.size())
        return std::nullopt;
    const GraphemeView head(lines.at(index));
    auto match = tableHeadOf(head, GraphemeView(lines.at(index + 1)));
    if (!match)
        return std::nullopt;
    // The cells are ranges of the head line, so they must be turned into strings with the same
    // view they were cut from.
    return TableHead { toStrings(head, match->cells), std::move(match->alignments) };
}

QStringList MarkdownDocument::splitTableCells(const QString& line)
{
    const GraphemeView chars(line);
    return toStrings(chars, cellsOf(chars));
}

std::optional<QList<MarkdownTableAlignment>> MarkdownDocument::parseAlignments(const QString& line)
{
    return alignmentsOf(GraphemeView(line));
}

bool MarkdownDocument::isBlockStart(const QString& line)
{
    return blockStart(GraphemeView(line));
}

bool MarkdownDocument::isBlank(const QString& line)
{
    return blank(GraphemeView(line));
}

QString MarkdownDocument::trimHorizontal(const QString& text)
{
    const GraphemeView chars(text);
    const auto [from, to] = trimmedRange(chars, 0, chars.size());
    // With nothing to trim the string itself is returned, which shares its data instead of copying
    // it. Line ends are not horizontal space and stay.
    if (from == 0 && to == chars.size())
        return text;
    return chars.mid(from, to);
}

std::optional<qsizetype> MarkdownDocument::lastBlockStart(const QStringList& lines)
{
    return lastBlockStartOf(viewsOf(lines));
}

std::optional<std::pair<QString, QString>> MarkdownDocument::splitStableBlocks(const QString& text)
{
    // Held in a local because the line views, and the offset computed from them below, refer to
    // this very string.
    const QString normalised = text.contains(u'\r') ? normalisedLineEnds(text) : text;
    const Lines lines = splitViews(normalised);
    const auto start = lastBlockStartOf(lines);
    if (!start || *start < 1 || *start >= qsizetype(lines.size()))
        return std::nullopt;
    // The lines are slices of the text: the prefix ends before the line end
    // that precedes the tail.
    const qsizetype tailFrom = lines[size_t(*start)].view().data() - normalised.constData();
    return std::pair<QString, QString> { normalised.left(tailFrom - 1), normalised.mid(tailFrom) };
}

} // namespace zelmor
