/*
 * Paints and drives a scrolling list of repositories with their tasks beneath them. Model signals
 * lead to rebuild(), which flattens the groups held by m_memo into m_rows, or to applyWorktrees(),
 * which patches changed rows while m_rowsRevision still matches the memo. Layout, hit testing,
 * painting and the rename field all work from rowRect() or its stride in content coordinates, and
 * subtract the scroll value to reach the viewport. Drags and moves lay block offsets over that
 * layout, and m_ease slides the blocks to their places.
 */
#include "features/sidebar/ui/SidebarProjectList.h"

#include "app/AppModel.h"
#include "core/Cancellation.h"
#include "design_system/SidebarRowText.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/organisation/OrganisationArea.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/SidebarProjectListAccessible.h"
#include "features/sidebar/ui/WorktreeContextMenuItems.h"
#include "features/sidebar/ui/WorktreeRenameField.h"
#include "features/tasks/TaskArchiving.h"
#include "features/worktrees/WorktreesArea.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {

// How far the rows fade out at an edge with more rows beyond it.
constexpr int kSidebarFadeLength = 12;

// From the top of one row to the top of the next; rowRect() multiplies by it and rowAt() divides
// by it, so both must use this value.
constexpr int rowStride = SidebarProjectList::rowHeight + SidebarProjectList::rowSpacing;
constexpr int skeletonHeight = 4 + 4 * 36 + 3; // 4 rows, 1 apart, 4 points above
constexpr int emptyCardHeight = 136;
constexpr int plusWidth = 22;

// Scales the colour's own alpha instead of replacing it: 0.5 scaled by 0.8 gives 0.4.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

SidebarProjectList::SidebarProjectList(AppModel* model, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Before anything that announces the list to assistive technology: the
    // first interface made for it is cached, so it must come from our factory.
    installSidebarProjectListAccessible();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // go unnoticed.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Projects"));
    setObjectName(QStringLiteral("sidebarProjectList"));
    verticalScrollBar()->setSingleStep(rowStride);

    // Resting on a task row warms its task: the model prefetches it at most once.
    m_prefetchTimer = new QTimer(this);
    m_prefetchTimer->setSingleShot(true);
    m_prefetchTimer->setInterval(prefetchRestMilliseconds);
    connect(m_prefetchTimer, &QTimer::timeout, this, &SidebarProjectList::prefetchRestedRow);

    // A child of the viewport, so it lies over the painted empty card. rebuild() decides when it
    // shows and updateScrollRange() places it.
    m_connectButton = new ZelmorCompactButton(
        QStringLiteral("Connect repository"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, viewport());
    m_connectButton->setAccessibleName(QStringLiteral("Connect repository"));
    m_connectButton->hide();
    connect(m_connectButton, &QAbstractButton::clicked, this,
        [this] { emit newTaskRequested(QString(), QStringLiteral("repository")); });

    // Displaced repository blocks ease to their places.
    m_ease = new QVariantAnimation(this);
    m_ease->setStartValue(0.0);
    m_ease->setEndValue(1.0);
    m_ease->setDuration(easeMilliseconds);
    m_ease->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_ease, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    // Reaching the end emits this signal, while stop() does not; easeBlocksFrom() therefore clears
    // the old start offsets itself when it interrupts a run.
    connect(m_ease, &QVariantAnimation::finished, this, [this] {
        m_easeFrom.clear();
        viewport()->update();
    });

    const auto rebuildNow = [this] { rebuild(); };
    // A repository whose icon changed, or another organisation, loads again.
    const auto forgetIcons = [this] {
        m_iconRequested.clear();
        m_darkIcons.clear();
    };
    connect(&model->area<OrganisationArea>(), &OrganisationArea::reposChanged, this, forgetIcons);
    connect(&model->area<OrganisationArea>(), &OrganisationArea::selectedOrgChanged, this, forgetIcons);
    const auto repaint = [this] { viewport()->update(); };
    // Signals that can change which rows exist, or how far the placeholders push them down,
    // rebuild the list. Those that change how existing rows look just repaint it.
    connect(&model->area<OrganisationArea>(), &OrganisationArea::reposChanged, this, rebuildNow);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::worktreesChanged, this, &SidebarProjectList::applyWorktrees);
    connect(&model->area<OrganisationArea>(), &OrganisationArea::orgDetailChanged, this, rebuildNow);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::worktreesLoadedChanged, this, rebuildNow);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, this, repaint);
    connect(&model->area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, this, repaint);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::unreadChatIdsChanged, this, repaint);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::pendingTaskWorktreeIDsChanged, this, repaint);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::renamingWorktreeIDChanged, this, [this] {
        syncRenameField();
        viewport()->update();
    });
    // Forgetting the requests lets the next paint ask again for the tasks it shows.
    connect(&model->area<WorktreesArea>(), &WorktreesArea::sidebarEnrichmentGenerationChanged, this, [this] {
        m_enrichRequested.clear();
        viewport()->update();
    });
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, repaint);
    rebuild();
}

// What was requested from, or toned out of, the previous store says nothing about the new one, so
// both records are emptied before the repaint.
void SidebarProjectList::setRepoImages(AttachmentImageStore* images)
{
    m_repoImages = images;
    m_iconRequested.clear();
    m_darkIcons.clear();
    viewport()->update();
}

