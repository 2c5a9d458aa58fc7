#pragma once

#include "core/Cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <optional>
#include <utility>

namespace zelmor {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the REST client hands it to the transport.
struct HttpRequest {
    QByteArray method;
    QUrl url;
    HttpHeaders headers; // in the order they were first set
    std::optional<QByteArray> body;
    double timeoutSeconds = 35;

    // Sets a header, replacing any earlier value under the same name (names
    // compare without regard to letter case).
    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// The reply to one request.
struct HttpResponse {
    bool isHttp = true; // false when what came back was not an HTTP reply
    int status = 0;
    HttpHeaders headers; // as received
    QByteArray body;
    QUrl url; // the URL that answered, after any redirect the transport followed

    // The first header of that name, compared without regard to letter case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Sends HTTP requests: the one seam between the REST client and the network,
// so that tests can put a recording fake in its place.
//
// Contract: `send` waits for the complete reply. It follows a redirect only
// within the origin of the request (scheme, host and port). It keeps its own
// timer of `timeoutSeconds` per request, so a time-out fails with
// `NetworkError` `timedOut`, while cancelling the token fails with
// `OperationCancelled`; every other transport failure is a `NetworkError`.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancel) = 0;
};

} // namespace zelmor
