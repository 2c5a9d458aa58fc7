#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// The service's grant that lets this client resize a terminal. Its identifier
// and epoch go out with every resize request.
struct TerminalResizeLease {
    QString leaseId;
    qint64 epoch = 0;
    qint64 expiresAt = 0; // ms since 1970

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("leaseId", &TerminalResizeLease::leaseId),
            field("epoch", &TerminalResizeLease::epoch),
            field("expiresAt", &TerminalResizeLease::expiresAt),
        };
    }

    bool operator==(const TerminalResizeLease&) const = default;
    friend size_t qHash(const TerminalResizeLease& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static TerminalResizeLease fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
