/*
 * Builds the command palette's choices from the model as it stands at the moment of the call, and
 * carries out the one that is chosen. Listing and choosing share nothing but an identifier of the
 * form "kind:value": handleSelection cuts it at the first colon, passes "action" values to
 * performAction and "go" values to goTo, and looks tasks, chats and organisations up in the model
 * again. The text of an identifier must therefore match between the method that lists it and the
 * one that handles it. Effects go out through model setters, context hooks, posted notifications
 * and detached coroutine tasks.
 */
#include "shell/CommandPaletteItems.h"

#include "app/AppModel.h"
#include "app/AppModelShell.h"
#include "app/CodeEditor.h"
#include "app/DetachedTask.h"
#include "app/NavigationHistory.h"
#include "app/OrganisationModelHooks.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ReviewPreparation.h"
#include "features/organisation/OrganisationArea.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/ProviderStatusInfo.h"
#include "networking/SessionEpochBox.h"
#include "platform/DesktopLauncher.h"
#include "platform/NotificationCenter.h"
#include "shell/CommandShortcuts.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

namespace zelmor {

namespace {

// Keys in the defaults store. An absent value reads as false, meaning not collapsed. The sidebar
// key is only read here, while goTo also writes the inspector key to bring the panel back.
const QString sidebarCollapsedFlag = QStringLiteral("ZelmorSidebarCollapsed");
const QString inspectorCollapsedFlag = QStringLiteral("ZelmorInspectorCollapsed");

// Sends a command to whoever observes its notification name, so this class needs no pointer to the
// view that reacts: "newChat" is posted as "zelmorapp.command.newChat". Observers depend on the
// exact text.
void postCommand(const QString& id)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.") + id);
}

// The switch has no default branch, so a compiler that checks enum switches can point out a status
// added later. The empty string after it is reached only by a value outside the listed ones.
QString chatStatusWord(ChatStatus status)
{
    switch (status) {
    case ChatStatus::idle:
        return QStringLiteral("Idle");
    case ChatStatus::queued:
        return QStringLiteral("Queued");
    case ChatStatus::running:
        return QStringLiteral("Running");
    case ChatStatus::failed:
        return QStringLiteral("Failed");
    case ChatStatus::archived:
        return QStringLiteral("Archived");
    }
    return QString();
}

// The moment a chat is sorted by: its last event, or its creation while it has had none.
// lastActivity and chatOptions both use it, so tasks and chats are ordered by the same measure.
qint64 chatTime(const Chat& chat)
{
    return chat.lastEventAt.value_or(chat.createdAt);
}

// Fills in the parts that each choice has; callers set symbol, aliases, shortcut and enabled state
// on the result. The identifier must have a non-empty kind and value around a colon, or
// handleSelection drops it.
ZelmorMenuOption option(const QString& id, const QString& title, const QString& section)
{
    ZelmorMenuOption result(id, title);
    result.section = section;
    return result;
}

// Both parameters are taken by value because a coroutine keeps copies of them in its frame: the
// caller's loop variable is gone by the time a suspended switch resumes. The model is checked
// once, before its only use, and nothing after the await touches it.
QCoro::Task<> switchOrganization(QPointer<AppModel> model, Org org)
{
    if (!model)
        co_return;
    QCoro::Task<bool> selection = model->area<OrganisationModelHooks>().selectOrg(org);
    co_await std::move(selection);
}

} // namespace

// The context is moved in and kept for the life of this object. Its model and history are
// QPointers that turn null when their objects are destroyed, but shortcuts, defaults and launcher
// are plain pointers that are not owned here and must outlive this object.
CommandPaletteItems::CommandPaletteItems(CommandPaletteContext context)
    : m_context(std::move(context))
{ }

// Joins the key labels of a command's current binding with plus signs, so labels "Ctrl" and "K"
// give "Ctrl+K". Without a shortcut source, or with a binding whose key is empty, the result is
// nullopt rather than an empty string.
std::optional<QString> CommandPaletteItems::shortcutText(const QString& commandId) const
{
    if (!m_context.shortcuts)
        return std::nullopt;
    const ZelmorShortcutBinding binding = m_context.shortcuts->binding(commandId);
    if (binding.key.isEmpty())
        return std::nullopt;
    return shortcut_keys::keycapLabels(binding).join(QLatin1Char('+'));
}

