#include "networking/APIClient.h"

#include "core/CancellableSleep.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"
#include "networking/ErrorBody.h"
#include "networking/NetworkError.h"

#include <QJsonObject>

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

// Methods that change nothing on the service, so that sending them twice is harmless.
bool isSafeMethod(const QByteArray& method)
{
    return method == QByteArrayLiteral("GET") || method == QByteArrayLiteral("HEAD");
}

// Whether a JSON body carries an idempotency key, so that the service
// recognises a second copy of the request as a repeat.
bool carriesIdempotencyKey(const QJsonValue& body)
{
    const QJsonObject object = body.toObject();
    for (const char* key : { "clientRequestId", "operationId" }) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return true;
    }
    return false;
}

// Makes the device proof of a request afresh before it goes out once more.
void renewProof(HttpRequest& request)
{
    if (request.header(QByteArrayLiteral("DPoP")) && request.prepareRedirect)
        request.prepareRedirect(request);
}

// The token a successful reply hands over in "set-auth-token", if it names
// exactly one. Qt joins repeated headers with ", ", and a bearer token holds
// no comma, so the joined parts are the values that were sent; differing
// values leave the token as it is.
std::optional<QString> rotatedToken(const HttpResponse& response)
{
    const std::optional<QByteArray> token = response.soleHeaderValue(QByteArrayLiteral("set-auth-token"));
    if (!token)
        return std::nullopt;
    return QString::fromUtf8(*token);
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
    const State& state, HttpRequest& request, std::shared_ptr<NativeDeviceProofProviding> provider)
{
    const std::optional<QString> token = state->tokenProvider ? state->tokenProvider() : std::nullopt;
    if (!token || token->isEmpty())
        throw APIError::missingCredentials();
    request.setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
    const Clock& clock = state->clock ? *state->clock : SystemClock::shared();
    applyDeviceProof(provider.get(), request, *token, clock);
    // Each redirect hop gets a proof of its own, over its own method and URL.
    request.prepareRedirect = [clock = &clock, provider = std::move(provider), token = *token](
                                  HttpRequest& hop) { applyDeviceProof(provider.get(), hop, token, *clock); };
}

QCoro::Task<QByteArray> APIClient::sendJSON(State state, QString method, RequestPath path, QList<QueryItem> queryItems,
    std::optional<QJsonValue> body, double timeout, bool authenticated, bool awaitPendingDeviceProof,
    CancellationToken cancel, bool repeatIsHarmless)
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
        attachCredentials(state, request, std::move(provider));

    if (body) {
        request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
        request.body = compactJsonText(*body);
    }
    // A request the service would recognise as a repeat, or whose repeat
    // harms nothing, may go out again when its connection closes unanswered,
    // but never with the proof it carried: the transport sends a request with
    // a proof once, and the client sends it again itself, with a new proof.
    const bool repeatable = isSafeMethod(request.method) || (body && carriesIdempotencyKey(*body)) || repeatIsHarmless;
    request.mayResend = repeatable;
    co_return co_await exchange(state, std::move(request), epoch, cancel, repeatable);
}

QCoro::Task<QByteArray> APIClient::rawRequest(QString method, RequestPath path, QList<QueryItem> queryItems,
    std::optional<QByteArray> body, std::optional<QString> contentType, QMap<QString, QString> extraHeaders,
    double timeout, CancellationToken cancel, qint64 maxReplyBytes) const
{
    return sendRaw(m_configuration, std::move(method), std::move(path), std::move(queryItems), std::move(body),
        std::move(contentType), std::move(extraHeaders), timeout, cancel, maxReplyBytes);
}

