/*
 * Rewrites a text for one formatting command and returns it with the selection to show next.
 * apply() puts the selection in order and hands it to one of three transformations, which cut the
 * text around it with partsOf(), glue the pieces together with markers added or removed, and pass
 * the outcome through result(). A marker's length and the new selection are counted in characters,
 * like the positions that come in. Nothing is kept between calls.
 */
#include "rendering/MarkdownCommand.h"

#include "rendering/GraphemeString.h"

#include <QStringList>

namespace zelmor {

namespace {

// The three pieces join to the whole text as long as 0 <= start <= end <= chars.size(), which
// partsOf() provides.
struct Parts {
    GraphemeString chars;
    qsizetype start;
    qsizetype end;
    QString before() const { return chars.mid(0, start); }
    QString selected() const { return chars.mid(start, end); }
    QString after() const { return chars.mid(end, chars.size()); }
};

// The public transformations can be called without apply(), so the range is clamped and ordered
// here as well: 9 and 2 in a text of five characters become 2 and 5.
Parts partsOf(const QString& text, qsizetype start, qsizetype end)
{
    GraphemeString chars(text);
    start = std::clamp<qsizetype>(start, 0, chars.size());
    end = std::clamp<qsizetype>(end, 0, chars.size());
    if (start > end)
        std::swap(start, end);
    return Parts { std::move(chars), start, end };
}

// Counts the finished text afresh, since characters can combine where pieces meet, and fits the
// selection into it. Unlike in partsOf(), an end before the start is raised to the start, not
// swapped.
MarkdownCommand::Result result(const QString& text, qsizetype start, qsizetype end)
{
    const qsizetype length = graphemeCount(text);
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, start, length);
    return { text, start, end };
}

// Indentation (any white space) of a line, in characters.
qsizetype indentationOf(const GraphemeString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line.isWhiteSpace(i))
        ++i;
    return i;
}

// The length of the prefix after the indentation, 0 when there is none.
qsizetype bulletPrefix(const GraphemeString& line, qsizetype indent)
{
    return (line.is(indent, u'-') && line.is(indent + 1, u' ')) ? 2 : 0;
}

qsizetype numberedPrefix(const GraphemeString& line, qsizetype indent)
{
    qsizetype i = indent;
    while (i < line.size() && line.isNumeric(i))
        ++i;
    if (i == indent || !line.is(i, u'.') || !line.is(i + 1, u' '))
        return 0;
    // The digits, the full stop and the space: for "  12. x" with indent 2 the loop stops at 4 and
    // the result is 4.
    return i + 2 - indent;
}

bool blankLine(const GraphemeString& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!line.isHorizontalSpace(i))
            return false;
    }
    return true;
}

} // namespace

