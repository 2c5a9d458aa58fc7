#pragma once

#include "models/DirectTransportDescriptor.h"
#include "models/LocalApiAdvertisement.h"
#include "models/RecordFields.h"

namespace zelmor {

// A same-host route ("loopback") to a worker on this machine: terminals, the
// worker's local API and the folder that holds its worktrees.
struct LoopbackTransportDescriptor {
    QString transport;
    qint64 protocolVersion = 0;
    QStringList features;
    QString state;
    std::optional<QUrl> endpoint;
    std::optional<QUrl> audience;
    std::optional<QString> workerThumbprint;
    std::optional<QString> hostId;
    std::optional<LocalApiAdvertisement> localApi;
    std::optional<QString> worktreesRoot;

    // True when the route can carry a direct terminal (whether `hostId` names
    // this machine is checked by the caller).
    bool isTerminalReady() const;
    // The base URL of the worker's local API: the endpoint with `basePath` as
    // its whole path, without query and fragment; absent unless the transport
    // runs and advertises version 1.
    std::optional<QUrl> localApiBaseURL() const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("transport", &LoopbackTransportDescriptor::transport),
            field("protocolVersion", &LoopbackTransportDescriptor::protocolVersion),
            field("features", &LoopbackTransportDescriptor::features),
            field("state", &LoopbackTransportDescriptor::state),
            field("endpoint", &LoopbackTransportDescriptor::endpoint),
            field("audience", &LoopbackTransportDescriptor::audience),
            field("workerThumbprint", &LoopbackTransportDescriptor::workerThumbprint),
            field("hostId", &LoopbackTransportDescriptor::hostId),
            field("localApi", &LoopbackTransportDescriptor::localApi),
            field("worktreesRoot", &LoopbackTransportDescriptor::worktreesRoot),
        };
    }

    bool operator==(const LoopbackTransportDescriptor&) const = default;
    friend size_t qHash(const LoopbackTransportDescriptor& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static LoopbackTransportDescriptor fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
