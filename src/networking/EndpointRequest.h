#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace zelmor {

// Query items in the order they are sent. The URL builder percent-encodes the
// names and values (a "+" as "%2B").
using EndpointQuery = QList<std::pair<QString, QString>>;

// One request of the service's REST catalogue, as data: the method, where it
// goes, its query and how long it may take. The body and the reply type are
// the operation's own; everything else about the request is here.
struct EndpointRequest {
    static constexpr double defaultTimeoutSeconds = 35;

    QByteArray method;
    // The path under the service origin, one entry per path segment: fixed
    // words ("api", "chats", "events") and the caller's values (identifiers,
    // kinds, codes, tokens). A value always stays one segment, whatever it
    // holds; the shared path builder encodes it.
    QStringList pathSegments;
    EndpointQuery queryItems;
    double timeoutSeconds = defaultTimeoutSeconds;
    // Every request of the catalogue is authenticated; all but the session
    // binding wait for a device proof that is still being prepared.
    bool waitsForPendingDeviceProof = true;

    bool operator==(const EndpointRequest&) const = default;
};

} // namespace zelmor
