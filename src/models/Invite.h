#pragma once

#include "models/JsonCoding.h"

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

    bool operator==(const Invite&) const = default;
    friend size_t qHash(const Invite& invite, size_t seed = 0)
    {
        return coding::hashFields(
            seed, invite.id, invite.orgId, invite.email, invite.token, invite.status, invite.createdAt);
    }
    static Invite fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
