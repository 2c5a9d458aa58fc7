/*
 * Shows the home screen as one of four pages and keeps the task list's widgets in step with what
 * HomeArea reports. User actions go to the area, and its changed signal comes back through
 * scheduleRefresh, which merges a burst of changes into one refresh. refreshList then matches rows
 * to tasks by id. m_rows holds the rows bound to listed tasks, m_entering and m_leaving the
 * collapse transitions under way, and m_spareRows hidden rows kept for reuse. A row must leave
 * m_rows before it collapses away, or the same refresh would hand it out again.
 */
#include "features/home/ui/WorktreeOverviewView.h"

#include "app/AppModel.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRowCollapse.h"
#include "design_system/ZelmorScrollFade.h"
#include "design_system/ZelmorSkeletonRows.h"
#include "design_system/ZelmorStyledButton.h"
#include "design_system/ZelmorText.h"
#include "features/home/ui/HomeFilterBar.h"
#include "features/home/ui/HomeTaskRow.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/ui/ProviderUsageViews.h"
#include "features/settings/ui/RepositorySheets.h"
#include "features/sidebar/ui/WorktreeContextMenuItems.h"
#include "features/sidebar/ui/WorktreeRenameField.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>

namespace zelmor {

namespace {

using Emphasis = ZelmorCompactButtonStyle::Emphasis;

// A notice row under the filter bar: a text, a compact button and a flexible space.
QWidget* noticeRow(const QString& text, ZelmorCompactButton* button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 16, 20, 0);
    layout->setSpacing(12);
    auto* label = new ZelmorText(text, row);
    label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    label->setColor(ZelmorPalette::textTertiary());
    layout->addWidget(label);
    // The button comes without a parent, so the row takes it over and destroys it with itself.
    button->setParent(row);
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

} // namespace

WorktreeOverviewView::WorktreeOverviewView(HomeArea* area, AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_model(model)
{
    setObjectName(QStringLiteral("homeScreen"));
    // The screen fills itself with the pane's opaque colour: what lies under
    // it is not drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Home"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    header->setFixedHeight(52);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 20, 0);
    headerRow->setSpacing(8);
    headerRow->addStretch(1);
    m_connect = new ZelmorCompactButton(QStringLiteral("Connect repository"), Emphasis::quiet, 28, header);
    m_connect->setSymbol(QStringLiteral("link.badge.plus"));
    m_connect->setAccessibleName(QStringLiteral("Connect repository"));
    m_newTask = new ZelmorCompactButton(QStringLiteral("New task"), Emphasis::primary, 28, header);
    m_newTask->setSymbol(QStringLiteral("plus"));
    m_newTask->setAccessibleName(QStringLiteral("New task"));
    headerRow->addWidget(m_connect);
    headerRow->addWidget(m_newTask);
    column->addWidget(header);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // Loading.
    m_loadingPage = new QWidget;
    auto* loading = new QVBoxLayout(m_loadingPage);
    loading->setContentsMargins(20, 16, 20, 0);
    m_skeleton = new ZelmorSkeletonRows(6, 36, 8, m_loadingPage);
    m_skeleton->setMaximumWidth(maximumListWidth);
    loading->addWidget(m_skeleton, 0, Qt::AlignLeft | Qt::AlignTop);
    loading->addStretch(1);
    m_skeleton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // This replaces the Left and Top alignment given above. With no horizontal flag the layout
    // stretches the skeleton, up to its maximum width, instead of holding it at its size hint.
    loading->setAlignment(m_skeleton, Qt::AlignTop);

    // These callbacks are plain functions with no receiver that would disconnect them, so they
    // check for themselves that the area still exists.
    QPointer<HomeArea> guard = area;
    m_noRepositories = new EmptyStateView(QStringLiteral("arrow.triangle.branch"), QStringLiteral("No repositories"),
        QStringLiteral("Connect a repository to start creating tasks."), QStringLiteral("Connect repository"), [guard] {
            if (guard)
                guard->connectRepository();
        });
    m_noTasks = new EmptyStateView(QStringLiteral("sparkles"), QStringLiteral("No tasks yet"),
        QStringLiteral("Describe what you want done and an agent will pick it up."), QStringLiteral("New task"),
        [guard] {
            if (guard)
                guard->newTask();
        });

    // The list.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("homeList"));
    m_scroll->setAccessibleName(QStringLiteral("Tasks"));
    setZelmorAccessibleRole(m_scroll, QAccessible::List);
    // The rows take the focus (arrows move between them), not the area that scrolls them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Painted over the ends: the list sits on the pane's plain background, and
    // a masked viewport would draw every row twice on each repaint.
    new ZelmorScrollFade(m_scroll, Qt::Vertical, 14, ZelmorPalette::paneBackground());
    auto* outer = new QWidget;
    outer->setAutoFillBackground(false);
    auto* outerRow = new QHBoxLayout(outer);
    outerRow->setContentsMargins(12, 0, 12, 32);
    m_column = new QWidget(outer);
    m_column->setMaximumWidth(maximumListWidth);
    outerRow->addWidget(m_column, 1, Qt::AlignTop);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    // Every worker's provider usage heads the list.
    if (SettingsArea* settings = m_model ? m_model->areaRegistry().find<SettingsArea>() : nullptr)
        m_columnLayout->addWidget(new ProviderUsageStripHost(settings, m_column));
    m_filterBar = new HomeFilterBar(m_column);
    m_columnLayout->addWidget(m_filterBar);
    m_noActiveNewTask = new ZelmorCompactButton(QStringLiteral("New task"), Emphasis::borderless, 28);
    m_noActiveNewTask->setSymbol(QStringLiteral("plus"));
    m_noActiveNewTask->setAccessibleName(QStringLiteral("New task"));
    m_noActive = noticeRow(QStringLiteral("No active tasks."), m_noActiveNewTask, m_column);
    m_columnLayout->addWidget(m_noActive);
    m_clearFilters = new ZelmorCompactButton(QStringLiteral("Clear filters"), Emphasis::borderless, 28);
    m_clearFilters->setAccessibleName(QStringLiteral("Clear filters"));
    m_noMatch = noticeRow(QStringLiteral("No tasks match."), m_clearFilters, m_column);
    m_columnLayout->addWidget(m_noMatch);
    m_sectionsHost = new QWidget(m_column);
    m_sectionsLayout = new QVBoxLayout(m_sectionsHost);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(0);
    m_columnLayout->addWidget(m_sectionsHost);
    // A one pixel marker after the last section. checkSentinel compares its place with the
    // viewport to decide when more pages are needed, so it has to stay below the sections and
    // above the stretch.
    m_sentinel = new QWidget(m_column);
    m_sentinel->setFixedHeight(1);
    m_columnLayout->addWidget(m_sentinel);
    m_columnLayout->addStretch(1);
    m_scroll->setWidget(outer);
    // The pane's background shows through the list.
    outer->setAutoFillBackground(false);

    for (QWidget* page : { m_loadingPage, static_cast<QWidget*>(m_noRepositories), static_cast<QWidget*>(m_noTasks),
             static_cast<QWidget*>(m_scroll) })
        m_pages->addWidget(page);

    connect(m_connect, &QAbstractButton::clicked, this, [this] {
        if (m_area)
            m_area->connectRepository();
    });
    connect(m_newTask, &QAbstractButton::clicked, this, [this] {
        if (m_area)
            m_area->newTask();
    });
    connect(m_noActiveNewTask, &QAbstractButton::clicked, this, [this] {
        if (m_area)
            m_area->newTask();
    });
    connect(m_clearFilters, &QAbstractButton::clicked, this, [this] {
        if (m_area)
            m_area->clearFilters();
    });
    connect(m_filterBar, &HomeFilterBar::queryEdited, this, [this](const QString& text) {
        if (m_area)
            m_area->setSearchText(text);
    });
    connect(m_filterBar, &HomeFilterBar::projectChosen, this, [this](const QString& id) {
        if (m_area)
            m_area->setProjectFilter(id);
    });
    connect(m_filterBar, &HomeFilterBar::showArchivedToggled, this, [this](bool show) {
        if (m_area)
            m_area->setShowArchived(show);
    });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkSentinel(); });
    if (m_area)
        connect(m_area, &HomeArea::changed, this, &WorktreeOverviewView::scheduleRefresh);
    // Runs last because it uses the pages, the filter bar and the notice rows made above. Without
    // an area it returns at once and the first page added, the loading page, stays in front.
    refresh();
}

