#pragma once

#include "app/CodeEditor.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;

namespace zelmor {

class AppModel;
class CommandShortcutSource;
class DefaultsStore;
class DesktopLauncher;
class NavigationHistory;
class Updater;
struct Worktree;

// The menu bar: File, Workspace and Help. Most items post an app command
// ("zelmorapp.command.<id>") that the view owning the command's subject
// performs; titles, enabled states and shortcuts are evaluated again whenever
// the model, the history or the bindings change.
class ZelmorCommands : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        AppModel* model = nullptr;
        NavigationHistory* history = nullptr;
        const CommandShortcutSource* shortcuts = nullptr;
        Updater* updater = nullptr;
        DefaultsStore* defaults = nullptr;
        DesktopLauncher* launcher = nullptr;
        // The task's folder on this computer, when its worker runs here.
        std::function<std::optional<QString>(const Worktree&)> localFolder;
        // Whether the assistant panel is shown; none leaves its item out.
        std::function<bool()> assistantVisible;
        // The File menu's Quit.
        std::function<void()> quit;
    };

    ZelmorCommands(Inputs inputs, QMenuBar* menuBar, QObject* parent = nullptr);

    // The action of a menu item by its title as first built ("New Task", "Back" …).
    QAction* action(const QString& key) const { return m_actions.value(key); }
    void refresh();

private:
    QAction* addCommand(QMenu* menu, const QString& key, const QString& commandId);
    QAction* addItem(QMenu* menu, const QString& key, std::function<void()> trigger);
    void applyShortcut(QAction* action, const QString& commandId);
    bool canCloseTab() const;
    // Finds the preferred editor among the programs installed now.
    void lookUpEditor();
    bool flag(const QString& key) const;
    void setFlag(const QString& key, bool value);
    void toggleInspectorTab(int tab, bool on);

    Inputs m_inputs;
    QPointer<AppModel> m_model;
    QHash<QString, QAction*> m_actions;
    QHash<QAction*, QString> m_commandOf;
    std::optional<CodeEditor> m_editor;
    bool m_editorKnown = false;
};

} // namespace zelmor
