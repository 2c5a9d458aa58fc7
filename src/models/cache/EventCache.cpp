#include "models/cache/EventCache.h"

#include <QCoro/QCoroFuture>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

EventCache::EventCache(
    const std::optional<QString>& baseFolder, EventTailLimits limits, EventCacheEngine::SteadyClock clock)
    : m_limits(limits)
    , m_engine(std::make_unique<EventCacheEngine>(baseFolder, limits, std::move(clock)))
    , m_queue(std::make_unique<SerialJobQueue>(u"Zelmor event cache"_s))
{ }

EventCache::~EventCache()
{
    m_queue.reset(); // runs what is queued, then stops the thread
    m_engine.reset();
}

// The operations are plain functions that queue their job at once and hand
// back a task that only awaits the job's future, so no coroutine of the cache
// holds its callers' arguments across a suspension.
namespace {

template <typename T> QCoro::Task<T> awaitJob(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>)
        co_await future;
    else
        co_return co_await future;
}

} // namespace

QCoro::Task<CachedChatHistory> EventCache::loadChat(QString chatId)
{
    EventCacheEngine* engine = m_engine.get();
    return awaitJob(m_queue->submit<CachedChatHistory>([engine, chatId] { return engine->loadChat(chatId); }));
}

QCoro::Task<CachedChatHistory> EventCache::mergeEvents(
    QList<ChatEvent> events, QString chatId, EventBatchContext context)
{
    EventCacheEngine* engine = m_engine.get();
    return awaitJob(m_queue->submit<CachedChatHistory>(
        [engine, events = std::move(events), chatId = std::move(chatId), context = std::move(context)] {
            return engine->mergeEvents(events, chatId, context);
        }));
}

QCoro::Task<QSet<QString>> EventCache::retainedChatIds()
{
    EventCacheEngine* engine = m_engine.get();
    return awaitJob(m_queue->submit<QSet<QString>>([engine] { return engine->retainedChatIds(); }));
}

QCoro::Task<> EventCache::eraseAll()
{
    EventCacheEngine* engine = m_engine.get();
    return awaitJob(m_queue->submit<void>([engine] { engine->eraseAll(); }));
}

QCoro::Task<std::optional<ShellSnapshot>> EventCache::loadShellSnapshot(QString userId)
{
    EventCacheEngine* engine = m_engine.get();
    return awaitJob(m_queue->submit<std::optional<ShellSnapshot>>(
        [engine, userId = std::move(userId)] { return engine->loadShellSnapshot(userId); }));
}

QCoro::Task<> EventCache::saveShellSnapshot(ShellSnapshot snapshot)
{
    EventCacheEngine* engine = m_engine.get();
    return awaitJob(
        m_queue->submit<void>([engine, snapshot = std::move(snapshot)] { engine->saveShellSnapshot(snapshot); }));
}

} // namespace zelmor
