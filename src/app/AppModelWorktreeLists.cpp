// A worktree's chat list as the service returned it, storing and renaming
// chats. (Worktree lists and renames are the worktrees area's.)

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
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

// ---- chats ----------------------------------------------------------------------

Chat AppModel::upsertChat(const Chat& chat)
{
    ChatsState& chats = m_scope->chats;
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
    ChatsState& area = m_scope->chats;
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
    ChatsState& chats = m_scope->chats;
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

} // namespace zelmor