WorktreeOverviewView::~WorktreeOverviewView() = default;

// Several changes in one turn of the event loop lead to one refresh in the next. The timer is
// bound to this view, so a call still waiting is dropped when the view is destroyed.
void WorktreeOverviewView::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        refresh();
    });
}

void WorktreeOverviewView::refresh()
{
    m_refreshScheduled = false;
    if (!m_area)
        return;
    m_content = m_area->content();
    // A new task needs a repository to belong to: with no ports or an empty repository list the
    // button is disabled.
    m_newTask->setEnabled(m_area->ports() && !m_area->ports()->repos().isEmpty());
    switch (m_content) {
    case HomeArea::Content::loading:
        m_pages->setCurrentWidget(m_loadingPage);
        break;
    case HomeArea::Content::noRepositories:
        m_pages->setCurrentWidget(m_noRepositories);
        break;
    case HomeArea::Content::noTasks:
        m_pages->setCurrentWidget(m_noTasks);
        break;
    // Rows are brought up to date just for the list page. While another page is in front they keep
    // their last state, and the next list refresh compares against that.
    case HomeArea::Content::list:
        m_pages->setCurrentWidget(m_scroll);
        refreshList();
        break;
    }
}

// Finds a row for the task in order of cost: the one already bound to it, one whose task is
// leaving, a spare one, then a new one. wasShown is true in the first case alone. In the others
// the row may still carry another task's data until the caller sets it, and the caller uses the
// flag to decide on loading details and on the entry transition.
HomeTaskRow* WorktreeOverviewView::rowFor(const Worktree& worktree, bool& wasShown, QList<HomeTaskRow*>& leavingRows,
    QHash<QString, HomeTaskRow*>& unusedRows)
{
    HomeTaskRow* row = m_rows.value(worktree.id);
    wasShown = row != nullptr;
    if (row)
        return row;
    if (!leavingRows.isEmpty()) {
        // A row whose task leaves the list shows this one in its place: it
        // stays shown rather than one row hiding and another showing.
        row = leavingRows.takeFirst();
        const QString leftId = row->data().worktree.id;
        m_rows.remove(leftId);
        // The row is in use again under its new id. Left in unusedRows, it would be hidden at the
        // end of the refresh that just assigned it.
        unusedRows.remove(leftId);
        m_rows.insert(worktree.id, row);
        return row;
    }
    if (!m_spareRows.isEmpty()) {
        // The row that showed this task last still holds its texts, shaped.
        qsizetype spare = m_spareRows.size() - 1;
        for (qsizetype i = 0; i < m_spareRows.size(); ++i) {
            if (m_spareRows[i]->data().worktree.id == worktree.id) {
                spare = i;
                break;
            }
        }
        row = m_spareRows.takeAt(spare);
        m_rows.insert(worktree.id, row);
        return row;
    }
    row = new HomeTaskRow(m_sectionsHost);
    HomePorts* ports = m_area->ports();
    QPointer<HomePorts> portsGuard = ports;
    // The clock reads 0 once the ports are gone, so a row that outlives them can still ask for the
    // time.
    row->setClock([portsGuard] { return portsGuard ? portsGuard->nowMilliseconds() : 0; },
        ports ? ports->timeZone() : QTimeZone::systemTimeZone());
    // The task is read from the row when the signal comes. A copy captured here would be the first
    // task the row showed, and a reused row would then open the wrong one.
    connect(row, &HomeTaskRow::openRequested, this, [this, row] {
        if (m_area)
            m_area->openTask(row->data().worktree);
    });
    connect(row, &HomeTaskRow::archiveRequested, this, [this, row] {
        if (m_area)
            m_area->archiveTask(row->data().worktree);
    });
    connect(row, &HomeTaskRow::restoreRequested, this, [this, row] {
        if (m_area)
            m_area->restoreTask(row->data().worktree);
    });
    // A row shows one task after another: the id is read when the pointer moves.
    connect(row, &HomeTaskRow::hoverChanged, this, [this, row](bool hovered) {
        const QString id = row->data().worktree.id;
        // A row that is collapsing or spared is no longer found under its id, so its late hover
        // signals are ignored.
        if (m_rows.value(id) != row)
            return;
        if (hovered)
            setHoveredWorktreeId(id);
        else if (m_hoveredId == id)
            setHoveredWorktreeId(QString());
    });
    m_rows.insert(worktree.id, row);
    return row;
}

