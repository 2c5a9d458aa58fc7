// The model's side of a worker on this machine: the policy it installs in
// the directory of local sessions, the frames those sessions push (worktree
// changes and provisional chat events), watching the selected worktree,
// forwarding a run cancel, and the expiry of provisional entries.

#include "app/AppModel.h"
#include "app/LocalApiPort.h"
#include "app/ModelAccess.h"
#include "core/CancellableSleep.h"
#include "core/Clock.h"
#include "networking/APIClient.h"
#include "networking/APIError.h"
#include "networking/RequestPath.h"
#include "networking/SessionEpochBox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {

QCoro::Task<> reloadChangedFile(QPointer<AppModel> model, QString path)
{
    if (!model)
        co_return;
    // Keeps the preview's current content on screen while the new one loads.
    QCoro::Task<> load = model->loadFileContent(std::move(path), true);
    co_await std::move(load);
}

QCoro::Task<> refreshClosedWorktree(QPointer<AppModel> model, QString worktreeId)
{
    if (!model)
        co_return;
    QCoro::Task<> refresh = model->refreshAfterGitChange(std::move(worktreeId), 0, true, std::nullopt);
    co_await std::move(refresh);
}

QCoro::Task<> watchOnReadySession(QPointer<AppModel> model, std::shared_ptr<LocalApiSessionPort> session)
{
    if (!model)
        co_return;
    QCoro::Task<> watch = model->watchSelectedWorktree(std::move(session));
    co_await std::move(watch);
}

QCoro::Task<LocalSessionTicketResponse> failWithoutModel()
{
    throw APIError::missingCredentials();
    co_return LocalSessionTicketResponse {};
}

QCoro::Task<> sweepLater(QPointer<AppModel> model, std::chrono::milliseconds delay, CancellationToken cancel)
{
    bool cancelled = false;
    try {
        co_await sleepFor(delay, cancel);
    } catch (const OperationCancelled&) {
        cancelled = true;
    }
    if (cancelled || !model || cancel.isCancelled())
        co_return;
    model->sweepProvisional(model->clock().nowMilliseconds());
}

} // namespace

// ---- the directory and its policy -------------------------------------------------------------

LocalApiDirectoryPort& AppModel::localApi()
{
    ChatsState& chats = m_scope->chats;
    if (chats.localApi)
        return *chats.localApi;
    chats.localApi = m_areas->makeLocalApiDirectory(this);
    const QPointer<AppModel> self(this);
    LocalApiPolicy policy;
    policy.makeSession = [self](QString workerId, LoopbackTransportDescriptor descriptor,
                             QUrl baseURL) -> std::shared_ptr<LocalApiSessionPort> {
        return self ? self->localApiMakeSession(workerId, descriptor, baseURL) : nullptr;
    };
    policy.onPush = [self](QString workerId, LocalServerFrame frame) {
        if (self)
            self->handleLocalServerFrame(frame, workerId);
    };
    policy.onClose = [self](QString workerId, QSet<QString> chatIds) {
        if (self)
            self->localApiOnClose(workerId, chatIds);
    };
    policy.onReady = [self](QString workerId, std::shared_ptr<LocalApiSessionPort> session) {
        if (self)
            self->localApiOnReady(workerId, std::move(session));
    };
    policy.wants = [self](QString workerId) { return self && self->localApiWants(workerId); };
    policy.workerLookup = [self](QString workerId) -> std::optional<WorkerInfo> {
        return self ? self->localApiWorkerLookup(workerId) : std::nullopt;
    };
    const Clock* clock = m_clock;
    policy.now = [clock] { return clock->nowMilliseconds(); };
    policy.sleep = [](std::chrono::milliseconds duration) { return sleepFor(duration); };
    chats.localApi->install(std::move(policy));
    return *chats.localApi;
}

const QSet<QString>& AppModel::locallyWatchedWorktrees() const
{
    return m_scope->chats.locallyWatchedWorktrees;
}

std::shared_ptr<LocalApiSessionPort> AppModel::localApiMakeSession(
    const QString& workerId, const LoopbackTransportDescriptor& descriptor, const QUrl& baseURL)
{
    if (!descriptor.audience || !descriptor.workerThumbprint)
        return nullptr;
    LocalApiSessionSpec spec;
    spec.workerId = workerId;
    spec.baseURL = baseURL;
    spec.audience = *descriptor.audience;
    spec.workerThumbprint = *descriptor.workerThumbprint;
    const QPointer<AppModel> self(this);
    spec.mintTicket = [self](QString ticketWorkerId, QUrl audience) -> QCoro::Task<LocalSessionTicketResponse> {
        if (!self)
            return failWithoutModel();
        return self->localApiMintTicket(std::move(ticketWorkerId), std::move(audience));
    };
    return localApi().makeSession(std::move(spec));
}

