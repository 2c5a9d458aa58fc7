// Worktree lists of several repositories, a worktree's chat list as the
// service returned it, storing and renaming chats and worktrees.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "app/WorktreeFanOut.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"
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
    WorktreesState& area = m_scope->worktrees;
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

} // namespace zelmor
