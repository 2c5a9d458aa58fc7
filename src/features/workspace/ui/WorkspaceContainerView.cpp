/*
 * Arranges the workspace as sidebar, main pane and inspector, lets settings take the place of all
 * three, and picks the page the main pane shows. Model signals, commands and divider drags lead to
 * refresh, which reads the model and the stored pane settings again. The container decides which
 * panes show and how wide they are; the main pane separately picks one of five pages and, for a
 * conversation, the widget in its centre. Page factories come in with the content and are checked
 * before the first is called. The last part decides where keyboard focus goes when a focused
 * control disappears.
 */
#include "features/workspace/ui/WorkspaceContainerView.h"

#include "app/AppModel.h"
#include "app/NavigationHistory.h"
#include "core/DefaultsStore.h"
#include "design_system/ManagementHeader.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFocusOrder.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/browser/BrowserArea.h"
#include "features/chats/ChatsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/settings/ui/SettingsScreen.h"
#include "features/sidebar/ui/OrgAccountMenu.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/sidebar/ui/WorktreeContextMenuItems.h"
#include "features/terminals/TerminalsArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/ChatListView.h"
#include "features/workspace/ui/ChatTabRow.h"
#include "features/workspace/ui/PaneResizeHandle.h"
#include "features/workspace/ui/WorkspacePageStack.h"
#include "features/workspace/ui/WorkspaceTabEntry.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace zelmor {

namespace {

double storedDouble(const DefaultsStore& defaults, const QString& key, double fallback)
{
    const QVariant value = defaults.value(key);
    bool ok = false;
    const double number = value.toDouble(&ok);
    // The validity test and ok both have to hold, so a missing or non-numeric value gives the
    // fallback. The number is not checked against a range here.
    return value.isValid() && ok ? number : fallback;
}

// Stands at the window's trailing edge while the inspector has no room, and
// says why it is gone.
class InspectorCrowdedNotice : public QWidget {
public:
    explicit InspectorCrowdedNotice(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("inspectorCrowdedNotice"));
        setFixedWidth(32);
        const QString text = QStringLiteral("Inspector hidden: the window is too narrow");
        setToolTip(text);
        setAccessibleName(text);
        setZelmorAccessibleRole(this, QAccessible::StaticText);
        connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 1, height()), ZelmorPalette::divider().color());
        const QPixmap mark
            = ZelmorSymbols::icon(QStringLiteral("sidebar.right"), ZelmorPalette::textTertiary().color(), 14)
                  .pixmap(14, 14, QIcon::Normal, QIcon::On);
        // Half the spare width plus 1 for the divider line: (32 - 14) / 2 + 1 puts the mark at x
        // 10. From y 19 its middle lies at 26, half of a 52-point header bar.
        painter.drawPixmap(QPoint((width() - 14) / 2 + 1, 19), mark);
    }
};

} // namespace

// ---- settings --------------------------------------------------------------------------

double WorkspacePaneSettings::sidebarWidth() const
{
    // Returned as stored, even outside the allowed range; layoutPanes and the divider's
    // currentWidth do the clamping.
    return storedDouble(m_defaults, sidebarWidthKey, sidebarDefault);
}

double WorkspacePaneSettings::inspectorWidth() const
{
    return storedDouble(m_defaults, inspectorWidthKey, inspectorDefault);
}

bool WorkspacePaneSettings::sidebarCollapsed() const
{
    // A flag that is not in the store reads as not collapsed, so the pane shows at first.
    return m_defaults.boolValue(sidebarCollapsedKey).value_or(false);
}

bool WorkspacePaneSettings::inspectorCollapsed() const
{
    return m_defaults.boolValue(inspectorCollapsedKey).value_or(false);
}

void WorkspacePaneSettings::setSidebarWidth(double width)
{
    m_defaults.setValue(sidebarWidthKey, width);
}

void WorkspacePaneSettings::setInspectorWidth(double width)
{
    m_defaults.setValue(inspectorWidthKey, width);
}

void WorkspacePaneSettings::setSidebarCollapsed(bool collapsed)
{
    m_defaults.setValue(sidebarCollapsedKey, collapsed);
}

void WorkspacePaneSettings::setInspectorCollapsed(bool collapsed)
{
    m_defaults.setValue(inspectorCollapsedKey, collapsed);
}

// ---- a pending task --------------------------------------------------------------------

