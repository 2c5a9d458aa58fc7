/*
 * Drives a searchable picker of pull requests, branches and issues as a task's starting point.
 * prime() fills the lists from shared caches, sets the highlight and starts the loads; after that,
 * tab and search changes and finished loads go through publish(), which repairs the highlight when
 * the shown rows differ and emits changed(). Pull requests and branches are fetched whole and
 * filtered here, while the issue search is sent to the loader. Rows, folded texts and the last
 * match are cached, so code that replaces a list or the tab must call listChanged() before
 * publishing.
 */
#include "features/tasks/TaskStartPanelModel.h"

#include "core/CancellableSleep.h"
#include "core/SearchFolding.h"

#include <QPointer>

namespace zelmor {

namespace {

// Gates pull requests throughout: without this kind of authentication they are neither loaded nor
// listed, and emptyMessage() explains why.
bool isGitHubApp(const Repo& repo)
{
    return repo.auth == QLatin1String("github-app");
}

bool containsText(const QString& text, const QString& query)
{
    return text.contains(query, Qt::CaseInsensitive);
}

} // namespace

QString taskStartTabTitle(TaskStartTab tab)
{
    switch (tab) {
    case TaskStartTab::pullRequests:
        return QStringLiteral("Pull requests");
    case TaskStartTab::branches:
        return QStringLiteral("Branches");
    case TaskStartTab::issues:
        return QStringLiteral("Issues");
    }
    // Reached just for a value outside the enumerators, which C++ allows an enum to hold.
    return QString();
}

QString taskStartTabPlaceholder(TaskStartTab tab)
{
    switch (tab) {
    case TaskStartTab::pullRequests:
        return QStringLiteral("Search pull requests\u2026");
    case TaskStartTab::branches:
        return QStringLiteral("Search branches\u2026");
    case TaskStartTab::issues:
        return QStringLiteral("Search issues\u2026");
    }
    return QString();
}

// Starts no load and reads no cache; prime() does both once the panel is set up.
TaskStartPanelModel::TaskStartPanelModel(
    Repo repo, std::optional<TaskStartSelection> selection, TaskStartTab tab, TaskStartLoaders loaders, QObject* parent)
    : QObject(parent)
    , m_repo(std::move(repo))
    , m_selection(std::move(selection))
    , m_tab(tab)
    , m_loaders(std::move(loaders))
{ }

TaskStartPanelModel::~TaskStartPanelModel() = default;

// An existing selection opens the tab it came from, so that its row can be highlighted; otherwise
// pull requests come first where the repository can list them.
TaskStartTab TaskStartPanelModel::firstTab(const Repo& repo, const std::optional<TaskStartSelection>& selection)
{
    if (selection) {
        switch (selection->kind()) {
        case TaskStartSelection::Kind::branch:
            return TaskStartTab::branches;
        case TaskStartSelection::Kind::pullRequest:
            return TaskStartTab::pullRequests;
        case TaskStartSelection::Kind::linearIssue:
            return TaskStartTab::issues;
        }
    }
    return isGitHubApp(repo) ? TaskStartTab::pullRequests : TaskStartTab::branches;
}

QString TaskStartPanelModel::query() const
{
    return m_search.trimmed();
}

bool TaskStartPanelModel::pullRequestMatches(const RepoPullRequestOption& pullRequest) const
{
    const QString q = query();
    if (q.isEmpty() || containsText(pullRequest.title, q))
        return true;
    // The number is searched as text with its "#": "4" finds #4, #42 and #14, while "#4" finds #4
    // and #42 but not #14.
    if ((QLatin1Char('#') + QString::number(pullRequest.number)).contains(q, Qt::CaseSensitive))
        return true;
    if (containsText(pullRequest.headBranch, q))
        return true;
    return pullRequest.author && containsText(*pullRequest.author, q);
}

// Filters on the first call after m_rows was reset and returns the stored result until the next
// reset, so publish(), the highlight code and emptyMessage() can all ask for rows without
// filtering again.
QList<TaskStartPanelModel::Row> TaskStartPanelModel::rows() const
{
    if (!m_rows)
        m_rows = filteredRows();
    return *m_rows;
}

QList<TaskStartPanelModel::Row> TaskStartPanelModel::filteredRows() const
{
    QList<Row> result;
    // Issues are not filtered here, because the query went out with the request. Until the reply
    // to a new query arrives, the rows are still those of the previous one.
    if (m_tab == TaskStartTab::issues) {
        if (m_issues.value) {
            for (const LinearIssueOption& issue : m_issues.value->issues)
                result.append(Row { TaskStartSelection::linearIssue(issue), true });
        }
        return result;
    }
    const bool pulls = m_tab == TaskStartTab::pullRequests;
    // The conditional covers the whole test: pull requests need both the GitHub App and a loaded
    // list, branches just a loaded list. Past this point the list used below has a value.
    if (pulls ? !isGitHubApp(m_repo) || !m_pullRequests.value : !m_branches.value)
        return result;
    const qsizetype count = pulls ? m_pullRequests.value->size() : m_branches.value->size();
    // Appends the row for an index of the unfiltered list. A pull request from a fork is shown but
    // disabled, and the default branch is left out altogether, so an index may add no row.
    const auto rowAt = [&](qsizetype index) {
        if (pulls) {
            const RepoPullRequestOption& pullRequest = m_pullRequests.value->at(index);
            result.append(Row { TaskStartSelection::pullRequest(pullRequest), !pullRequest.fromFork });
        } else if (m_branches.value->at(index) != m_repo.defaultBranch) {
            result.append(Row { TaskStartSelection::branch(m_branches.value->at(index)), true });
        }
    };
    const QString q = query();
    if (q.isEmpty()) {
        m_lastMatch.reset();
        for (qsizetype index = 0; index < count; ++index)
            rowAt(index);
        return result;
    }
    // Folding is done once per list and reused for later keystrokes; listChanged() drops the
    // texts, since they are matched to the list by index. A missing author becomes an empty
    // string, which no non-empty query matches.
    if (!m_searchTexts) {
        QList<SearchText> texts;
        texts.reserve(count);
        if (pulls) {
            for (const RepoPullRequestOption& pullRequest : *m_pullRequests.value) {
                texts.append(SearchText { foldedForSearch(pullRequest.title),
                    QLatin1Char('#') + QString::number(pullRequest.number), foldedForSearch(pullRequest.headBranch),
                    pullRequest.author ? foldedForSearch(*pullRequest.author) : QString() });
            }
        } else {
            for (const QString& name : *m_branches.value)
                texts.append(SearchText { {}, {}, foldedForSearch(name), {} });
        }
        m_searchTexts = std::move(texts);
    }
    // The number is matched as typed; folding leaves "#" and digits alone.
    const QString folded = foldedForSearch(q);
    const auto matches = [&](qsizetype index) {
        const SearchText& text = m_searchTexts->at(index);
        if (!pulls)
            return text.branch.contains(folded);
        return text.title.contains(folded) || text.number.contains(folded) || text.branch.contains(folded)
            || text.author.contains(folded);
    };
    QList<qsizetype> matched;
    const auto keep = [&](qsizetype index) {
        if (matches(index)) {
            matched.append(index);
            rowAt(index);
        }
    };
    // A text that contains the new query also contains any part of it, so when the old query lies
    // within the new one just the old matches need testing. After "fix" matched indexes 1 and 4,
    // "fix l" tests those two; going back to "fi" scans the full list. Indexes were stored in
    // ascending order, so the rows keep the list's order.
    if (m_lastMatch && folded.contains(m_lastMatch->query)) {
        for (const qsizetype index : std::as_const(m_lastMatch->indexes))
            keep(index);
    } else {
        for (qsizetype index = 0; index < count; ++index)
            keep(index);
    }
    m_lastMatch = LastMatch { folded, std::move(matched) };
    return result;
}

// Must follow a change of list or tab: m_searchTexts and m_lastMatch hold data by position in the
// old list and would pair wrong texts with new entries, or index past the end of a shorter one.
void TaskStartPanelModel::listChanged()
{
    m_rows.reset();
    m_searchTexts.reset();
    m_lastMatch.reset();
}

std::optional<QString> TaskStartPanelModel::emptyMessage() const
{
    const bool searching = !query().isEmpty();
    const auto listRule
        = [this](bool hasValue, bool failed, const QString& noun, const QString& emptyText) -> std::optional<QString> {
        // A list already present wins over a failure, so a failed refresh leaves the old rows on
        // screen instead of an error. With neither a value nor a failure the list counts as
        // loading.
        if (hasValue)
            return rows().isEmpty() ? std::optional<QString>(emptyText) : std::nullopt;
        if (failed)
            return QStringLiteral("Could not load ") + noun + QLatin1Char('.');
        return QStringLiteral("Loading\u2026");
    };
    switch (m_tab) {
    case TaskStartTab::pullRequests:
        if (!isGitHubApp(m_repo))
            return QStringLiteral("Pull requests need the GitHub App.");
        return listRule(m_pullRequests.value.has_value(), m_pullRequests.failed, QStringLiteral("pull requests"),
            searching ? QStringLiteral("No matching pull requests.") : QStringLiteral("No open pull requests."));
    case TaskStartTab::branches:
        return listRule(m_branches.value.has_value(), m_branches.failed, QStringLiteral("branches"),
            searching ? QStringLiteral("No matching branches.") : QStringLiteral("No other branches."));
    case TaskStartTab::issues:
        // Tested before the general rule, because a reply saying Linear is not connected is still
        // a value and would otherwise read as "No open issues."
        if (m_issues.value && !m_issues.value->connected)
            return QStringLiteral("Connect Linear in Settings \u2192 Integrations to pick issues.");
        return listRule(m_issues.value.has_value(), m_issues.failed, QStringLiteral("issues"),
            searching ? QStringLiteral("No matching issues.") : QStringLiteral("No open issues."));
    }
    return std::nullopt;
}

// True just while a list already on hand is being fetched again; a first load has no value yet and
// is reported by emptyMessage() instead.
bool TaskStartPanelModel::isRefreshing() const
{
    switch (m_tab) {
    case TaskStartTab::pullRequests:
        return m_pullRequests.loading && m_pullRequests.value.has_value();
    case TaskStartTab::branches:
        return m_branches.loading && m_branches.value.has_value();
    case TaskStartTab::issues:
        return m_issues.loading && m_issues.value.has_value();
    }
    return false;
}

// No key means that no issue load is wanted, whereas an empty string is a real key that asks for
// the unfiltered issues.
std::optional<QString> TaskStartPanelModel::issueQueryKey() const
{
    if (m_tab != TaskStartTab::issues)
        return std::nullopt;
    return query();
}

// Takes effect once. Cached lists are shown immediately, and the loads started at the end then
// bring newer ones.
void TaskStartPanelModel::prime()
{
    if (m_primed)
        return;
    if (const auto branches = RepoBranchCache::shared().entry(m_repo.id))
        m_branches.value = *branches;
    const TaskStartOptionsCache& cache = TaskStartOptionsCache::shared();
    const auto pullRequests = cache.pullRequestsByRepo.constFind(m_repo.id);
    if (pullRequests != cache.pullRequestsByRepo.constEnd())
        m_pullRequests.value = *pullRequests;
    const std::optional<QString> orgId = m_loaders.selectedOrgId ? m_loaders.selectedOrgId() : std::nullopt;
    if (orgId) {
        if (const auto issues = cache.unfilteredIssues(*orgId))
            m_issues.value = *issues;
    }
    // The values above were assigned directly, so rows computed by an earlier read have to be
    // dropped before the highlight is chosen from them.
    listChanged();
    const QList<Row> shown = rows();
    m_highlightedId.reset();
    if (m_selection) {
        const QString wanted = m_selection->id();
        for (const Row& row : shown) {
            if (row.id() == wanted)
                m_highlightedId = wanted;
        }
    }
    // With no selection, or one that is not among the cached rows, the highlight starts on the
    // first row that can be picked.
    if (!m_highlightedId) {
        for (const Row& row : shown) {
            if (row.isEnabled) {
                m_highlightedId = row.id();
                break;
            }
        }
    }
    // Recorded so that the first publish() with the same rows sees no difference and leaves the
    // highlight on the current selection.
    for (const Row& row : shown)
        m_shownRowIds << row.id();
    // Set before the loads start, because publish() repairs the highlight just when this is true.
    m_primed = true;
    emit changed();
    loadCurrentTab();
    restartIssueLoad();
}

void TaskStartPanelModel::setTab(TaskStartTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    // Both caches of search data belong to the previous tab, so they go before publish() asks for
    // rows. The search text itself is kept and applies to the new tab.
    listChanged();
    publish();
    loadCurrentTab();
    restartIssueLoad();
}

void TaskStartPanelModel::setSearch(const QString& text)
{
    if (text == m_search)
        return;
    m_search = text;
    // Resets the rows alone, unlike listChanged(): the list is the same, and the folded texts and
    // last match are what make the next filtering cheap.
    m_rows.reset();
    publish();
    restartIssueLoad();
}

// The id is not checked against the rows; pickHighlighted() and moveHighlight() fall back to the
// first enabled row when it matches none.
void TaskStartPanelModel::setHighlightedId(const std::optional<QString>& id)
{
    if (id == m_highlightedId)
        return;
    m_highlightedId = id;
    emit changed();
}

QList<TaskStartPanelModel::Row> TaskStartPanelModel::enabledRows() const
{
    QList<Row> result;
    for (const Row& row : rows()) {
        if (row.isEnabled)
            result.append(row);
    }
    return result;
}

void TaskStartPanelModel::moveHighlight(int delta)
{
    const QList<Row> enabled = enabledRows();
    if (enabled.isEmpty())
        return;
    qsizetype position = -1;
    for (qsizetype i = 0; i < enabled.size(); ++i) {
        if (m_highlightedId && enabled.at(i).id() == *m_highlightedId)
            position = i;
    }
    if (position < 0) {
        setHighlightedId(enabled.first().id());
        return;
    }
    // Positions count enabled rows, so disabled ones are stepped over, and the ends do not wrap.
    // With five enabled rows, position 3 and a delta of 4 give 7, clamped to 4.
    const qsizetype next = std::clamp<qsizetype>(position + delta, 0, enabled.size() - 1);
    setHighlightedId(enabled.at(next).id());
}

void TaskStartPanelModel::pickHighlighted()
{
    const QList<Row> enabled = enabledRows();
    if (enabled.isEmpty())
        return;
    for (const Row& row : enabled) {
        if (m_highlightedId && row.id() == *m_highlightedId) {
            emit picked(row.value);
            return;
        }
    }
    emit picked(enabled.first().value);
}

// Compares by id with the rows shown now, so a value that has since been filtered out or is
// disabled is ignored. The row's own value is emitted, not the caller's copy.
void TaskStartPanelModel::pick(const TaskStartSelection& value)
{
    for (const Row& row : rows()) {
        if (row.id() == value.id() && row.isEnabled) {
            emit picked(row.value);
            return;
        }
    }
}

void TaskStartPanelModel::dismiss()
{
    emit dismissed();
}

// Keeps the highlight if its row is still shown and enabled, else moves it to the first enabled
// row, or to none when there is no such row. Emits nothing; publish() does that afterwards.
void TaskStartPanelModel::repairHighlight()
{
    std::optional<QString> first;
    for (const Row& row : rows()) {
        if (!row.isEnabled)
            continue;
        const QString id = row.id();
        if (m_highlightedId && id == *m_highlightedId)
            return;
        if (!first)
            first = id;
    }
    m_highlightedId = first;
}

void TaskStartPanelModel::publish()
{
    QStringList ids;
    for (const Row& row : rows())
        ids << row.id();
    // Comparing ids keeps the highlight in place when just a loading or failure flag changed.
    if (m_primed && ids != m_shownRowIds)
        repairHighlight();
    m_shownRowIds = ids;
    emit changed();
}

void TaskStartPanelModel::loadCurrentTab()
{
    // The tab is captured by value, so the load stays with the list it was started for even if
    // m_tab changes meanwhile. For issues runTabLoad() does nothing, as restartIssueLoad() handles
    // them.
    const TaskStartTab tab = m_tab;
    m_tabLoad.start(
        int(tab), [this, tab](CancellationToken token) { return runTabLoad(tab, token); }, "task start list");
}

QCoro::Task<> TaskStartPanelModel::runTabLoad(TaskStartTab tab, CancellationToken token)
{
    // The panel may be destroyed while a load is suspended. The pointer then reads null, and it
    // has to be checked after each await before a member is touched.
    const QPointer<TaskStartPanelModel> self(this);
    if (tab == TaskStartTab::pullRequests) {
        // The loading flag stops a second request when the user leaves this tab and returns before
        // the first has finished.
        if (!isGitHubApp(m_repo) || m_pullRequests.loading || !m_loaders.pullRequests)
            co_return;
        m_pullRequests.loading = true;
        publish();
        const QString repoId = m_repo.id;
        QList<RepoPullRequestOption> list;
        try {
            QCoro::Task<QList<RepoPullRequestOption>> load = m_loaders.pullRequests(repoId);
            list = co_await std::move(load);
        } catch (...) {
            if (!self)
                co_return;
            // A cancelled load is not reported as a failure, but the loading flag is cleared
            // either way, or the check at the top would block later loads.
            if (!token.isCancelled())
                m_pullRequests.failed = true;
            m_pullRequests.loading = false;
            publish();
            co_return;
        }
        // The repository's list is remembered even when the panel closed or
        // the tab changed while it loaded; it shows at once next time.
        TaskStartOptionsCache::shared().pullRequestsByRepo.insert(repoId, list);
        if (!self)
            co_return;
        m_pullRequests.value = list;
        listChanged();
        m_pullRequests.failed = false;
        m_pullRequests.loading = false;
        publish();
    } else if (tab == TaskStartTab::branches) {
        if (m_branches.loading || !m_loaders.branches)
            co_return;
        m_branches.loading = true;
        publish();
        const QString repoId = m_repo.id;
        QList<QString> list;
        try {
            QCoro::Task<QList<QString>> load = m_loaders.branches(repoId);
            list = co_await std::move(load);
        } catch (...) {
            if (!self)
                co_return;
            if (!token.isCancelled())
                m_branches.failed = true;
            m_branches.loading = false;
            publish();
            co_return;
        }
        if (!self)
            co_return;
        m_branches.value = list;
        listChanged();
        m_branches.failed = false;
        // An empty list is shown but not remembered, so a cached list from earlier stays in place.
        if (!list.isEmpty())
            RepoBranchCache::shared().byRepo.insert(repoId, list);
        m_branches.loading = false;
        publish();
    }
}

void TaskStartPanelModel::restartIssueLoad()
{
    const std::optional<QString> key = issueQueryKey();
    // The key is the trimmed query, so typing "bug " after "bug" restarts nothing. Leaving the
    // issues tab changes the key to none, so coming back loads again even for the same text.
    if (m_issueKey && *m_issueKey == key)
        return;
    m_issueKey = key;
    if (!key) {
        m_issueLoad.cancel();
        return;
    }
    m_issueLoad.start(
        key, [this](CancellationToken token) { return runIssueLoad(token); }, "task start issues");
}

QCoro::Task<> TaskStartPanelModel::runIssueLoad(CancellationToken token)
{
    const QPointer<TaskStartPanelModel> self(this);
    if (m_tab != TaskStartTab::issues || !m_loaders.issues)
        co_return;
    const QString sent = query();
    // Typed queries wait out the debounce, and one cancelled meanwhile ends without a request; the
    // loading flag is not yet set, so there is nothing to undo. The unfiltered list is requested
    // without delay.
    if (!sent.isEmpty()) {
        QCoro::Task<> pause = sleepFor(m_loaders.issueDebounce, token);
        co_await std::move(pause);
        if (!self || token.isCancelled())
            co_return;
    }
    m_issues.loading = true;
    publish();
    LinearIssuesResponse reply;
    try {
        QCoro::Task<LinearIssuesResponse> load = m_loaders.issues(sent);
        reply = co_await std::move(load);
    } catch (...) {
        if (!self)
            co_return;
        if (!token.isCancelled())
            m_issues.failed = true;
        m_issues.loading = false;
        publish();
        co_return;
    }
    if (!self)
        co_return;
    // A reply to a cancelled load or to text that has since changed is dropped, leaving the list
    // as it was.
    if (token.isCancelled() || query() != sent) {
        m_issues.loading = false;
        publish();
        co_return;
    }
    m_issues.value = reply;
    listChanged();
    m_issues.failed = false;
    // Just the unfiltered reply is cached, since prime() shows the cached list as the starting one
    // and a search result would hide issues there.
    if (sent.isEmpty() && m_loaders.selectedOrgId) {
        if (const std::optional<QString> orgId = m_loaders.selectedOrgId())
            TaskStartOptionsCache::shared().unfilteredIssuesByOrg.insert(*orgId, reply);
    }
    m_issues.loading = false;
    publish();
}

QString issueStateSymbol(const std::optional<QString>& stateType)
{
    if (!stateType)
        return QStringLiteral("circle.dashed");
    if (*stateType == QLatin1String("started"))
        return QStringLiteral("circle.lefthalf.filled");
    if (*stateType == QLatin1String("completed"))
        return QStringLiteral("checkmark.circle.fill");
    if (*stateType == QLatin1String("canceled"))
        return QStringLiteral("xmark.circle.fill");
    if (*stateType == QLatin1String("unstarted"))
        return QStringLiteral("circle");
    // An unknown state type gets the same symbol as a missing one.
    return QStringLiteral("circle.dashed");
}

// Normalizes a colour to "#" and six upper-case digits, or gives none: " #5e6ad2 " becomes
// "#5E6AD2", while the short form "#abc" is refused for its length.
std::optional<QString> issueStateHexColor(const std::optional<QString>& color)
{
    if (!color)
        return std::nullopt;
    // White space, not line breaks, is removed from both ends.
    QString text = *color;
    const auto isBlank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (!text.isEmpty() && isBlank(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    if (text.size() != 6)
        return std::nullopt;
    for (const QChar c : text) {
        // QChar::isDigit() also accepts digits of other scripts, hence the ASCII limit.
        if (!(c.isDigit() && c.unicode() < 128) && !QStringLiteral("abcdefABCDEF").contains(c))
            return std::nullopt;
    }
    return QLatin1Char('#') + text.toUpper();
}

} // namespace zelmor
