#pragma once

#include "networking/HttpTransport.h"
#include "networking/RequestPath.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zelmor {

// One request of the service's REST catalogue, as data: the method, where it
// goes, its query and how long it may take. The body and the reply type are
// the operation's own; everything else about the request is here.
struct EndpointRequest {
    static constexpr double defaultTimeoutSeconds = 35;

    QByteArray method;
    // The path under the service origin with a "{}" for each value, such as
    // "api/chats/{}/events", and the values (identifiers, kinds, codes,
    // tokens) in the order of the placeholders. Each value becomes exactly
    // one path segment, whatever it holds (see `RequestPath::format`).
    QString pathPattern;
    QStringList pathValues;
    // In the order they are sent; the URL builder encodes them.
    QList<QueryItem> queryItems;
    double timeoutSeconds = defaultTimeoutSeconds;
    // The most bytes the reply may hold; more fails the request.
    qint64 maxReplyBytes = HttpRequest::defaultMaxReplyBytes;
    // Every request of the catalogue is authenticated; all but the session
    // binding wait for a device proof that is still being prepared.
    bool waitsForPendingDeviceProof = true;
    // Whether a second copy of the request harms nothing on the service,
    // though it changes something there and carries no idempotency key (a
    // ticket minted afresh each time, which soon expires by itself). The
    // client then sends it once more, with a new device proof, when its
    // connection closes before any answer came, as it does a read.
    bool repeatIsHarmless = false;

    RequestPath path() const { return RequestPath::format(pathPattern, pathValues); }

    bool operator==(const EndpointRequest&) const = default;
};

} // namespace zelmor