// Takes a row out of use and parks it. Its data stays as it was, which lets rowFor find it again
// by the id it showed last. Its layout item is not removed here: refreshList notices the changed
// order and rebuilds the layout.
void WorktreeOverviewView::spareRow(HomeTaskRow* row)
{
    const QString id = row->data().worktree.id;
    // The id may already belong to another row, for example when a task moved to a different
    // section while its old row was collapsing. That newer entry must stay.
    if (m_rows.value(id) == row)
        m_rows.remove(id);
    if (m_hoveredId == id)
        m_hoveredId.clear();
    row->hide();
    row->setRenameField(nullptr);
    row->setMenuFiller(nullptr);
    row->setHovered(false);
    // A page's worth is kept for the next tasks shown; more are let go.
    if (m_spareRows.size() < 64)
        m_spareRows.append(row);
    else
        row->deleteLater();
}

// Wraps the row in a collapse that runs from one fraction of its height to another, 0 being gone
// and 1 full height. The caller must file the result in m_entering or m_leaving, since
// endTransition tells the direction by where it finds the transition.
ZelmorRowCollapse* WorktreeOverviewView::beginTransition(HomeTaskRow* row, qreal from, qreal to)
{
    // Read before the transition takes the row over, so that the transition starts in the row's
    // old place.
    const QRect place = row->geometry();
    auto* transition = new ZelmorRowCollapse(row, HomeList::rowHeight, from, m_sectionsHost);
    transition->setGeometry(place.x(), place.y(), place.width(), transition->height());
    row->show();
    transition->show();
    QPointer<ZelmorRowCollapse> guard = transition;
    transition->animateTo(to, ZelmorMotion::quick(), [this, guard] {
        if (guard)
            endTransition(guard);
    });
    return transition;
}

