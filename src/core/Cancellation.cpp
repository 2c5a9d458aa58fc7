/*
 * Carries a cancellation from a source to the callbacks registered through its tokens. Source,
 * tokens and registrations share one `CancellationState`, whose mutex guards the flag, the id
 * counter and the entries. `cancel` sets the flag and queues a call for each entry; that call
 * takes its entry out of the map and runs it in the context's thread. Whichever removes the entry
 * first, `reset` or the queued call, decides whether the callback runs.
 */
#include "core/Cancellation.h"

#include <QLoggingCategory>
#include <QMetaObject>

namespace zelmor {

Q_LOGGING_CATEGORY(lcTasks, "zelmor.tasks")

namespace detail {

struct CancellationState {
    struct Entry {
        QPointer<QObject> context;
        std::function<void()> callback;
    };

    mutable QMutex mutex;
    bool cancelled = false;
    // Ids start at 1, so the 0 of an empty or moved-from registration matches no entry.
    quint64 nextId = 1;
    std::map<quint64, Entry> entries;

    // Queues one callback into its context's thread. The entry is looked up
    // again when it runs, so a registration reset meanwhile wins.
    static void post(const std::shared_ptr<CancellationState>& state, quint64 id, QObject* context)
    {
        // Weak, so that a call waiting in an event loop does not keep the state alive; once its
        // owners are gone the call does nothing.
        std::weak_ptr<CancellationState> weak = state;
        QMetaObject::invokeMethod(
            context,
            [weak, id] {
                const auto strong = weak.lock();
                if (!strong)
                    return;
                std::function<void()> callback;
                {
                    QMutexLocker lock(&strong->mutex);
                    const auto it = strong->entries.find(id);
                    if (it == strong->entries.end())
                        return;
                    // Taken out under the lock, so it runs at most once, and called after the lock
                    // is released: a callback may then reset its own registration or ask the token
                    // without deadlock.
                    callback = std::move(it->second.callback);
                    strong->entries.erase(it);
                }
                if (callback)
                    callback();
            },
            Qt::QueuedConnection);
    }
};

} // namespace detail

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{ }

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept
{
    if (this != &other) {
        // The callback held so far is unregistered before the other's place is taken; otherwise
        // its entry would stay in the map with nobody able to remove it.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void CancellationRegistration::reset()
{
    if (!m_state)
        return;
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->entries.erase(m_id);
    }
    // Comes after the locker's scope, because dropping the last reference destroys the state and
    // the mutex in it.
    m_state.reset();
    m_id = 0;
}

bool CancellationToken::isCancelled() const
{
    if (!m_state)
        return false;
    QMutexLocker lock(&m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw OperationCancelled();
}

CancellationRegistration CancellationToken::onCancel(QObject* context, std::function<void()> callback) const
{
    if (!m_state || !context)
        return {};
    quint64 id = 0;
    bool alreadyCancelled = false;
    {
        QMutexLocker lock(&m_state->mutex);
        id = m_state->nextId++;
        // The entry is added and the flag read under one lock, so exactly one side queues the
        // callback. If `cancel` comes later, the flag is still false here and `cancel` finds the
        // entry; if it came earlier, its list lacks the entry and the flag is true here.
        m_state->entries.emplace(id, detail::CancellationState::Entry { context, std::move(callback) });
        alreadyCancelled = m_state->cancelled;
    }
    if (alreadyCancelled)
        detail::CancellationState::post(m_state, id, context);
    return CancellationRegistration(m_state, id);
}

CancellationSource::CancellationSource()
    : m_state(std::make_shared<detail::CancellationState>())
{ }

bool CancellationSource::isCancelled() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->cancelled;
}

void CancellationSource::cancel()
{
    // Ids and contexts are copied so that the calls are queued without holding the lock. A
    // registration reset in between is harmless: its id is no longer found.
    std::vector<std::pair<quint64, QPointer<QObject>>> pending;
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        for (const auto& [id, entry] : m_state->entries)
            pending.emplace_back(id, entry.context);
    }
    for (const auto& [id, context] : pending) {
        if (context)
            detail::CancellationState::post(m_state, id, context);
    }
}

namespace {

// Takes the task by value so that the coroutine's frame owns it until it ends. `name` is kept as a
// bare pointer and must stay valid just as long, as a string literal does.
QCoro::Task<> runQuietly(QCoro::Task<> task, const char* name)
{
    try {
        co_await std::move(task);
    } catch (const OperationCancelled&) {
        // A cancelled task ends quietly.
    } catch (const std::exception& error) {
        qCWarning(lcTasks, "Detached task %s failed: %s", name, error.what());
    } catch (...) {
        qCWarning(lcTasks, "Detached task %s failed.", name);
    }
}

} // namespace

void runDetached(QCoro::Task<> task, const char* name)
{
    // Dropping the wrapper leaves it running; it frees itself when done.
    runQuietly(std::move(task), name);
}

} // namespace zelmor
