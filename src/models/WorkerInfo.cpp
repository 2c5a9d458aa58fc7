#include "models/WorkerInfo.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

WorkerInfo WorkerInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorkerInfo worker;
    worker.id = reader.required<QString>("id"_L1);
    worker.orgId = reader.required<QString>("orgId"_L1);
    worker.name = reader.required<QString>("name"_L1);
    worker.clusterId = reader.required<QString>("clusterId"_L1);
    worker.clusterName = reader.required<QString>("clusterName"_L1);
    worker.status = reader.required<WorkerStatus>("status"_L1);
    worker.capabilities = reader.optional<WorkerCapabilities>("capabilities"_L1);
    worker.lastSeenAt = reader.optional<qint64>("lastSeenAt"_L1);
    worker.createdAt = reader.required<qint64>("createdAt"_L1);
    worker.deliveryStall = reader.optional<WorkerDeliveryStall>("deliveryStall"_L1);
    return worker;
}

QJsonObject WorkerInfo::toJson() const
{
    return JsonWriter()
        .put("id"_L1, id)
        .put("orgId"_L1, orgId)
        .put("name"_L1, name)
        .put("clusterId"_L1, clusterId)
        .put("clusterName"_L1, clusterName)
        .put("status"_L1, status)
        .put("capabilities"_L1, capabilities)
        .put("lastSeenAt"_L1, lastSeenAt)
        .put("createdAt"_L1, createdAt)
        .put("deliveryStall"_L1, deliveryStall);
}

} // namespace zelmor
