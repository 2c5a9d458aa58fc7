/*
 * Passes the model's sign-in, sign-up, two-factor and sign-out calls to an authentication client.
 * Each route method hands its arguments and a shared pointer to the client to a coroutine above,
 * which awaits the client's call. The factory builds a fresh client and wraps it in a routes
 * object.
 */
#include "app/AuthClientRoutes.h"

namespace zelmor {

namespace {

// Each call keeps the client alive for as long as it runs.
QCoro::Task<SignInResult> signInWith(std::shared_ptr<AuthClient> client, QString email, QString password)
{
    QCoro::Task<AuthClient::SignInResult> call = client->signIn(std::move(email), std::move(password));
    // The client has its own result type, so the two fields are copied into the one the model's
    // interface declares.
    const AuthClient::SignInResult reply = co_await std::move(call);
    co_return SignInResult { reply.twoFactorRequired, reply.token };
}

QCoro::Task<QString> signUpWith(std::shared_ptr<AuthClient> client, QString name, QString email, QString password)
{
    QCoro::Task<QString> call = client->signUp(std::move(name), std::move(email), std::move(password));
    co_return co_await std::move(call);
}

QCoro::Task<QString> verifyWith(std::shared_ptr<AuthClient> client, QString code, bool backup)
{
    QCoro::Task<QString> call = client->verifyTwoFactor(std::move(code), backup);
    co_return co_await std::move(call);
}

QCoro::Task<> signOutWith(std::shared_ptr<AuthClient> client, QString token, std::optional<QString> deviceToken)
{
    QCoro::Task<> call = client->signOut(std::move(token), std::move(deviceToken));
    co_await std::move(call);
}

} // namespace

AuthClientFactory AuthClientRoutes::factory(const Clock* clock)
{
    // The clock is captured as a bare pointer, so one that is given must outlive every use of the
    // returned factory.
    return [clock](const QUrl& baseURL, std::shared_ptr<HttpTransport> session,
               std::shared_ptr<NativeDeviceProofProviding> deviceProof) -> std::shared_ptr<AuthRoutes> {
        return std::make_shared<AuthClientRoutes>(
            std::make_shared<AuthClient>(baseURL, std::move(session), std::move(deviceProof), clock));
    };
}

QCoro::Task<SignInResult> AuthClientRoutes::signIn(QString email, QString password)
{
    // The method is no coroutine itself: the task holds its own copy of the client pointer, so it
    // does not depend on this object staying alive.
    return signInWith(m_client, std::move(email), std::move(password));
}

QCoro::Task<QString> AuthClientRoutes::signUp(QString name, QString email, QString password)
{
    return signUpWith(m_client, std::move(name), std::move(email), std::move(password));
}

QCoro::Task<QString> AuthClientRoutes::verifyTwoFactor(QString code, bool backup)
{
    return verifyWith(m_client, std::move(code), backup);
}

QCoro::Task<> AuthClientRoutes::signOut(QString token, std::optional<QString> deviceToken)
{
    return signOutWith(m_client, std::move(token), std::move(deviceToken));
}

} // namespace zelmor
