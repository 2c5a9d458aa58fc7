#pragma once

#include "core/Cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace zelmor {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the REST client hands it to the transport.
struct HttpRequest {
    // The reply cap of a JSON request.
    static constexpr qint64 defaultMaxReplyBytes = 32 * 1024 * 1024;
    // Most redirect hops followed for one request.
    static constexpr int maxRedirectHops = 5;

    QByteArray method;
    QUrl url;
    HttpHeaders headers; // in the order they were first set
    std::optional<QByteArray> body;
    // The idle time-out: it passes when nothing of the exchange has been seen
    // to move for this long. It runs from the moment the request is handed
    // over, and starts afresh with each byte of the request's body that goes
    // out, with the reply's head once it is whole and with each slice of the
    // reply's body. The bytes of a head cannot be seen before it is whole, so
    // a head must be whole within this time after the request's last body
    // byte went out; one that trickles for longer ends as a time-out. What
    // the system still holds of a body by then goes out unseen: the transport
    // allows it its time before this one starts.
    double timeoutSeconds = 35;
    // The overall deadline, however slowly the bytes keep coming; four times
    // the idle time-out when not given.
    std::optional<double> deadlineSeconds;
    // The most bytes the reply body may hold. A reply that announces more, or
    // delivers more, fails as a transport error and what was read is freed.
    qint64 maxReplyBytes = defaultMaxReplyBytes;
    // Whether the network stack may send the request again by itself when the
    // connection closes before any answer came. Off for a mutation the service
    // cannot recognise as a repeat: its outcome is then left open instead. A
    // request carrying a device proof ("DPoP") is never sent again by the
    // stack, whatever this says: the stack would resend the very same proof,
    // and a proof is for one request. Such a request goes out with a body of
    // its own, empty when it has none ("Content-Length: 0"), since a body
    // that cannot be rewound is the one way to keep the stack from resending.
    bool mayResend = true;
    // Called for each redirect hop that is followed, with the hop's method,
    // URL and body already in place, to add what must be made afresh for the
    // hop (a device proof), and before the REST client sends the request once
    // more itself. May throw; the request then fails with that error. A
    // request carrying "DPoP" without it is never redirected.
    std::function<void(HttpRequest& hop)> prepareRedirect;

    // Sets a header, replacing any earlier value under the same name (names
    // compare without regard to letter case).
    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;
    // Drops every header of that name.
    void removeHeader(const QByteArray& name);
    // The overall deadline in seconds.
    double deadline() const;
    // True when the method or a header name or value holds CR, LF or NUL,
    // which would let it write lines of its own into the request.
    bool hasUnsafeHeaders() const;
};

// True when the text holds CR, LF or NUL: as a header name or value it would
// write lines of its own into a request.
bool breaksHeaderLines(const QByteArray& text);

// The reply to one request.
struct HttpResponse {
    bool isHttp = true; // false when what came back was not an HTTP reply
    int status = 0;
    HttpHeaders headers; // as received
    QByteArray body;
    QUrl url; // the URL that answered, after any redirect the transport followed
    // How often the network stack sent the request that this reply answers:
    // more than once when it sent it again by itself after a connection
    // closed unanswered (with the very same headers).
    int sends = 1;

    // The first header of that name, compared without regard to letter case.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // Every value of that name, in the order received. Qt joins the values of
    // a repeated header into one with ", ", so a joined value comes back as one.
    QList<QByteArray> headerValues(const QByteArray& name) const;
    // The one value the reply gives under that name: the joined values split
    // again at ", " (for a header whose values hold no comma, such as a
    // token), blanks skipped. Nothing when there is none or they differ.
    std::optional<QByteArray> soleHeaderValue(const QByteArray& name) const;
};

// Sends HTTP requests: the one seam between the REST client and the network,
// so that tests can put a recording fake in its place.
//
// Contract: `send` waits for the complete reply. It follows at most
// `HttpRequest::maxRedirectHops` redirects, and only within the origin of the
// request (scheme, host and port); a 303, and a 301 or 302 answering a POST,
// turn the hop into a GET without a body. A redirect it does not follow is
// answered as the redirect reply itself. It keeps two timers per request: the
// idle time-out of `timeoutSeconds`, from the moment the request is handed
// over until its reply is whole (see `HttpRequest::timeoutSeconds`), and the
// overall deadline, which no trickle extends; either fails with `NetworkError`
// `timedOut`, while cancelling the token fails with `OperationCancelled`. A
// request that may not be resent, and every request carrying a device proof,
// fails with `NetworkError::closedUnanswered()` when its connection closes
// before any status came, however the network stack reports the close. A
// reply over `maxReplyBytes` fails with `NetworkError`
// `responseTooLarge`; a body that breaks off or cannot be decoded fails with
// a `NetworkError` too, never as a success with part of the body. A request
// with unsafe headers is refused with `APIError` `invalidResponse` and never
// sent; every other transport failure is a `NetworkError`.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancel) = 0;
};

// Throws `APIError::invalidResponse()` when `request` has unsafe headers.
void refuseUnsafeHeaders(const HttpRequest& request);

} // namespace zelmor
