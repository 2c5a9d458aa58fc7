#pragma once

#include "auth/CredentialStore.h"
#include "auth/KeychainThread.h"
#include "networking/ServerOrigin.h"

#include <QCoro/QCoroTask>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

// Ties the credential store to the service origin and to the user the stored
// bearer token belongs to, and so decides under which account the token is
// filed. `userId` is guarded by the context's own lock; store calls run on the
// keychain's thread and are awaited without it held. Safe to use from any
// thread that runs an event loop.
class CredentialContext {
public:
    CredentialContext(std::shared_ptr<KeychainThread> keychain, ServerOrigin origin, std::optional<QString> userId);
    CredentialContext(const CredentialContext&) = delete;
    CredentialContext& operator=(const CredentialContext&) = delete;

    const std::shared_ptr<KeychainThread>& keychain() const { return m_keychain; }
    const std::shared_ptr<CredentialStore>& store() const { return m_keychain->store(); }
    const ServerOrigin& origin() const { return m_origin; }
    std::optional<QString> userId() const;

    // The account the bearer token is filed under now ("|unbound" while no user is bound).
    QString bearerAccount() const;

    // Files the token under the user's account, then binds the user, then
    // deletes the account it was filed under before when that differs. Fails
    // with the store's error; a failed save changes nothing, a failed delete
    // leaves the new token and user in place. The context must outlive the task.
    QCoro::Task<> saveToken(QString token, QString userId);

    // Deletes the current account, then the unbound one when it differs. Fails
    // with the store's error (the unbound account is then not touched). The
    // bound user stays.
    QCoro::Task<> deleteTokens();

private:
    void bind(const QString& userId);

    std::shared_ptr<KeychainThread> m_keychain;
    ServerOrigin m_origin;
    mutable QMutex m_mutex;
    std::optional<QString> m_userId;
};

} // namespace zelmor
