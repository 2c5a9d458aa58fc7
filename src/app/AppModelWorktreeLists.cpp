// Worktree lists of several repositories, a worktree's chat list as the
// service returned it, storing and renaming chats and worktrees, and the
// teams and automations requests with opening an automation run's task.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "app/WorktreeFanOut.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"
#include "networking/EndpointCatalogue.h"
#include "networking/GenericReplies.h"
#include "networking/SessionEpochBox.h"

#include <QPointer>

namespace zelmor {

namespace {

// Trims white space and line breaks from both ends.
QString trimmedText(const QString& text)
{
    return text.trimmed();
}

} // namespace

// ---- worktree lists -------------------------------------------------------------

QCoro::Task<QList<Worktree>> AppModel::fetchRepoWorktrees(QList<Repo> repos)
{
    if (repos.isEmpty())
        co_return {};
    const std::shared_ptr<const APIClient> api = m_api;
    if (repos.size() == 1) {
        QCoro::Task<WorktreesResponse> call = api->fetchWorktrees(repos.first().id);
        const WorktreesResponse reply = co_await std::move(call);
        co_return reply.worktrees;
    }
    QStringList ids;
    for (const Repo& repo : repos)
        ids << repo.id;
    QCoro::Task<QMap<QString, QList<Worktree>>> fanOut = fetchWorktreesByRepo(api, ids);
    const QMap<QString, QList<Worktree>> byRepo = co_await std::move(fanOut);
    QList<Worktree> result;
    for (const QString& id : ids)
        result += byRepo.value(id);
    co_return result;
}

// ---- chats ----------------------------------------------------------------------

Chat AppModel::upsertChat(const Chat& chat)
{
    ChatsArea& chats = m_scope->chats;
    QMap<QString, QList<Chat>> all = chats.chatsByWorktree();
    QList<Chat>& list = all[chat.worktreeId];
    for (Chat& stored : list) {
        if (stored.id != chat.id)
            continue;
        if (stored == chat)
            return stored;
        stored = chat;
        chats.chatsByWorktree.set(std::move(all));
        return chat;
    }
    list.append(chat);
    chats.chatsByWorktree.set(std::move(all));
    return chat;
}

QList<Chat> AppModel::applyWorktreeChats(const QList<Chat>& chats, const QString& worktreeId)
{
    ChatsArea& area = m_scope->chats;
    QSet<QString> listed;
    for (const Chat& chat : chats)
        listed.insert(chat.id);

    const auto current = area.chatsByWorktree().constFind(worktreeId);
    const bool hasEntry = current != area.chatsByWorktree().cend();
    QList<Chat> kept;
    if (hasEntry) {
        for (const Chat& chat : *current) {
            if (listed.contains(chat.id))
                kept.append(chat);
        }
    }
    if (!hasEntry || *current != kept) {
        QMap<QString, QList<Chat>> all = area.chatsByWorktree();
        all.insert(worktreeId, kept);
        area.chatsByWorktree.set(std::move(all));
    }
    for (const Chat& chat : chats) {
        if (chat.worktreeId == worktreeId)
            upsertChat(chat);
    }
    return area.chatsByWorktree().value(worktreeId);
}

void AppModel::storeChat(const Chat& chat)
{
    const Chat stored = upsertChat(chat);
    ChatsArea& chats = m_scope->chats;
    if (chats.selectedChat() && chats.selectedChat()->id == stored.id) {
        chats.selectedChat.set(stored);
        scheduleNavigationRecord();
    }
}

QCoro::Task<> AppModel::renameChat(Chat chat, QString title)
{
    const QString trimmed = trimmedText(title);
    if (trimmed.isEmpty() || trimmed == chat.title)
        co_return;
    Chat renamed = chat;
    renamed.title = trimmed;
    storeChat(renamed);
    if (m_isDemo)
        co_return;

    const quint64 epoch = m_epochBox->read();
    const QPointer<AppModel> self(this);
    std::exception_ptr failure;
    QCoro::Task<Chat> call = m_api->renameChat(chat.id, trimmed);
    try {
        const Chat reply = co_await std::move(call);
        if (self && m_epochBox->read() == epoch)
            storeChat(reply);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_epochBox->read() != epoch)
        co_return;
    for (const Chat& stored : m_scope->chats.chatsByWorktree().value(chat.worktreeId)) {
        if (stored.id == chat.id) {
            if (stored.title == trimmed)
                storeChat(chat);
            break;
        }
    }
    m_signIn->notice.set(
        AppNotice::make(QStringLiteral("Could not rename the chat: ") + localizedDescription(failure)));
}

QCoro::Task<> AppModel::renameWorktree(Worktree worktree, QString name)
{
    WorktreesArea& area = m_scope->worktrees;
    area.renamingWorktreeID.set(std::nullopt);
    const QString trimmed = trimmedText(name);
    if (trimmed.isEmpty() || trimmed == worktree.name)
        co_return;
    Worktree renamed = worktree;
    renamed.name = trimmed;
    upsertWorktree(renamed);
    if (m_isDemo)
        co_return;

    const quint64 epoch = m_epochBox->read();
    const QPointer<AppModel> self(this);
    std::exception_ptr failure;
    QCoro::Task<WorktreeMutationResponse> call = m_api->renameWorktree(worktree.id, trimmed);
    try {
        const WorktreeMutationResponse reply = co_await std::move(call);
        if (self && m_epochBox->read() == epoch)
            upsertWorktree(reply.worktree);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_epochBox->read() != epoch)
        co_return;
    for (const Worktree& stored : m_scope->worktrees.worktrees()) {
        if (stored.id == worktree.id) {
            if (stored.name == trimmed)
                upsertWorktree(worktree);
            break;
        }
    }
    m_signIn->notice.set(
        AppNotice::make(QStringLiteral("Could not rename the task: ") + localizedDescription(failure)));
}

// ---- teams ----------------------------------------------------------------------

QCoro::Task<QList<OrgTeam>> AppModel::loadTeams(QString orgId)
{
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<TeamsResponse> call = api->send<TeamsResponse>(endpoints::loadTeams(orgId));
    const TeamsResponse reply = co_await std::move(call);
    co_return reply.teams;
}

QCoro::Task<OrgTeam> AppModel::saveTeam(QString orgId, std::optional<QString> teamId, SaveTeamBody body)
{
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<TeamResponse> call = api->send<TeamResponse>(endpoints::saveTeam(orgId, teamId), body);
    const TeamResponse reply = co_await std::move(call);
    co_return reply.team;
}

QCoro::Task<> AppModel::deleteTeam(QString orgId, QString teamId)
{
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<EmptyResponse> call = api->send<EmptyResponse>(endpoints::deleteTeam(orgId, teamId));
    co_await std::move(call);
}

// ---- automations ----------------------------------------------------------------

QCoro::Task<QList<Automation>> AppModel::loadAutomations()
{
    const std::optional<Org> org = m_scope->organisation.selectedOrg();
    if (!org)
        throw APIError::missingCredentials();
    if (m_isDemo)
        co_return {};
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<AutomationsResponse> call = api->fetchAutomations(org->id);
    const AutomationsResponse reply = co_await std::move(call);
    co_return reply.automations;
}

QCoro::Task<AutomationOptionsResponse> AppModel::loadAutomationOptions()
{
    const std::optional<Org> org = m_scope->organisation.selectedOrg();
    if (!org)
        throw APIError::missingCredentials();
    if (m_isDemo)
        co_return AutomationOptionsResponse {};
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<AutomationOptionsResponse> call = api->fetchAutomationOptions(org->id);
    co_return co_await std::move(call);
}

QCoro::Task<Automation> AppModel::saveAutomation(SaveAutomationRequest request, std::optional<QString> automationId)
{
    const std::optional<Org> org = m_scope->organisation.selectedOrg();
    if (!org)
        throw APIError::missingCredentials();
    if (m_isDemo)
        throw APIError::invalidResponse();
    const std::shared_ptr<const APIClient> api = m_api;
    if (automationId) {
        QCoro::Task<AutomationResponse> call = api->updateAutomation(org->id, *automationId, request);
        const AutomationResponse reply = co_await std::move(call);
        co_return reply.automation;
    }
    QCoro::Task<AutomationResponse> call = api->createAutomation(org->id, request);
    const AutomationResponse reply = co_await std::move(call);
    co_return reply.automation;
}

QCoro::Task<> AppModel::openAutomationRun(AutomationRun run)
{
    if (!run.worktreeId) {
        m_signIn->notice.set(AppNotice::make(QStringLiteral("This run did not create a task.")));
        co_return;
    }
    const QString worktreeId = *run.worktreeId;
    const QPointer<AppModel> self(this);
    const auto fail = [this](const std::exception_ptr& error) {
        m_signIn->notice.set(
            AppNotice::make(QStringLiteral("Could not open this automation run: ") + localizedDescription(error)));
    };
    const auto findWorktree = [this, &worktreeId]() -> std::optional<Worktree> {
        for (const Worktree& worktree : m_scope->worktrees.worktrees()) {
            if (worktree.id == worktreeId)
                return worktree;
        }
        return std::nullopt;
    };

    std::optional<Worktree> worktree = findWorktree();
    if (!worktree) {
        std::exception_ptr failure;
        try {
            QCoro::Task<WorktreeDetailResponse> call = m_api->fetchWorktreeDetail(worktreeId);
            const WorktreeDetailResponse detail = co_await std::move(call);
            if (!self)
                co_return;
            const std::optional<Org> org = m_scope->organisation.selectedOrg();
            if (!org || detail.worktree.orgId != org->id)
                throw APIError::invalidResponse();
            QList<Worktree> list = m_scope->worktrees.worktrees();
            list.append(detail.worktree);
            m_scope->worktrees.worktrees.set(std::move(list));
            applyWorktreeChats(detail.chats, detail.worktree.id);
            worktree = detail.worktree;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            fail(failure);
            co_return;
        }
    }

    if (m_workspace->selectedSection() == PrimarySection::settings)
        closeSettings();
    m_workspace->selectedSection.set(PrimarySection::worktrees);
    scheduleNavigationRecord();
    co_await selectWorktree(*worktree);
    if (!self || !run.chatId)
        co_return;

    const QString chatId = *run.chatId;
    for (const Chat& chat : m_scope->chats.chatsByWorktree().value(worktreeId)) {
        if (chat.id == chatId) {
            co_await selectChat(chat);
            co_return;
        }
    }

    std::exception_ptr failure;
    std::optional<Chat> fetched;
    try {
        QCoro::Task<ChatDetailResponse> call = m_api->fetchChatDetail(chatId);
        const ChatDetailResponse detail = co_await std::move(call);
        if (detail.chat.worktreeId != worktreeId)
            throw APIError::invalidResponse();
        fetched = detail.chat;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        fail(failure);
        co_return;
    }
    QMap<QString, QList<Chat>> all = m_scope->chats.chatsByWorktree();
    QList<Chat>& list = all[worktreeId];
    bool present = false;
    for (const Chat& chat : list)
        present = present || chat.id == fetched->id;
    if (!present)
        list.append(*fetched);
    m_scope->chats.chatsByWorktree.set(std::move(all));
    co_await selectChat(*fetched);
}

} // namespace zelmor
