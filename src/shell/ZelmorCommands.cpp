/*
 * Builds the menu bar and keeps its items in step with the app's state. The constructor creates
 * the items through addItem and addCommand, then connects the signals of the model, its areas, the
 * history and the shortcut source to refresh, which recomputes titles, enabled states, check marks
 * and shortcuts in one pass. Items are found by the title they were built with, so changing an
 * item's visible text does not break the lookup. Most clicks post a notification; a few act
 * directly on the model, the launcher or the stored collapse flags. Opening a menu also searches
 * for the preferred editor again before refreshing.
 */
#include "shell/ZelmorCommands.h"

#include "app/AppModel.h"
#include "app/AppModelShell.h"
#include "app/CodeEditor.h"
#include "app/NavigationHistory.h"
#include "core/DefaultsStore.h"
#include "design_system/ZelmorFocusReturn.h"
#include "features/browser/BrowserArea.h"
#include "features/chats/ChatsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"
#include "features/terminals/TerminalsArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/DesktopLauncher.h"
#include "platform/NotificationCenter.h"
#include "platform/Updater.h"
#include "shell/CommandShortcuts.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace zelmor {

namespace {
// True under either key means the panel is collapsed. A key with no stored value reads as false
// through flag, so the menu then offers to hide the panel. This one is just read here, while the
// inspector's key is also written by toggleInspectorTab.
const QString sidebarCollapsedKey = QStringLiteral("ZelmorSidebarCollapsed");
const QString inspectorCollapsedKey = QStringLiteral("ZelmorInspectorCollapsed");
} // namespace

