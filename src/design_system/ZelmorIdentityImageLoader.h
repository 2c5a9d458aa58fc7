#pragma once

// Fetches the pictures of identity tiles. Pictures come from outside, so the
// loader is strict: https addresses only, at most `maxDownloadBytes` per
// picture, a time-out per request, a cap on the decoded size, and no redirect
// to another origin. Decoded pictures are kept in a small shared cache.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace zelmor {

class ZelmorIdentityImageLoader : public QObject {
    Q_OBJECT
public:
    // Limits of one picture.
    static constexpr qint64 maxDownloadBytes = 4 * 1024 * 1024;
    static constexpr int decodedAllocationLimitMB = 32;
    static constexpr int maxDecodedSide = 4096;
    // Pictures are kept at most this large on their longest side.
    static constexpr int storedSide = 256;
    static constexpr int defaultTimeoutMs = 15'000;
    // Cache limits: count and bytes.
    static constexpr int cacheMaxCount = 256;
    static constexpr qint64 cacheMaxBytes = 16 * 1024 * 1024;

    // Called once with the picture, or with nothing when it cannot be had.
    using Completion = std::function<void(std::optional<QImage>)>;

    static ZelmorIdentityImageLoader& shared();

    explicit ZelmorIdentityImageLoader(QObject* parent = nullptr);
    ~ZelmorIdentityImageLoader() override;

    // The network access used for pictures (not owned); none means a manager of
    // the loader's own.
    void setNetworkAccessManager(QNetworkAccessManager* manager);
    void setTimeoutMs(int milliseconds) { m_timeoutMs = milliseconds; }
    // A tighter cap than `maxDownloadBytes` for the pictures of this loader.
    void setMaxBytes(qint64 bytes) { m_maxBytes = std::min(bytes, maxDownloadBytes); }
    qint64 maxBytes() const { return m_maxBytes; }
    int timeoutMs() const { return m_timeoutMs; }

    // Starts (or joins) the load of `url`. The completion runs later on this
    // thread, never from inside this call, and not at all once `context` is gone.
    void load(const QUrl& url, QObject* context, Completion completion);

    std::optional<QImage> cached(const QUrl& url) const;
    void clearCache();

    // Decodes picture bytes under the limits above; nothing when they are not
    // a picture or too large.
    static std::optional<QImage> decode(const QByteArray& bytes);

private:
    struct Waiter {
        QPointer<QObject> context;
        Completion completion;
    };
    struct Pending {
        QPointer<QNetworkReply> reply;
        QByteArray bytes;
        QList<Waiter> waiters;
        bool failed = false;
    };

    QNetworkAccessManager* manager();
    void start(const QUrl& url);
    // Ends the load of `key` by `reply` as failed, before the reply ends.
    void giveUp(const QString& key, QNetworkReply* reply);
    void finish(const QString& key, std::optional<QImage> image);

    QPointer<QNetworkAccessManager> m_manager;
    QNetworkAccessManager* m_ownManager = nullptr;
    int m_timeoutMs = defaultTimeoutMs;
    qint64 m_maxBytes = maxDownloadBytes;
    QHash<QString, Pending> m_pending;
    mutable QCache<QString, QImage> m_cache;
};

} // namespace zelmor
