#pragma once

#include "core/Cancellation.h"
#include "core/Clock.h"
#include "models/JsonCoding.h"
#include "networking/APIClientEndpoints.h"
#include "networking/APIError.h"
#include "networking/GenericReplies.h"
#include "networking/HttpTransport.h"
#include "networking/NativeDeviceProofProviding.h"
#include "networking/RequestPath.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

// A request body: the JSON form of any record, exactly as the record writes
// itself (the wrapper adds nothing).
class AnyEncodable {
public:
    explicit AnyEncodable(QJsonValue json)
        : m_json(std::move(json))
    { }
    template <typename T>
    requires(
        !std::is_same_v<std::remove_cvref_t<T>, AnyEncodable> && !std::is_same_v<std::remove_cvref_t<T>, QJsonValue>)
        AnyEncodable(const T& value)
    {
        if constexpr (requires { value.toJson(); })
            m_json = value.toJson();
        else
            m_json = encodeJson(value);
    }

    const QJsonValue& json() const { return m_json; }

private:
    QJsonValue m_json;
};

// How a reply body is read as `T`. A reply that may be the JSON literal null
// is asked for as `std::optional<T>`.
template <typename T> struct ReplyReader {
    static T read(const QJsonValue& value) { return decodeJson<T>(value); }
};
template <typename T> struct ReplyReader<std::optional<T>> {
    static std::optional<T> read(const QJsonValue& value)
    {
        if (value.isNull())
            return std::nullopt;
        return decodeJson<T>(value);
    }
};

// The client of the service's REST API. Every JSON call goes through
// `request`, every call that moves raw bytes through `rawRequest`: both form
// the URL, set the fixed headers, attach the bearer token and the device
// proof, send, map an unsuccessful reply to `APIError`, hand a rotated token
// to the token updater and give back the reply.
//
// A client is immutable: the app model builds a new one when anything must
// change. Requests may run concurrently; one that is running when its client
// is dropped finishes on the configuration it started with. Use a client from
// the thread of its transport.
class APIClient : public APIClientEndpoints {
public:
    using TokenProvider = std::function<std::optional<QString>()>;
    using SessionEpochProvider = std::function<quint64()>;
    // Takes up a rotated token for the epoch the request read; fails when it cannot.
    using TokenUpdater = std::function<QCoro::Task<>(const QString& token, quint64 epoch)>;
    // Waits for a device identity that is still being prepared; may yield none; may throw.
    using PendingDeviceProof = std::function<QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>>()>;

    static constexpr double defaultTimeout = 35;

    struct Configuration {
        QUrl baseURL; // the service origin, without path
        std::shared_ptr<HttpTransport> session; // sends every request
        TokenProvider tokenProvider; // the current bearer token; thread-safe
        SessionEpochProvider sessionEpochProvider; // the current session epoch; thread-safe
        TokenUpdater tokenUpdater; // thread-safe
        std::shared_ptr<NativeDeviceProofProviding> deviceProof; // once the device identity is ready
        PendingDeviceProof pendingDeviceProof; // empty: nothing to wait for
        const Clock* clock = nullptr; // the time of each proof; the system clock when null
    };

    explicit APIClient(Configuration configuration);

    const QUrl& baseURL() const { return m_configuration->baseURL; }
    const Configuration& configuration() const { return *m_configuration; }

    // The base URL for websocket connections: the base URL with the scheme
    // "wss" for "https" and "ws" for anything else.
    QUrl websocketURL() const;

    // The URL of a path and its query items under the base URL; nothing when
    // none can be formed (see `makeRequestURL` in RequestPath.h).
    std::optional<QUrl> makeRequestURL(const RequestPath& path, const QList<QueryItem>& queryItems = {}) const;

    // One JSON request, its reply read as `T` (`EmptyResponse` also accepts an
    // empty body). Fails with `APIError`; a transport failure, a time-out
    // (`NetworkError`), cancellation (`OperationCancelled`) and a device-proof
    // failure pass through unchanged. An authenticated request waits for a
    // pending device identity only when `awaitPendingDeviceProof` is set, and
    // at most `timeout` seconds.
    template <typename T>
    QCoro::Task<T> request(QString method, RequestPath path, QList<QueryItem> queryItems = {},
        std::optional<AnyEncodable> body = std::nullopt, double timeout = defaultTimeout, bool authenticated = true,
        bool awaitPendingDeviceProof = true, CancellationToken cancel = {}) const
    {
        std::optional<QJsonValue> json;
        if (body)
            json = body->json();
        return readReply<T>(sendJSON(m_configuration, std::move(method), std::move(path), std::move(queryItems),
            std::move(json), timeout, authenticated, awaitPendingDeviceProof, cancel, false));
    }

