#pragma once

#include "app/SharedTask.h"
#include "core/Cancellation.h"
#include "models/ChatEvent.h"
#include "models/transcript/EventBatchContext.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

namespace zelmor {

// What the model's core calls of the chats' history: realtime hands its
// event batches over, a chat selection loads the cached and the latest
// history and subscribes, the organisation change and the end of a session
// drop what the chats hold. The chats feature's history area implements it
// and registers on every model.
class ChatHistoryModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Event batches: the one road by which sequenced events enter the model.
    // True when merged; the caller then hands the same batch to `persistChatEvents`.
    virtual bool applyEventBatch(QList<ChatEvent> events, QString chatId, EventBatchContext scope) = 0;
    // Writes an applied batch to the event cache, after the writes queued before it.
    virtual SharedTask<bool> persistChatEvents(QList<ChatEvent> events, QString chatId, EventBatchContext scope) = 0;
    virtual void scheduleTranscriptFold(const QString& chatId) = 0;
    virtual void noteChatActivity(const QString& chatId) = 0;

    // History loading and subscription of the selected chat.
    virtual QCoro::Task<> loadChatHistory(QString chatId, quint64 epoch, QUuid requestId, CancellationToken cancel = {})
        = 0;
    virtual void subscribeChatUpdates(const QString& chatId) = 0;
    virtual QCoro::Task<> unsubscribePreviousChat(QString chatId) = 0;
    // The cached-history loader of a chat selection; stops once `isCurrent` fails.
    virtual QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) = 0;
    virtual QCoro::Task<> recoverChatHistory(QString chatId, QString reason) = 0;
    // Whether the chat's events and folded blocks are both held.
    virtual bool holdsTranscript(const QString& chatId) const = 0;

    // Clears the chat side of the session (organisation change, sign-out).
    virtual void clearChatState() = 0;
    // Demo mode: a selected chat's built-in events enter through the batch
    // application like any other, so the chat shows real transcript blocks.
    virtual void showDemoChat(const QString& chatId) = 0;
};

} // namespace zelmor
