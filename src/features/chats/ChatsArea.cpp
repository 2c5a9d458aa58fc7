#include "features/chats/ChatsArea.h"

#include "app/ChatsState.h"
#include "core/GuiThread.h"

#include <utility>

namespace zelmor {

ChatsArea::ChatsArea(ChatsPorts* ports, QObject* parent)
    : ChatsModelHooks(parent)
    , m_ports(ports)
{
    ZELMOR_ASSERT_GUI_THREAD();
    ports->setParent(this);
}

ChatsArea::~ChatsArea() = default;

ChatsState& ChatsArea::chatsState() const
{
    ZELMOR_ASSERT_GUI_THREAD();
    return *m_ports->state();
}

// ---- published fields ----------------------------------------------------------------------

void ChatsArea::setChatsByWorktree(QMap<QString, QList<Chat>> chats)
{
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
