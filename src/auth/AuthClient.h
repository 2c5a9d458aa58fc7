#pragma once

#include "auth/AuthRecords.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "models/JsonCoding.h"
#include "networking/HttpTransport.h"
#include "networking/NativeDeviceProofProviding.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

namespace zelmor {

// Talks to the service's authentication routes: sign-in, sign-up, the second
// factor and sign-out. The bearer token comes back in the reply header
// "set-auth-token". A pending sign-in that waits for its second factor is
// carried by the cookies of the client's session, so the verification must go
// through the same client; a new client starts with an empty cookie jar.
//
// The client's fields never change after construction. Its operations may
// overlap, and a task keeps what it needs alive even when the client itself
// is destroyed meanwhile.
//
// Failures: a transport failure passes through unchanged (`NetworkError`, or
// `OperationCancelled`); the client's own are `APIError`s; a successful reply
// whose body does not read as the expected record fails with the
// `DecodingError` unchanged.
class AuthClient {
public:
    static constexpr double requestTimeoutSeconds = 60;

    struct SignInResult {
        bool twoFactorRequired = false;
        std::optional<QString> token;
    };

    // Without a session the client makes its own: a network manager of its own
    // whose cookies are kept in memory only. `clock` (the system clock when
    // absent) times the sign-out proof; it must outlive the client's tasks.
    explicit AuthClient(QUrl baseURL, std::shared_ptr<HttpTransport> session = nullptr,
        std::shared_ptr<NativeDeviceProofProviding> deviceProof = nullptr, const Clock* clock = nullptr);

    const QUrl& baseURL() const { return m_state->baseURL; }
    const std::shared_ptr<HttpTransport>& session() const { return m_state->session; }
    const std::shared_ptr<NativeDeviceProofProviding>& deviceProof() const { return m_state->deviceProof; }

    // Whether the reply asks for the second factor, and the token, if any.
    QCoro::Task<SignInResult> signIn(QString email, QString password, CancellationToken cancel = {}) const;
    // The new session's token; signs in with the same credentials when the
    // sign-up reply carries none.
    QCoro::Task<QString> signUp(QString name, QString email, QString password, CancellationToken cancel = {}) const;
    // The token of the session that the second factor completes. `backup`
    // tells a backup code from an authenticator code.
    QCoro::Task<QString> verifyTwoFactor(QString code, bool backup, CancellationToken cancel = {}) const;
    // Ends the session on the service, dropping `deviceToken` (the push
    // registration) with it when one is given. Carries the device headers when
    // the client holds a device identity; a proof that cannot be made fails
    // the call before anything is sent.
    QCoro::Task<> signOut(QString token, std::optional<QString> deviceToken, CancellationToken cancel = {}) const;

    // The routine shared by sign-in, sign-up and the second factor: posts
    // `body` to "api/auth/" + `path` and reads the reply as `Reply`, with the
    // token of the reply header.
    template <typename Reply>
    QCoro::Task<std::pair<Reply, std::optional<QString>>> postAuthRequest(
        QString path, QJsonObject body, CancellationToken cancel = {}) const
    {
        return readReply<Reply>(postAuthRequestRaw(m_state, std::move(path), std::move(body), std::move(cancel)));
    }

private:
    struct State {
        QUrl baseURL;
        std::shared_ptr<HttpTransport> session;
        std::shared_ptr<NativeDeviceProofProviding> deviceProof;
        const Clock* clock;
    };
    using StatePtr = std::shared_ptr<const State>;

    struct RawReply {
        QByteArray body;
        std::optional<QString> token;
    };

    static QCoro::Task<RawReply> postAuthRequestRaw(
        StatePtr state, QString path, QJsonObject body, CancellationToken cancel);
    static QCoro::Task<SignInResult> signIn(StatePtr state, QString email, QString password, CancellationToken cancel);
    static QCoro::Task<QString> signUp(
        StatePtr state, QString name, QString email, QString password, CancellationToken cancel);
    static QCoro::Task<QString> verifyTwoFactor(StatePtr state, QString code, bool backup, CancellationToken cancel);
    static QCoro::Task<> signOut(
        StatePtr state, QString token, std::optional<QString> deviceToken, CancellationToken cancel);

    template <typename Reply>
    static QCoro::Task<std::pair<Reply, std::optional<QString>>> readReply(QCoro::Task<RawReply> pending)
    {
        RawReply reply = co_await std::move(pending);
        co_return std::pair<Reply, std::optional<QString>>(
            decodeJson<Reply>(parseJsonText(reply.body)), std::move(reply.token));
    }

    StatePtr m_state;
};

} // namespace zelmor
