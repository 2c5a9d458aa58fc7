#include "app/CredentialContext.h"

#include <QMutexLocker>

namespace zelmor {

CredentialContext::CredentialContext(
    std::shared_ptr<CredentialStore> store, ServerOrigin origin, std::optional<QString> userId)
    : m_store(std::move(store))
    , m_origin(std::move(origin))
    , m_userId(std::move(userId))
{ }

std::optional<QString> CredentialContext::userId() const
{
    QMutexLocker lock(&m_mutex);
    return m_userId;
}

QString CredentialContext::bearerAccount() const
{
    QMutexLocker lock(&m_mutex);
    return bearerTokenAccountKey(m_origin, m_userId);
}

void CredentialContext::saveToken(const QString& token, const QString& userId)
{
    const QString previous = bearerAccount();
    const QString next = bearerTokenAccountKey(m_origin, userId);
    m_store->save(token, next);
    {
        QMutexLocker lock(&m_mutex);
        m_userId = userId;
    }
    if (previous != next)
        m_store->remove(previous);
}

void CredentialContext::deleteTokens()
{
    const QString current = bearerAccount();
    const QString unbound = bearerTokenAccountKey(m_origin, std::nullopt);
    m_store->remove(current);
    if (unbound != current)
        m_store->remove(unbound);
}

} // namespace zelmor
