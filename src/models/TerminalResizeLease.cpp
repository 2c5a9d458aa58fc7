#include "models/TerminalResizeLease.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

TerminalResizeLease TerminalResizeLease::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    TerminalResizeLease lease;
    lease.leaseId = reader.required<QString>("leaseId"_L1);
    lease.epoch = reader.required<qint64>("epoch"_L1);
    lease.expiresAt = reader.required<qint64>("expiresAt"_L1);
    return lease;
}

QJsonObject TerminalResizeLease::toJson() const
{
    return JsonWriter().put("leaseId"_L1, leaseId).put("epoch"_L1, epoch).put("expiresAt"_L1, expiresAt);
}

} // namespace zelmor