QCoro::Task<LocalSessionTicketResponse> AppModel::localApiMintTicket(QString workerId, QUrl audience)
{
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<LocalSessionTicketResponse> request = api->requestLocalSessionTicket(workerId, audience);
    co_return co_await std::move(request);
}

bool AppModel::localApiWants(const QString& workerId) const
{
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    return selected && selected->workerId == workerId;
}

std::optional<WorkerInfo> AppModel::localApiWorkerLookup(const QString& workerId) const
{
    for (const WorkerInfo& worker : orgHooks().workers()) {
        if (worker.id == workerId)
            return worker;
    }
    return std::nullopt;
}

// ---- frames -----------------------------------------------------------------------------------

void AppModel::handleLocalServerFrame(const LocalServerFrame& frame, const QString& workerId)
{
    if (const auto* changed = std::get_if<LocalServerFrame::WorktreeChanged>(&frame.frame)) {
        if (changed->summary.worktreeId != changed->worktreeId)
            return;
        const QList<Worktree>& worktrees = m_scope->worktrees.worktrees();
        const auto found = std::find_if(worktrees.cbegin(), worktrees.cend(),
            [&](const Worktree& worktree) { return worktree.id == changed->worktreeId; });
        if (found == worktrees.cend() || found->workerId != workerId)
            return;
        if (const std::optional<QString> path = applySnapshotSummary(changed->summary, changed->worktreeId))
            runDetached(reloadChangedFile(QPointer<AppModel>(this), *path), "local file reload");
        return;
    }
    const auto* provisional = std::get_if<LocalChatProvisional>(&frame.frame);
    if (!provisional)
        return;
    const qint64 receivedAt = m_clock->nowMilliseconds();
    const QString& chatId = provisional->chatId;
    const std::optional<Chat>& selected = m_scope->chats.selectedChat();
    if (!(selected && selected->id == chatId) && m_areas->assistantSelectedChatId(this) != chatId)
        return;
    ChatsState& chats = m_scope->chats;
    if (chats.replayingChats.contains(chatId))
        return;
    if (!chats.provisional.record(chatId, provisional->events, receivedAt))
        return;
    scheduleTranscriptFold(chatId);
    scheduleProvisionalSweep();
}

// ---- sessions coming and going ----------------------------------------------------------------

void AppModel::localApiOnClose(const QString& workerId, const QSet<QString>& chatIds)
{
    ChatsState& chats = m_scope->chats;
    for (const QString& chatId : chatIds) {
        if (chats.provisional.forget(chatId))
            scheduleTranscriptFold(chatId);
    }
    QSet<QString> ofWorker;
    for (const Worktree& worktree : m_scope->worktrees.worktrees()) {
        if (worktree.workerId == workerId)
            ofWorker.insert(worktree.id);
    }
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    const bool selectedWasWatched = selected && chats.locallyWatchedWorktrees.contains(selected->id);
    const bool selectedLost = selectedWasWatched && ofWorker.contains(selected->id);
    chats.locallyWatchedWorktrees.subtract(ofWorker);
    if (selectedLost && selected)
        runDetached(refreshClosedWorktree(QPointer<AppModel>(this), selected->id), "local worktree refresh");
}

void AppModel::localApiOnReady(const QString& workerId, std::shared_ptr<LocalApiSessionPort> session)
{
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    if (selected && selected->workerId == workerId)
        runDetached(watchOnReadySession(QPointer<AppModel>(this), std::move(session)), "local worktree watch");
}

QCoro::Task<> AppModel::watchWorktreeTask(Worktree worktree, quint64 epoch)
{
    const QPointer<AppModel> self(this);
    QCoro::Task<std::shared_ptr<LocalApiSessionPort>> lookup
        = localApi().sessionForWorktree(worktree.id, worktreeWorker(worktree));
    const std::shared_ptr<LocalApiSessionPort> session = co_await std::move(lookup);
    if (!self || !session || m_epochBox->read() != epoch)
        co_return;
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    if (!selected || selected->id != worktree.id)
        co_return;
    QCoro::Task<> watch = watchSelectedWorktree(session);
    co_await std::move(watch);
}

