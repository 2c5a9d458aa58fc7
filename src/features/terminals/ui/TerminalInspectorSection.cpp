/*
 * Shows the shell and script terminals of the selected worktree that belong in the inspector: a
 * row of tabs, or a picker when narrow, above one visible pane. Signals of the terminals area lead
 * to rebuildTabs, refreshBody and refreshScriptControl, which read the area's state anew, while
 * user actions go to the area. refreshBody keeps one pane per session id and drops stale ones
 * before it looks one up. refreshSetup prepares a terminal when the section is visible and its
 * worktree, connection or provisioning state has changed; hiding the section detaches the
 * terminals.
 */
#include "features/terminals/ui/TerminalInspectorSection.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorSplitButton.h"
#include "design_system/ZelmorSymbols.h"
#include "features/organisation/RealtimeArea.h"
#include "features/terminals/TerminalsArea.h"
#include "features/terminals/ui/TerminalSessionPane.h"
#include "features/terminals/ui/TerminalTabButton.h"
#include "features/worktrees/WorktreesArea.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelmor {

namespace {

QString connectionStateName(ConnectionState state)
{
    switch (state) {
    case ConnectionState::offline:
        return QStringLiteral("offline");
    case ConnectionState::connecting:
        return QStringLiteral("connecting");
    case ConnectionState::connected:
        return QStringLiteral("connected");
    case ConnectionState::reconnecting:
        return QStringLiteral("reconnecting");
    }
    return QStringLiteral("offline");
}

// Built on the first call and shared from then on, so the strip's background and paintEvent use
// the same colour pair.
const ZelmorColor& terminalCanvasColor()
{
    static const ZelmorColor canvas(QColor(0x0C, 0x0D, 0x0C), QColor(0xF5, 0xF6, 0xF8));
    return canvas;
}

} // namespace

