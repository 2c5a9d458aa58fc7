#include "models/cache/EventCache.h"

#include <QCoro/QCoroFuture>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

EventCache::EventCache(
    const std::optional<QString>& baseFolder, EventTailLimits limits, EventCacheEngine::SteadyClock clock)
    : m_limits(limits)
{
    m_engine = std::make_unique<EventCacheEngine>(baseFolder, limits, std::move(clock));
    m_queue = std::make_unique<SerialJobQueue>(u"Zelmor event cache"_s);
    m_opened = QtFuture::makeReadyFuture();
}

EventCache::EventCache(OpenInBackground, const std::optional<QString>& baseFolder, EventTailLimits limits,
    EventCacheEngine::SteadyClock clock)
    : m_limits(limits)
    , m_queue(std::make_unique<SerialJobQueue>(u"Zelmor event cache"_s))
{
    // The queue runs one job at a time in order: this one comes first.
    m_opened = m_queue->submit<void>([this, baseFolder, limits, clock = std::move(clock)]() mutable {
        try {
            m_engine = std::make_unique<EventCacheEngine>(baseFolder, limits, std::move(clock));
        } catch (...) {
            m_openError = std::current_exception();
            throw;
        }
    });
}

EventCache::~EventCache()
{
    m_queue.reset(); // runs what is queued, then stops the thread
    m_engine.reset();
}

EventCacheEngine& EventCache::engine()
{
    if (!m_engine)
        std::rethrow_exception(m_openError);
    return *m_engine;
}

// The operations are plain functions that queue their job at once and hand
// back a task that only awaits the job's future, so no coroutine of the cache
// holds its callers' arguments across a suspension.
namespace {

template <typename T> QCoro::Task<T> awaitJob(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        // The answer is moved out of the future rather than copied: the
        // future's watcher outlives the wait until the event loop deletes it,
        // and a copy left in it would keep the cache's tail shared, so the
        // next merge would copy the whole tail to append to it.
        co_await QFuture<void>(future);
        co_return future.takeResult();
    }
}

} // namespace

QCoro::Task<CachedChatHistory> EventCache::loadChat(QString chatId)
{
    return awaitJob(m_queue->submit<CachedChatHistory>([this, chatId] { return engine().loadChat(chatId); }));
}

QCoro::Task<CachedChatHistory> EventCache::mergeEvents(
    QList<ChatEvent> events, QString chatId, EventBatchContext context)
{
    return awaitJob(m_queue->submit<CachedChatHistory>(
        [this, events = std::move(events), chatId = std::move(chatId), context = std::move(context)] {
            return engine().mergeEvents(events, chatId, context);
        }));
}

QCoro::Task<QSet<QString>> EventCache::retainedChatIds()
{
    return awaitJob(m_queue->submit<QSet<QString>>([this] { return engine().retainedChatIds(); }));
}

QCoro::Task<> EventCache::eraseAll()
{
    return awaitJob(m_queue->submit<void>([this] { engine().eraseAll(); }));
}

QCoro::Task<std::optional<ShellSnapshot>> EventCache::loadShellSnapshot(QString userId)
{
    return awaitJob(m_queue->submit<std::optional<ShellSnapshot>>(
        [this, userId = std::move(userId)] { return engine().loadShellSnapshot(userId); }));
}

QCoro::Task<> EventCache::saveShellSnapshot(ShellSnapshot snapshot)
{
    return awaitJob(
        m_queue->submit<void>([this, snapshot = std::move(snapshot)] { engine().saveShellSnapshot(snapshot); }));
}

QCoro::Task<> EventCache::opened()
{
    return awaitJob(m_opened);
}

} // namespace zelmor
