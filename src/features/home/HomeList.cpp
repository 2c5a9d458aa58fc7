#include "features/home/HomeList.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>

namespace zelmor {

namespace {

const char* const weekdayNames[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
const char* const monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

QDate localDate(qint64 time, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(time, zone).date();
}

QString monthName(int month)
{
    return QString::fromLatin1(monthNames[(month >= 1 && month <= 12 ? month : 1) - 1]);
}

// The local day holding `time`, as [from, until).
void dayRange(qint64 time, const HomeList::DayBoundaries& days, qint64& from, qint64& until)
{
    if (days.starts.size() == 7 && time >= days.starts[6]) {
        if (time >= days.starts[0]) {
            from = days.starts[0];
            until = std::numeric_limits<qint64>::max();
            return;
        }
        for (int k = 1; k < 7; ++k) {
            if (time >= days.starts[k]) {
                from = days.starts[k];
                until = days.starts[k - 1];
                return;
            }
        }
    }
    const QDate date = localDate(time, days.zone);
    const QDateTime start = date.startOfDay(days.zone);
    const QDateTime end = date.addDays(1).startOfDay(days.zone);
    if (!start.isValid() || !end.isValid() || start.toMSecsSinceEpoch() > time || end.toMSecsSinceEpoch() <= time) {
        // No usable day: make the next title afresh.
        from = time;
        until = time + 1;
        return;
    }
    from = start.toMSecsSinceEpoch();
    until = days.starts.size() == 7 ? std::min(end.toMSecsSinceEpoch(), days.starts[6]) : end.toMSecsSinceEpoch();
}

} // namespace

HomeTaskState HomeTaskStates::derive(const Worktree& worktree, const QList<Chat>& chats)
{
    if (worktree.status == WorktreeStatus::error)
        return HomeTaskState::error;
    if (chats.isEmpty())
        return worktree.status == WorktreeStatus::provisioning ? HomeTaskState::provisioning : HomeTaskState::ready;
    const auto any = [&chats](ChatStatus status) {
        return std::any_of(chats.begin(), chats.end(), [status](const Chat& chat) { return chat.status == status; });
    };
    if (any(ChatStatus::failed))
        return HomeTaskState::error;
    if (worktree.status == WorktreeStatus::provisioning)
        return HomeTaskState::provisioning;
    if (any(ChatStatus::running))
        return HomeTaskState::running;
    if (any(ChatStatus::queued))
        return HomeTaskState::queued;
    return HomeTaskState::ready;
}

namespace HomeList {

qint64 rowTimestamp(const Worktree& worktree, const QList<Chat>& chats)
{
    if (worktree.status == WorktreeStatus::archived)
        return worktree.archivedAt.value_or(worktree.createdAt);
    if (chats.isEmpty())
        return worktree.createdAt;
    qint64 latest = std::numeric_limits<qint64>::min();
    for (const Chat& chat : chats)
        latest = std::max(latest, chat.lastEventAt.value_or(chat.createdAt));
    return latest;
}

DayBoundaries dayBoundaries(qint64 now, const QTimeZone& zone)
{
    DayBoundaries days;
    days.zone = zone;
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(now, zone);
    const QDate today = instant.date();
    const QDateTime todayStart = today.startOfDay(zone);
    days.starts.reserve(7);
    for (int k = 0; k < 7; ++k) {
        const QDateTime start = today.addDays(-k).startOfDay(zone);
        days.starts.append((start.isValid() ? start : todayStart).toMSecsSinceEpoch());
    }
    days.currentYear = today.year();
    return days;
}

QString DayBoundaries::title(qint64 time) const
{
    if (starts.size() == 7) {
        if (time >= starts[0])
            return QStringLiteral("Today");
        if (time >= starts[1])
            return QStringLiteral("Yesterday");
        for (int k = 2; k < 7; ++k) {
            if (time >= starts[k])
                return QString::number(k) + QStringLiteral(" days ago");
        }
    }
    // Seconds, as the titles count in whole seconds.
    const qint64 seconds = time / 1000;
    const QDate date = localDate(seconds * 1000, zone);
    const int weekday = date.isValid() ? date.dayOfWeek() % 7 : 0; // Sunday first
    QString title = QString::fromLatin1(weekdayNames[weekday]) + QLatin1Char(' ')
        + QString::number(date.isValid() ? date.day() : 1) + QLatin1Char(' ')
        + monthName(date.isValid() ? date.month() : 1);
    if (date.isValid() && date.year() != currentYear)
        title += QLatin1Char(' ') + QString::number(date.year());
    return title;
}

QList<HomeListSection> daySections(
    const QList<Worktree>& rows, const std::function<qint64(const Worktree&)>& stamp, const DayBoundaries& days)
{
    struct Pair {
        qint64 time;
        const Worktree* worktree;
    };
    std::vector<Pair> pairs;
    pairs.reserve(size_t(rows.size()));
    for (const Worktree& row : rows)
        pairs.push_back({ stamp(row), &row });
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        if (a.time != b.time)
            return a.time > b.time;
        return QString::compare(a.worktree->id, b.worktree->id, Qt::CaseSensitive) < 0;
    });
    QList<HomeListSection> sections;
    // The title holds over one local day: it is made again only when a time
    // leaves the day of the last one.
    qint64 dayFrom = std::numeric_limits<qint64>::max();
    qint64 dayUntil = std::numeric_limits<qint64>::min();
    QString title;
    for (const Pair& pair : pairs) {
        if (pair.time < dayFrom || pair.time >= dayUntil) {
            title = days.title(pair.time);
            dayRange(pair.time, days, dayFrom, dayUntil);
        }
        if (!sections.isEmpty() && sections.last().title == title) {
            sections.last().worktrees.append(*pair.worktree);
        } else {
            HomeListSection section;
            section.title = title;
            section.worktrees.append(*pair.worktree);
            sections.append(std::move(section));
        }
    }
    for (HomeListSection& section : sections)
        section.count = int(section.worktrees.size());
    return sections;
}

VisibleSections visibleSections(const QList<HomeListSection>& sections, int budget, const QSet<QString>& collapsed)
{
    VisibleSections result;
    int remaining = budget;
    for (const HomeListSection& section : sections) {
        if (collapsed.contains(section.title)) {
            if (remaining > 0)
                result.sections.append({ section.title, {}, section.count });
            continue;
        }
        if (remaining <= 0) {
            result.truncated = true;
            break;
        }
        const int taken = std::min(remaining, int(section.worktrees.size()));
        if (taken < section.worktrees.size())
            result.truncated = true;
        result.sections.append({ section.title, section.worktrees.mid(0, taken), section.count });
        remaining -= taken;
    }
    return result;
}

int rowsPerPage(double viewportHeight)
{
    if (viewportHeight > 0 && std::isfinite(viewportHeight))
        return int(std::ceil(viewportHeight / rowHeight)) + 10;
    return 10;
}

bool matchesQuery(const QString& text, const QString& trimmedQuery)
{
    return text.contains(trimmedQuery, Qt::CaseInsensitive);
}

} // namespace HomeList

