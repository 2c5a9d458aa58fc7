#include "rendering/MarkdownDocument.h"

#include "rendering/GraphemeString.h"

namespace zelmor {

namespace {

// The characters that can begin a block other than a list number.
bool isBlockStartCharacter(const GraphemeString& line, qsizetype i)
{
    static const QString characters = QStringLiteral("#>`~-*+_");
    if (line.isEmpty() || line.offset(i + 1) - line.offset(i) != 1)
        return false;
    return characters.contains(line.string().at(line.offset(i)));
}

qsizetype runLength(const GraphemeString& line, qsizetype from, char16_t c)
{
    qsizetype end = from;
    while (line.is(end, c))
        ++end;
    return end - from;
}

QString trimmed(const GraphemeString& line, qsizetype from, qsizetype to)
{
    while (from < to && line.isHorizontalSpace(from))
        ++from;
    while (to > from && line.isHorizontalSpace(to - 1))
        --to;
    return line.mid(from, to);
}

bool blank(const GraphemeString& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!line.isHorizontalSpace(i))
            return false;
    }
    return true;
}

std::optional<qsizetype> blockIndentOf(const GraphemeString& line)
{
    qsizetype spaces = 0;
    while (line.is(spaces, u' '))
        ++spaces;
    if (spaces > 3 || spaces >= line.size())
        return std::nullopt;
    return spaces;
}

qsizetype leadingWhitespaceOf(const GraphemeString& line)
{
    qsizetype count = 0;
    while (line.isSpaceOrTab(count))
        ++count;
    return count;
}

std::optional<MarkdownDocument::Fence> fenceOf(const GraphemeString& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent)
        return std::nullopt;
    char16_t marker = 0;
    if (line.is(*indent, u'`'))
        marker = u'`';
    else if (line.is(*indent, u'~'))
        marker = u'~';
    else
        return std::nullopt;
    const qsizetype run = runLength(line, *indent, marker);
    if (run < 3)
        return std::nullopt;
    MarkdownDocument::Fence fence;
    fence.marker = QChar(marker);
    fence.length = run;
    // The language is the info text's first word.
    qsizetype from = *indent + run;
    while (from < line.size() && line.isWhiteSpace(from))
        ++from;
    qsizetype to = from;
    while (to < line.size() && !line.isWhiteSpace(to))
        ++to;
    if (to > from)
        fence.language = line.mid(from, to);
    return fence;
}

bool closesFence(const GraphemeString& line, const MarkdownDocument::Fence& fence)
{
    const auto indent = blockIndentOf(line);
    if (!indent)
        return false;
    const qsizetype run = runLength(line, *indent, fence.marker.unicode());
    if (run == 0 || run < fence.length)
        return false;
    for (qsizetype i = *indent + run; i < line.size(); ++i) {
        if (!line.isSpaceOrTab(i))
            return false;
    }
    return true;
}

std::optional<std::pair<qint64, QString>> headingOf(const GraphemeString& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent || !line.is(*indent, u'#'))
        return std::nullopt;
    const qsizetype run = runLength(line, *indent, u'#');
    if (run > 6)
        return std::nullopt;
    const qsizetype after = *indent + run;
    if (after == line.size())
        return std::pair<qint64, QString> { run, QString() };
    if (!line.isSpaceOrTab(after))
        return std::nullopt;
    const GraphemeString text(trimmed(line, after, line.size()));
    // Drop a closing run of number signs that follows white space.
    qsizetype end = text.size();
    qsizetype runStart = end;
    while (runStart > 0 && text.is(runStart - 1, u'#'))
        --runStart;
    if (runStart < end && runStart > 0 && text.isWhiteSpace(runStart - 1))
        end = runStart - 1;
    return std::pair<qint64, QString> { run, trimmed(text, 0, end) };
}

bool ruleOf(const GraphemeString& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent)
        return false;
    char16_t c = 0;
    for (char16_t candidate : { u'*', u'-', u'_' }) {
        if (line.is(*indent, candidate))
            c = candidate;
    }
    if (c == 0)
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

std::optional<QString> quoteLineOf(const GraphemeString& line)
{
    const auto indent = blockIndentOf(line);
    if (!indent || !line.is(*indent, u'>'))
        return std::nullopt;
    qsizetype from = *indent + 1;
    if (line.isSpaceOrTab(from))
        ++from;
    return line.mid(from, line.size());
}

