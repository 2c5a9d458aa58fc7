/*
 * Defines the record for one organisation member, with the field table that ties its JSON keys to
 * its members.
 */
#pragma once

#include "models/JsonCoding.h"
#include "models/Org.h"
#include "models/RecordFields.h"

namespace zelmor {

// One member of an organisation; identified in lists by `userId`.
struct OrgMember {
    std::optional<QString> image;
    std::optional<QList<QString>> avatarUrls;
    QString userId;
    QString orgId;
    // A member built in code starts as owner, so set the role explicitly.
    OrgRole role = OrgRole::owner;
    QString name;
    QString email;
    qint64 joinedAt = 0;

    // Returns a reference into this record, which must outlive its use; `id` is no JSON key.
    const QString& id() const { return userId; }

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("image", &OrgMember::image),
            field("avatarUrls", &OrgMember::avatarUrls),
            field("userId", &OrgMember::userId),
            field("orgId", &OrgMember::orgId),
            field("role", &OrgMember::role),
            field("name", &OrgMember::name),
            field("email", &OrgMember::email),
            field("joinedAt", &OrgMember::joinedAt),
        };
    }

    // Compares all eight fields, so two records with the same `userId` but different names are
    // unequal.
    bool operator==(const OrgMember&) const = default;
    friend size_t qHash(const OrgMember& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static OrgMember fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
