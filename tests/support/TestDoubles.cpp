/*
 * Reads, saves and removals lock one mutex, log the call, then throw the scripted failure if one
 * is set, so a failed call is still logged and leaves the items unchanged. The two getters copy
 * under the same lock.
 */
#include "TestDoubles.h"

namespace zelmor::test {

QString MemoryCredentialStore::read(const QString& account) const
{
    QMutexLocker lock(&m_mutex);
    m_log.append(QStringLiteral("read:") + account);
    if (readFailure)
        throw *readFailure;
    const auto it = m_items.constFind(account);
    if (it == m_items.constEnd())
        throw KeychainError::notFound();
    // An account saved with an empty string is present, so it reads as invalid data rather than
    // not found.
    if (it->isEmpty())
        throw KeychainError::invalidData();
    return *it;
}

void MemoryCredentialStore::save(const QString& value, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    m_log.append(QStringLiteral("save:") + account);
    if (saveFailure)
        throw *saveFailure;
    m_items.insert(account, value);
}

void MemoryCredentialStore::remove(const QString& account)
{
    QMutexLocker lock(&m_mutex);
    m_log.append(QStringLiteral("remove:") + account);
    if (removeFailure)
        throw *removeFailure;
    m_items.remove(account);
}

QMap<QString, QString> MemoryCredentialStore::items() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

QStringList MemoryCredentialStore::log() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

} // namespace zelmor::test
