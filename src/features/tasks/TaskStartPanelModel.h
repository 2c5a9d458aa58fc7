#pragma once

// The task start panel apart from its widgets: three tabs of candidate start
// points (pull requests, branches, Linear issues) with one search, remote
// lists primed from the caches and reloaded on each opening, a debounced
// issue search whose stale replies are dropped, and a keyboard highlight.

#include "core/KeyedTask.h"
#include "features/tasks/TaskStartSelection.h"
#include "models/Repo.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace zelmor {

enum class TaskStartTab { pullRequests, branches, issues };

QString taskStartTabTitle(TaskStartTab tab);
QString taskStartTabPlaceholder(TaskStartTab tab);

// The state of one remote list.
template <typename T> struct RemoteList {
    std::optional<T> value;
    bool loading = false;
    bool failed = false;
};

// How the panel reaches the model: its three loads (each may throw the
// request's error) and the organisation its issue reply is cached under.
struct TaskStartLoaders {
    std::function<QCoro::Task<QList<QString>>(QString repoId)> branches;
    std::function<QCoro::Task<QList<RepoPullRequestOption>>(QString repoId)> pullRequests;
    std::function<QCoro::Task<LinearIssuesResponse>(QString query)> issues;
    std::function<std::optional<QString>()> selectedOrgId;
    // The pause before an issue search with text goes out.
    std::chrono::milliseconds issueDebounce { 250 };
};

class TaskStartPanelModel final : public QObject {
    Q_OBJECT
public:
    struct Row {
        TaskStartSelection value;
        bool isEnabled = true;
        QString id() const { return value.id(); }
        bool operator==(const Row&) const = default;
    };

    TaskStartPanelModel(Repo repo, std::optional<TaskStartSelection> selection, TaskStartTab tab,
        TaskStartLoaders loaders, QObject* parent = nullptr);
    ~TaskStartPanelModel() override;

    // The first tab for a selection: its own kind's tab; without one, pull
    // requests for a GitHub-app repository and branches otherwise.
    static TaskStartTab firstTab(const Repo& repo, const std::optional<TaskStartSelection>& selection);

    const Repo& repo() const { return m_repo; }
    const std::optional<TaskStartSelection>& selection() const { return m_selection; }
    TaskStartTab tab() const { return m_tab; }
    const QString& search() const { return m_search; }
    // The search trimmed of white space and line breaks.
    QString query() const;
    const RemoteList<QList<QString>>& branches() const { return m_branches; }
    const RemoteList<QList<RepoPullRequestOption>>& pullRequests() const { return m_pullRequests; }
    const RemoteList<LinearIssuesResponse>& issues() const { return m_issues; }
    const std::optional<QString>& highlightedId() const { return m_highlightedId; }

    // The rows the tab shows for the search, worked out once per change of
    // tab, search or list.
    QList<Row> rows() const;
    std::optional<QString> emptyMessage() const;
    bool isRefreshing() const;
    std::optional<QString> issueQueryKey() const;
    bool pullRequestMatches(const RepoPullRequestOption& pullRequest) const;

    // Run once when the panel is shown: caches, highlight, then the loads.
    void prime();
    void setTab(TaskStartTab tab);
    void setSearch(const QString& text);
    void setHighlightedId(const std::optional<QString>& id);
    void moveHighlight(int delta);
    // Picks the highlighted enabled row (or the first enabled one).
    void pickHighlighted();
    void pick(const TaskStartSelection& value);
    void dismiss();

Q_SIGNALS:
    void changed();
    void picked(const zelmor::TaskStartSelection& value);
    void dismissed();

private:
    void loadCurrentTab();
    void restartIssueLoad();
    QCoro::Task<> runTabLoad(TaskStartTab tab, CancellationToken token);
    QCoro::Task<> runIssueLoad(CancellationToken token);
    void repairHighlight();
    void publish();
    QList<Row> enabledRows() const;
    QList<Row> filteredRows() const;
    // Forgets the rows and folded texts worked out for the shown list.
    void listChanged();

    // One option's searched texts, case-folded once per list.
    struct SearchText {
        QString title;
        QString number;
        QString branch;
        QString author;
    };
    // The last search's folded query and the places in the list it matched:
    // a longer query can only match some of those.
    struct LastMatch {
        QString query;
        QList<qsizetype> indexes;
    };

    Repo m_repo;
    std::optional<TaskStartSelection> m_selection;
    TaskStartTab m_tab;
    TaskStartLoaders m_loaders;
    QString m_search;
    RemoteList<QList<QString>> m_branches;
    RemoteList<QList<RepoPullRequestOption>> m_pullRequests;
    RemoteList<LinearIssuesResponse> m_issues;
    std::optional<QString> m_highlightedId;
    QStringList m_shownRowIds;
    bool m_primed = false;
    std::optional<std::optional<QString>> m_issueKey;
    mutable std::optional<QList<Row>> m_rows;
    mutable std::optional<QList<SearchText>> m_searchTexts;
    mutable std::optional<LastMatch> m_lastMatch;
    KeyedTask<int> m_tabLoad;
    KeyedTask<std::optional<QString>> m_issueLoad;
};

// The system symbol of a Linear issue state type.
QString issueStateSymbol(const std::optional<QString>& stateType);
// The "#RRGGBB" colour of a state's colour text, or none for the secondary text colour.
std::optional<QString> issueStateHexColor(const std::optional<QString>& color);

} // namespace zelmor