// False stands for three cases alike: no store, no stored value, and a stored false. The toggle
// titles then read "Hide", as for a panel that is open.
bool CommandPaletteItems::flag(const QString& key) const
{
    return m_context.defaults && m_context.defaults->boolValue(key).value_or(false);
}

// Runs first in choices whose result appears in the workspace, such as opening a task or renaming
// it, since an open settings view would otherwise stay in front. Choices that work from anywhere,
// such as copying a branch name or toggling a panel, leave settings as they are.
void CommandPaletteItems::leaveSettings() const
{
    closeSettings(m_context.model.data());
}

// Each group checks the model for itself and returns nothing without it, so once the model is gone
// the whole list is empty, not partly filled.
QList<ZelmorMenuOption> CommandPaletteItems::options() const
{
    QList<ZelmorMenuOption> all = actionOptions();
    all += destinationOptions();
    all += taskOptions();
    all += chatOptions();
    all += organizationOptions();
    return all;
}

// Two tests on the selected task decide much of this list: the large middle group needs a task
// that is not pending, whereas the inspector and checks entries further down need only a selected
// task. Hooks in the context are tested before they are called, because calling an empty
// std::function throws.
QList<ZelmorMenuOption> CommandPaletteItems::actionOptions() const
{
    const AppModel* model = m_context.model.data();
    QList<ZelmorMenuOption> result;
    if (!model)
        return result;
    const QString section = QStringLiteral("Actions");
    const std::optional<Worktree>& task = model->area<WorktreesArea>().selectedWorktree();
    // A task whose identifier is still among the pending ones counts as selected but gets no chat,
    // rename, branch, folder or archive choices.
    const bool taskGroup = task && !model->area<WorktreesArea>().pendingTaskWorktreeIDs().contains(task->id);

    if (m_context.presentCreateTask) {
        ZelmorMenuOption newTask = option(QStringLiteral("action:new-task"), QStringLiteral("New task"), section);
        newTask.symbol = QStringLiteral("plus");
        newTask.searchAliases = QStringLiteral("create");
        newTask.shortcut = shortcutText(QStringLiteral("newTask"));
        // Stays in the list but disabled while no repository is connected. "Connect repository"
        // below uses the same hook without this condition, so it remains available as the way out
        // of that state.
        newTask.isEnabled = !model->area<OrganisationArea>().repos().isEmpty();
        result << newTask;
    }
    if (taskGroup) {
        ZelmorMenuOption newChat = option(QStringLiteral("action:new-chat"), QStringLiteral("New chat"), section);
        newChat.detail = task->name;
        newChat.symbol = QStringLiteral("plus.bubble");
        newChat.searchAliases = QStringLiteral("conversation ") + task->name;
        newChat.shortcut = shortcutText(QStringLiteral("newChat"));
        result << newChat;

        // The hook decides whether the choice is listed, and a review already being prepared only
        // disables it. The entry thus keeps its place in the list while the work runs.
        if (m_context.prepareReview) {
            ZelmorMenuOption review
                = option(QStringLiteral("action:review-changes"), QStringLiteral("Review changes"), section);
            review.symbol = QStringLiteral("text.badge.checkmark");
            review.searchAliases = QStringLiteral("code review diff");
            review.isEnabled = !isPreparingReview(model);
            result << review;
        }

        ZelmorMenuOption rename = option(QStringLiteral("action:rename"), QStringLiteral("Rename task"), section);
        rename.symbol = QStringLiteral("pencil");
        rename.isEnabled = task->status != WorktreeStatus::archived;
        result << rename;

        // Searching a transcript needs an open chat as well as a task, so a task with no chat
        // selected does not offer it.
        if (model->area<WorktreesArea>().selectedChat()) {
            ZelmorMenuOption find
                = option(QStringLiteral("action:find"), QStringLiteral("Find in transcript"), section);
            find.symbol = QStringLiteral("magnifyingglass");
            find.searchAliases = QStringLiteral("search");
            find.shortcut = shortcutText(QStringLiteral("findInTranscript"));
            result << find;
        }

        ZelmorMenuOption copy
            = option(QStringLiteral("action:copy-branch"), QStringLiteral("Copy branch name"), section);
        copy.symbol = QStringLiteral("doc.on.doc");
        copy.searchAliases = task->branch;
        result << copy;

        // Empty when there is no hook or when the hook knows no folder for this task. In both
        // cases the editor and file manager choices below are left out.
        const std::optional<QString> folder = m_context.localFolder ? m_context.localFolder(*task) : std::nullopt;
        if (folder) {
            if (m_context.defaults && m_context.launcher) {
                // The editor is looked up for its name, which goes into the title. performAction
                // looks it up again when the choice is made, so a preference changed in between
                // decides which editor opens.
                if (const auto editor = CodeEditor::preferred(*m_context.defaults, *m_context.launcher)) {
                    ZelmorMenuOption open = option(
                        QStringLiteral("action:open-editor"), QStringLiteral("Open in ") + editor->name, section);
                    open.symbol = QStringLiteral("chevron.left.forwardslash.chevron.right");
                    open.searchAliases = QStringLiteral("code editor");
                    result << open;
                }
            }
            ZelmorMenuOption reveal = option(QStringLiteral("action:reveal"), QStringLiteral("Show in Files"), section);
            reveal.detail = QFileInfo(*folder).fileName();
            reveal.symbol = QStringLiteral("folder");
            result << reveal;
        }

        // The source and its address are separately optional, and both must be present. Testing
        // the source first is what makes reading its address valid.
        if (task->source && task->source->url) {
            ZelmorMenuOption source = option(QStringLiteral("action:open-source"),
                QStringLiteral("Open ") + titleCasedIdentifier(task->source->kind), section);
            source.symbol = QStringLiteral("arrow.up.right.square");
            source.searchAliases = task->source->label;
            result << source;
        }

        if (m_context.archiveWorktree) {
            ZelmorMenuOption archive
                = option(QStringLiteral("action:archive"), QStringLiteral("Archive task"), section);
            archive.detail = task->name;
            archive.symbol = QStringLiteral("archivebox");
            archive.searchAliases = task->name;
            // Without a canArchive hook nothing speaks against archiving, so the choice is
            // enabled. An empty hook means "allowed" here, while an empty archiveWorktree hook
            // removes the choice altogether.
            archive.isEnabled = m_context.canArchive ? m_context.canArchive(*task) : true;
            result << archive;
        }
    }

    if (m_context.presentCreateTask) {
        ZelmorMenuOption connect
            = option(QStringLiteral("action:connect-repo"), QStringLiteral("Connect repository"), section);
        connect.symbol = QStringLiteral("link.badge.plus");
        connect.searchAliases = QStringLiteral("add github");
        result << connect;
    }

    // Back and forward are listed even when there is nowhere to go, and merely disabled then. A
    // history that has been destroyed counts as having nowhere to go.
    ZelmorMenuOption back = option(QStringLiteral("action:go-back"), QStringLiteral("Back"), section);
    back.symbol = QStringLiteral("chevron.left");
    back.searchAliases = QStringLiteral("history previous return");
    back.shortcut = shortcutText(QStringLiteral("goBack"));
    back.isEnabled = m_context.history && m_context.history->canGoBack();
    result << back;

    ZelmorMenuOption forward = option(QStringLiteral("action:go-forward"), QStringLiteral("Forward"), section);
    forward.symbol = QStringLiteral("chevron.right");
    forward.searchAliases = QStringLiteral("history next");
    forward.shortcut = shortcutText(QStringLiteral("goForward"));
    forward.isEnabled = m_context.history && m_context.history->canGoForward();
    result << forward;

    ZelmorMenuOption sidebar = option(QStringLiteral("action:toggle-sidebar"),
        flag(sidebarCollapsedFlag) ? QStringLiteral("Show navigation") : QStringLiteral("Hide navigation"), section);
    sidebar.symbol = QStringLiteral("sidebar.left");
    sidebar.searchAliases = QStringLiteral("sidebar toggle collapse expand hide");
    sidebar.shortcut = shortcutText(QStringLiteral("toggleSidebar"));
    result << sidebar;

    // Tests the task itself, not taskGroup, so these two entries also appear for a task that is
    // still pending.
    if (task) {
        ZelmorMenuOption inspector = option(QStringLiteral("action:toggle-inspector"),
            flag(inspectorCollapsedFlag) ? QStringLiteral("Show inspector") : QStringLiteral("Hide inspector"),
            section);
        inspector.symbol = QStringLiteral("sidebar.right");
        inspector.searchAliases = QStringLiteral("inspector right panel files changes toggle collapse expand hide");
        inspector.shortcut = shortcutText(QStringLiteral("toggleInspector"));
        result << inspector;

        // Listed among the actions, yet its identifier starts with "go": handling follows the
        // prefix, not the section, so goTo receives "pr" and opens that inspector tab.
        ZelmorMenuOption checks = option(QStringLiteral("go:pr"), QStringLiteral("Show checks"), section);
        checks.symbol = QStringLiteral("checklist");
        checks.searchAliases = QStringLiteral("pull request git commit push checks merge");
        result << checks;
    }

    if (m_context.toggleAssistant) {
        // With no assistantVisible hook the panel counts as hidden, and the title offers to show
        // it.
        const bool visible = m_context.assistantVisible && m_context.assistantVisible();
        ZelmorMenuOption assistant = option(QStringLiteral("action:assistant"),
            visible ? QStringLiteral("Hide Zelmor assistant") : QStringLiteral("Show Zelmor assistant"), section);
        assistant.symbol = QStringLiteral("sparkles");
        assistant.searchAliases = QStringLiteral("assistant ask chat help mcp");
        assistant.shortcut = shortcutText(QStringLiteral("toggleAssistant"));
        result << assistant;
    }

    if (model->isDemo()) {
        ZelmorMenuOption demo
            = option(QStringLiteral("action:demo-error"), QStringLiteral("Demo: show an error toast"), section);
        demo.symbol = QStringLiteral("exclamationmark.triangle");
        demo.searchAliases = QStringLiteral("notice failure");
        result << demo;
    }
    return result;
}

