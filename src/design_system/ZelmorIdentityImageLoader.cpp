/*
 * Fetches pictures over the network, decodes them to a small size and hands them to whoever asked.
 * `load` answers from `m_cache` or joins the entry in `m_pending` for that address, so one request
 * serves all who wait for it. `start` opens the request and gathers its bytes in that entry;
 * `finish` removes the entry, stores a decoded picture and runs the waiters. Failures reach
 * `finish` too, from the finished handler or early through `giveUp`. Both tables use the fully
 * encoded address as their key.
 */
#include "design_system/ZelmorIdentityImageLoader.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace zelmor {

ZelmorIdentityImageLoader& ZelmorIdentityImageLoader::shared()
{
    // Created on first use and never deleted, so its destructor does not run while the program
    // shuts down.
    static ZelmorIdentityImageLoader* loader = new ZelmorIdentityImageLoader();
    return *loader;
}

ZelmorIdentityImageLoader::ZelmorIdentityImageLoader(QObject* parent)
    : QObject(parent)
{
    // Each picture costs at least its share of the byte budget, so the byte
    // limit also keeps the count at or under `cacheMaxCount`.
    m_cache.setMaxCost(cacheMaxBytes);
}

ZelmorIdentityImageLoader::~ZelmorIdentityImageLoader()
{
    // Replies made by a manager set from outside would outlive the loader, so each is cut off and
    // released here. Waiters still pending are dropped without a call.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->reply) {
            it->reply->disconnect(this);
            it->reply->deleteLater();
        }
    }
}

void ZelmorIdentityImageLoader::setNetworkAccessManager(QNetworkAccessManager* manager)
{
    // Affects later requests only; a running reply stays with the manager that made it.
    m_manager = manager;
}

QNetworkAccessManager* ZelmorIdentityImageLoader::manager()
{
    if (m_manager)
        return m_manager;
    if (!m_ownManager)
        m_ownManager = new QNetworkAccessManager(this);
    return m_ownManager;
}

std::optional<QImage> ZelmorIdentityImageLoader::cached(const QUrl& url) const
{
    if (const QImage* image = m_cache.object(url.toString(QUrl::FullyEncoded)))
        return *image;
    return std::nullopt;
}

void ZelmorIdentityImageLoader::clearCache()
{
    m_cache.clear();
}

void ZelmorIdentityImageLoader::load(const QUrl& url, QObject* context, Completion completion)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    // Holds the context weakly, so every delivery below first checks that the receiver is still
    // alive. A null context means the completion never runs.
    auto deliver
        = [context = QPointer<QObject>(context), completion = std::move(completion)](std::optional<QImage> image) {
              if (context)
                  completion(std::move(image));
          };
    if (std::optional<QImage> image = cached(url)) {
        // A cached picture also goes through the event loop, which keeps the completion out of
        // this call.
        QTimer::singleShot(0, this, [deliver, image] { deliver(image); });
        return;
    }
    // Pictures come from outside: only https is ever requested.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        QTimer::singleShot(0, this, [deliver] { deliver(std::nullopt); });
        return;
    }
    // Creates the entry for the first caller and finds it for later ones. A reply already set
    // means that a request is under way and the new waiter only has to join it.
    Pending& pending = m_pending[key];
    pending.waiters.append(Waiter { context, [deliver](std::optional<QImage> image) { deliver(std::move(image)); } });
    if (pending.reply)
        return;
    start(url);
}

void ZelmorIdentityImageLoader::start(const QUrl& url)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Manual keeps the manager's cookies out of the request and does not store those of the
    // answer.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Accept", "image/*");

    QNetworkReply* reply = manager()->get(request);
    m_pending[key].reply = reply;

    auto tooLarge = [this, key, reply] { giveUp(key, reply); };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, tooLarge] {
        // A declared length over the limit ends the load before the body arrives. Without that
        // header, the count in the readyRead handler decides.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBytes)
            tooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, key, reply, tooLarge] {
        auto it = m_pending.find(key);
        if (it == m_pending.end() || it->failed)
            return;
        // Reads at most one byte past the limit, enough to prove an excess without holding more.
        // With a limit of 100 and 90 bytes held, it reads up to 11; reaching 101 ends the load.
        it->bytes += reply->read(m_maxBytes + 1 - it->bytes.size());
        if (it->bytes.size() > m_maxBytes || reply->bytesAvailable() > 0)
            tooLarge();
    });
    // A child of the reply, so it goes with it. It is not restarted by progress, so it bounds the
    // whole transfer and not just a stall.
    QTimer* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, key, reply] { giveUp(key, reply); });
    timer->start(m_timeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, key, reply] {
        reply->deleteLater();
        auto it = m_pending.find(key);
        if (it == m_pending.end() || it->reply != reply)
            return;
        if (!it->failed && reply->error() == QNetworkReply::NoError)
            it->bytes += reply->read(m_maxBytes + 1 - it->bytes.size());
        // The status is 0 when the reply carries no HTTP status; the error check alone then
        // decides.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = !it->failed && reply->error() == QNetworkReply::NoError
            && (status == 0 || (status >= 200 && status < 300)) && it->bytes.size() <= m_maxBytes;
        if (!ok) {
            finish(key, std::nullopt);
            return;
        }
        finish(key, decode(it->bytes));
    });
}

void ZelmorIdentityImageLoader::giveUp(const QString& key, QNetworkReply* reply)
{
    // Only the reply that still owns the entry may end it. A second call finds no entry, or one
    // with a newer reply, and does nothing.
    const auto it = m_pending.constFind(key);
    if (it == m_pending.constEnd() || it->reply != reply)
        return;
    // The reply is deleted, never aborted: Qt may already have queued the
    // error that ends it, and an abort would report a second one. Deleting
    // it ends its transfer.
    reply->disconnect(this);
    reply->deleteLater();
    finish(key, std::nullopt);
}

std::optional<QImage> ZelmorIdentityImageLoader::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxDownloadBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(decodedAllocationLimitMB);
    reader.setAutoTransform(true);
    // The size is checked before any pixels are decoded. The side limit alone would not bound
    // memory: 4096 by 4096 at four bytes a pixel is 64 MB, above the allocation limit.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maxDecodedSide || size.height() > maxDecodedSide)
        return std::nullopt;
    // A 1024 by 512 picture is read as 256 by 128; smaller ones are not enlarged.
    if (std::max(size.width(), size.height()) > storedSide)
        reader.setScaledSize(size.scaled(storedSide, storedSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > storedSide)
        image = image.scaled(storedSide, storedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void ZelmorIdentityImageLoader::finish(const QString& key, std::optional<QImage> image)
{
    // The entry is taken out before any waiter runs, so a completion may call `load` for the same
    // address again without touching the list walked below.
    Pending pending = m_pending.take(key);
    if (image) {
        // The least cost is 16 MB / 256 = 65536 bytes. A full 256 by 256 picture at four bytes a
        // pixel costs 262144, so 64 of those fill the cache.
        const qint64 bytes = std::max<qint64>(image->sizeInBytes(), cacheMaxBytes / cacheMaxCount);
        m_cache.insert(key, new QImage(*image), bytes);
    }
    for (const Waiter& waiter : pending.waiters) {
        if (waiter.context)
            waiter.completion(image);
    }
}

} // namespace zelmor
