#pragma once

#include "app/AppModel.h"
#include "app/LocalApiPort.h"
#include "app/Published.h"
#include "app/SharedTask.h"
#include "app/WorktreesModelHooks.h"
#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/PresenceUser.h"
#include "models/transcript/ChatBlock.h"
#include "models/transcript/ProvisionalTranscript.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <optional>

namespace zelmor {

// What the chats hold of the selected organisation's conversations: each
// chat's window of history with its resume cursor (the window's size,
// oldest seq, echoes, usage and cache recovery are the chat history
// area's), what a worker on this machine pushed ahead of the service, the
// sends and recoveries under way and the statuses shown ahead of the service. One value, replaced as a whole when
// the organisation changes or the session ends: a field added here cannot
// outlive a switch.
struct OrganisationChats {
    // Chats whose history is being replayed after a (re)subscription, until their next presence.
    QSet<QString> replayingChats;
    // Per chat, the highest seq held without a gap; outlives the window's eviction.
    QMap<QString, qint64> contiguousSeqByChat;

    // The loaded events of each chat, ascending by seq, one per seq.
    QMap<QString, QList<ChatEvent>> eventsByChat;
    // Events a worker on this machine pushed before the service sequenced them.
    ProvisionalTranscript provisional;
    // Chats with a history recovery running, each with the reason of a request
    // merged into it meanwhile (one more run follows when there is one).
    QMap<QString, std::optional<QString>> chatRecoveries;
    // Statuses shown ahead of the service (a cancel's idle).
    QMap<QString, OptimisticChatStatus> optimisticChatStatuses;
    // The tail of each chat's send chain while a send of it is queued or running;
    // a running send still settles once its chain is dropped.
    QMap<QString, SharedTask<bool>> sendChains;
    // Activity stamps: a chat's stamp grows each time something happens in it.
    QMap<QString, quint64> chatActivity;
    // Worktrees already prefetched since the organisation was loaded.
    QSet<QString> prefetchedWorktreeIds;
};

// The open chat, each chat's window of history with its cursors, the sends
// in flight and the chat operations under way. Main thread only.
class ChatsState final : public ModelArea, public OrganisationChats {
public:
    using ModelArea::ModelArea;

    // (The chat lists, participants, presence and the chats' flags are the chats area's.)
    Published<std::optional<Chat>> selectedChat { this, &WorktreesModelHooks::selectedChatChanged };

    // Assistant chats subscribed over the realtime connection.
    QSet<QString> subscribedAssistantChatIds;
    // Stamps keep growing across organisations, so a stamp is never given twice.
    quint64 chatActivityCounter = 0;

    // Drops everything the chats held of the organisation being left, in one assignment.
    void forgetOrganisation() { static_cast<OrganisationChats&>(*this) = OrganisationChats {}; }
    void noteActivity(const QString& chatId) { chatActivity.insert(chatId, ++chatActivityCounter); }
};

} // namespace zelmor