TerminalInspectorSection::TerminalInspectorSection(TerminalsArea* area, Options options, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("workspaceTerminalView"));
    setAccessibleName(QStringLiteral("Terminals"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(40);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 8, 0);
    headerLayout->setSpacing(0);
    // Without a collapsed callback there is no button and m_collapse is not set here, which is why
    // later code tests m_collapse before it calls the callback.
    if (m_options.collapsed) {
        m_collapse = new QToolButton(header);
        m_collapse->setObjectName(QStringLiteral("terminalCollapseButton"));
        m_collapse->setAutoRaise(true);
        m_collapse->setFixedSize(28, 28);
        headerLayout->addSpacing(8);
        headerLayout->addWidget(m_collapse);
        connect(m_collapse, &QToolButton::clicked, this, [this] {
            if (m_options.setCollapsed)
                m_options.setCollapsed(!m_options.collapsed());
            // No signal handled here reports a collapse, so the button's icon and label are
            // refreshed by hand.
            refreshBody();
        });
    }
    m_add = new ZelmorTabStripAddButton(QStringLiteral("New terminal"), true, nullptr);
    m_add->setObjectName(QStringLiteral("terminalAddButton"));
    m_add->setAccessibleName(QStringLiteral("New terminal"));
    connect(m_add, &QAbstractButton::clicked, this, &TerminalInspectorSection::openNewTerminal);
    ZelmorPinnedTabStrip::Metrics metrics;
    metrics.height = 40;
    metrics.inset = m_options.collapsed ? 8 : 12;
    metrics.spacing = 4;
    metrics.controlWidth = 28;
    metrics.controlGap = 10;
    metrics.background = terminalCanvasColor();
    m_strip = new ZelmorPinnedTabStrip(metrics, m_add, header);
    headerLayout->addWidget(m_strip, 1);
    m_scriptControl = new ZelmorSplitButton({}, {}, {}, header);
    headerLayout->addWidget(m_scriptControl);
    layout->addWidget(header);
    m_stripHeader = header;
    m_stripLayout = headerLayout;

    // The compact header: a picker of the sessions, the plus button and the
    // script control (moved over from the strip's header).
    m_compactHeader = new QWidget(this);
    m_compactHeader->setFixedHeight(40);
    m_compactLayout = new QHBoxLayout(m_compactHeader);
    m_compactLayout->setContentsMargins(12, 0, 12, 0);
    m_compactLayout->setSpacing(8);
    m_picker = new QComboBox(m_compactHeader);
    m_picker->setObjectName(QStringLiteral("terminalPicker"));
    m_picker->setAccessibleName(QStringLiteral("Terminal"));
    m_picker->setPlaceholderText(QStringLiteral("Terminal"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(6);
    // QComboBox emits activated for a choice by the user, not when code sets the index, so
    // refreshPicker cannot change the selection through it.
    connect(m_picker, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QUuid id(m_picker->itemData(index).toString());
        if (!m_area || id.isNull())
            return;
        // Remembered for refreshBody, which passes it on to the pane it creates for a session.
        m_userPickedTerminal = true;
        m_area->selectTerminalSession(id);
    });
    m_compactAdd = new QToolButton(m_compactHeader);
    m_compactAdd->setObjectName(QStringLiteral("terminalCompactAddButton"));
    m_compactAdd->setAutoRaise(true);
    m_compactAdd->setFixedSize(28, 28);
    m_compactAdd->setToolTip(QStringLiteral("New terminal"));
    m_compactAdd->setAccessibleName(QStringLiteral("New terminal"));
    m_compactAdd->setIcon(ZelmorSymbols::icon(
        QStringLiteral("plus"), ZelmorPalette::foregroundSecondary().color(), 12, ZelmorSymbols::Weight::semibold));
    connect(m_compactAdd, &QToolButton::clicked, this, &TerminalInspectorSection::openNewTerminal);
    m_compactLayout->addWidget(m_picker, 1);
    m_compactLayout->addWidget(m_compactAdd);
    m_compactHeader->hide();
    layout->addWidget(m_compactHeader);

    auto* body = new QWidget(this);
    m_body = new QStackedLayout(body);
    layout->addWidget(body, 1);

    if (m_area) {
        connect(m_area, &TerminalsArea::terminalSessionsChanged, this, [this] {
            rebuildTabs();
            refreshBody();
        });
        connect(m_area, &TerminalsArea::selectionChanged, this, [this] {
            rebuildTabs();
            refreshBody();
        });
        // A task that finishes setting up can open terminals from then on.
        connect(m_area, &TerminalsArea::selectedWorktreeChanged, this, [this] {
            refreshBody();
            refreshScriptControl();
        });
        connect(m_area, &TerminalsArea::scriptsChanged, this, &TerminalInspectorSection::refreshScriptControl);
    }
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] {
        themeCompactHeader();
        update();
    });
    themeCompactHeader();
    rebuildTabs();
    refreshBody();
    refreshScriptControl();
}

bool TerminalInspectorSection::canOpenTerminal() const
{
    // Gates both add buttons and the script control: there must be an area that accepts another
    // shell, a selected worktree, and one that is not still being set up.
    return m_area && m_area->canOpenShellTerminal() && m_area->selectedWorktreeId()
        && !m_area->selectedWorktreeIsProvisioning();
}

QString TerminalInspectorSection::setupTaskID() const
{
    if (!m_area)
        return QStringLiteral("none|offline|false");
    const std::optional<QString> worktreeId = m_area->selectedWorktreeId();
    // Joins worktree, connection and provisioning state, such as w1|connected|false, so that
    // refreshSetup can detect a change in one of them by comparing strings.
    return worktreeId.value_or(QStringLiteral("none")) + u'|' + connectionStateName(m_area->connection()) + u'|'
        + (m_area->selectedWorktreeIsProvisioning() ? QStringLiteral("true") : QStringLiteral("false"));
}

TerminalSessionPane* TerminalInspectorSection::currentPane() const
{
    return qobject_cast<TerminalSessionPane*>(m_body->currentWidget());
}