// Runs inside painting, so it does not wait: an icon not yet in the store's cache starts a load
// and gives a null image, and the row is drawn without it. The repaint when the load ends comes
// back here and finds the image.
QImage SidebarProjectList::repoIconFor(const Repo& repo)
{
    if (!repo.icon || !m_repoImages || !m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return {};
    const QString key = AttachmentImageStore::key(m_model->area<OrganisationArea>().selectedOrg()->id, repo.icon->id);
    const QImage image = m_repoImages->cachedImage(key);
    if (image.isNull()) {
        ensureRepoIcon(repo);
        return {};
    }
    if (ZelmorAppearance::shared().appearance() != Appearance::dark)
        return image;
    auto dark = m_darkIcons.find(key);
    // A null QImage has cache key 0, so a toned form that came out null is made again. The bound
    // below is twice the number of repositories, with a floor of eight: three repositories allow
    // 16 entries before the cache is emptied, twenty allow 40.
    if (dark == m_darkIcons.end() || dark->cacheKey() == 0) {
        // The dark forms follow the repositories shown (at most one each).
        if (m_darkIcons.size() >= 2 * std::max<qsizetype>(8, m_model->area<OrganisationArea>().repos().size()))
            m_darkIcons.clear();
        dark = m_darkIcons.insert(key, tonedRepoIcon(image, true));
    }
    return *dark;
}

// The caller must already have checked the icon, the store, the model and the selected
// organisation, as all of them are dereferenced here.
void SidebarProjectList::ensureRepoIcon(const Repo& repo)
{
    const QString orgId = m_model->area<OrganisationArea>().selectedOrg()->id;
    const QString key = AttachmentImageStore::key(orgId, repo.icon->id);
    if (m_iconRequested.contains(key) || m_repoImages->isMissing(key))
        return;
    // Marked before the load starts, so paints that happen meanwhile do not start a second one. A
    // load that brings nothing leaves the mark in place until the set is cleared.
    m_iconRequested.insert(key);
    runDetached(loadRepoIcon(QPointer(this), m_repoImages, orgId, repo.icon->id), "repository icon");
}

// Both objects come as QPointers and the ids by value, since the coroutine can outlive the list,
// the store and the caller's strings.
QCoro::Task<> SidebarProjectList::loadRepoIcon(
    QPointer<SidebarProjectList> self, QPointer<AttachmentImageStore> images, QString orgId, QString iconId)
{
    if (!images)
        co_return;
    QCoro::Task<QImage> loading = images->load(orgId, iconId);
    // The list may have been destroyed while this was suspended, so it is tested again afterwards.
    // The image itself is not kept here; the repaint reads it from the store.
    const QImage image = co_await std::move(loading);
    if (self && !image.isNull())
        self->viewport()->update();
}

SidebarProjectList::~SidebarProjectList() = default;

// Both the organisation's detail and its worktrees must have arrived. Until then the placeholder
// bars are drawn, and an empty repository list is not yet taken to mean that there are no
// projects.
bool SidebarProjectList::projectsLoaded() const
{
    return m_model && m_model->area<OrganisationArea>().orgDetail().has_value()
        && m_model->area<WorktreesArea>().worktreesLoaded();
}

bool SidebarProjectList::canReorder() const
{
    return m_model && m_model->area<OrganisationArea>().repos().size() > 1;
}

// The set holds the collapsed repositories, so one that has not been seen before starts expanded.
void SidebarProjectList::setExpanded(const QString& repoId, bool expanded)
{
    if (expanded)
        m_collapsed.remove(repoId);
    else
        m_collapsed.insert(repoId);
    rebuild();
}

// Asking the memo can itself take a new list and advance its revision. applyWorktrees() then sees
// that the rows are behind and rebuilds them.
QList<Worktree> SidebarProjectList::taskOrder()
{
    if (!m_model)
        return {};
    return sidebarTaskOrder(m_model->area<OrganisationArea>().repos(), m_collapsed,
        m_memo.grouped(m_model->area<WorktreesArea>().worktrees()));
}

void SidebarProjectList::rebuild()
{
    if (!m_model)
        return;
    // Row indexes shift when rows come or go, so the keyboard's place is carried over as a key;
    // for a task that is its id. The prefixes keep a repository and a task with equal ids apart.
    const QString currentKey = m_current >= 0 && m_current < m_rows.size()
        ? (m_rows[m_current].kind == Row::Kind::repo
                ? QStringLiteral("r:") + m_model->area<OrganisationArea>().repos().value(m_rows[m_current].repoIndex).id
                : QStringLiteral("t:") + m_rows[m_current].worktree.id)
        : QString();
    const auto& grouped = m_memo.grouped(m_model->area<WorktreesArea>().worktrees());
    const QList<Repo>& repos = m_model->area<OrganisationArea>().repos();
    QList<Row> rows;
    rows.reserve(repos.size() + m_model->area<WorktreesArea>().worktrees().size());
    QList<int> repoRows;
    repoRows.reserve(repos.size());
    for (int index = 0; index < repos.size(); ++index) {
        // Records where each repository's own row will be. With two repositories, the first
        // holding two tasks, this gives 0 and 3; with the first collapsed it gives 0 and 1.
        repoRows.append(int(rows.size()));
        rows.append(Row { Row::Kind::repo, index, {} });
        if (m_collapsed.contains(repos[index].id))
            continue;
        const auto found = grouped.constFind(repos[index].id);
        if (found == grouped.constEnd())
            continue;
        for (const Worktree& worktree : *found)
            rows.append(Row { Row::Kind::task, index, worktree });
    }
    m_rows = std::move(rows);
    m_repoRows = std::move(repoRows);
    // Elements made by newTaskElement() go when their repository has left the list or when the
    // element is already destroyed. Deleting a null pointer does nothing, and erase() returns the
    // next entry, so the loop must not step on after it.
    for (auto it = m_newTaskElements.begin(); it != m_newTaskElements.end();) {
        const bool gone
            = std::none_of(repos.begin(), repos.end(), [&](const Repo& repo) { return repo.id == it.key(); });
        if (gone || !it.value()) {
            delete it.value().data();
            it = m_newTaskElements.erase(it);
        } else {
            ++it;
        }
    }
    // Marks the rows as level with the groups they were just built from; applyWorktrees() may
    // patch them only while this holds.
    m_rowsRevision = m_memo.revision();
    // Stays at -1 when the remembered row is gone, as for a task whose repository has just been
    // collapsed.
    m_current = -1;
    if (!currentKey.isEmpty()) {
        for (int i = 0; i < m_rows.size(); ++i) {
            const Row& row = m_rows[i];
            const QString key = row.kind == Row::Kind::repo ? QStringLiteral("r:") + repos[row.repoIndex].id
                                                            : QStringLiteral("t:") + row.worktree.id;
            if (key == currentKey) {
                m_current = i;
                break;
            }
        }
    }
    // The hover is a plain index and is merely kept in range here. Another task may now be under
    // it, which is why prefetchRestedRow() compares ids.
    if (m_hovered >= m_rows.size())
        m_hovered = -1;
    // The button's visibility is set before updateScrollRange(), which gives a geometry to a
    // visible button only.
    const bool empty = projectsLoaded() && repos.isEmpty();
    m_connectButton->setVisible(empty);
    updateScrollRange();
    syncRenameField();
    updateAccessibleCurrent();
    viewport()->update();
}

// Patches the rows of tasks that changed in place, which keeps all the indexes valid and repaints
// little. Whenever rows and groups do not line up it falls back to rebuild(), and a rebuild
// halfway through is fine because it replaces every row.
void SidebarProjectList::applyWorktrees()
{
    if (!m_model)
        return;
    // Rows behind the groups (another reader took a list first) are rebuilt.
    if (m_memo.revision() != m_rowsRevision) {
        rebuild();
        return;
    }
    const SidebarGroupingMemo::Update update = m_memo.update(m_model->area<WorktreesArea>().worktrees());
    if (update.regrouped) {
        rebuild();
        return;
    }
    const QList<Repo>& repos = m_model->area<OrganisationArea>().repos();
    const SidebarGroupingMemo::Groups& groups = m_memo.groups();
    bool currentChanged = false;
    for (const SidebarGroupingMemo::Placement& placement : update.changed) {
        const auto group = groups.constFind(placement.repoId);
        if (group == groups.constEnd() || placement.position >= group->size()) {
            rebuild();
            return;
        }
        const Worktree& worktree = group->at(placement.position);
        // A collapsed repository has no task rows to patch; its group is already up to date and is
        // read when it is expanded again.
        for (int index = 0; index < repos.size() && index < m_repoRows.size(); ++index) {
            if (repos[index].id != placement.repoId || m_collapsed.contains(repos[index].id))
                continue;
            // Tasks follow directly below their repository's row, hence the 1: a repository at row
            // 3 has the task at position 1 in row 5.
            const qsizetype row = m_repoRows[index] + 1 + placement.position;
            if (row >= m_rows.size() || m_rows[row].kind != Row::Kind::task || m_rows[row].worktree.id != worktree.id) {
                rebuild();
                return;
            }
            m_rows[row].worktree = worktree;
            // The current row's text is part of the accessible description, which is refreshed
            // once after the loop, not for each task.
            currentChanged = currentChanged || row == m_current;
            updateRow(int(row));
        }
    }
    // The memo has moved on by one for these changes. Without this line the next signal would find
    // the rows behind and rebuild them all.
    m_rowsRevision = m_memo.revision();
    if (currentChanged)
        updateAccessibleCurrent();
}

void SidebarProjectList::updateRow(int row)
{
    // While repository blocks move, the whole list is redrawn.
    if (m_drag || isEasing()) {
        viewport()->update();
        return;
    }
    // A row scrolled out of view has its data updated but needs no repaint.
    const QRect rect = viewportRowRect(row);
    if (rect.intersects(viewport()->rect()))
        viewport()->update(rect);
}

// The rows start below whatever paintPlaceholders() draws at the top, so the two must choose
// between bars and card by the same conditions.
int SidebarProjectList::contentTop() const
{
    int top = padding;
    if (!projectsLoaded())
        top += skeletonHeight + rowSpacing;
    else if (m_model && m_model->area<OrganisationArea>().repos().isEmpty())
        top += emptyCardHeight + rowSpacing;
    return top;
}

int SidebarProjectList::contentHeight() const
{
    const int n = int(m_rows.size());
    // The last row has no gap after it, so one spacing comes off; contentTop() already holds the
    // upper padding.
    return contentTop() + (n > 0 ? n * rowStride - rowSpacing : 0) + padding;
}

// Pure arithmetic with no range check; callers test the index when they need a real row.
QRect SidebarProjectList::rowRect(int index) const
{
    return QRect(padding, contentTop() + index * rowStride, viewport()->width() - 2 * padding, rowHeight);
}

// The distance of a block from its place in the layout. The dragged block follows the pointer,
// while the others take the shift that the drag has worked out for them, or 0 when it has none.
double SidebarProjectList::blockOffset(int repoIndex) const
{
    if (!m_drag)
        return 0;
    if (repoIndex == m_drag->from)
        return m_drag->translation;
    return m_drag->offsets.value(repoIndex, 0.0);
}

bool SidebarProjectList::isEasing() const
{
    return m_ease->state() == QAbstractAnimation::Running;
}

double SidebarProjectList::displayedBlockOffset(int repoIndex) const
{
    const double target = blockOffset(repoIndex);
    // The dragged block is left out of the easing so that it stays under the pointer without lag.
    if ((m_drag && repoIndex == m_drag->from) || !isEasing() || !m_model)
        return target;
    const auto from = m_easeFrom.constFind(m_model->area<OrganisationArea>().repos().value(repoIndex).id);
    if (from == m_easeFrom.constEnd())
        return target;
    // Moves from the start offset to the target: from 40 towards 0, an animation value of 0.25
    // gives 30. The value already has the easing curve applied.
    return *from + (target - *from) * m_ease->currentValue().toDouble();
}

// Takes down where every block is on screen now, including any easing in progress. The tops are
// keyed by repository id, so they still fit after the order has changed.
QHash<QString, double> SidebarProjectList::drawnBlockTops() const
{
    QHash<QString, double> tops;
    if (!m_model)
        return tops;
    const QList<Repo>& repos = m_model->area<OrganisationArea>().repos();
    for (int index = 0; index < repos.size() && index < m_repoRows.size(); ++index)
        tops.insert(repos[index].id, rowRect(m_repoRows[index]).top() + displayedBlockOffset(index));
    return tops;
}

// Expects tops taken before the change and must be called after it, when rowRect() and
// blockOffset() already describe the new state. Each block starts where it was last drawn, so a
// move that interrupts another does not jump.
void SidebarProjectList::easeBlocksFrom(const QHash<QString, double>& drawnTops)
{
    if (!m_model)
        return;
    m_ease->stop();
    m_easeFrom.clear();
    const QList<Repo>& repos = m_model->area<OrganisationArea>().repos();
    for (int index = 0; index < repos.size() && index < m_repoRows.size(); ++index) {
        const auto drawn = drawnTops.constFind(repos[index].id);
        if (drawn == drawnTops.constEnd() || (m_drag && index == m_drag->from))
            continue;
        // A block drawn at 200 whose row now lies at 126 starts 74 below its place and eases to
        // its target from there.
        const double from = *drawn - rowRect(m_repoRows[index]).top();
        // Blocks already at their target get no entry, and with no entries at all the animation is
        // not started.
        if (std::abs(from - blockOffset(index)) > 0.01)
            m_easeFrom.insert(repos[index].id, from);
    }
    if (!m_easeFrom.isEmpty())
        m_ease->start();
    viewport()->update();
}

int SidebarProjectList::rowAt(const QPoint& viewportPoint) const
{
    const int y = viewportPoint.y() + verticalScrollBar()->value() - contentTop();
    // The negative case must be caught before the division, because integer division rounds
    // towards zero and would give row 0 for a point just above the list.
    if (y < 0 || viewportPoint.x() < padding || viewportPoint.x() >= viewport()->width() - padding)
        return -1;
    const int index = y / rowStride;
    // The remainder is the depth within the stride; at rowHeight or more the point is in the gap
    // between two rows and hits neither.
    if (index >= m_rows.size() || y % rowStride >= rowHeight)
        return -1;
    return index;
}

// Reducing the range can lower the scroll value, which leads back here through scrollContentsBy().
// That inner call finds the range already set and ends after placing the child widgets.
void SidebarProjectList::updateScrollRange()
{
    const int height = contentHeight();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    if (m_connectButton->isVisible()) {
        // The button is inset by 12 on both sides of the card, and its 28 points end 16 above the
        // card's bottom edge, so its top is 92 below the card's.
        const int width = viewport()->width() - 2 * padding - 24;
        m_connectButton->setGeometry(
            padding + 12, padding + emptyCardHeight - 16 - 28 - verticalScrollBar()->value(), width, 28);
    }
    placeRenameField();
}

void SidebarProjectList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void SidebarProjectList::scrollContentsBy(int, int)
{
    // The connect button and the rename field are real widgets in viewport coordinates, so every
    // scroll has to place them again.
    updateScrollRange();
    viewport()->update();
}

void SidebarProjectList::setCurrentRow(int row)
{
    // A row of -1 is accepted and clears the current row; anything else out of range is ignored.
    if (row < -1 || row >= m_rows.size())
        return;
    m_current = row;
    if (row >= 0) {
        // Scrolls as little as needed to show the row with its padding, and not at all when it is
        // already in view.
        const QRect rect = rowRect(row);
        QScrollBar* bar = verticalScrollBar();
        if (rect.top() - padding < bar->value())
            bar->setValue(rect.top() - padding);
        else if (rect.bottom() + padding > bar->value() + viewport()->height())
            bar->setValue(rect.bottom() + padding - viewport()->height());
    }
    updateAccessibleCurrent();
    viewport()->update();
}

// value() gives a default Repo when the index is beyond the model's list, so the name is then
// empty.
QString SidebarProjectList::rowName(int index) const
{
    if (!m_model || index < 0 || index >= m_rows.size())
        return {};
    const Row& row = m_rows[index];
    return row.kind == Row::Kind::repo ? m_model->area<OrganisationArea>().repos().value(row.repoIndex).name
                                       : worktreeTitle(row.worktree);
}

bool SidebarProjectList::isRowSelected(int index) const
{
    if (!m_model || index < 0 || index >= m_rows.size() || m_rows[index].kind != Row::Kind::task)
        return false;
    return m_model->area<WorktreesArea>().selectedWorktree()
        && m_model->area<WorktreesArea>().selectedWorktree()->id == m_rows[index].worktree.id;
}

bool SidebarProjectList::isRowExpanded(int index) const
{
    if (!m_model || index < 0 || index >= m_rows.size() || m_rows[index].kind != Row::Kind::repo)
        return false;
    return !m_collapsed.contains(m_model->area<OrganisationArea>().repos().value(m_rows[index].repoIndex).id);
}

QRect SidebarProjectList::viewportRowRect(int index) const
{
    return rowRect(index).translated(0, -verticalScrollBar()->value());
}

// Speaks for the painted rows: the list's description names the current row and its state, and is
// emptied when there is none.
void SidebarProjectList::updateAccessibleCurrent()
{
    if (!m_model || m_current < 0 || m_current >= m_rows.size()) {
        setAccessibleDescription(QString());
        return;
    }
    QString text = rowName(m_current);
    if (m_rows[m_current].kind == Row::Kind::repo)
        text += isRowExpanded(m_current) ? QStringLiteral(", expanded") : QStringLiteral(", collapsed");
    else if (isRowSelected(m_current))
        text += QStringLiteral(", selected");
    setAccessibleDescription(text);
    // The events are of use to assistive technology alone, so they are not built when none is
    // active. The focus event names the row's index as its child, and is sent only while the list
    // holds the focus.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
        if (hasFocus()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(m_current);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

// A press that turned into a drag must not also toggle a repository. The time set by dragEnded()
// covers a tap that arrives just after the drop: with a drop at 1000 a tap at 1299 is ignored and
// one at 1300 counts.
bool SidebarProjectList::shouldIgnoreTap() const
{
    if (m_drag && m_drag->moved)
        return true;
    return m_tapSuppressedUntil && *m_tapSuppressedUntil > m_now();
}

void SidebarProjectList::activateRow(int index)
{
    if (!m_model || index < 0 || index >= m_rows.size())
        return;
    // Copied, not referenced: setExpanded() replaces m_rows, and selecting a task can do so too
    // through the model's signals.
    const Row row = m_rows[index];
    if (row.kind == Row::Kind::repo) {
        if (shouldIgnoreTap())
            return;
        const QString id = m_model->area<OrganisationArea>().repos().value(row.repoIndex).id;
        // The present collapsed state is passed as the wanted expanded state, which makes this a
        // toggle.
        setExpanded(id, m_collapsed.contains(id));
        updateAccessibleCurrent();
        return;
    }
    if (m_model->area<WorktreesArea>().selectedWorktree()
        && m_model->area<WorktreesArea>().selectedWorktree()->id == row.worktree.id)
        return;
    // Activating the row whose name is being edited leaves the selection alone.
    if (m_model->area<WorktreesArea>().renamingWorktreeID() == row.worktree.id)
        return;
    m_model->area<WorktreesArea>().selectWorktree(row.worktree);
}

void SidebarProjectList::requestNewTask(int repoIndex)
{
    // Menu actions keep the index they were created with, so it is checked against the
    // repositories as they are now.
    if (!m_model || repoIndex < 0 || repoIndex >= m_model->area<OrganisationArea>().repos().size())
        return;
    emit newTaskRequested(m_model->area<OrganisationArea>().repos()[repoIndex].id, QStringLiteral("task"));
}

void SidebarProjectList::moveRepository(int repoIndex, int delta)
{
    if (!m_model || !canReorder())
        return;
    const int target = repoIndex + delta;
    // Moving the first repository up or the last one down does nothing.
    if (target < 0 || target >= m_model->area<OrganisationArea>().repos().size())
        return;
    // The tops have to be read before the model reorders, as the rows' layout changes with it.
    const QHash<QString, double> tops = drawnBlockTops();
    moveRepositoryFromView(m_model, repoIndex, target);
    easeBlocksFrom(tops);
}

// Starts the drag on the first call for a repository and updates it on later ones. The translation
// is the whole vertical distance from the press, not the step since the last call.
void SidebarProjectList::dragChanged(int repoIndex, double translation)
{
    if (!m_model || !canReorder())
        return;
    const QList<Repo>& repos = m_model->area<OrganisationArea>().repos();
    if (!m_drag || m_drag->repoId != repos.value(repoIndex).id) {
        const QList<int> counts
            = sidebarRowCounts(repos, m_collapsed, m_memo.grouped(m_model->area<WorktreesArea>().worktrees()));
        if (repoIndex < 0 || repoIndex >= counts.size())
            return;
        // A block is a repository's row plus its visible tasks, so a collapsed one counts as a
        // single row of 36.
        m_drag = SidebarRepoDrag::start(repos[repoIndex].id, repoIndex, sidebarBlockHeights(counts), rowSpacing);
    }
    const QHash<QString, double> tops = drawnBlockTops();
    // Kept to tell whether this step displaced any other block. When none moved, a running ease
    // carries on instead of starting over at each pointer move.
    const QList<double> offsets = m_drag->offsets;
    m_drag->update(translation);
    // The translation is measured in the viewport, so content scrolling beneath the pointer would
    // pull the block away from it.
    verticalScrollBar()->setEnabled(false);
    if (m_drag->offsets != offsets)
        easeBlocksFrom(tops);
    viewport()->update();
}

void SidebarProjectList::dragEnded()
{
    if (!m_drag)
        return;
    // A copy, because m_drag is reset before the result is used.
    const SidebarRepoDrag drag = *m_drag;
    if (drag.moved)
        m_tapSuppressedUntil = m_now() + 300;
    // Every block, the dropped one too, eases from where it is drawn.
    const QHash<QString, double> tops = drawnBlockTops();
    // Must come after the tops are read, since the dragged offset is part of them, and before the
    // move and the easing, so that every block's target is its plain place in the new layout.
    m_drag.reset();
    verticalScrollBar()->setEnabled(true);
    // A block dropped into its own slot changes nothing in the model and just eases back.
    if (drag.moved && drag.from != drag.to && m_model)
        moveRepositoryFromView(m_model, drag.from, drag.to);
    easeBlocksFrom(tops);
}

// In viewport coordinates and as tall as the row; empty for a task row or an index out of range.
QRect SidebarProjectList::newTaskButtonRect(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].kind != Row::Kind::repo)
        return {};
    const QRect rect = viewportRowRect(row);
    const int right = viewport()->width() - padding - 4;
    return QRect(right - plusWidth, rect.top(), plusWidth, rect.height());
}

int SidebarProjectList::rowOfRepo(const QString& repoId) const
{
    if (!m_model)
        return -1;
    const QList<Repo>& repos = m_model->area<OrganisationArea>().repos();
    for (int index = 0; index < repos.size() && index < m_repoRows.size(); ++index) {
        if (repos[index].id == repoId)
            return m_repoRows[index];
    }
    return -1;
}

// Made on first request and then reused, keyed by repository id so that it survives reordering and
// scrolling. Should the element be destroyed elsewhere, its QPointer turns null and a new one is
// made; rebuild() removes those whose repository is gone.
QObject* SidebarProjectList::newTaskElement(int row)
{
    if (!m_model || row < 0 || row >= m_rows.size() || m_rows[row].kind != Row::Kind::repo)
        return nullptr;
    const QString repoId = m_model->area<OrganisationArea>().repos().value(m_rows[row].repoIndex).id;
    QPointer<QObject>& element = m_newTaskElements[repoId];
    if (!element)
        element = new SidebarNewTaskElement(this, repoId);
    return element.data();
}

// Tests the horizontal position alone and trusts the caller that the point lies in this row, as
// rowAt() has established.
bool SidebarProjectList::onNewTaskButton(int row, const QPoint& viewportPoint) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].kind != Row::Kind::repo)
        return false;
    const int right = viewport()->width() - padding - 4;
    return viewportPoint.x() >= right - plusWidth && viewportPoint.x() < right;
}

