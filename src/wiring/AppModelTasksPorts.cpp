#include "wiring/AppModelTasksPorts.h"

#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelHelpers.h"
#include "app/ModelPorts.h"
#include "app/TerminalModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/tasks/TasksArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreeWorkspace.h"
#include "features/worktrees/WorktreesArea.h"
#include "features/worktrees/WorktreesState.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/SessionEpochBox.h"

namespace zelmor {

namespace {

// The model is gone: the operation ends as a cancelled one does.
[[noreturn]] void modelGone()
{
    throw OperationCancelled();
}

} // namespace

AppModelTasksPorts::AppModelTasksPorts(AppModel* model, QObject* parent)
    : TasksPorts(parent)
    , m_model(model)
{
    connect(model, &AppModel::sessionEnded, this, &TasksPorts::sessionEnded);
}

quint64 AppModelTasksPorts::epoch() const
{
    return m_model ? m_model->epochBox()->read() : 0;
}

bool AppModelTasksPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

qint64 AppModelTasksPorts::nowMilliseconds() const
{
    return m_model ? m_model->clock().nowMilliseconds() : 0;
}

std::optional<Org> AppModelTasksPorts::selectedOrg() const
{
    return m_model ? m_model->area<OrganisationArea>().selectedOrg() : std::nullopt;
}

std::optional<User> AppModelTasksPorts::user() const
{
    return m_model ? m_model->user() : std::nullopt;
}

UserPreferences AppModelTasksPorts::preferences() const
{
    return m_model ? m_model->preferences() : UserPreferences {};
}

std::optional<QString> AppModelTasksPorts::storedDesktopWorkerID() const
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return std::nullopt;
    const QString digest
        = desktopWorkerScopeDigest(m_model->origin().string, m_model->area<OrganisationArea>().selectedOrg()->id);
    return m_model->defaults().stringValue(defaults_keys::desktopWorkerID(digest));
}

void AppModelTasksPorts::showNotice(const QString& message)
{
    if (m_model)
        m_model->setNoticeMessage(message);
}

QCoro::Task<bool> AppModelTasksPorts::endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch)
{
    if (!m_model)
        co_return true;
    QCoro::Task<bool> ending = m_model->endSessionIfUnauthorized(error, epoch);
    co_return co_await std::move(ending);
}

QList<Repo> AppModelTasksPorts::repos() const
{
    return m_model ? m_model->area<OrganisationArea>().repos() : QList<Repo> {};
}

void AppModelTasksPorts::setRepos(const QList<Repo>& repos)
{
    if (m_model)
        m_model->area<OrganisationArea>().setRepos(repos);
}

QList<WorkerInfo> AppModelTasksPorts::workers() const
{
    return m_model ? m_model->area<OrganisationArea>().workers() : QList<WorkerInfo> {};
}

QList<Worktree> AppModelTasksPorts::worktrees() const
{
    return m_model ? m_model->area<WorktreesArea>().worktrees() : QList<Worktree> {};
}

void AppModelTasksPorts::setWorktrees(const QList<Worktree>& worktrees)
{
    if (m_model)
        m_model->area<WorktreesArea>().replaceWorktrees(worktrees);
}

std::optional<Worktree> AppModelTasksPorts::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

void AppModelTasksPorts::setSelectedWorktree(const std::optional<Worktree>& worktree)
{
    if (m_model)
        m_model->area<WorktreesArea>().setSelectedWorktree(worktree);
}

void AppModelTasksPorts::clearSelectedChat()
{
    if (m_model)
        m_model->area<WorktreesArea>().setSelectedChat(std::nullopt);
}

void AppModelTasksPorts::scheduleNavigationRecord()
{
    if (m_model)
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
}

QSet<QString> AppModelTasksPorts::pendingTaskWorktreeIDs() const
{
    return m_model ? m_model->area<WorktreesArea>().pendingTaskWorktreeIDs() : QSet<QString> {};
}

void AppModelTasksPorts::setPendingTaskWorktreeIDs(const QSet<QString>& ids)
{
    if (m_model)
        m_model->area<WorktreesArea>().setPendingTaskWorktreeIDs(ids);
}

Worktree AppModelTasksPorts::applyWorktree(const Worktree& worktree)
{
    return m_model ? m_model->area<WorktreesArea>().upsertWorktree(worktree) : worktree;
}