std::optional<MarkdownDocument::ListItem> listItemOf(const GraphemeString& line)
{
    const qsizetype indent = leadingWhitespaceOf(line);
    if (indent >= line.size())
        return std::nullopt;
    MarkdownDocument::ListItem item;
    item.indent = indent;
    qsizetype afterMarker = 0;
    if (line.is(indent, u'-') || line.is(indent, u'*') || line.is(indent, u'+')) {
        item.ordered = false;
        item.number = 1;
        afterMarker = indent + 1;
    } else {
        qsizetype end = indent;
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
        bool ok = false;
        const qint64 number = line.mid(indent, end).toLongLong(&ok);
        bool ascii = true;
        for (qsizetype i = indent; i < end; ++i)
            ascii = ascii && line.at(i).size() == 1 && line.at(i)[0] >= u'0' && line.at(i)[0] <= u'9';
        item.number = (ok && ascii) ? number : 1;
        afterMarker = end + 1;
    }
    if (afterMarker >= line.size() || !line.isSpaceOrTab(afterMarker))
        return std::nullopt;
    qsizetype content = afterMarker;
    while (line.isSpaceOrTab(content))
        ++content;
    item.markerWidth = content - indent;
    item.content = line.mid(content, line.size());
    return item;
}

bool contains(const GraphemeString& line, char16_t c)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.is(i, c))
            return true;
    }
    return false;
}

QStringList cellsOf(const GraphemeString& line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && line.isHorizontalSpace(from))
        ++from;
    while (to > from && line.isHorizontalSpace(to - 1))
        --to;
    QStringList cells;
    // A cell is copied once, from the line, unless an escape or a code span
    // makes it differ from the line's text; then it is built in `cell`, and
    // `pending` is where the text not yet added to it begins.
    QString cell;
    qsizetype i = from;
    qsizetype pending = from;
    const auto endCell = [&] {
        if (cell.isEmpty()) {
            cells.append(trimmed(line, pending, i));
        } else {
            cell += line.midView(pending, i);
            cells.append(MarkdownDocument::trimHorizontal(cell));
            cell.clear();
        }
    };
    while (i < to) {
        if (line.is(i, u'\\') && line.is(i + 1, u'|') && i + 1 < to) {
            cell += line.midView(pending, i);
            cell += u'|';
            i += 2;
            pending = i;
        } else if (line.is(i, u'`')) {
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
            cell += line.midView(pending, i);
            if (close >= 0) {
                QString span = line.mid(i, close + n);
                span.replace(QStringLiteral("\\|"), QStringLiteral("|"));
                cell += span;
                i = close + n;
            } else {
                cell += line.midView(i, i + n);
                i += n;
            }
            pending = i;
        } else if (line.is(i, u'|')) {
            endCell();
            ++i;
            pending = i;
        } else {
            ++i;
        }
    }
    endCell();
    if (from < to && line.is(from, u'|') && !cells.isEmpty())
        cells.removeFirst();
    if (to - from > 1 && line.is(to - 1, u'|') && !line.is(to - 2, u'\\') && !cells.isEmpty())
        cells.removeLast();
    return cells;
}

std::optional<QList<MarkdownTableAlignment>> alignmentsOf(const GraphemeString& line)
{
    const QStringList cells = cellsOf(line);
    if (cells.isEmpty())
        return std::nullopt;
    QList<MarkdownTableAlignment> alignments;
    for (const QString& cell : cells) {
        const GraphemeString chars(cell);
        qsizetype from = 0;
        qsizetype to = chars.size();
        const bool leading = chars.is(0, u':');
        if (leading)
            ++from;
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
            alignments.append(MarkdownTableAlignment::center);
        else if (trailing)
            alignments.append(MarkdownTableAlignment::right);
        else
            alignments.append(MarkdownTableAlignment::left);
    }
    return alignments;
}

bool blockStart(const GraphemeString& line)
{
    qsizetype first = 0;
    while (line.isSpaceOrTab(first))
        ++first;
    if (first >= line.size())
        return false;
    if (!isBlockStartCharacter(line, first) && !line.isNumeric(first))
        return false;
    return fenceOf(line) || headingOf(line) || ruleOf(line) || quoteLineOf(line) || listItemOf(line);
}

// The block parser over lines already cut into characters.
class BlockParser {
public:
    BlockParser(const QStringList& lines, int depth)
        : m_depth(depth)
    {
        m_lines.reserve(size_t(lines.size()));
        for (const QString& line : lines)
            m_lines.emplace_back(line);
    }