PreparingTaskView::PreparingTaskView(std::function<void()> expand, NavigationHistory* history, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Holds the button that re-opens the sidebar. It stays hidden until setSidebarCollapsed shows
    // it, as the button is of use only while the sidebar is away.
    m_expandBar = new QWidget(this);
    m_expandBar->setFixedHeight(52);
    auto* bar = new QHBoxLayout(m_expandBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(new SidebarExpandControl(0, std::move(expand), history, m_expandBar));
    bar->addStretch(1);
    m_expandBar->hide();
    outer->addWidget(m_expandBar);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(32, 32, 32, 32);
    outer->addLayout(layout, 1);
    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setSpacing(14);
    body->setAlignment(Qt::AlignCenter);
    auto* spinner = new ZelmorSpinner(m_body, 32);
    body->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* title = new ZelmorText(QStringLiteral("Creating task"), m_body);
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold));
    title->setColor(ZelmorPalette::textPrimary());
    body->addWidget(title, 0, Qt::AlignHCenter);
    m_detail = new ZelmorText(QString(), m_body);
    m_detail->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_detail->setColor(ZelmorPalette::textSecondary());
    body->addWidget(m_detail, 0, Qt::AlignHCenter);
    layout->addWidget(m_body, 1);
}

void PreparingTaskView::setWorktree(const Worktree& worktree)
{
    m_detail->setText(QStringLiteral("Setting up ") + worktree.name + QStringLiteral("\u2026"));
    m_body->setAccessibleName(QStringLiteral("Creating task. Setting up ") + worktree.name + u'.');
    setAccessibleName(m_body->accessibleName());
}

void PreparingTaskView::setSidebarCollapsed(bool collapsed)
{
    m_expandBar->setVisible(collapsed);
}

QString PreparingTaskView::detailText() const
{
    return m_detail->text();
}

void PreparingTaskView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

// ---- the main pane -------------------------------------------------------------------------

