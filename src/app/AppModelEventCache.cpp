// The event cache's health and generation: whether the cache may be used
// now, marking it healthy or degraded, its erasure and the generation that
// makes reads and writes begun before an erasure untrusted.

#include "app/AppModel.h"
#include "app/EventCacheWipe.h"
#include "app/SignInArea.h"
#include "core/Clock.h"

namespace zelmor {

quint64 AppModel::cacheGeneration() const
{
    return m_cacheGeneration;
}

void AppModel::advanceCacheGeneration()
{
    ++m_cacheGeneration;
}

bool AppModel::canUseEventCache() const
{
    // Not while an erasure runs, nor after one failed until one succeeds.
    if (!eventCaching() || !m_cacheWipe->canUseEventCache())
        return false;
    return !m_cacheDegraded || (m_cacheRetryAt && m_clock->nowMilliseconds() >= *m_cacheRetryAt);
}

void AppModel::markEventCacheHealthy()
{
    if (!m_cacheDegraded)
        return;
    m_cacheDegraded = false;
    m_cacheRetryAt.reset();
    if (m_signIn->storageError())
        m_signIn->storageError.set(std::nullopt);
}

void AppModel::markEventCacheDegraded(const std::optional<QString>& storageError)
{
    m_cacheDegraded = true;
    m_cacheRetryAt = m_clock->nowMilliseconds() + cacheRetryDelayMilliseconds;
    if (storageError && m_signIn->storageError() != storageError)
        m_signIn->storageError.set(storageError);
}

void AppModel::requestEventCacheWipe()
{
    if (!m_eventCache)
        return;
    // Reads and writes begun before this are of the history being erased.
    ++m_cacheGeneration;
    m_cacheWipe->requestEventCacheWipe();
}

void AppModel::retryOwedCacheWipe()
{
    if (m_eventCache)
        m_cacheWipe->retryOwedWipeIfDue();
}

void AppModel::removePendingMutationID(const QString& clientRequestId)
{
    bool removed = false;
    for (auto it = m_pendingMutationIDs.begin(); it != m_pendingMutationIDs.end();) {
        if (it->id == clientRequestId) {
            it = m_pendingMutationIDs.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        persistPendingMutations();
}

} // namespace zelmor
