/*
 * Derives what the home list shows: a task's state and activity time, its day section, the
 * filtered and cut list, and its age as text. dayBoundaries() fixes the seven latest local
 * midnights, from which both the titles and the day ranges come. The memo works in layers, sorting
 * tasks into m_order, filtering them into kept positions and grouping those into spans, and redoes
 * a layer only when its inputs differ. applyFilter() must run before the memo's visibleSections(),
 * which reads the spans it left. Tasks are copied out only at the end, for the sections asked for.
 */
#include "features/home/HomeList.h"

#include <QDateTime>
#include <QLocale>
#include <QStringMatcher>
#include <QUrl>

#include <algorithm>

namespace zelmor {

namespace {

// Indexed from Sunday as 0. These names are fixed English and do not follow the locale, unlike the
// dates in the age texts.
const char* const weekdayNames[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
const char* const monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

QDate localDate(qint64 time, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(time, zone).date();
}

// Whether the locale writes the day of the month before the month: the
// first day or month field of its long date pattern, quoted text and the
// weekday ("dddd") skipped.
bool dayBeforeMonth(const QLocale& locale)
{
    // In "dddd, MMMM d, yyyy" the run of four d's is the weekday and is passed over, then M is met
    // and the answer is false. In "dddd, d MMMM yyyy" the single d comes first and the answer is
    // true.
    const QString pattern = locale.dateFormat(QLocale::LongFormat);
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            // Without this jump the d in a quoted word such as 'de' would be taken for the day
            // field. A quote that is never closed ends the scan.
            const qsizetype close = pattern.indexOf(u'\'', i + 1);
            i = close < 0 ? pattern.size() : close + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        if (c == u'M')
            return false;
        if (c == u'd' && run <= 2)
            return true;
        i += run;
    }
    return true;
}

// Seconds since 1970 rounded down, so that a moment before 1970 stays in its own day.
qint64 floorSeconds(qint64 time)
{
    // Division truncates towards zero, so -1 ms would land in second 0; the correction makes it
    // -1. Exactly -1000 ms has no remainder and stays -1.
    return time / 1000 - (time % 1000 < 0 ? 1 : 0);
}

QString monthName(int month)
{
    return QString::fromLatin1(monthNames[(month >= 1 && month <= 12 ? month : 1) - 1]);
}

// The local day holding `time`, as [from, until).
void dayRange(qint64 time, const HomeList::DayBoundaries& days, qint64& from, qint64& until)
{
    // Times from the oldest boundary on are answered from the list alone, without any calendar
    // work.
    if (days.starts.size() == 7 && time >= days.starts[6]) {
        if (time >= days.starts[0]) {
            from = days.starts[0];
            // No upper end, because title() calls future times "Today" as well.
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
    // Older than the boundaries: the day is worked out from the calendar, as its length can differ
    // from 24 hours.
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
    // The range must not reach past the oldest boundary, where titles change from a date to a
    // number of days.
    until = days.starts.size() == 7 ? std::min(end.toMSecsSinceEpoch(), days.starts[6]) : end.toMSecsSinceEpoch();
}

} // namespace

HomeTaskState HomeTaskStates::derive(const Worktree& worktree, const QList<Chat>& chats)
{
    // The order of the tests is the priority. A provisioning task with a running chat shows
    // provisioning, but one with a failed chat shows error.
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
    // The lowest value lets the first chat win. The empty list has already returned, so this start
    // value is not mistaken for a result.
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
        // Steps back by calendar date rather than by 24 hours, since a day with a clock change has
        // 23 or 25. An invalid start is replaced so that the list keeps the seven entries its
        // readers test for.
        const QDateTime start = today.addDays(-k).startOfDay(zone);
        days.starts.append((start.isValid() ? start : todayStart).toMSecsSinceEpoch());
    }
    days.currentYear = today.year();
    return days;
}

QString DayBoundaries::title(qint64 time) const
{
    if (starts.size() == 7) {
        // Only the lower bound is tested, so a time in the future is "Today" too.
        if (time >= starts[0])
            return QStringLiteral("Today");
        if (time >= starts[1])
            return QStringLiteral("Yesterday");
        // Boundaries run from newest to oldest, so the first one reached names the day. If today
        // is Wednesday, Sunday 15:00 lies before Monday's start but after Sunday's, starts[3], and
        // gives "3 days ago".
        for (int k = 2; k < 7; ++k) {
            if (time >= starts[k])
                return QString::number(k) + QStringLiteral(" days ago");
        }
    }
    // Whole seconds, as the titles count them.
    const QDate date = localDate(floorSeconds(time) * 1000, zone);
    // Qt numbers Monday 1 to Sunday 7, so the remainder turns Sunday into 0 and leaves the rest.
    // An invalid date falls back to "Sun 1 Jan".
    const int weekday = date.isValid() ? date.dayOfWeek() % 7 : 0; // Sunday first
    QString title = QString::fromLatin1(weekdayNames[weekday]) + QLatin1Char(' ')
        + QString::number(date.isValid() ? date.day() : 1) + QLatin1Char(' ')
        + monthName(date.isValid() ? date.month() : 1);
    // The year keeps equal dates of different years apart, which matters because sections are
    // identified by title.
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
    // Each time is asked for once, here, and not again during the sort. The pointers refer into
    // `rows`, which stays unchanged until the sections are filled.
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
    // The range starts inverted, so the first time falls outside it and makes a title.
    qint64 dayUntil = std::numeric_limits<qint64>::min();
    QString title;
    for (const Pair& pair : pairs) {
        if (pair.time < dayFrom || pair.time >= dayUntil) {
            title = days.title(pair.time);
            dayRange(pair.time, days, dayFrom, dayUntil);
        }
        // Looking at the last section is enough, because sorting has put the times of one day next
        // to each other.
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
        // A collapsed section is skipped without ending the loop, so an open section after it can
        // still mark the list as truncated. Once the budget is spent its header is left out as
        // well.
        if (collapsed.contains(section.title)) {
            if (remaining > 0)
                result.sections.append({ section.title, {}, section.count });
            continue;
        }
        if (remaining <= 0) {
            result.truncated = true;
            break;
        }
        // With a budget of 5 and sections of 3 and 4 tasks, the first is taken whole and the
        // second gives 2, marked truncated with its count still 4. A budget of 7 fits both exactly
        // and nothing is truncated.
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
    // NaN fails the first test and infinity the second, so neither reaches the conversion to int.
    // A height of 600 gives 600 / 44 = 13.6, rounded up to 14, plus 10 makes 24.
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
    // The flag tells an index never built from one built for an empty list. The returned reference
    // is to the member, so a later call with other repositories changes what it shows.
    if (m_hasRepoIndex && repos == m_keyRepos)
        return m_repoIndex;
    ++m_indexComputations;
    m_repoIndex.clear();
    m_repoIndex.reserve(repos.size());
    for (const Repo& repo : repos) {
        // The first repository with an id wins.
        if (!m_repoIndex.contains(repo.id))
            m_repoIndex.insert(repo.id, repo);
    }
    m_keyRepos = repos;
    m_hasRepoIndex = true;
    return m_repoIndex;
}

void HomeListMemo::sortTasks(
    const QList<Worktree>& worktrees, const QList<qint64>& stamps, const HomeList::DayBoundaries& days)
{
    // A task's time is looked up by its id, so tasks sharing an id share the last one's time.
    QHash<QString, qint64> times;
    times.reserve(worktrees.size());
    // A task without a stamp, when the stamps run short, falls back to its creation time below.
    for (qsizetype i = 0; i < worktrees.size() && i < stamps.size(); ++i)
        times.insert(worktrees[i].id, stamps[i]);
    // Times are laid out by task index, so the sort does not look up the hash at each comparison.
    std::vector<qint64> time(size_t(worktrees.size()));
    for (qsizetype i = 0; i < worktrees.size(); ++i)
        time[size_t(i)] = times.value(worktrees[i].id, worktrees[i].createdAt);

    m_order.resize(size_t(worktrees.size()));
    for (qsizetype i = 0; i < worktrees.size(); ++i)
        m_order[size_t(i)] = i;
    // Being stable, the sort leaves tasks equal in both time and id in their input order.
    std::stable_sort(m_order.begin(), m_order.end(), [&](qsizetype a, qsizetype b) {
        if (time[size_t(a)] != time[size_t(b)])
            return time[size_t(a)] > time[size_t(b)];
        return QString::compare(worktrees[a].id, worktrees[b].id, Qt::CaseSensitive) < 0;
    });

    // The title holds over one local day: it is made again only when a time
    // leaves the day of the last one.
    m_titles.clear();
    m_titleOfPosition.resize(m_order.size());
    qint64 dayFrom = std::numeric_limits<qint64>::max();
    qint64 dayUntil = std::numeric_limits<qint64>::min();
    for (size_t position = 0; position < m_order.size(); ++position) {
        const qint64 at = time[size_t(m_order[position])];
        if (at < dayFrom || at >= dayUntil) {
            const QString title = days.title(at);
            // Titles for the order Today, Today, Yesterday are stored as two entries, and the
            // positions then hold 0, 0, 1.
            if (m_titles.isEmpty() || m_titles.last() != title)
                m_titles.append(title);
            dayRange(at, days, dayFrom, dayUntil);
        }
        m_titleOfPosition[position] = m_titles.size() - 1;
    }
    m_sortedWorktrees = worktrees;
    m_sorted = true;
}

void HomeListMemo::foldSearchKeys(const QList<Worktree>& worktrees, const QHash<QString, Repo>& repoIndex)
{
    m_searchKeys.clear();
    m_searchKeys.reserve(size_t(worktrees.size()));
    for (const Worktree& worktree : worktrees) {
        SearchKeys keys;
        // Folding once here lets each query run as a plain case-sensitive search.
        keys.name = worktree.name.toCaseFolded();
        keys.branch = worktree.branch.toCaseFolded();
        const auto repo = repoIndex.constFind(worktree.repoId);
        if (repo != repoIndex.constEnd())
            keys.repoName = repo->name.toCaseFolded();
        if (worktree.source)
            keys.sourceLabel = worktree.source->label.toCaseFolded();
        // One entry per task, even when its repository is unknown, because the keys are read by
        // task index.
        m_searchKeys.push_back(std::move(keys));
    }
    m_foldedWorktrees = worktrees;
    m_foldedIndex = repoIndex;
    m_folded = true;
}

const QList<HomeListSection>& HomeListMemo::filteredSections(const QList<Worktree>& worktrees,
    const QList<qint64>& stamps, const HomeListFilter& filter, const QHash<QString, Repo>& repoIndex,
    const HomeList::DayBoundaries& days)
{
    applyFilter(worktrees, stamps, filter, repoIndex, days);
    // applyFilter clears this flag whenever it derives anew, so a set flag means the copies still
    // fit the spans.
    if (m_sectionsMade)
        return m_sections;
    m_sections.clear();
    m_sections.reserve(qsizetype(m_spans.size()));
    for (const Span& span : m_spans) {
        HomeListSection section;
        section.title = m_titles[span.title];
        section.count = int(span.end - span.begin);
        section.worktrees.reserve(qsizetype(span.end - span.begin));
        // The lookup takes three steps: i indexes the kept positions, a position indexes m_order,
        // and that gives the index of the task.
        for (size_t i = span.begin; i < span.end; ++i)
            section.worktrees.append(m_keyWorktrees[m_order[size_t(matched()[i])]]);
        m_sections.append(std::move(section));
    }
    m_sectionsMade = true;
    return m_sections;
}

HomeList::VisibleSections HomeListMemo::visibleSections(int budget, const QSet<QString>& collapsed) const
{
    HomeList::VisibleSections result;
    int remaining = budget;
    // Before the first applyFilter there are no spans, so matched(), which needs a kept search, is
    // not reached.
    for (const Span& span : m_spans) {
        const QString& title = m_titles[span.title];
        const int count = int(span.end - span.begin);
        if (collapsed.contains(title)) {
            if (remaining > 0)
                result.sections.append({ title, {}, count });
            continue;
        }
        if (remaining <= 0) {
            result.truncated = true;
            break;
        }
        // The same rule of budget and truncation as HomeList::visibleSections, but only the tasks
        // taken are copied.
        const int taken = std::min(remaining, count);
        if (taken < count)
            result.truncated = true;
        HomeListSection section { title, {}, count };
        section.worktrees.reserve(taken);
        for (size_t i = span.begin; i < span.begin + size_t(taken); ++i)
            section.worktrees.append(m_keyWorktrees[m_order[size_t(matched()[i])]]);
        result.sections.append(std::move(section));
        remaining -= taken;
    }
    return result;
}

void HomeListMemo::applyFilter(const QList<Worktree>& worktrees, const QList<qint64>& stamps,
    const HomeListFilter& filter, const QHash<QString, Repo>& repoIndex, const HomeList::DayBoundaries& days)
{
    // Today's start stands for the whole set of boundaries: when it moves, every title may change.
    const qint64 today = days.starts.isEmpty() ? std::numeric_limits<qint64>::min() : days.starts.first();
    // The small values are compared first, so a changed filter is noticed before the lists are
    // looked at.
    if (m_keyFilter && *m_keyFilter == filter && m_keyToday == today && m_keyStamps == stamps
        && m_keyWorktrees == worktrees)
        return;
    ++m_sectionComputations;

    // Kept searches hold positions in the sorted order, so a new sort makes them meaningless and
    // they are dropped.
    if (!m_sorted || m_keyToday != today || m_keyStamps != stamps || m_sortedWorktrees != worktrees) {
        sortTasks(worktrees, stamps, days);
        m_searches.clear();
    }
    // Typing a space after "fix" makes a different filter but the same query here, so the kept
    // search is found again.
    const QString query = filter.query.trimmed().toCaseFolded();
    // Texts are folded only once something is searched for. New texts can match differently, so
    // earlier results go.
    if (!query.isEmpty() && (!m_folded || m_foldedWorktrees != worktrees || m_foldedIndex != repoIndex)) {
        foldSearchKeys(worktrees, repoIndex);
        m_searches.clear();
    }

    const auto sameChoices = [&filter](const KeptSearch& search) {
        return search.repoId == filter.repoId && search.showArchived == filter.showArchived;
    };
    const auto same = std::find_if(m_searches.begin(), m_searches.end(),
        [&](const KeptSearch& search) { return sameChoices(search) && search.query == query; });
    // The search in use must stand at the front, where matched() reads it. Choosing c from a, b, c
    // gives c, a, b, so the back is always the one unused longest.
    if (same != m_searches.end()) {
        // Typed before: what it kept holds still.
        std::rotate(m_searches.begin(), same, same + 1);
    } else {
        // A query holding a kept one keeps a subset of what that one kept:
        // the smallest such set is searched, else every task.
        const KeptSearch* narrowest = nullptr;
        // Whatever contains "login" also contains "log", so the tasks kept for "log" are enough to
        // search. The shorter text may sit anywhere in the query, and the project and archived
        // choices must be the same.
        for (const KeptSearch& search : m_searches) {
            if (sameChoices(search) && query.contains(search.query)
                && (!narrowest || search.positions.size() < narrowest->positions.size()))
                narrowest = &search;
        }
        const QStringMatcher matcher(query, Qt::CaseSensitive);
        // Takes a task index, not a position; both loops below translate through m_order first.
        const auto matches = [&](qsizetype index) {
            const Worktree& worktree = worktrees[index];
            if (!filter.showArchived && worktree.status == WorktreeStatus::archived)
                return false;
            if (filter.repoId && worktree.repoId != *filter.repoId)
                return false;
            // Must come before the keys are read, since they may not have been made for an empty
            // query.
            if (query.isEmpty())
                return true;
            const SearchKeys& keys = m_searchKeys[size_t(index)];
            return matcher.indexIn(keys.name) >= 0 || matcher.indexIn(keys.branch) >= 0
                || matcher.indexIn(keys.repoName) >= 0 || matcher.indexIn(keys.sourceLabel) >= 0;
        };
        std::vector<qsizetype> kept = std::move(m_spareBuffer);
        // The reused buffer still holds old positions; clearing drops them but keeps its memory.
        kept.clear();
        if (narrowest) {
            // Either loop visits positions in rising order, so the result stays newest first, as
            // the grouping into spans requires.
            for (const qsizetype position : narrowest->positions) {
                if (matches(m_order[size_t(position)]))
                    kept.push_back(position);
            }
        } else {
            for (size_t position = 0; position < m_order.size(); ++position) {
                if (matches(m_order[position]))
                    kept.push_back(qsizetype(position));
            }
        }
        // Runs only after the search above, because the entry dropped may be the very one
        // `narrowest` points to.
        if (m_searches.size() >= keptSearchCount) {
            m_spareBuffer = std::move(m_searches.back().positions);
            m_searches.pop_back();
        }
        m_searches.insert(
            m_searches.begin(), KeptSearch { query, filter.repoId, filter.showArchived, std::move(kept) });
    }
    const std::vector<qsizetype>& kept = matched();

    // Runs of kept positions under one title make the sections; consecutive
    // equal titles share one.
    m_spans.clear();
    // No title has index -1, so the first kept position opens a span and back() below has one to
    // extend.
    qsizetype lastTitle = -1;
    for (size_t i = 0; i < kept.size(); ++i) {
        const qsizetype title = m_titleOfPosition[size_t(kept[i])];
        // Kept positions 0, 1 and 4 with title indices 0, 0 and 2 give two spans, [0, 2) and [2,
        // 3). The texts are compared too, as filtering can bring two separate entries of equal
        // text together.
        if (title != lastTitle && (m_spans.empty() || m_titles[m_spans.back().title] != m_titles[title]))
            m_spans.push_back({ title, i, i });
        lastTitle = title;
        m_spans.back().end = i + 1;
    }
    m_sections.clear();
    m_sectionsMade = false;

    // The keys are stored last, because the sorting test above still needs the previous ones.
    // visibleSections() copies its tasks from this list.
    m_keyWorktrees = worktrees;
    m_keyStamps = stamps;
    m_keyFilter = filter;
    m_keyToday = today;
}

QString homeRelativeTimeText(qint64 time, qint64 now, const QTimeZone& zone, const QLocale& locale)
{
    // A time in the future gives a negative age and so reads "just now".
    const qint64 age = (now - time) / 1000;
    if (age < 60)
        return QStringLiteral("just now");
    if (age < 3600)
        return QString::number(age / 60) + QStringLiteral(" minutes ago");
    if (age < 86400)
        return QString::number(age / 3600) + QStringLiteral(" hours ago");
    // Counts elapsed time, not calendar days: a task from 23 hours ago can stand under "Yesterday"
    // and still read "23 hours ago". The last age counted in days is 604799 seconds, which gives
    // 6.
    if (age < 7 * 86400)
        return QString::number(age / 86400) + QStringLiteral(" days ago");
    const QDate date = localDate(time, zone);
    // Month names come from the locale here, as does the order of the fields.
    return locale.toString(date, dayBeforeMonth(locale) ? QStringLiteral("d MMM yyyy") : QStringLiteral("MMM d, yyyy"));
}

QString homeCompactRelativeTime(qint64 time, qint64 now, const QTimeZone& zone, const QLocale& locale)
{
    // The same limits as the long text, so both forms change unit at the same moment: 18000
    // seconds is "5h" here and "5 hours ago" there.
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
    // The short form carries no year, so dates a year apart read alike.
    return locale.toString(date, dayBeforeMonth(locale) ? QStringLiteral("d MMM") : QStringLiteral("MMM d"));
}

} // namespace zelmor
