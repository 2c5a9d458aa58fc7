#pragma once

#include "features/home/HomeList.h"
#include "features/home/HomePorts.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

namespace zelmor {

// The home screen's state and what it lists: the filter values, the archived
// setting (kept under "home.showArchived"), the page counter, collapsed
// sections and the list's memo, with the operations the screen starts.
class HomeArea : public QObject {
    Q_OBJECT
public:
    static inline const QString showArchivedKey = QStringLiteral("home.showArchived");
    // Below this width the filter bar stacks.
    static constexpr double compactWidth = 560;

    enum class Content { loading, noRepositories, noTasks, list };

    // One drawing's worth of the list.
    struct Listing {
        HomeListFilter filter;
        bool filterActive = false;
        QList<HomeListSection> visible;
        bool truncated = false;
        bool filteredEmpty = true;
        bool noActiveTasks = false;
        int budget = 0;
    };

    explicit HomeArea(HomePorts* ports, QObject* parent = nullptr);
    ~HomeArea() override;

    HomePorts* ports() const { return m_ports; }
    Content content() const;

    QString searchText() const { return m_session.searchText; }
    QString projectFilter() const { return m_session.projectFilter; }
    bool showArchived() const;
    int pages() const { return m_session.pages; }
    const QSet<QString>& collapsedGroups() const { return m_session.collapsed; }
    HomeListMemo& memo() { return *m_session.memo; }

    void setSearchText(const QString& text);
    void setProjectFilter(const QString& repoId);
    void setShowArchived(bool show);
    void setSectionExpanded(const QString& title, bool expanded);
    // The end sentinel came into view.
    void showMorePages();
    // Empties the query and the project and lists archived tasks again.
    void clearFilters();

    // The filter the state makes now: a project naming no repository means all.
    HomeListFilter currentFilter() const;
    // The list for a viewport of that height, at the ports' current time.
    Listing listing(double viewportHeight);
    // The repository a task belongs to, if known.
    std::optional<Repo> repoOf(const Worktree& worktree);
    QList<Chat> chatsOf(const Worktree& worktree) const;

    // Operations of the screen.
    void newTask();
    void connectRepository();
    void newTaskInRepo(const QString& repoId);
    void openTask(const Worktree& worktree);
    void archiveTask(const Worktree& worktree);
    void restoreTask(const Worktree& worktree);

signals:
    // Something the list shows may have changed.
    void changed();
    void filterChanged();

private:
    struct Session {
        QString searchText;
        QString projectFilter;
        int pages = 1;
        QSet<QString> collapsed;
        std::unique_ptr<HomeListMemo> memo = std::make_unique<HomeListMemo>();
        // Each task's activity time and whether all are archived, kept while
        // the tasks and their chats stay the same.
        QList<Worktree> stampedWorktrees;
        QMap<QString, QList<Chat>> stampedChats;
        QList<qint64> stamps;
        bool allArchived = true;
        bool stamped = false;
    };

    void stampTasks();

    void filterMayHaveChanged();

    QPointer<HomePorts> m_ports;
    Session m_session;
    HomeListFilter m_lastFilter;
};

} // namespace zelmor
