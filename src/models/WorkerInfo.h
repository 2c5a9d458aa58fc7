/*
 * Describes a worker: where it belongs, whether it is online, what it supports and whether its
 * output is stalled. The capability and stall records nest inside it and bring their own JSON
 * conversions; the status has its JSON names in a JsonEnum table.
 */
#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"
#include "models/WorkerCapabilities.h"
#include "models/WorkerDeliveryStall.h"

#include <optional>

namespace zelmor {

// A worker's online status.
enum class WorkerStatus { online, offline };

// Pairs each status with its JSON text; a new enumerator needs a row here.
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
    // Offline until a status is read.
    WorkerStatus status = WorkerStatus::offline;
    std::optional<WorkerCapabilities> capabilities; // absent until the worker reports them
    std::optional<qint64> lastSeenAt; // ms since 1970
    qint64 createdAt = 0;
    // No value means no stall is on record, which differs from a stall with an empty reason.
    std::optional<WorkerDeliveryStall> deliveryStall;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &WorkerInfo::id),
            field("orgId", &WorkerInfo::orgId),
            field("name", &WorkerInfo::name),
            field("clusterId", &WorkerInfo::clusterId),
            field("clusterName", &WorkerInfo::clusterName),
            field("status", &WorkerInfo::status),
            field("capabilities", &WorkerInfo::capabilities),
            field("lastSeenAt", &WorkerInfo::lastSeenAt),
            field("createdAt", &WorkerInfo::createdAt),
            field("deliveryStall", &WorkerInfo::deliveryStall),
        };
    }

    bool operator==(const WorkerInfo&) const = default;
    friend size_t qHash(const WorkerInfo& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static WorkerInfo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