// Finishes a transition, either at the end of its animation or early when a refresh needs the row.
// A row moving in takes over the transition's slot in the layout and stays in m_rows; a row moving
// out is spared.
void WorktreeOverviewView::endTransition(ZelmorRowCollapse* transition)
{
    auto* row = qobject_cast<HomeTaskRow*>(transition->content());
    // deleteLater keeps the transition alive until control returns to the event loop. A stopped
    // animation does not drive further steps in that time.
    if (auto* animation = transition->findChild<QVariantAnimation*>())
        animation->stop();
    bool entering = false;
    for (auto it = m_entering.begin(); it != m_entering.end(); ++it) {
        if (it.value() == transition) {
            // The erased iterator is no longer valid, so the loop has to end here.
            m_entering.erase(it);
            entering = true;
            break;
        }
    }
    for (auto it = m_leaving.begin(); it != m_leaving.end(); ++it) {
        if (it.value().removeOne(transition)) {
            // Emptied lists are dropped because refreshList reads an empty m_leaving as nothing
            // moving.
            if (it.value().isEmpty())
                m_leaving.erase(it);
            break;
        }
    }
    // The transition's fade goes with it; the row keeps its place in the list.
    const QRect place = transition->geometry();
    row->setGraphicsEffect(nullptr);
    // The row is taken back before the transition is deleted, as a child would be destroyed along
    // with it. Changing the parent also hides a widget, hence the show() for a row that stays.
    row->setParent(m_sectionsHost);
    if (entering) {
        row->setGeometry(place.x(), place.y(), place.width(), HomeTaskRow::height);
        // replaceWidget hands back the old layout item, which the caller owns. It is null if the
        // transition was not in the layout, and deleting null does nothing.
        delete m_sectionsLayout->replaceWidget(transition, row);
        row->show();
    } else {
        m_sectionsLayout->removeWidget(transition);
        spareRow(row);
    }
    transition->hide();
    transition->deleteLater();
    scheduleRefresh();
}

