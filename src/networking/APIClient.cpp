#include "networking/APIClient.h"

#include "core/CancellableSleep.h"
#include "networking/ErrorBody.h"
#include "networking/NetworkError.h"

#include <cmath>

namespace zelmor {

namespace {

const QByteArray userAgent = QByteArrayLiteral("Zelmor Native/1");

std::chrono::milliseconds waitLimit(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(std::ceil(std::min(seconds * 1000.0, 1e12))));
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return scheme == QStringLiteral("https") || scheme == QStringLiteral("wss") ? 443 : 80;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// The error of a reply whose status is outside 200…299.
APIError httpError(const HttpResponse& response)
{
    try {
        const ErrorBody body = ErrorBody::fromJson(parseJsonText(response.body));
        return APIError::http(response.status, body.error, body.code);
    } catch (const DecodingError&) {
        return APIError::http(response.status, standardStatusText(response.status));
    }
}

} // namespace

APIClient::APIClient(Configuration configuration)
    : m_configuration(std::make_shared<const Configuration>(std::move(configuration)))
{ }

QUrl APIClient::websocketURL() const
{
    QUrl url = m_configuration->baseURL;
    url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

std::optional<QUrl> APIClient::makeRequestURL(const RequestPath& path, const QList<QueryItem>& queryItems) const
{
    return zelmor::makeRequestURL(m_configuration->baseURL, path, queryItems);
}

void APIClient::applyDeviceProof(
    const NativeDeviceProofProviding* provider, HttpRequest& request, const QString& token, const Clock& clock)
{
    if (!provider || request.method.isEmpty() || request.url.isEmpty())
        return;
    request.setHeader(QByteArrayLiteral("X-Zelmor-Device-Id"), provider->deviceId().toUtf8());
    const qint64 now = clock.nowMilliseconds();
    const QString proof = provider->proof(QString::fromUtf8(request.method), request.url, token, now);
    request.setHeader(QByteArrayLiteral("DPoP"), proof.toUtf8());
}

QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> APIClient::chooseDeviceProof(
    State state, bool awaitPending, double timeout, CancellationToken cancel)
{
    if (state->deviceProof)
        co_return state->deviceProof;
    if (!awaitPending || !state->pendingDeviceProof)
        co_return std::shared_ptr<NativeDeviceProofProviding>();
    // The wait is bounded by the request's own time-out: a preparation that
    // never ends must not hold the request for ever.
    co_return co_await awaitWithin(state->pendingDeviceProof(), waitLimit(timeout), cancel,
        [] { return std::make_exception_ptr(NetworkError(NetworkError::Kind::timedOut)); });
}

void APIClient::attachCredentials(
    const Configuration& configuration, HttpRequest& request, const NativeDeviceProofProviding* provider)
{
    const std::optional<QString> token = configuration.tokenProvider ? configuration.tokenProvider() : std::nullopt;
    if (!token || token->isEmpty())
        throw APIError::missingCredentials();
    request.setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
    applyDeviceProof(provider, request, *token, configuration.clock ? *configuration.clock : SystemClock::shared());
}

QCoro::Task<QByteArray> APIClient::sendJSON(State state, QString method, RequestPath path, QList<QueryItem> queryItems,
    std::optional<QJsonValue> body, double timeout, bool authenticated, bool awaitPendingDeviceProof,
    CancellationToken cancel)
{
    const auto url = zelmor::makeRequestURL(state->baseURL, path, queryItems);
    if (!url)
        throw APIError::invalidResponse();

    HttpRequest request;
    request.method = method.toUtf8();
    request.url = *url;
    request.timeoutSeconds = timeout;
    request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.setHeader(QByteArrayLiteral("User-Agent"), userAgent);

    std::shared_ptr<NativeDeviceProofProviding> provider;
    if (authenticated)
        provider = co_await chooseDeviceProof(state, awaitPendingDeviceProof, timeout, cancel);
    const quint64 epoch = state->sessionEpochProvider ? state->sessionEpochProvider() : 0;
    if (authenticated)
        attachCredentials(*state, request, provider.get());

    if (body) {
        request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
        request.body = compactJsonText(*body);
    }
    co_return co_await exchange(state, std::move(request), epoch, cancel);
}

QCoro::Task<QByteArray> APIClient::rawRequest(QString method, RequestPath path, QList<QueryItem> queryItems,
    std::optional<QByteArray> body, std::optional<QString> contentType, QMap<QString, QString> extraHeaders,
    double timeout, CancellationToken cancel) const
{
    return sendRaw(m_configuration, std::move(method), std::move(path), std::move(queryItems), std::move(body),
        std::move(contentType), std::move(extraHeaders), timeout, cancel);
}

QCoro::Task<QByteArray> APIClient::sendRaw(State state, QString method, RequestPath path, QList<QueryItem> queryItems,
    std::optional<QByteArray> body, std::optional<QString> contentType, QMap<QString, QString> extraHeaders,
    double timeout, CancellationToken cancel)
{
    const auto url = zelmor::makeRequestURL(state->baseURL, path, queryItems);
    if (!url)
        throw APIError::invalidResponse();

    HttpRequest request;
    request.method = method.toUtf8();
    request.url = *url;
    request.timeoutSeconds = timeout;
    request.setHeader(QByteArrayLiteral("User-Agent"), userAgent);

    const std::shared_ptr<NativeDeviceProofProviding> provider
        = co_await chooseDeviceProof(state, true, timeout, cancel);
    const quint64 epoch = state->sessionEpochProvider ? state->sessionEpochProvider() : 0;
    attachCredentials(*state, request, provider.get());

    for (auto it = extraHeaders.cbegin(); it != extraHeaders.cend(); ++it)
        request.setHeader(it.key().toUtf8(), it.value().toUtf8());
    if (body) {
        request.body = *body;
        request.setHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body->size()));
    }
    if (contentType)
        request.setHeader(QByteArrayLiteral("Content-Type"), contentType->toUtf8());
    co_return co_await exchange(state, std::move(request), epoch, cancel);
}

QCoro::Task<QByteArray> APIClient::exchange(State state, HttpRequest request, quint64 epoch, CancellationToken cancel)
{
    if (!state->session)
        throw NetworkError(NetworkError::Kind::other);
    const QUrl requestURL = request.url;
    const HttpResponse response = co_await state->session->send(std::move(request), cancel);
    if (!response.isHttp)
        throw APIError::invalidResponse();
    if (response.status < 200 || response.status > 299)
        throw httpError(response);

    // A rotated token is taken only from the service's own origin.
    const std::optional<QByteArray> rotated = response.header(QByteArrayLiteral("set-auth-token"));
    const QUrl answeredBy = response.url.isEmpty() ? requestURL : response.url;
    if (rotated && !rotated->isEmpty() && state->tokenUpdater && sameOrigin(answeredBy, state->baseURL)) {
        try {
            state->tokenUpdater(QString::fromUtf8(*rotated), epoch);
        } catch (const std::exception& error) {
            throw APIError::credentialPersistence(QString::fromUtf8(error.what()));
        } catch (...) {
            throw APIError::credentialPersistence(QStringLiteral("Unknown error."));
        }
    }
    co_return response.body;
}

} // namespace zelmor