void SidebarProjectList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // The press is recorded and the keyboard's place moves to the row; activation waits for the
    // release, because this may still become a drag.
    m_pressPoint = event->position().toPoint();
    m_pressRow = rowAt(*m_pressPoint);
    m_pressOnRenamedRow = m_pressRow >= 0 && m_rows[m_pressRow].kind == Row::Kind::task && m_model
        && m_model->area<WorktreesArea>().renamingWorktreeID() == m_rows[m_pressRow].worktree.id;
    // Returns before the focus is touched, as taking it would end the edit. The flag also makes
    // the release do nothing.
    if (m_pressOnRenamedRow)
        return;
    // A press anywhere else ends an open rename as leaving its field does.
    if (m_renameField && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (m_pressRow >= 0)
        setCurrentRow(m_pressRow);
}

void SidebarProjectList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_pressPoint && (event->buttons() & Qt::LeftButton) && m_pressRow >= 0
        && m_rows[m_pressRow].kind == Row::Kind::repo) {
        const int dy = point.y() - m_pressPoint->y();
        // A drag begins at a combined distance of 4, so 3 across and 1 down is enough. Once it
        // runs the distance no longer matters, and the block can be brought back to where it
        // started.
        if (m_drag || (point - *m_pressPoint).manhattanLength() >= 4) {
            dragChanged(m_rows[m_pressRow].repoIndex, dy);
            return;
        }
    }
    const int row = rowAt(point);
    const bool onPlus = onNewTaskButton(row, point);
    // Moves within the same row and the same side of the plus button change nothing on screen and
    // cause no repaint.
    if (row != m_hovered || onPlus != m_hoverOnPlus) {
        m_hovered = row;
        m_hoverOnPlus = onPlus;
        hoverChanged();
        viewport()->update();
    }
}