// Home, settings and keyboard shortcuts are offered whenever there is a model. Files and changes
// are tabs of the inspector and need a selected task.
QList<ZelmorMenuOption> CommandPaletteItems::destinationOptions() const
{
    QList<ZelmorMenuOption> result;
    const AppModel* model = m_context.model.data();
    if (!model)
        return result;
    const QString section = QStringLiteral("Go to");
    // Makes one entry of this section. A destination given no command, such as Home, keeps its
    // shortcut unset and shortcutText is not asked.
    const auto make = [&](const QString& id, const QString& title, const QString& symbol,
                          std::optional<QString> aliases, std::optional<QString> command) {
        ZelmorMenuOption entry = option(id, title, section);
        entry.symbol = symbol;
        entry.searchAliases = std::move(aliases);
        if (command)
            entry.shortcut = shortcutText(*command);
        return entry;
    };
    result << make(QStringLiteral("go:home"), QStringLiteral("Home"), QStringLiteral("house"),
        QStringLiteral("tasks overview"), std::nullopt);
    if (model->area<WorktreesArea>().selectedWorktree()) {
        result << make(QStringLiteral("go:files"), QStringLiteral("Files"), QStringLiteral("folder"),
            QStringLiteral("inspector tree"), std::nullopt);
        result << make(QStringLiteral("go:changes"), QStringLiteral("Changes"), QStringLiteral("plusminus"),
            QStringLiteral("diff git"), std::nullopt);
    }
    result << make(QStringLiteral("go:settings"), QStringLiteral("Settings"), QStringLiteral("gearshape"),
        QStringLiteral("preferences"), QStringLiteral("openSettings"));
    result << make(QStringLiteral("go:shortcuts"), QStringLiteral("Keyboard shortcuts"), QStringLiteral("keyboard"),
        std::nullopt, QStringLiteral("showKeyboardShortcuts"));
    return result;
}

