/*
 * Creates, archives, restores and reorders tasks and repositories by changing the local state
 * first and letting the service's reply confirm or undo it. Worktrees, chats and repositories are
 * read and written through TasksPorts, which the area owns. createTask shows a placeholder
 * worktree, runCreation swaps it for the real one, and openCreatedWorktree then loads its details
 * if the user is still on it. Archive and restore go through a queue per worktree, with a token
 * that tells whether a newer change has been made. These writes remember the session epoch they
 * began in and compare it after waiting, so that a late reply does not reach another session. Demo
 * mode stops at the local change.
 */
#include "features/tasks/TasksArea.h"

#include "app/ModelErrors.h"
#include "app/MutationFingerprint.h"
#include "app/SharedTask.h"
#include "core/Cancellation.h"
#include "core/CharacterCut.h"
#include "features/tasks/TaskStartSelection.h"

#include <QPointer>
#include <QUuid>

namespace zelmor {

namespace {

constexpr qsizetype titleLength = 100;
constexpr qsizetype demoBranchWords = 6;

// Compares which repositories are in the lists, not their order: A, B, C equals C, A, B, but not
// A, B. The order request uses this to see whether a repository was added or removed while it was
// waiting.
bool sameIdSet(const QList<Repo>& a, const QList<Repo>& b)
{
    QSet<QString> left;
    QSet<QString> right;
    for (const Repo& repo : a)
        left.insert(repo.id);
    for (const Repo& repo : b)
        right.insert(repo.id);
    return left == right;
}

// A free function with parameters taken by value, because the queue may start it later: its
// coroutine holds its own copies and depends neither on the queued lambda nor on a living area.
// The result is true only when the service's reply was applied.
QCoro::Task<bool> archiveRequest(QPointer<TasksArea> area, QString worktreeId, quint64 token, quint64 epoch)
{
    if (!area)
        co_return false;
    TasksPorts* ports = area->ports();
    // The error is kept and handled after the try block because C++ does not allow co_await inside
    // a catch handler, and the handling below has to wait.
    std::exception_ptr failure;
    Worktree reply;
    try {
        QCoro::Task<Worktree> sending = ports->sendArchive(worktreeId);
        reply = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // The area is tested first because it owns the ports: once it is gone the raw pointer must not
    // be used. A changed epoch means the session that asked has ended, so neither the reply nor
    // the error is acted on.
    if (!area || ports->epoch() != epoch)
        co_return false;
    if (!failure) {
        // A different latest token means the same worktree was changed again after this request
        // was queued. The newer change decides what is shown, so this reply is dropped.
        if (ports->latestWorktreeMutation(worktreeId) != token)
            co_return false;
        ports->applyWorktree(reply);
        // The toast is refreshed only while it still shows this worktree; the user may have
        // dismissed it or archived another one during the wait.
        const std::optional<Worktree> toast = ports->archivedToast();
        if (toast && toast->id == reply.id)
            ports->setArchivedToast(reply);
        co_return true;
    }
    ports->rollbackOptimisticWorktreeWrite(token, worktreeId);
    const std::optional<Worktree> toast = ports->archivedToast();
    if (toast && toast->id == worktreeId)
        ports->setArchivedToast(std::nullopt);
    // When the error ends the session, the user sees that result instead of a notice about the
    // archive.
    QCoro::Task<bool> ending = ports->endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    if (area && !ended)
        ports->showNotice(localizedDescription(failure));
    co_return false;
}

// Follows the same steps as archiveRequest, but leaves the toast alone: restoreWorktree has
// already removed it, and a failed restore does not bring it back.
QCoro::Task<bool> restoreRequest(QPointer<TasksArea> area, QString worktreeId, quint64 token, quint64 epoch)
{
    if (!area)
        co_return false;
    TasksPorts* ports = area->ports();
    std::exception_ptr failure;
    Worktree reply;
    try {
        QCoro::Task<Worktree> sending = ports->sendRestore(worktreeId);
        reply = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!area || ports->epoch() != epoch)
        co_return false;
    if (!failure) {
        if (ports->latestWorktreeMutation(worktreeId) != token)
            co_return false;
        ports->applyWorktree(reply);
        co_return true;
    }
    ports->rollbackOptimisticWorktreeWrite(token, worktreeId);
    QCoro::Task<bool> ending = ports->endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    if (area && !ended)
        ports->showNotice(localizedDescription(failure));
    co_return false;
}

} // namespace

TasksArea::TasksArea(std::unique_ptr<TasksPorts> ports, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
{
    connect(m_ports.get(), &TasksPorts::sessionEnded, this, [this] {
        // The create-task form goes with what the user typed into it.
        m_presenter.dismiss();
        // Read before the reset overwrites it. The signal is sent last, so listeners find the
        // session state and both caches already cleared.
        const bool wasCreating = m_session.isCreatingTask;
        m_session = Session {};
        // The start-point lists belong to the session that loaded them.
        TaskStartOptionsCache::shared().clear();
        RepoBranchCache::shared().clear();
        if (wasCreating)
            emit isCreatingTaskChanged();
    });
}

TasksArea::~TasksArea() = default;

// ---- creation ----------------------------------------------------------------------------

QString TasksArea::taskTitle(const QString& prompt, const std::optional<QString>& fallback)
{
    // Takes the first line that is not empty: "\n\nFix login\nDetails" gives "Fix login". A prompt
    // with no such line falls back to the issue title, then to "New task".
    QString title;
    for (const QString& line : prompt.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        title = line;
        break;
    }
    if (title.isEmpty())
        title = fallback.value_or(QStringLiteral("New task"));
    // When the cut returns nothing, the title is used whole.
    return cutToCharacters(title, titleLength).value_or(title);
}

QString TasksArea::demoBranchName(const QString& title, const QString& identifier)
{
    // Splits on whatever is not a letter or digit and keeps six words. "Fix the login-page: crash
    // on iOS 17" with identifier "ab12cd" gives "task/fix-the-login-page-crash-on-ab12cd".
    QStringList words;
    QString word;
    for (const QChar c : title.toLower()) {
        if (c.isLetterOrNumber()) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    // A word is stored when a separator follows it, so one that ends the title has to be added
    // here.
    if (!word.isEmpty())
        words << word;
    return QStringLiteral("task/") + words.mid(0, demoBranchWords).join(u'-') + QLatin1Char('-') + identifier;
}

std::optional<QString> TasksArea::storedDesktopWorkerID() const
{
    return m_ports->storedDesktopWorkerID();
}

QString TasksArea::placeholderWorker(const std::optional<QString>& clusterId, const QString& fallback) const
{
    // Guesses which worker to show until the real one is known. An online worker of the chosen
    // cluster comes first, then the stored desktop worker, whether or not it is online or listed,
    // then the first online worker, then the fallback. A cluster with no online worker falls
    // through to the later choices.
    const QList<WorkerInfo> workers = m_ports->workers();
    if (clusterId) {
        for (const WorkerInfo& worker : workers) {
            if (worker.clusterId == *clusterId && worker.status == WorkerStatus::online)
                return worker.id;
        }
    }
    if (const std::optional<QString> stored = m_ports->storedDesktopWorkerID())
        return *stored;
    for (const WorkerInfo& worker : workers) {
        if (worker.status == WorkerStatus::online)
            return worker.id;
    }
    return fallback;
}

void TasksArea::setCreating(bool creating)
{
    // The signal goes out only on a real change, so calling this again with the same value does
    // nothing.
    if (m_session.isCreatingTask == creating)
        return;
    m_session.isCreatingTask = creating;
    emit isCreatingTaskChanged();
}

void TasksArea::dropPendingId(const QString& id)
{
    // The ports hand out a copy of the set, so the change has to be written back; that is skipped
    // when the id was not in it.
    QSet<QString> ids = m_ports->pendingTaskWorktreeIDs();
    if (ids.remove(id))
        m_ports->setPendingTaskWorktreeIDs(ids);
}

void TasksArea::removePendingWorktree(const QString& worktreeId)
{
    QList<Worktree> list = m_ports->worktrees();
    const qsizetype removed
        = list.removeIf([&worktreeId](const Worktree& worktree) { return worktree.id == worktreeId; });
    if (removed > 0)
        m_ports->setWorktrees(list);
}

void TasksArea::clearWorktreeSelection()
{
    m_ports->setSelectedWorktree(std::nullopt);
    m_ports->scheduleNavigationRecord();
    m_ports->clearSelectedChat();
    m_ports->scheduleNavigationRecord();
}

// True means the creation was started, not that it succeeded: the outcome arrives later through
// the ports, as a real worktree or a notice. False means that the repository is unknown or another
// creation is still running, and nothing has been changed.
bool TasksArea::createTask(const QString& repoId, const QString& prompt, const std::optional<QString>& baseBranch,
    const std::optional<TaskStart>& start, const std::optional<QString>& issueTitle, const ProviderSelection& provider,
    const std::optional<QString>& clusterId, const QList<AttachmentRef>& attachments)
{
    std::optional<Repo> repo;
    for (const Repo& candidate : m_ports->repos()) {
        if (candidate.id == repoId) {
            repo = candidate;
            break;
        }
    }
    if (!repo || m_session.isCreatingTask)
        return false;
    setCreating(true);
    const QString title = taskTitle(prompt, issueTitle);
    // Only the placeholder and the demo task use this resolved name. The request carries the
    // caller's own baseBranch, so an unset one stays unset for the service.
    const QString base = baseBranch.value_or(repo->defaultBranch);
    if (m_ports->isDemo())
        return createDemoTask(*repo, prompt, title, base, start, provider, clusterId, attachments);

    const quint64 epoch = m_ports->epoch();
    // The fingerprint has to cover the inputs that make two creations different, because the
    // request id is looked up by it. An input added to the request but left out here could make a
    // changed task look like a repeat of the earlier one.
    const QMap<QString, JSONValue> fields {
        { QStringLiteral("repoId"), JSONValue(repoId) },
        { QStringLiteral("prompt"), JSONValue(prompt) },
        { QStringLiteral("baseBranch"), JSONValue(baseBranch.value_or(QString())) },
        { QStringLiteral("start"), JSONValue(start ? start->key() : QString()) },
        { QStringLiteral("provider"), JSONValue(provider.providerId.rawValue) },
        { QStringLiteral("model"), JSONValue(provider.model.value_or(QString())) },
        { QStringLiteral("effort"), JSONValue(provider.reasoningEffort.value_or(QString())) },
        { QStringLiteral("routing"), JSONValue(clusterId.value_or(QStringLiteral("auto"))) },
        { QStringLiteral("attachments"), JSONValue(joinedAttachmentIds(attachments)) },
    };
    const QString requestId = m_ports->clientRequestID(mutationFingerprint(QStringLiteral("task"), fields));
    const qint64 now = m_ports->nowMilliseconds();

    Worktree pending;
    // Built from the request id, so the placeholder can be found again by runCreation and told
    // apart from the worktree the service returns.
    pending.id = QStringLiteral("pending-task-") + requestId;
    pending.repoId = repoId;
    const std::optional<Org> org = m_ports->selectedOrg();
    pending.orgId = org ? org->id : QString();
    pending.workerId = placeholderWorker(clusterId, QStringLiteral("pending-worker"));
    pending.name = title;
    pending.branch = QStringLiteral("Preparing branch\u2026");
    pending.baseBranch = base;
    pending.status = WorktreeStatus::provisioning;
    const std::optional<User> user = m_ports->user();
    pending.createdBy = user ? user->id : QString();
    pending.createdAt = now;
    pending.diffStat = DiffStat { 0, 0, 0 };

    // The id is marked as pending before the worktree is shown, so canArchive refuses the
    // placeholder from the moment it appears.
    QSet<QString> ids = m_ports->pendingTaskWorktreeIDs();
    ids.insert(pending.id);
    m_ports->setPendingTaskWorktreeIDs(ids);
    m_ports->applyWorktree(pending);
    m_ports->prepareWorktreeSwitch(pending);

    CreateTaskBody body;
    body.provider = provider;
    body.prompt = prompt;
    // A start point takes the place of the base branch: with a start given, the body's baseBranch
    // stays unset.
    if (!start)
        body.baseBranch = baseBranch;
    body.start = start;
    if (!attachments.isEmpty())
        body.attachments = attachments;
    body.clientRequestId = requestId;
    runDetached(runCreation(repoId, body, clusterId, pending, epoch), "task creation");
    return true;
}

// The parameters are copies because this coroutine runs on after createTask has returned and its
// reference arguments may be gone.
QCoro::Task<> TasksArea::runCreation(
    QString repoId, CreateTaskBody body, std::optional<QString> clusterId, Worktree pending, quint64 epoch)
{
    const QPointer<TasksArea> self(this);
    TasksPorts* ports = m_ports.get();
    // A chosen cluster is named outright. Otherwise the routing is automatic and passes on the
    // stored desktop worker, if there is one.
    if (clusterId) {
        body.routing = TaskRoutingBody { QStringLiteral("cluster"), std::nullopt, clusterId };
    } else {
        body.routing = TaskRoutingBody { QStringLiteral("auto"), ports->storedDesktopWorkerID(), std::nullopt };
    }
    const QString requestId = body.clientRequestId;
    std::exception_ptr failure;
    CreateTaskResponse reply;
    try {
        QCoro::Task<CreateTaskResponse> sending = ports->sendCreateTask(repoId, body);
        reply = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    // Uses this object, so it may run only after self has been checked following a wait. It ends
    // the pending state and lets createTask accept a new task.
    const auto finish = [this, &pending] {
        dropPendingId(pending.id);
        setCreating(false);
    };
    if (!failure) {
        // The service has answered, so the request id is used up even if the session has changed
        // since; the next creation with equal inputs is then a new task.
        ports->removePendingMutationID(requestId);
        if (ports->epoch() != epoch) {
            finish();
            co_return;
        }
        // Whether the user is still on the placeholder decides what follows: if so, the selection
        // moves to the real worktree; if not, the new task is stored and the user stays where they
        // are.
        const std::optional<Worktree> selected = ports->selectedWorktree();
        const bool wasSelected = selected && selected->id == pending.id;
        removePendingWorktree(pending.id);
        const Worktree created = ports->applyWorktree(reply.worktree);
        const Chat stored = ports->upsertChat(reply.chat, true);
        if (!wasSelected) {
            finish();
            co_return;
        }
        ports->setSelectedWorktree(created);
        ports->scheduleNavigationRecord();
        // The creating state ends before the chat is opened, so the form does not have to wait for
        // that. Loading the worktree's details runs on its own beside the chat selection.
        finish();
        runDetached(openCreatedWorktree(created, epoch), "created task");
        QCoro::Task<> selecting = ports->selectChat(stored);
        co_await std::move(selecting);
        if (self)
            finish();
        co_return;
    }

    if (ports->epoch() != epoch) {
        finish();
        co_return;
    }
    // An uncertain outcome keeps the request id, so that trying again with
    // the same inputs is recognised by the service as the same creation.
    if (!isMutationOutcomeUncertain(failure))
        ports->removePendingMutationID(requestId);
    removePendingWorktree(pending.id);
    // Without this the selection would go on naming a placeholder that is no longer in the list.
    const std::optional<Worktree> selected = ports->selectedWorktree();
    if (selected && selected->id == pending.id)
        clearWorktreeSelection();
    QCoro::Task<bool> ending = ports->endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    if (!self)
        co_return;
    // The epoch is compared again because the session may have ended during the wait just above,
    // and the notice would then belong to nobody.
    if (!ended && ports->epoch() == epoch)
        ports->showNotice(localizedDescription(failure));
    finish();
}

bool TasksArea::createDemoTask(const Repo& repo, const QString& prompt, const QString& title, const QString& baseBranch,
    const std::optional<TaskStart>& start, const ProviderSelection& provider, const std::optional<QString>& clusterId,
    const QList<AttachmentRef>& attachments)
{
    const qint64 now = m_ports->nowMilliseconds();
    // The first six characters of a new UUID, such as "3f2504" from "3f2504e0-…", keep the branch
    // names of demo tasks with equal titles apart.
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toLower();
    QString branch = demoBranchName(title, identifier);
    // A chosen branch is used as it is and a pull request lends its head branch. An issue, or a
    // pull request number missing from the demo options, keeps the name generated from the title.
    if (start && start->kind() == TaskStart::Kind::branch) {
        branch = start->text();
    } else if (start && start->kind() == TaskStart::Kind::pullRequest) {
        for (const RepoPullRequestOption& option : m_ports->demoPullRequestOptions()) {
            if (option.number == start->number()) {
                branch = option.headBranch;
                break;
            }
        }
    }
    const std::optional<Org> org = m_ports->selectedOrg();
    const std::optional<User> user = m_ports->user();

    Worktree worktree;
    worktree.id = QStringLiteral("demo-wt-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    worktree.repoId = repo.id;
    worktree.orgId = org ? org->id : QStringLiteral("demo");
    worktree.workerId = placeholderWorker(clusterId, QStringLiteral("demo-worker"));
    worktree.name = title;
    worktree.branch = branch;
    worktree.baseBranch = baseBranch;
    worktree.status = WorktreeStatus::ready;
    worktree.createdBy = user ? user->id : QStringLiteral("demo");
    worktree.createdAt = now;
    worktree.diffStat = DiffStat { 0, 0, 0 };

    Chat chat;
    chat.id = QStringLiteral("demo-chat-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    chat.worktreeId = worktree.id;
    chat.orgId = worktree.orgId;
    chat.title = title;
    chat.provider = provider;
    chat.status = ChatStatus::running;
    chat.createdBy = user ? user->id : QStringLiteral("demo");
    chat.createdAt = now;
    chat.lastEventAt = now;

    ChatEvent first;
    first.seq = 1;
    first.chatId = chat.id;
    first.ts = now;
    if (user)
        first.userId = user->id;
    // A task begun from an issue may have no prompt; the title then stands in, so that the first
    // message is not blank.
    first.payload = ChatEvent::Payload::UserMessage { prompt.isEmpty() ? title : prompt, attachments, std::nullopt };

    m_ports->applyWorktree(worktree);
    m_ports->showDemoTask(worktree, chat, first);
    setCreating(false);
    return true;
}

// ---- archive and restore -------------------------------------------------------------------

bool TasksArea::canArchive(const Worktree& worktree) const
{
    // Placeholders do not exist at the service yet, and archived worktrees have nothing left to
    // archive. A worktree without chats passes the check below, since none_of is true for an empty
    // list.
    if (m_ports->pendingTaskWorktreeIDs().contains(worktree.id) || worktree.status == WorktreeStatus::archived)
        return false;
    const QList<Chat> chats = m_ports->chatsByWorktree().value(worktree.id);
    return std::none_of(chats.begin(), chats.end(), [](const Chat& chat) { return chat.hasActiveRun(); });
}

QCoro::Task<bool> TasksArea::archiveWorktree(Worktree worktree)
{
    // Checked before anything is touched, so a refusal leaves no change to undo.
    if (!canArchive(worktree))
        co_return false;
    Worktree archived = worktree;
    archived.status = WorktreeStatus::archived;
    archived.archivedAt = m_ports->nowMilliseconds();
    m_ports->applyWorktree(archived);
    // Receives the worktree as it was before archiving, while the archived copy is already on
    // show. The token names this write, so that archiveRequest can roll back exactly this one or
    // notice a newer one.
    const quint64 token = m_ports->beginOptimisticWorktreeWrite(worktree);
    m_ports->setArchivedToast(archived);
    m_ports->clearWorktreeWorkspace(worktree.id);
    if (m_ports->isDemo())
        co_return true;
    const quint64 epoch = m_ports->epoch();
    const QPointer<TasksArea> self(this);
    const QString id = worktree.id;
    // The queue is keyed by worktree id. The lambda holds a guarded pointer and plain copies,
    // because its turn may come after the area is gone; archiveRequest checks for that first.
    QCoro::Task<bool> queued = m_ports->enqueueWorktreeMutation(
        id, [self, id, token, epoch]() { return archiveRequest(self, id, token, epoch); });
    co_return co_await std::move(queued);
}

void TasksArea::dismissArchivedToast(const QString& worktreeId)
{
    const std::optional<Worktree> shown = m_ports->archivedToast();
    if (shown && shown->id == worktreeId)
        m_ports->setArchivedToast(std::nullopt);
}

// Mirrors archiveWorktree: shows the worktree as ready at once, keeps the earlier state for a
// rollback and queues the request. It does not ask canArchive, and the result is true at once in
// demo mode.
QCoro::Task<bool> TasksArea::restoreWorktree(Worktree worktree)
{
    Worktree restored = worktree;
    restored.status = WorktreeStatus::ready;
    restored.archivedAt.reset();
    m_ports->applyWorktree(restored);
    const quint64 token = m_ports->beginOptimisticWorktreeWrite(worktree);
    // An archived toast for this worktree would now be untrue; one for another worktree stays.
    const std::optional<Worktree> toast = m_ports->archivedToast();
    if (toast && toast->id == worktree.id)
        m_ports->setArchivedToast(std::nullopt);
    if (m_ports->isDemo())
        co_return true;
    const quint64 epoch = m_ports->epoch();
    const QPointer<TasksArea> self(this);
    const QString id = worktree.id;
    QCoro::Task<bool> queued = m_ports->enqueueWorktreeMutation(
        id, [self, id, token, epoch]() { return restoreRequest(self, id, token, epoch); });
    co_return co_await std::move(queued);
}

// ---- repository order and start points ---------------------------------------------------

void TasksArea::moveRepository(int from, int to)
{
    // The old order is kept so that a failed request can put it back.
    const QList<Repo> previous = m_ports->repos();
    const int count = int(previous.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    QList<Repo> moved = previous;
    // The target is the position after the move: moving 0 to 2 in A, B, C, D gives B, C, A, D.
    // Both positions must be inside the list, which the check above ensures, so the end is reached
    // with count - 1.
    moved.move(from, to);
    m_ports->setRepos(moved);
    const std::optional<Org> org = m_ports->selectedOrg();
    // Without an organisation there is nowhere to save the order, so the move stays local, as it
    // does in demo mode.
    if (!org || m_ports->isDemo())
        return;
    QList<QString> ids;
    for (const Repo& repo : moved)
        ids.append(repo.id);
    runDetached(saveRepositoryOrder(org->id, ids, m_ports->epoch(), previous), "repository order");
}

QCoro::Task<> TasksArea::saveRepositoryOrder(QString orgId, QList<QString> ids, quint64 epoch, QList<Repo> previous)
{
    const QPointer<TasksArea> self(this);
    TasksPorts* ports = m_ports.get();
    // Tells whether the user is still in the same session and organisation. It reads the ports, so
    // self has to be checked before each call.
    const auto current = [&]() {
        const std::optional<Org> org = ports->selectedOrg();
        return ports->epoch() == epoch && org && org->id == orgId;
    };
    try {
        QCoro::Task<QList<Repo>> sending = ports->sendRepositoryOrder(orgId, ids);
        const QList<Repo> reply = co_await std::move(sending);
        // The reply replaces the whole list, so it is taken only when it names the same
        // repositories. If D was added locally during the wait, a reply with A, B, C would remove
        // it and is ignored.
        if (self && current() && sameIdSet(reply, ports->repos()))
            ports->setRepos(reply);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A cancelled request is no failure to report: the moved order stays and no notice
        // appears.
        if (!self || !current() || isCancellationError(failure))
            co_return;
        // The same test guards the way back: restoring the old list must not drop a repository
        // added meanwhile or revive a removed one. The notice is shown either way.
        if (sameIdSet(previous, ports->repos()))
            ports->setRepos(previous);
        ports->showNotice(localizedDescription(failure));
    }
}

QCoro::Task<QList<QString>> TasksArea::loadBranches(QString repoId)
{
    std::optional<Repo> repo;
    for (const Repo& candidate : m_ports->repos()) {
        if (candidate.id == repoId)
            repo = candidate;
    }
    // An unknown repository gives an empty list without a request. An error from the fetch below
    // is not caught here and reaches whoever awaits the load.
    if (!repo)
        co_return QList<QString> {};
    if (m_ports->isDemo())
        co_return QList<QString> { repo->defaultBranch, QStringLiteral("develop"), QStringLiteral("release/1.4"),
            QStringLiteral("feat/native-companion-apps"), QStringLiteral("fix/auth-token-rotation"),
            QStringLiteral("spike/realtime-backpressure") };
    QCoro::Task<QList<QString>> fetching = m_ports->fetchBranches(repoId);
    co_return co_await std::move(fetching);
}

QCoro::Task<QList<RepoPullRequestOption>> TasksArea::loadPullRequestOptions(QString repoId)
{
    const QList<Repo> repos = m_ports->repos();
    const bool known
        = std::any_of(repos.begin(), repos.end(), [&repoId](const Repo& repo) { return repo.id == repoId; });
    // The same rule as for branches: no request goes out for a repository that is not in the list.
    if (!known)
        co_return QList<RepoPullRequestOption> {};
    if (m_ports->isDemo())
        co_return m_ports->demoPullRequestOptions();
    QCoro::Task<QList<RepoPullRequestOption>> fetching = m_ports->fetchPullRequestOptions(repoId);
    co_return co_await std::move(fetching);
}

QCoro::Task<LinearIssuesResponse> TasksArea::loadLinearIssues(QString query)
{
    const QString trimmed = query.trimmed();
    // Demo mode searches by itself, ignoring case, in title and identifier: "eng-12" finds
    // "ENG-123", and an empty query finds every demo issue. Otherwise the service gets the trimmed
    // query and does the search.
    if (m_ports->isDemo()) {
        LinearIssuesResponse reply;
        reply.connected = true;
        for (const LinearIssueOption& issue : m_ports->demoLinearIssues()) {
            if (trimmed.isEmpty() || issue.title.contains(trimmed, Qt::CaseInsensitive)
                || issue.identifier.contains(trimmed, Qt::CaseInsensitive))
                reply.issues.append(issue);
        }
        co_return reply;
    }
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return LinearIssuesResponse {};
    QCoro::Task<LinearIssuesResponse> fetching = m_ports->fetchLinearIssues(org->id, trimmed);
    co_return co_await std::move(fetching);
}

// ---- opening a created task ----------------------------------------------------------------

QCoro::Task<> TasksArea::openCreatedWorktree(Worktree worktree, quint64 epoch)
{
    const QPointer<TasksArea> self(this);
    TasksPorts* ports = m_ports.get();
    // Tested after each long wait, since the user may have moved to another worktree; its
    // terminals, chat and pull request must not be changed by this one's replies.
    const auto stillShown = [&]() {
        const std::optional<Worktree> selected = ports->selectedWorktree();
        return ports->epoch() == epoch && selected && selected->id == worktree.id;
    };
    // The terminals are held back while the direct transports are refreshed and come back only
    // afterwards, if the worktree is still selected.
    ports->suspendWorktreeTerminals(worktree.id);
    QCoro::Task<> refreshing = ports->refreshDirectTransports();
    co_await std::move(refreshing);
    if (!self || !stillShown())
        co_return;
    ports->restoreWorktreeTerminals(worktree.id);

    // Both loads start together; the detail is awaited first.
    const SharedTask<std::optional<SnapshotSummary>> snapshot
        = SharedTask<std::optional<SnapshotSummary>>::start(ports->refreshSnapshot(worktree));
    // One error covers both loads. If either fails nothing is applied, so the worktree does not
    // end up with new chats but no snapshot; if the detail fails, the snapshot is not waited for.
    std::exception_ptr failure;
    WorktreeDetailResponse detail;
    std::optional<SnapshotSummary> summary;
    try {
        QCoro::Task<WorktreeDetailResponse> fetching = ports->fetchWorktreeDetail(worktree.id);
        detail = co_await std::move(fetching);
        QCoro::Task<std::optional<SnapshotSummary>> waiting = snapshot.result();
        summary = co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !stillShown())
        co_return;
    if (!failure) {
        for (const Chat& chat : detail.chats)
            ports->upsertChat(chat, false);
        // The selected chat is set separately from the chat lists, so updating the lists is not
        // enough. It is read back from the ports after the upserts in order to select the stored
        // form, and is left alone when it belongs to another worktree.
        if (const std::optional<Chat> selectedChat = ports->selectedChat()) {
            for (const Chat& chat : ports->chatsByWorktree().value(worktree.id)) {
                if (chat.id == selectedChat->id) {
                    ports->setSelectedChat(chat);
                    ports->scheduleNavigationRecord();
                    break;
                }
            }
        }
        ports->setPullRequest(worktree.id, detail.pullRequest);
        ports->applySnapshotSummary(summary, worktree.id);
        co_return;
    }
    QCoro::Task<bool> ending = ports->endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    // The task itself was created, so a failure here only brings a notice: the worktree and its
    // selection stay.
    if (self && !ended && ports->epoch() == epoch)
        ports->showNotice(localizedDescription(failure));
}

} // namespace zelmor