void SidebarProjectList::hoverChanged()
{
    const bool onTask = m_hovered >= 0 && m_hovered < m_rows.size() && m_rows[m_hovered].kind == Row::Kind::task;
    const QString worktreeId = onTask ? m_rows[m_hovered].worktree.id : QString();
    // The wait goes on when the pointer is still on the same task, for instance after crossing
    // onto another part of its row, and nothing has to be done when it goes from no task to no
    // task.
    if (worktreeId == m_prefetchWorktreeId && (m_prefetchTimer->isActive() || worktreeId.isEmpty()))
        return;
    m_prefetchTimer->stop();
    m_prefetchWorktreeId = worktreeId;
    if (!worktreeId.isEmpty())
        m_prefetchTimer->start();
}

// The rows may have been rebuilt while the timer ran, so the task now under the hovered index must
// be the one the wait began for.
void SidebarProjectList::prefetchRestedRow()
{
    if (!m_model || m_hovered < 0 || m_hovered >= m_rows.size())
        return;
    const Row& row = m_rows[m_hovered];
    if (row.kind != Row::Kind::task || row.worktree.id != m_prefetchWorktreeId)
        return;
    // The lookup may give null, in which case nothing is prefetched.
    if (ChatsArea* chats = m_model->areaRegistry().find<ChatsArea>())
        chats->prefetchWorktree(row.worktree);
}