// Keeps the hover on one row at a time, or on none for an empty id. The id is stored before the
// rows are told, so a hover signal that comes back for the same id ends at the first check.
void WorktreeOverviewView::setHoveredWorktreeId(const QString& id)
{
    if (id == m_hoveredId)
        return;
    m_hoveredId = id;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setHovered(it.key() == id);
}

// Fills the menu when it is asked for. Without a model it stays empty, and without a repository
// the new task and repository settings entries get no handler.
void WorktreeOverviewView::fillMenu(QMenu* menu, const Worktree& worktree, const std::optional<Repo>& repo)
{
    if (!m_model)
        return;
    WorktreeContextMenuItems::Options options;
    options.includeOpen = true;
    if (repo) {
        // The id and the repository are copied into the handlers, as they can run after the list
        // has refreshed and the row shows another task.
        const QString repoId = repo->id;
        QPointer<HomeArea> guard = m_area;
        options.onNewTaskInRepo = [guard, repoId] {
            if (guard)
                guard->newTaskInRepo(repoId);
        };
        if (SettingsArea* settings = m_model->areaRegistry().find<SettingsArea>()) {
            const QPointer<SettingsArea> settingsGuard = settings;
            const QPointer<WorktreeOverviewView> self = this;
            options.onRepositorySettings = [settingsGuard, self, chosen = *repo] {
                if (settingsGuard && self)
                    presentRepositorySettings(settingsGuard, chosen, self);
            };
        }
    }
    WorktreeContextMenuItems::populate(menu, *m_model, worktree, options);
}

