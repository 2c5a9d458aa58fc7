#pragma once

#include "models/JsonCoding.h"
#include "models/Org.h"

namespace zelmor {

// One member of an organisation; identified in lists by `userId`.
struct OrgMember {
    std::optional<QString> image;
    std::optional<QList<QString>> avatarUrls;
    QString userId;
    QString orgId;
    OrgRole role = OrgRole::owner;
    QString name;
    QString email;
    qint64 joinedAt = 0;

    const QString& id() const { return userId; }

    bool operator==(const OrgMember&) const = default;
    friend size_t qHash(const OrgMember& orgMember, size_t seed = 0)
    {
        return coding::hashFields(seed, orgMember.image, orgMember.avatarUrls, orgMember.userId, orgMember.orgId,
            orgMember.role, orgMember.name, orgMember.email, orgMember.joinedAt);
    }
    static OrgMember fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