void SidebarProjectList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressPoint) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // The press is cleared before anything acts on it, so each way out below leaves the list ready
    // for the next one.
    const int pressed = m_pressRow;
    m_pressPoint.reset();
    m_pressRow = -1;
    if (std::exchange(m_pressOnRenamedRow, false))
        return;
    // A drag takes the release for itself, wherever the pointer is by then.
    if (m_drag) {
        dragEnded();
        return;
    }
    const int row = rowAt(point);
    // A click counts when it ends on the row where it began; sliding off before letting go cancels
    // it.
    if (row < 0 || row != pressed)
        return;
    if (onNewTaskButton(row, point))
        requestNewTask(m_rows[row].repoIndex);
    else
        activateRow(row);
}

void SidebarProjectList::leaveEvent(QEvent* event)
{
    m_hovered = -1;
    m_hoverOnPlus = false;
    hoverChanged();
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

bool SidebarProjectList::viewportEvent(QEvent* event)
{
    // The rows are painted, not widgets, so the tip is worked out from the position: the plus
    // button, the source badge, or the branch for the rest of a task row. Returning true keeps the
    // base class from handling the event as well.
    if (event->type() == QEvent::ToolTip && m_model) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        if (row < 0) {
            QToolTip::hideText();
            return true;
        }
        const Row& entry = m_rows[row];
        QString tip;
        if (entry.kind == Row::Kind::repo) {
            if (onNewTaskButton(row, help->pos()))
                tip = QStringLiteral("New task in ")
                    + m_model->area<OrganisationArea>().repos().value(entry.repoIndex).name;
        } else if (entry.worktree.source
            && sourceBadgeRect(row)
                   .translated(0, -verticalScrollBar()->value())
                   .adjusted(-3, -6, 3, 6)
                   .contains(help->pos())) {
            tip = QStringLiteral("Source: ") + entry.worktree.source->label;
        } else {
            tip = entry.worktree.branch;
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport());
        return true;
    }
    // Moving onto the scroll bar leaves the viewport but not the list, so the hover has to be
    // cleared here as well. The event still goes on to the base class.
    if (event->type() == QEvent::Leave) {
        m_hovered = -1;
        hoverChanged();
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void SidebarProjectList::keyPressEvent(QKeyEvent* event)
{
    if (m_rows.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int current = m_current;
    const bool onRepo = current >= 0 && m_rows[current].kind == Row::Kind::repo;
    // Using a key brings up the focus ring even when the list got its focus from a click.
    if (!m_keyboardFocus) {
        m_keyboardFocus = true;
        viewport()->update();
    }
    switch (event->key()) {
    case Qt::Key_Down:
        // With Alt held, the arrow keys move the repository itself instead of the current row. On
        // a task row Alt makes no difference.
        if (onRepo && (event->modifiers() & Qt::AltModifier))
            moveRepository(m_rows[current].repoIndex, 1);
        else
            setCurrentRow(std::min<int>(int(m_rows.size()) - 1, current + 1));
        return;
    case Qt::Key_Up:
        if (onRepo && (event->modifiers() & Qt::AltModifier))
            moveRepository(m_rows[current].repoIndex, -1);
        else
            setCurrentRow(std::max(0, current - 1));
        return;
    case Qt::Key_Home:
        setCurrentRow(0);
        return;
    case Qt::Key_End:
        setCurrentRow(int(m_rows.size()) - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activateRow(current);
        return;
    case Qt::Key_Left:
        if (current < 0)
            return;
        if (onRepo) {
            const QString id = m_model->area<OrganisationArea>().repos().value(m_rows[current].repoIndex).id;
            if (!m_collapsed.contains(id))
                setExpanded(id, false);
        } else {
            // From a task, Left goes to its repository's row, which is the nearest repository row
            // above it; pressed again there it collapses the repository.
            for (int i = current; i >= 0; --i) {
                if (m_rows[i].kind == Row::Kind::repo) {
                    setCurrentRow(i);
                    break;
                }
            }
        }
        return;
    case Qt::Key_Right:
        // Right expands a collapsed repository and does nothing on a task or on one already
        // expanded.
        if (onRepo) {
            const QString id = m_model->area<OrganisationArea>().repos().value(m_rows[current].repoIndex).id;
            if (m_collapsed.contains(id))
                setExpanded(id, true);
        }
        return;
    case Qt::Key_F10:
        // An exact match, so F10 with further modifiers goes to the base class.
        if (event->modifiers() == Qt::ShiftModifier) {
            showCurrentRowMenu();
            return;
        }
        break;
    case Qt::Key_Menu:
        showCurrentRowMenu();
        return;
    case Qt::Key_F2:
        // This merely sets the id in the model; its change signal then opens the field through
        // syncRenameField().
        if (current >= 0 && !onRepo && m_rows[current].worktree.status != WorktreeStatus::archived)
            m_model->area<WorktreesArea>().setRenamingWorktreeID(m_rows[current].worktree.id);
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void SidebarProjectList::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = showsFocusRing(event->reason());
    // A list that has rows gets a current row as soon as it is focused, so the keys and the
    // description have something to work on.
    if (m_current < 0 && !m_rows.isEmpty())
        setCurrentRow(0);
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void SidebarProjectList::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Returns null for an index without a row. The menu is a child of the list and is not shown here;
// contextMenuEvent() sets it to be deleted when it closes.
QMenu* SidebarProjectList::contextMenuForRow(int index)
{
    if (!m_model || index < 0 || index >= m_rows.size())
        return nullptr;
    auto* menu = new QMenu(this);
    const Row row = m_rows[index];
    if (row.kind == Row::Kind::task) {
        WorktreeContextMenuItems::populate(menu, *m_model, row.worktree,
            m_taskMenuOptions ? m_taskMenuOptions() : WorktreeContextMenuItems::Options {});
        return menu;
    }
    // The actions capture this index by value. The order may change while the menu is open, so the
    // methods they call check the range again.
    const int repoIndex = row.repoIndex;
    const QString name = m_model->area<OrganisationArea>().repos().value(repoIndex).name;
    const QColor ink = ZelmorPalette::textSecondary().color();
    if (canReorder()) {
        QAction* up
            = menu->addAction(ZelmorSymbols::icon(QStringLiteral("arrow.up"), ink, 14), QStringLiteral("Move up"));
        up->setEnabled(repoIndex > 0);
        connect(up, &QAction::triggered, this, [this, repoIndex] { moveRepository(repoIndex, -1); });
        QAction* down
            = menu->addAction(ZelmorSymbols::icon(QStringLiteral("arrow.down"), ink, 14), QStringLiteral("Move down"));
        down->setEnabled(repoIndex < m_model->area<OrganisationArea>().repos().size() - 1);
        connect(down, &QAction::triggered, this, [this, repoIndex] { moveRepository(repoIndex, 1); });
    }
    // A single ampersand in a menu text marks the shortcut letter and is not shown, so each is
    // doubled: "R&D" becomes "R&&D" and appears as "R&D".
    QAction* add = menu->addAction(ZelmorSymbols::icon(QStringLiteral("plus"), ink, 14),
        QString(QStringLiteral("New task in ") + name).replace(QLatin1Char('&'), QLatin1String("&&")));
    connect(add, &QAction::triggered, this, [this, repoIndex] { requestNewTask(repoIndex); });
    return menu;
}

void SidebarProjectList::showCurrentRowMenu()
{
    if (m_current < 0)
        return;
    // Sends the keys through the same handler as a right click, marked as a keyboard event so that
    // the current row is used, not the one under the pointer.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, viewportRowRect(m_current).center(),
        viewport()->mapToGlobal(viewportRowRect(m_current).center()));
    contextMenuEvent(&event);
}

void SidebarProjectList::contextMenuEvent(QContextMenuEvent* event)
{
    int row = -1;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        row = m_current;
        if (row >= 0)
            at = viewport()->mapToGlobal(rowRect(row).center() - QPoint(0, verticalScrollBar()->value()));
    } else {
        // A right click acts on the row beneath it without making it the current one. On empty
        // space the row is -1, for which no menu is made.
        row = rowAt(viewport()->mapFromGlobal(event->globalPos()));
    }
    QMenu* menu = contextMenuForRow(row);
    if (!menu)
        return;
    // popup() returns at once, so the menu has to dispose of itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

// Brings the field in line with the task the model says is being renamed: one for another task is
// removed, a fitting one is kept with its text, and a missing one is made.
void SidebarProjectList::syncRenameField()
{
    const std::optional<QString> renaming
        = m_model ? m_model->area<WorktreesArea>().renamingWorktreeID() : std::nullopt;
    if (m_renameField && (!renaming || m_renameField->worktree().id != *renaming)) {
        WorktreeRenameField* old = m_renameField;
        // Cleared before hiding, because hiding a focused field moves the focus, and handlers that
        // run then must not find it still open.
        m_renameField = nullptr;
        old->hide();
        // Deferred, since this can be running inside a call that came from the field itself.
        old->deleteLater();
    }
    if (!renaming || m_renameField) {
        followRenameFocus();
        return;
    }
    // A task without a row, such as one in a collapsed repository, gets no field yet. rebuild()
    // calls this again and opens it once the row exists.
    for (const Row& row : m_rows) {
        if (row.kind == Row::Kind::task && row.worktree.id == *renaming) {
            m_renameField = new WorktreeRenameField(m_model, row.worktree, viewport());
            placeRenameField();
            m_renameField->begin();
            break;
        }
    }
    followRenameFocus();
}

void SidebarProjectList::followRenameFocus()
{
    // A click on the list takes the focus only when no rename is open, so a
    // press on the renamed row keeps the edit going.
    setFocusPolicy(m_renameField ? Qt::TabFocus : Qt::StrongFocus);
}

void SidebarProjectList::placeRenameField()
{
    if (!m_renameField)
        return;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == Row::Kind::task && m_rows[i].worktree.id == m_renameField->worktree().id) {
            const QRect rect = rowRect(i).translated(0, -verticalScrollBar()->value());
            // Covers the place where the title would be drawn. In a row 260 wide the field starts
            // 44 in and is 156 wide, which leaves 60 free at the right end.
            m_renameField->setGeometry(rect.left() + 24 + 12 + 8, rect.top() + 6, rect.width() - 24 - 20 - 60, 24);
            return;
        }
    }
}

// Called by painting, so a task is asked for when it first comes into view and not for the whole
// list at once.
void SidebarProjectList::enrichVisible(int first, int last)
{
    if (!m_model)
        return;
    for (int i = first; i <= last && i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        if (row.kind != Row::Kind::task)
            continue;
        const QString key = m_model->area<WorktreesArea>().listMemoKey(row.worktree);
        if (m_enrichRequested.contains(key))
            continue;
        // Recorded before the request, so a repaint that it brings about cannot ask for the same
        // key again.
        m_enrichRequested.insert(key);
        m_model->area<WorktreesArea>().enrichSidebarWorktree(row.worktree);
    }
}

void SidebarProjectList::paintPlaceholders(QPainter& painter)
{
    const int width = viewport()->width() - 2 * padding;
    // The painter is already shifted by the scroll value here, so everything is placed in content
    // coordinates.
    if (!projectsLoaded()) {
        painter.setPen(Qt::NoPen);
        const QColor fill = ZelmorPalette::selectedFill().color();
        for (int i = 0; i < 4; ++i) {
            const QRectF bar(padding, padding + 4 + i * rowStride, width, rowHeight);
            QPainterPath path;
            // Every second bar ends 40 points earlier, which gives the placeholder an uneven edge
            // like real titles.
            path.addRoundedRect(bar.adjusted(8, 10, -8 - (i % 2) * 40, -10), 4, 4);
            painter.fillPath(path, withAlpha(fill, 0.8));
        }
        return;
    }
    // projectsLoaded() is false without a model, so the model can be used from here on.
    if (!m_model->area<OrganisationArea>().repos().isEmpty())
        return;
    const QRectF card(padding, padding, width, emptyCardHeight);
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    painter.fillPath(path, ZelmorPalette::surface().color());
    const QRectF inner = card.adjusted(12, 16, -12, -16);
    ZelmorSymbols::paint(&painter, QRectF(inner.center().x() - 10, inner.top(), 20, 20), QStringLiteral("shippingbox"),
        ZelmorPalette::textTertiary().color(), ZelmorSymbols::Weight::light);
    painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::DemiBold));
    painter.setPen(ZelmorPalette::textPrimary().color());
    painter.drawText(
        QRectF(inner.left(), inner.top() + 28, inner.width(), 18), Qt::AlignCenter, QStringLiteral("No projects yet"));
    painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    painter.setPen(ZelmorPalette::textTertiary().color());
    painter.drawText(QRectF(inner.left(), inner.top() + 48, inner.width(), 34), Qt::AlignHCenter | Qt::TextWordWrap,
        QStringLiteral("Connect a repository to start working."));
}

// The keyboard's place in the list: the accent ring of every focused control,
// drawn inside the row.
void SidebarProjectList::paintFocusedRowRing(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ZelmorPalette::accent().color(), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so an inset of 1 puts the ring's outer edge
    // exactly on the row's edge and nothing is clipped.
    painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 6, 6);
    painter.restore();
}