std::optional<MarkdownCommand::Kind> MarkdownCommand::fromRaw(const QString& raw)
{
    // The names come from raw(), so the two directions agree; a new kind must be listed here as
    // well to be found.
    for (Kind kind : { Kind::bold, Kind::italic, Kind::code, Kind::link, Kind::bullet, Kind::numbered }) {
        if (MarkdownCommand::raw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString MarkdownCommand::raw(Kind kind)
{
    switch (kind) {
    case Kind::bold:
        return QStringLiteral("bold");
    case Kind::italic:
        return QStringLiteral("italic");
    case Kind::code:
        return QStringLiteral("code");
    case Kind::link:
        return QStringLiteral("link");
    case Kind::bullet:
        return QStringLiteral("bullet");
    case Kind::numbered:
        return QStringLiteral("numbered");
    }
    return {};
}

MarkdownCommand::Result MarkdownCommand::apply(Kind kind, const QString& text, qsizetype start, qsizetype end)
{
    const qsizetype length = graphemeCount(text);
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, 0, length);
    if (start > end)
        std::swap(start, end);
    switch (kind) {
    case Kind::bold:
        return toggleWrap(QStringLiteral("**"), text, start, end);
    case Kind::italic:
        return toggleWrap(QStringLiteral("_"), text, start, end);
    case Kind::code:
        return toggleWrap(QStringLiteral("`"), text, start, end);
    case Kind::link:
        return insertLink(text, start, end);
    case Kind::bullet:
    case Kind::numbered:
        return toggleListPrefix(kind, text, start, end);
    }
    return { text, start, end };
}

// Markers inside the selection are looked for first, then markers just outside it, and only if
// both fail is a pair added. With "**", selecting all of "**ab**" or only its "ab" gives "ab",
// selected 0 to 2; selecting a bare "ab" gives "**ab**" with 2 to 4 selected.
MarkdownCommand::Result MarkdownCommand::toggleWrap(
    const QString& marker, const QString& text, qsizetype start, qsizetype end)
{
    const Parts parts = partsOf(text, start, end);
    const GraphemeString& chars = parts.chars;
    const qsizetype n = graphemeCount(marker);
    start = parts.start;
    end = parts.end;
    const qsizetype selected = end - start;
    // At least two marker lengths are needed, or a selected "**" would count as both the opening
    // and the closing marker.
    if (selected >= 2 * n && chars.mid(start, start + n) == marker && chars.mid(end - n, end) == marker) {
        const QString inner = chars.mid(start + n, end - n);
        return result(parts.before() + inner + parts.after(), start, start + selected - 2 * n);
    }
    if (start >= n && end + n <= chars.size() && chars.mid(start - n, start) == marker
        && chars.mid(end, end + n) == marker) {
        return result(
            chars.mid(0, start - n) + parts.selected() + chars.mid(end + n, chars.size()), start - n, end - n);
    }
    return result(parts.before() + marker + parts.selected() + marker + parts.after(), start + n, end + n);
}

MarkdownCommand::Result MarkdownCommand::insertLink(const QString& text, qsizetype start, qsizetype end)
{
    const Parts parts = partsOf(text, start, end);
    start = parts.start;
    const GraphemeString selected(parts.selected());
    // 1. The selection is a link: keep its label.
    if (selected.is(0, u'[') && selected.is(selected.size() - 1, u')')) {
        qsizetype close = -1;
        for (qsizetype i = 0; i < selected.size(); ++i) {
            if (selected.is(i, u']')) {
                close = i;
                break;
            }
        }
        // In "[ab](x)" close is 3, the label is characters 1 to 3 and the new selection is two
        // characters long. A further ")" before the last one means the selection is more than one
        // link, and the cases below handle it.
        if (close > 0 && selected.is(close + 1, u'(')) {
            bool clean = true;
            for (qsizetype i = close + 2; i < selected.size() - 1; ++i)
                clean = clean && !selected.is(i, u')');
            if (clean && close + 1 < selected.size() - 1) {
                const QString label = selected.mid(1, close);
                return result(parts.before() + label + parts.after(), start, start + (close - 1));
            }
        }
    }
    // 2. The selection is an address.
    const QString lower = selected.string().toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))
        || lower.startsWith(QLatin1String("www."))) {
        bool spaceFree = true;
        for (qsizetype i = 0; i < selected.size(); ++i)
            spaceFree = spaceFree && !selected.isWhiteSpace(i);
        if (spaceFree)
            return result(parts.before() + QStringLiteral("[](") + selected.string() + u')' + parts.after(), start + 1,
                start + 1);
    }
    // 3. Anything else becomes the label of a new link.
    const qsizetype cursor = start + selected.size() + 3;
    // The cursor goes between the parentheses: "ab" at the start of the text gives "[ab]()" and
    // position 2 + 3 = 5.
    return result(parts.before() + u'[' + selected.string() + QStringLiteral("]()") + parts.after(), cursor, cursor);
}

MarkdownCommand::Result MarkdownCommand::toggleListPrefix(
    Kind kind, const QString& text, qsizetype start, qsizetype end)
{
    const Parts parts = partsOf(text, start, end);
    const GraphemeString& chars = parts.chars;
    start = parts.start;
    end = parts.end;
    // Both ends grow to whole lines, so a prefix is judged at a line's start even when the
    // selection begins in its middle.
    while (start > 0 && !chars.is(start - 1, u'\n'))
        --start;
    while (end < chars.size() && !chars.is(end, u'\n'))
        ++end;
    const QStringList lines = chars.mid(start, end).split(u'\n');
    const bool bullet = kind == Kind::bullet;

    std::vector<GraphemeString> cut;
    cut.reserve(size_t(lines.size()));
    for (const QString& line : lines)
        cut.emplace_back(line);

    // Prefixes are removed only if each line that is not blank has one; a single line without
    // makes the command add them instead.
    bool allPrefixed = true;
    for (const GraphemeString& line : cut) {
        if (blankLine(line))
            continue;
        const qsizetype indent = indentationOf(line);
        const qsizetype prefix = bullet ? bulletPrefix(line, indent) : numberedPrefix(line, indent);
        allPrefixed = allPrefixed && prefix > 0;
    }

    QStringList changed;
    for (qsizetype index = 0; index < qsizetype(cut.size()); ++index) {
        const GraphemeString& line = cut[size_t(index)];
        if (blankLine(line)) {
            changed.append(line.string());
            continue;
        }
        const qsizetype indent = indentationOf(line);
        const QString indentation = line.mid(0, indent);
        if (allPrefixed) {
            const qsizetype prefix = bullet ? bulletPrefix(line, indent) : numberedPrefix(line, indent);
            changed.append(indentation + line.mid(indent + prefix, line.size()));
            continue;
        }
        // Either kind of existing marker is dropped before the new one goes in, so "- a" becomes
        // "1. a" rather than "1. - a".
        qsizetype rest = indent + bulletPrefix(line, indent);
        rest += numberedPrefix(line, rest);
        // Numbers follow the line's place in the block, blank lines included: "a", "", "b" become
        // "1. a", "", "3. b".
        const QString marker = bullet ? QStringLiteral("- ") : QString::number(index + 1) + QStringLiteral(". ");
        changed.append(indentation + marker + line.mid(rest, line.size()));
    }
    const QString block = changed.join(u'\n');
    return result(chars.mid(0, start) + block + chars.mid(end, chars.size()), start, start + graphemeCount(block));
}

} // namespace zelmor
