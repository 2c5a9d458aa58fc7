/*
 * Assembles one run of the app and ties its parts together. The constructor builds the model
 * first, then the stores, conversation source and composer port that the views share, then
 * registers the factory for the workspace's content, and only after that builds the window, menus,
 * worker manager and quit flow. Later views come out of that factory, so they reach the shared
 * objects through captured pointers, and the destructor takes the window down before those
 * objects. Once built, show() starts the launch and reveals the window, while links from the
 * desktop, from arguments or from a later launch meet in the root view's openLink.
 */
#include "shell/ZelmorApplication.h"

#include "app/DetachedTask.h"
#include "app/NavigationHistory.h"
#include "core/Cancellation.h"
#include "design_system/EmptyPasteGuard.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/ui/AssistantPopupOverlay.h"
#include "features/automations/AutomationsStore.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/browser/ui/WorkspaceBrowserView.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/composer/AttachmentPayload.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatHeader.h"
#include "features/conversation/ui/ChatTranscriptMarkdown.h"
#include "features/conversation/ui/ConversationView.h"
#include "features/files/FilesArea.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/files/ui/WorkspaceFileBrowser.h"
#include "features/home/HomeArea.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "features/localworker/DesktopWorkerManager.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "features/pullrequests/ui/PrActionSplitButton.h"
#include "features/pullrequests/ui/PrWorkspaceView.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/ui/ManagementPages.h"
#include "features/settings/ui/SettingsScreen.h"
#include "features/shortcuts/ShortcutsArea.h"
#include "features/shortcuts/ui/KeyboardShortcutSync.h"
#include "features/shortcuts/ui/KeyboardShortcutsView.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/tasks/TasksArea.h"
#include "features/tasks/ui/CreateTaskModalOverlay.h"
#include "features/terminals/ui/TerminalInspectorSection.h"
#include "features/terminals/ui/TerminalSessionPane.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/InspectorView.h"
#include "features/workspace/ui/WorkspaceContainerView.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SingleInstance.h"
#include "platform/ui/SystemDesktopLauncher.h"
#include "shell/AppRootView.h"
#include "shell/CommandPaletteOverlay.h"
#include "shell/CommandShortcuts.h"
#include "shell/ComposerAttachmentPreparer.h"
#include "shell/DeferredPage.h"
#include "shell/FeatureAreas.h"
#include "shell/MainWindow.h"
#include "shell/PhaseViews.h"
#include "shell/QuitFlow.h"
#include "shell/ZelmorCommands.h"
#include "wiring/AppModelDesktopWorkerPort.h"
#include "wiring/AppModelHomePorts.h"
#include "wiring/AppModelSettingsPorts.h"
#include "wiring/ui/AppModelComposerPort.h"
#include "wiring/ui/AppModelConversationSource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileOpenEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <memory>
#include <utility>

