#pragma once

#include "models/Chat.h"
#include "models/Repo.h"
#include "models/Worktree.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace zelmor {

// The state a home row shows for a task, derived from the task and its chats.
// Archived tasks have no case of their own: the row draws them itself.
enum class HomeTaskState { running, queued, error, provisioning, ready };

namespace HomeTaskStates {
// First rule that applies: an errored task; a task without chats (provisioning
// or ready); a failed chat; a provisioning task; a running chat; a queued
// chat; ready.
HomeTaskState derive(const Worktree& worktree, const QList<Chat>& chats);
} // namespace HomeTaskStates

// What narrows the home list. The query is kept as typed (untrimmed), so a
// trailing space makes a different filter.
struct HomeListFilter {
    QString query;
    std::optional<QString> repoId;
    bool showArchived = true;
    bool operator==(const HomeListFilter&) const = default;
};

// One day section of the home list; identified by its title.
struct HomeListSection {
    QString title;
    QList<Worktree> worktrees;
    // The section's tasks after filtering, also when collapsed or cut short.
    int count = 0;
    bool operator==(const HomeListSection&) const = default;
};

namespace HomeList {

// The starts of today and of the six days before it (local midnights, in
// decreasing order), for titling times by day.
struct DayBoundaries {
    QList<qint64> starts; // always 7 entries
    int currentYear = 0;
    QTimeZone zone;

    // "Today" (also for the future), "Yesterday", "2 days ago" … "6 days
    // ago", else the date: "Mon 3 Mar", with " 2024" for another year.
    QString title(qint64 time) const;
};

// The task's activity time: the archive time of an archived task (its
// creation time without one); the creation time of a task without chats;
// else the latest of its chats' last event (or creation) times.
qint64 rowTimestamp(const Worktree& worktree, const QList<Chat>& chats);

DayBoundaries dayBoundaries(qint64 now, const QTimeZone& zone);

// Every row in a day section: newest first, equal times by id (by character
// codes), consecutive equal titles in one section.
QList<HomeListSection> daySections(
    const QList<Worktree>& rows, const std::function<qint64(const Worktree&)>& stamp, const DayBoundaries& days);

struct VisibleSections {
    QList<HomeListSection> sections;
    bool truncated = false;
};

// The sections to draw within a budget of rows; collapsed sections cost
// nothing and show their header alone.
VisibleSections visibleSections(const QList<HomeListSection>& sections, int budget, const QSet<QString>& collapsed);

// Height of a home task row.
inline constexpr double rowHeight = 44;

// Rows of one page for a viewport of that height: the rows it shows, rounded
// up, plus 10; 10 for an empty or unknown height.
int rowsPerPage(double viewportHeight);
inline int rowBudget(double viewportHeight, int pages)
{
    return rowsPerPage(viewportHeight) * pages;
}

// Whether `text` holds `query` ignoring letter case.
bool matchesQuery(const QString& text, const QString& trimmedQuery);

} // namespace HomeList

// The home list's memo: keeps its last inputs and results and derives again
// only when an input differs by value.
class HomeListMemo {
public:
    const QHash<QString, Repo>& indexedRepos(const QList<Repo>& repos);
    const QList<HomeListSection>& filteredSections(const QList<Worktree>& worktrees, const QList<qint64>& stamps,
        const HomeListFilter& filter, const QHash<QString, Repo>& repoIndex, const HomeList::DayBoundaries& days);
    // Filters as `filteredSections` does but keeps the result as positions in
    // the task list; `visibleSections` then copies out only the tasks drawn.
    void applyFilter(const QList<Worktree>& worktrees, const QList<qint64>& stamps, const HomeListFilter& filter,
        const QHash<QString, Repo>& repoIndex, const HomeList::DayBoundaries& days);
    // What HomeList::visibleSections gives for the last filtered sections.
    HomeList::VisibleSections visibleSections(int budget, const QSet<QString>& collapsed) const;
    bool filteredEmpty() const { return m_spans.empty(); }

    // How often each was derived afresh (for tests and measures).
    int sectionComputations() const { return m_sectionComputations; }
    int indexComputations() const { return m_indexComputations; }

private:
    // The folded texts a query is looked for in, one set per task.
    struct SearchKeys {
        QString name;
        QString branch;
        QString repoName;
        QString sourceLabel;
    };

    void sortTasks(const QList<Worktree>& worktrees, const QList<qint64>& stamps, const HomeList::DayBoundaries& days);
    void foldSearchKeys(const QList<Worktree>& worktrees, const QHash<QString, Repo>& repoIndex);

    QList<Worktree> m_keyWorktrees;
    QList<qint64> m_keyStamps;
    std::optional<HomeListFilter> m_keyFilter;
    qint64 m_keyToday = std::numeric_limits<qint64>::min();
    // The last filtered sections, each a run of `matched()`.
    struct Span {
        qsizetype title;
        size_t begin;
        size_t end;
    };
    std::vector<Span> m_spans;
    // The same sections with their tasks copied, made when asked for.
    QList<HomeListSection> m_sections;
    bool m_sectionsMade = false;
    QList<Repo> m_keyRepos;
    QHash<QString, Repo> m_repoIndex;
    bool m_hasRepoIndex = false;
    int m_sectionComputations = 0;
    int m_indexComputations = 0;

    // Every task newest first (indices into the task list) with its day
    // title, kept while the tasks, their times and the day stay the same.
    QList<Worktree> m_sortedWorktrees;
    std::vector<qsizetype> m_order;
    std::vector<qsizetype> m_titleOfPosition;
    QStringList m_titles;
    bool m_sorted = false;
    // The folded search texts, kept while the tasks and the repositories stay
    // the same.
    QList<Worktree> m_foldedWorktrees;
    QHash<QString, Repo> m_foldedIndex;
    std::vector<SearchKeys> m_searchKeys;
    bool m_folded = false;
    // The positions recent filters kept, the last one first, while the tasks,
    // their order and the repositories stay the same: a query that grows
    // searches only what a shorter one kept, and one typed before (a deleted
    // letter) is taken as it was.
    struct KeptSearch {
        QString query; // trimmed and folded
        std::optional<QString> repoId;
        bool showArchived = true;
        std::vector<qsizetype> positions;
    };
    static constexpr size_t keptSearchCount = 8;
    const std::vector<qsizetype>& matched() const { return m_searches.front().positions; }
    std::vector<KeptSearch> m_searches;
    // The positions of the search let go last, reused so a keystroke allocates nothing.
    std::vector<qsizetype> m_spareBuffer;
};

// A task's age as long text ("just now", "5 minutes ago", "3 hours ago",
// "2 days ago", then the abbreviated date) and as short text ("now", "5m",
// "3h", "2d", then the day and abbreviated month). From a week on the date
// follows the locale's order of day and month: "Mar 3, 2025" and "Mar 3" in
// American English, "3 Mar 2025" and "3 Mar" in British English.
QString homeRelativeTimeText(qint64 time, qint64 now, const QTimeZone& zone, const QLocale& locale = QLocale());
QString homeCompactRelativeTime(qint64 time, qint64 now, const QTimeZone& zone, const QLocale& locale = QLocale());

} // namespace zelmor
