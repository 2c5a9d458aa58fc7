#include "networking/NetworkTransport.h"

#include "networking/NetworkError.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

namespace zelmor {

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        reply->disconnect();
        reply->deleteLater();
    }
};

std::chrono::milliseconds timeoutInterval(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::chrono::milliseconds(1);
    const double milliseconds = std::min(seconds * 1000.0, double(std::numeric_limits<int>::max()));
    return std::chrono::milliseconds(std::max<qint64>(1, qint64(std::ceil(milliseconds))));
}

// What a failed reply without an HTTP status means. Nothing for a reply that
// was not HTTP at all.
std::optional<NetworkError::Kind> failureKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return std::nullopt;
    case QNetworkReply::HostNotFoundError:
        return NetworkError::Kind::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return NetworkError::Kind::cannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return NetworkError::Kind::connectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return NetworkError::Kind::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkError::Kind::secureConnectionFailed;
    default:
        return NetworkError::Kind::other;
    }
}

} // namespace

NetworkTransport::NetworkTransport(QNetworkAccessManager* manager)
{
    if (!manager) {
        m_owned = std::make_unique<QNetworkAccessManager>();
        manager = m_owned.get();
    }
    m_manager = manager;
}

NetworkTransport::~NetworkTransport() = default;

QCoro::Task<HttpResponse> NetworkTransport::send(HttpRequest request, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    if (!m_manager)
        throw NetworkError(NetworkError::Kind::other);

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(request.body
            ? m_manager->sendCustomRequest(networkRequest, request.method, *request.body)
            : m_manager->sendCustomRequest(networkRequest, request.method));
    QNetworkReply* raw = reply.get();

    // The request's own timer: it runs while no bytes move. The timer is a
    // child of the reply, so it never dies inside its own signal.
    bool timedOut = false;
    bool cancelled = false;
    auto* timer = new QTimer(raw);
    timer->setSingleShot(true);
    timer->setInterval(timeoutInterval(request.timeoutSeconds));
    QObject::connect(timer, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    const auto restart = [timer] { timer->start(); };
    QObject::connect(raw, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(raw, &QNetworkReply::downloadProgress, timer, restart);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, timer, restart);
    timer->start();

    const CancellationRegistration registration = cancel.onCancel(raw, [raw, &cancelled] {
        cancelled = true;
        raw->abort();
    });

    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    timer->stop();

    if (cancelled)
        throw OperationCancelled();
    if (timedOut)
        throw NetworkError(NetworkError::Kind::timedOut);

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const auto kind = failureKind(raw->error());
        if (kind)
            throw NetworkError(*kind);
        HttpResponse notHttp;
        notHttp.isHttp = false;
        notHttp.url = raw->url();
        co_return notHttp;
    }
    const QNetworkReply::NetworkError error = raw->error();
    const bool redirectRefused
        = error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError;
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied && !redirectRefused) {
        // The status line arrived, but the transfer then broke off.
        if (const auto kind = failureKind(error))
            throw NetworkError(*kind);
    }
    // A redirect that was not followed (to another origin) is answered as the
    // redirect reply itself.

    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : raw->rawHeaderPairs())
        response.headers.append({ name, value });
    response.body = raw->readAll();
    response.url = raw->url();
    co_return response;
}

} // namespace zelmor
