/*
 * Holds the home screen's filter, paging and collapse state and turns it, with the data behind the
 * ports, into the sections to draw. The filter setters store a value and end in
 * filterMayHaveChanged(), which goes back to page one when the effective filter differs and then
 * signals. listing() stamps the tasks with their activity times, has the memo filter them, then
 * copies out those within the row budget; each step needs the one before. The ports are a QPointer
 * that turns null when they are destroyed, so the public methods check it first.
 */
#include "features/home/HomeArea.h"

namespace zelmor {

HomeArea::HomeArea(HomePorts* ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
{
    m_lastFilter = currentFilter();
    if (!m_ports)
        return;
    connect(m_ports, &HomePorts::listInputsChanged, this, [this] {
        // A repository that came or went can change what the project filter means.
        const HomeListFilter filter = currentFilter();
        // An ordinary update of tasks keeps the pages already opened. If the chosen repository
        // disappears, though, the filter falls back to all projects and the counter restarts.
        if (filter != m_lastFilter) {
            m_lastFilter = filter;
            m_session.pages = 1;
        }
        emit changed();
    });
    connect(m_ports, &HomePorts::sessionEnded, this, [this] {
        // Replaces the memo and stamps too, so references taken from the memo end here. The
        // archived setting lives in the ports and is read again below.
        m_session = Session();
        m_lastFilter = currentFilter();
        emit filterChanged();
        emit changed();
    });
}

HomeArea::~HomeArea() = default;

HomeArea::Content HomeArea::content() const
{
    // Loading is tested first, because an empty repository list means nothing until then.
    if (!m_ports || !m_ports->isLoaded())
        return Content::loading;
    if (m_ports->repos().isEmpty())
        return Content::noRepositories;
    if (m_ports->worktrees().isEmpty())
        return Content::noTasks;
    return Content::list;
}

bool HomeArea::showArchived() const
{
    if (!m_ports)
        return true;
    const QVariant value = m_ports->setting(showArchivedKey);
    return value.isValid() ? value.toBool() : true;
}

void HomeArea::setSearchText(const QString& text)
{
    if (text == m_session.searchText)
        return;
    m_session.searchText = text;
    filterMayHaveChanged();
}

void HomeArea::setProjectFilter(const QString& repoId)
{
    if (repoId == m_session.projectFilter)
        return;
    m_session.projectFilter = repoId;
    filterMayHaveChanged();
}

void HomeArea::setShowArchived(bool show)
{
    // Compares with the effective value, so asking for true while nothing is stored writes
    // nothing.
    if (!m_ports || show == showArchived())
        return;
    m_ports->setSetting(showArchivedKey, show);
    filterMayHaveChanged();
}

void HomeArea::setSectionExpanded(const QString& title, bool expanded)
{
    // Collapsing goes by title, so a collapsed "Today" stays collapsed when the next day begins.
    if (expanded == !m_session.collapsed.contains(title))
        return;
    if (expanded)
        m_session.collapsed.remove(title);
    else
        m_session.collapsed.insert(title);
    emit changed();
}

void HomeArea::showMorePages()
{
    ++m_session.pages;
    emit changed();
}

void HomeArea::clearFilters()
{
    m_session.searchText.clear();
    m_session.projectFilter.clear();
    if (m_ports && !showArchived())
        m_ports->setSetting(showArchivedKey, true);
    filterMayHaveChanged();
}

void HomeArea::filterMayHaveChanged()
{
    const HomeListFilter filter = currentFilter();
    // Compares what the filter means, not what was stored: picking an id that no repository has
    // leaves repoId unset, so the pages stay, yet both signals still go out.
    if (filter != m_lastFilter) {
        m_lastFilter = filter;
        m_session.pages = 1;
    }
    emit filterChanged();
    emit changed();
}

HomeListFilter HomeArea::currentFilter() const
{
    HomeListFilter filter;
    filter.query = m_session.searchText;
    filter.showArchived = showArchived();
    if (m_ports) {
        for (const Repo& repo : m_ports->repos()) {
            if (repo.id == m_session.projectFilter) {
                filter.repoId = repo.id;
                break;
            }
        }
    }
    return filter;
}

HomeArea::Listing HomeArea::listing(double viewportHeight)
{
    Listing result;
    if (!m_ports)
        return result;
    result.filter = currentFilter();
    // Hiding archived tasks does not count as an active filter, nor does a query of spaces.
    result.filterActive = !result.filter.query.trimmed().isEmpty() || result.filter.repoId.has_value();

    const QList<Worktree>& worktrees = m_ports->worktrees();
    const QHash<QString, Repo>& index = m_session.memo->indexedRepos(m_ports->repos());
    // Must come before applyFilter, which pairs the stamps with the tasks by position.
    stampTasks();
    const HomeList::DayBoundaries days = HomeList::dayBoundaries(m_ports->nowMilliseconds(), m_ports->timeZone());
    // Only the tasks drawn are copied out of the filtered list.
    m_session.memo->applyFilter(worktrees, m_session.stamps, result.filter, index, days);
    result.budget = HomeList::rowBudget(viewportHeight, m_session.pages);
    HomeList::VisibleSections visible = m_session.memo->visibleSections(result.budget, m_session.collapsed);
    result.visible = std::move(visible.sections);
    result.truncated = visible.truncated;
    result.filteredEmpty = m_session.memo->filteredEmpty();
    // allArchived also holds for an empty task list.
    result.noActiveTasks = !result.filterActive && m_session.allArchived;
    return result;
}

void HomeArea::stampTasks()
{
    const QList<Worktree>& worktrees = m_ports->worktrees();
    const QMap<QString, QList<Chat>>& chats = m_ports->chatsByWorktree();
    // Both inputs are compared by value; the kept copies share their data with the originals until
    // either changes, which keeps this check short.
    if (m_session.stamped && m_session.stampedWorktrees == worktrees && m_session.stampedChats == chats)
        return;
    static const QList<Chat> noChats;
    QList<qint64> stamps;
    stamps.reserve(worktrees.size());
    bool allArchived = true;
    for (const Worktree& worktree : worktrees) {
        const auto found = chats.constFind(worktree.id);
        stamps.append(HomeList::rowTimestamp(worktree, found != chats.constEnd() ? *found : noChats));
        allArchived = allArchived && worktree.status == WorktreeStatus::archived;
    }
    // An unchanged list keeps sharing its data, so the memo compares it at once.
    if (stamps != m_session.stamps)
        m_session.stamps = std::move(stamps);
    m_session.allArchived = allArchived;
    m_session.stampedWorktrees = worktrees;
    m_session.stampedChats = chats;
    m_session.stamped = true;
}

std::optional<Repo> HomeArea::repoOf(const Worktree& worktree)
{
    if (!m_ports)
        return std::nullopt;
    // Shares the index with listing(), so asking for each row does not rebuild it. The result is a
    // copy and outlives the index.
    const QHash<QString, Repo>& index = m_session.memo->indexedRepos(m_ports->repos());
    const auto found = index.constFind(worktree.repoId);
    if (found == index.constEnd())
        return std::nullopt;
    return *found;
}

QList<Chat> HomeArea::chatsOf(const Worktree& worktree) const
{
    return m_ports ? m_ports->chatsByWorktree().value(worktree.id) : QList<Chat>();
}

void HomeArea::newTask()
{
    if (m_ports)
        m_ports->presentCreateTask(
            m_ports->repos().isEmpty() ? QString() : m_ports->repos().first().id, QStringLiteral("task"));
}

void HomeArea::connectRepository()
{
    if (m_ports)
        m_ports->presentCreateTask(QString(), QStringLiteral("repository"));
}

void HomeArea::newTaskInRepo(const QString& repoId)
{
    if (m_ports)
        m_ports->presentCreateTask(repoId, QStringLiteral("task"));
}

void HomeArea::openTask(const Worktree& worktree)
{
    if (m_ports)
        m_ports->selectWorktree(worktree);
}

void HomeArea::archiveTask(const Worktree& worktree)
{
    if (m_ports && m_ports->canArchive(worktree))
        m_ports->archiveWorktree(worktree);
}

void HomeArea::restoreTask(const Worktree& worktree)
{
    if (m_ports)
        m_ports->restoreWorktree(worktree);
}

} // namespace zelmor