QCoro::Task<QByteArray> APIClient::sendRaw(State state, QString method, RequestPath path, QList<QueryItem> queryItems,
    std::optional<QByteArray> body, std::optional<QString> contentType, QMap<QString, QString> extraHeaders,
    double timeout, CancellationToken cancel, qint64 maxReplyBytes)
{
    const auto url = zelmor::makeRequestURL(state->baseURL, path, queryItems);
    if (!url)
        throw APIError::invalidResponse();

    HttpRequest request;
    request.method = method.toUtf8();
    request.url = *url;
    request.timeoutSeconds = timeout;
    request.maxReplyBytes = maxReplyBytes;
    // A raw body carries no idempotency key: only a read may be resent. A raw
    // request without a body must go without "Content-Length", which the guard
    // against resending needs, so it keeps Qt's behaviour.
    request.mayResend = isSafeMethod(request.method) || !body;
    request.setHeader(QByteArrayLiteral("User-Agent"), userAgent);

    std::shared_ptr<NativeDeviceProofProviding> provider = co_await chooseDeviceProof(state, true, timeout, cancel);
    const quint64 epoch = state->sessionEpochProvider ? state->sessionEpochProvider() : 0;
    attachCredentials(state, request, std::move(provider));

    for (auto it = extraHeaders.cbegin(); it != extraHeaders.cend(); ++it)
        request.setHeader(it.key().toUtf8(), it.value().toUtf8());
    if (body) {
        request.body = *body;
        request.setHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body->size()));
    }
    if (contentType)
        request.setHeader(QByteArrayLiteral("Content-Type"), contentType->toUtf8());
    const bool repeatable = request.mayResend && !request.body;
    co_return co_await exchange(state, std::move(request), epoch, cancel, repeatable);
}

QCoro::Task<QByteArray> APIClient::exchange(
    State state, HttpRequest request, quint64 epoch, CancellationToken cancel, bool repeatable)
{
    refuseUnsafeHeaders(request);
    if (!state->session)
        throw NetworkError(NetworkError::Kind::other);
    const QUrl requestURL = request.url;
    const bool carriesProof = request.header(QByteArrayLiteral("DPoP")).has_value();
    HttpResponse response;
    bool sentAgain = false;
    for (;;) {
        std::exception_ptr unanswered;
        try {
            QCoro::Task<HttpResponse> sending = state->session->send(request, cancel);
            response = co_await std::move(sending);
        } catch (const NetworkError& error) {
            if (!error.isUnanswered())
                throw;
            unanswered = std::current_exception();
        }
        if (unanswered) {
            // Once more, as the network stack would have sent it, but with a proof of its own.
            if (!repeatable || !carriesProof || sentAgain)
                std::rethrow_exception(unanswered);
            sentAgain = true;
            renewProof(request);
            refuseUnsafeHeaders(request);
            continue;
        }
        break;
    }
    if (!response.isHttp)
        throw APIError::invalidResponse();
    if (response.status < 200 || response.status > 299)
        throw httpError(response);

    // A rotated token is taken only from the service's own origin, and only
    // when the reply names one token.
    const std::optional<QString> rotated = rotatedToken(response);
    const QUrl answeredBy = response.url.isEmpty() ? requestURL : response.url;
    if (rotated && state->tokenUpdater && sameOrigin(answeredBy, state->baseURL)) {
        std::optional<QString> failure;
        try {
            QCoro::Task<> update = state->tokenUpdater(*rotated, epoch);
            co_await std::move(update);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("Unknown error.");
        }
        if (failure)
            throw APIError::credentialPersistence(*failure);
    }
    co_return response.body;
}

QCoro::Task<> APIClient::setIdentityImage(
    std::optional<QByteArray> image, QString contentType, std::optional<QString> orgId, CancellationToken cancel) const
{
    if (image) {
        const EndpointRequest endpoint = endpoints::setIdentityImage(orgId);
        const QMap<QString, QString> accept { { QStringLiteral("Accept"), QStringLiteral("application/json") } };
        return endpointTasks::discard(sendRaw(m_configuration, QString::fromLatin1(endpoint.method), endpoint.path(),
            endpoint.queryItems, std::move(image), std::move(contentType), accept, endpoint.timeoutSeconds, cancel,
            endpoint.maxReplyBytes));
    }
    return endpointTasks::discard(endpointTasks::send(*this, endpoints::removeIdentityImage(orgId), cancel));
}

QCoro::Task<QByteArray> APIClient::downloadAttachment(
    QString orgId, QString attachmentId, CancellationToken cancel) const
{
    return download(m_configuration, endpoints::downloadAttachment(orgId, attachmentId), cancel);
}

QCoro::Task<QByteArray> APIClient::downloadRepoIcon(QString orgId, QString repoId, CancellationToken cancel) const
{
    return download(m_configuration, endpoints::downloadRepoIcon(orgId, repoId), cancel);
}

QCoro::Task<QByteArray> APIClient::download(State state, EndpointRequest endpoint, CancellationToken cancel)
{
    return sendRaw(std::move(state), QString::fromLatin1(endpoint.method), endpoint.path(), endpoint.queryItems,
        std::nullopt, std::nullopt, {}, endpoint.timeoutSeconds, cancel, endpoint.maxReplyBytes);
}

} // namespace zelmor
