/*
 * Keeps the chats' session data in two values: `m_state`, which the chat history operations read
 * and write, and `m_session`, whose fields are published through Qt signals. Operations on
 * `m_state` mostly change its containers directly and emit no signal of this class, while each
 * setter of a published field stores the value and then emits. The two are reset separately:
 * `replaceSessionChats` builds a new `m_state`, and `resetSession` clears `m_session`. References
 * handed out from `m_state` dangle once it is replaced.
 */
#include "features/chats/ChatsArea.h"

#include "core/GuiThread.h"
#include "features/chats/ChatsState.h"

#include <utility>

namespace zelmor {

ChatsArea::ChatsArea(AppModel* model, ChatsPorts* ports, QObject* parent)
    : ChatsModelHooks(parent)
    , m_ports(ports)
    , m_state(std::make_unique<ChatsState>(model))
{
    ZELMOR_ASSERT_GUI_THREAD();
    // `ports` must not be null. As a QObject child it is deleted by the base destructor, after
    // `m_state` and `m_session` are already gone.
    ports->setParent(this);
}

// Defaulted here because the header only forward declares `ChatsState`, and `unique_ptr` needs the
// complete type to delete it.
ChatsArea::~ChatsArea() = default;

const ChatsState& ChatsArea::chatsState() const
{
    ZELMOR_ASSERT_GUI_THREAD();
    return *m_state;
}

ChatsState& ChatsArea::state()
{
    ZELMOR_ASSERT_GUI_THREAD();
    return *m_state;
}

// ---- the session's chat state ----------------------------------------------------------------

const std::optional<Chat>& ChatsArea::selectedChat() const
{
    return m_state->selectedChat();
}

void ChatsArea::setSelectedChat(std::optional<Chat> chat)
{
    m_state->selectedChat.set(std::move(chat));
}

void ChatsArea::holdChatEvents(const QString& chatId, QList<ChatEvent> events)
{
    // Replaces any window already held for the chat; it does not merge.
    m_state->eventsByChat.insert(chatId, std::move(events));
}

void ChatsArea::noteActivity(const QString& chatId)
{
    m_state->noteActivity(chatId);
}

void ChatsArea::replaceSessionChats()
{
    ZELMOR_ASSERT_GUI_THREAD();
    // The model is read from the old state before the assignment destroys it. `announceAll` has to
    // come after, so that it runs on the new state.
    m_state = std::make_unique<ChatsState>(m_state->model());
    m_state->announceAll();
}

const QMap<QString, QList<ChatEvent>>& ChatsArea::eventsByChat() const
{
    return m_state->eventsByChat;
}

void ChatsArea::dropChatEvents(const QString& chatId)
{
    m_state->eventsByChat.remove(chatId);
}

QList<ChatEvent> ChatsArea::takeChatEvents(const QString& chatId)
{
    const auto held = m_state->eventsByChat.find(chatId);
    // Only the list is moved out; the chat's key stays in the map, so `contains` still answers
    // true for it afterwards.
    return held == m_state->eventsByChat.end() ? QList<ChatEvent> {} : std::move(*held);
}

const ProvisionalTranscript& ChatsArea::provisional() const
{
    return m_state->provisional;
}

bool ChatsArea::recordProvisionalEvents(
    const QString& chatId, const QList<ProvisionalChatEvent>& events, qint64 receivedAtMilliseconds)
{
    return m_state->provisional.record(chatId, events, receivedAtMilliseconds);
}

QSet<QString> ChatsArea::expireProvisionalEvents(qint64 nowMilliseconds, double timeToLiveSeconds)
{
    return m_state->provisional.expire(nowMilliseconds, timeToLiveSeconds);
}

qint64 ChatsArea::contiguousSeq(const QString& chatId) const
{
    return m_state->contiguousSeqByChat.value(chatId, 0);
}

void ChatsArea::setContiguousSeq(const QString& chatId, qint64 seq)
{
    // Stored as given, without comparing: a lower seq replaces a higher one.
    m_state->contiguousSeqByChat.insert(chatId, seq);
}

void ChatsArea::confirmProvisionalEvents(const QString& chatId, const QList<ChatEvent>& batch)
{
    m_state->provisional.confirm(chatId, batch);
}

bool ChatsArea::forgetProvisionalEvents(const QString& chatId)
{
    return m_state->provisional.forget(chatId);
}

const QMap<QString, quint64>& ChatsArea::chatActivity() const
{
    return m_state->chatActivity;
}

void ChatsArea::forgetChatActivity(const QString& chatId)
{
    m_state->chatActivity.remove(chatId);
    // The cursor goes with the stamp, so `contiguousSeq` answers 0 again. The stamp counter is not
    // rewound: if it stood at 7, the chat's next activity gets 8.
    m_state->contiguousSeqByChat.remove(chatId);
}

void ChatsArea::forgetOrganisationChats()
{
    // Resets only the `OrganisationChats` part. The selected chat, the assistant subscriptions and
    // the stamp counter survive.
    m_state->forgetOrganisation();
}

bool ChatsArea::isReplayingChat(const QString& chatId) const
{
    return m_state->replayingChats.contains(chatId);
}

void ChatsArea::setChatReplaying(const QString& chatId, bool replaying)
{
    if (replaying)
        m_state->replayingChats.insert(chatId);
    else
        m_state->replayingChats.remove(chatId);
}

bool ChatsArea::joinChatRecovery(const QString& chatId, const QString& reason)
{
    // A key means a recovery is running; its value is the reason of a waiting request, if any.
    // Example: a first join inserts an empty value and returns false, a second with "gap" returns
    // true, the next `nextChatRecoveryRun` returns "gap", and the one after that returns none and
    // erases the key.
    QMap<QString, std::optional<QString>>& recoveries = m_state->chatRecoveries;
    if (const auto running = recoveries.find(chatId); running != recoveries.end()) {
        // Only the latest reason is kept, so several requests during one run lead to a single
        // further run.
        running.value() = reason;
        return true;
    }
    recoveries.insert(chatId, std::nullopt);
    return false;
}

std::optional<QString> ChatsArea::nextChatRecoveryRun(const QString& chatId)
{
    QMap<QString, std::optional<QString>>& recoveries = m_state->chatRecoveries;
    const auto entry = recoveries.find(chatId);
    if (entry == recoveries.end())
        return std::nullopt;
    if (!entry.value()) {
        // Erasing the key lets the next `joinChatRecovery` start a new recovery; a key left behind
        // would make every later request join a run that has ended.
        recoveries.erase(entry);
        return std::nullopt;
    }
    // Takes the reason but leaves the key with an empty value, so requests arriving during the
    // further run still join it.
    return std::exchange(entry.value(), std::nullopt);
}

const QSet<QString>& ChatsArea::subscribedAssistantChatIds() const
{
    return m_state->subscribedAssistantChatIds;
}

void ChatsArea::setAssistantChatSubscribed(const QString& chatId, bool subscribed)
{
    if (subscribed)
        m_state->subscribedAssistantChatIds.insert(chatId);
    else
        m_state->subscribedAssistantChatIds.remove(chatId);
}

void ChatsArea::forgetPrefetchedWorktrees()
{
    m_state->prefetchedWorktreeIds.clear();
}

// ---- published fields ----------------------------------------------------------------------

void ChatsArea::setChatsByWorktree(QMap<QString, QList<Chat>> chats)
{
    // Stored before the signal, so a directly connected slot already reads the new value. The
    // other setters keep this order.
    m_session.chatsByWorktree = std::move(chats);
    Q_EMIT chatsByWorktreeChanged();
}

void ChatsArea::setParticipantIdsByWorktree(QMap<QString, QStringList> participants)
{
    m_session.participantIdsByWorktree = std::move(participants);
    Q_EMIT participantIdsByWorktreeChanged();
}

void ChatsArea::setPresenceByChat(QMap<QString, QList<PresenceUser>> presence)
{
    m_session.presenceByChat = std::move(presence);
    Q_EMIT presenceByChatChanged();
}

void ChatsArea::setIsSending(bool sending)
{
    m_session.isSending = sending;
    Q_EMIT isSendingChanged();
}

void ChatsArea::setHistoryTrimmedByChat(QSet<QString> trimmed)
{
    m_session.historyTrimmedByChat = std::move(trimmed);
    Q_EMIT historyTrimmedByChatChanged();
}

void ChatsArea::setCreatingChatWorktreeIds(QSet<QString> worktreeIds)
{
    m_session.creatingChatWorktreeIds = std::move(worktreeIds);
    Q_EMIT creatingChatWorktreeIdsChanged();
}

void ChatsArea::setHandingOffChatIds(QSet<QString> chatIds)
{
    m_session.handingOffChatIds = std::move(chatIds);
    Q_EMIT handingOffChatIdsChanged();
}

void ChatsArea::markCreatingChat(const QString& worktreeId, bool creating)
{
    // Already in the wanted state, such as marking a worktree that is in the set: return without a
    // signal, since the setter would emit regardless.
    if (m_session.creatingChatWorktreeIds.contains(worktreeId) == creating)
        return;
    QSet<QString> next = m_session.creatingChatWorktreeIds;
    if (creating)
        next.insert(worktreeId);
    else
        next.remove(worktreeId);
    setCreatingChatWorktreeIds(std::move(next));
}

void ChatsArea::markHandingOff(const QString& chatId, bool handingOff)
{
    if (m_session.handingOffChatIds.contains(chatId) == handingOff)
        return;
    // The change is made on a copy and handed to the setter, which keeps storing and announcing in
    // one place.
    QSet<QString> next = m_session.handingOffChatIds;
    if (handingOff)
        next.insert(chatId);
    else
        next.remove(chatId);
    setHandingOffChatIds(std::move(next));
}

void ChatsArea::resetSession()
{
    ZELMOR_ASSERT_GUI_THREAD();
    // All fields are cleared before the first signal, so a slot reacting to one never sees another
    // field's old value.
    m_session = SessionChats {};
    Q_EMIT chatsByWorktreeChanged();
    Q_EMIT participantIdsByWorktreeChanged();
    Q_EMIT presenceByChatChanged();
    Q_EMIT isSendingChanged();
    Q_EMIT historyTrimmedByChatChanged();
    Q_EMIT creatingChatWorktreeIdsChanged();
    Q_EMIT handingOffChatIdsChanged();
}

} // namespace zelmor
