#pragma once

// An in-memory cache of decoded images keyed by a namespace and an identifier
// (organisation id / attachment id), filled on demand by a loader that fetches
// the bytes. One fetch per key at a time however many views ask; keys known to
// have no image are remembered, up to a limit, and cost no request; transient
// failures are not remembered, so the next request tries again. Decoding runs
// off the GUI thread. Confined to the GUI thread.

#include "app/SharedTask.h"
#include "core/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>

namespace zelmor {

class AttachmentImageStore : public QObject {
    Q_OBJECT
public:
    // Fetches an image's bytes: (namespace, identifier, cancellation) → bytes.
    using Loader = std::function<QCoro::Task<QByteArray>(QString, QString, CancellationToken)>;
    // The model's loaders take no cancellation token.
    using SimpleLoader = std::function<QCoro::Task<QByteArray>(QString, QString)>;

    // The result of one fetch.
    struct LoadOutcome {
        enum class Kind { loaded, missing, transient };
        Kind kind = Kind::transient;
        QImage image; // loaded
    };

    AttachmentImageStore(qint64 totalCostLimit, int countLimit, int missingLimit, QObject* parent = nullptr);
    ~AttachmentImageStore() override;

    void setLoader(Loader loader) { m_loader = std::move(loader); }
    void setLoader(SimpleLoader loader);
    bool hasLoader() const { return static_cast<bool>(m_loader); }

    // "namespace/identifier", joined without escaping.
    static QString key(const QString& nameSpace, const QString& identifier);

    // The cached image, else the result of a fetch; null when the image does
    // not exist, the fetch failed or no loader is installed.
    QCoro::Task<QImage> load(QString nameSpace, QString identifier);

    // The cache, by key. A null image when nothing is cached.
    QImage cachedImage(const QString& key);
    // Puts an image into the cache under its cost (the least recently used
    // entries leave while a limit is exceeded).
    void insertCached(const QString& key, const QImage& image, qint64 cost);

    // Decodes bytes and caches the image, then forgets the key as missing;
    // false, and no change, when the bytes do not decode.
    bool storeImage(const QString& nameSpace, const QString& identifier, const QByteArray& bytes);
    void forgetMissing(const QString& key);
    void rememberMissing(const QString& key);
    // Cancels every running fetch and empties the cache and the missing keys.
    void clear();

    // width × height × 4 of the bitmap, else the fallback byte count; at least 1.
    static qint64 decodedCost(const QImage& image, qint64 fallbackBytes);

    // Observation.
    bool isMissing(const QString& key) const { return m_missing.contains(key); }
    const QStringList& missingOrder() const { return m_missingOrder; }
    int cachedCount() const { return static_cast<int>(m_cache.size()); }
    qint64 cachedCost() const { return m_totalCost; }
    bool isLoading(const QString& key) const { return m_inFlight.contains(key); }

private:
    struct CacheEntry {
        QImage image;
        qint64 cost = 1;
    };
    struct InFlight {
        SharedTask<LoadOutcome> task;
        CancellationSource cancel;
    };

    static QCoro::Task<LoadOutcome> fetch(QPointer<AttachmentImageStore> self, Loader loader, QString nameSpace,
        QString identifier, QString key, CancellationToken token);
    void evict();

    Loader m_loader;
    // The cache: entries by key, used order oldest first.
    QHash<QString, CacheEntry> m_cache;
    QStringList m_cacheOrder;
    qint64 m_totalCost = 0;
    qint64 m_totalCostLimit;
    int m_countLimit;
    QHash<QString, InFlight> m_inFlight;
    QSet<QString> m_missing;
    QStringList m_missingOrder;
    int m_missingLimit;
};

} // namespace zelmor
