#pragma once

#include "auth/CredentialStore.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <optional>

namespace zelmor::test {

// A credential store that keeps its secrets in memory. A failure can be
// scripted for every operation (a keychain that does not answer, …).
class MemoryCredentialStore final : public CredentialStore {
public:
    QString read(const QString& account) const override;
    void save(const QString& value, const QString& account) override;
    void remove(const QString& account) override;

    // Every later operation of that kind fails with `error` until cleared.
    std::optional<KeychainError> readFailure;
    std::optional<KeychainError> saveFailure;
    std::optional<KeychainError> removeFailure;

    QMap<QString, QString> items() const;
    // Operations in the order they were called: "read:acct", "save:acct", "remove:acct".
    QStringList log() const;

private:
    mutable QMutex m_mutex;
    QMap<QString, QString> m_items;
    mutable QStringList m_log;
};

// A defaults store in memory.
class MemoryDefaultsStore final : public DefaultsStore {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }
    QStringList keys() const override { return m_values.keys(); }
    void sync() override { ++syncCount; }

    int syncCount = 0;

private:
    QMap<QString, QVariant> m_values;
};

// A clock that moves only when told.
class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 nowMilliseconds = 1'700'000'000'000)
        : m_now(nowMilliseconds)
    { }
    qint64 nowMilliseconds() const override { return m_now; }
    void set(qint64 nowMilliseconds) { m_now = nowMilliseconds; }
    void advance(qint64 milliseconds) { m_now += milliseconds; }

private:
    qint64 m_now;
};

} // namespace zelmor::test
