#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("transport", &DirectTransportDescriptor::transport),
            field("protocolVersion", &DirectTransportDescriptor::protocolVersion),
            field("features", &DirectTransportDescriptor::features),
            field("state", &DirectTransportDescriptor::state),
            field("endpoint", &DirectTransportDescriptor::endpoint),
            field("audience", &DirectTransportDescriptor::audience),
            field("workerThumbprint", &DirectTransportDescriptor::workerThumbprint),
        };
    }

    bool operator==(const DirectTransportDescriptor&) const = default;
    friend size_t qHash(const DirectTransportDescriptor& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static DirectTransportDescriptor fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
