/*
 * Lays out the sidebar as one column, from header buttons and navigation rows down to the project
 * count and list, and turns clicks into signals, notifications or direct model changes. The
 * model's change signals then drive refreshNavigation() and refreshCount(), so the click handlers
 * do not set the highlights of Home and Automations themselves. History and assistant state come
 * in through the setters. The constructor needs a non-null model, while the later handlers check
 * m_model before they use it.
 */
#include "features/sidebar/ui/WorkspaceSidebar.h"

#include "app/AppModel.h"
#include "app/WorkspaceModelHooks.h"
#include "core/DefaultsStore.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorText.h"
#include "features/organisation/OrganisationArea.h"
#include "features/sidebar/ui/OrgAccountMenu.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/NotificationCenter.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// Both posted and observed command names start with this: number 3 is observed as
// zelmorapp.command.selectTask3.
const QString commandPrefix = QStringLiteral("zelmorapp.command.");

QFrame* separator(QWidget* parent)
{
    // The frame draws nothing itself; paintEvent() finds it by its object name and fills its
    // rectangle. It must be a direct child of the sidebar, because its geometry is used there as
    // sidebar coordinates.
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(false);
    line->setObjectName(QStringLiteral("sidebarSeparator"));
    return line;
}

} // namespace

WorkspaceSidebar::WorkspaceSidebar(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("workspaceSidebar"));
    setAccessibleName(QStringLiteral("Sidebar"));
    setMinimumWidth(240);
    setMaximumWidth(360);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: collapse, history. The window manager draws the window's own
    // buttons in its title bar, so the row starts at the pane's edge.
    auto* header = new QWidget(this);
    header->setFixedHeight(52);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 0, 8, 0);
    headerRow->setSpacing(0);
    m_collapse = new SidebarIconButton(QStringLiteral("sidebar.left"), QStringLiteral("Collapse navigation"),
        QStringLiteral("Collapse navigation (Ctrl+Alt+S)"), 28, header);
    headerRow->addWidget(m_collapse);
    headerRow->addStretch(1);
    headerRow->addSpacing(8);
    auto* history = new QHBoxLayout();
    history->setSpacing(4);
    m_back = new SidebarIconButton(
        QStringLiteral("chevron.left"), QStringLiteral("Back"), QStringLiteral("Back (Ctrl+Alt+[)"), 28, header);
    m_forward = new SidebarIconButton(
        QStringLiteral("chevron.right"), QStringLiteral("Forward"), QStringLiteral("Forward (Ctrl+Alt+])"), 28, header);
    history->addWidget(m_back);
    history->addWidget(m_forward);
    headerRow->addLayout(history);
    column->addWidget(header);
    column->addWidget(separator(this));
    // Both buttons start disabled until a history state is reported. The call has to follow their
    // creation, as it uses both pointers.
    setHistoryState(false, false);

    // Navigation block.
    auto* navigation = new QWidget(this);
    auto* navColumn = new QVBoxLayout(navigation);
    navColumn->setContentsMargins(8, 8, 8, 8);
    navColumn->setSpacing(1);
    auto* top = new QHBoxLayout();
    top->setSpacing(4);
    m_orgMenu = new OrgAccountMenu(model, 28, true, false, navigation);
    top->addWidget(m_orgMenu, 1);
    m_search = new SidebarIconButton(QStringLiteral("magnifyingglass"), QStringLiteral("Search and commands"),
        QStringLiteral("Search (Ctrl+K)"), 28, navigation);
    m_newTask = new SidebarIconButton(QStringLiteral("square.and.pencil"), QStringLiteral("New task"),
        QStringLiteral("New task (Ctrl+N)"), 28, navigation);
    m_newTask->setObjectName(QStringLiteral("New task"));
    top->addWidget(m_search);
    top->addWidget(m_newTask);
    auto* topHolder = new QWidget(navigation);
    // Margins of 4 above and below leave 28 of the 36, the size given to the account menu and both
    // buttons.
    topHolder->setFixedHeight(36);
    topHolder->setLayout(top);
    top->setContentsMargins(0, 4, 0, 4);
    navColumn->addWidget(topHolder);
    navColumn->addSpacing(4);
    m_home = new SidebarActionRow(QStringLiteral("Home"), QStringLiteral("house"), navigation);
    m_automations = new SidebarActionRow(QStringLiteral("Automations"), QStringLiteral("bolt"), navigation);
    m_assistant = new SidebarActionRow(QStringLiteral("Assistant"), QStringLiteral("sparkles"), navigation);
    m_assistant->setObjectName(QStringLiteral("AssistantToggle"));
    navColumn->addWidget(m_home);
    navColumn->addWidget(m_automations);
    navColumn->addWidget(m_assistant);
    column->addWidget(navigation);

    // Projects header.
    auto* projectsHeader = new QWidget(this);
    auto* projectsRow = new QHBoxLayout(projectsHeader);
    projectsRow->setContentsMargins(16, 12, 16, 4);
    projectsRow->addWidget(new ZelmorSectionLabel(QStringLiteral("Projects"), projectsHeader));
    projectsRow->addStretch(1);
    auto* count = new ZelmorText(QString(), projectsHeader);
    count->setTextFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
    count->setColor(ZelmorPalette::textTertiary());
    // projectCountText() and refreshCount() cast this pointer back to ZelmorText, so the label
    // must stay of that type.
    m_countLabel = count;
    projectsRow->addWidget(count);
    column->addWidget(projectsHeader);

    // The list fades its own edges.
    m_list = new SidebarProjectList(model, this);
    column->addWidget(m_list, 1);

    // Actions.
    connect(m_collapse, &QAbstractButton::clicked, this, [this] {
        // The choice is stored before the signal, so receivers already find it in the defaults.
        // With the model gone the signal still goes out.
        if (m_model)
            m_model->defaults().setValue(collapsedKey, true);
        emit collapseRequested();
    });
    connect(m_back, &QAbstractButton::clicked, this, [this] { emit historyMoveRequested(-1); });
    connect(m_forward, &QAbstractButton::clicked, this, [this] { emit historyMoveRequested(1); });
    connect(m_search, &QAbstractButton::clicked, this,
        [] { NotificationCenter::defaultCenter().post(commandPrefix + QStringLiteral("commandPalette")); });
    // This button names no repository; a row's own button sends its repository id through the
    // list, and both end in createTaskRequested.
    connect(m_newTask, &QAbstractButton::clicked, this,
        [this] { emit createTaskRequested(QString(), QStringLiteral("task")); });
    connect(m_list, &SidebarProjectList::newTaskRequested, this, &WorkspaceSidebar::createTaskRequested);
    connect(m_orgMenu, &OrgAccountMenu::settingsRequested, this, &WorkspaceSidebar::settingsRequested);
    connect(m_home, &QAbstractButton::clicked, this, [this] {
        if (!m_model)
            return;
        // The section goes first, then the selected task and chat are cleared, and a navigation
        // record is scheduled after each of the three changes. Home lights up through
        // refreshNavigation() once the section is worktrees and no task is selected.
        m_model->area<WorkspaceModelHooks>().setSelectedSection(PrimarySection::worktrees);
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
        m_model->area<WorktreesArea>().setSelectedWorktree(std::nullopt);
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
        m_model->area<WorktreesArea>().setSelectedChat(std::nullopt);
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    });
    connect(m_automations, &QAbstractButton::clicked, this, [this] {
        if (!m_model)
            return;
        // Pressing the row while its section is already open posts a notification instead of
        // setting the section again, and schedules no navigation record.
        if (m_model->area<WorkspaceModelHooks>().selectedSection() == PrimarySection::automations) {
            NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.automations-home"));
            return;
        }
        m_model->area<WorkspaceModelHooks>().setSelectedSection(PrimarySection::automations);
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    });
    connect(m_assistant, &QAbstractButton::clicked, this, &WorkspaceSidebar::assistantToggleRequested);

    // Commands.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Over settings the root view takes the command: it leaves settings first.
    center.addObserver(commandPrefix + QStringLiteral("newTask"), this, [this](const QVariant&) {
        if (m_model && m_model->area<WorkspaceModelHooks>().selectedSection() == PrimarySection::settings)
            return;
        emit createTaskRequested(QString(), QStringLiteral("task"));
    });
    // The task number travels as the notification's integer object; any
    // other object, or none, is ignored.
    for (int number = 1; number <= 9; ++number) {
        // There is one observer per command name, yet the number acted on is the one carried by
        // the object; the loop's number only builds the name.
        center.addObserver(commandPrefix + QStringLiteral("selectTask") + QString::number(number), this,
            [this](const QVariant& object) {
                // Checking the stored type, not whether it converts, keeps out values such as the
                // text 3, which toLongLong() would accept.
                switch (object.typeId()) {
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                case QMetaType::Short:
                case QMetaType::UShort:
                    // The range is checked at 64 bits, before narrowing: 4294967297 cast straight
                    // to int would become 1 and select the first task.
                    if (const qlonglong value = object.toLongLong(); value >= 1 && value <= 9)
                        selectTaskNumber(int(value));
                    return;
                default:
                    return;
                }
            });
    }

    connect(&model->area<WorkspaceModelHooks>(), &WorkspaceModelHooks::selectedSectionChanged, this,
        &WorkspaceSidebar::refreshNavigation);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, this,
        &WorkspaceSidebar::refreshNavigation);
    connect(&model->area<OrganisationArea>(), &OrganisationArea::reposChanged, this, &WorkspaceSidebar::refreshCount);
    // Colours are read from the palette on each paint, so a repaint is enough to follow a new
    // appearance.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    refreshNavigation();
    refreshCount();
    setAssistantState(false, false);
}

