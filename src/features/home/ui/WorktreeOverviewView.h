#pragma once

#include "features/home/HomeArea.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace zelmor {

class AppModel;
class EmptyStateView;
class HomeFilterBar;
class HomeSectionHeader;
class HomeTaskRow;
class ZelmorCompactButton;
class ZelmorRowCollapse;
class ZelmorSkeletonRows;

// The home screen: every task of the organisation by day, with the filter
// bar, notices, a page-by-page list and row actions. Its state lives in the
// home area; the model (when given) adds the rows' context menu and rename.
class WorktreeOverviewView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumListWidth = 1100;

    explicit WorktreeOverviewView(HomeArea* area, AppModel* model = nullptr, QWidget* parent = nullptr);
    ~WorktreeOverviewView() override;

    HomeArea* area() const { return m_area; }
    HomeArea::Content shownContent() const { return m_content; }

    ZelmorCompactButton* newTaskButton() const { return m_newTask; }
    ZelmorCompactButton* connectButton() const { return m_connect; }
    ZelmorSkeletonRows* skeleton() const { return m_skeleton; }
    EmptyStateView* noRepositories() const { return m_noRepositories; }
    EmptyStateView* noTasks() const { return m_noTasks; }
    HomeFilterBar* filterBar() const { return m_filterBar; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* noActiveNotice() const { return m_noActive; }
    QWidget* noMatchNotice() const { return m_noMatch; }
    ZelmorCompactButton* clearFiltersButton() const { return m_clearFilters; }
    // The rows and headers shown, in list order (rows still coming in
    // included, rows on their way out left out).
    QList<HomeTaskRow*> rows() const;
    // The rows moving in or out as their section toggles.
    QList<ZelmorRowCollapse*> rowTransitions() const;
    QList<HomeSectionHeader*> headers() const;
    // The end sentinel while the list is cut short, else null.
    QWidget* sentinel() const { return m_sentinelShown ? m_sentinel : nullptr; }
    QString hoveredWorktreeId() const { return m_hoveredId; }
    void setHoveredWorktreeId(const QString& id);

    // Rebuilds what the list shows from the area now.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshList();
    void checkSentinel();
    void scheduleRefresh();
    // The row of a task: the one showing it, else one of `leavingRows`
    // (taken out of `unusedRows`), else a spare one, else a new one;
    // `wasShown` tells whether it showed that task already.
    HomeTaskRow* rowFor(const Worktree& worktree, bool& wasShown, QList<HomeTaskRow*>& leavingRows,
        QHash<QString, HomeTaskRow*>& unusedRows);
    void spareRow(HomeTaskRow* row);
    // Moves a row into a collapse transition running from `from` to `to`.
    ZelmorRowCollapse* beginTransition(HomeTaskRow* row, qreal from, qreal to);
    void endTransition(ZelmorRowCollapse* transition);
    void fillMenu(QMenu* menu, const Worktree& worktree, const std::optional<Repo>& repo);

    QPointer<HomeArea> m_area;
    QPointer<AppModel> m_model;
    HomeArea::Content m_content = HomeArea::Content::loading;
    ZelmorCompactButton* m_connect;
    ZelmorCompactButton* m_newTask;
    QStackedWidget* m_pages;
    QWidget* m_loadingPage;
    ZelmorSkeletonRows* m_skeleton;
    EmptyStateView* m_noRepositories;
    EmptyStateView* m_noTasks;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    HomeFilterBar* m_filterBar;
    QWidget* m_noActive;
    ZelmorCompactButton* m_noActiveNewTask;
    QWidget* m_noMatch;
    ZelmorCompactButton* m_clearFilters;
    QWidget* m_sectionsHost;
    QVBoxLayout* m_sectionsLayout;
    QWidget* m_sentinel;
    bool m_sentinelShown = false;
    QHash<QString, HomeTaskRow*> m_rows;
    // Rows no task needs now, hidden, for the next tasks shown.
    QList<HomeTaskRow*> m_spareRows;
    // Whether each section shown last was expanded, to see it toggle.
    QHash<QString, bool> m_lastExpanded;
    // Rows coming in (by task id) and rows going out (by section title).
    QHash<QString, ZelmorRowCollapse*> m_entering;
    QHash<QString, QList<ZelmorRowCollapse*>> m_leaving;
    // The tasks each expanded section showed last.
    QHash<QString, QStringList> m_sectionRows;
    QHash<QString, HomeSectionHeader*> m_headers;
    // The key each shown task's details were last asked for under.
    QHash<QString, QString> m_enrichKeys;
    QString m_hoveredId;
    bool m_refreshScheduled = false;
    bool m_sentinelCheckScheduled = false;
};

} // namespace zelmor