// Takes the latest chatTime among the task's chats, and the task's own creation time only when it
// has none. With chats at 50 and 70 and a task created at 90 the result is 70, because the task's
// own time is not compared with its chats.
qint64 CommandPaletteItems::lastActivity(const Worktree& worktree) const
{
    const AppModel* model = m_context.model.data();
    const QList<Chat> chats = model ? model->area<ChatsArea>().chatsByWorktree().value(worktree.id) : QList<Chat>();
    if (chats.isEmpty())
        return worktree.createdAt;
    qint64 latest = chatTime(chats.first());
    for (const Chat& chat : chats)
        latest = std::max(latest, chatTime(chat));
    return latest;
}

// Lists the tasks that are not archived, the most recently active first. The selected task is
// included; choosing it again leads back to it from settings or another section.
QList<ZelmorMenuOption> CommandPaletteItems::taskOptions() const
{
    QList<ZelmorMenuOption> result;
    const AppModel* model = m_context.model.data();
    if (!model)
        return result;
    QList<Worktree> tasks;
    for (const Worktree& worktree : model->area<WorktreesArea>().worktrees()) {
        if (worktree.status != WorktreeStatus::archived)
            tasks << worktree;
    }
    // Each task's activity is worked out once and stored beside it. Calling lastActivity in the
    // comparison would look up and scan the chats again each time two tasks are compared.
    QList<QPair<qint64, Worktree>> keyed;
    for (const Worktree& worktree : tasks)
        keyed.append({ lastActivity(worktree), worktree });
    // The strict greater-than puts the newest first and treats equal times as ties, which the
    // stable sort leaves in the model's order. Tasks with the same time therefore do not swap
    // places between two calls.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [activity, worktree] : keyed) {
        // Stays empty when no repository has the task's repository identifier. The detail is then
        // the branch alone; otherwise repository "api" and branch "fix-1" give "api · fix-1".
        std::optional<QString> repoName;
        for (const Repo& repo : model->area<OrganisationArea>().repos()) {
            if (repo.id == worktree.repoId) {
                repoName = repo.name;
                break;
            }
        }
        // An unnamed task is titled with its branch, so the entry does not appear blank.
        ZelmorMenuOption entry = option(QStringLiteral("task:") + worktree.id,
            worktree.name.isEmpty() ? worktree.branch : worktree.name, QStringLiteral("Tasks"));
        entry.detail = repoName ? *repoName + QStringLiteral(" \u00b7 ") + worktree.branch : worktree.branch;
        entry.symbol = QStringLiteral("arrow.triangle.branch");
        entry.searchAliases = repoName.value_or(QString()) + QLatin1Char(' ') + worktree.branch + QLatin1Char(' ')
            + (worktree.source ? worktree.source->label : QString());
        result << entry;
    }
    return result;
}

