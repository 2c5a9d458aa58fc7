/*
 * Parses Markdown text into lists of blocks and inlines. The text has its line ends normalised and
 * is cut into line views, which BlockParser walks from top to bottom; quotes and list items go to
 * a new BlockParser one level deeper. The text of paragraphs, headings and table cells goes to
 * InlineParser, which recurses over ranges of it, and the targets of bracketed links pass through
 * sanitizedHref. The functions that recognise a single line serve both the block parser and the
 * public per-line calls, so a change affects both. Views own nothing: the strings behind them must
 * outlive the parsing.
 */
#include "ReferenceMarkdown.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>

namespace zelmor::reference {

namespace {

// Lines are views of the text being parsed (or of the caller's strings); no
// line, quote or list item is copied on its way through the block parser.
using Lines = std::vector<GraphemeView>;

// Used by blockStart as a cheap filter before the real matchers. A new construct with another
// first character must be added here, or blockStart will not see it. Numerals of ordered lists are
// tested there separately.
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

// Counts in characters and gives 0 when the one at `from` is not c. The loop has no bound of its
// own: it depends on is() being false past the end of the line.
qsizetype runLength(const GraphemeView& line, qsizetype from, char16_t c)
{
    qsizetype end = from;
    while (line.is(end, c))
        ++end;
    return end - from;
}

// The characters from..to without horizontal space at either end.
std::pair<qsizetype, qsizetype> trimmedRange(const GraphemeView& line, qsizetype from, qsizetype to)
{
    while (from < to && line.isHorizontalSpace(from))
        ++from;
    while (to > from && line.isHorizontalSpace(to - 1))
        --to;
    return { from, to };
}

// The result is still a view of the same characters, so parseParagraph can later check by address
// whether trimmed lines are neighbours in the source.
GraphemeView trimmedPart(const GraphemeView& line)
{
    const auto [from, to] = trimmedRange(line, 0, line.size());
    return line.part(from, to);
}

bool blank(const GraphemeView& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!line.isHorizontalSpace(i))
            return false;
    }
    return true;
}

// Gives the number of leading spaces, at most three, or nothing for four or more and for a line of
// spaces alone. A returned value is therefore the index of an existing character, which callers
// read without checking. Tabs are not counted: a line that starts with a tab has indent 0 and the
// tab as its first character.
std::optional<qsizetype> blockIndentOf(const GraphemeView& line)
{
    qsizetype spaces = 0;
    while (line.is(spaces, u' '))
        ++spaces;
    if (spaces > 3 || spaces >= line.size())
        return std::nullopt;
    return spaces;
}

// A tab counts as one character and is not expanded to a column. For a line of only spaces and
// tabs the result equals the line's size, which callers test before reading the next character.
qsizetype leadingWhitespaceOf(const GraphemeView& line)
{
    qsizetype count = 0;
    while (line.isSpaceOrTab(count))
        ++count;
    return count;
}

// Marker and length are kept because closesFence needs both to decide which later line ends the
// block.
struct FenceMatch {
    char16_t marker = 0;
    qsizetype length = 0;
    qsizetype languageFrom = 0; // the language is absent when the range is empty
    qsizetype languageTo = 0;
};

// Needs at least three equal markers; whatever follows them is accepted as info text. For "```cpp
// title" the run is 3 and the language is the range 3 to 6, "cpp"; the word "title" is ignored.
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

// The closing line needs the same marker, at least as many of them, and nothing but spaces or tabs
// after them. A run of four closes a fence of three, but a run of three leaves a fence of four
// open, which lets a block show shorter fences as its content.
bool closesFence(const GraphemeView& line, char16_t marker, qsizetype length)
{
    const auto indent = blockIndentOf(line);
    if (!indent)
        return false;
    const qsizetype run = runLength(line, *indent, marker);
    // The test for 0 matters when a caller passes a length of 0: without it a line with no marker
    // at all could count as closing.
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

// For "## Title ##" the run is 2 and the trimmed text spans 3 to 11. The closing run starts at 9
// with a space before it, so the end moves to 8 and the text is "Title".
std::optional<HeadingMatch> headingOf(const GraphemeView& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent || !line.is(*indent, u'#'))
        return std::nullopt;
    const qsizetype run = runLength(line, *indent, u'#');
    if (run > 6)
        return std::nullopt;
    const qsizetype after = *indent + run;
    // Number signs alone form a heading with empty text. This has to come before the next test,
    // which asks for a space or tab after the run and would refuse the line.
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
    // A run that touches a word stays, so "# C#" keeps its last sign. A run that is the whole text
    // stays too, because runStart then equals `from`: "## ##" is a heading with the text "##".
    if (runStart < end && runStart > from && line.isWhiteSpace(runStart - 1))
        end = runStart - 1;
    // Trimmed again because several spaces may stand before the closing run and only one was cut
    // with it.
    const auto [textFrom, textTo] = trimmedRange(line, from, end);
    return HeadingMatch { run, textFrom, textTo };
}

// Three or more of the same marker, with spaces or tabs allowed between them: "* * *" and "---"
// are rules, "--" and "-*-" are not. Some rules also look like list items, so callers must ask
// this before listItemOf.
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
    // One space or tab after the sign belongs to the marker and further ones to the content: "> a"
    // gives 2 and ">a" gives 1. For a lone ">" the result is the line's size, which means empty
    // content, not a missing quote.
    qsizetype from = *indent + 1;
    if (line.isSpaceOrTab(from))
        ++from;
    return from;
}

// The marker width includes the white space after the marker, so indent + markerWidth equals
// content. parseList uses that sum as the column that later lines must reach to belong to the
// item.
struct ListItemMatch {
    qsizetype indent = 0;
    qsizetype markerWidth = 0;
    bool ordered = false;
    qint64 number = 1;
    qsizetype content = 0; // where the content begins
};

// Unlike the other matchers it accepts any indent; parseList decides from it whether an item is
// nested. For "  12) x" the indent is 2, the number 12, the content starts at 6 and the marker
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
        // At most nine numerals are accepted; the tenth refuses the line. That also keeps the
        // number computed below far inside the range of qint64.
        while (end < line.size() && line.isNumeric(end)) {
            ++end;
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
        // Stops after the first numeral that is not an ASCII digit. The value added for that
        // numeral is meaningless, but it is dropped because `ascii` is then false.
        for (qsizetype i = indent; i < end && ascii; ++i) {
            const char16_t digit = line.unit(i);
            ascii = digit >= u'0' && digit <= u'9';
            number = number * 10 + (digit - u'0');
        }
        item.number = ascii ? number : 1;
        afterMarker = end + 1;
    }
    // White space must follow the marker, so "-x" and a lone "-" are no items, while "- " is an
    // item with empty content.
    if (afterMarker >= line.size() || !line.isSpaceOrTab(afterMarker))
        return std::nullopt;
    qsizetype content = afterMarker;
    while (line.isSpaceOrTab(content))
        ++content;
    item.markerWidth = content - indent;
    item.content = content;
    return item;
}