    QList<MarkdownBlock> parse()
    {
        QList<MarkdownBlock> blocks;
        qsizetype i = 0;
        const qsizetype count = qsizetype(m_lines.size());
        // Blocks are large; growing the list block by block moves every one
        // of them again and again. Most blocks take two lines or more.
        blocks.reserve(count / 2 + 1);
        const bool nests = m_depth < MarkdownDocument::maximumNesting;
        while (i < count) {
            const GraphemeString& line = m_lines[size_t(i)];
            if (blank(line)) {
                ++i;
                continue;
            }
            if (const auto fence = fenceOf(line)) {
                QStringList taken;
                ++i;
                while (i < count && !closesFence(m_lines[size_t(i)], *fence)) {
                    taken.append(m_lines[size_t(i)].string());
                    ++i;
                }
                if (i < count)
                    ++i;
                blocks.append(MarkdownBlock::makeCode(fence->language, taken.join(u'\n')));
            } else if (const auto heading = headingOf(line)) {
                blocks.append(
                    MarkdownBlock::makeHeading(heading->first, MarkdownDocument::parseInlines(heading->second)));
                ++i;
            } else if (ruleOf(line)) {
                blocks.append(MarkdownBlock::makeRule());
                ++i;
            } else if (const auto quote = nests ? quoteLineOf(line) : std::nullopt) {
                QStringList collected { *quote };
                ++i;
                while (i < count) {
                    const GraphemeString& next = m_lines[size_t(i)];
                    if (const auto content = quoteLineOf(next))
                        collected.append(*content);
                    else if (blank(next))
                        break;
                    else
                        collected.append(next.string());
                    ++i;
                }
                blocks.append(MarkdownBlock::makeQuote(BlockParser(collected, m_depth + 1).parse()));
            } else if (const auto head = tableHead(i)) {
                i = parseTable(i, *head, blocks);
            } else if (const auto item = nests ? listItemOf(line) : std::nullopt) {
                i = parseList(i, *item, blocks);
            } else {
                i = parseParagraph(i, blocks);
            }
        }
        if (blocks.capacity() > 2 * blocks.size() + 16)
            blocks.squeeze();
        return blocks;
    }

    std::optional<MarkdownDocument::TableHead> tableHead(qsizetype i) const
    {
        if (i + 1 >= qsizetype(m_lines.size()))
            return std::nullopt;
        const GraphemeString& head = m_lines[size_t(i)];
        const GraphemeString& delimiter = m_lines[size_t(i) + 1];
        if (!contains(head, u'|') || !contains(delimiter, u'|'))
            return std::nullopt;
        auto alignments = alignmentsOf(delimiter);
        if (!alignments)
            return std::nullopt;
        QStringList cells = cellsOf(head);
        if (cells.size() != alignments->size())
            return std::nullopt;
        return MarkdownDocument::TableHead { std::move(cells), std::move(*alignments) };
    }

private:
    qsizetype parseTable(qsizetype i, const MarkdownDocument::TableHead& head, QList<MarkdownBlock>& blocks)
    {
        const qsizetype columns = head.alignments.size();
        QList<QList<MarkdownInline>> header;
        for (const QString& cell : head.cells)
            header.append(MarkdownDocument::parseInlines(cell));
        QList<QList<QList<MarkdownInline>>> rows;
        qsizetype j = i + 2;
        const qsizetype count = qsizetype(m_lines.size());
        while (j < count) {
            const GraphemeString& line = m_lines[size_t(j)];
            if (blank(line) || !contains(line, u'|') || blockStart(line))
                break;
            QStringList cells = cellsOf(line);
            while (cells.size() > columns)
                cells.removeLast();
            while (cells.size() < columns)
                cells.append(QString());
            QList<QList<MarkdownInline>> row;
            for (const QString& cell : cells)
                row.append(MarkdownDocument::parseInlines(cell));
            rows.append(std::move(row));
            ++j;
        }
        blocks.append(MarkdownBlock::makeTable(head.alignments, std::move(header), std::move(rows)));
        return j;
    }

    qsizetype parseList(qsizetype i, const MarkdownDocument::ListItem& first, QList<MarkdownBlock>& blocks)
    {
        const bool ordered = first.ordered;
        const qint64 start = first.number;
        QList<QStringList> finished;
        QStringList current;
        bool begun = false;
        qsizetype contentColumn = 0;
        qsizetype blanks = 0;
        const qsizetype count = qsizetype(m_lines.size());
        while (i < count) {
            const GraphemeString& line = m_lines[size_t(i)];
            if (blank(line)) {
                ++blanks;
                ++i;
                continue;
            }
            const qsizetype w = leadingWhitespaceOf(line);
            const bool rule = ruleOf(line);
            const auto item = rule ? std::nullopt : listItemOf(line);
            if (item && (!begun || w < contentColumn)) {
                if (begun && item->ordered != ordered)
                    break;
                if (begun)
                    finished.append(current);
                current = QStringList { item->content };
                contentColumn = item->indent + item->markerWidth;
                begun = true;
                blanks = 0;
                ++i;
                continue;
            }
            if (w >= contentColumn) {
                for (qsizetype b = 0; b < blanks; ++b)
                    current.append(QString());
                current.append(line.mid(std::min(contentColumn, line.size()), line.size()));
                blanks = 0;
                ++i;
                continue;
            }
            if (blanks > 0)
                break;
            current.append(trimmed(line, 0, line.size()));
            ++i;
        }
        if (begun)
            finished.append(current);
        QList<QList<MarkdownBlock>> items;
        for (const QStringList& lines : finished)
            items.append(BlockParser(lines, m_depth + 1).parse());
        blocks.append(MarkdownBlock::makeList(ordered, ordered ? start : 1, std::move(items)));
        return i;
    }

