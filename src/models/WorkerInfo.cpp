#include "models/WorkerInfo.h"

namespace zelmor {

WorkerInfo WorkerInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorkerInfo worker;
    worker.id = reader.required<QString>(QStringLiteral("id"));
    worker.orgId = reader.required<QString>(QStringLiteral("orgId"));
    worker.name = reader.required<QString>(QStringLiteral("name"));
    worker.clusterId = reader.required<QString>(QStringLiteral("clusterId"));
    worker.clusterName = reader.required<QString>(QStringLiteral("clusterName"));
    worker.status = reader.required<WorkerStatus>(QStringLiteral("status"));
    worker.capabilities = reader.optional<WorkerCapabilities>(QStringLiteral("capabilities"));
    worker.lastSeenAt = reader.optional<qint64>(QStringLiteral("lastSeenAt"));
    worker.createdAt = reader.required<qint64>(QStringLiteral("createdAt"));
    worker.deliveryStall = reader.optional<WorkerDeliveryStall>(QStringLiteral("deliveryStall"));
    return worker;
}

QJsonObject WorkerInfo::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("orgId"), orgId)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("clusterId"), clusterId)
        .put(QStringLiteral("clusterName"), clusterName)
        .put(QStringLiteral("status"), status)
        .put(QStringLiteral("capabilities"), capabilities)
        .put(QStringLiteral("lastSeenAt"), lastSeenAt)
        .put(QStringLiteral("createdAt"), createdAt)
        .put(QStringLiteral("deliveryStall"), deliveryStall);
}

} // namespace zelmor
