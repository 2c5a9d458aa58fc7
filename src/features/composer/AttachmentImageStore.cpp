/*
 * Turns attachment bytes into decoded images and keeps recent ones in a least-recently-used cache.
 * A load looks in the cache, then among the missing keys, then for a fetch already running for the
 * key, and last starts a new fetch through the loader. The fetch itself writes the decoded image
 * to the cache, while load records a missing key and removes the in-flight entry. Both can resume
 * after the store was cleared or destroyed, so they check the token or the QPointer before
 * touching members again.
 */
#include "features/composer/AttachmentImageStore.h"

#include "features/composer/AttachmentPayload.h"
#include "networking/APIError.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/qtconcurrenttask.h>

#include <limits>

namespace zelmor {

AttachmentImageStore::AttachmentImageStore(qint64 totalCostLimit, int countLimit, int missingLimit, QObject* parent)
    : QObject(parent)
    , m_totalCostLimit(totalCostLimit)
    , m_countLimit(countLimit)
    , m_missingLimit(missingLimit)
{ }

AttachmentImageStore::~AttachmentImageStore()
{
    // A running fetch holds a QPointer and a token, so it may finish after the store is gone;
    // cancelling lets it stop before decoding.
    for (auto& flight : m_inFlight)
        flight.cancel.cancel();
}

void AttachmentImageStore::setLoader(SimpleLoader loader)
{
    if (!loader) {
        m_loader = nullptr;
        return;
    }
    // The wrapper drops the token, so cancelling does not reach such a loader; fetch notices it
    // once the bytes arrive.
    m_loader = [loader = std::move(loader)](
                   QString nameSpace, QString identifier, CancellationToken) -> QCoro::Task<QByteArray> {
        return loader(std::move(nameSpace), std::move(identifier));
    };
}

QString AttachmentImageStore::key(const QString& nameSpace, const QString& identifier)
{
    return nameSpace + QLatin1Char('/') + identifier;
}

qint64 AttachmentImageStore::decodedCost(const QImage& image, qint64 fallbackBytes)
{
    const qint64 width = image.isNull() ? 0 : image.width();
    const qint64 height = image.isNull() ? 0 : image.height();
    qint64 cost = fallbackBytes;
    // Dividing the maximum first keeps the products from overflowing. A 1000 × 500 image costs
    // 2,000,000; a null one costs fallbackBytes, or 1 if that is 0 or less.
    if (width > 0 && height > 0 && width <= std::numeric_limits<qint64>::max() / height
        && width * height <= std::numeric_limits<qint64>::max() / 4)
        cost = width * height * 4;
    return std::max<qint64>(1, cost);
}

QImage AttachmentImageStore::cachedImage(const QString& key)
{
    const auto found = m_cache.constFind(key);
    if (found == m_cache.constEnd())
        return {};
    // A hit moves the key to the end of the order, so a mere lookup changes which entry evict
    // drops next.
    m_cacheOrder.removeOne(key);
    m_cacheOrder.append(key);
    return found->image;
}

void AttachmentImageStore::insertCached(const QString& key, const QImage& image, qint64 cost)
{
    if (image.isNull())
        return;
    // Replacing an entry first takes back its old cost: with a total of 100, swapping a cost of 30
    // for 50 gives 120, not 150.
    if (const auto old = m_cache.constFind(key); old != m_cache.constEnd()) {
        m_totalCost -= old->cost;
        m_cacheOrder.removeOne(key);
    }
    const qint64 entryCost = std::max<qint64>(1, cost);
    m_cache.insert(key, { image, entryCost });
    m_cacheOrder.append(key);
    m_totalCost += entryCost;
    evict();
}

void AttachmentImageStore::evict()
{
    // The newest entry stays even when it alone exceeds the cost limit, so a
    // large image just stored can still be shown once.
    while (m_cacheOrder.size() > 1
        && (m_totalCost > m_totalCostLimit || (m_countLimit > 0 && m_cacheOrder.size() > m_countLimit))) {
        // A count limit of 0 or less means no count limit, while the cost limit applies as it
        // stands.
        const QString oldest = m_cacheOrder.takeFirst();
        m_totalCost -= m_cache.take(oldest).cost;
    }
}

bool AttachmentImageStore::storeImage(const QString& nameSpace, const QString& identifier, const QByteArray& bytes)
{
    // Decodes on the calling thread, unlike fetch, which hands this to a worker.
    const QImage image = decodeAttachmentImage(bytes);
    if (image.isNull())
        return false;
    const QString imageKey = key(nameSpace, identifier);
    insertCached(imageKey, image, decodedCost(image, bytes.size()));
    forgetMissing(imageKey);
    return true;
}

void AttachmentImageStore::forgetMissing(const QString& key)
{
    if (m_missing.remove(key))
        m_missingOrder.removeAll(key);
}

void AttachmentImageStore::rememberMissing(const QString& key)
{
    if (m_missingLimit <= 0)
        return;
    if (m_missing.contains(key))
        return;
    m_missing.insert(key);
    // With a limit of 2 and keys a, b remembered, adding c drops a and leaves b, c.
    const bool full = m_missingOrder.size() >= m_missingLimit;
    m_missingOrder.append(key);
    if (full)
        m_missing.remove(m_missingOrder.takeFirst());
}

void AttachmentImageStore::clear()
{
    // A fetch still suspended sees its cancelled token and does not put an image into the emptied
    // cache.
    for (auto& flight : m_inFlight)
        flight.cancel.cancel();
    m_inFlight.clear();
    m_missing.clear();
    m_missingOrder.clear();
    m_cache.clear();
    m_cacheOrder.clear();
    m_totalCost = 0;
}

QCoro::Task<QImage> AttachmentImageStore::load(QString nameSpace, QString identifier)
{
    const QString imageKey = key(nameSpace, identifier);
    if (QImage cached = cachedImage(imageKey); !cached.isNull())
        co_return cached;
    if (m_missing.contains(imageKey))
        co_return QImage();
    if (const auto running = m_inFlight.constFind(imageKey); running != m_inFlight.constEnd()) {
        // The task handle is copied because the map entry can be erased while this call waits.
        const SharedTask<LoadOutcome> joined = running->task;
        const LoadOutcome outcome = co_await joined.result();
        co_return outcome.kind == LoadOutcome::Kind::loaded ? outcome.image : QImage();
    }
    if (!m_loader)
        co_return QImage();

    QPointer<AttachmentImageStore> self(this);
    CancellationSource cancel;
    const SharedTask<LoadOutcome> task
        = SharedTask<LoadOutcome>::start(fetch(self, m_loader, nameSpace, identifier, imageKey, cancel.token()));
    m_inFlight.insert(imageKey, { task, cancel });
    const LoadOutcome outcome = co_await task.result();
    if (!self)
        co_return QImage();
    // After a clear, a newer load may have registered its own fetch under the same key; comparing
    // the tasks leaves that entry in place.
    if (const auto entry = m_inFlight.constFind(imageKey); entry != m_inFlight.constEnd() && entry->task == task)
        m_inFlight.erase(entry);
    switch (outcome.kind) {
    case LoadOutcome::Kind::loaded:
        co_return outcome.image;
    case LoadOutcome::Kind::missing:
        // A fetch cancelled by `clear` remembers nothing.
        if (!cancel.isCancelled())
            rememberMissing(imageKey);
        co_return QImage();
    case LoadOutcome::Kind::transient:
        break;
    }
    co_return QImage();
}

QCoro::Task<AttachmentImageStore::LoadOutcome> AttachmentImageStore::fetch(QPointer<AttachmentImageStore> self,
    Loader loader, QString nameSpace, QString identifier, QString key, CancellationToken token)
{
    using Kind = LoadOutcome::Kind;
    QByteArray bytes;
    try {
        // The loader is a copy in this coroutine's frame, so setLoader can replace the store's one
        // while the request runs.
        QCoro::Task<QByteArray> request = loader(nameSpace, identifier, token);
        bytes = co_await std::move(request);
    } catch (const APIError& error) {
        // These two statuses are taken as proof that there is no image; other errors stay
        // transient, so a later load asks again.
        if (error.kind() == APIError::Kind::http && (error.status() == 404 || error.status() == 410))
            co_return LoadOutcome { Kind::missing, {} };
        co_return LoadOutcome { Kind::transient, {} };
    } catch (...) {
        co_return LoadOutcome { Kind::transient, {} };
    }
    if (token.isCancelled())
        co_return LoadOutcome { Kind::transient, {} };

    QFuture<QImage> decoding = QtConcurrent::task([bytes] { return decodeAttachmentImage(bytes); })
                                   .withPriority(QThread::HighPriority)
                                   .spawn();
    const QImage image = co_await decoding;
    // Bytes that arrive but do not decode, empty ones included, count as missing and not as a
    // failure to retry.
    if (image.isNull())
        co_return LoadOutcome { Kind::missing, {} };
    // Checked again because clear or the destructor may have run during decoding.
    if (!self || token.isCancelled())
        co_return LoadOutcome { Kind::transient, {} };
    self->insertCached(key, image, decodedCost(image, bytes.size()));
    self->forgetMissing(key);
    co_return LoadOutcome { Kind::loaded, image };
}

} // namespace zelmor
