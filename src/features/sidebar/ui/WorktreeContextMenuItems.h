#pragma once

#include "models/Worktree.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace zelmor {

class AppModel;
class DesktopLauncher;

// The context menu of one task, wherever the task is listed. The host picks
// the optional items; the menu is rebuilt from the model each time it opens.
class WorktreeContextMenuItems {
public:
    struct Options {
        bool includeOpen = false;
        std::function<void()> onNewTaskInRepo;
        std::function<void()> onRepositorySettings;
        // The task's folder on this computer, when its worker runs here.
        std::function<std::optional<QString>(const Worktree&)> localFolder;
        // The preferred editor's display name and how to open a folder in it.
        std::optional<QString> editorName;
        std::function<void(const QString& folder)> openInEditor;
        std::function<void(const QString& folder)> revealFolder;
        // Opens the new-chat composer of the selected task (by id).
        std::function<void(const QString& worktreeId)> openDraft;
        // Hands a URL to the desktop; the default opens it with the default handler.
        std::function<void(const QUrl&)> openUrl;
    };

    struct Entry {
        enum class Kind { item, divider };
        Kind kind = Kind::item;
        QString id;
        QString title;
        QString symbol;
        bool enabled = true;
        bool operator==(const Entry&) const = default;
    };

    // The folder, editor, Files and link items of a task listed in the
    // window: its local folder from the model, the preferred editor, the
    // file manager and the desktop (only web and mail links).
    static Options standardOptions(AppModel* model, DesktopLauncher* launcher);

    static QList<Entry> entries(const AppModel& model, const Worktree& worktree, const Options& options);
    // Runs the item with that id.
    static void perform(AppModel& model, const Worktree& worktree, const QString& id, const Options& options);
    // Fills a menu with the entries, each choice running `perform`.
    static void populate(QMenu* menu, AppModel& model, const Worktree& worktree, Options options);

    // "Open " and the source kind in words: "linear" gives "Open Linear",
    // "pull-request" gives "Open Pull Request".
    static QString sourceTitle(const QString& kind);
};

} // namespace zelmor