void WorktreeOverviewView::refreshList()
{
    // Before the first layout the viewport may have no height. The view's height less the 52 pixel
    // header stands in for it: 748 for a view of 800.
    const double viewportHeight = m_scroll->viewport()->height() > 0 ? m_scroll->viewport()->height() : height() - 52;
    const HomeArea::Listing listing = m_area->listing(viewportHeight);
    HomePorts* ports = m_area->ports();

    m_filterBar->setValues(m_area->searchText(), m_area->projectFilter(), listing.filter.showArchived, ports->repos(),
        m_scroll->viewport()->width() < HomeArea::compactWidth);
    m_noActive->setVisible(listing.noActiveTasks);
    // The two notices exclude each other: with no active tasks at all, an empty filter result is
    // not mentioned as well.
    m_noMatch->setVisible(!listing.noActiveTasks && listing.filteredEmpty);

    // Sections whose toggle changed since the last refresh bring their rows in
    // or take them out with the collapse transition; with reduce motion they
    // change at once.
    const bool animate = ZelmorMotion::quick().effectiveDurationMs() > 0;
    QSet<QString> opened;
    QSet<QString> closed;
    for (const HomeListSection& section : listing.visible) {
        const bool expanded = !m_area->collapsedGroups().contains(section.title);
        const auto last = m_lastExpanded.constFind(section.title);
        // A section seen for the first time has no earlier state to compare with, so its rows
        // appear at once instead of sliding in.
        if (last != m_lastExpanded.constEnd() && *last != expanded)
            (expanded ? opened : closed).insert(section.title);
    }
    // A section opened again before its rows were gone: they come back from
    // where they were.
    QHash<QString, qreal> resumeFrom;
    for (const QString& title : std::as_const(opened)) {
        // Taken as a copy because endTransition edits m_leaving during the loop. The fraction is
        // read first, since ending the transition spares the row. A collapse caught at 0.4 is
        // noted as 0.4, and the opening below starts there and not at 0.
        const QList<ZelmorRowCollapse*> leaving = m_leaving.value(title);
        for (ZelmorRowCollapse* transition : leaving) {
            if (auto* row = qobject_cast<HomeTaskRow*>(transition->content()))
                resumeFrom.insert(row->data().worktree.id, transition->fraction());
            endTransition(transition);
        }
    }
    if (animate) {
        for (const QString& title : std::as_const(closed)) {
            // These are the ids the section showed at the last refresh, since a closed section may
            // no longer list them now.
            for (const QString& id : m_sectionRows.value(title)) {
                HomeTaskRow* row = m_rows.value(id);
                if (!row)
                    continue;
                qreal from = 1.0;
                // The section was closed while this row was still moving in. A row caught at 0.3
                // collapses from 0.3, without jumping to full height first. Ending the entry puts
                // the row back under the sections host before the new transition takes it.
                if (ZelmorRowCollapse* entering = m_entering.value(id)) {
                    from = entering->fraction();
                    endTransition(entering);
                    row = m_rows.value(id);
                    if (!row)
                        continue;
                }
                // Unbound before unusedRows is copied from m_rows below, so this refresh neither
                // reuses the collapsing row nor spares it halfway.
                m_rows.remove(id);
                if (m_hoveredId == id)
                    m_hoveredId.clear();
                m_leaving[title].append(beginTransition(row, from, 0.0));
            }
        }
    }

    // What the list shows, in order; widgets that stay keep their focus and hover.
    QList<QWidget*> items;
    // Starts as a copy of every bound row and loses an entry for each task placed. What is left
    // belongs to tasks that are gone. The headers work the same way.
    QHash<QString, HomeTaskRow*> unusedRows = m_rows;
    QHash<QString, HomeSectionHeader*> unusedHeaders = m_headers;
    QHash<QString, QStringList> sectionRows;
    QHash<QString, bool> lastExpanded;
    QHash<QString, QString> enrichKeys;
    const std::optional<QString> renaming = ports->renamingWorktreeId();
    // Rows whose task leaves the list, free to show a task coming in; not the
    // one holding the focus or the pointer, nor one moving in.
    QSet<QString> listedIds;
    for (const HomeListSection& section : listing.visible) {
        for (const Worktree& worktree : section.worktrees)
            listedIds.insert(worktree.id);
    }
    QList<HomeTaskRow*> leavingRows;
    QWidget* focus = QApplication::focusWidget();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        HomeTaskRow* row = it.value();
        // A row inside a transition has another parent, so the parent check leaves in just those
        // standing directly in the list.
        if (!listedIds.contains(it.key()) && !m_entering.contains(it.key()) && it.key() != m_hoveredId
            && !row->isHidden() && row->parentWidget() == m_sectionsHost && !(focus && row->isAncestorOf(focus))
            && row != focus)
            leavingRows.append(row);
    }
    bool first = true;
    for (const HomeListSection& section : listing.visible) {
        const bool expanded = !m_area->collapsedGroups().contains(section.title);
        lastExpanded.insert(section.title, expanded);
        const int topPadding = first ? 16 : 32;
        first = false;
        HomeSectionHeader* header = m_headers.value(section.title);
        if (!header) {
            header = new HomeSectionHeader(section.title, section.count, expanded, topPadding, m_sectionsHost);
            // A header stays with one title for its whole life, as m_headers is keyed by it, so
            // the title can be captured here.
            const QString title = section.title;
            connect(header, &HomeSectionHeader::expandedToggled, this, [this, title](bool expanded) {
                if (m_area)
                    m_area->setSectionExpanded(title, expanded);
            });
            m_headers.insert(section.title, header);
        } else {
            header->setValues(section.count, expanded, topPadding);
        }
        unusedHeaders.remove(section.title);
        items.append(header);
        // Rows on their way out stand directly under their header, above any rows the section
        // lists now.
        for (ZelmorRowCollapse* transition : m_leaving.value(section.title))
            items.append(transition);
        QStringList& shownIds = sectionRows[section.title];
        // Collapsed sections are not filtered here: each task the listing gives gets a row.
        for (const Worktree& worktree : section.worktrees) {
            bool wasShown = false;
            HomeTaskRow* row = rowFor(worktree, wasShown, leavingRows, unusedRows);
            unusedRows.remove(worktree.id);
            shownIds.append(worktree.id);
            const QList<Chat> chats = m_area->chatsOf(worktree);
            HomeTaskRow::Data data;
            data.worktree = worktree;
            data.repo = m_area->repoOf(worktree);
            data.state = HomeTaskStates::derive(worktree, chats);
            data.totals = { worktree.diffStat.additions, worktree.diffStat.deletions };
            data.chatCount = int(chats.size());
            data.timestamp = HomeList::rowTimestamp(worktree, chats);
            data.canArchive = ports->canArchive(worktree);
            data.renaming = renaming && *renaming == worktree.id;
            // A row loads its task's details when it comes, and again when
            // the task's status or its loading key (a new listing) changes.
            const QString enrichKey = ports->enrichmentKey(worktree);
            // Must be worked out before setData, while the row still holds the previous status. A
            // row that was not shown before counts as changed whatever its key.
            const bool enrichKeyChanged = !wasShown || row->data().worktree.status != worktree.status
                || m_enrichKeys.value(worktree.id) != enrichKey;
            enrichKeys.insert(worktree.id, enrichKey);
            row->setData(data);
            row->setHovered(m_hoveredId == worktree.id);
            if (data.renaming && m_model) {
                // An existing field is kept, so a refresh in the middle of a rename does not throw
                // away what was typed.
                if (!row->findChild<WorktreeRenameField*>()) {
                    auto* field = new WorktreeRenameField(m_model, worktree);
                    row->setRenameField(field);
                    field->begin();
                }
            } else {
                row->setRenameField(nullptr);
            }
            const std::optional<Repo> repo = data.repo;
            if (worktree.status == WorktreeStatus::archived) {
                row->setMenuFiller(nullptr);
            } else {
                // Set again on each refresh, because the filler holds copies of the task and its
                // repository and would otherwise offer a menu for old values.
                row->setMenuFiller([this, worktree, repo](QMenu* menu) { fillMenu(menu, worktree, repo); });
                if (enrichKeyChanged)
                    ports->enrichWorktree(worktree);
            }
            ZelmorRowCollapse* entering = m_entering.value(worktree.id);
            // A row slides in only when it is new to the list, its section has just been opened
            // and motion is on. Tasks added to a section that was already open appear at once.
            if (!entering && !wasShown && animate && opened.contains(section.title)) {
                entering = beginTransition(row, resumeFrom.value(worktree.id, 0.0), 1.0);
                m_entering.insert(worktree.id, entering);
            }
            if (entering) {
                items.append(entering);
            } else {
                row->setVisible(true);
                items.append(row);
            }
        }
    }
    // The loop goes over a copy, which leaves spareRow free to remove entries from m_rows.
    for (HomeTaskRow* row : std::as_const(unusedRows)) {
        if (ZelmorRowCollapse* entering = m_entering.value(row->data().worktree.id)) {
            // Its transition gives the row back to the list; it leaves from there.
            endTransition(entering);
        }
        spareRow(row);
    }
    for (auto it = unusedHeaders.cbegin(); it != unusedHeaders.cend(); ++it) {
        m_headers.remove(it.key());
        // With the header gone nothing would place these transitions in the list any more, so they
        // end now and their rows are spared.
        for (ZelmorRowCollapse* transition : m_leaving.value(it.key()))
            endTransition(transition);
        it.value()->hide();
        it.value()->deleteLater();
    }
    m_sectionRows = std::move(sectionRows);
    m_lastExpanded = std::move(lastExpanded);
    m_enrichKeys = std::move(enrichKeys);

    // Lay the list out again only when what it shows or its order changed.
    QList<QWidget*> current;
    for (int i = 0; i < m_sectionsLayout->count(); ++i)
        current.append(m_sectionsLayout->itemAt(i)->widget());
    // Deleting a layout item leaves its widget alive. Spared rows drop out of the layout here, as
    // they are missing from items.
    if (current != items) {
        while (QLayoutItem* item = m_sectionsLayout->takeAt(0))
            delete item;
        // The tab order follows the screen from the archived toggle on: header, row, its open,
        // archive and restore buttons, then the next row. For a transition the row inside it is
        // used, as that is what takes the focus.
        QWidget* previous = m_filterBar->archivedToggle();
        for (QWidget* item : std::as_const(items)) {
            m_sectionsLayout->addWidget(item);
            auto* row = qobject_cast<HomeTaskRow*>(item);
            if (auto* transition = qobject_cast<ZelmorRowCollapse*>(item))
                row = qobject_cast<HomeTaskRow*>(transition->content());
            setTabOrder(previous, row ? static_cast<QWidget*>(row) : item);
            previous = row ? static_cast<QWidget*>(row) : item;
            if (row) {
                // The row's own actions follow it (hidden ones are skipped).
                setTabOrder(previous, row->openButton());
                setTabOrder(row->openButton(), row->archiveButton());
                setTabOrder(row->archiveButton(), row->restoreButton());
                previous = row->restoreButton();
            }
        }
    }
    m_sentinelShown = listing.truncated;
    m_sentinel->setVisible(listing.truncated);
    // The list takes its new places now: laid out after the next frame, the
    // rows would be drawn where they were and again where they land. Rows
    // moving in or out are laid out on each step of their transition anyway.
    if (isVisible() && m_entering.isEmpty() && m_leaving.isEmpty())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_sentinel->setObjectName(QStringLiteral("home-more-") + QString::number(m_area->pages()));
    // A list shorter than the viewport cannot be scrolled and so sends no scroll signal. Each
    // refresh with more to show therefore queues a check of its own, one at a time.
    if (m_sentinelShown && !m_sentinelCheckScheduled) {
        m_sentinelCheckScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_sentinelCheckScheduled = false;
            checkSentinel();
        });
    }
}