WorkspaceSidebar::~WorkspaceSidebar() = default;

QString WorkspaceSidebar::projectCountText() const
{
    return static_cast<ZelmorText*>(m_countLabel)->text();
}

void WorkspaceSidebar::refreshCount()
{
    // A missing model counts as zero, and zero shows as an empty label rather than the figure 0.
    const qsizetype repos = m_model ? m_model->area<OrganisationArea>().repos().size() : 0;
    static_cast<ZelmorText*>(m_countLabel)->setText(repos > 0 ? QString::number(repos) : QString());
}

void WorkspaceSidebar::refreshNavigation()
{
    if (!m_model)
        return;
    // The section has one value, so at most one of the two rows is active. With a task open in the
    // worktrees section neither is.
    m_home->setActive(m_model->area<WorkspaceModelHooks>().selectedSection() == PrimarySection::worktrees
        && !m_model->area<WorktreesArea>().selectedWorktree().has_value());
    m_automations->setActive(m_model->area<WorkspaceModelHooks>().selectedSection() == PrimarySection::automations);
}

void WorkspaceSidebar::setAssistantState(bool panelShown, bool hasUnread)
{
    m_assistantShown = panelShown;
    m_assistantUnread = hasUnread;
    m_assistant->setActive(panelShown);
    m_assistant->setUnread(hasUnread);
    // The unread state is repeated in the accessible name, so a screen reader can announce it
    // along with the row.
    m_assistant->setAccessibleName(
        hasUnread ? QStringLiteral("Zelmor assistant, unread") : QStringLiteral("Zelmor assistant"));
}

