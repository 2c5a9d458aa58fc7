#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace zelmor {

// The realtime client of the selected organisation, as far as the model's
// session handling needs it.
class RealtimeConnection {
public:
    virtual ~RealtimeConnection() = default;
    // Stops the client and closes its socket; never fails.
    virtual QCoro::Task<> stop() = 0;
    // Stops at once and reports nothing, not even the end of the connection:
    // for an owner that goes away while the client may still run, so that
    // nothing it keeps running outlives it.
    virtual void stopNow() { }
    // Follows a chat: the service replays its events after `afterSeq`, then
    // streams new ones. A connection that follows no chats ignores it.
    virtual void subscribe(const QString& /*chatId*/, qint64 /*afterSeq*/) { }
    // Stops following a chat.
    virtual void unsubscribe(const QString& /*chatId*/) { }
};

} // namespace zelmor