namespace zelmor {

namespace {

// How long a new window waits, hidden, for the launch to leave its first
// phase before it shows the launching screen.
constexpr std::chrono::milliseconds launchAnswerWait { 250 };

// Links the desktop hands over while running.
class LinkEventFilter final : public QObject {
public:
    explicit LinkEventFilter(AppRootView* root)
        : m_root(root)
    { }

protected:
    // Installed on the application object, so it sees events bound for every object in the main
    // thread. Returning true ends delivery, which happens only for a non-local URL handed to a
    // living root view; everything else takes the default path.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FileOpen && m_root) {
            const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
            // A local file is not a link: it falls through, and the event stays available to its
            // normal receiver.
            if (!url.isLocalFile()) {
                m_root->openLink(url);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<AppRootView> m_root;
};

// Builds the two dialogs the quit flow can raise: the first asks and returns true only when the
// user picks the destructive button, the second only informs. Both run modally over `window`,
// which is captured as a raw pointer and so must still exist when they are called.
QuitFlow::Alerts quitAlerts(MainWindow* window)
{
    return { [window](const QString& message, const QString& informative) {
                QMessageBox box(
                    QMessageBox::Critical, QStringLiteral("Zelmor"), message, QMessageBox::NoButton, window);
                // The messages are shown literally; with the default automatic format, text that
                // looks like markup would be rendered as rich text.
                box.setTextFormat(Qt::PlainText);
                box.setInformativeText(informative);
                // As the only button with the reject role, it is also what Escape or closing the
                // box selects, so dismissing the question counts as waiting.
                box.addButton(QStringLiteral("Wait"), QMessageBox::RejectRole);
                QAbstractButton* quit
                    = box.addButton(QStringLiteral("Quit and Stop Worker"), QMessageBox::DestructiveRole);
                box.exec();
                return box.clickedButton() == quit;
            },
        [window](const QString& message, const QString& informative) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Zelmor"), message, QMessageBox::Ok, window);
            box.setTextFormat(Qt::PlainText);
            box.setInformativeText(informative);
            box.exec();
        } };
}

// The quit flow's view of the desktop worker manager. When the application's
// manager is gone, a fresh one still finds and stops a recorded service.
class ManagerQuitControl final : public DesktopWorkerControl {
public:
    // The manager is watched, not owned. The defaults store is shared, so a replacement manager
    // can still be built from it after the original is gone.
    ManagerQuitControl(DesktopWorkerManager* manager, std::shared_ptr<DefaultsStore> defaults)
        : m_manager(manager)
        , m_defaults(std::move(defaults))
    { }

    // Asks the living manager, or a fresh one, for its activity and copies the result into the
    // quit flow's own type of the same name.
    QCoro::Task<DesktopWorkerActivity> activitySnapshot() override
    {
        // Null while the application's manager lives. Otherwise this local owns the replacement,
        // and because it sits in the coroutine frame it keeps that manager alive across the await
        // below.
        const std::shared_ptr<DesktopWorkerManager> fallback = m_manager ? nullptr : freshManager();
        QPointer<DesktopWorkerManager> manager = m_manager ? m_manager.data() : fallback.get();
        QCoro::Task<localworker::DesktopWorkerActivity> snapshot = manager->activitySnapshot();
        const localworker::DesktopWorkerActivity activity = co_await std::move(snapshot);
        DesktopWorkerActivity quitActivity { activity.taskCount, activity.terminalCount, activity.previewCount,
            activity.spoolFrameCount, std::nullopt };
        // The stall is turned into text against the current clock, as of this snapshot. Without a
        // stall the field stays empty.
        if (activity.deliveryStall)
            quitActivity.deliveryStall = activity.deliveryStall->statusText(QDateTime::currentMSecsSinceEpoch());
        co_return quitActivity;
    }

    // Picks its manager as activitySnapshot() does. The two calls do not share a fallback: if the
    // application's manager is gone, each builds its own and drops it when its task ends.
    QCoro::Task<> stopService(bool force) override
    {
        const std::shared_ptr<DesktopWorkerManager> fallback = m_manager ? nullptr : freshManager();
        QPointer<DesktopWorkerManager> manager = m_manager ? m_manager.data() : fallback.get();
        QCoro::Task<> stop = manager->stopService(force);
        co_await std::move(stop);
    }

private:
    std::shared_ptr<DesktopWorkerManager> freshManager() const
    {
        return std::make_shared<DesktopWorkerManager>(m_defaults);
    }