void WorkspaceSidebar::setAssistantShortcut(std::optional<QString> keycaps)
{
    m_assistantShortcut = keycaps;
    m_assistant->setShortcut(keycaps);
    m_assistant->setToolTip(keycaps ? QStringLiteral("Zelmor assistant (") + *keycaps + QLatin1Char(')')
                                    : QStringLiteral("Zelmor assistant"));
}

void WorkspaceSidebar::setHistoryState(bool canGoBack, bool canGoForward)
{
    m_back->setEnabled(canGoBack);
    m_forward->setEnabled(canGoForward);
}

void WorkspaceSidebar::selectTaskNumber(int number)
{
    if (!m_model)
        return;
    // Numbers follow the list as shown, counted from 1 and skipping tasks of collapsed
    // repositories, so collapsing one can renumber the tasks below it. With 3 tasks listed, 3
    // picks index 2 and 4 does nothing. The list is a local copy, which keeps the reference below
    // valid through the selection.
    const QList<Worktree> order = m_list->taskOrder();
    if (number < 1 || number > order.size())
        return;
    const Worktree& task = order[number - 1];
    // Choosing the task already selected, compared by id, stops here, so selectWorktree() runs
    // only for a real change.
    if (m_model->area<WorktreesArea>().selectedWorktree()
        && m_model->area<WorktreesArea>().selectedWorktree()->id == task.id)
        return;
    m_model->area<WorktreesArea>().selectWorktree(task);
}

void WorkspaceSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
    const QColor line = ZelmorPalette::divider().color();
    // The lookup runs on every paint and searches nested children as well, so the object name must
    // stay unique to the sidebar's own separators.
    for (QFrame* frame : findChildren<QFrame*>(QStringLiteral("sidebarSeparator")))
        painter.fillRect(frame->geometry(), line);
}

} // namespace zelmor