void AppModelTasksPorts::prepareWorktreeSwitch(const Worktree& worktree)
{
    if (m_model)
        m_model->area<WorktreesArea>().prepareWorktreeSwitch(worktree);
}

QMap<QString, QList<Chat>> AppModelTasksPorts::chatsByWorktree() const
{
    return m_model ? m_model->area<ChatsArea>().chatsByWorktree() : QMap<QString, QList<Chat>> {};
}

Chat AppModelTasksPorts::upsertChat(const Chat& chat, bool force)
{
    if (!m_model)
        return chat;
    return force ? m_model->area<ChatsArea>().upsertChat(chat) : m_model->area<ChatsArea>().upsertChat(chat, false);
}

QCoro::Task<> AppModelTasksPorts::selectChat(Chat chat)
{
    if (!m_model)
        co_return;
    QCoro::Task<> selecting = m_model->area<WorktreesArea>().selectChat(std::move(chat));
    co_await std::move(selecting);
}

void AppModelTasksPorts::showDemoTask(const Worktree& worktree, const Chat& chat, const ChatEvent& first)
{
    if (!m_model)
        return;
    ChatsArea& chatsArea = m_model->area<ChatsArea>();
    QMap<QString, QList<Chat>> all = chatsArea.chatsByWorktree();
    all.insert(worktree.id, { chat });
    chatsArea.setChatsByWorktree(all);
    chatsArea.dropChatEvents(chat.id);
    m_model->area<ChatHistoryArea>().applyEventBatch({ first }, chat.id, EventBatchContext {});
    m_model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
    scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    m_model->area<WorktreesArea>().setSelectedWorktree(worktree);
    scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    m_model->area<WorktreesArea>().setSelectedChat(chat);
    scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
}

QString AppModelTasksPorts::clientRequestID(const QString& seed)
{
    return m_model ? m_model->clientRequestID(seed) : QString();
}

void AppModelTasksPorts::removePendingMutationID(const QString& clientRequestId)
{
    if (m_model)
        m_model->removePendingMutationID(clientRequestId);
}

QCoro::Task<CreateTaskResponse> AppModelTasksPorts::sendCreateTask(QString repoId, CreateTaskBody body)
{
    if (!m_model || !m_model->api())
        modelGone();
    // The client lives as long as its request, whatever the model does meanwhile.
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<CreateTaskResponse> post = api->performIdempotent<CreateTaskResponse>(
        endpoints::createTask(repoId), std::move(body), CancellationToken(), m_retrySleep);
    co_return co_await std::move(post);
}

quint64 AppModelTasksPorts::beginOptimisticWorktreeWrite(const Worktree& previous)
{
    return m_model ? m_model->area<WorktreesArea>().beginOptimisticWorktreeWrite(previous) : 0;
}

void AppModelTasksPorts::rollbackOptimisticWorktreeWrite(quint64 token, const QString& worktreeId)
{
    if (m_model)
        m_model->area<WorktreesArea>().rollbackOptimisticWorktreeWrite(token, worktreeId);
}

