#pragma once

#include "app/AppModel.h"
#include "wiring/ui/AppModelComposerPort.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace zelmor {

class AppModelConversationSource;
class AppRootView;
class AttachmentImageStore;
class CommandShortcutSource;
class DefaultsStore;
class DesktopLauncher;
class DesktopWorkerControl;
class DesktopWorkerManager;
class DesktopWorkerModelPort;
class WorkspaceSidebar;
class KeyboardShortcutSync;
class MainWindow;
class QuitFlow;
class SingleInstance;
class Updater;
class ZelmorCommands;
class ZelmorKeyboardShortcutStore;

// The objects of one run of the app, put together: the model, the shortcut
// store kept in step with the service, the window with its root view and
// menus, the quit flow and the link hand-over. The program builds one; the
// end-to-end tests build one against the fake service.
class ZelmorApplication final : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        // The model's inputs; `model.defaults` is also the app's defaults store.
        AppModel::Inputs model;
        // The updater of the run (none: the menu item says the version).
        Updater* updater = nullptr;
        // The desktop worker the quit flow asks (none: the local one).
        std::shared_ptr<DesktopWorkerControl> worker;
        // Where outside links and folders go (none: the desktop).
        DesktopLauncher* launcher = nullptr;
        // Called once the model exists, before the first widget is built:
        // the wait for what the window's first texts need (the font
        // configuration). The model starts reading the stored session from
        // the keychain when it is built, so the read runs during the wait.
        std::function<void()> beforeWindow;
    };

    explicit ZelmorApplication(Inputs inputs, QObject* parent = nullptr);
    ~ZelmorApplication() override;

    AppModel& model() const { return *m_model; }
    MainWindow& window() const { return *m_window; }
    AppRootView* root() const { return m_root; }
    ZelmorKeyboardShortcutStore& shortcutStore() const { return *m_shortcutStore; }

    // Launches the model and shows the window once the launch has left its
    // first phase, or after a short wait when it has not.
    void show();
    DesktopWorkerManager& desktopWorker() const { return *m_desktopWorker; }

    // The links among a launch's arguments (this launch's own, or those a
    // later launch handed over): every http or https URL goes the one way
    // links go, through the root view to the model.
    void openLinks(const QStringList& arguments);
    // A later launch hands its arguments to `instance`: the window comes
    // forward and their links open.
    void takeHandOvers(SingleInstance& instance);

private:
    QWidget* makeConversation(QWidget* parent);
    // The sidebar's Assistant row toggles the assistant and shows its state.
    void connectAssistantRow(WorkspaceSidebar* sidebar);
    AppModelComposerPort::ChatOperations composerOperations();

    std::shared_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<ZelmorKeyboardShortcutStore> m_shortcutStore;
    std::unique_ptr<KeyboardShortcutSync> m_shortcutSync;
    std::unique_ptr<CommandShortcutSource> m_shortcuts;
    std::unique_ptr<AppModelConversationSource> m_conversationSource;
    std::unique_ptr<AttachmentImageStore> m_attachmentImages;
    // Repository icons, by organisation and icon id.
    std::unique_ptr<AttachmentImageStore> m_repoImages;
    std::unique_ptr<AppModelComposerPort> m_composerPort;
    std::unique_ptr<MainWindow> m_window;
    QPointer<AppRootView> m_root;
    std::unique_ptr<ZelmorCommands> m_commands;
    // This computer's worker service: one manager for the whole run.
    std::unique_ptr<DesktopWorkerManager> m_desktopWorker;
    std::shared_ptr<DesktopWorkerModelPort> m_desktopWorkerModel;
    std::unique_ptr<QuitFlow> m_quitFlow;
    std::unique_ptr<QObject> m_links;
    std::unique_ptr<QObject> m_pasteGuard;
    // Whether the application has been active before: only a return to the
    // foreground asks the model to catch up.
    bool m_seenActive = false;
};

} // namespace zelmor