// The search over code units is quick and settles most lines. A hit in a line with clusters is
// checked by character, because the unit found may be part of a larger character, such as a bar
// with a combining mark, which does not separate cells.
bool contains(const GraphemeView& line, char16_t c)
{
    if (!line.view().contains(QChar(c)))
        return false;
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
    // The range refers to the line the cell was cut from, so that same line must be passed to
    // characters() and text(). A built cell leaves both ends at 0.
    qsizetype from = 0;
    qsizetype to = 0;
    QString built;
    bool isBuilt = false;

    GraphemeView characters(const GraphemeView& line) const
    {
        // For a built cell the view points into this object's own string, so it must not be used
        // after the cell is gone.
        return isBuilt ? GraphemeView(built) : line.part(from, to);
    }
    QString text(const GraphemeView& line) const { return isBuilt ? built : line.mid(from, to); }
};

using Cells = QVarLengthArray<Cell, 8>;

// Splits at each bar that is neither escaped nor inside a closed code span, then drops the empty
// cells caused by bars at the two ends: "| a | b |" first gives four cells and then "a" and "b".
// An empty line still gives one empty cell.
Cells cellsOf(const GraphemeView& line)
{
    const auto [from, to] = trimmedRange(line, 0, line.size());
    Cells cells;
    // A cell stays a range of the line unless an escape makes it differ from
    // the line's text; then it is built in `cell`, and `pending` is where the
    // text not yet added to it begins.
    QString cell;
    bool building = false;
    qsizetype i = from;
    qsizetype pending = from;
    qsizetype cellFrom = from;
    // Ends the cell at i, the position of a bar or of the line's end. A built cell first receives
    // the text still pending, and is trimmed only then, since its ends may come from different
    // pieces.
    const auto endCell = [&] {
        if (!building) {
            const auto [cellStart, cellEnd] = trimmedRange(line, cellFrom, i);
            cells.append(Cell { cellStart, cellEnd, {}, false });
        } else {
            cell += line.midView(pending, i);
            const GraphemeView chars(cell);
            const auto [cellStart, cellEnd] = trimmedRange(chars, 0, chars.size());
            // The text is taken out before cell.clear(), because `chars` is a view of `cell`.
            cells.append(Cell { 0, 0, chars.mid(cellStart, cellEnd), true });
            cell.clear();
            building = false;
        }
    };
    while (i < to) {
        const char16_t c = line.unit(i);
        // An escaped bar becomes part of the cell without its backslash. In "a \| b | c" the first
        // cell collects "a ", the bar and then " b ", which trims to "a | b"; the second is "c".
        // The comparison with `to` keeps the scan inside the trimmed range.
        if (c == u'\\' && line.is(i + 1, u'|') && i + 1 < to) {
            if (!building)
                pending = cellFrom;
            cell += line.midView(pending, i);
            cell += u'|';
            building = true;
            i += 2;
            pending = i;
        } else if (c == u'`') {
            // A code span closes at a run of exactly as many backticks as opened it. A backslash
            // in the span hides the character after it, and runs of another length are skipped
            // whole.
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
            // Without a closing run the backticks are ordinary text. Scanning goes on right behind
            // them, so bars further on still separate cells.
            if (close < 0) {
                i += n;
                continue;
            }
            const QStringView span = line.midView(i, close + n);
            // Escaped bars lose their backslash inside code as well, but the backticks stay,
            // because the cell's text is parsed for inlines later and the span must be found again
            // there.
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
    endCell();
    // A bar at the very start has produced an empty cell before it; that cell is not a column.
    if (from < to && line.is(from, u'|') && !cells.isEmpty())
        cells.remove(0);
    // The length test keeps a line that is a single bar from being treated as having both a first
    // and a last one. An escaped bar at the end is cell text, so its cell stays.
    if (to - from > 1 && line.is(to - 1, u'|') && !line.is(to - 2, u'\\') && !cells.isEmpty())
        cells.removeLast();
    return cells;
}

// One dash is enough. "--:" is right, ":-:" is center, and both "---" and ":--" are left. Any
// other character, or no dash at all, refuses the cell.
std::optional<MarkdownTableAlignment> alignmentOf(const GraphemeView& chars)
{
    qsizetype from = 0;
    qsizetype to = chars.size();
    const bool leading = chars.is(0, u':');
    if (leading)
        ++from;
    // The comparison with `from` stops a lone ":" from being counted as both the leading and the
    // trailing colon.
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

// A single cell that is no alignment refuses the whole line, so ordinary text with bars is not
// mistaken for a delimiter row.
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

// Tells whether a line ends a paragraph or a table body above it. Tables are left out because
// recognising one takes two lines; parseParagraph asks tableHead for that.
bool blockStart(const GraphemeView& line)
{
    const qsizetype first = leadingWhitespaceOf(line);
    if (first >= line.size())
        return false;
    // No matcher below can succeed when this test fails, so most lines of prose are settled by
    // looking at one character.
    if (!isBlockStartCharacter(line.unit(first)) && !line.isNumeric(first))
        return false;
    return fenceOf(line) || headingOf(line) || ruleOf(line) || quoteLineOf(line) || listItemOf(line);
}

struct TableHeadMatch {
    Cells cells;
    QList<MarkdownTableAlignment> alignments;
};

// Both lines need a bar, so a text line followed by "---" is not a table. The number of cells must
// agree too: a head of two cells over a delimiter row of three is refused. The returned cells are
// ranges of `head` and have to be read together with it.
std::optional<TableHeadMatch> tableHeadOf(const GraphemeView& head, const GraphemeView& delimiter)
{
    if (!contains(head, u'|') || !contains(delimiter, u'|'))
        return std::nullopt;
    auto alignments = alignmentsOf(delimiter);
    if (!alignments)
        return std::nullopt;
    Cells cells = cellsOf(head);
    if (cells.size() != alignments->size())
        return std::nullopt;
    return TableHeadMatch { std::move(cells), std::move(*alignments) };
}

// Views of the lines of a text (already normalised to "\n" line ends).
Lines splitViews(QStringView text)
{
    Lines lines;
    // A guess from the length: counting the line ends first costs a pass
    // over the text of its own.
    lines.reserve(size_t(text.size() / 48) + 1);
    // Asked once for the whole text, so that the lines of a plain text can be marked plain without
    // looking at each one again.
    const bool plain = GraphemeView::isPlain(text);
    qsizetype from = 0;
    while (true) {
        // A line end at the end of the text is followed by one more, empty line, and an empty text
        // is one empty line. QString::split, used in splitLines, counts the same way.
        const qsizetype end = text.indexOf(u'\n', from);
        const QStringView line = text.mid(from, (end < 0 ? text.size() : end) - from);
        if (plain)
            lines.emplace_back(line, GraphemeView::Plain::yes);
        else
            lines.emplace_back(line);
        if (end < 0)
            break;
        from = end + 1;
    }
    return lines;
}

// The views point into the strings of the list, so the list must stay alive and unchanged while
// they are in use.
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
    // The pair has to be replaced first; with the order reversed each "\r\n" would turn into two
    // line ends and add an empty line.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');
    return normalised;
}

// The block parser over lines that are views of characters. `source` is the
// whole text when the lines are slices of it, so that the text of several
// adjacent lines can be taken from it at once; it is empty otherwise.
class BlockParser {
public:
    // The lines are held by reference, so the caller's vector must live until parse() has
    // returned.
    BlockParser(const Lines& lines, QStringView source, int depth)
        : m_lines(lines)
        , m_source(source)
        , m_depth(depth)
    { }

    // The order of the tests decides how ambiguous lines are read. Rules come before lists, since
    // "* * *" would also match as an item, and tables come before lists, so "- a | b" above a
    // matching delimiter row is a table head. Each branch moves i forward by at least one line,
    // which is what ends the loop.
    QList<MarkdownBlock> parse()
    {
        QList<MarkdownBlock> blocks;
        qsizetype i = 0;
        const qsizetype count = qsizetype(m_lines.size());
        // Blocks are large, and growing the list moves every one of them
        // again; most blocks are followed by an empty line, so their number
        // is about that of the empty lines.
        qsizetype empty = 0;
        for (const GraphemeView& line : m_lines)
            empty += line.isEmpty() ? 1 : 0;
        blocks.reserve(std::min(count, empty + 1));
        // At the nesting limit quote and list markers are no longer recognised here, and such
        // lines end up as a table or a paragraph. That bounds the recursion.
        const bool nests = m_depth < MarkdownDocument::maximumNesting;
        while (i < count) {
            const GraphemeView& line = m_lines[size_t(i)];
            if (blank(line)) {
                ++i;
                continue;
            }
            if (const auto fence = fenceOf(line)) {
                ++i;
                const qsizetype first = i;
                // A fence that is never closed takes all remaining lines. Blank lines and block
                // markers inside it are content.
                while (i < count && !closesFence(m_lines[size_t(i)], fence->marker, fence->length))
                    ++i;
                std::optional<QString> language;
                if (fence->languageTo > fence->languageFrom)
                    language = line.mid(fence->languageFrom, fence->languageTo);
                blocks.append(MarkdownBlock::makeCode(std::move(language), joined(first, i)));
                // Steps over the closing line, which does not exist when the fence ran to the end.
                if (i < count)
                    ++i;
            } else if (const auto heading = headingOf(line)) {
                blocks.append(MarkdownBlock::makeHeading(
                    heading->level, MarkdownInlineParser::parse(line.part(heading->from, heading->to))));
                ++i;
            } else if (ruleOf(line)) {
                blocks.append(MarkdownBlock::makeRule());
                ++i;
            } else if (const auto quote = nests ? quoteLineOf(line) : std::nullopt) {
                Lines collected { line.part(*quote, line.size()) };
                ++i;
                while (i < count) {
                    const GraphemeView& next = m_lines[size_t(i)];
                    // The marker is removed from each line that has one. A line without it still
                    // joins the quote as long as it is not blank, so "> a" followed by "b" is one
                    // quote; a blank line ends it.
                    if (const auto content = quoteLineOf(next))
                        collected.push_back(next.part(*content, next.size()));
                    else if (blank(next))
                        break;
                    else
                        collected.push_back(next);
                    ++i;
                }
                // The inner parser gets the same source, because the collected lines are still
                // views of it. `collected` outlives the call, as the parser's reference requires.
                blocks.append(MarkdownBlock::makeQuote(BlockParser(collected, m_source, m_depth + 1).parse()));
            } else if (auto head = tableHead(i)) {
                i = parseTable(i, *head, blocks);
            } else if (const auto item = nests ? listItemOf(line) : std::nullopt) {
                i = parseList(i, *item, blocks);
            } else {
                // The last resort for any line. parseParagraph takes its first line without
                // testing it, so even a marker refused by the nesting limit is used up.
                i = parseParagraph(i, blocks);
            }
        }
        return blocks;
    }

    std::optional<TableHeadMatch> tableHead(qsizetype i) const
    {
        if (i + 1 >= qsizetype(m_lines.size()))
            return std::nullopt;
        return tableHeadOf(m_lines[size_t(i)], m_lines[size_t(i) + 1]);
    }

private:
    // Whether `next` follows `previous` in the source with one line end between.
    bool adjacent(QStringView previous, QStringView next) const
    {
        // Lines handed over as separate strings have no common source, and then they are always
        // joined by copying.
        if (m_source.isEmpty())
            return false;
        // The bounds are tested before *end is read, since a line need not be a slice of the
        // source. The source's last line also fails here, as no line end follows it.
        const QChar* end = previous.data() + previous.size();
        return end >= m_source.data() && end < m_source.data() + m_source.size() && *end == u'\n'
            && next.data() == end + 1;
    }

    // Lines from..to (exclusive) joined with "\n".
    QString joined(qsizetype from, qsizetype to) const
    {
        if (from >= to)
            return QString();
        bool together = true;
        qsizetype length = 0;
        for (qsizetype k = from; k < to; ++k) {
            const QStringView line = m_lines[size_t(k)].view();
            // The extra 1 is room for the line end; the sum serves only to reserve space for the
            // slower way below.
            length += line.size() + 1;
            if (k > from)
                together = together && adjacent(m_lines[size_t(k - 1)].view(), line);
        }
        // The lines lie in the source just as they should be joined, so the whole stretch is taken
        // at once, line ends included.
        if (together) {
            const QStringView first = m_lines[size_t(from)].view();
            const QStringView last = m_lines[size_t(to - 1)].view();
            return QStringView(first.data(), last.data() + last.size()).toString();
        }
        // Reached, for example, by code inside a list item, where the item's indentation was cut
        // from each line and the pieces are no longer neighbours.
        QString text;
        text.reserve(length);
        for (qsizetype k = from; k < to; ++k) {
            if (k > from)
                text += u'\n';
            text += m_lines[size_t(k)].view();
        }
        return text;
    }

    QList<MarkdownInline> parseCell(const GraphemeView& line, const Cell& cell) const
    {
        return MarkdownInlineParser::parse(cell.characters(line));
    }

    // Takes the head at i, skips the delimiter row at i + 1 and reads rows until a line is blank,
    // has no bar or starts another block. Returns the index of the first line not used.
    qsizetype parseTable(qsizetype i, const TableHeadMatch& head, QList<MarkdownBlock>& blocks)
    {
        const qsizetype columns = head.alignments.size();
        QList<QList<MarkdownInline>> header;
        header.reserve(columns);
        for (const Cell& cell : head.cells)
            header.append(parseCell(m_lines[size_t(i)], cell));
        QList<QList<QList<MarkdownInline>>> rows;
        qsizetype j = i + 2;
        const qsizetype count = qsizetype(m_lines.size());
        while (j < count) {
            const GraphemeView& line = m_lines[size_t(j)];
            if (blank(line) || !contains(line, u'|') || blockStart(line))
                break;
            const Cells cells = cellsOf(line);
            QList<QList<MarkdownInline>> row;
            row.reserve(columns);
            // The head fixes the number of columns. With three columns "|1|2|" gets an empty third
            // cell; with two, the last cell of "|1|2|3|" is dropped.
            for (qsizetype c = 0; c < columns; ++c)
                row.append(c < cells.size() ? parseCell(line, cells[c]) : QList<MarkdownInline>());
            rows.append(std::move(row));
            ++j;
        }
        blocks.append(MarkdownBlock::makeTable(head.alignments, std::move(header), std::move(rows)));
        return j;
    }

    // Gathers the lines of each item first and parses them afterwards. For "- a", "  - b", "- c"
    // the content column is 2: the second line reaches it and goes into the first item as "- b",
    // where the inner parser makes a nested list of it, and the third starts the second item. The
    // caller guarantees that line i is an item and no rule, so the first pass always begins one.
    qsizetype parseList(qsizetype i, const ListItemMatch& first, QList<MarkdownBlock>& blocks)
    {
        const bool ordered = first.ordered;
        const qint64 start = first.number;
        std::vector<Lines> finished;
        Lines current;
        bool begun = false;
        qsizetype contentColumn = 0;
        qsizetype blanks = 0;
        const qsizetype count = qsizetype(m_lines.size());
        while (i < count) {
            const GraphemeView& line = m_lines[size_t(i)];
            // Blank lines are only counted for now. Whether they belong to the item depends on the
            // next line that has text.
            if (blank(line)) {
                ++blanks;
                ++i;
                continue;
            }
            const qsizetype w = leadingWhitespaceOf(line);
            const bool rule = ruleOf(line);
            const auto item = rule ? std::nullopt : listItemOf(line);
            // An item indented less than the current content is a sibling; one that reaches the
            // content column is left to the inner parser.
            if (item && (!begun || w < contentColumn)) {
                // A change between bullets and numbers ends the list, and the outer loop starts a
                // new one at this line. A change from one bullet character to another does not.
                if (begun && item->ordered != ordered)
                    break;
                if (begun)
                    finished.push_back(std::move(current));
                current = Lines { line.part(item->content, line.size()) };
                contentColumn = item->indent + item->markerWidth;
                begun = true;
                blanks = 0;
                ++i;
                continue;
            }
            // The line belongs to the item. The blank lines held back are added before it, so they
            // separate paragraphs or stay in a code block, and the indentation up to the content
            // column is cut off.
            if (w >= contentColumn) {
                for (qsizetype b = 0; b < blanks; ++b)
                    current.emplace_back();
                current.push_back(line.part(std::min(contentColumn, line.size()), line.size()));
                blanks = 0;
                ++i;
                continue;
            }
            // After a blank line, text that is not indented enough no longer belongs to the list.
            // Without a blank line it continues the item, as the lines below do.
            if (blanks > 0)
                break;
            current.push_back(trimmedPart(line));
            ++i;
        }
        if (begun)
            finished.push_back(std::move(current));
        QList<QList<MarkdownBlock>> items;
        items.reserve(qsizetype(finished.size()));
        // Every item is parsed on its own, one level deeper. `finished` is complete by now, so the
        // references to its elements stay valid.
        for (const Lines& lines : finished)
            items.append(BlockParser(lines, m_source, m_depth + 1).parse());
        blocks.append(MarkdownBlock::makeList(ordered, ordered ? start : 1, std::move(items)));
        return i;
    }

    qsizetype parseParagraph(qsizetype i, QList<MarkdownBlock>& blocks)
    {
        const qsizetype count = qsizetype(m_lines.size());
        const qsizetype first = i;
        QVarLengthArray<GraphemeView, 4> taken;
        while (i < count) {
            const GraphemeView& line = m_lines[size_t(i)];
            if (blank(line))
                break;
            // The first line is exempt, which guarantees progress. Later lines stop the paragraph
            // when they start a block, or when they and the line after them form a table head.
            if (i > first && (blockStart(line) || tableHead(i)))
                break;
            taken.append(trimmedPart(line));
            ++i;
        }
        // A single line needs no joining, so its view is parsed as it is.
        if (taken.size() == 1) {
            blocks.append(MarkdownBlock::makeParagraph(MarkdownInlineParser::parse(std::move(taken.first()))));
            return i;
        }
        // Trimmed lines that follow each other in the source are read there;
        // others are joined into a text of their own.
        bool together = true;
        bool plain = true;
        qsizetype length = 0;
        for (qsizetype k = 0; k < taken.size(); ++k) {
            length += taken[k].view().size() + 1;
            plain = plain && !taken[k].hasClusters();
            if (k > 0)
                together = together && adjacent(taken[k - 1].view(), taken[k].view());
        }
        // "a" and "b" on consecutive lines are read as one slice of the source. If the first were
        // "a " the trimmed view would be followed by a space instead of a line end, and the lines
        // would be joined below.
        if (together) {
            const QStringView text(
                taken.first().view().data(), taken.last().view().data() + taken.last().view().size());
            blocks.append(MarkdownBlock::makeParagraph(MarkdownInlineParser::parse(
                plain ? GraphemeView(text, GraphemeView::Plain::yes) : GraphemeView(text))));
            return i;
        }
        QString text;
        text.reserve(length);
        for (qsizetype k = 0; k < taken.size(); ++k) {
            if (k > 0)
                text += u'\n';
            text += taken[k].view();
        }
        // Joined lines are looked at afresh: a line of the caller's that ends
        // with a carriage return forms one character with the line end.
        blocks.append(MarkdownBlock::makeParagraph(MarkdownInlineParser::parse(GraphemeView(text))));
        return i;
    }

    const Lines& m_lines;
    QStringView m_source;
    // The number of quotes and list items around these lines, 0 for the top level.
    int m_depth = 0;
};

// Looks for the last line at which the text could be cut without dividing a block above it. For
// "a", "", "b", "", "- c" the result is 2: the item at 4 is no candidate, because an item after a
// blank line may continue an earlier list.
std::optional<qsizetype> lastBlockStartOf(const Lines& lines)
{
    std::optional<FenceMatch> open;
    bool previousBlank = false;
    std::optional<qsizetype> result;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const GraphemeView& line = lines[size_t(i)];
        // Nothing inside an open fence counts, and blank lines there do not prepare a start. The
        // opening line of a fence is not a candidate either.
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
            // An indented line is left out because it may belong to a list item above the blank
            // line.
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

// The make functions set the kind and the fields that belong to it; the other fields keep their
// defaults and carry no meaning for that kind.
MarkdownBlock MarkdownBlock::makeParagraph(QList<MarkdownInline> children)
{
    MarkdownBlock block;
    block.kind = Kind::paragraph;
    block.children = std::move(children);
    return block;
}

MarkdownBlock MarkdownBlock::makeHeading(qint64 level, QList<MarkdownInline> children)
{
    MarkdownBlock block;
    block.kind = Kind::heading;
    block.level = level;
    block.children = std::move(children);
    return block;
}

// No value for the language means that the fence named none.
MarkdownBlock MarkdownBlock::makeCode(std::optional<QString> language, QString value)
{
    MarkdownBlock block;
    block.kind = Kind::code;
    block.language = std::move(language);
    block.value = std::move(value);
    return block;
}

MarkdownBlock MarkdownBlock::makeQuote(QList<MarkdownBlock> blocks)
{
    MarkdownBlock block;
    block.kind = Kind::quote;
    block.blocks = std::move(blocks);
    return block;
}

MarkdownBlock MarkdownBlock::makeList(bool ordered, qint64 start, QList<QList<MarkdownBlock>> items)
{
    MarkdownBlock block;
    block.kind = Kind::list;
    block.ordered = ordered;
    block.start = start;
    block.items = std::move(items);
    return block;
}

// The sizes are not checked here. parseTable provides one alignment per column and rows already
// filled or cut to that width.
MarkdownBlock MarkdownBlock::makeTable(QList<MarkdownTableAlignment> alignments, QList<QList<MarkdownInline>> header,
    QList<QList<QList<MarkdownInline>>> rows)
{
    MarkdownBlock block;
    block.kind = Kind::table;
    block.alignments = std::move(alignments);
    block.header = std::move(header);
    block.rows = std::move(rows);
    return block;
}

MarkdownBlock MarkdownBlock::makeRule()
{
    MarkdownBlock block;
    block.kind = Kind::rule;
    return block;
}

QStringList MarkdownDocument::splitLines(const QString& text)
{
    if (!text.contains(u'\r'))
        return text.split(u'\n');
    return normalisedLineEnds(text).split(u'\n');
}

QList<MarkdownBlock> MarkdownDocument::parse(const QString& text)
{
    // The temporary list of lines lives until the end of the full expression, which is long enough
    // for the parser's reference to it.
    if (!text.contains(u'\r'))
        return BlockParser(splitViews(text), text, 0).parse();
    // Kept in a variable because both the line views and the source passed below point into it.
    const QString normalised = normalisedLineEnds(text);
    return BlockParser(splitViews(normalised), normalised, 0).parse();
}

// The lines are taken as they are, without normalising or splitting them. With an empty source,
// text that spans several lines is always assembled by copying.
QList<MarkdownBlock> MarkdownDocument::parseBlocks(const QStringList& lines)
{
    return BlockParser(viewsOf(lines), QStringView(), 0).parse();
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
    if (match->languageTo > match->languageFrom)
        fence.language = chars.mid(match->languageFrom, match->languageTo);
    return fence;
}

// Expects the fence that parseFence returned for the opening line, since marker and length both
// take part in the decision.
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

// An empty string means a quote line without content, as for ">"; no value means that the line is
// not a quote.
std::optional<QString> MarkdownDocument::parseQuoteLine(const QString& line)
{
    const GraphemeView chars(line);
    const auto from = quoteLineOf(chars);
    if (!from)
        return std::nullopt;
    return chars.mid(*from, chars.size());
}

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
    // The head needs a line after it, so a negative index and the index of the last line are both
    // refused here, before at() is called.
    if (index < 0 || index + 1 >= lines.size())
        return std::nullopt;
    const GraphemeView head(lines.at(index));
    auto match = tableHeadOf(head, GraphemeView(lines.at(index + 1)));
    if (!match)
        return std::nullopt;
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
    // Nothing to trim is answered with the text itself, without building another string.
    if (from == 0 && to == chars.size())
        return text;
    return chars.mid(from, to);
}

std::optional<qsizetype> MarkdownDocument::lastBlockStart(const QStringList& lines)
{
    return lastBlockStartOf(viewsOf(lines));
}

// Divides the text at the last block start into a part whose blocks are complete and a tail. For
// "a\n\nb" the tail starts at 3, so the result is "a\n" and "b"; the line end between them is in
// neither part and has to be put back when joining. Both parts have normalised line ends.
std::optional<std::pair<QString, QString>> MarkdownDocument::splitStableBlocks(const QString& text)
{
    const QString normalised = text.contains(u'\r') ? normalisedLineEnds(text) : text;
    const Lines lines = splitViews(normalised);
    const auto start = lastBlockStartOf(lines);
    // A start of at least 1 ensures that there is a line end before the tail to leave out.
    if (!start || *start < 1 || *start >= qsizetype(lines.size()))
        return std::nullopt;
    // The lines are slices of the text: the prefix ends before the line end
    // that precedes the tail.
    const qsizetype tailFrom = lines[size_t(*start)].view().data() - normalised.constData();
    return std::pair<QString, QString> { normalised.left(tailFrom - 1), normalised.mid(tailFrom) };
}

} // namespace zelmor::reference

namespace zelmor::reference {

namespace {

// Only these characters lose a backslash put before them. Before any other one the backslash is
// kept as text.
bool isEscapable(const GraphemeView& text, qsizetype i)
{
    switch (text.unit(i)) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'#':
    case u'+':
    case u'-':
    case u'.':
    case u'!':
    case u'>':
    case u'~':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Besides white space and the start of the range, these may stand directly before an opening "~~",
// "*" or "_". That way "(*a*)" has emphasis, while the markers in "a*b*" stay text.
bool isOpeningCharacter(const GraphemeView& text, qsizetype i)
{
    switch (text.unit(i)) {
    case u'(':
    case u'[':
    case u'{':
    case u'<':
    case u'"':
    case u'\'':
        return true;
    default:
        return false;
    }
}

// Parses the inlines of one paragraph, heading or cell. Every search for a
// closing delimiter draws on one step budget shared by the whole text, so that
// text full of unmatched markers costs about linear time: once the budget is
// spent, openers that still need a search stay plain text.
class InlineParser {
public:
    // A text of 100 characters gets 3200 + 65536 = 68736 steps. The budget reads m_text, not the
    // parameter, which has already been moved from; this relies on m_text being declared before
    // m_budget.
    explicit InlineParser(GraphemeView text)
        : m_text(std::move(text))
        , m_budget(qint64(m_text.size()) * 32 + 65536)
    { }

    QList<MarkdownInline> parse() { return parseRange(0, m_text.size(), 0); }

private:
    // Pays for one search step. When it returns false the searches report that no closing
    // delimiter was found, and the opener becomes text.
    bool spend()
    {
        if (m_budget <= 0)
            return false;
        --m_budget;
        return true;
    }

    // Positions are absolute in m_text, also in nested calls, so no text is copied for the
    // recursion. `from` matters beyond being the start: a delimiter there may open without white
    // space before it. `to` must be checked separately from the end of the text, since an
    // enclosing construct may go on after it.
    QList<MarkdownInline> parseRange(qsizetype from, qsizetype to, int depth)
    {
        // Runs are gathered on the stack and moved into a list of the exact
        // size at the end: one allocation per list, and none for growth.
        QVarLengthArray<MarkdownInline, 8> output;
        // Plain text waits as a range of characters while it is contiguous
        // in the source, and is copied once when it ends; an escape breaks
        // the range, and then the text is gathered in `buffer`.
        QString buffer;
        qsizetype plainFrom = 0;
        qsizetype plainTo = 0;
        // Takes the characters a to b as plain text. For "a\*b" the range is first 0 to 1; the
        // star at 2 is not adjacent, so "a" moves into the buffer, and the star and "b" are added
        // to it, giving "a*b". Once the buffer holds text, the range stays empty until the next
        // flush.
        const auto addPlain = [&](qsizetype a, qsizetype b) {
            if (buffer.isEmpty()) {
                if (plainFrom == plainTo) {
                    plainFrom = a;
                    plainTo = b;
                    return;
                }
                if (plainTo == a) {
                    plainTo = b;
                    return;
                }
                buffer = m_text.midView(plainFrom, plainTo).toString();
                plainFrom = plainTo = 0;
            }
            buffer += m_text.midView(a, b);
        };
        // Has to run before any other kind of run is appended, or the waiting text would come out
        // after it.
        const auto flush = [&] {
            if (!buffer.isEmpty()) {
                output.append(MarkdownInline::makeText(std::move(buffer)));
                // A moved-from string has no specified content, so it is reset to make the
                // isEmpty() tests reliable.
                buffer = QString();
            } else if (plainFrom != plainTo) {
                output.append(MarkdownInline::makeText(m_text.mid(plainFrom, plainTo)));
                plainFrom = plainTo = 0;
            }
        };
        // At the limit links, strike-through and emphasis stay text, which bounds the recursion.
        // Escapes, line ends, code and bare addresses do not recurse and still work.
        const bool nests = depth < MarkdownDocument::maximumInlineNesting;
        qsizetype i = from;
        while (i < to) {
            // 1. Escape.
            if (m_text.is(i, u'\\') && i + 1 < to && isEscapable(m_text, i + 1)) {
                // Starts behind the backslash, which is thereby left out. An escape with no text
                // before it simply opens a new range and needs no buffer.
                addPlain(i + 1, i + 2);
                i += 2;
                continue;
            }
            // 2. Line end.
            if (m_text.is(i, u'\n')) {
                flush();
                output.append(MarkdownInline::makeLineBreak());
                ++i;
                continue;
            }
            // 3. Code span.
            if (m_text.is(i, u'`')) {
                qsizetype n = 0;
                while (i + n < to && m_text.is(i + n, u'`'))
                    ++n;
                // If no run of the same length follows, only this one backtick becomes text and
                // the next is tried as an opener of a shorter run: "``a`" gives a backtick and
                // then the code "a".
                const qsizetype close = findCodeClose(i + n, to, n);
                if (close >= 0) {
                    flush();
                    qsizetype contentFrom = i + n;
                    qsizetype contentTo = close;
                    // One space is removed at each end, only when both are there, so that code can
                    // begin or end with a backtick: the content " `a` " becomes "`a`".
                    if (contentTo - contentFrom >= 2 && m_text.is(contentFrom, u' ')
                        && m_text.is(contentTo - 1, u' ')) {
                        ++contentFrom;
                        --contentTo;
                    }
                    output.append(MarkdownInline::makeCode(m_text.mid(contentFrom, contentTo)));
                    i = close + n;
                    continue;
                }
            }
            // 4. Link.
            if (m_text.is(i, u'[') && nests) {
                if (const auto link = parseLink(i, to)) {
                    flush();
                    QList<MarkdownInline> children = parseRange(link->textFrom, link->textTo, depth + 1);
                    // When the target is refused the link's children go straight into the output,
                    // so the reader still sees its text without a link.
                    if (auto href = MarkdownDocument::sanitizedHref(link->target))
                        output.append(MarkdownInline::makeLink(std::move(*href), std::move(children)));
                    else
                        for (MarkdownInline& child : children)
                            output.append(std::move(child));
                    i = link->end;
                    continue;
                }
            }
            // 5. Bare address.
            if (m_text.is(i, u'h')) {
                const qsizetype end = autolinkEnd(i, to);
                // autolinkEnd returns its start when no address begins there; the "h" is then
                // handled as plain text.
                if (end > i) {
                    flush();
                    const QString address = m_text.mid(i, end);
                    output.append(MarkdownInline::makeLink(address, { MarkdownInline::makeText(address) }));
                    i = end;
                    continue;
                }
            }
            // 6. Strike-through.
            if (m_text.is(i, u'~') && nests && i + 1 < to && m_text.is(i + 1, u'~')
                && (i == from || m_text.isWhiteSpace(i - 1) || isOpeningCharacter(m_text, i - 1)) && i + 2 < to) {
                const qsizetype close = findStrikeClose(i + 2, to);
                // A closing run right after the opener would mean empty content, so "~~~~" is left
                // as text.
                if (close > i + 2) {
                    flush();
                    output.append(MarkdownInline::makeStrike(parseRange(i + 2, close, depth + 1)));
                    i = close + 2;
                    continue;
                }
            }
            // 7. Emphasis.
            if ((m_text.is(i, u'*') || m_text.is(i, u'_')) && nests) {
                if (const auto emphasis = parseEmphasis(i, from, to, depth)) {
                    flush();
                    output.append(std::move(emphasis->first));
                    i = emphasis->second;
                    continue;
                }
            }
            // 8. Plain characters: the whole run up to the next one that may
            // begin a construct goes to the buffer at once.
            const qsizetype plainEnd = plainRunEnd(i + 1, to);
            // The search for the end began at i + 1, so a marker that opened nothing is taken as
            // text itself and the loop always advances.
            addPlain(i, plainEnd);
            i = plainEnd;
        }
        flush();
        QList<MarkdownInline> runs;
        if (!output.isEmpty())
            runs.reserve(output.size());
        for (MarkdownInline& run : output)
            runs.append(std::move(run));
        return runs;
    }

    // The first position from `i` on whose character may begin a construct.
    qsizetype plainRunEnd(qsizetype i, qsizetype to) const
    {
        // Must name every character that parseRange tests for, or plainRunEnd would carry the
        // start of that construct away as text.
        const auto special = [](char16_t c) {
            switch (c) {
            case u'\\':
            case u'\n':
            case u'`':
            case u'[':
            case u'h':
            case u'~':
            case u'*':
            case u'_':
                return true;
            default:
                return false;
            }
        };
        if (!m_text.hasClusters()) {
            // Without clusters a character is a code unit; an "h" matters only
            // where a bare address may begin.
            const QChar* data = m_text.view().data();
            while (i < to) {
                const char16_t c = data[i].unicode();
                // Stopping at each "h" would break up ordinary words for nothing, so the next
                // three characters are compared first.
                if (c == u'h') {
                    if (i + 3 < to && data[i + 1] == u't' && data[i + 2] == u't' && data[i + 3] == u'p')
                        break;
                } else if (special(c)) {
                    break;
                }
                ++i;
            }
            return i;
        }
        while (i < to) {
            const qsizetype at = m_text.offset(i);
            // Only a character of a single code unit can begin a construct; a marker joined with a
            // combining mark is plain text. Here every "h" stops the run, and autolinkEnd decides.
            if (m_text.offset(i + 1) - at == 1 && special(m_text.view()[at].unicode()))
                break;
            ++i;
        }
        return i;
    }

    // Finds a run of exactly n backticks from j on, or gives -1. Runs of other lengths are skipped
    // whole, so the end of a longer run cannot close the span.
    qsizetype findCodeClose(qsizetype j, qsizetype to, qsizetype n)
    {
        while (j < to) {
            if (!spend())
                return -1;
            if (m_text.is(j, u'\\')) {
                // May step past `to` when the backslash is the last character; the loop condition
                // takes care of that.
                j += 2;
            } else if (m_text.is(j, u'`')) {
                qsizetype k = 0;
                while (j + k < to && m_text.is(j + k, u'`'))
                    ++k;
                if (k == n)
                    return j;
                j += k;
            } else {
                ++j;
            }
        }
        return -1;
    }

    qsizetype findStrikeClose(qsizetype j, qsizetype to)
    {
        while (j < to) {
            if (!spend())
                return -1;
            if (m_text.is(j, u'\\')) {
                j += 2;
            } else if (m_text.is(j, u'~')) {
                qsizetype k = 0;
                while (j + k < to && m_text.is(j + k, u'~'))
                    ++k;
                // Only a run of exactly two tildes closes. Three in a row are content.
                if (k == 2)
                    return j;
                j += k;
            } else {
                ++j;
            }
        }
        return -1;
    }

    // Returns the run and the position after its closing marker, or nothing when the marker at i
    // stays text. In "**a*b**" the opener is 2 long, the single star at 3 is skipped because its
    // length differs, and the run at 5 closes; the result is strong text "a*b" and position 7.
    std::optional<std::pair<MarkdownInline, qsizetype>> parseEmphasis(
        qsizetype i, qsizetype from, qsizetype to, int depth)
    {
        const char16_t d = m_text.is(i, u'*') ? u'*' : u'_';
        qsizetype r = 0;
        while (i + r < to && m_text.is(i + r, d))
            ++r;
        // More than three markers open like three; the surplus belongs to the content.
        const qsizetype m = std::min<qsizetype>(r, 3);
        if (!(i == from || m_text.isWhiteSpace(i - 1) || isOpeningCharacter(m_text, i - 1)))
            return std::nullopt;
        // Text must follow directly, so the star in "2 * 3" is no opener.
        if (i + m >= to || m_text.isWhiteSpace(i + m))
            return std::nullopt;
        const qsizetype s = i + m;
        qsizetype j = s;
        while (j < to) {
            if (!spend())
                return std::nullopt;
            if (m_text.is(j, u'\\')) {
                j += 2;
                continue;
            }
            if (!m_text.is(j, d)) {
                ++j;
                continue;
            }
            qsizetype k = 0;
            while (j + k < to && m_text.is(j + k, d))
                ++k;
            if (k != m) {
                j += k;
                continue;
            }
            // A closing marker needs text directly before it. An underscore must also not be
            // followed by a letter or numeral, which keeps names whole: in "_a_b_" the middle one
            // is refused and the emphasis covers "a_b".
            const bool refused = m_text.isWhiteSpace(j - 1) || j == s
                || (d == u'_' && j + m < to
                    && (m_text.isLetter(j + m) || m_text.isNumeric(j + m) || m_text.is(j + m, u'_')));
            if (refused) {
                j += k;
                continue;
            }
            QList<MarkdownInline> content = parseRange(s, j, depth + 1);
            MarkdownInline run;
            if (r == 1)
                run = MarkdownInline::makeEmphasis(std::move(content));
            else if (r == 2)
                run = MarkdownInline::makeStrong(std::move(content));
            else
                run = MarkdownInline::makeEmphasis({ MarkdownInline::makeStrong(std::move(content)) });
            return std::pair<MarkdownInline, qsizetype> { std::move(run), j + m };
        }
        return std::nullopt;
    }

    struct Link {
        qsizetype textFrom = 0;
        qsizetype textTo = 0;
        QString target;
        qsizetype end = 0;
    };

    // Accepts a target bare or in angle brackets, with an optional quoted title that is skipped
    // and not kept. For "[a](b)" the text is 1 to 2, the target "b" and the end 6. The text stops
    // at the first "]", whether or not a backslash stands before it, and may not contain a line
    // end.
    std::optional<Link> parseLink(qsizetype p, qsizetype to)
    {
        Link link;
        link.textFrom = p + 1;
        qsizetype j = p + 1;
        while (true) {
            if (j >= to || m_text.is(j, u'\n') || !spend())
                return std::nullopt;
            if (m_text.is(j, u']'))
                break;
            ++j;
        }
        link.textTo = j;
        ++j;
        // The bound is tested as well, because a nested range can end here while the enclosing
        // text goes on with a parenthesis.
        if (!m_text.is(j, u'(') || j >= to)
            return std::nullopt;
        ++j;
        const auto skipSpaces = [&] {
            while (j < to && m_text.is(j, u' '))
                ++j;
            return j < to;
        };
        if (!skipSpaces())
            return std::nullopt;
        if (m_text.is(j, u'<'))
            ++j;
        const qsizetype targetFrom = j;
        while (true) {
            if (j >= to || !spend())
                return std::nullopt;
            // The first closing parenthesis ends the target, so a target cannot contain one. A tab
            // or line end also stops it, and then the link is refused, since skipSpaces passes
            // over spaces only.
            if (m_text.is(j, u')') || m_text.is(j, u'<') || m_text.is(j, u'>') || m_text.is(j, u' ')
                || m_text.is(j, u'\t') || m_text.is(j, u'\n'))
                break;
            ++j;
        }
        link.target = m_text.mid(targetFrom, j);
        if (m_text.is(j, u'>'))
            ++j;
        if (!skipSpaces())
            return std::nullopt;
        if (m_text.is(j, u'"')) {
            ++j;
            while (true) {
                if (j >= to || !spend())
                    return std::nullopt;
                if (m_text.is(j, u'"'))
                    break;
                ++j;
            }
            ++j;
            if (!skipSpaces())
                return std::nullopt;
        }
        if (!m_text.is(j, u')') || j >= to)
            return std::nullopt;
        link.end = j + 1;
        return link;
    }

    qsizetype autolinkEnd(qsizetype p, qsizetype to)
    {
        static const QString http = QStringLiteral("http://");
        static const QString https = QStringLiteral("https://");
        // Eight characters are as many as the longer of the two prefixes has, so the comparison
        // never looks at more text than it needs.
        const QStringView rest = m_text.midView(p, std::min<qsizetype>(to, p + 8));
        if (!rest.startsWith(http) && !rest.startsWith(https))
            return p;
        qsizetype end = p;
        const auto stops = [](char16_t c) {
            switch (c) {
            case u'<':
            case u'>':
            case u'(':
            case u')':
            case u'[':
            case u']':
            case u'"':
            case u'\'':
            case u'`':
                return true;
            default:
                return false;
            }
        };
        while (end < to && !m_text.isWhiteSpace(end) && !stops(m_text.unit(end)))
            ++end;
        const auto trails
            = [](char16_t c) { return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?'; };
        // Punctuation at the end belongs to the sentence around the address: one followed by "?!"
        // loses both characters. The loop stops at the latest at the slash that ends the prefix.
        while (end > p && trails(m_text.unit(end - 1)))
            --end;
        return end;
    }

    GraphemeView m_text;
    qint64 m_budget = 0;
};

bool isSchemeCharacter(const GraphemeView& text, qsizetype i)
{
    return text.isLetter(i) || text.isNumeric(i) || text.is(i, u'+') || text.is(i, u'.') || text.is(i, u'-');
}

} // namespace

QList<MarkdownInline> MarkdownInlineParser::parse(GraphemeView text)
{
    if (text.isEmpty())
        return {};
    return InlineParser(std::move(text)).parse();
}

QList<MarkdownInline> MarkdownDocument::parseInlines(const QString& text)
{
    return MarkdownInlineParser::parse(GraphemeView(text));
}

bool MarkdownDocument::isFileReference(const QString& text)
{
    // Everything before the first colon is a name with a full stop in it and
    // without a slash, question mark or number sign; most targets fail here,
    // before the expression is run.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return false;
    const QStringView name = QStringView(text).left(colon);
    if (!name.contains(u'.') || name.contains(u'/') || name.contains(u'?') || name.contains(u'#'))
        return false;
    // Matches "main.cpp:12", "main.cpp:12:5" and "main.cpp:12-20", but not "main:12", which has no
    // full stop. The expression is static so that it is built only once.
    static const QRegularExpression pattern(QStringLiteral("^[^\\s:/?#]*\\.[^\\s:/?#]+:\\d+(?:[:-]\\d+)*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

// Returns the trimmed target, or nothing when it is empty or has a scheme outside the list below.
// Targets without a scheme, such as "#part" or "a/b", are returned too.
std::optional<QString> MarkdownDocument::sanitizedHref(const QString& target)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The schemes are ASCII: when the first characters are too, they are
    // compared without lower-casing the whole target.
    constexpr qsizetype longestScheme = 7;
    // Seven is the length of "mailto:", so this prefix is enough to compare with each scheme in
    // the list.
    const QStringView start = QStringView(trimmed).left(longestScheme);
    const bool asciiStart = std::all_of(start.begin(), start.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QString lower = asciiStart ? QString() : trimmed.toLower();
    for (const char* scheme : { "http:", "https:", "mailto:", "tel:" }) {
        const bool matches = asciiStart ? start.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)
                                        : lower.startsWith(QLatin1String(scheme));
        if (matches)
            return trimmed;
    }
    // Has to come before the scheme test, because "main.cpp" in "main.cpp:12" consists of scheme
    // characters only and the target would be refused.
    if (isFileReference(trimmed))
        return trimmed;
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon > 0) {
        const GraphemeView head(QStringView(trimmed).left(colon));
        // A scheme begins with a letter and holds only scheme characters up to the colon. "ftp:x"
        // is therefore refused, while "a/b:c" is kept, since the slash shows that the colon
        // belongs to a path.
        bool scheme = head.size() > 0 && head.isLetter(0);
        for (qsizetype i = 0; scheme && i < head.size(); ++i)
            scheme = isSchemeCharacter(head, i);
        if (scheme)
            return std::nullopt;
    }
    return trimmed;
}

} // namespace zelmor::reference