void SidebarProjectList::paintRepoRow(QPainter& painter, const QRect& rect, const Row& row, bool hovered)
{
    const Repo repo = m_model->area<OrganisationArea>().repos().value(row.repoIndex);
    const bool lifted = m_drag && m_drag->repoId == repo.id;
    const bool expanded = !m_collapsed.contains(repo.id);
    // Drawn before the background, which covers all but the part showing around the row.
    if (lifted) {
        QPainterPath shadow;
        shadow.addRoundedRect(QRectF(rect).translated(0, 3).adjusted(-2, -1, 2, 3), 8, 8);
        painter.fillPath(shadow, QColor(0, 0, 0, 40));
    }
    // Compares addresses, so the row passed in must be the element of m_rows itself; a copy would
    // not be recognised as current.
    const bool current = hasFocus() && m_current >= 0 && &m_rows[m_current] == &row;
    paintSidebarRowBackground(painter, rect, lifted, hovered || current, false);
    if (current && m_keyboardFocus)
        paintFocusedRowRing(painter, rect);
    const QColor tertiary = ZelmorPalette::textTertiary().color();
    const QRectF chevron(rect.left() + 8, rect.center().y() - 4, 8, 8);
    ZelmorSymbols::paint(&painter, chevron, expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
        tertiary, ZelmorSymbols::Weight::semibold);
    ZelmorIdentityTile::Fields tile;
    tile.name = repo.name;
    tile.size = 16;
    tile.letter = repoMonogram(repo.name, repo.githubFullName);
    // Asking for the icon may start its load. The tile gets a null pointer until the image is
    // there and then shows the monogram's fields alone.
    const QImage icon = repoIconFor(repo);
    ZelmorIdentityTile::paintTile(
        painter, QPointF(chevron.right() + 8, rect.center().y() - 7.5), tile, icon.isNull() ? nullptr : &icon);
    const int plusRight = rect.right() - 4;
    const qreal textLeft = chevron.right() + 8 + 16 + 8;
    painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    painter.setPen(ZelmorPalette::textPrimary().color());
    // What lies between the tile and the plus button. For a row from x 0 with its right edge at
    // 239 the text starts at 48 and has 235 - 22 - 4 - 48 = 161 points.
    const int available = int(plusRight - plusWidth - 4 - textLeft);
    painter.drawText(QRectF(textLeft, rect.top(), available, rect.height()), Qt::AlignVCenter,
        painter.fontMetrics().elidedText(repo.name, Qt::ElideRight, available));
    const QRectF plus(plusRight - plusWidth, rect.top(), plusWidth, rect.height());
    ZelmorSymbols::paint(&painter, QRectF(plus.center().x() - 5.5, plus.center().y() - 5.5, 11, 11),
        QStringLiteral("plus"),
        withAlpha(m_hoverOnPlus && hovered ? ZelmorPalette::textPrimary().color() : tertiary, hovered ? 1.0 : 0.45),
        ZelmorSymbols::Weight::medium);
}