// Covers only the selected task's chats, newest first. Archived ones are kept and can be told
// apart by the status word in the detail.
QList<ZelmorMenuOption> CommandPaletteItems::chatOptions() const
{
    QList<ZelmorMenuOption> result;
    const AppModel* model = m_context.model.data();
    if (!model || !model->area<WorktreesArea>().selectedWorktree())
        return result;
    // A local copy, so that sorting it for the palette leaves the model's own order alone.
    QList<Chat> chats
        = model->area<ChatsArea>().chatsByWorktree().value(model->area<WorktreesArea>().selectedWorktree()->id);
    std::stable_sort(
        chats.begin(), chats.end(), [](const Chat& a, const Chat& b) { return chatTime(a) > chatTime(b); });
    for (const Chat& chat : chats) {
        ZelmorMenuOption entry = option(QStringLiteral("chat:") + chat.id,
            chat.title.isEmpty() ? QStringLiteral("Untitled chat") : chat.title, QStringLiteral("Chats in this task"));
        entry.detail = chatStatusWord(chat.status);
        entry.providerId = chat.provider.providerId.rawValue;
        entry.searchAliases = titleCasedIdentifier(chat.provider.providerId.rawValue);
        result << entry;
    }
    return result;
}

QList<ZelmorMenuOption> CommandPaletteItems::organizationOptions() const
{
    QList<ZelmorMenuOption> result;
    const AppModel* model = m_context.model.data();
    if (!model)
        return result;
    // Stays empty when no organisation is selected, and the loop below then lists them all.
    // Otherwise the current one is skipped, as switching to it would change nothing.
    const std::optional<QString> selected = model->area<OrganisationArea>().selectedOrg()
        ? std::optional<QString>(model->area<OrganisationArea>().selectedOrg()->id)
        : std::nullopt;
    for (const Org& org : model->area<OrganisationArea>().orgs()) {
        if (selected && org.id == *selected)
            continue;
        ZelmorMenuOption entry
            = option(QStringLiteral("org:") + org.id, org.name, QStringLiteral("Switch organization"));
        entry.symbol = QStringLiteral("building.2");
        result << entry;
    }
    return result;
}

