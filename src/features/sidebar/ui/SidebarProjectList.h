#pragma once

#include "features/sidebar/ui/SidebarGroupingMemo.h"
#include "features/sidebar/ui/SidebarRepoDrag.h"
#include "features/sidebar/ui/WorktreeContextMenuItems.h"
#include "features/sidebar/ui/WorktreeRenameField.h"

#include <QAbstractScrollArea>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace zelmor {

class AppModel;
class AttachmentImageStore;
class ZelmorCompactButton;

// The sidebar's "Projects" list: every repository as a collapsible row with
// its tasks under it, painted row by row (only the rows in view), with
// hover, keyboard selection, context menus, inline rename and drag reorder.
class SidebarProjectList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;
    static constexpr int rowSpacing = 1;
    static constexpr int padding = 8;

    struct Row {
        enum class Kind { repo, task };
        Kind kind = Kind::repo;
        int repoIndex = 0;
        Worktree worktree; // tasks only
    };

    explicit SidebarProjectList(AppModel* model, QWidget* parent = nullptr);
    ~SidebarProjectList() override;

    // State the sidebar keeps for its life.
    const QSet<QString>& collapsedRepos() const { return m_collapsed; }
    void setExpanded(const QString& repoId, bool expanded);
    const std::optional<SidebarRepoDrag>& repoDrag() const { return m_drag; }
    bool projectsLoaded() const;
    bool canReorder() const;

    // The tasks in the order they are listed (collapsed repositories left out).
    QList<Worktree> taskOrder();

    const QList<Row>& rows() const { return m_rows; }
    // The row's rectangle in content coordinates (without the drag offset).
    QRect rowRect(int index) const;
    // The row under a viewport point, or -1.
    int rowAt(const QPoint& viewportPoint) const;
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    int hoveredRow() const { return m_hovered; }
    // How long the pointer rests on a task row before the row's task is prefetched.
    static constexpr int prefetchRestMilliseconds = 60;

    // A click on the row: toggles a repository (unless taps are suppressed)
    // or selects a task.
    void activateRow(int row);
    // The repository row's new-task button.
    void requestNewTask(int repoIndex);
    void moveRepository(int repoIndex, int delta);

    // The drag of a repository row, in steps.
    void dragChanged(int repoIndex, double translation);
    void dragEnded();
    bool shouldIgnoreTap() const;

    // The current time in milliseconds; replaceable for tests.
    void setClock(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }

    WorktreeRenameField* renameField() const { return m_renameField; }
    // The context menu of a row, built fresh (the caller owns it).
    QMenu* contextMenuForRow(int row);
    // What a task row's menu offers beyond the model's own items, asked each
    // time a menu opens (folder, editor, Files, links).
    void setTaskMenuOptions(std::function<WorktreeContextMenuItems::Options()> options)
    {
        m_taskMenuOptions = std::move(options);
    }
    // Where repository icons come from, keyed by organisation and icon id.
    void setRepoImages(AttachmentImageStore* images);
    // The icon drawn in a repository's tile, when one is loaded.
    QImage repoIconFor(const Repo& repo);
    // Where a repository's block of rows is drawn now, relative to its place
    // in the list: displaced blocks ease to their places, the dragged block
    // follows the pointer.
    double displayedBlockOffset(int repoIndex) const;
    bool isEasing() const;
    // How long displaced repository blocks take to reach their places.
    static constexpr int easeMilliseconds = 100;
    // A task row's source badge, in content coordinates (empty without a source).
    QRectF sourceBadgeRect(int row) const;
    // The names of a row's accessible actions beyond press and menu.
    QStringList repoRowActions(int row) const;
    void runRepoRowAction(int row, const QString& name);

    // How many rows were painted by the last paint (for the benchmark).
    int paintedRows() const { return m_paintedRows; }
    // Rebuilds the rows from the model at once.
    void rebuild();

    // How a row reads to assistive technologies.
    QString rowName(int row) const;
    bool isRowSelected(int row) const;
    // Whether a repository row shows its tasks.
    bool isRowExpanded(int row) const;
    // The row's rectangle in viewport coordinates.
    QRect viewportRowRect(int row) const;
    // Opens the context menu of the current row below it, as the menu key does.
    void showCurrentRowMenu();
    // A repository row's new-task button, in viewport coordinates (empty for a task row).
    QRect newTaskButtonRect(int row) const;
    // The row of the repository with that id, or -1.
    int rowOfRepo(const QString& repoId) const;
    // The new-task button of a repository row as assistive technologies see
    // it: an element of its own, named "newTaskIn-" and the repository's id.
    // Null for a task row.
    QObject* newTaskElement(int row);