    qsizetype parseParagraph(qsizetype i, QList<MarkdownBlock>& blocks)
    {
        QStringList taken;
        const qsizetype count = qsizetype(m_lines.size());
        const qsizetype first = i;
        while (i < count) {
            const GraphemeString& line = m_lines[size_t(i)];
            if (blank(line))
                break;
            if (i > first && (blockStart(line) || tableHead(i)))
                break;
            taken.append(trimmed(line, 0, line.size()));
            ++i;
        }
        const QString text = taken.size() == 1 ? taken.constFirst() : taken.join(u'\n');
        blocks.append(MarkdownBlock::makeParagraph(MarkdownDocument::parseInlines(text)));
        return i;
    }

    std::vector<GraphemeString> m_lines;
    int m_depth = 0;
};

} // namespace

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
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');
    return normalised.split(u'\n');
}

QList<MarkdownBlock> MarkdownDocument::parse(const QString& text)
{
    return parseBlocks(splitLines(text));
}

QList<MarkdownBlock> MarkdownDocument::parseBlocks(const QStringList& lines)
{
    return BlockParser(lines, 0).parse();
}

std::optional<qint64> MarkdownDocument::blockIndent(const QString& line)
{
    return blockIndentOf(GraphemeString(line));
}

qint64 MarkdownDocument::leadingWhitespace(const QString& line)
{
    return leadingWhitespaceOf(GraphemeString(line));
}

std::optional<MarkdownDocument::Fence> MarkdownDocument::parseFence(const QString& line)
{
    return fenceOf(GraphemeString(line));
}

bool MarkdownDocument::isClosingFence(const QString& line, const Fence& fence)
{
    return closesFence(GraphemeString(line), fence);
}

std::optional<std::pair<qint64, QString>> MarkdownDocument::parseHeading(const QString& line)
{
    return headingOf(GraphemeString(line));
}

bool MarkdownDocument::isRule(const QString& line)
{
    return ruleOf(GraphemeString(line));
}

std::optional<QString> MarkdownDocument::parseQuoteLine(const QString& line)
{
    return quoteLineOf(GraphemeString(line));
}

std::optional<MarkdownDocument::ListItem> MarkdownDocument::parseListItem(const QString& line)
{
    return listItemOf(GraphemeString(line));
}

std::optional<MarkdownDocument::TableHead> MarkdownDocument::tableHeader(const QStringList& lines, qsizetype index)
{
    if (index < 0 || index + 1 >= lines.size())
        return std::nullopt;
    return BlockParser(lines.mid(index, 2), 0).tableHead(0);
}

QStringList MarkdownDocument::splitTableCells(const QString& line)
{
    return cellsOf(GraphemeString(line));
}

std::optional<QList<MarkdownTableAlignment>> MarkdownDocument::parseAlignments(const QString& line)
{
    return alignmentsOf(GraphemeString(line));
}

bool MarkdownDocument::isBlockStart(const QString& line)
{
    return blockStart(GraphemeString(line));
}

bool MarkdownDocument::isBlank(const QString& line)
{
    return blank(GraphemeString(line));
}

QString MarkdownDocument::trimHorizontal(const QString& text)
{
    const GraphemeString chars(text);
    return trimmed(chars, 0, chars.size());
}

std::optional<qsizetype> MarkdownDocument::lastBlockStart(const QStringList& lines)
{
    std::optional<Fence> open;
    bool previousBlank = false;
    std::optional<qsizetype> result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const GraphemeString line(lines.at(i));
        if (open) {
            if (closesFence(line, *open))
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

std::optional<std::pair<QString, QString>> MarkdownDocument::splitStableBlocks(const QString& text)
{
    const QStringList lines = splitLines(text);
    const auto start = lastBlockStart(lines);
    if (!start || *start < 1 || *start >= lines.size())
        return std::nullopt;
    return std::pair<QString, QString> { lines.mid(0, *start).join(u'\n'), lines.mid(*start).join(u'\n') };
}

} // namespace zelmor