// Identifiers are resolved against the model as it is now, not as it was when the list was made. A
// task, chat or organisation that has disappeared since then matches nothing, and the call ends
// without effect, as it does for an unknown kind.
void CommandPaletteItems::handleSelection(const QString& optionId) const
{
    // The parts serve only to find the kind and to reject an identifier with nothing after its
    // colon: "task:" gives one part and stops here. The value is cut from the full text instead,
    // so "task:a:b" gives kind "task" and value "a:b".
    const QStringList parts = optionId.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // At most two parts: the value keeps any later colons.
    if (parts.size() < 2)
        return;
    const QString kind = parts.at(0);
    const QString value = optionId.mid(optionId.indexOf(QLatin1Char(':')) + 1);
    if (value.isEmpty())
        return;
    AppModel* model = m_context.model.data();
    if (!model)
        return;
    if (kind == QLatin1String("action")) {
        performAction(value);
    } else if (kind == QLatin1String("go")) {
        goTo(value);
    } else if (kind == QLatin1String("task")) {
        for (const Worktree& worktree : model->area<WorktreesArea>().worktrees()) {
            if (worktree.id != value)
                continue;
            leaveSettings();
            model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
            // A task that is already selected is not selected a second time; leaving settings and
            // switching the section is then enough to show it.
            if (!model->area<WorktreesArea>().selectedWorktree()
                || model->area<WorktreesArea>().selectedWorktree()->id != worktree.id)
                detachTask(model->area<WorktreesArea>().selectWorktree(worktree));
            return;
        }
    } else if (kind == QLatin1String("chat")) {
        // A chat is searched for only under the task selected now, matching what chatOptions
        // lists. If the selection has moved to another task since then, the chat is not found and
        // nothing opens.
        if (!model->area<WorktreesArea>().selectedWorktree())
            return;
        for (const Chat& chat :
            model->area<ChatsArea>().chatsByWorktree().value(model->area<WorktreesArea>().selectedWorktree()->id)) {
            if (chat.id == value) {
                detachTask(workspaceTabs(*model).openChat(chat));
                return;
            }
        }
    } else if (kind == QLatin1String("org")) {
        for (const Org& org : model->area<OrganisationArea>().orgs()) {
            if (org.id == value) {
                // This method is no coroutine and cannot await the switch, so it hands the task
                // over and returns at once. The QPointer is passed rather than the raw model,
                // letting the coroutine see whether the model still exists.
                detachTask(switchOrganization(m_context.model, org));
                return;
            }
        }
    }
}

