/*
 * Turns one task into a list of menu entries and carries out the chosen one by its string id.
 * populate asks entries for the list and makes an action of each item; a triggered action hands
 * its id to perform, which must know the same ids. One Options value has to serve both steps,
 * since it decides which items appear and also holds the functions they run. perform looks up the
 * folder, the link and the archive check again, because the model can change while the menu is
 * open.
 */
#include "features/sidebar/ui/WorktreeContextMenuItems.h"

#include "app/AppModel.h"
#include "app/CodeEditor.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "features/organisation/OrganisationArea.h"
#include "features/tasks/TaskArchiving.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/ProviderStatusInfo.h"
#include "platform/DesktopLauncher.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QUrl>

namespace zelmor {

namespace {

// Decides both whether the link item is listed and what it opens. Text without a scheme is refused
// although it parses: "tracker/42" is a valid relative URL with an empty scheme, so it gives
// nullopt.
std::optional<QUrl> sourceUrl(const Worktree& worktree)
{
    if (!worktree.source || !worktree.source->url)
        return std::nullopt;
    const QUrl url(*worktree.source->url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// The parameters are taken by value because perform returns while this coroutine may still be
// waiting; its frame then needs its own copies. The model must be non-null on entry.
QCoro::Task<> newChat(QPointer<AppModel> model, Worktree worktree, std::function<void(const QString&)> openDraft)
{
    if (!model->area<WorktreesArea>().selectedWorktree()
        || model->area<WorktreesArea>().selectedWorktree()->id != worktree.id) {
        auto selection = model->area<WorktreesArea>().selectWorktree(worktree);
        co_await selection;
    }
    // The wait may have outlived the model or ended without a selection. The id is then read from
    // the current selection, not from the argument, so the draft belongs to the task selected at
    // this moment.
    if (!model || !model->area<WorktreesArea>().selectedWorktree())
        co_return;
    const QString id = model->area<WorktreesArea>().selectedWorktree()->id;
    if (openDraft) {
        openDraft(id);
        co_return;
    }
    QCoro::Task<> opening = model->area<WorktreesArea>().openDraft(id);
    co_await std::move(opening);
}

} // namespace

WorktreeContextMenuItems::Options WorktreeContextMenuItems::standardOptions(AppModel* model, DesktopLauncher* launcher)
{
    Options options;
    // The options can outlive the model, so localFolder goes through a QPointer and gives nullopt
    // once the model is gone. The launcher is captured as a plain pointer further down and must
    // outlive every copy of the options.
    const QPointer<AppModel> guarded = model;
    options.localFolder = [guarded](const Worktree& worktree) -> std::optional<QString> {
        const std::optional<QUrl> url
            = guarded ? guarded->area<WorktreesArea>().localWorktreeURL(worktree) : std::nullopt;
        if (!url || !url->isLocalFile())
            return std::nullopt;
        return url->toLocalFile();
    };
    if (!launcher || !model)
        return options;
    // The name and the function are set together, so an "Open in" item made from these options has
    // something to run. The editor is copied into the function because the optional ends with this
    // block.
    if (const std::optional<CodeEditor> editor = CodeEditor::preferred(model->defaults(), *launcher)) {
        options.editorName = editor->name;
        options.openInEditor = [editor = *editor, launcher](const QString& folder) { editor.open(folder, *launcher); };
    }
    options.revealFolder = [launcher](const QString& folder) { launcher->revealInFileManager(folder); };
    options.openUrl = [launcher](const QUrl& url) {
        if (DesktopLauncher::isSafeExternalUrl(url))
            launcher->openUrl(url);
    };
    return options;
}

QString WorktreeContextMenuItems::sourceTitle(const QString& kind)
{
    return QStringLiteral("Open ") + titleCasedIdentifier(kind);
}

// Order here is the order on screen. With default options and a task without a source URL the list
// is newChat, rename, copyBranch, a divider and archive: five entries.
QList<WorktreeContextMenuItems::Entry> WorktreeContextMenuItems::entries(
    const AppModel& model, const Worktree& worktree, const Options& options)
{
    using Kind = Entry::Kind;
    QList<Entry> list;
    const auto item = [&list](QString id, QString title, QString symbol, bool enabled = true) {
        list.append(Entry { Kind::item, std::move(id), std::move(title), std::move(symbol), enabled });
    };
    const auto divider = [&list] { list.append(Entry { Kind::divider, {}, {}, {}, true }); };

    if (options.includeOpen)
        item(QStringLiteral("open"), QStringLiteral("Open task"), QStringLiteral("arrow.right"));
    // Items that are blocked for now stay listed but disabled; items that have no target, such as
    // a missing link or folder, are left out.
    item(QStringLiteral("newChat"), QStringLiteral("New chat"), QStringLiteral("plus.bubble"),
        !model.area<WorktreesArea>().pendingTaskWorktreeIDs().contains(worktree.id));
    item(QStringLiteral("rename"), QStringLiteral("Rename task"), QStringLiteral("pencil"),
        worktree.status != WorktreeStatus::archived);
    item(QStringLiteral("copyBranch"), QStringLiteral("Copy branch name"), QStringLiteral("doc.on.doc"));
    // This check also guards the dereference of the source in the title.
    if (sourceUrl(worktree))
        item(QStringLiteral("openSource"), sourceTitle(worktree.source->kind), QStringLiteral("arrow.up.right.square"));
    const std::optional<QString> folder = options.localFolder ? options.localFolder(worktree) : std::nullopt;
    if (folder) {
        divider();
        if (options.editorName)
            item(QStringLiteral("openInEditor"), QStringLiteral("Open in ") + *options.editorName,
                QStringLiteral("chevron.left.forwardslash.chevron.right"));
        item(QStringLiteral("reveal"), QStringLiteral("Show in Files"), QStringLiteral("folder"));
        item(QStringLiteral("copyPath"), QStringLiteral("Copy path"), QStringLiteral("doc.on.doc"));
    }
    divider();
    if (options.onNewTaskInRepo) {
        const auto& repos = model.area<OrganisationArea>().repos();
        const auto repo = std::find_if(
            repos.begin(), repos.end(), [&worktree](const Repo& value) { return value.id == worktree.repoId; });
        // The title needs the repository's name, so the item is left out when the model does not
        // list that repository.
        if (repo != repos.end())
            item(QStringLiteral("newTaskInRepo"), QStringLiteral("New task in ") + repo->name, QStringLiteral("plus"));
    }
    if (options.onRepositorySettings)
        item(QStringLiteral("repoSettings"), QStringLiteral("Repository settings"), QStringLiteral("gearshape"));
    // With neither callback set, the divider above already stands before the archive item, and
    // another would follow it directly.
    if (options.onNewTaskInRepo || options.onRepositorySettings)
        divider();
    item(QStringLiteral("archive"), QStringLiteral("Archive task"), QStringLiteral("archivebox"),
        canArchiveFromView(&model, worktree));
    return list;
}

// An id that matches no branch does nothing, and so does an item whose callback is unset.
void WorktreeContextMenuItems::perform(
    AppModel& model, const Worktree& worktree, const QString& id, const Options& options)
{
    if (id == QLatin1String("open")) {
        model.area<WorktreesArea>().selectWorktree(worktree);
    } else if (id == QLatin1String("newChat")) {
        newChat(&model, worktree, options.openDraft);
    } else if (id == QLatin1String("rename")) {
        // Only marks the task in the model. WorktreeRenameField compares this id with its own task
        // when it loses the focus, to decide whether to commit.
        model.area<WorktreesArea>().setRenamingWorktreeID(worktree.id);
    } else if (id == QLatin1String("copyBranch")) {
        QGuiApplication::clipboard()->setText(worktree.branch);
    } else if (id == QLatin1String("openSource")) {
        const std::optional<QUrl> url = sourceUrl(worktree);
        // Only web and mail links go to the desktop.
        if (!url || !QStringList { "http", "https", "mailto" }.contains(url->scheme().toLower()))
            return;
        if (options.openUrl)
            options.openUrl(*url);
        else
            QDesktopServices::openUrl(*url);
    } else if (id == QLatin1String("openInEditor") || id == QLatin1String("reveal")
        || id == QLatin1String("copyPath")) {
        const std::optional<QString> folder = options.localFolder ? options.localFolder(worktree) : std::nullopt;
        if (!folder)
            return;
        if (id == QLatin1String("copyPath"))
            QGuiApplication::clipboard()->setText(*folder);
        else if (id == QLatin1String("reveal") && options.revealFolder)
            options.revealFolder(*folder);
        else if (id == QLatin1String("openInEditor") && options.openInEditor)
            options.openInEditor(*folder);
    } else if (id == QLatin1String("newTaskInRepo")) {
        if (options.onNewTaskInRepo)
            options.onNewTaskInRepo();
    } else if (id == QLatin1String("repoSettings")) {
        if (options.onRepositorySettings)
            options.onRepositorySettings();
    } else if (id == QLatin1String("archive")) {
        // The enabled state dates from when the menu was filled, so permission is checked again
        // before archiving.
        if (canArchiveFromView(&model, worktree))
            archiveWorktreeFromView(&model, worktree);
    }
}

void WorktreeContextMenuItems::populate(QMenu* menu, AppModel& model, const Worktree& worktree, Options options)
{
    const QColor ink = ZelmorPalette::textSecondary().color();
    QPointer<AppModel> guarded = &model;
    for (const Entry& entry : entries(model, worktree, options)) {
        if (entry.kind == Entry::Kind::divider) {
            menu->addSeparator();
            continue;
        }
        // QMenu reads a single ampersand as a shortcut marker, so "New task in R&D" is passed as
        // "New task in R&&D" and shows as intended. The title is copied first because replace
        // changes the string in place.
        QAction* action = menu->addAction(ZelmorSymbols::icon(entry.symbol, ink, 14),
            QString(entry.title).replace(QLatin1Char('&'), QLatin1String("&&")));
        action->setEnabled(entry.enabled);
        action->setData(entry.id);
        const QString id = entry.id;
        // The entry and the caller's worktree may be gone when the user clicks, so the function
        // holds copies. With the menu as context, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [guarded, worktree, id, options] {
            if (guarded)
                perform(*guarded, worktree, id, options);
        });
    }
}

} // namespace zelmor