    QPointer<DesktopWorkerManager> m_manager;
    std::shared_ptr<DefaultsStore> m_defaults;
};

} // namespace

// The order of the steps matters: `m_defaults` is copied before `inputs.model` is moved away, the
// areas are installed before they are looked up, and the content factory is registered before the
// root view is built. The remaining fields of `inputs` stay usable to the end.
ZelmorApplication::ZelmorApplication(Inputs inputs, QObject* parent)
    : QObject(parent)
    , m_defaults(inputs.model.defaults)
{
    // This pointer is captured by the content factory and handed to several long-lived objects, so
    // a launcher given by the caller must outlive them; it is not owned here.
    DesktopLauncher* launcher = inputs.launcher ? inputs.launcher : &SystemDesktopLauncher::shared();
    m_model = std::make_unique<AppModel>(std::move(inputs.model));
    installFeatureAreas(*m_model);
    // Attachments the model prepares itself are built as the composer builds its own.
    m_model->area<ChatReviewArea>().setAttachmentPreparer(composerAttachmentPreparer());
    // The user's shortcut bindings: one store for the whole run, kept in step
    // with the signed-in user's record on the service.
    m_shortcutStore = std::make_unique<ZelmorKeyboardShortcutStore>(m_defaults);
    // Holds plain pointers to the area and the store. Members are destroyed in reverse order of
    // declaration, so the sync goes before both.
    m_shortcutSync = std::make_unique<KeyboardShortcutSync>(&m_model->area<ShortcutsArea>(), m_shortcutStore.get());
    m_shortcuts = std::make_unique<CommandShortcutSource>(m_shortcutStore.get());

    // The centre of the workspace: the conversation of the selected chat (or
    // the draft) with its composer. The source and the port outlive the
    // views, so scroll places and drafts survive switching chats.
    m_conversationSource = std::make_unique<AppModelConversationSource>(m_model.get());
    m_attachmentImages = std::make_unique<AttachmentImageStore>(64 * 1024 * 1024, 200, 500);
    m_attachmentImages->setLoader(m_model->attachmentImageLoader());
    // Repository icons have a store and loader of their own, apart from attachment images; the
    // sidebar and the settings ports share this one.
    m_repoImages = std::make_unique<AttachmentImageStore>(8 * 1024 * 1024, 400, 512);
    m_repoImages->setLoader(m_model->repoIconLoader());
    // Sent messages show their attachments' thumbnails from the same store.
    m_conversationSource->setAttachmentImages(m_attachmentImages.get());
    m_conversationSource->setLauncher(launcher);
    // composerOperations() captures the attachment store's pointer at the time of the call, so the
    // store must already exist here.
    m_composerPort = std::make_unique<AppModelComposerPort>(m_model.get(), composerOperations());
    // The factory is static and captures `this`, so it must not outlast this object; the
    // destructor replaces it with an empty one. It builds a complete set of page makers on each
    // call. `m_root` is assigned only after the root view's constructor returns, so a call made
    // before that finds it null, which is why its uses are checked.
    WorkspacePhaseView::setContentFactory([this, launcher](AppModel* model, QWidget* parent) -> QWidget* {
        WorkspaceContent content;
        content.shortcuts = m_shortcutStore.get();
        content.history = m_root ? m_root->navigationHistory() : nullptr;
        content.launcher = launcher;
        content.chat = [this](AppModel*, const Chat&, QWidget* parent) { return makeConversation(parent); };
        content.draft = [this](AppModel*, QWidget* parent) { return makeConversation(parent); };
        // Home is hidden behind the selected task in most first frames: it is
        // built when it is first shown.
        content.home = [](AppModel* model, QWidget* parent) -> QWidget* {
            // The page may be built long after this maker runs, so the model is held weakly and a
            // null page is returned if it has gone.
            return new DeferredPage(
                [model = QPointer<AppModel>(model)](QWidget* page) -> QWidget* {
                    if (!model)
                        return nullptr;
                    return new WorktreeOverviewView(model->areaRegistry().find<HomeArea>(), model, page);
                },
                parent);
        };
        // Unlike the makers beside it, this one captures `this`, because the root view has to
        // watch the new view's editor. Without a root view the page is still built, only
        // unwatched.
        content.sections[PrimarySection::automations] = [this](AppModel* model, QWidget* parent) -> QWidget* {
            auto* automations = new AutomationsView(model->area<AutomationsStore>(), model, parent);
            // Its editor is one of the window's modal cards.
            if (m_root)
                m_root->watchAutomationEditor(&automations->editor());
            return automations;
        };
        content.sections[PrimarySection::workers] = [](AppModel* model, QWidget* parent) -> QWidget* {
            return new WorkersView(&model->area<SettingsArea>(), parent);
        };
        content.sections[PrimarySection::repos] = [](AppModel* model, QWidget* parent) -> QWidget* {
            return new RepositoriesView(&model->area<SettingsArea>(), parent);
        };
        content.sections[PrimarySection::settings] = [](AppModel* model, QWidget* parent) -> QWidget* {
            return new SettingsScreen(
                &model->area<SettingsArea>(), model->area<WorkspaceArea>().takeSettingsLandingSection(), parent);
        };
        // "Copy transcript" copies what the chat's transcript holds now.
        content.transcriptText = [model = QPointer<AppModel>(model)](const Chat& chat, bool full) {
            // The blocks are read when the copy is asked for, not when the workspace is built. If
            // the model is gone, the text is made from the chat and an empty list.
            const BlockList blocks
                = model ? model->area<ChatHistoryArea>().transcriptBlocks().blocks(chat.id) : BlockList {};
            return chatTranscriptMarkdown(chat, blocks, full);
        };
        content.document = [this](AppModel* model, const WorkspaceDocumentPreview& preview, QWidget* parent) {
            return makeDocumentView(model, preview, parent, modelAttachmentSources(model, m_attachmentImages.get()));
        };
        content.browser = [launcher](AppModel*, WorkspaceBrowserSession* session, QWidget* parent) -> QWidget* {
            return new WorkspaceBrowserView(session, { launcher }, parent);
        };
        content.terminal = makeWorkspaceTerminalPage;
        // The inspector receives makers rather than finished pages, keyed by tab. Each looks up
        // its area when it runs, using the model passed to it.
        content.inspector = [launcher](AppModel* model, QWidget* parent) -> QWidget* {
            InspectorPages pages;
            pages.insert(InspectorTab::files, [launcher](AppModel* m, QWidget* p) -> QWidget* {
                auto* browser = new WorkspaceFileBrowser(m, m->areaRegistry().find<FilesArea>(), p);
                browser->setLauncher(launcher);
                return browser;
            });
            pages.insert(InspectorTab::changes, [](AppModel* m, QWidget* p) -> QWidget* {
                return new ChangesPane(m, m->areaRegistry().find<FilesArea>(), p);
            });
            pages.insert(InspectorTab::terminal, makeTerminalInspectorSection);
            pages.insert(InspectorTab::pr, [](AppModel* m, QWidget* p) -> QWidget* {
                return new PrWorkspacePanel(m->areaRegistry().find<PullRequestEditorArea>(), p);
            });
            return new WorkspaceInspector(model, pages, parent);
        };
        auto* container = new WorkspaceContainerView(model, content, parent);
        // The sidebar's New task and the new-task command open the create-task modal.
        TasksArea* tasks = model->areaRegistry().find<TasksArea>();
        // Connected only if both ends exist. `tasks` is also the connection's context, so the link
        // breaks when the area is destroyed and the captured pointer is not used after that.
        if (WorkspaceSidebar* sidebar = container->findChild<WorkspaceSidebar*>(); sidebar && tasks)
            QObject::connect(sidebar, &WorkspaceSidebar::createTaskRequested, tasks,
                [tasks](const QString& repoId, const QString& kind) { tasks->presenter().present(repoId, kind); });
        // Takes a null sidebar and then does nothing, so no check is needed here.
        connectAssistantRow(container->sidebar());
        if (WorkspaceSidebar* sidebar = container->sidebar())
            sidebar->projectList()->setRepoImages(m_repoImages.get());
        return container;
    });

    // Runs before the font is chosen and before the window is built, since both can depend on what
    // it waits for.
    if (inputs.beforeWindow)
        inputs.beforeWindow();
    // Text is Inter everywhere: a widget that names no typeface of its own
    // (a message box, a menu, a tooltip) takes the body style rather than the
    // system's default face, which would also be loaded just for it.
    QApplication::setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_window = std::make_unique<MainWindow>();
    // `m_root` only observes the view and turns null when the view is destroyed, which is what the
    // later null checks rely on.
    m_root = new AppRootView({ m_model.get(), m_defaults.get(), m_shortcuts.get(), launcher });
    m_window->setRootView(m_root);
    ZelmorAppearance::shared().applyToAllWindows();
    // The create-task modal lies over the whole window, below the command palette.
    if (TasksArea* tasks = m_model->areaRegistry().find<TasksArea>()) {
        auto* createTask = new CreateTaskModalOverlay(m_model.get(), tasks, m_root);
        createTask->setAttachmentImages(m_attachmentImages.get());
        // A new child widget is placed above its existing siblings, so the palette has to be
        // raised again after the modal is created.
        m_root->commandPaletteOverlay()->raise();
        if (HomeArea* home = m_model->areaRegistry().find<HomeArea>()) {
            // The presenter is attached only when the ports are of this concrete type; other
            // implementations are left as they are.
            if (auto* ports = qobject_cast<AppModelHomePorts*>(home->ports()))
                ports->setCreateTaskPresenter(
                    [tasks](const QString& repoId, const QString& kind) { tasks->presenter().present(repoId, kind); });
        }
    }

    // The assistant floats over the window's content, below the command palette.
    AssistantArea* assistant = &m_model->area<AssistantArea>();
    auto* assistantOverlay = new AssistantPopupOverlay(assistant, m_model.get(), m_defaults.get(), m_root);
    assistantOverlay->stackUnder(m_root->commandPaletteOverlay());
    // The assistant waits while the create-task sheet is shown.
    const QPointer<AppRootView> root = m_root;
    // The gate is asked at the time of a command. It answers false while the create-task sheet is
    // shown, and also once the root view is gone.
    assistantOverlay->setCommandGate([root] { return root && !root->createTaskShown(); });

    MainWindow* window = m_window.get();
    const auto assistantVisible
        = [assistant] { return assistant->store().panelState() != AssistantStore::PanelState::closed; };
    // Quitting is passed in as closing the window, and the window gets the quit flow further down.
    // The commands hold raw pointers to the window, its menu bar and the root view's history, so
    // the destructor drops them first.
    m_commands = std::make_unique<ZelmorCommands>(
        ZelmorCommands::Inputs { m_model.get(), m_root->navigationHistory(), m_shortcuts.get(), inputs.updater,
            m_defaults.get(), launcher, {}, assistantVisible, [window] { window->close(); } },
        m_window->menuBar());
    // Whether the assistant is visible is a callback, not a signal, so the commands must be told
    // when to ask again.
    connect(&assistant->store(), &AssistantStore::panelStateChanged, m_commands.get(), &ZelmorCommands::refresh);

    // The desktop worker follows the signed-in account and its organisation.
    m_desktopWorker = std::make_unique<DesktopWorkerManager>(m_defaults);
    m_desktopWorkerModel = std::make_shared<AppModelDesktopWorkerPort>(m_model.get());
    // Starts the work without waiting for it. The worker manager is the context of both
    // connections below, so they end with it. A phase change and a change of organisation each
    // start a synchronization against the same shared port.
    const auto synchronizeWorker = [this] { detachTask(m_desktopWorker->synchronize(m_desktopWorkerModel)); };
    connect(m_model.get(), &AppModel::phaseChanged, m_desktopWorker.get(), synchronizeWorker);
    connect(&m_model->area<OrganisationArea>(), &OrganisationArea::selectedOrgChanged, m_desktopWorker.get(),
        synchronizeWorker);
    if (auto* settings = m_model->areaRegistry().find<SettingsArea>()) {
        if (auto* ports = qobject_cast<AppModelSettingsPorts*>(settings->ports())) {
            // The settings get the same manager and port that the synchronization uses, so both
            // act on one worker.
            ports->attachDesktopWorker(m_desktopWorker.get(), m_desktopWorkerModel);
            ports->setLauncher(launcher);
            ports->setRepoImages(m_repoImages.get());
        }
    }

    // A worker supplied by the caller wins; otherwise the quit flow talks to the manager through
    // the adapter above.
    m_quitFlow = std::make_unique<QuitFlow>(
        inputs.worker ? inputs.worker : std::make_shared<ManagerQuitControl>(m_desktopWorker.get(), m_defaults),
        quitAlerts(window));
    m_window->setQuitFlow(m_quitFlow.get());

    m_links = std::make_unique<LinkEventFilter>(m_root);
    qApp->installEventFilter(m_links.get());
    m_pasteGuard = std::make_unique<EmptyPasteGuard>();
    // Qt runs the most recently installed filter first, so the paste guard sees an event before
    // the link filter does.
    qApp->installEventFilter(m_pasteGuard.get());

    // Each return of the application to the foreground lets the model catch
    // up with the service (the first activation at launch is not a return).
    m_seenActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Tells a return from the first activation with one flag. If the app was inactive at
    // construction, the flag starts false: the first activation sets it and does nothing more, the
    // second asks for a catch-up. If the app was already active, the flag starts true, and the
    // next activation already counts as a return.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        const bool returned = std::exchange(m_seenActive, true);
        if (returned)
            runDetached(m_model->area<RealtimeArea>().handleAppActivation(), "application activation");
    });

    // "Keyboard Shortcuts…" opens the sheet over the window, with the record
    // fetched afresh from the service.
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("zelmorapp.command.showKeyboardShortcuts"), m_window.get(), [this](const QVariant&) {
            // The refresh is started before the sheet opens because exec() blocks here until the
            // sheet is closed; the sheet lives on the stack for just that time.
            m_shortcutSync->refresh();
            KeyboardShortcutsView sheet(
                m_shortcutStore.get(), shortcutSaver(&m_model->area<ShortcutsArea>()), m_window.get());
            sheet.exec();
        });
}

