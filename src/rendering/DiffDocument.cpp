/*
 * Turns the text of a unified diff into rows for two layouts. `parse` walks the lines once, takes
 * start numbers from each hunk header and hands them out through two counters, one for the old
 * side and one for the new. When the unified rows are complete, `makeSplitRows` pairs them into
 * side-by-side rows whose cells point back by index, so the unified list must not be reordered
 * afterwards. Malformed input never raises an error: unreadable numbers fall back to defaults and
 * unknown lines become context.
 */
#include "rendering/DiffDocument.h"

#include <QStringList>

#include <limits>

namespace zelmor {

namespace {

// A decimal integer within 64 bits, with at most one leading sign.
std::optional<qint64> readNumber(QStringView text)
{
    // The loop returns within its first piece, so "12,5" reads as 12 and the length is dropped.
    // Empty pieces are skipped, and text with nothing but commas gives no number.
    for (QStringView piece : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const QStringView digits = (piece.startsWith(u'+') || piece.startsWith(u'-')) ? piece.mid(1) : piece;
        if (digits.isEmpty())
            return std::nullopt;
        // Digits are checked one by one because `toLongLong` alone would also accept surrounding
        // white space.
        for (QChar c : digits) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        // A minus sign stays in the parsed text, so the smallest 64-bit value can be read although
        // its digits alone would overflow.
        const qint64 value = piece.startsWith(u'+') ? digits.toLongLong(&ok) : piece.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// The number of the next line of one side, and the side's counter moved on.
// A counter at the largest number cannot advance: the lines after it have no
// number rather than a wrapped one.
std::optional<qint64> takeLineNumber(std::optional<qint64>& counter)
{
    const std::optional<qint64> number = counter;
    if (counter)
        counter = *counter == std::numeric_limits<qint64>::max() ? std::nullopt : std::optional(*counter + 1);
    return number;
}

} // namespace

const DiffDocument& DiffDocument::empty()
{
    static const DiffDocument document;
    return document;
}

std::pair<qint64, qint64> DiffDocument::parseHunkHeader(const QString& line)
{
    qint64 oldStart = 1;
    qint64 newStart = 1;
    // Only the ranges between the opening and the closing "@@" count; what
    // follows is the section heading and never moves the numbering.
    QStringView ranges(line);
    if (ranges.startsWith(QLatin1String("@@"))) {
        ranges = ranges.mid(2);
        const qsizetype close = ranges.indexOf(QLatin1String("@@"));
        if (close >= 0)
            ranges = ranges.left(close);
    }
    // For "@@ -12,5 +14,6 @@ name" the pieces are "-12,5" and "+14,6", which gives 12 and 14. If a
    // side appears twice, the last readable piece wins.
    const auto pieces = ranges.split(u' ', Qt::SkipEmptyParts);
    for (QStringView piece : pieces) {
        if (piece.startsWith(u'-')) {
            if (const auto number = readNumber(piece.mid(1))) {
                oldStart = *number;
                continue;
            }
        }
        if (piece.startsWith(u'+')) {
            if (const auto number = readNumber(piece.mid(1)))
                newStart = *number;
        }
    }
    return { oldStart, newStart };
}

qint64 DiffDocument::displayColumns(QStringView text)
{
    qint64 column = 0;
    // Going through UCS-4 makes a surrogate pair one scalar, counted as 2 columns and not 4.
    for (char32_t scalar : text.toUcs4()) {
        // A tab moves to the next multiple of 8: from column 3 to 8, and from column 8 to 16.
        // Every scalar from 0x80 up counts as two columns, so the result is an estimate that leans
        // wide for accented text.
        if (scalar == U'\t')
            column = column - column % 8 + 8;
        else if (scalar >= 0x80)
            column += 2;
        else
            column += 1;
    }
    return column;
}

DiffDocument DiffDocument::parse(const QString& diff)
{
    DiffDocument document;
    const QStringView text(diff);
    qsizetype position = 0;
    bool inHunks = false;
    std::optional<qint64> oldLine = 0;
    std::optional<qint64> newLine = 0;
    // The bound is inclusive so that an empty remainder still gets its turn; the pass that finds
    // no further line feed sets `position` past the size and ends the loop.
    while (position <= text.size()) {
        qsizetype end = text.indexOf(u'\n', position);
        if (end < 0)
            end = text.size();
        QStringView line = text.mid(position, end - position);
        position = end + 1;
        // A carriage return of CR LF line ends is not part of the text shown.
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Everything before the first "@@" is skipped. Otherwise the "---" and "+++" file lines
        // would be read as a deletion and an addition.
        if (!inHunks) {
            if (!line.startsWith(QLatin1String("@@")))
                continue;
            inHunks = true;
        }
        DiffRow row;
        // The id equals the row's index in `rows`, because skipped lines never take one.
        row.id = document.rows.size();
        if (line.startsWith(QLatin1String("@@"))) {
            row.kind = DiffLineKind::hunk;
            row.text = line.toString();
            std::tie(oldLine, newLine) = parseHunkHeader(row.text);
            document.rows.append(std::move(row));
            continue;
        }
        if (line.isEmpty() || line.startsWith(u'\\'))
            continue;
        const QChar marker = line.at(0);
        const QStringView rest = line.mid(1);
        if (marker == u'+') {
            row.kind = DiffLineKind::addition;
            row.text = rest.toString();
            row.newNumber = takeLineNumber(newLine);
        } else if (marker == u'-') {
            row.kind = DiffLineKind::deletion;
            row.text = rest.toString();
            row.oldNumber = takeLineNumber(oldLine);
        } else {
            row.kind = DiffLineKind::context;
            row.text = marker == u' ' ? rest.toString() : line.toString();
            row.oldNumber = takeLineNumber(oldLine);
            row.newNumber = takeLineNumber(newLine);
        }
        // Hunk headers have already left through `continue`, so a long section heading does not
        // widen the document.
        document.maxColumns = std::max(document.maxColumns, displayColumns(rest));
        document.rows.append(std::move(row));
    }
    document.splitRows = makeSplitRows(document.rows);
    return document;
}

QList<DiffSplitRow> DiffDocument::makeSplitRows(const QList<DiffRow>& rows)
{
    QList<DiffSplitRow> split;
    const qsizetype count = rows.size();
    qsizetype i = 0;
    while (i < count) {
        const DiffRow& row = rows.at(i);
        if (row.kind == DiffLineKind::context) {
            DiffSplitRow splitRow;
            splitRow.id = split.size();
            // A cell's number is a plain integer, so 0 stands for a row that has no number. Both
            // cells of a context row share the same row index.
            splitRow.left = DiffCell { DiffLineKind::context, row.text, row.oldNumber.value_or(0), i };
            splitRow.right = DiffCell { DiffLineKind::context, row.text, row.newNumber.value_or(0), i };
            split.append(std::move(splitRow));
            ++i;
            continue;
        }
        if (row.kind == DiffLineKind::hunk) {
            DiffSplitRow splitRow;
            splitRow.id = split.size();
            splitRow.hunk = row.text;
            split.append(std::move(splitRow));
            ++i;
            continue;
        }
        // Only a deletion or an addition gets here, so at least one of the two scans moves on and
        // the outer loop cannot stall. Additions that come before deletions form a block of their
        // own with empty left sides.
        qsizetype deletionsEnd = i;
        while (deletionsEnd < count && rows.at(deletionsEnd).kind == DiffLineKind::deletion)
            ++deletionsEnd;
        qsizetype additionsEnd = deletionsEnd;
        while (additionsEnd < count && rows.at(additionsEnd).kind == DiffLineKind::addition)
            ++additionsEnd;
        const qsizetype deletions = deletionsEnd - i;
        const qsizetype additions = additionsEnd - deletionsEnd;
        // Deletions and additions are paired by position, not by likeness. With deletions at rows
        // 4 and 5 and additions at 6 to 8, the pairs are 4 with 6 and 5 with 7, then an empty left
        // side with 8.
        for (qsizetype k = 0; k < std::max(deletions, additions); ++k) {
            DiffSplitRow splitRow;
            splitRow.id = split.size();
            if (k < deletions) {
                const DiffRow& deleted = rows.at(i + k);
                splitRow.left = DiffCell { DiffLineKind::deletion, deleted.text, deleted.oldNumber.value_or(0), i + k };
            }
            if (k < additions) {
                const DiffRow& added = rows.at(deletionsEnd + k);
                splitRow.right
                    = DiffCell { DiffLineKind::addition, added.text, added.newNumber.value_or(0), deletionsEnd + k };
            }
            split.append(std::move(splitRow));
        }
        i = additionsEnd;
    }
    return split;
}

} // namespace zelmor