// Asks for more pages once the end marker is within the viewport. It does nothing while the view
// is hidden or another page is in front.
void WorktreeOverviewView::checkSentinel()
{
    if (!m_area || !m_sentinelShown || m_content != HomeArea::Content::list || !isVisible())
        return;
    // Where the sentinel lands by the size each item asks for: right after a
    // change the widgets may not have been placed yet.
    int top = 0;
    for (int i = 0; i < m_columnLayout->count(); ++i) {
        QLayoutItem* item = m_columnLayout->itemAt(i);
        if (item->widget() == m_sentinel)
            break;
        // Hidden notices take no room. Visibility is asked relative to the column, so the answer
        // does not depend on the window being shown.
        if (item->widget() && !item->widget()->isVisibleTo(m_column))
            continue;
        // Plain adding works because the column has no margins or spacing. If either is
        // introduced, it has to be counted here.
        top += item->sizeHint().height();
    }
    // With the marker at 1500 and a viewport of 700, a scroll value of 800 gives 700 and asks for
    // more, while 799 gives 701 and does not.
    if (top - m_scroll->verticalScrollBar()->value() <= m_scroll->viewport()->height())
        m_area->showMorePages();
}

// Gives the rows in screen order, read from the layout because the m_rows hash has no order. Rows
// moving in are included.
QList<HomeTaskRow*> WorktreeOverviewView::rows() const
{
    QList<HomeTaskRow*> result;
    for (int i = 0; i < m_sectionsLayout->count(); ++i) {
        QWidget* item = m_sectionsLayout->itemAt(i)->widget();
        if (auto* row = qobject_cast<HomeTaskRow*>(item))
            result.append(row);
        else if (auto* transition = qobject_cast<ZelmorRowCollapse*>(item);
                 transition && !m_entering.key(transition).isEmpty())
            result.append(qobject_cast<HomeTaskRow*>(transition->content()));
    }
    return result;
}

