#pragma once

#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/transcript/ProvisionalChatEvent.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class ChatsModelHooks;
class EventCaching;
class RealtimeConnection;

// What the chats' history needs of the rest of the app: the session it runs
// in, the chats' windows of history and published flags, the selection it
// loads for, the realtime connection and the local feed it
// subscribes through, and the event cache's health, which the model keeps.
class ChatHistoryPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ChatHistoryPorts() override = default;

    // ---- the session ----
    // The session epoch; an operation that outlives its epoch writes nothing.
    virtual quint64 epoch() const = 0;
    virtual bool isDemo() const = 0;
    // Demo mode with the streaming stress of the launch options.
    virtual bool demoStreamStress() const = 0;
    virtual std::shared_ptr<const APIClient> api() const = 0;
    // Ends the session on a refused credential (true); else whether the epoch moved on.
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;
    // Shows a new notice with that text.
    virtual void showNotice(const QString& message) = 0;
    virtual void endPerfInterval(int kind, const QString& id) = 0;

    // ---- the chats and the selection ----
    // The chats' published fields (trimmed histories, presence).
    virtual ChatsModelHooks& chats() const = 0;
    // The open chat; none once the model is gone.
    virtual std::optional<Chat> selectedChat() const = 0;

    // ---- each chat's window of history, which the chats area holds ----
    // Reads answer as for an empty session once the model is gone.
    // The chat's loaded events, ascending by seq (none when no window is held).
    virtual QList<ChatEvent> chatEvents(const QString& chatId) const = 0;
    // Whether a window of the chat is held (an empty one too), and how many chats hold one.
    virtual bool holdsChatEvents(const QString& chatId) const = 0;
    virtual qsizetype heldChatCount() const = 0;
    // Moves the chat's window out for a merge (empty when none is held; a held
    // one stays held, empty); `holdChatEvents` puts it back.
    virtual QList<ChatEvent> takeChatEvents(const QString& chatId) = 0;
    virtual void holdChatEvents(const QString& chatId, QList<ChatEvent> events) = 0;
    virtual void dropChatEvents(const QString& chatId) = 0;
    // The highest seq held of the chat without a gap (0 for none).
    virtual qint64 contiguousSeq(const QString& chatId) const = 0;
    virtual void setContiguousSeq(const QString& chatId, qint64 seq) = 0;
    // The chat's history is replayed after a (re)subscription until its next presence.
    virtual void beginChatReplaying(const QString& chatId) = 0;
    // What a worker on this machine pushed ahead of the service.
    virtual QList<ProvisionalChatEvent> provisionalEvents(const QString& chatId) const = 0;
    virtual void confirmProvisionalEvents(const QString& chatId, const QList<ChatEvent>& batch) = 0;
    // True when the chat held any.
    virtual bool forgetProvisionalEvents(const QString& chatId) = 0;
    // Whether the assistant chat is followed over the realtime connection.
    virtual bool isAssistantChatSubscribed(const QString& chatId) const = 0;
    // Activity stamps: a chat's stamp grows each time something happens in it.
    virtual void noteActivity(const QString& chatId) = 0;
    virtual QMap<QString, quint64> chatActivity() const = 0;
    // Forgets the chat's stamp and its resume cursor.
    virtual void forgetChatActivity(const QString& chatId) = 0;
    // Drops everything the chats held of the organisation being left.
    virtual void forgetOrganisationChats() = 0;
    // The request id of the newest chat selection, and the chat selected before it.
    virtual QUuid chatRequestID() const = 0;
    virtual std::optional<QString> previousChatId() const = 0;

    // ---- subscriptions ----
    virtual std::shared_ptr<RealtimeConnection> realtime() const = 0;
    // Every local session that follows the chat stops following it.
    virtual void unsubscribeChatLocally(const QString& chatId) = 0;

    // ---- the event cache ----
    virtual std::shared_ptr<EventCaching> eventCaching() const = 0;
    virtual bool canUseEventCache() const = 0;
    virtual quint64 cacheGeneration() const = 0;
    virtual void advanceCacheGeneration() = 0;
    virtual void markEventCacheHealthy() = 0;
    virtual void markEventCacheDegraded(const std::optional<QString>& storageError) = 0;
    virtual void requestEventCacheWipe() = 0;
    virtual void retryOwedCacheWipe() = 0;
};

} // namespace zelmor
