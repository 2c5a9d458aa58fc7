#pragma once

#include "models/Chat.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class ChatsModelHooks;
class ChatsState;
class EventCaching;
class RealtimeConnection;

// What the chats' history needs of the rest of the app: the session it runs
// in, the chat state of the session and the chats' published flags, the
// selection it loads for, the realtime connection and the local feed it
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
    // The session's chat state, which the chats area holds; none once the
    // model is gone.
    virtual ChatsState* state() const = 0;
    // The chats' published fields (trimmed histories, presence).
    virtual ChatsModelHooks& chats() const = 0;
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