void TerminalInspectorSection::rebuildTabs()
{
    // The strip deletes the tabs it no longer lists.
    m_tabs.clear();
    if (!m_area)
        return;
    QList<QWidget*> tabs;
    // Script tabs come before shell tabs, whatever their order in the area.
    QList<TerminalWorkspaceSession*> ordered = m_area->inspectorScriptSessions();
    ordered.append(m_area->inspectorShellSessions());
    for (TerminalWorkspaceSession* session : ordered) {
        // The tab's callbacks may run after the session is gone, so they hold a guarded pointer
        // and test it first.
        QPointer<TerminalWorkspaceSession> weak(session);
        const bool script = session->isScript();
        TerminalTabButton::Actions actions;
        actions.select = [this, weak, script] {
            if (!weak || !m_area)
                return;
            // Picking a script tab clears the flag, so a pane created for it is asked to take the
            // focus only if focusesOnOpen is set.
            m_userPickedTerminal = !script;
            m_area->selectTerminalSession(weak->id);
        };
        actions.toggle = [this, weak, script] {
            if (!weak || !m_area)
                return;
            // The script is read at the time of the click, so its current state decides between
            // run and stop; a shell is interrupted instead.
            if (script && weak->script())
                detachTask(m_area->toggleWorktreeScript(*weak->script()));
            else if (!script)
                detachTask(m_area->interruptTerminal(weak->id));
        };
        actions.close = [this, weak] {
            if (weak && m_area)
                detachTask(m_area->closeTerminalSession(weak->id));
        };
        tabs.append(new TerminalTabButton(
            session, m_area->selectedTerminalSessionID() == session->id, std::move(actions), nullptr));
    }
    m_tabs = tabs;
    m_strip->setTabs(tabs);
    m_add->setEnabled(canOpenTerminal());
    refreshPicker();
}

void TerminalInspectorSection::refreshPicker()
{
    // Clearing and filling would otherwise emit index changes for entries the user did not pick.
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    m_compactAdd->setEnabled(canOpenTerminal());
    if (!m_area)
        return;
    const QList<TerminalWorkspaceSession*> sessions = m_area->inspectorTerminalSessions();
    // With sessions but none of them selected, the first is displayed; an empty list gives -1,
    // which shows the placeholder text. If the second of three is selected, the count is 2 after
    // adding it and the index becomes 1.
    int current = sessions.isEmpty() ? -1 : 0;
    for (TerminalWorkspaceSession* session : sessions) {
        m_picker->addItem(session->title(), session->id.toString());
        if (m_area->selectedTerminalSessionID() == session->id)
            current = m_picker->count() - 1;
    }
    m_picker->setCurrentIndex(current);
}

void TerminalInspectorSection::themeCompactHeader()
{
    // The picker follows the app's light or dark look, not the platform's.
    QPalette palette = m_picker->palette();
    for (const QPalette::ColorRole role : { QPalette::Button, QPalette::Base, QPalette::Window })
        palette.setColor(role, ZelmorPalette::surface().color());
    for (const QPalette::ColorRole role : { QPalette::ButtonText, QPalette::Text, QPalette::WindowText })
        palette.setColor(role, ZelmorPalette::foreground().color());
    palette.setColor(QPalette::Highlight, ZelmorPalette::selectedFill().color());
    palette.setColor(QPalette::HighlightedText, ZelmorPalette::foreground().color());
    m_picker->setPalette(palette);
    // The icon is rendered in a fixed colour, so a change of appearance needs a new one.
    m_compactAdd->setIcon(ZelmorSymbols::icon(
        QStringLiteral("plus"), ZelmorPalette::foregroundSecondary().color(), 12, ZelmorSymbols::Weight::semibold));
}

void TerminalInspectorSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyHeaderMode();
}

void TerminalInspectorSection::applyHeaderMode()
{
    const bool compact = width() < compactWidth;
    // Resizes that stay on one side of compactWidth stop here, so the widgets move only when the
    // mode changes; a width equal to compactWidth still uses the strip.
    if (compact == m_compact)
        return;
    m_compact = compact;
    // The collapse button and the script control go with the header shown.
    if (compact) {
        if (m_collapse)
            m_compactLayout->insertWidget(0, m_collapse);
        m_compactLayout->addWidget(m_scriptControl);
    } else {
        // Index 0 of the strip's layout is the spacing added in the constructor, which stays
        // behind when the button moves, so the button returns to index 1.
        if (m_collapse)
            m_stripLayout->insertWidget(1, m_collapse);
        m_stripLayout->addWidget(m_scriptControl);
    }
    m_stripHeader->setVisible(!compact);
    m_compactHeader->setVisible(compact);
    refreshScriptControl();
}