// Tears down by hand what the members' reverse order would get wrong or leave behind: the commands
// go before the window whose menu bar they use, and the static content factory is cleared because
// it captures `this`.
ZelmorApplication::~ZelmorApplication()
{
    // Taken off first, so a link arriving during teardown is no longer routed to a root view that
    // is going away.
    qApp->removeEventFilter(m_links.get());
    // The window and its views go before the model they watch.
    m_commands.reset();
    m_window.reset();
    WorkspacePhaseView::setContentFactory({});
}

// Links the row to the assistant in both directions: a click posts the toggle command, and changes
// in the stores are pushed back to the row. Each half pushes its state once by hand, because the
// signals report only later changes.
void ZelmorApplication::connectAssistantRow(WorkspaceSidebar* sidebar)
{
    AssistantArea* assistant = m_model->areaRegistry().find<AssistantArea>();
    if (!sidebar || !assistant)
        return;
    connect(sidebar, &WorkspaceSidebar::assistantToggleRequested, sidebar,
        [] { NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.toggleAssistant")); });
    const QPointer<WorkspaceSidebar> row = sidebar;
    // Sends two facts together, whether the panel is open and whether a chat is unread, so either
    // signal can use the same function.
    const auto show = [row, assistant] {
        if (row)
            row->setAssistantState(assistant->store().panelState() != AssistantStore::PanelState::closed,
                !assistant->store().unreadChatIds().isEmpty());
    };
    connect(&assistant->store(), &AssistantStore::panelStateChanged, sidebar, show);
    connect(&assistant->store(), &AssistantStore::unreadChatIdsChanged, sidebar, show);
    show();
    // The row shows the keys of the assistant command's binding in force.
    const auto showShortcut = [row, store = m_shortcutStore.get()] {
        if (!row)
            return;
        // An empty key means the command has no binding, and the row then shows no shortcut.
        // Otherwise the labels are joined with a plus sign: Ctrl and K become "Ctrl+K".
        const ZelmorShortcutBinding binding = store->binding(ZelmorAppCommand::Kind::toggleAssistant);
        row->setAssistantShortcut(binding.key.isEmpty()
                ? std::nullopt
                : std::optional<QString>(shortcut_keys::keycapLabels(binding).join(QLatin1Char('+'))));
    };
    connect(m_shortcutStore.get(), &ZelmorKeyboardShortcutStore::overridesChanged, sidebar, showShortcut);
    showShortcut();
}

// Serves both the chat and the draft page. Every call creates new widgets, but they all read the
// one source and write through the one port, which therefore have to outlive them.
QWidget* ZelmorApplication::makeConversation(QWidget* parent)
{
    auto* conversation = new ConversationView(m_conversationSource.get(), parent);
    conversation->setComposer(new ComposerView(m_composerPort.get()));
    // Without a pull request area the header simply has no such control. The launcher is read back
    // from the source, where the constructor stored it.
    if (auto* pullRequests = m_model->areaRegistry().find<PullRequestEditorArea>())
        conversation->header()->setPullRequestControl(
            new PrNavigationControl(pullRequests, 24, m_conversationSource->launcher()));
    return conversation;
}

// Collects the calls the composer port makes on the model. Each one that needs the model holds it
// weakly and has an answer for when it is gone: an empty value, false, no action or, for an
// upload, an exception.
AppModelComposerPort::ChatOperations ZelmorApplication::composerOperations()
{
    const QPointer<AppModel> model = m_model.get();
    AppModelComposerPort::ChatOperations operations;
    operations.handingOffChatIds
        = [model] { return model ? model->area<ChatsArea>().handingOffChatIds() : QSet<QString> {}; };
    // True only if the selected worktree's id is among those with a chat being created. The
    // selection is tested before it is dereferenced, so no selection gives false.
    operations.isCreatingChatInSelectedWorktree = [model] {
        return model && model->area<WorktreesArea>().selectedWorktree()
            && model->area<ChatsArea>().creatingChatWorktreeIds().contains(
                model->area<WorktreesArea>().selectedWorktree()->id);
    };
    operations.handoffSourceChat
        = [model] { return model ? model->area<ChatsArea>().handoffSourceChat() : std::nullopt; };
    operations.sendMessage = [model](const QString& text, const std::optional<ProviderSelection>& selection,
                                 const QList<AttachmentRef>& attachments) {
        return model && model->area<ChatsArea>().sendMessage(text, selection, attachments);
    };
    // The arguments are taken by value so that they live in the coroutine's frame. Captures do
    // not: they stay in the lambda object, so `model` must be used only before the first
    // suspension. The other coroutine lambdas below keep to the same rule.
    operations.createChat
        = [model](QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments) -> QCoro::Task<bool> {
        if (!model)
            co_return false;
        QCoro::Task<bool> creating
            = model->area<ChatsArea>().createChat(std::move(prompt), std::move(selection), std::move(attachments));
        co_return co_await std::move(creating);
    };
    operations.submitHandoffDraft = [model](ProviderSelection selection, QString prompt) -> QCoro::Task<bool> {
        if (!model)
            co_return false;
        QCoro::Task<bool> submitting
            = model->area<ChatsArea>().submitHandoffDraft(std::move(selection), std::move(prompt));
        co_return co_await std::move(submitting);
    };
    // The chat, prompt and draft are owned copies moved into the call, so changes the composer
    // makes while the handoff runs do not reach it.
    operations.handoffChat = [model](Chat chat, ProviderSelection selection, std::optional<QString> prompt,
                                 std::optional<DraftHandoffState> draft, bool reroute) -> QCoro::Task<bool> {
        if (!model)
            co_return false;
        QCoro::Task<bool> handing = model->area<ChatsArea>().handoffChat(
            std::move(chat), std::move(selection), std::move(prompt), std::move(draft), reroute);
        co_return co_await std::move(handing);
    };
    operations.cancelRun = [model]() -> QCoro::Task<> {
        if (!model)
            co_return;
        QCoro::Task<> cancelling = model->area<ChatsArea>().cancelRun();
        co_await std::move(cancelling);
    };
    // There is no reference to return without a model, so this reports a cancellation; the
    // exception reaches the caller when it awaits the task.
    operations.uploadAttachment = [model](AttachmentPayload payload) -> QCoro::Task<AttachmentRef> {
        if (!model)
            throw OperationCancelled();
        QCoro::Task<AttachmentRef> uploading = model->area<ChatsArea>().uploadAttachment(
            payload.data, payload.mediaType, payload.name, payload.width, payload.height);
        co_return co_await std::move(uploading);
    };
    operations.openDocumentPreview = [model](const WorkspaceDocumentPreview& preview, bool newTab) {
        if (model)
            model->areaRegistry().get<FilesArea>().openDocumentPreview(preview, newTab);
    };
    // A plain pointer into this object's store: the operations must not be used after the store is
    // destroyed.
    AttachmentImageStore* images = m_attachmentImages.get();
    operations.attachmentImages = [images] { return images; };
    return operations;
}

// Arguments may hold switches or file paths as well as links, so whatever does not pass the checks
// is skipped silently. Nothing happens once the root view is gone.
void ZelmorApplication::openLinks(const QStringList& arguments)
{
    if (!m_root)
        return;
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http"))
            m_root->openLink(url);
    }
}

void ZelmorApplication::takeHandOvers(SingleInstance& instance)
{
    connect(&instance, &SingleInstance::argumentsReceived, this, [this](const QStringList& arguments) {
        MainWindow* window = m_window.get();
        // Clears only the minimized bit, so a window that was maximized and minimized comes back
        // maximized.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        // Also reveals a window that is still hidden in the launch wait; the later reveal then
        // merely shows it again.
        window->show();
        window->raise();
        window->activateWindow();
        // A hand-over with no links still brings the window forward; this call then finds nothing
        // to open.
        openLinks(arguments);
    });
}

void ZelmorApplication::show()
{
    // The signals connected in the constructor report only changes, so the starting state is
    // synchronized explicitly.
    detachTask(m_desktopWorker->synchronize(m_desktopWorkerModel));
    // The window's first frame is the launch's answer (sign-in, or the
    // workspace of a saved session) rather than the launching screen that
    // would be replaced a moment later: the launch starts first, and the
    // window waits for the phase to leave launching, at most
    // `launchAnswerWait`, so that a keychain asking to be unlocked still shows
    // the launching screen. The demo workspace has no keychain to wait for:
    // its first frame is the workspace.
    m_root->startLaunch();
    // The launch may have left its first phase before startLaunch() returned; no further phase
    // change need follow, so waiting for one could delay the window for nothing.
    if (m_model->phase() != AppPhase::launching) {
        m_window->show();
        return;
    }
    // Context for both the signal and the timer. As a child of the window it dies with it, which
    // cancels whichever is still pending before the captured window pointer goes stale.
    auto* waiting = new QObject(m_window.get());
    // Shared, because the lambda is copied into both connections and the copies must see one flag.
    // deleteLater() acts only back in the event loop, so the second trigger could otherwise still
    // run.
    auto revealed = std::make_shared<bool>(false);
    const auto reveal = [window = m_window.get(), waiting, revealed] {
        if (std::exchange(*revealed, true))
            return;
        waiting->deleteLater();
        window->show();
    };
    // Queued, so the window is shown from the event loop after the direct handlers of the phase
    // change have run, and not in the middle of them.
    connect(m_model.get(), &AppModel::phaseChanged, waiting, reveal, Qt::QueuedConnection);
    // Whichever comes first reveals the window: a phase change after 80 ms shows it at about 80
    // ms, while one after 400 ms finds it already shown at 250 ms with the launching screen.
    QTimer::singleShot(launchAnswerWait, waiting, reveal);
}

} // namespace zelmor