    // One JSON request of the catalogue, authenticated, with the method, path,
    // query, time-out and device-proof wait its entry gives, and sent once
    // more when its connection closes unanswered where the entry says a
    // second copy harms nothing.
    template <typename T>
    QCoro::Task<T> request(const EndpointRequest& endpoint, std::optional<AnyEncodable> body = std::nullopt,
        CancellationToken cancel = {}) const
    {
        std::optional<QJsonValue> json;
        if (body)
            json = body->json();
        return readReply<T>(sendJSON(m_configuration, QString::fromLatin1(endpoint.method), endpoint.path(),
            endpoint.queryItems, std::move(json), endpoint.timeoutSeconds, true, endpoint.waitsForPendingDeviceProof,
            cancel, endpoint.repeatIsHarmless));
    }

    // One request that sends and fetches raw bytes: always authenticated and
    // always waiting for a pending device identity (at most `timeout`
    // seconds). No "Accept" unless `extraHeaders` names one; the extra headers
    // are set after the device proof and before "Content-Length" (with a body)
    // and "Content-Type" (when given). Yields the body of a successful reply
    // unread; fails like `request`.
    // A reply over `maxReplyBytes` fails as a transport error.
    QCoro::Task<QByteArray> rawRequest(QString method, RequestPath path, QList<QueryItem> queryItems = {},
        std::optional<QByteArray> body = std::nullopt, std::optional<QString> contentType = std::nullopt,
        QMap<QString, QString> extraHeaders = {}, double timeout = defaultTimeout, CancellationToken cancel = {},
        qint64 maxReplyBytes = HttpRequest::defaultMaxReplyBytes) const;

    // Sets the organisation's picture, or the user's own without `orgId`:
    // with `image`, a raw PUT of its bytes under `contentType` (any 2xx reply
    // will do); without, a JSON DELETE whose reply must read as an
    // `IdentityImageResponse` (`contentType` is not used then).
    QCoro::Task<> setIdentityImage(std::optional<QByteArray> image, QString contentType,
        std::optional<QString> orgId = std::nullopt, CancellationToken cancel = {}) const;
    // The bytes of an attachment and of a repository's icon.
    QCoro::Task<QByteArray> downloadAttachment(
        QString orgId, QString attachmentId, CancellationToken cancel = {}) const;
    QCoro::Task<QByteArray> downloadRepoIcon(QString orgId, QString repoId, CancellationToken cancel = {}) const;

    // Adds the device headers to a request that has its method, URL and
    // "Authorization": "X-Zelmor-Device-Id" and then "DPoP", a fresh proof
    // over the method, the URL, `token` (the text after "Bearer ") and the
    // time of `clock`. Without a provider, method or URL it changes nothing.
    // A failure of the proof passes through unchanged.
    static void applyDeviceProof(
        const NativeDeviceProofProviding* provider, HttpRequest& request, const QString& token, const Clock& clock);

private:
    using State = std::shared_ptr<const Configuration>;

    // `repeatIsHarmless`: the request may go out once more though it is a
    // mutation without a key (see `EndpointRequest::repeatIsHarmless`).
    static QCoro::Task<QByteArray> sendJSON(State state, QString method, RequestPath path, QList<QueryItem> queryItems,
        std::optional<QJsonValue> body, double timeout, bool authenticated, bool awaitPendingDeviceProof,
        CancellationToken cancel, bool repeatIsHarmless);
    static QCoro::Task<QByteArray> sendRaw(State state, QString method, RequestPath path, QList<QueryItem> queryItems,
        std::optional<QByteArray> body, std::optional<QString> contentType, QMap<QString, QString> extraHeaders,
        double timeout, CancellationToken cancel, qint64 maxReplyBytes);
    static QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> chooseDeviceProof(
        State state, bool awaitPending, double timeout, CancellationToken cancel);
    static void attachCredentials(
        const State& state, HttpRequest& request, std::shared_ptr<NativeDeviceProofProviding> provider);
    // Sends the request and maps its reply. A `repeatable` request that carries
    // a proof goes out once more, with a new proof, when its connection closes
    // unanswered (the transport never sends a proof twice).
    static QCoro::Task<QByteArray> exchange(
        State state, HttpRequest request, quint64 epoch, CancellationToken cancel, bool repeatable);
    static QCoro::Task<QByteArray> download(State state, EndpointRequest endpoint, CancellationToken cancel);

    // Reads the body of a successful reply; a failure becomes `decoding`.
    template <typename T> static T readReplyBody(const QByteArray& body)
    {
        try {
            if constexpr (std::is_same_v<T, EmptyResponse>) {
                if (body.isEmpty())
                    return EmptyResponse {};
                parseJsonText(body); // any well-formed JSON value will do
                return EmptyResponse {};
            } else {
                return ReplyReader<T>::read(parseJsonText(body));
            }
        } catch (const DecodingError& error) {
            throw APIError::decoding(error);
        }
    }

    template <typename T> static QCoro::Task<T> readReply(QCoro::Task<QByteArray> reply)
    {
        const QByteArray body = co_await std::move(reply);
        co_return readReplyBody<T>(body);
    }

    State m_configuration;
};

} // namespace zelmor