signals:
    void newTaskRequested(const QString& repoId, const QString& kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    // Takes the model's worktrees: rows whose task changed value in place are
    // updated and repainted alone; anything else rebuilds the rows.
    void applyWorktrees();
    void updateRow(int row);
    int contentTop() const;
    int contentHeight() const;
    double blockOffset(int repoIndex) const;
    // Content tops of every repository block as drawn now, by repository id.
    QHash<QString, double> drawnBlockTops() const;
    // Starts easing every block from where it is drawn (`from`, by id) to
    // where it belongs now.
    void easeBlocksFrom(const QHash<QString, double>& drawnTops);
    void ensureRepoIcon(const Repo& repo);
    static QCoro::Task<> loadRepoIcon(
        QPointer<SidebarProjectList> self, QPointer<AttachmentImageStore> images, QString orgId, QString iconId);
    QRectF sourceBadgeRectIn(const QRect& rect, const Worktree& worktree) const;
    // While a rename is open the list gives the keyboard to the field: a
    // press on the renamed row leaves it there.
    void followRenameFocus();
    bool onNewTaskButton(int row, const QPoint& viewportPoint) const;
    void updateScrollRange();
    void syncRenameField();
    void placeRenameField();
    void paintFocusedRowRing(QPainter& painter, const QRect& rect);
    void paintRepoRow(QPainter& painter, const QRect& rect, const Row& row, bool hovered);
    void paintTaskRow(QPainter& painter, const QRect& rect, const Row& row, bool hovered);
    void paintPlaceholders(QPainter& painter);
    void updateAccessibleCurrent();
    void enrichVisible(int first, int last);
    void hoverChanged();
    void prefetchRestedRow();

    QPointer<AppModel> m_model;
    SidebarGroupingMemo m_memo;
    QSet<QString> m_collapsed;
    std::optional<SidebarRepoDrag> m_drag;
    std::optional<qint64> m_tapSuppressedUntil;
    std::function<qint64()> m_now;
    QList<Row> m_rows;
    // The row of each repository, by its index in the model's list.
    QList<int> m_repoRows;
    // The memo's revision the rows were built from.
    quint64 m_rowsRevision = 0;
    int m_current = -1;
    // Focus came from the keyboard (or keys were used since): the current
    // row wears the focus ring.
    bool m_keyboardFocus = false;
    int m_hovered = -1;
    bool m_hoverOnPlus = false;
    bool m_rebuildScheduled = false;
    int m_paintedRows = 0;
    // The press that may become a click or a drag.
    std::optional<QPoint> m_pressPoint;
    int m_pressRow = -1;
    QPointer<WorktreeRenameField> m_renameField;
    // The new-task buttons' elements, by repository id.
    QHash<QString, QPointer<QObject>> m_newTaskElements;
    QPointer<ZelmorCompactButton> m_connectButton;
    QSet<QString> m_enrichRequested;
    // Runs once the pointer has rested on the task row of `m_prefetchWorktreeId`.
    QTimer* m_prefetchTimer = nullptr;
    QString m_prefetchWorktreeId;
    std::function<WorktreeContextMenuItems::Options()> m_taskMenuOptions;
    // The press began on the row whose rename field is open.
    bool m_pressOnRenamedRow = false;
    QPointer<AttachmentImageStore> m_repoImages;
    // Icons asked for since the repositories last changed, and the dark forms.
    QSet<QString> m_iconRequested;
    QHash<QString, QImage> m_darkIcons;
    // Block offsets at the start of the ease, by repository id.
    QHash<QString, double> m_easeFrom;
    QVariantAnimation* m_ease = nullptr;
};

} // namespace zelmor
