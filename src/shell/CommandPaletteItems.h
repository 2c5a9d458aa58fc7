#pragma once

#include "design_system/ZelmorMenuOption.h"
#include "models/Worktree.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace zelmor {

class AppModel;
class CommandShortcutSource;
class DefaultsStore;
class DesktopLauncher;
class NavigationHistory;

// What the palette's choices read and act on. A choice whose hook is left
// empty is not offered, so the palette never shows a choice that does
// nothing.
struct CommandPaletteContext {
    QPointer<AppModel> model;
    QPointer<NavigationHistory> history;
    const CommandShortcutSource* shortcuts = nullptr;
    DefaultsStore* defaults = nullptr;
    DesktopLauncher* launcher = nullptr;

    // Opens the create-task sheet with a repository id and a kind ("task", "repository").
    std::function<void(QString repoId, QString kind)> presentCreateTask;
    // Whether the assistant panel is shown (any state but closed); its toggle.
    std::function<bool()> assistantVisible;
    std::function<void()> toggleAssistant;
    // The task's folder on this computer, when its worker runs here.
    std::function<std::optional<QString>(const Worktree&)> localFolder;
    // Starts a review draft of the selected task; archives a task.
    std::function<void()> prepareReview;
    std::function<bool(const Worktree&)> canArchive;
    std::function<void(const Worktree&)> archiveWorktree;
    // Opens an outside URL (only http, https and mailto reach the desktop).
    std::function<void(const QUrl&)> openUrl;
};

// The palette's choices and what choosing one does, computed from the
// model's state at the moment they are asked for.
class CommandPaletteItems {
public:
    explicit CommandPaletteItems(CommandPaletteContext context);

    const CommandPaletteContext& context() const { return m_context; }

    // Every choice, in order: actions, destinations, tasks, chats of the
    // selected task, other organisations.
    QList<ZelmorMenuOption> options() const;
    QList<ZelmorMenuOption> actionOptions() const;
    QList<ZelmorMenuOption> destinationOptions() const;
    QList<ZelmorMenuOption> taskOptions() const;
    QList<ZelmorMenuOption> chatOptions() const;
    QList<ZelmorMenuOption> organizationOptions() const;

    // Carries out a chosen option by its identifier ("kind:value").
    void handleSelection(const QString& optionId) const;
    void performAction(const QString& name) const;
    void goTo(const QString& name) const;

    // The newest activity of a task (its chats' last event or creation, else its own creation).
    qint64 lastActivity(const Worktree& worktree) const;

    static inline const QString demoErrorMessage = QStringLiteral(
        "Could not push feat/native-companion-apps: the worker reported \u201cpermission denied (publickey)\u201d. "
        "Reconnect the repository with the GitHub App and try again.");

private:
    std::optional<QString> shortcutText(const QString& commandId) const;
    bool flag(const QString& key) const;
    void leaveSettings() const;

    CommandPaletteContext m_context;
};

} // namespace zelmor
