/*
 * Chains each request behind the one before it as a coroutine, so a step begins only when its
 * predecessor has finished or failed. A save gets the scope's key from memory, the keychain or
 * fresh random bytes, seals the encoded sessions on the pool and writes the box to the defaults
 * store; a load goes the other way. Only a synchronous save with its key in memory passes the
 * queue, and the revisions in `m_written` settle which write stands. A step can outlive the cache
 * while suspended, so steps that use members after a `co_await` first check a `QPointer` to it.
 */
#include "features/terminals/TerminalSessionCache.h"

#include "auth/DeviceCrypto.h"
#include "auth/KeychainThread.h"
#include "core/CryptoError.h"
#include "core/DefaultsStore.h"
#include "core/GuiThread.h"
#include "features/terminals/TerminalCacheCrypto.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

namespace zelmor {

namespace {

Q_LOGGING_CATEGORY(terminalCacheLog, "zelmor.terminals.cache", QtWarningMsg)

std::optional<QByteArray> sealSessions(const QByteArray& key, const QList<CachedTerminalSession>& sessions)
{
    return terminal_cache_crypto::seal(key, CachedTerminalSession::encodeList(sessions));
}

std::optional<QList<CachedTerminalSession>> openSessions(const QByteArray& key, const QByteArray& box)
{
    const std::optional<QByteArray> plaintext = terminal_cache_crypto::open(key, box);
    if (!plaintext)
        return std::nullopt;
    return CachedTerminalSession::decodeList(*plaintext);
}

} // namespace

QString TerminalSessionCache::storageKey(const QString& scope)
{
    // The digest gives every scope a name of the same length but cannot be turned back into the
    // scope, so erasure by prefix has to work from the list under `scopeIndexKey`.
    return QStringLiteral("ZelmorEncryptedTerminalSessions.")
        + QString::fromLatin1(QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString TerminalSessionCache::keyAccount(const QString& scope)
{
    return QStringLiteral("terminal-cache-key|") + scope;
}

QString TerminalSessionCache::scopeIndexKey()
{
    return QStringLiteral("ZelmorTerminalCacheScopes");
}

TerminalSessionCache::TerminalSessionCache(
    DefaultsStore& defaults, std::shared_ptr<KeychainThread> keychain, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_keychain(std::move(keychain))
{
    ZELMOR_ASSERT_GUI_THREAD();
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("zelmorapp.terminal-session-cache"));
}

TerminalSessionCache::~TerminalSessionCache()
{
    m_pool.waitForDone();
}

SharedTask<bool> TerminalSessionCache::enqueue(Operation operation)
{
    // The new step waits for the old tail and becomes the tail itself: after a save and then a
    // load, the load waits for the save, and the next request waits for the load.
    m_tail = SharedTask<bool>::start(runAfter(this, m_tail, std::move(operation)));
    return m_tail;
}

QCoro::Task<bool> TerminalSessionCache::runAfter(
    QPointer<TerminalSessionCache> self, SharedTask<bool> previous, Operation operation)
{
    // The first step has no predecessor to wait for. An exception from an earlier step is
    // swallowed here, as otherwise one failure would fail everything queued behind it.
    if (previous.isValid()) {
        try {
            co_await previous.result();
        } catch (...) { }
    }
    // The operation holds the cache: it runs only while the cache is there.
    if (!self)
        co_return false;
    try {
        co_await operation();
    } catch (...) {
        qCWarning(terminalCacheLog) << "a terminal cache step failed";
    }
    // True says that the operation was run, even if it threw; false says that the cache was gone
    // before its turn.
    co_return true;
}

QCoro::Task<> TerminalSessionCache::drained()
{
    SharedTask<bool> done = enqueue([]() -> QCoro::Task<> { co_return; });
    co_await done.result();
}

bool TerminalSessionCache::superseded(const QString& scope, quint64 revision) const
{
    // Revisions start at 1, so the default 0 for a scope without a record supersedes nothing. If
    // save 3 is still queued when synchronous save 4 writes, 4 > 3 makes save 3 give up; an equal
    // revision passes.
    return m_written.value(scope, 0) > revision;
}

bool TerminalSessionCache::ended(const QString& scope) const
{
    for (const QString& prefix : m_ended) {
        if (scope.startsWith(prefix))
            return true;
    }
    return false;
}

void TerminalSessionCache::reopen(const QStringList& prefixes)
{
    // Only an equal prefix is lifted: a scope stays ended while any other prefix in the list still
    // matches it.
    for (const QString& prefix : prefixes)
        m_ended.removeAll(prefix);
}

void TerminalSessionCache::rememberScope(const QString& scope)
{
    QStringList scopes = m_defaults.value(scopeIndexKey()).toStringList();
    if (scopes.contains(scope))
        return;
    scopes.append(scope);
    m_defaults.setValue(scopeIndexKey(), scopes);
}

void TerminalSessionCache::write(const QString& scope, quint64 revision, const QByteArray& box)
{
    // Checked again at the last moment, because a synchronous save may have written a newer entry
    // while this one waited for its key or its sealing.
    if (superseded(scope, revision))
        return;
    m_written.insert(scope, revision);
    rememberScope(scope);
    m_defaults.setValue(storageKey(scope), box);
}

QCoro::Task<std::optional<QByteArray>> TerminalSessionCache::obtainKey(QString scope)
{
    if (ended(scope))
        co_return std::nullopt;
    if (const auto found = m_keys.constFind(scope); found != m_keys.constEnd())
        co_return *found;
    QPointer<TerminalSessionCache> self(this);
    // A reference of its own keeps the keychain thread object alive through the waits below, even
    // if the cache is destroyed meanwhile.
    const std::shared_ptr<KeychainThread> keychain = m_keychain;
    const QString account = keyAccount(scope);
    try {
        QCoro::Task<QString> reading = keychain->read(account);
        const QString text = co_await std::move(reading);
        // Strict decoding turns text with stray characters into a failure instead of skipping
        // them, and the size check then refuses a key of the wrong length.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && (*decoded).size() == terminal_cache_crypto::keyBytes) {
            // `erase` marks its prefixes at once, without queueing, so the scope may have ended
            // during the read.
            if (!self || ended(scope))
                co_return std::nullopt;
            m_keys.insert(scope, *decoded);
            co_return *decoded;
        }
        // Not a key: replaced below.
    } catch (const KeychainError& error) {
        // Only an absent or malformed item is replaced; any other answer of
        // the keychain leaves the scope without a key (nothing saved or read).
        if (error.kind() != KeychainError::Kind::notFound && error.kind() != KeychainError::Kind::invalidData)
            co_return std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
    if (!self || ended(scope))
        co_return std::nullopt;
    QByteArray key;
    try {
        key = secureRandomBytes(terminal_cache_crypto::keyBytes);
    } catch (const CryptoError&) {
        co_return std::nullopt;
    }
    // The key is handed out only after the keychain has stored it. Entries sealed under a key that
    // was never stored could not be opened in a later run.
    try {
        QCoro::Task<> saving = keychain->save(QString::fromLatin1(key.toBase64()), account);
        co_await std::move(saving);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    // The erasure waiting behind this step looks for scopes in the index, `m_keys` and
    // `m_written`. A scope getting its first key may be in none of them, so the key is removed
    // here, and listed if that fails.
    if (ended(scope)) {
        // The scope ended while the key was being stored: it goes again.
        try {
            QCoro::Task<> removal = keychain->remove(account);
            co_await std::move(removal);
        } catch (...) {
            if (self)
                rememberScope(scope);
        }
        co_return std::nullopt;
    }
    rememberScope(scope);
    m_keys.insert(scope, key);
    co_return key;
}

void TerminalSessionCache::warmKey(QString scope)
{
    enqueue([this, scope] { return warmQueued(scope); });
}

QCoro::Task<> TerminalSessionCache::warmQueued(QString scope)
{
    // The key itself is dropped; what counts is that `obtainKey` leaves it in `m_keys`, where a
    // synchronous save can find it.
    QCoro::Task<std::optional<QByteArray>> obtaining = obtainKey(scope);
    co_await std::move(obtaining);
}

void TerminalSessionCache::save(QList<CachedTerminalSession> sessions, QString scope, bool synchronously)
{
    ZELMOR_ASSERT_GUI_THREAD();
    if (sessions.size() > maximumSessions)
        sessions.resize(maximumSessions);
    if (ended(scope))
        return;
    // The revision is taken when the save is asked for, not when it runs, so the order of requests
    // decides even when a synchronous save overtakes the queue.
    const quint64 revision = ++m_revision;
    if (synchronously) {
        // With the key in memory the sealing runs on the calling thread. If it fails, the earlier
        // entry stays and nothing is queued; without a key the save falls through to the queue.
        if (const auto key = m_keys.constFind(scope); key != m_keys.constEnd()) {
            if (const std::optional<QByteArray> box = sealSessions(*key, sessions))
                write(scope, revision, *box);
            return;
        }
    }
    enqueue([this, sessions, scope, revision] { return saveQueued(sessions, scope, revision); });
}

QCoro::Task<> TerminalSessionCache::saveQueued(QList<CachedTerminalSession> sessions, QString scope, quint64 revision)
{
    QPointer<TerminalSessionCache> self(this);
    if (superseded(scope, revision))
        co_return;
    QCoro::Task<std::optional<QByteArray>> obtaining = obtainKey(scope);
    const std::optional<QByteArray> key = co_await std::move(obtaining);
    if (!self || !key)
        co_return;
    // The job gets copies of the key and the sessions, so it reads no member of the cache from the
    // pool's thread.
    QFuture<std::optional<QByteArray>> sealing
        = QtConcurrent::run(&m_pool, [key = *key, sessions] { return sealSessions(key, sessions); });
    const std::optional<QByteArray> box = co_await sealing;
    if (!self || !box)
        co_return;
    write(scope, revision, *box);
}

QCoro::Task<QList<CachedTerminalSession>> TerminalSessionCache::load(QString scope)
{
    // The queued operation returns no value, so it fills a list shared with this coroutine. The
    // list stays empty when `loadQueued` stops early or never runs.
    auto result = std::make_shared<QList<CachedTerminalSession>>();
    SharedTask<bool> done = enqueue([this, scope, result] { return loadQueued(scope, result); });
    co_await done.result();
    co_return *result;
}

QCoro::Task<> TerminalSessionCache::loadQueued(QString scope, std::shared_ptr<QList<CachedTerminalSession>> result)
{
    QPointer<TerminalSessionCache> self(this);
    // The entry is looked up before the key, since `obtainKey` would make a missing key. If an
    // entry exists but its key is lost, a new key is made, the box fails to open under it and the
    // load is empty.
    const std::optional<QByteArray> box = m_defaults.dataValue(storageKey(scope));
    if (!box)
        co_return;
    QCoro::Task<std::optional<QByteArray>> obtaining = obtainKey(scope);
    const std::optional<QByteArray> key = co_await std::move(obtaining);
    if (!self || !key)
        co_return;
    QFuture<std::optional<QList<CachedTerminalSession>>> opening
        = QtConcurrent::run(&m_pool, [key = *key, box = *box] { return openSessions(key, box); });
    std::optional<QList<CachedTerminalSession>> sessions = co_await opening;
    if (!sessions)
        co_return;
    if (sessions->size() > maximumSessions)
        sessions->resize(maximumSessions);
    *result = std::move(*sessions);
}

void TerminalSessionCache::clear(QString scope)
{
    const quint64 revision = ++m_revision;
    enqueue([this, scope, revision] { return clearQueued(scope, revision); });
}

QCoro::Task<> TerminalSessionCache::clearQueued(QString scope, quint64 revision)
{
    // If clear 5 is still queued when synchronous save 6 writes, the newer entry stays.
    if (superseded(scope, revision))
        co_return;
    m_written.insert(scope, revision);
    m_defaults.remove(storageKey(scope));
    co_return;
}

QCoro::Task<> TerminalSessionCache::erase(QStringList prefixes)
{
    // This runs before the first suspension, so the scopes count as ended as soon as `erase` is
    // called. An empty prefix is skipped because it would match every scope.
    for (const QString& prefix : std::as_const(prefixes)) {
        if (!prefix.isEmpty() && !m_ended.contains(prefix))
            m_ended.append(prefix);
    }
    SharedTask<bool> done = enqueue([this, prefixes] { return eraseQueued(prefixes); });
    co_await done.result();
}

QCoro::Task<> TerminalSessionCache::eraseQueued(QStringList prefixes)
{
    QPointer<TerminalSessionCache> self(this);
    const auto matches = [&](const QString& scope) {
        for (const QString& prefix : prefixes) {
            if (!prefix.isEmpty() && scope.startsWith(prefix))
                return true;
        }
        return false;
    };
    const QStringList indexed = m_defaults.value(scopeIndexKey()).toStringList();
    QStringList scopes;
    // The index brings scopes of earlier runs, while `m_keys` adds those whose key was read from
    // the keychain without being listed.
    for (const QString& scope : indexed + m_keys.keys() + m_written.keys()) {
        if (matches(scope) && !scopes.contains(scope))
            scopes.append(scope);
    }
    QStringList kept;
    for (const QString& scope : indexed) {
        if (!matches(scope))
            kept.append(scope);
    }
    // Saves asked for before the erasure find themselves superseded.
    for (const QString& scope : std::as_const(scopes)) {
        m_written.insert(scope, ++m_revision);
        m_defaults.remove(storageKey(scope));
        m_keys.remove(scope);
    }
    // The index is read, filtered and written back before the first `co_await`, so no
    // `rememberScope` can come in between and have its scope overwritten.
    if (kept.isEmpty())
        m_defaults.remove(scopeIndexKey());
    else
        m_defaults.setValue(scopeIndexKey(), kept);
    const std::shared_ptr<KeychainThread> keychain = m_keychain;
    QStringList failed;
    for (const QString& scope : std::as_const(scopes)) {
        // A failed removal is noted and the loop goes on, so one key the keychain refuses to
        // remove does not keep the others from going.
        try {
            QCoro::Task<> removal = keychain->remove(keyAccount(scope));
            co_await std::move(removal);
        } catch (...) {
            failed.append(scope);
        }
        if (!self)
            co_return;
    }
    // A key the keychain kept stays listed, so the next erasure tries again.
    if (!failed.isEmpty()) {
        qCWarning(terminalCacheLog) << "terminal cache keys could not be removed:" << failed.size();
        for (const QString& scope : std::as_const(failed))
            rememberScope(scope);
    }
}

} // namespace zelmor