MainWorkspaceView::MainWorkspaceView(AppModel* model, WorkspaceContent content, WorkspacePaneSettings settings,
    std::function<void()> toggleInspector, std::function<void()> expandSidebar, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_content(std::move(content))
    , m_settings(settings)
{
    setObjectName(QStringLiteral("mainWorkspace"));
    setMinimumWidth(WorkspacePaneSettings::mainMinimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new WorkspacePageStack(this);
    layout->addWidget(m_pages);

    m_home = m_content.home(model, nullptr);
    m_section = new WorkspacePageStack;
    m_preparing = new PreparingTaskView(expandSidebar, m_content.history.data());
    // The order counts: the callback is copied here and into the preparing page before the list
    // options move it out. Moving it earlier would leave the later users with an empty function.
    m_expandSidebar = expandSidebar;

    ChatListView::Options listOptions;
    listOptions.transcriptText = m_content.transcriptText;
    listOptions.toggleInspector = std::move(toggleInspector);
    listOptions.expandSidebar = std::move(expandSidebar);
    listOptions.history = m_content.history;
    WorkspacePaneSettings* paneSettings = &m_settings;
    // Asks at each call rather than holding the flag's value, so the list sees a sidebar collapsed
    // later on.
    listOptions.sidebarCollapsed = [paneSettings] { return paneSettings->sidebarCollapsed(); };
    m_chatList = new ChatListView(model, listOptions);

    m_conversation = new QWidget;
    m_conversation->setObjectName(QStringLiteral("conversation"));
    auto* conversation = new QVBoxLayout(m_conversation);
    conversation->setContentsMargins(0, 0, 0, 0);
    conversation->setSpacing(0);
    ChatTabRow::Options rowOptions;
    rowOptions.shortcuts = m_content.shortcuts;
    rowOptions.transcriptText = m_content.transcriptText;
    m_tabRow = new ChatTabRow(model, rowOptions, m_conversation);
    conversation->addWidget(m_tabRow);
    auto* centreHost = new QWidget(m_conversation);
    m_centreLayout = new QVBoxLayout(centreHost);
    m_centreLayout->setContentsMargins(0, 0, 0, 0);
    conversation->addWidget(centreHost, 1);

    for (QWidget* page : { m_home, static_cast<QWidget*>(m_section), static_cast<QWidget*>(m_preparing),
             static_cast<QWidget*>(m_chatList), m_conversation })
        m_pages->addWidget(page);

    if (m_model) {
        connect(&m_model->area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, this, [this] { refresh(); });
        // Each of these changes can alter the page or the centre. They share one handler that
        // works everything out again, so the order in which the signals arrive does not matter.
        for (auto signal : { &WorktreesArea::selectedWorktreeChanged, &WorktreesArea::pendingTaskWorktreeIDsChanged,
                 &WorktreesArea::selectedChatChanged, &WorktreesArea::draftWorktreeIdChanged,
                 &WorktreesArea::draftHandoffChanged })
            connect(&m_model->area<WorktreesArea>(), signal, this, [this] { refresh(); });
        connect(&m_model->area<WorkspaceArea>(), &WorkspaceArea::selectedSectionChanged, this, [this] { refresh(); });
        for (auto signal : { &FileViewsArea::documentPreviewsChanged, &FileViewsArea::selectedDocumentPreviewIDChanged,
                 &FileViewsArea::isDocumentPreviewSelectedChanged })
            connect(&m_model->area<FileViewsArea>(), signal, this, [this] { refresh(); });
        // The browser and terminal areas may be absent from the registry, so they are looked up
        // with find and tested, here and wherever they are used below.
        if (BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>()) {
            connect(browsers, &BrowserArea::browsersByWorktreeChanged, this, [this] { refresh(); });
            connect(browsers, &BrowserArea::selectedWorkspaceBrowserIDChanged, this, [this] { refresh(); });
        }
        if (TerminalsArea* terminals = m_model->areaRegistry().find<TerminalsArea>()) {
            connect(terminals, &TerminalsArea::terminalSessionsChanged, this, [this] { refresh(); });
            connect(terminals, &TerminalsArea::selectionChanged, this, [this] { refresh(); });
        }
    }
    refresh();
}

namespace {
// Whether the selected worktree has a browser or terminal tab open.
bool hasUtilityTabs(AppModel* model)
{
    const BrowserArea* browsers = model->areaRegistry().find<BrowserArea>();
    const TerminalsArea* terminals = model->areaRegistry().find<TerminalsArea>();
    return (browsers && !browsers->selectedWorktreeBrowsers().isEmpty())
        || (terminals && !terminals->workspaceTerminalSessions().isEmpty());
}
} // namespace

void MainWorkspaceView::refresh()
{
    if (!m_model)
        return;
    const std::optional<Worktree>& worktree = m_model->area<WorktreesArea>().selectedWorktree();
    // The tests run from the broadest to the narrowest: a section other than worktrees, no
    // worktree, a task still being set up, nothing open, then a conversation. A pending task is
    // tested before chats and tabs, so it shows the preparing page even with a chat selected.
    Page page = Page::home;
    if (m_model->area<WorkspaceArea>().selectedSection() != PrimarySection::worktrees) {
        // The assistant section has no page of its own among the section pages; it shows home.
        page = m_model->area<WorkspaceArea>().selectedSection() == PrimarySection::assistant ? Page::home
                                                                                             : Page::section;
    } else if (!worktree) {
        page = Page::home;
    } else if (m_model->area<WorktreesArea>().pendingTaskWorktreeIDs().contains(worktree->id)) {
        page = Page::preparing;
        m_preparing->setWorktree(*worktree);
        m_preparing->setSidebarCollapsed(m_settings.sidebarCollapsed());
    } else if (!m_model->area<WorktreesArea>().selectedChat() && !m_model->area<WorktreesArea>().isDraftChatSelected()
        && !m_model->area<WorktreesArea>().isDraftHandoffSelected()
        && !m_model->area<FileViewsArea>().selectedDocumentPreview() && !hasUtilityTabs(m_model)) {
        page = Page::chatList;
    } else {
        page = Page::conversation;
    }
    // Settings covers the whole window from the container, which makes its
    // screen; a second one here would take the section it was opened at.
    if (page == Page::section && m_model->area<WorkspaceArea>().selectedSection() != PrimarySection::settings)
        showSectionPage(m_model->area<WorkspaceArea>().selectedSection());
    m_page = page;
    // Indexed by the numeric value of Page, so the order here must match the enum's: home,
    // section, preparing, chatList, conversation.
    QWidget* const pages[] = { m_home, m_section, m_preparing, m_chatList, m_conversation };
    m_pages->setCurrentWidget(pages[int(page)]);
    // Runs after the page is brought forward, since refreshCentre looks at whether its host is
    // visible. On other pages the last centre is left in place and reused if its key still matches
    // on return.
    if (page == Page::conversation)
        refreshCentre();
}

void MainWorkspaceView::showSectionPage(PrimarySection section)
{
    // Each section's page is made on the first visit and kept, so going back finds it as it was
    // left.
    auto shown = m_sectionPages.find(section);
    if (shown == m_sectionPages.end()) {
        QWidget* made = m_content.sections.at(section)(m_model, nullptr);
        m_section->addWidget(made);
        // A management page's header re-opens the collapsed sidebar.
        for (SidebarExpandSlot* slot : made->findChildren<SidebarExpandSlot*>()) {
            // The page's own leading edge is the host's: no inset of its own.
            slot->attach([this](QWidget* parent) -> QWidget* {
                return new SidebarExpandControl(0, m_expandSidebar, m_content.history.data(), parent);
            });
            slot->setSidebarCollapsed(m_settings.sidebarCollapsed());
        }
        shown = m_sectionPages.emplace(section, made).first;
    }
    m_section->setCurrentWidget(shown->second);
}

void MainWorkspaceView::refreshCentre()
{
    // The chain below yields a key naming what should fill the centre and a function that makes
    // it. Splitting them lets an unchanged key return before a widget is made. The first match
    // wins: browser, terminal, document, draft, chat.
    QString key;
    std::function<QWidget*()> build;
    const std::optional<WorkspaceDocumentPreview> document = m_model->area<FileViewsArea>().selectedDocumentPreview();
    const BrowserArea* browsers = m_model->areaRegistry().find<BrowserArea>();
    const TerminalsArea* terminalArea = m_model->areaRegistry().find<TerminalsArea>();
    if (WorkspaceBrowserSession* browser = browsers ? browsers->selectedWorkspaceBrowser() : nullptr) {
        // A view of its own per tab; the page itself stays with the tab.
        key = browser->tabID();
        // The session is held weakly; if it has gone by the time the page is made, build returns
        // null.
        const QPointer<WorkspaceBrowserSession> shown(browser);
        build = [this, shown]() -> QWidget* { return shown ? m_content.browser(m_model, shown, nullptr) : nullptr; };
    } else if (TerminalWorkspaceSession* terminal
        = terminalArea ? terminalArea->selectedWorkspaceTerminal() : nullptr) {
        // The session stays with the model; its page is made each time it comes forward.
        key = WorkspaceTabEntry::terminalID(terminal->id);
        const QPointer<TerminalWorkspaceSession> shown(terminal);
        build = [this, shown]() -> QWidget* { return shown ? m_content.terminal(m_model, shown, nullptr) : nullptr; };
    } else if (m_model->area<FileViewsArea>().isDocumentPreviewSelected() && document) {
        // The prefixes keep a document, a draft and a chat with equal ids from sharing a key.
        key = QStringLiteral("document:") + document->id();
        const WorkspaceDocumentPreview preview = *document;
        build = [this, preview]() -> QWidget* { return m_content.document(m_model, preview, nullptr); };
    } else if (m_model->area<WorktreesArea>().isDraftChatSelected()
        || m_model->area<WorktreesArea>().isDraftHandoffSelected()) {
        // The worktree can be dereferenced because refresh comes here only with one selected.
        key = QStringLiteral("draft:") + m_model->area<WorktreesArea>().selectedWorktree()->id;
        build = [this]() -> QWidget* { return m_content.draft(m_model, nullptr); };
    } else if (const std::optional<Chat>& chat = m_model->area<WorktreesArea>().selectedChat()) {
        // Only the id goes into the key, so a chat whose other fields change keeps its page
        // instead of being rebuilt.
        key = QStringLiteral("chat:") + chat->id;
        const Chat shown = *chat;
        build = [this, shown]() -> QWidget* { return m_content.chat(m_model, shown, nullptr); };
    }
    // Testing m_centre as well means a page that could not be made is tried again at the next
    // refresh.
    if (key == m_centreKey && m_centre)
        return;
    m_centreKey = key;
    if (m_centre) {
        // Hidden before the new one exists, then deleted from the event loop in case this call was
        // set off from within the old page. If a control inside it has the focus, hiding it sets
        // off the container's focusNextPrevChild.
        m_centre->hide();
        m_centre->deleteLater();
        m_centre = nullptr;
    }
    if (!build)
        return;
    m_centre = build();
    if (m_centre) {
        m_centre->setObjectName(QStringLiteral("workspaceCentre"));
        m_centreLayout->addWidget(m_centre);
        // On screen now, not a turn later as the layout would show it: the
        // page that goes hands the focus to this one in one move, before any
        // other stop of the pane could take it meanwhile.
        if (m_centreLayout->parentWidget()->isVisible())
            m_centre->show();
    }
}

bool MainWorkspaceView::holdsPage(const QWidget* widget) const
{
    if (!widget)
        return false;
    // True for a page of either stack or the current centre itself; a control deeper inside a page
    // gives false, which lets focusNextPrevChild tell a vanishing page from a vanishing button.
    return widget->parentWidget() == m_pages || widget->parentWidget() == m_section || widget == m_centre;
}

void MainWorkspaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

// ---- the container ---------------------------------------------------------------------------

namespace {

// Every page the workspace can show is made by the feature that draws it. A
// page nobody gave is a fault of whoever put the window together: it is
// told here, by name, when the workspace is made, in every build, rather
// than when the page would first show.
void requireEveryPage(const WorkspaceContent& content)
{
    // All missing names are gathered before throwing, so one exception lists every gap instead of
    // the first.
    QStringList missing;
    const auto need = [&missing](bool given, QLatin1String page) {
        if (!given)
            missing << page;
    };
    need(bool(content.home), QLatin1String("home"));
    need(bool(content.inspector), QLatin1String("inspector"));
    need(bool(content.chat), QLatin1String("chat"));
    need(bool(content.draft), QLatin1String("new chat draft"));
    need(bool(content.document), QLatin1String("document tab"));
    need(bool(content.browser), QLatin1String("browser tab"));
    need(bool(content.terminal), QLatin1String("terminal tab"));
    // The assistant section is absent from the list because it shows the home page. An entry that
    // holds an empty function counts as missing too.
    for (const auto& [section, name] :
        { std::pair { PrimarySection::automations, "automations" }, std::pair { PrimarySection::repos, "repositories" },
            std::pair { PrimarySection::workers, "workers" }, std::pair { PrimarySection::settings, "settings" } }) {
        const auto factory = content.sections.find(section);
        need(factory != content.sections.end() && factory->second, QLatin1String(name));
    }
    if (!missing.isEmpty())
        throw std::invalid_argument(
            "The workspace was given no page for: " + missing.join(QStringLiteral(", ")).toStdString());
}

} // namespace

WorkspaceContainerView::WorkspaceContainerView(AppModel* model, WorkspaceContent content, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("workspaceContainer"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Has to precede the lines below: at would throw its own error for settings, and the main pane
    // calls the home factory in its constructor.
    requireEveryPage(content);
    m_settingsFactory = content.sections.at(PrimarySection::settings);

    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addWidget(m_row, 1);

    m_sidebar = new WorkspaceSidebar(model, m_row);
    const WorkspacePaneSettings paneSettings = settings();
    m_sidebarHandle = new PaneResizeHandle([this] { return settings().sidebarWidth(); },
        [this](double width) {
            // Storing first and refreshing second matters: refresh lays the panes out from the
            // stored width, so the other way round the pane would trail one move behind the
            // pointer.
            settings().setSidebarWidth(width);
            refresh();
        },
        { WorkspacePaneSettings::sidebarMin, WorkspacePaneSettings::sidebarMax }, WorkspacePaneSettings::sidebarDefault,
        GrowsFrom::trailing, m_row);
    m_main = new MainWorkspaceView(
        model, content, paneSettings, [this] { toggleInspector(); },
        [this] {
            settings().setSidebarCollapsed(false);
            refresh();
        },
        m_row);
    m_inspectorHandle = new PaneResizeHandle([this] { return settings().inspectorWidth(); },
        [this](double width) {
            settings().setInspectorWidth(width);
            refresh();
        },
        { WorkspacePaneSettings::inspectorMin, WorkspacePaneSettings::inspectorMax },
        WorkspacePaneSettings::inspectorDefault, GrowsFrom::leading, m_row);
    m_inspector = content.inspector(model, m_row);
    // Whatever parent the factory gave it, the inspector ends up in the row.
    m_inspector->setParent(m_row);
    m_inspector->setObjectName(QStringLiteral("inspector"));
    m_inspector->setAccessibleName(QStringLiteral("Inspector"));

    row->addWidget(m_sidebar);
    row->addWidget(m_sidebarHandle);
    // The one stretch in the row: width left by the fixed panes and dividers goes to the main
    // pane.
    row->addWidget(m_main, 1);
    row->addWidget(m_inspectorHandle);
    row->addWidget(m_inspector);
    m_crowdedNotice = new InspectorCrowdedNotice(m_row);
    m_crowdedNotice->hide();
    row->addWidget(m_crowdedNotice);

    connect(m_sidebar, &WorkspaceSidebar::collapseRequested, this, [this] { refresh(); });
    // The account menu opens settings on General or on Members.
    m_sidebar->orgMenu()->setSettingsAvailable(true);
    connect(m_sidebar, &WorkspaceSidebar::settingsRequested, this, [this](const QString& landing) {
        if (m_model)
            m_model->area<WorkspaceArea>().openSettings(
                landing == QLatin1String("members") ? MacSettingsSection::members : MacSettingsSection::general);
    });
    m_sidebar->projectList()->setTaskMenuOptions([model = QPointer<AppModel>(model), launcher = content.launcher] {
        return WorktreeContextMenuItems::standardOptions(model, launcher);
    });
    if (NavigationHistory* history = content.history.data()) {
        // This holds the history as a plain pointer, which works because the history's own signals
        // call it and those connections end with it. The sidebar's signal below can outlast the
        // history and so goes through a QPointer.
        const auto updateArrows
            = [this, history] { m_sidebar->setHistoryState(history->canGoBack(), history->canGoForward()); };
        connect(history, &NavigationHistory::canGoBackChanged, m_sidebar, updateArrows);
        connect(history, &NavigationHistory::canGoForwardChanged, m_sidebar, updateArrows);
        const QPointer<NavigationHistory> guarded = history;
        connect(m_sidebar, &WorkspaceSidebar::historyMoveRequested, this, [guarded](int delta) {
            if (guarded)
                guarded->move(guarded->cursor() + delta);
        });
        // The signals tell of changes only, so the arrows are set once by hand.
        updateArrows();
    }
    if (m_model) {
        connect(&m_model->area<WorkspaceArea>(), &WorkspaceArea::selectedSectionChanged, this, [this] { refresh(); });
        for (auto signal : { &WorktreesArea::selectedWorktreeChanged, &WorktreesArea::pendingTaskWorktreeIDsChanged })
            connect(&m_model->area<WorktreesArea>(), signal, this, [this] { refresh(); });
    }

    // The two pane commands also flip the flags while settings show.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        QStringLiteral("zelmorapp.command.toggleSidebar"), this, [this](const QVariant&) { toggleSidebar(); });
    center.addObserver(
        QStringLiteral("zelmorapp.command.toggleInspector"), this, [this](const QVariant&) { toggleInspector(); });
    refresh();
}

WorkspacePaneSettings WorkspaceContainerView::settings() const
{
    // Needs a live model. The constructor already calls this, so the container has to be made with
    // one.
    return WorkspacePaneSettings(m_model->defaults());
}

bool WorkspaceContainerView::showsInspector() const
{
    // Says whether the inspector is wanted, not whether it fits; layoutPanes can still leave it
    // out. A collapsed flag, another section, no worktree or a task still being set up each rule
    // it out.
    if (!m_model || settings().inspectorCollapsed()
        || m_model->area<WorkspaceArea>().selectedSection() != PrimarySection::worktrees)
        return false;
    const std::optional<Worktree>& worktree = m_model->area<WorktreesArea>().selectedWorktree();
    return worktree && !m_model->area<WorktreesArea>().pendingTaskWorktreeIDs().contains(worktree->id);
}

void WorkspaceContainerView::toggleSidebar()
{
    WorkspacePaneSettings panes = settings();
    panes.setSidebarCollapsed(!panes.sidebarCollapsed());
    refresh();
}

void WorkspaceContainerView::toggleInspector()
{
    WorkspacePaneSettings panes = settings();
    // Flips the stored flag, not the present visibility: an inspector left out for lack of room
    // still counts as open, so toggling it then marks it collapsed.
    panes.setInspectorCollapsed(!panes.inspectorCollapsed());
    refresh();
}

// The steps depend on their order: the focus is noted before anything is hidden, settings are
// offered it before the row goes, and it is given back only after the row and its panes show
// again.
void WorkspaceContainerView::refresh()
{
    if (!m_model)
        return;
    const WorkspacePaneSettings panes = settings();
    const bool settingsShown = m_model->area<WorkspaceArea>().selectedSection() == PrimarySection::settings;
    bool returnFocus = false;
    if (settingsShown && !m_settingsScreen) {
        // Where the user was, to go back to when settings close.
        QWidget* focus = focusedOrAwaited();
        // Kept only if it lies inside this container, and held weakly, so a control deleted while
        // settings are open comes back as null.
        m_focusBeforeSettings = focus && isAncestorOf(focus) ? focus : nullptr;
        m_settingsScreen = m_settingsFactory(m_model, this);
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, m_settingsScreen, 1);
        // Straight to the selected section: focus given to the screen first
        // would tell a reader of the screen after the section.
        auto* screen = qobject_cast<SettingsScreen*>(m_settingsScreen);
        // Opened by a key, the section shows its ring.
        const Qt::FocusReason reason = latestPressWasKey() ? Qt::ShortcutFocusReason : Qt::OtherFocusReason;
        // A screen of another type, or one that cannot focus its section, is given the focus
        // itself.
        if (!screen || !screen->focusSelectedSection(reason))
            m_settingsScreen->setFocus(reason);
    } else if (!settingsShown && m_settingsScreen) {
        m_settingsScreen->hide();
        m_settingsScreen->deleteLater();
        m_settingsScreen = nullptr;
        returnFocus = true;
    }
    m_row->setVisible(!settingsShown);

    layoutPanes();
    // The chat list reads the collapsed flag through its own callback, so it only needs telling to
    // look again.
    m_main->chatList()->refresh();
    m_main->preparing()->setSidebarCollapsed(panes.sidebarCollapsed());
    // Reaches the slots of pages already made; showSectionPage passes the flag to those made
    // later.
    for (SidebarExpandSlot* slot : m_main->findChildren<SidebarExpandSlot*>())
        slot->setSidebarCollapsed(panes.sidebarCollapsed());
    // Settings that close give the focus straight back to where the user
    // was, now that it shows again; the composer, back on screen with it,
    // leaves it there.
    if (returnFocus) {
        QWidget* before = m_focusBeforeSettings.data();
        m_focusBeforeSettings = nullptr;
        if (mayGiveFocusBack(before, nullptr, window()))
            giveFocusBack(before);
    }
}

void WorkspaceContainerView::layoutPanes()
{
    const WorkspacePaneSettings panes = settings();
    const bool sidebar = !panes.sidebarCollapsed();
    // Clamped and rounded, then kept aside: the squeeze below works on a copy and nothing here is
    // written back to the store, so a wider window gets the user's width again.
    const int storedSidebar = int(std::lround(
        std::clamp(panes.sidebarWidth(), WorkspacePaneSettings::sidebarMin, WorkspacePaneSettings::sidebarMax)));
    int sidebarWidth = storedSidebar;
    bool inspector = showsInspector();
    int inspectorWidth = int(std::lround(
        std::clamp(panes.inspectorWidth(), WorkspacePaneSettings::inspectorMin, WorkspacePaneSettings::inspectorMax)));

    // Until it is shown the container has no width of its own to share.
    bool crowded = false;
    if (isVisible()) {
        constexpr int divider = 1;
        // What is left for the side panes and dividers once the main pane has its minimum;
        // negative in a window narrower than that.
        const int room = width() - WorkspacePaneSettings::mainMinimum;
        // Takes as much of the excess as the pane can give above its minimum and leaves the rest
        // in excess. A pane of 320 with a minimum of 300 and an excess of 42 gives 20, so 22
        // remain; a negative excess takes nothing.
        const auto narrow = [](int& paneWidth, double minimum, int& excess) {
            const int taken = std::clamp(excess, 0, std::max(0, paneWidth - int(minimum)));
            paneWidth -= taken;
            excess -= taken;
        };
        const int sidebarSpan = sidebar ? divider : 0;
        if (inspector) {
            // The inspector gives way first, then the sidebar. With a room of 540, a sidebar of
            // 260 and an inspector of 320, the excess is 260 + 1 + 320 + 1 - 540 = 42.
            int excess = (sidebar ? sidebarWidth : 0) + sidebarSpan + inspectorWidth + divider - room;
            narrow(inspectorWidth, WorkspacePaneSettings::inspectorMin, excess);
            if (sidebar)
                narrow(sidebarWidth, WorkspacePaneSettings::sidebarMin, excess);
            // The side panes on show are at their minimums and still do not fit, so the inspector
            // goes. The sidebar returns to its stored width because the space it gave up was for
            // the inspector.
            if (excess > 0) {
                crowded = true;
                inspector = false;
                sidebarWidth = storedSidebar;
            }
        }
        // A second, separate count for the sidebar alone, which also makes room for the notice
        // when that takes the inspector's place. If it is still too wide at its minimum, the
        // sidebar stays.
        if (sidebar && !inspector) {
            int excess = sidebarWidth + sidebarSpan + (crowded ? m_crowdedNotice->width() : 0) - room;
            narrow(sidebarWidth, WorkspacePaneSettings::sidebarMin, excess);
        }
    }

    m_sidebar->setVisible(sidebar);
    m_sidebarHandle->setVisible(sidebar);
    m_sidebar->setFixedWidth(sidebarWidth);
    m_inspector->setVisible(inspector);
    m_inspectorHandle->setVisible(inspector);
    m_inspector->setFixedWidth(inspectorWidth);
    m_inspectorCrowdedOut = crowded;
    m_crowdedNotice->setVisible(crowded);
}

void WorkspaceContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the widths depend on the size, so resizing skips the full refresh.
    if (m_model)
        layoutPanes();
}

void WorkspaceContainerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The layout is run again here because earlier runs, with the container not yet visible,
    // skipped the fitting.
    if (m_model)
        layoutPanes();
}

void WorkspaceContainerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

// ---- reading order ---------------------------------------------------------------

namespace {

// The widget whose hiding takes `focus` out of sight: the outermost hidden
// widget between it and `top`.
QWidget* hiddenAncestor(QWidget* focus, const QWidget* top)
{
    QWidget* going = nullptr;
    // isHidden is true for a widget hidden itself, not for one that is merely inside a hidden
    // parent. Overwriting the result on the way up leaves the outermost; null means none on the
    // path was hidden.
    for (QWidget* at = focus; at && at != top; at = at->parentWidget()) {
        if (at->isHidden())
            going = at;
    }
    return going;
}

} // namespace

// Qt comes here for Tab and Backtab, and also when the widget with the focus is hidden. The first
// block handles the second case and the return at the end the first.
bool WorkspaceContainerView::focusNextPrevChild(bool next)
{
    // A focused control that goes out of sight hands the focus on along the
    // chain only within its own pane. When its whole pane or page goes (the
    // inspector when Home opens, a chat when Automations does), or the next
    // stop lies outside the pane (a divider, the sidebar's first button), no
    // other stop gets it on the way: once the change has settled, the first
    // stop of its pane takes it, or of the pane in front when its own went,
    // unless the page that took its place has given it a stop already.
    if (QWidget* focus = QApplication::focusWidget(); focus && !focus->isVisible() && isAncestorOf(focus)) {
        QWidget* pane = nullptr;
        // Finds the pane that holds the focus; the settings screen may not exist, hence the null
        // test.
        for (QWidget* candidate : { static_cast<QWidget*>(m_sidebar), static_cast<QWidget*>(m_main), m_inspector,
                 static_cast<QWidget*>(m_settingsScreen.data()) }) {
            if (candidate && candidate->isAncestorOf(focus))
                pane = candidate;
        }
        QWidget* going = hiddenAncestor(focus, this);
        // A page of a stack (the inspector's files, changes or checks) goes
        // as a whole, like the pane.
        const bool wholePane = going
            && (going == pane || going == m_row || m_main->holdsPage(going)
                || qobject_cast<QStackedWidget*>(going->parentWidget()));
        bool staysInPane = false;
        if (!wholePane && pane) {
            // Looks one stop ahead without moving the focus. Only if that stop is in the same pane
            // is the ordinary move at the end allowed to run.
            const QWidget* after = neighbourInReadingOrder(window(), focus, next);
            staysInPane = after && pane->isAncestorOf(after);
        }
        if (!staysInPane) {
            // Until then the focus stays, out of sight, where it is: clearing
            // it would tell a reader of the control that goes.
            const QPointer<QWidget> from(pane);
            const QPointer<QWidget> left(focus);
            whenFocusSettles(this, [this, from, left] {
                if (!mayTakeFocusAsLastResort(window()))
                    return;
                // Tried in turn, each only if the one before failed: the first stop of the old
                // pane, which fails while that pane is hidden, then the pane in front. Failing
                // both, the focus is cleared if the vanished control still has it.
                if ((!from || !focusFirstStopIn(from)) && !focusPaneInFront() && left && left->hasFocus())
                    left->clearFocus();
            });
            // Reports the move as handled, so neither the reading order nor Qt's own chain moves
            // the focus before the deferred step.
            return true;
        }
    }
    // Tab goes to the next stop of the window in reading order, worked out
    // afresh from where the focus is: the focus chain itself is never
    // rewritten, so a web page that hands the focus on, or a pane made
    // anew, cannot leave it going round part of the window.
    return moveFocusInReadingOrder(window(), next, next ? Qt::TabFocusReason : Qt::BacktabFocusReason)
        || QWidget::focusNextPrevChild(next);
}

bool WorkspaceContainerView::focusPaneInFront()
{
    // Settings replace the panes while they show, so they come before the main pane.
    return focusFirstStopIn(m_settingsScreen && m_settingsScreen->isVisible() ? m_settingsScreen.data() : m_main);
}

bool WorkspaceContainerView::focusFirstStopIn(QWidget* pane)
{
    if (!pane || !pane->isVisible())
        return false;
    // With no widget to start from, the search gives the pane's first stop. The return value says
    // that a stop was found, not that it has taken the focus.
    QWidget* first = neighbourInReadingOrder(pane, nullptr, true);
    if (first)
        giveFocusBack(first);
    return first != nullptr;
}

} // namespace zelmor
