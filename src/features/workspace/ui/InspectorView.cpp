/*
 * Builds the inspector's column and keeps its tab buttons, change count, pages and terminal in
 * step with the model. Signals from the workspace and worktree areas lead to the sync methods,
 * which read the model afresh rather than take values from the signal. Pages are made on first
 * display and kept in m_built; the files page is the exception, replaced when its worktree
 * changes. The terminal section sits outside the page stack and gets its height from
 * layoutTerminal on each resize. Without a model the pane shows the changes page.
 */
#include "features/workspace/ui/InspectorView.h"

#include "app/AppModel.h"
#include "core/DefaultsStore.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorPalette.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/InspectorTabButton.h"
#include "features/worktrees/WorktreesArea.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zelmor {

namespace {

struct InspectorTabRow {
    InspectorTab tab;
    const char* title;
    const char* symbol;
};

// The order here is the order of the buttons. The terminal and preview tabs have no row, so they
// get no button and missingPage has no text for them.
constexpr InspectorTabRow inspectorTabRows[] = {
    { InspectorTab::files, "Files", "folder" },
    { InspectorTab::changes, "Changes", "plusminus" },
    { InspectorTab::pr, "Checks", "checklist" },
};

} // namespace

WorkspaceInspector::WorkspaceInspector(AppModel* model, InspectorPages pages, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pages(std::move(pages))
{
    setObjectName(QStringLiteral("WorkspaceInspector"));
    setAccessibleName(QStringLiteral("Inspector"));
    setAutoFillBackground(true);
    // The pane's own background follows the appearance; everything else it
    // inherits from the window.
    const auto applyBackground = [this] {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, ZelmorPalette::windowBackground().color());
        setPalette(colours);
    };
    applyBackground();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, applyBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header strip; the pull-request button sits at its trailing edge once built.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("InspectorHeader"));
    header->setFixedHeight(52);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->addStretch(1);
    column->addWidget(header);
    column->addWidget(new ChromeDivider(this));

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addWidget(m_body, 1);

    // Tab strip: its buttons at their ideal widths, scrolling sideways without
    // bars when the pane is too narrow for them.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("inspectorTabs"));
    setZelmorAccessibleRole(row, QAccessible::PageTabList);
    row->setAccessibleName(QStringLiteral("Inspector tabs"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 0, 12, 0);
    rowLayout->setSpacing(0);
    // Never narrower than the buttons at their ideal widths: the strip scrolls instead.
    rowLayout->setSizeConstraint(QLayout::SetMinimumSize);
    for (const InspectorTabRow& entry : inspectorTabRows) {
        auto* button = new InspectorTabButton(QString::fromLatin1(entry.symbol), QString::fromLatin1(entry.title), row);
        const InspectorTab tab = entry.tab;
        // The click has already flipped the button's checked state. syncTabs puts every button
        // back to what the model says, which matters when the active tab is clicked and the model
        // has no change to report.
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (m_model)
                m_model->area<WorkspaceArea>().setInspectorTab(tab);
            syncTabs();
        });
        rowLayout->addWidget(button);
        m_buttons.insert(tab, button);
    }
    rowLayout->addStretch(1);
    m_strip = new QScrollArea(m_body);
    m_strip->setObjectName(QStringLiteral("InspectorTabStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the row grow to fill a wide strip, while its layout's minimum size keeps it from
    // shrinking in a narrow one.
    m_strip->setWidgetResizable(true);
    m_strip->setFixedHeight(40);
    m_strip->setWidget(row);
    m_strip->setFocusPolicy(Qt::NoFocus);
    body->addWidget(m_strip);
    body->addWidget(new ChromeDivider(m_body));

    m_stack = new QStackedWidget(m_body);
    body->addWidget(m_stack, 1);

    // value gives an empty function for a tab without an entry, so one test covers both a missing
    // and an empty factory. The factory must return a widget, as the result is used at once.
    if (const InspectorPageFactory& terminal = m_pages.value(InspectorTab::terminal)) {
        body->addWidget(new ChromeDivider(m_body));
        m_terminal = terminal(m_model, m_body);
        m_terminal->setObjectName(QStringLiteral("InspectorTerminalSection"));
        body->addWidget(m_terminal);
    }

    if (m_model) {
        connect(
            &m_model->area<WorkspaceArea>(), &WorkspaceArea::inspectorTabChanged, this, &WorkspaceInspector::syncTabs);
        connect(&m_model->area<WorktreesArea>(), &WorktreesArea::snapshotChanged, this, &WorkspaceInspector::syncBadge);
        // syncTabs refreshes the files page only while that tab shows; the direct call replaces it
        // for the new worktree behind another tab too.
        connect(&m_model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, this, [this] {
            syncFilesPage();
            syncTabs();
        });
    }
    syncBadge();
    syncTabs();
}

InspectorTab WorkspaceInspector::displayedTab() const
{
    const InspectorTab tab = m_model ? m_model->area<WorkspaceArea>().inspectorTab() : InspectorTab::changes;
    return tab == InspectorTab::terminal || tab == InspectorTab::preview ? InspectorTab::changes : tab;
}

QWidget* WorkspaceInspector::displayedPage() const
{
    return m_stack->currentWidget();
}

void WorkspaceInspector::syncTabs()
{
    const InspectorTab current = m_model ? m_model->area<WorkspaceArea>().inspectorTab() : InspectorTab::changes;
    // Buttons follow the model's own tab, pages the displayed one: with the terminal tab selected
    // no button is active while the changes page shows.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setActive(it.key() == current);
    const InspectorTab shown = displayedTab();
    // Has to come before pageFor, which would otherwise return a files page made for an earlier
    // worktree.
    if (shown == InspectorTab::files)
        syncFilesPage();
    QWidget* page = pageFor(shown);
    if (m_stack->currentWidget() != page)
        m_stack->setCurrentWidget(page);
}

void WorkspaceInspector::syncBadge()
{
    const std::optional<SnapshotSummary> snapshot = m_model ? m_model->area<WorktreesArea>().snapshot() : std::nullopt;
    std::optional<qint64> count;
    // Branch changes are counted when the snapshot has them; the plain changes are the fallback.
    // Without a snapshot the count stays empty, and setCount hides the badge.
    if (snapshot)
        count = snapshot->branchChanges ? snapshot->branchChanges->size() : snapshot->changes.size();
    m_buttons.value(InspectorTab::changes)->setCount(count);
}

void WorkspaceInspector::syncFilesPage()
{
    // The file browser starts over for every worktree it shows.
    std::optional<QString> worktree;
    // Left empty with no model, no selection or a worktree still being provisioned; the empty
    // state page then shows.
    if (m_model && m_model->area<WorktreesArea>().selectedWorktree()
        && m_model->area<WorktreesArea>().selectedWorktree()->status != WorktreeStatus::provisioning)
        worktree = m_model->area<WorktreesArea>().selectedWorktree()->id;
    // m_filesBuilt is needed besides the comparison because m_filesWorktree starts empty: on a
    // first call without a worktree the two are equal though no page exists yet.
    if (m_filesBuilt && worktree == m_filesWorktree)
        return;
    // Taken out of m_built as well as the stack, so pageFor cannot return it while it waits to be
    // deleted. Deletion is left to the event loop in case this call was set off from within the
    // page.
    if (QWidget* old = m_built.take(InspectorTab::files)) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    m_filesWorktree = worktree;
    m_filesBuilt = true;
    QWidget* page = nullptr;
    if (!worktree) {
        page = new EmptyStateView(QStringLiteral("doc"), QStringLiteral("No files yet"),
            QStringLiteral("Files appear once the worker has checked out this task."));
    } else if (const InspectorPageFactory& factory = m_pages.value(InspectorTab::files)) {
        page = factory(m_model, m_stack);
    } else {
        page = missingPage(InspectorTab::files);
    }
    m_stack->addWidget(page);
    m_built.insert(InspectorTab::files, page);
    // Removing the old page may have turned the stack to another one, so the new page is brought
    // forward if the files tab is on display.
    if (displayedTab() == InspectorTab::files)
        m_stack->setCurrentWidget(page);
}

QWidget* WorkspaceInspector::pageFor(InspectorTab tab)
{
    if (QWidget* built = m_built.value(tab))
        return built;
    QWidget* page = nullptr;
    if (const InspectorPageFactory& factory = m_pages.value(tab))
        page = factory(m_model, m_stack);
    else
        page = missingPage(tab);
    m_stack->addWidget(page);
    m_built.insert(tab, page);
    return page;
}

QWidget* WorkspaceInspector::missingPage(InspectorTab tab)
{
    for (const InspectorTabRow& entry : inspectorTabRows) {
        if (entry.tab == tab)
            return new EmptyStateView(QString::fromLatin1(entry.symbol), QString::fromLatin1(entry.title),
                QStringLiteral("This section is not part of this version yet."));
    }
    return new QWidget;
}

void WorkspaceInspector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTerminal();
}

void WorkspaceInspector::layoutTerminal()
{
    if (!m_terminal)
        return;
    double stored = terminalIdeal;
    if (m_model) {
        const QVariant value = m_model->defaults().value(terminalHeightKey);
        bool ok = false;
        const double read = value.toDouble(&ok);
        if (value.isValid() && ok)
            stored = read;
    }
    // The body: the inspector below its 52-point header and the divider under it.
    const double available = height() - 53;
    // At least tabPaneRoom is left for the tabs while the body allows it. A height of 453 gives
    // 400 available and a limit of 200, so a stored 320 becomes 200; at a height of 300 only 47
    // would be left and the 140 minimum wins.
    const double maximum = std::max(terminalMinimum, available - tabPaneRoom);
    m_terminal->setFixedHeight(int(std::min(maximum, std::max(stored, terminalMinimum))));
}

} // namespace zelmor
