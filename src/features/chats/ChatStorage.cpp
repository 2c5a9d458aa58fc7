// The chat records of the session's worktrees: merging what the service
// sent, the participants of each worktree, a worktree's chat list as the
// service returned it, storing and renaming chats.

#include "app/ModelErrors.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ChatsState.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"

#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {

// Keeps the session's chat lists, the participants of each worktree and the selected chat's copy
// in step as records arrive or change. Updates follow one pattern: copy the map, edit the copy and
// hand it to a setter, mostly after checking that something really changed. The two upsertChat
// overloads differ: one weighs activity times and gathers participants, the other replaces the
// record outright. storeChat and applyWorktreeChats use the plain one, and renameChat builds on
// storeChat to show a new title before the service confirms it.
qint64 activityTime(const Chat& chat)
{
    return chat.lastEventAt.value_or(chat.createdAt);
}

// The sort has to come first, because std::unique drops only neighbouring duplicates. ["b", "a"]
// and ["a", ""] give ["a", "b"]. The fixed order lets callers compare results with ==.
QStringList sortedUnion(const QStringList& first, const QStringList& second)
{
    QStringList united = first + second;
    united.removeAll(QString());
    std::sort(united.begin(), united.end());
    united.erase(std::unique(united.begin(), united.end()), united.end());
    return united;
}

void sortNewestFirst(QList<Chat>& chats)
{
    // Stable, so chats with equal activity times keep their relative order.
    std::stable_sort(chats.begin(), chats.end(),
        [](const Chat& left, const Chat& right) { return activityTime(left) > activityTime(right); });
}

} // namespace

// ---- records and participants ------------------------------------------------------------------

Chat ChatsArea::upsertChat(const Chat& chat, bool keepExisting)
{
    QStringList joined { chat.createdBy };
    if (chat.participantIds)
        joined += *chat.participantIds;
    // Done before the records are compared, so the worktree learns of these users even when the
    // incoming chat itself is not stored.
    mergeParticipants(joined, chat.worktreeId);

    ChatsState& chats = state();
    QMap<QString, QList<Chat>> all = m_session.chatsByWorktree;
    QList<Chat>& list = all[chat.worktreeId];
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id != chat.id)
            continue;
        Chat heldRecord = list.at(i);
        const QStringList merged = sortedUnion(
            heldRecord.participantIds.value_or(QStringList()), chat.participantIds.value_or(QStringList()));
        // A list that was unset stays unset unless there is an id to put in it.
        if (!merged.isEmpty() || heldRecord.participantIds)
            heldRecord.participantIds = merged;
        // The held record stays when asked for or when the incoming one is older: held 200 against
        // incoming 150 keeps the held one, while 200 against 200 takes the incoming one.
        if (keepExisting || activityTime(chat) < activityTime(heldRecord)) {
            // Only the participants can differ at this point, so lists are published only when the
            // union changed them.
            if (!(list.at(i) == heldRecord)) {
                list[i] = heldRecord;
                setChatsByWorktree(std::move(all));
            }
            return heldRecord;
        }
        list[i] = chat;
        sortNewestFirst(list);
        // The stored status now comes from this record; with the entry gone, a later
        // rollbackOptimisticChatStatus finds nothing to restore.
        chats.optimisticChatStatuses.remove(chat.id);
        setChatsByWorktree(std::move(all));
        return chat;
    }
    list.append(chat);
    sortNewestFirst(list);
    chats.optimisticChatStatuses.remove(chat.id);
    setChatsByWorktree(std::move(all));
    return chat;
}

// Replaces the record in place or appends it, without comparing activity times, sorting, gathering
// participants or touching optimistic statuses. An identical record changes nothing and calls no
// setter.
Chat ChatsArea::upsertChat(const Chat& chat)
{
    QMap<QString, QList<Chat>> all = m_session.chatsByWorktree;
    QList<Chat>& list = all[chat.worktreeId];
    for (Chat& stored : list) {
        if (stored.id != chat.id)
            continue;
        if (stored == chat)
            return stored;
        stored = chat;
        setChatsByWorktree(std::move(all));
        return chat;
    }
    list.append(chat);
    setChatsByWorktree(std::move(all));
    return chat;
}

// Only adds ids; none is ever removed here. The first test skips an unchanged entry, the second
// avoids creating an empty one for a worktree that has none.
void ChatsArea::mergeParticipants(const QStringList& userIds, const QString& worktreeId)
{
    const QStringList current = m_session.participantIdsByWorktree.value(worktreeId);
    const QStringList merged = sortedUnion(current, userIds);
    if (merged == current && m_session.participantIdsByWorktree.contains(worktreeId))
        return;
    if (merged.isEmpty() && current.isEmpty())
        return;
    QMap<QString, QStringList> all = m_session.participantIdsByWorktree;
    all.insert(worktreeId, merged);
    setParticipantIdsByWorktree(std::move(all));
}

