#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// The service's report that it cannot accept a worker's output.
struct WorkerDeliveryStall {
    qint64 seq = 0;
    qint64 since = 0; // ms since 1970; read leniently from any number, floored
    QString reason; // may be empty or blank

    // The sentence shown for the stall; depends only on `reason`.
    QString message() const;

    bool operator==(const WorkerDeliveryStall&) const = default;
    friend size_t qHash(const WorkerDeliveryStall& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.seq, value.since, value.reason);
    }

    static WorkerDeliveryStall fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