void TerminalInspectorSection::refreshBody()
{
    if (m_collapse) {
        const bool collapsed = m_options.collapsed();
        m_collapse->setIcon(
            ZelmorSymbols::icon(collapsed ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                ZelmorPalette::foregroundSecondary().color(), 11, ZelmorSymbols::Weight::semibold));
        const QString label = collapsed ? QStringLiteral("Expand terminal") : QStringLiteral("Collapse terminal");
        m_collapse->setToolTip(label);
        m_collapse->setAccessibleName(label);
    }
    m_add->setEnabled(canOpenTerminal());
    m_compactAdd->setEnabled(canOpenTerminal());
    // Must precede the lookup: a pane bound to a session that was replaced under the same id would
    // otherwise be shown again.
    dropStalePanes();
    TerminalWorkspaceSession* selected = m_area ? m_area->selectedTerminalSession() : nullptr;
    // A session shown as a workspace tab gets no pane here, and the empty state appears instead.
    if (selected && !selected->isWorkspaceTab) {
        TerminalSessionPane* pane = m_panes.value(selected->id);
        if (!pane) {
            // The focus flag counts only when the pane is created; a pane found in m_panes is
            // brought back without it.
            pane = new TerminalSessionPane(m_area, selected, m_options.focusesOnOpen || m_userPickedTerminal);
            m_panes.insert(selected->id, pane);
            m_body->addWidget(pane);
            // The pane goes with its session even when no refresh follows.
            connect(selected, &QObject::destroyed, pane, &QObject::deleteLater);
        }
        m_body->setCurrentWidget(pane);
        // Clearing the title makes the next empty state fail the comparison below. If the old
        // title were kept, that check could return early and leave this pane in front.
        m_emptyTitle.clear();
        return;
    }
    QString title = QStringLiteral("No terminal open");
    QString message = QStringLiteral("Open a shell in this workspace.");
    bool full = false;
    if (m_area && m_area->selectedWorktreeIsProvisioning()) {
        title = QStringLiteral("Setting up workspace");
        message = QStringLiteral("You can open a terminal once the worktree is ready.");
    } else if (m_area && !m_area->canOpenShellTerminal()) {
        full = true;
        title = QStringLiteral("Every terminal is open in a workspace tab. Close one to open a sidebar terminal.");
    }
    // The three states have different titles, so the title alone tells whether the right view is
    // already in front.
    if (m_emptyTitle == title && m_empty)
        return;
    m_emptyTitle = title;
    if (m_empty)
        m_empty->deleteLater();
    if (full) {
        auto* label = new QLabel(title);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setMargin(16);
        m_empty = label;
    } else {
        m_empty = new EmptyStateView(QStringLiteral("terminal"), title, message);
    }
    m_body->addWidget(m_empty);
    m_body->setCurrentWidget(m_empty);
}

void TerminalInspectorSection::dropStalePanes()
{
    // Without an area no pane passes the test below, so they are all removed.
    for (auto it = m_panes.begin(); it != m_panes.end();) {
        TerminalSessionPane* pane = it.value();
        if (!pane) {
            it = m_panes.erase(it);
            continue;
        }
        // Gone from the area, or replaced there by another session of the same id.
        if (m_area && m_area->session(it.key()) && m_area->session(it.key()) == pane->session()) {
            ++it;
            continue;
        }
        m_body->removeWidget(pane);
        // deleteLater waits for the event loop, so the pane is hidden at once.
        pane->hide();
        pane->deleteLater();
        it = m_panes.erase(it);
    }
}

