#pragma once

// What changed in a terminal's readable text between two readings, told the
// way assistive technology takes it: removals and insertions at offsets of
// the text, so a screen reader says only what is new on the screen.

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>

namespace zelmor {

// At `position`, `removed` gave way to `inserted`.
struct TerminalTextChange {
    int position = 0;
    QString removed;
    QString inserted;
    bool operator==(const TerminalTextChange&) const = default;
};

namespace terminal_text_detail {

// Where each line of `text` starts.
inline QList<qsizetype> lineStarts(QStringView text)
{
    QList<qsizetype> starts { 0 };
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        starts.append(at + 1);
    return starts;
}

inline QStringView lineOf(QStringView text, const QList<qsizetype>& starts, qsizetype line)
{
    const qsizetype end = line + 1 < starts.size() ? starts.at(line + 1) - 1 : text.size();
    return text.mid(starts.at(line), end - starts.at(line));
}

// How many lines scrolled off the top between the readings: the least count
// after which the earlier text's whole lines (all but its last, which the
// program may still be writing) open the later text. 0 when the earlier lines
// still stand where they were, or when no count explains the change.
inline qsizetype scrolledLines(QStringView before, QStringView after)
{
    const QList<qsizetype> old = lineStarts(before);
    const QList<qsizetype> now = lineStarts(after);
    const qsizetype whole = old.size() - 1;
    auto standsAt = [&](qsizetype shift) {
        const qsizetype kept = whole - shift;
        if (kept > now.size())
            return false;
        for (qsizetype line = 0; line < kept; ++line) {
            if (lineOf(before, old, line + shift) != lineOf(after, now, line))
                return false;
        }
        return true;
    };
    if (standsAt(0))
        return 0;
    // At least one whole line must have stayed to tell a scroll from a new screen.
    for (qsizetype shift = 1; shift < whole; ++shift) {
        if (standsAt(shift))
            return shift;
    }
    return 0;
}

} // namespace terminal_text_detail

// The changes that turn `before` into `after` (lines joined by "\n"), to be
// applied in order. Lines that scrolled off the top come first as one removal
// at offset 0; what differs in the rest is one replacement of the span
// between the longest common head and tail. Empty when the texts are equal.
inline QList<TerminalTextChange> terminalTextChanges(const QString& before, const QString& after)
{
    using namespace terminal_text_detail;
    QList<TerminalTextChange> changes;
    if (before == after)
        return changes;
    QStringView rest(before);
    if (const qsizetype scrolled = scrolledLines(before, after); scrolled > 0) {
        const qsizetype cut = lineStarts(before).at(scrolled);
        changes.append({ 0, before.left(cut), {} });
        rest = rest.mid(cut);
    }
    const QStringView now(after);
    const qsizetype shorter = std::min(rest.size(), now.size());
    qsizetype head = 0;
    while (head < shorter && rest.at(head) == now.at(head))
        ++head;
    // A surrogate pair is never cut in two.
    if (head > 0 && head < shorter && rest.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = 0;
    while (tail < shorter - head && rest.at(rest.size() - 1 - tail) == now.at(now.size() - 1 - tail))
        ++tail;
    if (tail > 0 && tail < shorter - head && rest.at(rest.size() - tail).isLowSurrogate())
        --tail;
    const QString removed = rest.mid(head, rest.size() - head - tail).toString();
    const QString inserted = now.mid(head, now.size() - head - tail).toString();
    if (!removed.isEmpty() || !inserted.isEmpty())
        changes.append({ int(head), removed, inserted });
    return changes;
}

} // namespace zelmor
