#pragma once

#include "app/AppModel.h"
#include "app/Published.h"
#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/PresenceUser.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <optional>

namespace zelmor {

// The chats of the session's worktrees, the open chat, who is present in
// each, and the flag of a message being sent.
class ChatsArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<QMap<QString, QList<Chat>>> chatsByWorktree { this, &AppModel::chatsByWorktreeChanged };
    Published<std::optional<Chat>> selectedChat { this, &AppModel::selectedChatChanged };
    Published<QMap<QString, QStringList>> participantIdsByWorktree { this, &AppModel::participantIdsByWorktreeChanged };
    Published<QMap<QString, QList<PresenceUser>>> presenceByChat { this, &AppModel::presenceByChatChanged };
    Published<bool> isSending { this, &AppModel::isSendingChanged, false };

    // Assistant chats subscribed over the realtime connection.
    QSet<QString> subscribedAssistantChatIds;
    // Chats whose history is being replayed after a (re)subscription, until their next presence.
    QSet<QString> replayingChats;
    // Per chat, the highest seq held without a gap.
    QMap<QString, qint64> contiguousSeqByChat;

    // The loaded events of each chat, oldest first.
    QMap<QString, QList<ChatEvent>> eventsByChat;
    // Activity stamps: a chat's stamp grows each time something happens in it.
    QMap<QString, quint64> chatActivity;
    quint64 chatActivityCounter = 0;

    void noteActivity(const QString& chatId) { chatActivity.insert(chatId, ++chatActivityCounter); }
};

} // namespace zelmor
