#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// An invitation to an organisation; identified in lists by `id`.
struct Invite {
    QString id;
    QString orgId;
    QString email; // the invited address
    std::optional<QString> token;
    QString status; // free text
    qint64 createdAt = 0;

    // Only an invitation whose status is exactly "pending" is outstanding.
    bool isPending() const { return status == QLatin1String("pending"); }

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &Invite::id),
            field("orgId", &Invite::orgId),
            field("email", &Invite::email),
            field("token", &Invite::token),
            field("status", &Invite::status),
            field("createdAt", &Invite::createdAt),
        };
    }

    bool operator==(const Invite&) const = default;
    friend size_t qHash(const Invite& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static Invite fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
