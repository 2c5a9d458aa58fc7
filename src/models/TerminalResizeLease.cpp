#include "models/TerminalResizeLease.h"

namespace zelmor {

TerminalResizeLease TerminalResizeLease::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    TerminalResizeLease lease;
    lease.leaseId = reader.required<QString>(QStringLiteral("leaseId"));
    lease.epoch = reader.required<qint64>(QStringLiteral("epoch"));
    lease.expiresAt = reader.required<qint64>(QStringLiteral("expiresAt"));
    return lease;
}

QJsonObject TerminalResizeLease::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("leaseId"), leaseId)
        .put(QStringLiteral("epoch"), epoch)
        .put(QStringLiteral("expiresAt"), expiresAt);
}

} // namespace zelmor
