#pragma once

#include "models/JsonCoding.h"

#include <QUrl>

#include <optional>

namespace zelmor {

namespace coding {

// URL fields travel as strings; a string that does not parse as a URL fails.
template <> struct Codec<QUrl> {
    static QUrl decode(const QJsonValue& value);
    static QJsonValue encode(const QUrl& value) { return value.toString(QUrl::FullyEncoded); }
};

} // namespace coding

// A direct network route to a worker ("tailscale"), over which the client
// opens a terminal's direct websocket.
struct DirectTransportDescriptor {
    QString transport;
    qint64 protocolVersion = 0;
    QStringList features;
    QString state;
    std::optional<QUrl> endpoint;
    std::optional<QUrl> audience;
    std::optional<QString> workerThumbprint;

    // True when the route can carry a direct terminal.
    bool isTerminalReady() const;

    bool operator==(const DirectTransportDescriptor&) const = default;
    friend size_t qHash(const DirectTransportDescriptor& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.transport, value.protocolVersion, value.features, value.state,
            value.endpoint, value.audience, value.workerThumbprint);
    }

    static DirectTransportDescriptor fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
