#pragma once

#include "app/SharedTask.h"
#include "features/terminals/CachedTerminalSession.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class DefaultsStore;
class KeychainThread;

// The terminals of each cache scope (origin, user, organisation and
// worktree), with the last screen of each, sealed with AES-256-GCM in the
// defaults store under a random key per scope that rests only in the
// credential store.
//
// Lives on the GUI thread, which never waits on the keychain: keys are read
// and made through the keychain's thread, and encoding and sealing run on
// the cache's own one-thread pool. Saves, loads, clears, key preparation and
// erasure run one after another in the order they were asked for; a save
// made later always wins over an earlier one still under way.
class TerminalSessionCache final : public QObject {
    Q_OBJECT
public:
    // Sessions kept a scope.
    static constexpr qsizetype maximumSessions = 16;

    // "ZelmorEncryptedTerminalSessions." and the lowercase hex SHA-256 of the scope.
    static QString storageKey(const QString& scope);
    // "terminal-cache-key|" and the scope.
    static QString keyAccount(const QString& scope);
    // The defaults entry listing the scopes that have a key or an entry, so
    // that erasure finds those of earlier runs.
    static QString scopeIndexKey();

    TerminalSessionCache(DefaultsStore& defaults, std::shared_ptr<KeychainThread> keychain, QObject* parent = nullptr);
    ~TerminalSessionCache() override;

    // Reads or makes the scope's key ahead of a load.
    void warmKey(QString scope);
    // Seals the first 16 sessions and stores them, replacing the scope's
    // entry. With `synchronously` and the key at hand the entry is written
    // before this returns; otherwise after the work queued before it.
    void save(QList<CachedTerminalSession> sessions, QString scope, bool synchronously);
    // The scope's sessions (at most 16) once the work queued before has run;
    // empty on any failure. Never makes a key for a scope with no entry.
    QCoro::Task<QList<CachedTerminalSession>> load(QString scope);
    // Removes the scope's entry; its key stays.
    void clear(QString scope);
    // Removes the entry and the key of every scope that starts with one of
    // the prefixes (a signed-out user's), from this run and earlier ones.
    // Those scopes have ended: from this call on nothing is saved, loaded or
    // made for them, and a key that a step begun earlier still stores is
    // removed again, until `reopen` with the same prefix.
    QCoro::Task<> erase(QStringList prefixes);
    // The scopes under these prefixes are in use again (a new sign-in).
    void reopen(const QStringList& prefixes);
    // Returns once everything asked for before it has run.
    QCoro::Task<> drained();

private:
    using Operation = std::function<QCoro::Task<>()>;

    SharedTask<bool> enqueue(Operation operation);
    static QCoro::Task<bool> runAfter(
        QPointer<TerminalSessionCache> self, SharedTask<bool> previous, Operation operation);
    QCoro::Task<std::optional<QByteArray>> obtainKey(QString scope);
    QCoro::Task<> warmQueued(QString scope);
    QCoro::Task<> saveQueued(QList<CachedTerminalSession> sessions, QString scope, quint64 revision);
    QCoro::Task<> loadQueued(QString scope, std::shared_ptr<QList<CachedTerminalSession>> result);
    QCoro::Task<> clearQueued(QString scope, quint64 revision);
    QCoro::Task<> eraseQueued(QStringList prefixes);
    void write(const QString& scope, quint64 revision, const QByteArray& box);
    bool superseded(const QString& scope, quint64 revision) const;
    void rememberScope(const QString& scope);
    bool ended(const QString& scope) const;

    DefaultsStore& m_defaults;
    std::shared_ptr<KeychainThread> m_keychain;
    // Keys loaded or made in this run, by scope (GUI thread only).
    QHash<QString, QByteArray> m_keys;
    // The revision of the last write or removal of each scope's entry.
    QHash<QString, quint64> m_written;
    quint64 m_revision = 0;
    // Prefixes of the scopes an erasure ended.
    QStringList m_ended;
    SharedTask<bool> m_tail;
    QThreadPool m_pool;
};

} // namespace zelmor
