#include "models/OrgDetailResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

OrgDetailResponse OrgDetailResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    OrgDetailResponse record;
    record.org = reader.required<Org>(u"org"_s);
    record.members = reader.required<QList<OrgMember>>(u"members"_s);
    record.invites = reader.required<QList<Invite>>(u"invites"_s);
    record.role = reader.required<OrgRole>(u"role"_s);
    return record;
}

QJsonObject OrgDetailResponse::toJson() const
{
    return JsonWriter().put(u"org"_s, org).put(u"members"_s, members).put(u"invites"_s, invites).put(u"role"_s, role);
}

} // namespace zelmor