void SidebarProjectList::paintTaskRow(QPainter& painter, const QRect& rect, const Row& row, bool hovered)
{
    const Worktree& worktree = row.worktree;
    const bool selected = m_model->area<WorktreesArea>().selectedWorktree()
        && m_model->area<WorktreesArea>().selectedWorktree()->id == worktree.id;
    const QList<Chat> chats = m_model->area<ChatsArea>().chatsByWorktree().value(worktree.id);
    bool unread = false;
    // The selected task is not marked unread, whatever its chats say; for others one unread chat
    // is enough.
    if (!selected) {
        const QSet<QString>& unreadIds = m_model->area<WorktreesArea>().unreadChatIds();
        unread = std::any_of(chats.begin(), chats.end(), [&](const Chat& chat) { return unreadIds.contains(chat.id); });
    }
    const bool current = hasFocus() && m_current >= 0 && &m_rows[m_current] == &row;
    paintSidebarRowBackground(painter, rect, selected, hovered || current, false);
    if (current && m_keyboardFocus)
        paintFocusedRowRing(painter, rect);
    const QColor tertiary = ZelmorPalette::textTertiary().color();
    const QRectF glyph(rect.left() + 24, rect.center().y() - 5.5, 11, 11);
    ZelmorSymbols::paint(&painter, glyph, QStringLiteral("arrow.triangle.branch"), tertiary);

    // Trailing: source badge, stats, run mark, right to left.
    qreal right = rect.right() - 4;
    const QRectF markFrame(right - 22, rect.top(), 22, rect.height());
    // The mark's width is taken off whether or not a mark is drawn, so the totals line up from row
    // to row.
    right -= 22 + 4;
    painter.setPen(Qt::NoPen);
    const QPointF centre = markFrame.center();
    switch (worktreeRunMark(worktree, chats, unread)) {
    case WorktreeRunMark::failed:
        painter.setBrush(withAlpha(ZelmorPalette::statusDanger().color(), 0.82));
        painter.drawEllipse(centre, 3, 3);
        break;
    case WorktreeRunMark::running:
    case WorktreeRunMark::queued: {
        // Running and queued share one shape, a faint halo of radius 5 around a dot of radius 3,
        // and differ in colour.
        const QColor color = worktreeRunMark(worktree, chats, unread) == WorktreeRunMark::running
            ? ZelmorPalette::statusSuccess().color()
            : ZelmorPalette::statusWarning().color();
        painter.setBrush(withAlpha(color, 0.22));
        painter.drawEllipse(centre, 5, 5);
        painter.setBrush(color);
        painter.drawEllipse(centre, 3, 3);
        break;
    }
    case WorktreeRunMark::unread:
        painter.setBrush(ZelmorPalette::accent().color());
        painter.drawEllipse(centre, 3, 3);
        break;
    case WorktreeRunMark::none:
        break;
    }
    const SnapshotStatsText stats = SnapshotStatsText::of({ worktree.diffStat.additions, worktree.diffStat.deletions });
    if (!stats.isEmpty()) {
        painter.setFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
        const QFontMetrics metrics = painter.fontMetrics();
        // On the selected fill the totals take the strong tokens at full
        // strength, to keep 4.5:1.
        const QColor deletions
            = selected ? ZelmorPalette::dangerStrong().color() : withAlpha(ZelmorPalette::statusDanger().color(), 0.78);
        const QColor additions = selected ? ZelmorPalette::successStrong().color()
                                          : withAlpha(ZelmorPalette::statusSuccess().color(), 0.78);
        // Deletions come first because drawing goes right to left, which puts additions on their
        // left. With the right edge at 209 and widths of 20 and 24, deletions take 189 to 209,
        // additions 161 to 185, and 157 is left for the badge.
        for (const auto& [text, color] :
            { std::pair { stats.deletions, deletions }, std::pair { stats.additions, additions } }) {
            if (text.isEmpty())
                continue;
            const int width = metrics.horizontalAdvance(text);
            painter.setPen(color);
            painter.drawText(QRectF(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter, text);
            right -= width + 4;
        }
    }
    if (worktree.source) {
        // Taken from the same function as the tool tip's target, so the two cannot drift apart.
        const QRectF badge = sourceBadgeRectIn(rect, worktree);
        if (worktree.source->kind == QLatin1String("linear"))
            ZelmorSymbols::paintImage(&painter, badge, QStringLiteral("LinearMark"), tertiary);
        else
            ZelmorSymbols::paint(&painter, badge, QStringLiteral("arrow.up.right.square"), tertiary);
        right -= 9 + 4;
    }
    const bool renaming = m_renameField && m_renameField->worktree().id == worktree.id;
    // The open field lies where the title would be, so the title is left out beneath it.
    if (renaming)
        return;
    const qreal left = glyph.right() + 8;
    // Turns negative in a very narrow list, hence the clamps to 0 below.
    const int available = int(right - 4 - left);
    painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    painter.setPen(
        (selected || hovered) ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textSecondary().color());
    painter.drawText(QRectF(left, rect.top(), std::max(0, available), rect.height()), Qt::AlignVCenter,
        painter.fontMetrics().elidedText(worktreeTitle(worktree), Qt::ElideRight, std::max(0, available)));
}

// Repeats the right to left steps of paintTaskRow() without a painter, so that tool tips can use
// it; a change of width or gap there has to be made here too. With the right edge at 239 and
// totals 20 and 24 wide, the badge spans 148 to 157.
QRectF SidebarProjectList::sourceBadgeRectIn(const QRect& rect, const Worktree& worktree) const
{
    if (!worktree.source)
        return {};
    // Right to left: the run mark, the totals, then the badge.
    qreal right = rect.right() - 4 - 22 - 4;
    const SnapshotStatsText stats = SnapshotStatsText::of({ worktree.diffStat.additions, worktree.diffStat.deletions });
    if (!stats.isEmpty()) {
        const QFontMetrics metrics(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
        for (const QString& text : { stats.deletions, stats.additions }) {
            if (!text.isEmpty())
                right -= metrics.horizontalAdvance(text) + 4;
        }
    }
    return QRectF(right - 9, rect.center().y() - 4.5, 9, 9);
}

// The result is in content coordinates, so a caller comparing it with the pointer must take off
// the scroll value.
QRectF SidebarProjectList::sourceBadgeRect(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].kind != Row::Kind::task)
        return {};
    return sourceBadgeRectIn(rowRect(row), m_rows[row].worktree);
}

