/*
 * Runs the sign-in, sign-up, second-factor and sign-out requests as coroutines over one HTTP
 * session. The first three go through postAuthRequestRaw(), which posts the JSON body, turns a
 * failed status into an error and takes the token from the reply header; readReply() then decodes
 * the body. Each of them decides for itself what a missing token means. Sign-out builds its own
 * request, because it carries the bearer token and device proof and needs no reply body.
 */
#include "auth/AuthClient.h"

#include "networking/APIClient.h"
#include "networking/APIError.h"
#include "networking/NetworkTransport.h"
#include "networking/RequestPath.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>

namespace zelmor {

namespace {

const QString authPrefix = QStringLiteral("api/auth/");

// Throws when the base and path do not form a URL, so such a request fails before it is sent.
QUrl routeURL(const QUrl& baseURL, const QString& path)
{
    const auto url = makeRequestURL(baseURL, RequestPath(path), {});
    if (!url)
        throw APIError::invalidResponse();
    return *url;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The session token of a reply; an empty header counts as none, so that an
// empty secret is never stored as a session, and so do several differing
// values (Qt joins them with ", "): none of them is known to be the session.
std::optional<QString> tokenOf(const HttpResponse& response)
{
    const auto header = response.soleHeaderValue(QByteArrayLiteral("set-auth-token"));
    if (!header)
        return std::nullopt;
    return QString::fromUtf8(*header);
}

// The message of a failed reply: the body's "message" when it reads as an
// `AuthError` carrying one.
QString failureMessage(const QByteArray& body)
{
    try {
        if (auto message = AuthError::fromJson(parseJsonText(body)).message)
            return *message;
    } catch (const DecodingError&) { }
    // Reached when the body does not decode or has no message. Swallowing the decoding error lets
    // the caller still report the HTTP status.
    return QStringLiteral("Could not sign in.");
}

// Each call builds a separate transport, so clients created without a session share no cookies.
// The network manager takes ownership of the jar.
std::shared_ptr<HttpTransport> ephemeralSession()
{
    auto transport = std::make_shared<NetworkTransport>();
    // Cookies live in memory only, in a jar of this client's own.
    transport->manager()->setCookieJar(new QNetworkCookieJar);
    return transport;
}

} // namespace

AuthClient::AuthClient(QUrl baseURL, std::shared_ptr<HttpTransport> session,
    std::shared_ptr<NativeDeviceProofProviding> deviceProof, const Clock* clock)
    : m_state(std::make_shared<const State>(State {
        std::move(baseURL),
        session ? std::move(session) : ephemeralSession(),
        std::move(deviceProof),
        clock ? clock : &SystemClock::shared(),
    }))
{ }

// Parameters are taken by value because the coroutine may be suspended after the caller's
// variables are gone. A reply without a token is not an error here; the calling operation judges
// that.
QCoro::Task<AuthClient::RawReply> AuthClient::postAuthRequestRaw(
    StatePtr state, QString path, QJsonObject body, CancellationToken cancel)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = routeURL(state->baseURL, authPrefix + path);
    request.timeoutSeconds = requestTimeoutSeconds;
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.body = compactJsonText(body);
    // Signing in, up and with a second factor must reach the service once: a
    // backup code is spent by the first copy.
    request.mayResend = false;

