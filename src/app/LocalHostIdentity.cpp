/*
 * Decides whether a worker runs on this machine and, if so, where its worktree's folder is. The
 * host id is read from a file under the home directory, checked, and remembered for the whole
 * process behind a mutex. It is compared with the id a worker advertises, and a folder URL is
 * built only after that match. A failed check yields none or false.
 */
#include "app/LocalHostIdentity.h"

#include "app/LocalWorktreeFiles.h"
#include "core/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace zelmor {

namespace {

// The result of the last reading of the host-id file and when it was taken.
struct HostIdMemo {
    // None here means the file gave no valid id, while an empty HostIdCache::memo means no reading
    // is held.
    std::optional<QString> value;
    qint64 readAtMs = 0;
};

struct HostIdCache {
    QMutex lock;
    std::optional<HostIdMemo> memo;
};

HostIdCache& hostIdCache()
{
    static HostIdCache cache;
    return cache;
}

bool isHostIdCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

} // namespace

std::optional<QString> LocalHostIdentity::current(qint64 nowMs)
{
    HostIdCache& cache = hostIdCache();
    {
        const QMutexLocker locker(&cache.lock);
        // A memo read "in the future" (the clock was set back) is stale.
        if (cache.memo && nowMs >= cache.memo->readAtMs && nowMs - cache.memo->readAtMs < readingLifetimeMs)
            return cache.memo->value;
    }
    // Read without the lock; two callers may both read, and the later store wins.
    std::optional<QString> value = readHostIdFile(hostIdFilePath());
    const QMutexLocker locker(&cache.lock);
    // A failed reading is kept too, so a missing file isn't reopened on each call; a file created
    // later is noticed once readingLifetimeMs has passed or resetCache has run.
    cache.memo = HostIdMemo { value, nowMs };
    return value;
}

std::optional<QString> LocalHostIdentity::current()
{
    return current(SystemClock::shared().nowMilliseconds());
}

std::optional<QString> LocalHostIdentity::validHostId(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Every valid character is ASCII, so each is one user-perceived character
    // and the length below counts them; anything else fails the walk anyway.
    if (trimmed.size() < shortestHostId || trimmed.size() > longestHostId)
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (!isHostIdCharacter(c))
            return std::nullopt;
    }
    return trimmed;
}

std::optional<QString> LocalHostIdentity::readHostIdFile(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(fileByteLimit);
    // Taken before close(), which can reset the error. Otherwise a failed read could pass for a
    // short or empty file.
    const bool failed = file.error() != QFileDevice::NoError;
    file.close();
    if (failed || !isStrictUtf8(bytes))
        return std::nullopt;
    return validHostId(QString::fromUtf8(bytes));
}

void LocalHostIdentity::resetCache()
{
    HostIdCache& cache = hostIdCache();
    const QMutexLocker locker(&cache.lock);
    cache.memo.reset();
}

QString LocalHostIdentity::hostIdFilePath()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".zelmor/host-id"));
}

bool isLocalWorkerHost(const QString& hostId, qint64 nowMs)
{
    const std::optional<QString> own = LocalHostIdentity::current(nowMs);
    if (!own)
        return false;
    // The advertised id gets the same trimming and checks as the own one, so surrounding
    // whitespace doesn't matter but letter case does.
    const std::optional<QString> advertised = LocalHostIdentity::validHostId(hostId);
    return advertised && *advertised == *own;
}

std::optional<QUrl> localWorktreeDirectory(
    const Worktree& worktree, const std::optional<WorkerInfo>& worker, qint64 nowMs)
{
    if (!worker || worker->id != worktree.workerId)
        return std::nullopt;
    if (!worker->capabilities || !worker->capabilities->loopbackTransport)
        return std::nullopt;
    const LoopbackTransportDescriptor& loopback = *worker->capabilities->loopbackTransport;
    if (!loopback.hostId || !isLocalWorkerHost(*loopback.hostId, nowMs))
        return std::nullopt;
    if (!loopback.worktreesRoot || !loopback.worktreesRoot->startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString& id = worktree.id;
    // The id must be one plain folder name: with root /srv/w, an id of ".." would lead to /srv,
    // and a slash would reach another level.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/'))
        || id.contains(QChar(u'\0')))
        return std::nullopt;

    QString root = *loopback.worktreesRoot;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QString folder = root + id + QLatin1Char('/');

    // A worktree folder that is a link to somewhere outside the root is not the worktree's.
    const QFileInfo info(folder.chopped(1));
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to bring it
    // in here, where its empty canonical path is refused. A folder that isn't there yet skips this
    // and still gets a URL.
    if (info.exists() || info.isSymLink()) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        const QString canonicalFolder = info.canonicalFilePath();
        if (canonicalRoot.isEmpty() || canonicalFolder.isEmpty())
            return std::nullopt;
        // The closing slash keeps /srv/w2/a from passing for root /srv/w, and also refuses a link
        // to the root itself.
        const QString prefix
            = canonicalRoot.endsWith(QLatin1Char('/')) ? canonicalRoot : canonicalRoot + QLatin1Char('/');
        if (!canonicalFolder.startsWith(prefix))
            return std::nullopt;
    }
    return QUrl::fromLocalFile(folder);
}

} // namespace zelmor