// The order matters, as runRepoRowAction() tells the actions apart by their place in this list.
// Both moves are offered at the ends too, where moveRepository() ignores them.
QStringList SidebarProjectList::repoRowActions(int row) const
{
    if (!m_model || row < 0 || row >= m_rows.size() || m_rows[row].kind != Row::Kind::repo)
        return {};
    return { QStringLiteral("Move up"), QStringLiteral("Move down"),
        QStringLiteral("New task in ") + m_model->area<OrganisationArea>().repos().value(m_rows[row].repoIndex).name };
}

void SidebarProjectList::runRepoRowAction(int row, const QString& name)
{
    const QStringList actions = repoRowActions(row);
    const int repoIndex = row >= 0 && row < m_rows.size() ? m_rows[row].repoIndex : -1;
    // An empty list means the row is not a repository's, and only past this check may the entries
    // be read by index.
    if (actions.isEmpty())
        return;
    if (name == actions[0])
        moveRepository(repoIndex, -1);
    else if (name == actions[1])
        moveRepository(repoIndex, 1);
    else if (name == actions[2])
        requestNewTask(repoIndex);
}

void SidebarProjectList::paintEvent(QPaintEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    const int scroll = bar->value();
    // Counts the rows drawn by this event; one that crosses into a fading band is painted in both
    // parts and counts twice.
    m_paintedRows = 0;

    // Paints the placeholders and the rows inside `region` (viewport
    // coordinates) with `painter`, whose origin is the viewport's.
    const auto paintRegion = [this, scroll](QPainter& painter, const QRegion& region) {
        if (region.isEmpty())
            return;
        painter.save();
        // The clip is set before the translation because the region is in viewport coordinates;
        // the other way round it would shift with the content.
        painter.setClipRegion(region, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, -scroll);
        paintPlaceholders(painter);
        if (!m_model || m_rows.isEmpty()) {
            painter.restore();
            return;
        }
        const int top = contentTop();
        // Only the rows in the region being repainted.
        const QRect dirty = region.boundingRect();
        const QRegion dirtyRegion = region.translated(0, scroll);
        const int viewTop = scroll + dirty.top();
        const int viewBottom = scroll + dirty.top() + dirty.height();
        int first = 0;
        int last = int(m_rows.size()) - 1;
        const bool moving = m_drag || isEasing();
        // Moving blocks can be drawn far from their layout place, so the visible range cannot be
        // worked out from the scroll value and every row is considered.
        if (!moving) {
            // With a stride of 37, rows from y 8 and a region from 100 to 200, this gives rows 2
            // to 6; the extra one at the end is weeded out below.
            first = std::max(0, (viewTop - top) / rowStride);
            last = std::min(last, (viewBottom - top) / rowStride + 1);
        }
        // The dragged block's rows are held back and painted last, so that they lie over the
        // blocks they pass.
        QList<int> lifted;
        for (int i = first; i <= last; ++i) {
            const Row& row = m_rows[i];
            const double offset = displayedBlockOffset(row.repoIndex);
            const QRect rect = rowRect(i).translated(0, int(std::lround(offset)));
            // The region may consist of separate pieces, so a row inside its bounds but in none of
            // them is skipped as well.
            if (rect.bottom() < viewTop || rect.top() > viewBottom || (!moving && !dirtyRegion.intersects(rect)))
                continue;
            if (m_drag && row.repoIndex == m_drag->from) {
                lifted.append(i);
                continue;
            }
            ++m_paintedRows;
            if (row.kind == Row::Kind::repo)
                paintRepoRow(painter, rect, row, i == m_hovered && !m_drag);
            else
                paintTaskRow(painter, rect, row, i == m_hovered && !m_drag);
        }
        for (int i : lifted) {
            const Row& row = m_rows[i];
            const QRect rect = rowRect(i).translated(0, int(std::lround(displayedBlockOffset(row.repoIndex))));
            ++m_paintedRows;
            if (row.kind == Row::Kind::repo)
                paintRepoRow(painter, rect, row, false);
            else
                paintTaskRow(painter, rect, row, false);
        }
        // Held back while blocks move, because the range then spans the whole list and would
        // request every task at once.
        if (!moving)
            enrichVisible(first, last);
        painter.restore();
    };

    // An edge with more rows beyond it fades them out over a short band. The
    // band is drawn into an image that is faded, so an update elsewhere
    // repaints only its own rectangle.
    struct Band {
        QRect rect;
        bool fadesUp; // transparent at the top edge
    };
    const int width = viewport()->width();
    const int height = viewport()->height();
    QList<Band> bands;
    // A list scrolled to its very top gets no upper band and one at its end no lower band, so the
    // first and last rows show at full strength there.
    if (scroll > bar->minimum())
        bands.append({ QRect(0, 0, width, kSidebarFadeLength), true });
    if (scroll < bar->maximum())
        bands.append(
            { QRect(0, std::max(0, height - kSidebarFadeLength), width, std::min(kSidebarFadeLength, height)), false });

    // The bands are kept out of the plain pass. Rows already painted there at full strength would
    // show through the faded image drawn over them.
    QRegion plain = event->region();
    for (const Band& band : bands)
        plain -= band.rect;
    QPainter painter(viewport());
    paintRegion(painter, plain);
    for (const Band& band : bands) {
        // An update that does not touch the band skips its image altogether.
        const QRegion inBand = event->region().intersected(band.rect);
        if (inBand.isEmpty() || band.rect.isEmpty())
            continue;
        const qreal ratio = devicePixelRatioF();
        // Sized in device pixels to stay sharp: a band 240 by 12 at a ratio of 2 needs an image of
        // 480 by 24.
        QImage image(band.rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is drawn, as an image should not
            // be read while it is being painted on.
            QPainter bandPainter(&image);
            // Shifts viewport coordinates so that the band's corner falls on the image's, which
            // lets the same painting code serve both targets.
            bandPainter.translate(-band.rect.topLeft());
            paintRegion(bandPainter, inBand);
            // The gradient and its fill are in the image's own coordinates, so the shift has to be
            // undone first.
            bandPainter.resetTransform();
            QLinearGradient fade(0, 0, 0, band.rect.height());
            fade.setColorAt(0, band.fadesUp ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 255));
            fade.setColorAt(1, band.fadesUp ? QColor(0, 0, 0, 255) : QColor(0, 0, 0, 0));
            // This mode keeps what is already in the image and multiplies it by the gradient's
            // alpha, so the gradient's black does not appear. At the upper band the rows go from
            // invisible at the edge to full strength 12 points below.
            bandPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            bandPainter.fillRect(QRect(QPoint(0, 0), band.rect.size()), fade);
        }
        painter.drawImage(band.rect.topLeft(), image);
    }
}

} // namespace zelmor