void ChatsArea::applyChatParticipants(
    const QStringList& participantIds, const QString& chatId, const QString& worktreeId)
{
    mergeParticipants(participantIds, worktreeId);
    QMap<QString, QList<Chat>> all = m_session.chatsByWorktree;
    auto list = all.find(worktreeId);
    if (list != all.end()) {
        for (Chat& chat : *list) {
            if (chat.id != chatId)
                continue;
            const QStringList merged = sortedUnion(chat.participantIds.value_or(QStringList()), participantIds);
            // An unset list differs from an empty one here, so the field becomes set even when
            // there are no ids.
            if (chat.participantIds != std::optional<QStringList>(merged)) {
                chat.participantIds = merged;
                setChatsByWorktree(std::move(all));
            }
            break;
        }
    }
    ChatsState& chats = state();
    const std::optional<Chat>& selected = chats.selectedChat();
    // The selected chat is a separate copy and is updated on its own, even when the worktree's
    // list does not hold the chat.
    if (selected && selected->id == chatId && selected->worktreeId == worktreeId) {
        Chat updated = *selected;
        const QStringList merged = sortedUnion(updated.participantIds.value_or(QStringList()), participantIds);
        if (updated.participantIds != std::optional<QStringList>(merged)) {
            updated.participantIds = merged;
            chats.selectedChat.set(updated);
            m_ports->scheduleNavigationRecord();
        }
    }
}

// ---- a worktree's list, storing and renaming ------------------------------------------------------

QList<Chat> ChatsArea::applyWorktreeChats(const QList<Chat>& chats, const QString& worktreeId)
{
    QSet<QString> listed;
    for (const Chat& chat : chats)
        listed.insert(chat.id);

    const auto current = m_session.chatsByWorktree.constFind(worktreeId);
    const bool hasEntry = current != m_session.chatsByWorktree.cend();
    QList<Chat> kept;
    if (hasEntry) {
        for (const Chat& chat : *current) {
            if (listed.contains(chat.id))
                kept.append(chat);
        }
    }
    // A worktree without an entry gets one even if it is empty, so its list exists after the first
    // answer.
    if (!hasEntry || *current != kept) {
        QMap<QString, QList<Chat>> all = m_session.chatsByWorktree;
        all.insert(worktreeId, kept);
        setChatsByWorktree(std::move(all));
    }
    for (const Chat& chat : chats) {
        // Records that name another worktree are skipped, since upsertChat would file them under
        // that one.
        if (chat.worktreeId == worktreeId)
            upsertChat(chat);
    }
    return m_session.chatsByWorktree.value(worktreeId);
}

// Also refreshes the selected copy, which would otherwise go on showing the old record.
void ChatsArea::storeChat(const Chat& chat)
{
    const Chat stored = upsertChat(chat);
    ChatsState& chats = state();
    if (chats.selectedChat() && chats.selectedChat()->id == stored.id) {
        chats.selectedChat.set(stored);
        m_ports->scheduleNavigationRecord();
    }
}

QCoro::Task<> ChatsArea::renameChat(Chat chat, QString title)
{
    // White space and line breaks at either end are not part of a title.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || trimmed == chat.title)
        co_return;
    // The untouched `chat` is kept as the record to go back to if the service refuses.
    Chat renamed = chat;
    renamed.title = trimmed;
    storeChat(renamed);
    if (m_ports->isDemo())
        co_return;

    const quint64 epoch = m_ports->epoch();
    const QPointer<ChatsArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::exception_ptr failure;
    QCoro::Task<Chat> call = api->renameChat(chat.id, trimmed);
    try {
        const Chat reply = co_await std::move(call);
        if (self && m_ports->epoch() == epoch)
            storeChat(reply);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_ports->epoch() != epoch)
        co_return;
    for (const Chat& stored : m_session.chatsByWorktree.value(chat.worktreeId)) {
        if (stored.id == chat.id) {
            // Goes back only while the title is still the one this call set. If the user renamed
            // the chat to "C" while "B" was pending, a failure of "B" leaves "C" in place.
            if (stored.title == trimmed)
                storeChat(chat);
            break;
        }
    }
    m_ports->showNotice(QStringLiteral("Could not rename the chat: ") + localizedDescription(failure));
}

} // namespace zelmor