// Checks the task, hooks and pointers again although actionOptions has tested them, because the
// state can change between listing and choosing, and because this method is public and can be
// called with any name. An unknown name does nothing.
void CommandPaletteItems::performAction(const QString& name) const
{
    AppModel* model = m_context.model.data();
    if (!model)
        return;
    // A copy, not a reference into the model, so the steps below keep working on the same task
    // even when leaving settings or calling a hook changes the selection.
    const std::optional<Worktree> task = model->area<WorktreesArea>().selectedWorktree();
    if (name == QLatin1String("new-task")) {
        leaveSettings();
        // Passes on the selected task's repository as the starting point, or an empty identifier
        // when no task is selected. Connecting a repository below passes an empty one in either
        // case.
        if (m_context.presentCreateTask)
            m_context.presentCreateTask(task ? task->repoId : QString(), QStringLiteral("task"));
    } else if (name == QLatin1String("connect-repo")) {
        leaveSettings();
        if (m_context.presentCreateTask)
            m_context.presentCreateTask(QString(), QStringLiteral("repository"));
    } else if (name == QLatin1String("new-chat")) {
        leaveSettings();
        if (task)
            postCommand(QStringLiteral("newChat"));
    } else if (name == QLatin1String("review-changes")) {
        leaveSettings();
        if (m_context.prepareReview)
            m_context.prepareReview();
    } else if (name == QLatin1String("rename")) {
        leaveSettings();
        // Only records which task is being renamed; the new name is not asked for or stored here.
        if (task)
            model->area<WorktreesArea>().setRenamingWorktreeID(task->id);
    } else if (name == QLatin1String("find")) {
        leaveSettings();
        postCommand(QStringLiteral("findInTranscript"));
    } else if (name == QLatin1String("copy-branch")) {
        if (task) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(task->branch);
        }
    } else if (name == QLatin1String("open-editor")) {
        if (!task || !m_context.localFolder || !m_context.defaults || !m_context.launcher)
            return;
        if (const auto folder = m_context.localFolder(*task)) {
            if (const auto editor = CodeEditor::preferred(*m_context.defaults, *m_context.launcher))
                editor->open(*folder, *m_context.launcher);
        }
    } else if (name == QLatin1String("reveal")) {
        if (!task || !m_context.localFolder || !m_context.launcher)
            return;
        if (const auto folder = m_context.localFolder(*task))
            m_context.launcher->revealInFileManager(*folder);
    } else if (name == QLatin1String("assistant")) {
        if (m_context.toggleAssistant)
            m_context.toggleAssistant();
    } else if (name == QLatin1String("toggle-sidebar")) {
        postCommand(QStringLiteral("toggleSidebar"));
    } else if (name == QLatin1String("toggle-inspector")) {
        postCommand(QStringLiteral("toggleInspector"));
    } else if (name == QLatin1String("go-back")) {
        // The history is given the position to go to, not a step: with the cursor at 3, back
        // passes 2 and forward passes 4.
        if (m_context.history)
            m_context.history->move(m_context.history->cursor() - 1);
    } else if (name == QLatin1String("go-forward")) {
        if (m_context.history)
            m_context.history->move(m_context.history->cursor() + 1);
    } else if (name == QLatin1String("demo-error")) {
        if (model->isDemo())
            model->setNoticeMessage(demoErrorMessage);
    } else if (name == QLatin1String("open-source")) {
        if (!task || !task->source || !task->source->url)
            return;
        // Strict mode makes malformed text invalid instead of repairing it. Text such as
        // "issues/42" does parse but has no scheme, so it counts as relative and is dropped by the
        // second test.
        const QUrl url(*task->source->url, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return;
        if (m_context.openUrl)
            m_context.openUrl(url);
    } else if (name == QLatin1String("archive")) {
        if (task && m_context.archiveWorktree)
            m_context.archiveWorktree(*task);
    }
}

// Handles the values of "go" identifiers, including "pr", which actionOptions lists. An unknown
// name does nothing.
void CommandPaletteItems::goTo(const QString& name) const
{
    AppModel* model = m_context.model.data();
    if (!model)
        return;
    if (name == QLatin1String("home")) {
        leaveSettings();
        // Home and an open task share this section. What makes it Home is that no task and no chat
        // is selected, so both are cleared.
        model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
        model->area<WorktreesArea>().setSelectedWorktree(std::nullopt);
        model->area<WorktreesArea>().setSelectedChat(std::nullopt);
    } else if (name == QLatin1String("files") || name == QLatin1String("changes") || name == QLatin1String("pr")) {
        leaveSettings();
        // The last branch needs no test of its own, since the enclosing condition lets only three
        // names in and the other two are handled before it.
        model->area<WorkspaceArea>().setInspectorTab(name == QLatin1String("files") ? InspectorTab::files
                : name == QLatin1String("changes")                                  ? InspectorTab::changes
                                                                                    : InspectorTab::pr);
        // A collapsed inspector would hide the tab just chosen, so it is opened by clearing the
        // flag. The store is written only when the flag is set.
        if (m_context.defaults && flag(inspectorCollapsedFlag))
            m_context.defaults->setValue(inspectorCollapsedFlag, false);
    } else if (name == QLatin1String("settings")) {
        // Does not call leaveSettings first, as the other views here do, because settings are the
        // destination.
        openSettings(model);
    } else if (name == QLatin1String("shortcuts")) {
        postCommand(QStringLiteral("showKeyboardShortcuts"));
    }
}

} // namespace zelmor