void TerminalInspectorSection::refreshScriptControl()
{
    const WorktreeScriptSet set = m_area ? m_area->selectedWorktreeScripts() : WorktreeScriptSet {};
    const QList<WorktreeScript> visible = set.visibleScripts();
    std::optional<WorktreeScript> current;
    // The first running script takes the main button; with none running, the default script does.
    // If lint is idle and dev runs, the button reads Stop dev and the menu offers Run lint.
    for (const WorktreeScript& script : visible) {
        if (script.state == WorktreeScript::State::running) {
            current = script;
            break;
        }
    }
    if (!current)
        current = set.defaultScript();
    if (!m_area || !m_area->workerSupportsProjectScripts() || !current) {
        m_scriptControl->hide();
        return;
    }
    const bool running = current->state == WorktreeScript::State::running;
    ZelmorSplitButton::Fields fields;
    fields.title = running ? QStringLiteral("Stop") : QStringLiteral("Run");
    fields.symbol = running ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    fields.primaryLabel = fields.title + u' ' + current->name;
    fields.primaryIdentifier = QStringLiteral("scriptRunControl");
    fields.menuLabel = QStringLiteral("Other scripts");
    fields.menuIdentifier = QStringLiteral("scriptRunMenu");
    QList<ZelmorMenuEntry> menu;
    // The callbacks stay in the control and the menu, so they test a guarded pointer in case the
    // area goes first.
    QPointer<TerminalsArea> area = m_area;
    // Opens a collapsed section before a script is toggled, so that its terminal is in view.
    auto reveal = [this] {
        if (m_options.setCollapsed)
            m_options.setCollapsed(false);
    };
    for (const WorktreeScript& script : visible) {
        if (script.id == current->id)
            continue;
        const bool scriptRuns = script.state == WorktreeScript::State::running;
        menu.append(ZelmorMenuEntry { (scriptRuns ? QStringLiteral("Stop ") : QStringLiteral("Run ")) + script.name,
            scriptRuns ? QStringLiteral("stop.fill") : script.systemImage(), true, [area, script, reveal] {
                reveal();
                if (area)
                    detachTask(area->toggleWorktreeScript(script));
            } });
    }
    // The copy keeps the state the label was made from, and toggleWorktreeScript decides by that
    // state, so a click on Stop sends a stop. scriptsChanged rebuilds the control with fresh
    // copies.
    const WorktreeScript chosen = *current;
    m_scriptControl->setFields(fields);
    m_scriptControl->setPrimary([area, chosen, reveal] {
        reveal();
        if (area)
            detachTask(area->toggleWorktreeScript(chosen));
    });
    m_scriptControl->setMenu(menu);
    m_scriptControl->setEnabled(canOpenTerminal());
    m_scriptControl->setToolTip(fields.title + u' ' + current->name);
    m_scriptControl->show();
}

void TerminalInspectorSection::openNewTerminal()
{
    if (!m_area)
        return;
    // Set before the request, so that it already holds when the new session's pane is created.
    m_userPickedTerminal = true;
    detachTask(m_area->openTerminal(100, 32, std::nullopt, false));
}

void TerminalInspectorSection::refreshSetup()
{
    const QString id = setupTaskID();
    // While hidden the id is not recorded, so the change is not lost: showEvent runs the
    // preparation. A move from w1|connecting|false to w1|connected|false passes, a repeated signal
    // with the same state does not.
    if (id == m_setupTaskID || !m_area || !isVisible())
        return;
    // Recorded before the task starts, so a signal it causes with the same state does not start it
    // twice.
    m_setupTaskID = id;
    detachTask(m_area->prepareInspectorTerminal(m_options.focusesOnOpen));
}

void TerminalInspectorSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An empty id matches no result of setupTaskID, so each showing prepares the terminal again
    // after hideEvent has detached the terminals.
    m_setupTaskID.clear();
    refreshSetup();
}

void TerminalInspectorSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_setupTaskID.clear();
    if (m_area)
        detachTask(m_area->detachTerminals(false));
}

void TerminalInspectorSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), terminalCanvasColor().color());
}

// Returns null without a model or a terminals area, so callers must be ready for that.
QWidget* makeTerminalInspectorSection(AppModel* model, QWidget* parent)
{
    TerminalsArea* area = model ? model->areaRegistry().find<TerminalsArea>() : nullptr;
    if (!area)
        return nullptr;
    auto* section = new TerminalInspectorSection(area, {}, parent);
    // The preparation follows the worktree and the connection.
    QObject::connect(&model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, section,
        &TerminalInspectorSection::refreshSetup);
    // Both signals lead to refreshSetup, which ignores repeats; the connections end with the
    // section, their receiver.
    QObject::connect(&model->area<RealtimeArea>(), &RealtimeArea::connectionChanged, section,
        &TerminalInspectorSection::refreshSetup);
    return section;
}

} // namespace zelmor