QCoro::Task<> AppModel::watchSelectedWorktree(std::shared_ptr<LocalApiSessionPort> session)
{
    const std::optional<Worktree> worktree = m_scope->worktrees.selectedWorktree();
    if (!worktree || !session || session->workerId() != worktree->workerId)
        co_return;
    const std::optional<QSet<QString>> granted = session->grantWorktreeIds();
    if (!granted || !granted->contains(worktree->id))
        co_return;
    const QPointer<AppModel> self(this);
    m_scope->chats.locallyWatchedWorktrees.insert(worktree->id);
    QCoro::Task<> watch = session->watchWorktree(worktree->id);
    co_await std::move(watch);
    if (!self)
        co_return;
    const std::optional<Chat> chat = m_scope->chats.selectedChat();
    if (chat && chat->worktreeId == worktree->id) {
        QCoro::Task<> subscribe = session->subscribeChat(chat->id);
        co_await std::move(subscribe);
    }
}

void AppModel::subscribeChatLocally(const Chat& chat)
{
    std::optional<Worktree> worktree;
    for (const Worktree& listed : m_scope->worktrees.worktrees()) {
        if (listed.id == chat.worktreeId) {
            worktree = listed;
            break;
        }
    }
    if (!worktree)
        worktree = m_scope->worktrees.selectedWorktree();
    if (!worktree || m_isDemo)
        return;
    if (const std::shared_ptr<LocalApiSessionPort> session
        = localApi().readySession(worktree->id, worktreeWorker(*worktree)))
        runDetached(session->subscribeChat(chat.id), "local chat subscribe");
}

void AppModel::unsubscribeChatLocally(const QString& chatId)
{
    // No directory yet: no session can follow the chat.
    if (!m_scope->chats.localApi)
        return;
    for (const std::shared_ptr<LocalApiSessionPort>& session : m_scope->chats.localApi->sessionsFollowing(chatId))
        runDetached(session->unsubscribeChat(chatId), "local chat unsubscribe");
}

void AppModel::cancelRunLocally(const Chat& chat, const QString& jobId)
{
    if (m_isDemo)
        return;
    const QList<Worktree>& worktrees = m_scope->worktrees.worktrees();
    const auto found = std::find_if(
        worktrees.cbegin(), worktrees.cend(), [&](const Worktree& worktree) { return worktree.id == chat.worktreeId; });
    if (found == worktrees.cend())
        return;
    if (const std::shared_ptr<LocalApiSessionPort> session = localApi().readySession(found->id, worktreeWorker(*found)))
        runDetached(postLocalCancel(session, chat.id, jobId), "local cancel");
}

QCoro::Task<> AppModel::postLocalCancel(std::shared_ptr<LocalApiSessionPort> session, QString chatId, QString jobId)
{
    const std::optional<QString> segment = RequestPath::encodeIdentifier(chatId);
    if (!session || !segment)
        co_return;
    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("jobId"), jobId } }).toJson(QJsonDocument::Compact);
    try {
        QCoro::Task<QByteArray> request = session->request(
            QStringLiteral("POST"), QStringLiteral("/chats/") + *segment + QStringLiteral("/cancel"), {}, body);
        co_await std::move(request);
    } catch (...) {
        // The service's own cancel runs beside this one; a refusal here changes nothing.
    }
}

void AppModel::closeLocalWorkerSessions()
{
    ChatsState& chats = m_scope->chats;
    if (chats.localApi)
        chats.localApi->closeAll();
    chats.locallyWatchedWorktrees.clear();
    chats.prefetchedWorktreeIds.clear();
    chats.provisionalSweep.cancel();
}

// ---- expiry of provisional entries ------------------------------------------------------------

void AppModel::scheduleProvisionalSweep()
{
    ChatsState& chats = m_scope->chats;
    chats.provisionalSweep.cancel();
    const std::optional<qint64> expiry = chats.provisional.nextExpiry(provisionalTimeToLiveSeconds);
    if (!expiry)
        return;
    const qint64 delay = std::max(*expiry - m_clock->nowMilliseconds(), shortestSweepDelayMilliseconds);
    runDetached(sweepLater(QPointer<AppModel>(this), std::chrono::milliseconds(delay), chats.provisionalSweep.start()),
        "provisional sweep");
}

void AppModel::sweepProvisional(qint64 now)
{
    const QSet<QString> expired = m_scope->chats.provisional.expire(now, provisionalTimeToLiveSeconds);
    for (const QString& chatId : expired)
        scheduleTranscriptFold(chatId);
    scheduleProvisionalSweep();
}

} // namespace zelmor
