/*
 * Turns counts, names and statuses into the short texts and the single mark of a sidebar row. The
 * functions keep no state and work from their arguments alone. The mark and the monogram are
 * ranked choices in which the first match wins, so the order of their tests is itself the rule.
 */
#include "design_system/SidebarRowText.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdio>

namespace zelmor {

// 999 stays "999", 1000 prints as "1.0k" and is cut to "1k", and 12345 rounds to "12k". 9960 is
// still below ten thousand here but prints as "10.0k", which the final replace also shortens, to
// "10k".
QString SnapshotStatsText::count(qint64 n)
{
    if (n < 1000)
        return QString::number(n);
    const double thousands = double(n) / 1000.0;
    if (thousands >= 10)
        return QString::number(qint64(std::round(thousands))) + QLatin1Char('k');
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1fk", thousands);
    return QString::fromLatin1(buffer).replace(QLatin1String(".0k"), QLatin1String("k"));
}

SnapshotStatsText SnapshotStatsText::of(const SnapshotDiffTotals& totals)
{
    SnapshotStatsText text;
    if (totals.additions >= 1)
        text.additions = QLatin1Char('+') + count(totals.additions);
    if (totals.deletions >= 1)
        text.deletions = QChar(0x2212) + count(totals.deletions);
    // Uses the full counts, zeros included: 1500 and 1 read "1500 additions, 1 deletion".
    text.accessibilityLabel = QStringLiteral("%1 addition%2, %3 deletion%4")
                                  .arg(totals.additions)
                                  .arg(totals.additions == 1 ? QString() : QStringLiteral("s"))
                                  .arg(totals.deletions)
                                  .arg(totals.deletions == 1 ? QString() : QStringLiteral("s"));
    return text;
}

WorktreeRunMark worktreeRunMark(const Worktree& worktree, const QList<Chat>& chats, bool unread)
{
    const auto any = [&](ChatStatus status) {
        return std::any_of(chats.begin(), chats.end(), [status](const Chat& chat) { return chat.status == status; });
    };
    // One failed chat outranks others that are still running.
    if (worktree.status == WorktreeStatus::error || any(ChatStatus::failed))
        return WorktreeRunMark::failed;
    if (worktree.status == WorktreeStatus::provisioning || any(ChatStatus::running))
        return WorktreeRunMark::running;
    if (any(ChatStatus::queued))
        return WorktreeRunMark::queued;
    return unread ? WorktreeRunMark::unread : WorktreeRunMark::none;
}

QString worktreeTitle(const Worktree& worktree)
{
    return worktree.name.isEmpty() ? worktree.branch : worktree.name;
}

namespace {

// The first user-perceived character that starts with a letter or a number.
std::optional<QString> firstLetterOrNumber(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        // Falling back to the end of the text keeps start moving forward, so the loop ends.
        if (end < 0)
            end = text.size();
        const QString grapheme = text.mid(start, end - start);
        // The base character decides, but the whole grapheme is returned, so an "e" with a
        // combining accent keeps its accent.
        const char32_t base = grapheme.toUcs4().value(0);
        if (QChar::isLetterOrNumber(base))
            return grapheme;
        start = end;
    }
    return std::nullopt;
}

} // namespace

QString repoMonogram(const QString& name, const std::optional<QString>& githubFullName)
{
    const QString full = githubFullName.value_or(QString());
    const QStringList pieces = full.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString last = pieces.isEmpty() ? QString() : pieces.last();
    // With the name "--", "acme/web" gives "W" from its last piece; "acme/--" falls through to the
    // full name and gives "A".
    for (const QString& candidate : { name, last, full }) {
        if (const auto found = firstLetterOrNumber(candidate))
            return found->toUpper();
    }
    return QStringLiteral("#");
}

} // namespace zelmor
