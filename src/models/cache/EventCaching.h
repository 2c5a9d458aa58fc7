#pragma once

#include "models/cache/CachedChatHistory.h"
#include "models/cache/ModelEventCache.h"
#include "models/cache/ShellSnapshot.h"
#include "models/transcript/EventBatchContext.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <optional>

namespace zelmor {

// The chat event cache as the app model holds it. Every operation but
// `tailLimits` runs on the cache's own thread and may fail with
// `EventCacheError`.
class EventCaching : public ModelEventCache {
public:
    virtual const EventTailLimits& tailLimits() const = 0;
    virtual QCoro::Task<CachedChatHistory> loadChat(QString chatId) = 0;
    virtual QCoro::Task<CachedChatHistory> mergeEvents(
        QList<ChatEvent> events, QString chatId, EventBatchContext context)
        = 0;
    virtual QCoro::Task<QSet<QString>> retainedChatIds() = 0;
    virtual QCoro::Task<std::optional<ShellSnapshot>> loadShellSnapshot(QString userId) = 0;
    virtual QCoro::Task<> saveShellSnapshot(ShellSnapshot snapshot) = 0;
    // Completes once the cache is open; fails with the error that kept it
    // from opening. A cache opened before it was handed over is open at once.
    virtual QCoro::Task<> opened() { co_return; }
};

} // namespace zelmor
