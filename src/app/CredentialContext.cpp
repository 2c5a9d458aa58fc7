/*
 * Keeps the bearer token's keychain account in step with the bound user. Both tasks work out the
 * account names first, under the lock, then pass them to a free coroutine that awaits the keychain
 * with the lock released. The user is rebound only between the save and the removal, so a failed
 * save leaves the old pairing intact.
 */
#include "app/CredentialContext.h"

#include <QMutexLocker>

namespace zelmor {

namespace {

// Parameters are taken by value because they live in the coroutine's frame across each suspension;
// references could dangle.
QCoro::Task<> saveTokenOn(
    std::shared_ptr<KeychainThread> keychain, std::function<void()> bind, QString token, QString previous, QString next)
{
    QCoro::Task<> save = keychain->save(token, next);
    co_await std::move(save);
    bind();
    // Saving again for the same user gives equal names; removing then would delete the token just
    // written.
    if (previous != next) {
        QCoro::Task<> removal = keychain->remove(previous);
        co_await std::move(removal);
    }
}

QCoro::Task<> deleteTokensOn(std::shared_ptr<KeychainThread> keychain, QString current, QString unbound)
{
    QCoro::Task<> removal = keychain->remove(current);
    co_await std::move(removal);
    // With no user bound, both names are equal and one removal is enough.
    if (unbound != current) {
        QCoro::Task<> second = keychain->remove(unbound);
        co_await std::move(second);
    }
}

} // namespace

CredentialContext::CredentialContext(
    std::shared_ptr<KeychainThread> keychain, ServerOrigin origin, std::optional<QString> userId)
    : m_keychain(std::move(keychain))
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

void CredentialContext::bind(const QString& userId)
{
    QMutexLocker lock(&m_mutex);
    m_userId = userId;
}

QCoro::Task<> CredentialContext::saveToken(QString token, QString userId)
{
    const QString previous = bearerAccount();
    const QString next = bearerTokenAccountKey(m_origin, userId);
    return saveTokenOn(
        m_keychain, [this, userId] { bind(userId); }, std::move(token), previous, next);
}

QCoro::Task<> CredentialContext::deleteTokens()
{
    const QString current = bearerAccount();
    const QString unbound = bearerTokenAccountKey(m_origin, std::nullopt);
    return deleteTokensOn(m_keychain, current, unbound);
}

} // namespace zelmor
