#pragma once

#include "models/JsonCoding.h"

#include <variant>

namespace zelmor {

// Which workers run the tasks an integration creates. JSON form: an object whose
// "mode" is "auto" (with an optional "preferredWorkerId") or "cluster" (with a
// required "clusterId"); keys of the other mode are ignored.
struct IntegrationRouting {
    // The service chooses a worker, preferring the given one when present.
    struct Automatic {
        std::optional<QString> preferredWorkerId;
        bool operator==(const Automatic&) const = default;
    };
    // Tasks run on the workers of the given cluster.
    struct Cluster {
        QString clusterId;
        bool operator==(const Cluster&) const = default;
    };

    std::variant<Automatic, Cluster> mode;

    static IntegrationRouting automatic(std::optional<QString> preferredWorkerId = std::nullopt);
    static IntegrationRouting cluster(const QString& clusterId);

    bool isAutomatic() const { return std::holds_alternative<Automatic>(mode); }
    bool isCluster() const { return std::holds_alternative<Cluster>(mode); }
    // The preferred worker of automatic routing; none for cluster routing.
    std::optional<QString> preferredWorkerId() const;
    // The cluster of cluster routing; none for automatic routing.
    std::optional<QString> clusterId() const;

    bool operator==(const IntegrationRouting&) const = default;
    friend size_t qHash(const IntegrationRouting& routing, size_t seed = 0)
    {
        if (const auto* automatic = std::get_if<Automatic>(&routing.mode))
            return coding::hashFields(seed, qint64(0), automatic->preferredWorkerId);
        return coding::hashFields(seed, qint64(1), std::get<Cluster>(routing.mode).clusterId);
    }
    static IntegrationRouting fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