// Needs a model and a menu bar that are not null, since both are dereferenced while building. The
// history, shortcuts, updater, defaults, launcher and the three functions may be left out, and
// each use tests for them. The inputs are kept as plain pointers, so the objects behind them must
// stay alive as long as this one; the model alone is also watched through a QPointer. The closing
// refresh must come after the items exist, because it looks them up by title.
ZelmorCommands::ZelmorCommands(Inputs inputs, QMenuBar* menuBar, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_model(m_inputs.model)
{
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    addCommand(file, QStringLiteral("New Task"), QStringLiteral("newTask"));
    addCommand(file, QStringLiteral("Close Tab"), QStringLiteral("closeChatTab"));
    file->addSeparator();
    // Acts on the model directly instead of posting, so it is built with addItem. The entry in
    // m_commandOf is added by hand, which lets refresh still give it the shortcut bound to
    // openSettings.
    QAction* settings = addItem(file, QStringLiteral("Settings\u2026"), [this] { toggleSettings(m_model.data()); });
    m_commandOf.insert(settings, QStringLiteral("openSettings"));
    // On macOS the menu role moves this item into the application menu, as the quit role below
    // does for Quit.
    settings->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    QAction* quit = addItem(file, QStringLiteral("Quit Zelmor"), [this] {
        if (m_inputs.quit)
            m_inputs.quit();
    });
    // Quit has no entry in m_commandOf, so refresh leaves this platform shortcut alone and a user
    // binding cannot replace it.
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* workspace = menuBar->addMenu(QStringLiteral("&Workspace"));
    addCommand(workspace, QStringLiteral("Search and Commands\u2026"), QStringLiteral("commandPalette"));
    addCommand(workspace, QStringLiteral("New Chat"), QStringLiteral("newChat"));
    addCommand(workspace, QStringLiteral("Focus Prompt Composer"), QStringLiteral("focusPromptComposer"));
    // The item exists just when the function was given. refresh relies on this: it calls
    // assistantVisible without testing it once it has found the item.
    if (m_inputs.assistantVisible)
        addCommand(workspace, QStringLiteral("Assistant"), QStringLiteral("toggleAssistant"));
    addCommand(workspace, QStringLiteral("Navigation"), QStringLiteral("toggleSidebar"));
    addCommand(workspace, QStringLiteral("Inspector"), QStringLiteral("toggleInspector"));
    workspace->addSeparator();
    addCommand(workspace, QStringLiteral("Back"), QStringLiteral("goBack"));
    addCommand(workspace, QStringLiteral("Forward"), QStringLiteral("goForward"));
    workspace->addSeparator();
    addCommand(workspace, QStringLiteral("Previous Chat Tab"), QStringLiteral("previousChat"));
    addCommand(workspace, QStringLiteral("Next Chat Tab"), QStringLiteral("nextChat"));
    addCommand(workspace, QStringLiteral("Find in Transcript"), QStringLiteral("findInTranscript"));
    addCommand(workspace, QStringLiteral("Copy Concise Transcript"), QStringLiteral("copyConciseTranscript"));
    QMenu* switchTask = workspace->addMenu(QStringLiteral("Switch Task"));
    for (int n = 1; n <= 9; ++n) {
        // Each entry posts its own command name and also carries the number as a value: the third
        // posts zelmorapp.command.selectTask3 with 3. The lambda copies n, as the loop variable is
        // gone by the time of a click.
        QAction* item = addItem(switchTask, QStringLiteral("Task %1").arg(n), [n] {
            NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.selectTask%1").arg(n), n);
        });
        m_commandOf.insert(item, QStringLiteral("selectTask%1").arg(n));
    }
    workspace->addSeparator();
    addItem(workspace, QStringLiteral("Rename Task\u2026"), [this] {
        if (m_model && m_model->area<WorktreesArea>().selectedWorktree())
            m_model->area<WorktreesArea>().setRenamingWorktreeID(m_model->area<WorktreesArea>().selectedWorktree()->id);
    });
    QAction* openIn = addItem(workspace, QStringLiteral("Open in Editor"), [this] {
        // The enabled state dates from the last refresh, so the handler tests its needs again. A
        // missing model, task, folder function, defaults store or launcher makes the click do
        // nothing.
        if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree() || !m_inputs.localFolder
            || !m_inputs.defaults || !m_inputs.launcher)
            return;
        const auto folder = m_inputs.localFolder(*m_model->area<WorktreesArea>().selectedWorktree());
        if (!folder)
            return;
        // The editor is searched for again at the click instead of using m_editor, so the choice
        // follows the settings and programs of that moment. With no editor found the click has no
        // effect.
        if (const auto editor = CodeEditor::preferred(*m_inputs.defaults, *m_inputs.launcher))
            editor->open(*folder, *m_inputs.launcher);
    });
    m_commandOf.insert(openIn, QStringLiteral("openInEditor"));
    addItem(workspace, QStringLiteral("Show in Files"), [this] {
        if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree() || !m_inputs.localFolder
            || !m_inputs.launcher)
            return;
        if (const auto folder = m_inputs.localFolder(*m_model->area<WorktreesArea>().selectedWorktree()))
            m_inputs.launcher->revealInFileManager(*folder);
    });
    workspace->addSeparator();
    // These titles are also the keys that refresh uses for its own copy of this list, where it
    // dereferences the action without a test. A title changed in one list must be changed in the
    // other. Note that the Checks title stands for the pr tab.
    const QList<QPair<QString, InspectorTab>> tabs { { QStringLiteral("Files"), InspectorTab::files },
        { QStringLiteral("Changes"), InspectorTab::changes }, { QStringLiteral("Checks"), InspectorTab::pr } };
    for (const auto& [title, tab] : tabs) {
        // No trigger is passed, because addItem's callback takes no argument and this item needs
        // the new check state. It is connected separately below, so its clicks run without a
        // FocusStep.
        QAction* item = addItem(workspace, title, {});
        item->setCheckable(true);
        const int tabValue = int(tab);
        connect(item, &QAction::triggered, this, [this, tabValue](bool on) { toggleInspectorTab(tabValue, on); });
    }
    workspace->addSeparator();
    addCommand(workspace, QStringLiteral("Cancel Agent Run"), QStringLiteral("cancelRun"));

    QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
    addCommand(help, QStringLiteral("Keyboard Shortcuts\u2026"), QStringLiteral("showKeyboardShortcuts"));
    help->addSeparator();
    addItem(help, QStringLiteral("Check for Updates\u2026"), [this] {
        if (m_inputs.updater)
            m_inputs.updater->checkForUpdates();
    });

    // The editor is looked up on PATH when a menu opens, not at start-up.
    for (QMenu* menu : { file, workspace, help })
        connect(menu, &QMenu::aboutToShow, this, [this] {
            // The search must come first, since refresh puts the result into the Open item's title
            // and enabled state. An editor installed or removed while the app runs is thus noticed
            // the next time one of these menus opens.
            lookUpEditor();
            refresh();
        });
    AppModel* model = m_inputs.model;
    connect(model, &AppModel::phaseChanged, this, &ZelmorCommands::refresh);
    // Signals can share this loop because their pointers have one type. A signal with other
    // parameters would stop the list from compiling and needs its own connect.
    for (auto signal : { &WorktreesArea::selectedWorktreeChanged, &WorktreesArea::selectedChatChanged,
             &WorktreesArea::pendingTaskWorktreeIDsChanged, &WorktreesArea::draftWorktreeIdChanged,
             &WorktreesArea::draftHandoffChanged })
        connect(&model->area<WorktreesArea>(), signal, this, &ZelmorCommands::refresh);
    // A terminal or browser tab in front can be closed too.
    if (TerminalsArea* terminals = model->areaRegistry().find<TerminalsArea>())
        connect(terminals, &TerminalsArea::selectionChanged, this, &ZelmorCommands::refresh);
    // find gives null when the area is not registered; the menu then works without that source of
    // updates, and canCloseTab skips it in the same way.
    if (BrowserArea* browsers = model->areaRegistry().find<BrowserArea>())
        connect(browsers, &BrowserArea::selectedWorkspaceBrowserIDChanged, this, &ZelmorCommands::refresh);
    WorkspaceArea* frame = &model->area<WorkspaceArea>();
    connect(frame, &WorkspaceArea::selectedSectionChanged, this, &ZelmorCommands::refresh);
    connect(frame, &WorkspaceArea::inspectorTabChanged, this, &ZelmorCommands::refresh);
    connect(&model->area<FileViewsArea>(), &FileViewsArea::isDocumentPreviewSelectedChanged, this,
        &ZelmorCommands::refresh);
    connect(&model->area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, this, &ZelmorCommands::refresh);
    // Without a history there is nothing to listen to, and refresh keeps Back and Forward
    // disabled.
    if (m_inputs.history) {
        connect(m_inputs.history, &NavigationHistory::canGoBackChanged, this, &ZelmorCommands::refresh);
        connect(m_inputs.history, &NavigationHistory::canGoForwardChanged, this, &ZelmorCommands::refresh);
    }
    if (m_inputs.shortcuts)
        connect(m_inputs.shortcuts, &CommandShortcutSource::bindingsChanged, this, &ZelmorCommands::refresh);
    refresh();
}