const QHash<QString, Repo>& HomeListMemo::indexedRepos(const QList<Repo>& repos)
{
    if (m_hasRepoIndex && repos == m_keyRepos)
        return m_repoIndex;
    ++m_indexComputations;
    m_repoIndex.clear();
    m_repoIndex.reserve(repos.size());
    for (const Repo& repo : repos) {
        if (!m_repoIndex.contains(repo.id))
            m_repoIndex.insert(repo.id, repo);
    }
    m_keyRepos = repos;
    m_hasRepoIndex = true;
    return m_repoIndex;
}

const QList<HomeListSection>& HomeListMemo::filteredSections(const QList<Worktree>& worktrees,
    const QList<qint64>& stamps, const HomeListFilter& filter, const QHash<QString, Repo>& repoIndex,
    const HomeList::DayBoundaries& days)
{
    const qint64 today = days.starts.isEmpty() ? std::numeric_limits<qint64>::min() : days.starts.first();
    if (m_keyFilter && *m_keyFilter == filter && m_keyToday == today && m_keyStamps == stamps
        && m_keyWorktrees == worktrees)
        return m_sections;
    ++m_sectionComputations;

    QHash<QString, qint64> times;
    times.reserve(worktrees.size());
    for (qsizetype i = 0; i < worktrees.size() && i < stamps.size(); ++i)
        times.insert(worktrees[i].id, stamps[i]);

    const QString query = filter.query.trimmed();
    QList<Worktree> kept;
    kept.reserve(worktrees.size());
    for (const Worktree& worktree : worktrees) {
        if (!filter.showArchived && worktree.status == WorktreeStatus::archived)
            continue;
        if (filter.repoId && worktree.repoId != *filter.repoId)
            continue;
        if (!query.isEmpty()) {
            bool found = HomeList::matchesQuery(worktree.name, query) || HomeList::matchesQuery(worktree.branch, query);
            if (!found) {
                const auto repo = repoIndex.constFind(worktree.repoId);
                found = repo != repoIndex.constEnd() && HomeList::matchesQuery(repo->name, query);
            }
            if (!found && worktree.source)
                found = HomeList::matchesQuery(worktree.source->label, query);
            if (!found)
                continue;
        }
        kept.append(worktree);
    }
    m_sections = HomeList::daySections(
        kept, [&times](const Worktree& worktree) { return times.value(worktree.id, worktree.createdAt); }, days);
    m_keyWorktrees = worktrees;
    m_keyStamps = stamps;
    m_keyFilter = filter;
    m_keyToday = today;
    return m_sections;
}