std::optional<quint64> AppModelTasksPorts::latestWorktreeMutation(const QString& worktreeId) const
{
    if (!m_model)
        return std::nullopt;
    const QMap<QString, quint64>& sequence = m_model->area<WorktreesArea>().session().mutationSequence();
    const auto found = sequence.constFind(worktreeId);
    if (found == sequence.constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<bool> AppModelTasksPorts::enqueueWorktreeMutation(
    QString worktreeId, std::function<QCoro::Task<bool>()> operation)
{
    if (!m_model)
        co_return false;
    QCoro::Task<bool> queued
        = m_model->area<WorktreesArea>().enqueueWorktreeMutation(std::move(worktreeId), std::move(operation));
    co_return co_await std::move(queued);
}

QCoro::Task<Worktree> AppModelTasksPorts::sendArchive(QString worktreeId)
{
    if (!m_model || !m_model->api())
        modelGone();
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<WorktreeMutationResponse> post = api->archiveWorktree(worktreeId);
    co_return (co_await std::move(post)).worktree;
}

QCoro::Task<Worktree> AppModelTasksPorts::sendRestore(QString worktreeId)
{
    if (!m_model || !m_model->api())
        modelGone();
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<WorktreeMutationResponse> post = api->restoreWorktree(worktreeId);
    co_return (co_await std::move(post)).worktree;
}

std::optional<Worktree> AppModelTasksPorts::archivedToast() const
{
    return m_model ? m_model->area<WorktreesArea>().archivedToast() : std::nullopt;
}

void AppModelTasksPorts::setArchivedToast(const std::optional<Worktree>& worktree)
{
    if (m_model)
        m_model->area<WorktreesArea>().setArchivedToast(worktree);
}

void AppModelTasksPorts::clearWorktreeWorkspace(const QString& worktreeId)
{
    if (m_model)
        zelmor::clearWorktreeWorkspace(*m_model, worktreeId);
}

QCoro::Task<QList<Repo>> AppModelTasksPorts::sendRepositoryOrder(QString orgId, QList<QString> repoIds)
{
    if (!m_model || !m_model->api())
        modelGone();
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<ReposResponse> put = api->reorderRepos(orgId, repoIds);
    co_return (co_await std::move(put)).repos;
}

QCoro::Task<QList<QString>> AppModelTasksPorts::fetchBranches(QString repoId)
{
    if (!m_model || !m_model->api())
        modelGone();
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<RepoBranchesResponse> get = api->fetchBranches(repoId);
    co_return (co_await std::move(get)).branches;
}

QCoro::Task<QList<RepoPullRequestOption>> AppModelTasksPorts::fetchPullRequestOptions(QString repoId)
{
    if (!m_model || !m_model->api())
        modelGone();
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<RepoPullRequestsResponse> get = api->fetchRepoPullRequests(repoId);
    co_return (co_await std::move(get)).pullRequests;
}

QCoro::Task<LinearIssuesResponse> AppModelTasksPorts::fetchLinearIssues(QString orgId, QString query)
{
    if (!m_model || !m_model->api())
        modelGone();
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<LinearIssuesResponse> get
        = api->fetchLinearIssues(orgId, query.isEmpty() ? std::nullopt : std::optional<QString>(query));
    co_return co_await std::move(get);
}

QList<RepoPullRequestOption> AppModelTasksPorts::demoPullRequestOptions() const
{
    return zelmor::demoPullRequestOptions();
}

QList<LinearIssueOption> AppModelTasksPorts::demoLinearIssues() const
{
    return zelmor::demoLinearIssues();
}

void AppModelTasksPorts::suspendWorktreeTerminals(const QString& worktreeId)
{
    if (!m_model)
        return;
    if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
        terminals->suspendWorktreeTerminals(worktreeId);
}

QCoro::Task<> AppModelTasksPorts::refreshDirectTransports()
{
    if (!m_model)
        co_return;
    if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
        terminals->terminalCapabilitiesChanged();
}

void AppModelTasksPorts::restoreWorktreeTerminals(const QString& worktreeId)
{
    if (!m_model)
        return;
    if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
        terminals->restoreWorktreeTerminals(worktreeId);
}

QCoro::Task<WorktreeDetailResponse> AppModelTasksPorts::fetchWorktreeDetail(QString worktreeId)
{
    if (!m_model || !m_model->api())
        modelGone();
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<WorktreeDetailResponse> get = api->fetchWorktreeDetail(worktreeId);
    co_return co_await std::move(get);
}

QCoro::Task<std::optional<SnapshotSummary>> AppModelTasksPorts::refreshSnapshot(Worktree worktree)
{
    if (!m_model)
        modelGone();
    QCoro::Task<std::optional<SnapshotSummary>> refreshing
        = m_model->area<WorktreesArea>().refreshSnapshot(std::move(worktree));
    co_return co_await std::move(refreshing);
}

void AppModelTasksPorts::applySnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId)
{
    if (m_model)
        m_model->area<WorktreesArea>().applySnapshotSummary(summary, worktreeId);
}

void AppModelTasksPorts::setPullRequest(const QString& worktreeId, const std::optional<PullRequestInfo>& pullRequest)
{
    if (m_model)
        m_model->area<WorktreesArea>().setPullRequest(worktreeId, pullRequest);
}

std::optional<Chat> AppModelTasksPorts::selectedChat() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedChat() : std::nullopt;
}

void AppModelTasksPorts::setSelectedChat(const Chat& chat)
{
    if (m_model)
        m_model->area<WorktreesArea>().setSelectedChat(chat);
}

std::unique_ptr<TasksArea> makeTasksArea(AppModel& model)
{
    return std::make_unique<TasksArea>(std::make_unique<AppModelTasksPorts>(&model));
}

} // namespace zelmor