// Gives transitions in both directions, in screen order.
QList<ZelmorRowCollapse*> WorktreeOverviewView::rowTransitions() const
{
    QList<ZelmorRowCollapse*> result;
    for (int i = 0; i < m_sectionsLayout->count(); ++i) {
        if (auto* transition = qobject_cast<ZelmorRowCollapse*>(m_sectionsLayout->itemAt(i)->widget()))
            result.append(transition);
    }
    return result;
}

QList<HomeSectionHeader*> WorktreeOverviewView::headers() const
{
    QList<HomeSectionHeader*> result;
    for (int i = 0; i < m_sectionsLayout->count(); ++i) {
        if (auto* header = qobject_cast<HomeSectionHeader*>(m_sectionsLayout->itemAt(i)->widget()))
            result.append(header);
    }
    return result;
}

void WorktreeOverviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The listing depends on the viewport's height and the filter bar on its width, so a new size
    // needs a new refresh.
    scheduleRefresh();
}

void WorktreeOverviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // checkSentinel returns early while the view is hidden. The refresh on showing queues it
    // again, so a short list can still fill up.
    scheduleRefresh();
}

void WorktreeOverviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The opaque paint attribute means Qt does not clear the area first. The fill has to cover the
    // whole rectangle with an opaque colour, or old pixels would remain.
    painter.fillRect(rect(), ZelmorPalette::paneBackground().color());
}

} // namespace zelmor