QAction* ZelmorCommands::addItem(QMenu* menu, const QString& key, std::function<void()> trigger)
{
    QAction* action = menu->addAction(key);
    // The first title serves as object name and as key in m_actions, and stays so when refresh
    // changes the text. Titles must be unique over the three menus, or a later item would replace
    // an earlier one in the lookup.
    action->setObjectName(key);
    // A command run over what is in front (settings, the palette) closes it
    // and acts as one step: the focus moves once, to where the command puts
    // it, else back to where the user was.
    if (trigger)
        connect(action, &QAction::triggered, this, [trigger = std::move(trigger)] {
            // It has to be a named local: it then lives until trigger has returned, while an
            // unnamed temporary would end before the command ran.
            const FocusStep step;
            trigger();
        });
    m_actions.insert(key, action);
    return action;
}

QAction* ZelmorCommands::addCommand(QMenu* menu, const QString& key, const QString& commandId)
{
    // The command id is copied into the callback and posted with the common prefix: newChat
    // becomes zelmorapp.command.newChat. The same id is stored in m_commandOf, so one string
    // decides both what a click posts and which shortcut the item shows.
    QAction* action = addItem(menu, key,
        [commandId] { NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.") + commandId); });
    m_commandOf.insert(action, commandId);
    return action;
}

void ZelmorCommands::applyShortcut(QAction* action, const QString& commandId)
{
    // Without a shortcut source a default-built one supplies the binding.
    const ZelmorShortcutBinding binding
        = m_inputs.shortcuts ? m_inputs.shortcuts->binding(commandId) : CommandShortcutSource().binding(commandId);
    // Menus carry one-character keys only; the key sequence is empty otherwise.
    action->setShortcut(shortcut_keys::keySequence(binding));
}

void ZelmorCommands::lookUpEditor()
{
    // The old result is dropped first, so missing defaults or a missing launcher leave no editor
    // instead of a stale one. The known mark is set even when nothing was found; otherwise refresh
    // would repeat the search on each signal while a local folder is selected.
    m_editor.reset();
    if (m_inputs.defaults && m_inputs.launcher)
        m_editor = CodeEditor::preferred(*m_inputs.defaults, *m_inputs.launcher);
    m_editorKnown = true;
}

bool ZelmorCommands::flag(const QString& key) const
{
    return m_inputs.defaults && m_inputs.defaults->boolValue(key).value_or(false);
}

void ZelmorCommands::setFlag(const QString& key, bool value)
{
    if (m_inputs.defaults)
        m_inputs.defaults->setValue(key, value);
}

bool ZelmorCommands::canCloseTab() const
{
    // There must be a workspace on screen, outside settings, with a task selected. After that one
    // closable thing is enough: a selected terminal or browser, a document preview, a draft chat,
    // a draft handoff or a chat. The terminal and browser areas may be absent, so they are looked
    // up with find and tested for null.
    const AppModel* model = m_model.data();
    if (!model || model->phase() != AppPhase::workspace
        || model->area<WorkspaceArea>().selectedSection() == PrimarySection::settings
        || !model->area<WorktreesArea>().selectedWorktree())
        return false;
    const TerminalsArea* terminals = model->areaRegistry().find<TerminalsArea>();
    const BrowserArea* browsers = model->areaRegistry().find<BrowserArea>();
    const WorktreesArea& worktrees = model->area<WorktreesArea>();
    return (terminals && terminals->selectedWorkspaceTerminal()) || (browsers && browsers->selectedWorkspaceBrowser())
        || model->area<FileViewsArea>().isDocumentPreviewSelected() || worktrees.isDraftChatSelected()
        || worktrees.isDraftHandoffSelected() || worktrees.selectedChat().has_value();
}

// Runs when the user clicks one of the three tab items, with on being the check state after the
// click. Clicking Files while it is checked gives false: the inspector collapses and its tab stays
// files. Clicking Changes then gives true: the tab becomes changes, the inspector opens, and
// refresh checks that item alone. Calling setChecked in refresh does not emit triggered, so the
// two do not call each other in a loop.
void ZelmorCommands::toggleInspectorTab(int tab, bool on)
{
    if (!m_model)
        return;
    if (!on) {
        setFlag(inspectorCollapsedKey, true);
    } else {
        // Settings has to close as well, because refresh shows no tab as checked while the
        // settings section is selected.
        closeSettings(m_model.data());
        m_model->area<WorkspaceArea>().setInspectorTab(InspectorTab(tab));
        setFlag(inspectorCollapsedKey, false);
    }
    // A change of a stored flag has no signal connected here, and the tab may already be the one
    // asked for, so the items are refreshed by hand.
    refresh();
}

// Recomputes the whole menu from current state, without regard to which signal called it, so it
// may run at any time and as often as needed. Once the model is gone it returns early and the
// items keep their last state.
void ZelmorCommands::refresh()
{
    const AppModel* model = m_model.data();
    if (!model)
        return;
    const bool workspace = model->phase() == AppPhase::workspace;
    const bool settings = model->area<WorkspaceArea>().selectedSection() == PrimarySection::settings;
    const std::optional<Worktree>& task = model->area<WorktreesArea>().selectedWorktree();
    // The folder is empty when no task is selected, when no folder function was given, or when
    // that function finds none. Calling an empty std::function would throw, hence the test first.
    const std::optional<QString> folder
        = task && m_inputs.localFolder ? m_inputs.localFolder(*task) : std::optional<QString>();
    // Covers a refresh that comes before the first search. Later calls use the stored result until
    // a menu opens.
    if (folder && !m_editorKnown)
        lookUpEditor();
    const std::optional<CodeEditor>& editor = m_editor;

    // Shortcuts are applied again on each pass, which is how a changed binding reaches its item.
    // Items without a command id, such as Quit, are not touched.
    for (auto it = m_commandOf.constBegin(); it != m_commandOf.constEnd(); ++it)
        applyShortcut(it.key(), it.value());

    // An unknown title is ignored, so a title mistyped in a call below gives no error; its item
    // just keeps its old state.
    const auto set = [this](const QString& key, bool enabled) {
        if (QAction* action = m_actions.value(key))
            action->setEnabled(enabled);
    };
    set(QStringLiteral("New Task"), workspace);
    set(QStringLiteral("Close Tab"), canCloseTab());
    set(QStringLiteral("Settings\u2026"), workspace);
    set(QStringLiteral("Search and Commands\u2026"), workspace);
    set(QStringLiteral("New Chat"), task && !model->area<WorktreesArea>().pendingTaskWorktreeIDs().contains(task->id));
    set(QStringLiteral("Focus Prompt Composer"), workspace);
    // No signal reports the assistant's visibility here, so the title is right as of the last
    // refresh; opening a menu brings it up to date.
    if (QAction* assistant = m_actions.value(QStringLiteral("Assistant"))) {
        assistant->setText(m_inputs.assistantVisible() ? QStringLiteral("Hide Zelmor Assistant")
                                                       : QStringLiteral("Show Zelmor Assistant"));
        assistant->setEnabled(workspace);
    }
    // The text offers the opposite of the present state: a set flag means collapsed, so the item
    // says Show. These two items are built unconditionally, so their lookup needs no null test.
    m_actions.value(QStringLiteral("Navigation"))
        ->setText(flag(sidebarCollapsedKey) ? QStringLiteral("Show Navigation") : QStringLiteral("Hide Navigation"));
    set(QStringLiteral("Navigation"), workspace);
    m_actions.value(QStringLiteral("Inspector"))
        ->setText(flag(inspectorCollapsedKey) ? QStringLiteral("Show Inspector") : QStringLiteral("Hide Inspector"));
    set(QStringLiteral("Inspector"), workspace);
    set(QStringLiteral("Back"), workspace && m_inputs.history && m_inputs.history->canGoBack());
    set(QStringLiteral("Forward"), workspace && m_inputs.history && m_inputs.history->canGoForward());
    set(QStringLiteral("Previous Chat Tab"), task.has_value());
    set(QStringLiteral("Next Chat Tab"), task.has_value());
    set(QStringLiteral("Find in Transcript"), model->area<WorktreesArea>().selectedChat().has_value());
    set(QStringLiteral("Copy Concise Transcript"), model->area<WorktreesArea>().selectedChat().has_value());
    for (int n = 1; n <= 9; ++n)
        set(QStringLiteral("Task %1").arg(n), workspace);
    set(QStringLiteral("Rename Task\u2026"), task && !settings);
    if (QAction* openIn = m_actions.value(QStringLiteral("Open in Editor"))) {
        // With an editor named X the item reads Open in X, and with none Open in Editor. Its key
        // remains Open in Editor, so the lookup above still works. Both a local folder and an
        // editor are needed to enable it.
        openIn->setText(QStringLiteral("Open in ") + (editor ? editor->name : QStringLiteral("Editor")));
        openIn->setEnabled(folder && editor);
    }
    set(QStringLiteral("Show in Files"), folder.has_value());
    const QList<QPair<QString, InspectorTab>> tabs { { QStringLiteral("Files"), InspectorTab::files },
        { QStringLiteral("Changes"), InspectorTab::changes }, { QStringLiteral("Checks"), InspectorTab::pr } };
    for (const auto& [title, tab] : tabs) {
        QAction* item = m_actions.value(title);
        item->setEnabled(task.has_value());
        // The mark means the tab can be seen: it is the current one, the inspector is not
        // collapsed and settings does not cover it. At most one of the three is checked. This also
        // corrects the check state that Qt flips by itself on a click.
        item->setChecked(
            model->area<WorkspaceArea>().inspectorTab() == tab && !flag(inspectorCollapsedKey) && !settings);
    }
    set(QStringLiteral("Cancel Agent Run"),
        model->area<WorktreesArea>().selectedChat()
            && model->area<WorktreesArea>().selectedChat()->status == ChatStatus::running);
}

} // namespace zelmor
