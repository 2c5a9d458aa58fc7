#pragma once

#include "models/cache/EventCacheEngine.h"
#include "models/cache/EventCaching.h"
#include "models/cache/SerialJobQueue.h"

#include <memory>

namespace zelmor {

// The chat event cache: one SQLite connection (write-ahead journal) owned by
// one thread, which runs the cache's operations one at a time in the order
// they were asked for. Callers await the operations from their own thread.
class EventCache final : public EventCaching {
public:
    // Opens the cache under `baseFolder` (none: the user's cache folder);
    // throws `EventCacheError` or `CacheFileError` when it cannot.
    explicit EventCache(const std::optional<QString>& baseFolder = std::nullopt, EventTailLimits limits = {},
        EventCacheEngine::SteadyClock clock = {});

    // Opens the cache on its own thread instead, as its first operation, so
    // that whoever makes it does not wait for the files and the schema. Every
    // operation asked for meanwhile runs after the open, in order; when the
    // open fails, `opened` and every operation fail with its error.
    struct OpenInBackground { };
    explicit EventCache(OpenInBackground, const std::optional<QString>& baseFolder = std::nullopt,
        EventTailLimits limits = {}, EventCacheEngine::SteadyClock clock = {});
    // Finishes the operations already asked for, then closes the database.
    ~EventCache() override;

    const EventTailLimits& tailLimits() const override { return m_limits; }
    QCoro::Task<CachedChatHistory> loadChat(QString chatId) override;
    QCoro::Task<CachedChatHistory> mergeEvents(
        QList<ChatEvent> events, QString chatId, EventBatchContext context) override;
    QCoro::Task<QSet<QString>> retainedChatIds() override;
    QCoro::Task<> eraseAll() override;
    QCoro::Task<std::optional<ShellSnapshot>> loadShellSnapshot(QString userId) override;
    QCoro::Task<> saveShellSnapshot(ShellSnapshot snapshot) override;
    QCoro::Task<> opened() override;

    // Runs `job` on the cache's thread with its engine, after every operation
    // asked for before; for diagnostics and tests.
    template <typename T> QFuture<T> inspect(std::function<T(EventCacheEngine&)> job)
    {
        return m_queue->submit<T>([this, job = std::move(job)] { return job(engine()); });
    }

private:
    // The open engine, on the cache's thread; throws the open's error when it failed.
    EventCacheEngine& engine();

    const EventTailLimits m_limits;
    std::unique_ptr<SerialJobQueue> m_queue;
    // Written once, by the open, and read only by later jobs on the cache's thread.
    std::unique_ptr<EventCacheEngine> m_engine;
    std::exception_ptr m_openError;
    QFuture<void> m_opened;
};

} // namespace zelmor
