/*
 * Runs one erase of the chat event cache at a time and decides when the cache may be used again. A
 * request raises the generation and sets m_wipeOwed; startWipe launches the coroutine, whose end
 * reaches finishEventCacheWipe. There success reopens the cache, a request made meanwhile leads to
 * another erase, and failure sets a retry time that retryOwedWipeIfDue acts on when called.
 */
#include "app/EventCacheWipe.h"

#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

EventCacheWipe::EventCacheWipe(
    CacheProvider cache, SelectedOrgId selectedOrgId, DefaultsStore& defaults, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_cache(std::move(cache))
    , m_selectedOrgId(std::move(selectedOrgId))
    , m_defaults(defaults)
    , m_clock(clock)
{ }

void EventCacheWipe::requestEventCacheWipe()
{
    ++m_cacheGeneration;
    // Until this erase succeeds the cache may hold another organisation's history.
    m_wipeOwed = true;
    if (m_cacheWipeInFlight) {
        m_cacheWipeRequested = true;
        return;
    }
    if (!m_cache())
        return;
    startWipe();
}

void EventCacheWipe::startWipe()
{
    const std::shared_ptr<ModelEventCache> cache = m_cache();
    if (!cache)
        return;
    // Set before the task starts: if eraseAll ends without suspending, finishEventCacheWipe runs
    // inside the call below, and its reset of this flag must come last.
    m_cacheWipeInFlight = true;
    const QPointer<EventCacheWipe> self(this);
    wipeTask(cache, self, m_cacheGeneration);
}

// The erase can outlast this object. The coroutine shares ownership of the cache and holds self
// weakly, so it skips the report once self is gone.
QCoro::Task<> EventCacheWipe::wipeTask(
    std::shared_ptr<ModelEventCache> cache, QPointer<EventCacheWipe> self, int generation)
{
    std::exception_ptr error;
    try {
        co_await cache->eraseAll();
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        self->finishEventCacheWipe(generation, error);
}

void EventCacheWipe::finishEventCacheWipe(int generation, std::exception_ptr error)
{
    m_cacheWipeInFlight = false;
    if (error) {
        m_cacheWipeRequested = false;
        m_cacheDegraded = true;
        m_wipeOwed = true;
        m_cacheRetryAt = m_clock.nowMilliseconds() + retryDelayMilliseconds;
        setStorageError(u"Cached history could not be cleared for the organization change. Running in memory only. "_s
            + localizedDescription(error));
        emit wipeFinished(generation, false);
        return;
    }
    // Example: a request at generation 1 starts an erase and another raises it to 2 meanwhile. The
    // end of 1 leaves m_wipeOwed set and starts an erase for 2, whose success gets in here.
    if (!m_cacheWipeRequested && generation == m_cacheGeneration) {
        m_wipeOwed = false;
        markEventCacheHealthy();
        if (const auto orgId = m_selectedOrgId())
            m_defaults.setValue(defaults_keys::eventCacheOrg, *orgId);
        emit wipeFinished(generation, true);
        return;
    }
    m_cacheWipeRequested = false;
    emit wipeFinished(generation, true);
    if (!m_cache())
        return;
    startWipe();
}

void EventCacheWipe::markEventCacheHealthy()
{
    if (!m_cacheDegraded)
        return;
    m_cacheDegraded = false;
    m_cacheRetryAt.reset();
    setStorageError(std::nullopt);
}

void EventCacheWipe::markEventCacheDegraded(qint64 retryAt)
{
    m_cacheDegraded = true;
    m_cacheRetryAt = retryAt;
}

bool EventCacheWipe::canUseEventCache() const
{
    // While an erase is owed, reaching the retry time doesn't reopen the cache; it does so only
    // for a degraded cache with nothing owed.
    if (!m_cache() || m_cacheWipeInFlight || m_wipeOwed)
        return false;
    return !m_cacheDegraded || (m_cacheRetryAt && m_clock.nowMilliseconds() >= *m_cacheRetryAt);
}

bool EventCacheWipe::retryOwedWipeIfDue()
{
    if (!m_wipeOwed || m_cacheWipeInFlight || !m_cacheDegraded)
        return false;
    if (m_cacheRetryAt && m_clock.nowMilliseconds() < *m_cacheRetryAt)
        return false;
    if (!m_cache())
        return false;
    ++m_cacheGeneration;
    startWipe();
    return m_cacheWipeInFlight;
}

void EventCacheWipe::setStorageError(std::optional<QString> error)
{
    if (m_storageError == error)
        return;
    m_storageError = std::move(error);
    emit storageErrorChanged();
}

} // namespace zelmor
