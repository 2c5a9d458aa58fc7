// The event cache's health and generation: whether the cache may be used
// now, marking it healthy or degraded, its erasure and the generation that
// makes reads and writes begun before an erasure untrusted.

#include "app/AppModel.h"
#include "app/AppModelCore.h"
#include "app/EventCacheWipe.h"
#include "app/SignInArea.h"
#include "core/Clock.h"

namespace zelmor {

namespace {

// How long a failed cache operation keeps the cache out of use.
constexpr qint64 cacheRetryDelay = 30'000;

} // namespace

quint64 AppModel::cacheGeneration() const
{
    return d->cacheGeneration;
}

void AppModel::advanceCacheGeneration()
{
    ++d->cacheGeneration;
}

bool AppModel::canUseEventCache() const
{
    // Not while an erasure runs, nor after one failed until one succeeds.
    if (!eventCaching() || !d->cacheWipe->canUseEventCache())
        return false;
    return !d->cacheDegraded || (d->cacheRetryAt && d->clock->nowMilliseconds() >= *d->cacheRetryAt);
}

void AppModel::markEventCacheHealthy()
{
    if (!d->cacheDegraded)
        return;
    d->cacheDegraded = false;
    d->cacheRetryAt.reset();
    if (m_signIn->storageError())
        m_signIn->storageError.set(std::nullopt);
}

void AppModel::markEventCacheDegraded(const std::optional<QString>& storageError)
{
    d->cacheDegraded = true;
    d->cacheRetryAt = d->clock->nowMilliseconds() + cacheRetryDelay;
    if (storageError && m_signIn->storageError() != storageError)
        m_signIn->storageError.set(storageError);
}

void AppModel::requestEventCacheWipe()
{
    if (!d->eventCache)
        return;
    // Reads and writes begun before this are of the history being erased.
    ++d->cacheGeneration;
    d->cacheWipe->requestEventCacheWipe();
}

void AppModel::retryOwedCacheWipe()
{
    if (d->eventCache)
        d->cacheWipe->retryOwedWipeIfDue();
}

void AppModel::removePendingMutationID(const QString& clientRequestId)
{
    bool removed = false;
    for (auto it = d->pendingMutationIDs.begin(); it != d->pendingMutationIDs.end();) {
        if (it->id == clientRequestId) {
            it = d->pendingMutationIDs.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        persistPendingMutations();
}

} // namespace zelmor
