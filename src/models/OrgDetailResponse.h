#pragma once

#include "models/Invite.h"
#include "models/JsonCoding.h"
#include "models/Org.h"
#include "models/OrgMember.h"
#include "models/RecordFields.h"

namespace zelmor {

// Reply of the request for one organisation.
struct OrgDetailResponse {
    Org org;
    QList<OrgMember> members;
    QList<Invite> invites; // all invitations; only "pending" ones are outstanding
    OrgRole role = OrgRole::owner; // the signed-in user's role; preferred over `Org::role`

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("org", &OrgDetailResponse::org),
            field("members", &OrgDetailResponse::members),
            field("invites", &OrgDetailResponse::invites),
            field("role", &OrgDetailResponse::role),
        };
    }

    bool operator==(const OrgDetailResponse&) const = default;
    friend size_t qHash(const OrgDetailResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static OrgDetailResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