QString repoRemotePath(const QString& gitUrl)
{
    const QUrl url(gitUrl, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        QString path = url.path(QUrl::FullyDecoded);
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.isEmpty())
            return path;
    }
    if (gitUrl.contains(QLatin1Char(':')) && gitUrl.contains(QLatin1Char('@'))
        && !gitUrl.contains(QStringLiteral("://"))) {
        const QString rest = gitUrl.mid(gitUrl.indexOf(QLatin1Char(':')) + 1);
        if (!rest.isEmpty())
            return rest;
    }
    return gitUrl;
}

QString appVersionString(const QVariantMap& info)
{
    const auto text = [&info](const char* key) {
        const QVariant value = info.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("\u2014");
    };
    return text("CFBundleShortVersionString") + QStringLiteral(" (") + text("CFBundleVersion") + QLatin1Char(')');
}

QString homeRelativeTimeText(qint64 time, qint64 now, const QTimeZone& zone)
{
    const qint64 age = (now - time) / 1000;
    if (age < 60)
        return QStringLiteral("just now");
    if (age < 3600)
        return QString::number(age / 60) + QStringLiteral(" minutes ago");
    if (age < 86400)
        return QString::number(age / 3600) + QStringLiteral(" hours ago");
    if (age < 7 * 86400)
        return QString::number(age / 86400) + QStringLiteral(" days ago");
    const QDate date = localDate(time, zone);
    return monthName(date.month()) + QLatin1Char(' ') + QString::number(date.day()) + QStringLiteral(", ")
        + QString::number(date.year());
}

QString homeCompactRelativeTime(qint64 time, qint64 now, const QTimeZone& zone)
{
    const qint64 age = (now - time) / 1000;
    if (age < 60)
        return QStringLiteral("now");
    if (age < 3600)
        return QString::number(age / 60) + QLatin1Char('m');
    if (age < 86400)
        return QString::number(age / 3600) + QLatin1Char('h');
    if (age < 7 * 86400)
        return QString::number(age / 86400) + QLatin1Char('d');
    const QDate date = localDate(time, zone);
    return QString::number(date.day()) + QLatin1Char(' ') + monthName(date.month());
}

} // namespace zelmor
