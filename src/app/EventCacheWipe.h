#pragma once

#include "app/ModelPorts.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

// Erases the chat event cache when the organisation it may hold changes, on
// the cache's own thread, and keeps the cache's health: after a failed
// erase the model keeps chat history in memory only, and the cache is not
// used again until an erase succeeds (the previous organisation's history
// is never shown). Lives on the main thread.
class EventCacheWipe final : public QObject {
    Q_OBJECT
public:
    using CacheProvider = std::function<std::shared_ptr<ModelEventCache>()>;
    using SelectedOrgId = std::function<std::optional<QString>()>;

    static constexpr qint64 retryDelayMilliseconds = 30'000;

    EventCacheWipe(CacheProvider cache, SelectedOrgId selectedOrgId, DefaultsStore& defaults, const Clock& clock,
        QObject* parent = nullptr);

    // Asks for the whole cache to be erased: starts an erase, or, while one
    // runs, makes sure another follows it.
    void requestEventCacheWipe();
    // The erase task's last step, on the main thread.
    void finishEventCacheWipe(int generation, std::exception_ptr error);
    // Clears a degraded state and the storage error.
    void markEventCacheHealthy();
    // Marks the cache as not trusted until `retryAt` (ms since 1970).
    void markEventCacheDegraded(qint64 retryAt);

    // Whether chat history may be read from and written to the cache now.
    bool canUseEventCache() const;
    // After a failed erase, once the retry time has passed: starts the erase
    // that is owed. Answers whether one was started.
    bool retryOwedWipeIfDue();

    int cacheGeneration() const { return m_cacheGeneration; }
    bool cacheWipeInFlight() const { return m_cacheWipeInFlight; }
    bool cacheWipeRequested() const { return m_cacheWipeRequested; }
    bool cacheDegraded() const { return m_cacheDegraded; }
    std::optional<qint64> cacheRetryAt() const { return m_cacheRetryAt; }
    bool wipeOwed() const { return m_wipeOwed; }
    const std::optional<QString>& storageError() const { return m_storageError; }

signals:
    void storageErrorChanged();
    // An erase ended, with or without success.
    void wipeFinished(int generation, bool succeeded);

private:
    static QCoro::Task<> wipeTask(
        std::shared_ptr<ModelEventCache> cache, QPointer<EventCacheWipe> self, int generation);
    void startWipe();
    void setStorageError(std::optional<QString> error);

    CacheProvider m_cache;
    SelectedOrgId m_selectedOrgId;
    DefaultsStore& m_defaults;
    const Clock& m_clock;
    int m_cacheGeneration = 0;
    bool m_cacheWipeInFlight = false;
    bool m_cacheWipeRequested = false;
    bool m_cacheDegraded = false;
    bool m_wipeOwed = false;
    std::optional<qint64> m_cacheRetryAt;
    std::optional<QString> m_storageError;
};

} // namespace zelmor
