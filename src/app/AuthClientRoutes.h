#pragma once

#include "app/ModelPorts.h"
#include "auth/AuthClient.h"

#include <memory>

namespace zelmor {

// The model's authentication routes over the authentication client.
class AuthClientRoutes final : public AuthRoutes {
public:
    explicit AuthClientRoutes(std::shared_ptr<AuthClient> client)
        : m_client(std::move(client))
    { }

    // The factory the application uses: a new client per call, so that a new
    // client starts with an empty cookie jar unless a session is given.
    static AuthClientFactory factory(const Clock* clock = nullptr);

    QCoro::Task<SignInResult> signIn(QString email, QString password) override;
    QCoro::Task<QString> signUp(QString name, QString email, QString password) override;
    QCoro::Task<QString> verifyTwoFactor(QString code, bool backup) override;
    QCoro::Task<> signOut(QString token, std::optional<QString> deviceToken) override;

private:
    std::shared_ptr<AuthClient> m_client;
};

} // namespace zelmor
