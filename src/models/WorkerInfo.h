#pragma once

#include "models/JsonCoding.h"
#include "models/WorkerCapabilities.h"
#include "models/WorkerDeliveryStall.h"

#include <optional>

namespace zelmor {

// A worker's online status.
enum class WorkerStatus { online, offline };

template <> struct JsonEnum<WorkerStatus> {
    static constexpr std::pair<WorkerStatus, std::string_view> cases[] = {
        { WorkerStatus::online, "online" },
        { WorkerStatus::offline, "offline" },
    };
};

// A machine that runs an organisation's agents. Only `status`,
// `capabilities` and `deliveryStall` change once read.
struct WorkerInfo {
    QString id;
    QString orgId;
    QString name;
    QString clusterId;
    QString clusterName;
    WorkerStatus status = WorkerStatus::offline;
    std::optional<WorkerCapabilities> capabilities; // absent until the worker reports them
    std::optional<qint64> lastSeenAt; // ms since 1970
    qint64 createdAt = 0;
    std::optional<WorkerDeliveryStall> deliveryStall;

    bool operator==(const WorkerInfo&) const = default;
    friend size_t qHash(const WorkerInfo& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.id, value.orgId, value.name, value.clusterId, value.clusterName,
            value.status, value.capabilities, value.lastSeenAt, value.createdAt, value.deliveryStall);
    }

    static WorkerInfo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
