#pragma once

#include "models/Invite.h"
#include "models/JsonCoding.h"
#include "models/Org.h"
#include "models/OrgMember.h"

namespace zelmor {

// Reply of the request for one organisation.
struct OrgDetailResponse {
    Org org;
    QList<OrgMember> members;
    QList<Invite> invites; // all invitations; only "pending" ones are outstanding
    OrgRole role = OrgRole::owner; // the signed-in user's role; preferred over `Org::role`

    bool operator==(const OrgDetailResponse&) const = default;
    friend size_t qHash(const OrgDetailResponse& orgDetailResponse, size_t seed = 0)
    {
        return coding::hashFields(
            seed, orgDetailResponse.org, orgDetailResponse.members, orgDetailResponse.invites, orgDetailResponse.role);
    }
    static OrgDetailResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