    const HttpResponse response = co_await state->session->send(std::move(request), std::move(cancel));
    // The status is looked at only once the reply is known to be HTTP.
    if (!response.isHttp)
        throw APIError::invalidResponse();
    if (!isSuccess(response.status))
        throw APIError::http(response.status, failureMessage(response.body), std::nullopt);
    co_return RawReply { response.body, tokenOf(response) };
}

QCoro::Task<AuthClient::SignInResult> AuthClient::signIn(
    QString email, QString password, CancellationToken cancel) const
{
    // This overload is a plain function, not a coroutine: it copies the state pointer into the
    // static coroutine, whose frame then never refers to `this`. The other public operations do
    // the same.
    return signIn(m_state, std::move(email), std::move(password), std::move(cancel));
}

QCoro::Task<AuthClient::SignInResult> AuthClient::signIn(
    StatePtr state, QString email, QString password, CancellationToken cancel)
{
    const QJsonObject body {
        { QStringLiteral("email"), email },
        { QStringLiteral("password"), password },
        { QStringLiteral("rememberMe"), true },
    };
    auto [reply, token] = co_await readReply<SignInBody>(
        postAuthRequestRaw(state, QStringLiteral("sign-in/email"), body, std::move(cancel)));
    // An absent redirect flag counts as false. A reply with the flag set and no token header gives
    // { true, none }, and the caller goes on to verifyTwoFactor().
    co_return SignInResult { reply.twoFactorRedirect.value_or(false), std::move(token) };
}

QCoro::Task<QString> AuthClient::signUp(QString name, QString email, QString password, CancellationToken cancel) const
{
    return signUp(m_state, std::move(name), std::move(email), std::move(password), std::move(cancel));
}

QCoro::Task<QString> AuthClient::signUp(
    StatePtr state, QString name, QString email, QString password, CancellationToken cancel)
{
    const QJsonObject body {
        { QStringLiteral("name"), name },
        { QStringLiteral("email"), email },
        { QStringLiteral("password"), password },
    };
    // The cancellation token is copied, not moved, because the fallback sign-in below needs it
    // too. The email and password are likewise moved only there.
    auto [reply, token]
        = co_await readReply<SignUpBody>(postAuthRequestRaw(state, QStringLiteral("sign-up/email"), body, cancel));
    if (token)
        co_return *token;
    const SignInResult signedIn = co_await signIn(state, std::move(email), std::move(password), std::move(cancel));
    // This operation promises a token, so a sign-in that stops at the second factor is a failure
    // here. The sign-up request has already succeeded by then, so an error from this point on does
    // not mean that it was refused.
    if (signedIn.twoFactorRequired || !signedIn.token)
        throw APIError::invalidResponse();
    co_return *signedIn.token;
}

QCoro::Task<QString> AuthClient::verifyTwoFactor(QString code, bool backup, CancellationToken cancel) const
{
    return verifyTwoFactor(m_state, std::move(code), backup, std::move(cancel));
}

QCoro::Task<QString> AuthClient::verifyTwoFactor(StatePtr state, QString code, bool backup, CancellationToken cancel)
{
    QString path;
    QJsonObject body;
    if (backup) {
        path = QStringLiteral("two-factor/verify-backup-code");
        body = { { QStringLiteral("code"), code }, { QStringLiteral("disableSession"), false },
            { QStringLiteral("trustDevice"), true } };
    } else {
        path = QStringLiteral("two-factor/verify-totp");
        body = { { QStringLiteral("code"), code }, { QStringLiteral("trustDevice"), true } };
    }
    // The decoded record is not used, but decoding it still rejects a body of the wrong shape. The
    // token must come from the header, as there is no fallback.
    auto [reply, token] = co_await readReply<SuccessBody>(postAuthRequestRaw(state, path, body, std::move(cancel)));
    Q_UNUSED(reply);
    if (!token)
        throw APIError::invalidResponse();
    co_return *token;
}

QCoro::Task<> AuthClient::signOut(QString token, std::optional<QString> deviceToken, CancellationToken cancel) const
{
    return signOut(m_state, std::move(token), std::move(deviceToken), std::move(cancel));
}

// The method, URL and bearer header are set before the proof is applied to the request; keep that
// order when adding to it.
QCoro::Task<> AuthClient::signOut(
    StatePtr state, QString token, std::optional<QString> deviceToken, CancellationToken cancel)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = routeURL(state->baseURL, authPrefix + QStringLiteral("sign-out"));
    request.timeoutSeconds = requestTimeoutSeconds;
    request.setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    // Device id, then a proof over this request; a failing proof sends nothing.
    APIClient::applyDeviceProof(state->deviceProof.get(), request, token, *state->clock);
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.body = compactJsonText(SignOutBody { std::move(deviceToken) }.toJson());
    request.mayResend = false;

    const HttpResponse response = co_await state->session->send(std::move(request), std::move(cancel));
    // Any status outside 200 to 299 ends in the same error, so callers cannot see the status or
    // the service's message, unlike with the other operations.
    if (!response.isHttp || !isSuccess(response.status))
        throw APIError::invalidResponse();
}

} // namespace zelmor
