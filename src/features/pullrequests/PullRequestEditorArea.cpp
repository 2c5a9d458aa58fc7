/*
 * Keeps one pull-request editor per account and worktree and turns presses in the views into calls
 * on that editor or on the ports. Editors are created on first request and cached until the local
 * session is erased; those still busy at that moment move to a second list and live on until they
 * are idle. Row commands and menu items start detached tasks and return at once, while the header
 * action is a coroutine that may reload before it acts. The enabled state of actions rests on an
 * environment read from the ports at each call.
 */
#include "features/pullrequests/PullRequestEditorArea.h"

#include "core/Cancellation.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

PullRequestEditorArea::PullRequestEditorArea(std::unique_ptr<PullRequestsPorts> ports, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
{ }

// Editors are created without a parent, so they are deleted by hand. This happens in the body,
// while m_ports is still alive, because each editor was given a pointer to the ports' defaults. An
// ended editor that is already gone reads as null, and deleting null does nothing.
PullRequestEditorArea::~PullRequestEditorArea()
{
    for (PrEditor* editor : std::as_const(m_editors))
        delete editor;
    for (const QPointer<PrEditor>& editor : std::as_const(m_ended))
        delete editor.data();
}

PrEditor& PullRequestEditorArea::pullRequestEditor(const Worktree& worktree)
{
    // The key includes the server, user and organisation as well as the repository and worktree,
    // so signing in as someone else never returns an editor holding the previous account's state.
    const QString scope = m_ports->originString() + QLatin1Char('|') + m_ports->userId().value_or(QString())
        + QLatin1Char('|') + m_ports->orgId().value_or(QString()) + QLatin1Char('|') + worktree.repoId
        + QLatin1Char('|') + worktree.id;
    if (PrEditor* cached = m_editors.value(scope))
        return *cached;
    const bool demo = m_ports->isDemo();
    // A demo editor gets no api and is filled with seeded data instead.
    auto* editor
        = new PrEditor(worktree.id, worktree.baseBranch, scope, demo ? nullptr : m_ports->api(), &m_ports->defaults());
    m_editors.insert(scope, editor);
    if (demo)
        seedDemoPullRequest(*editor, worktree);
    return *editor;
}

// Scans every editor because the map is keyed by the full scope, and the same worktree id may
// occur under several scopes. The result is a separate list, so callers can start work that
// changes the map while they loop over it.
QList<PrEditor*> PullRequestEditorArea::editorsOfWorktree(const QString& worktreeId) const
{
    QList<PrEditor*> found;
    for (PrEditor* editor : m_editors) {
        if (editor->worktreeId() == worktreeId)
            found.append(editor);
    }
    return found;
}

void PullRequestEditorArea::eraseLocalSession()
{
    // Empties the cache before touching any editor, so a request made during the loop creates a
    // fresh editor instead of finding one that is being shut down.
    const QMap<QString, PrEditor*> editors = std::exchange(m_editors, {});
    for (PrEditor* editor : editors) {
        editor->deactivate();
        if (!editor->state().busy) {
            editor->deleteLater(); // its suspended tasks find it gone and end quietly
            continue;
        }
        // A request in flight runs to its answer, so that a success removes
        // its record from the recovery copy whoever is signed in by then;
        // the editor goes once it is idle.
        m_ended.append(editor);
        connect(editor, &PrEditor::changed, this, [this, editor] {
            if (editor->state().busy)
                return;
            m_ended.removeAll(editor);
            // Disconnecting first keeps a further change, emitted before the deferred deletion
            // takes place, from running this handler again.
            editor->disconnect(this);
            editor->deleteLater();
        });
    }
    // Clears entries whose editor was destroyed in some other way, which the QPointer has turned
    // into null.
    m_ended.removeAll(nullptr);
}

void PullRequestEditorArea::refreshEditorsOfWorktree(const QString& worktreeId)
{
    for (PrEditor* editor : editorsOfWorktree(worktreeId))
        runDetached(editor->refresh(true), "pull-request refresh");
}

void PullRequestEditorArea::refreshGitStateOfWorktree(const QString& worktreeId)
{
    for (PrEditor* editor : editorsOfWorktree(worktreeId))
        runDetached(editor->refreshWhenIdle(false), "pull-request Git state refresh");
}

// The worker and the active run belong to the editor's worktree, but the chat and the archive flag
// describe the current selection, which may be a different worktree. A worktree with no worker
// counts as offline.
PrEnvironment PullRequestEditorArea::environment(const PrEditor& editor) const
{
    PrEnvironment env;
    const std::optional<WorkerInfo> worker = m_ports->workerForWorktree(editor.worktreeId());
    env.workerOnline = worker && worker->status == WorkerStatus::online;
    env.worktreeHasActiveRun = m_ports->worktreeHasActiveRun(editor.worktreeId());
    env.demo = m_ports->isDemo();
    env.hasSelectedChat = m_ports->hasSelectedChat();
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    env.hasSelectedWorktree = selected.has_value();
    env.canArchive = selected && m_ports->canArchive(*selected);
    return env;
}

// Carries out a command built earlier by a row, so whatever it depends on may have changed since.
// Each task runs detached, and returning from here does not mean the work is done.
void PullRequestEditorArea::perform(PrEditor& editor, const PrRowCommand& command)
{
    using Kind = PrRowCommand::Kind;
    switch (command.kind) {
    case Kind::stopAgent:
        runDetached(m_ports->cancelActiveRun(editor.worktreeId()), "stop agent");
        return;
    case Kind::recoverOperation:
        runDetached(editor.recoverOperation(), "recover pull-request operation");
        return;
    case Kind::openSettings:
        m_ports->openSettings();
        return;
    case Kind::createPullRequest:
        runDetached(editor.createPullRequest(false), "create pull request");
        return;
    case Kind::archiveWorktree:
        // The selection is read again at the time of the press, and nothing happens if it has
        // gone.
        if (const std::optional<Worktree> selected = m_ports->selectedWorktree())
            runDetached(endpointTasks::discard(m_ports->archiveWorktree(*selected)), "archive worktree");
        return;
    case Kind::commit:
        runDetached(editor.commit(), "commit");
        return;
    case Kind::push:
        runDetached(editor.push(), "push");
        return;
    case Kind::askAgentToResolve:
        // A command without the Git state it was built from is ignored, as there would be no
        // conflicts to describe to the agent.
        if (command.git)
            runDetached(endpointTasks::discard(m_ports->askAgentToResolveConflicts(editor.worktreeId(), *command.git)),
                "resolve with agent");
        return;
    case Kind::runSyncAction:
        runDetached(editor.runSyncAction(command.argument), "sync");
        return;
    case Kind::sendReviewFix:
        runDetached(endpointTasks::discard(m_ports->sendToSelectedChat(command.argument)), "review fix");
        return;
    case Kind::markReady:
        runDetached(editor.setDraft(false), "mark ready");
        return;
    case Kind::confirmForceMerge:
        return; // the pane asks first
    case Kind::merge:
        runDetached(editor.merge(false), "merge");
        return;
    case Kind::retryAction:
        runDetached(endpointTasks::discard(editor.runAction(command.argument, true)), "retry action");
        return;
    }
}

namespace {

PrHeaderAction headerOf(const PrEditor& editor, const PrEnvironment& env)
{
    const PrEditorState& s = editor.state();
    return prHeaderAction(s, prAvailability::workerOnline(s, env), prAvailability::agentActive(s, env), env.demo);
}

} // namespace

// Acts only on what the button offered when it was pressed. A disabled header may rest on outdated
// state, so the editor is reloaded once and the header computed again before giving up.
QCoro::Task<> PullRequestEditorArea::pressHeaderAction(QPointer<PrEditor> editor)
{
    // Both the area and the editor can be destroyed while the coroutine is suspended, so these
    // pointers have to be tested after the reload before any member is used.
    QPointer<PullRequestEditorArea> self(this);
    if (!editor)
        co_return;
    m_ports->showPrInspector();
    const PrHeaderAction::Kind kind = headerOf(*editor, environment(*editor)).kind;
    if (!PrHeaderAction::isActionable(kind))
        co_return;
    PrHeaderAction header = headerOf(*editor, environment(*editor));
    if (!header.enabled) {
        if (m_ports->isDemo())
            co_return;
        QCoro::Task<> reloading = editor->reload();
        co_await std::move(reloading);
        if (!self || !editor)
            co_return;
        header = headerOf(*editor, environment(*editor));
        // If the reload turned a Push into a Merge, for example, nothing runs, because the user
        // never asked for a merge.
        if (header.kind != kind || !header.enabled)
            co_return;
    }
    using Kind = PrHeaderAction::Kind;
    // Each branch awaits a single task and then touches neither this object nor the editor, so the
    // pointers need no second test afterwards.
    switch (kind) {
    case Kind::resolve: {
        QCoro::Task<> resolving = editor->resolveConflicts(m_ports.get());
        co_await std::move(resolving);
        break;
    }
    case Kind::create: {
        QCoro::Task<> creating = editor->createPullRequest(false);
        co_await std::move(creating);
        break;
    }
    case Kind::push: {
        // With uncommitted changes, the commit of the moment also pushes.
        QCoro::Task<> pushing = prHasLocalChanges(editor->state()) ? editor->commit() : editor->push();
        co_await std::move(pushing);
        break;
    }
    case Kind::ready: {
        QCoro::Task<> marking = editor->setDraft(false);
        co_await std::move(marking);
        break;
    }
    case Kind::merge: {
        QCoro::Task<> merging = editor->merge(false);
        co_await std::move(merging);
        break;
    }
    default:
        break;
    }
}

// The menu's counterpart to perform, with the same detached tasks.
void PullRequestEditorArea::performMenuItem(PrEditor& editor, const PrMenuItem& item)
{
    using Action = PrMenuItem::Action;
    switch (item.action) {
    case Action::createDraft:
        m_ports->showPrInspector();
        runDetached(editor.createPullRequest(true), "create draft pull request");
        return;
    case Action::commit:
        runDetached(editor.commit(), "commit");
        return;
    case Action::archiveWorktree:
        if (const std::optional<Worktree> selected = m_ports->selectedWorktree())
            runDetached(endpointTasks::discard(m_ports->archiveWorktree(*selected)), "archive worktree");
        return;
    case Action::merge:
        runDetached(editor.merge(false), "merge");
        return;
    case Action::setDraft:
        // The item carries the wanted draft state, so this one entry works in both directions,
        // while the row's Mark ready can only leave draft.
        runDetached(editor.setDraft(item.draft), "change draft state");
        return;
    case Action::openOnGitHub:
    case Action::mergeAnyway:
        return; // the view's
    }
}

} // namespace zelmor
