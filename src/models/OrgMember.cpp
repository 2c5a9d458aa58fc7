#include "models/OrgMember.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

OrgMember OrgMember::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    OrgMember record;
    record.image = reader.optional<QString>(u"image"_s);
    record.avatarUrls = reader.optional<QList<QString>>(u"avatarUrls"_s);
    record.userId = reader.required<QString>(u"userId"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.role = reader.required<OrgRole>(u"role"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.email = reader.required<QString>(u"email"_s);
    record.joinedAt = reader.required<qint64>(u"joinedAt"_s);
    return record;
}

QJsonObject OrgMember::toJson() const
{
    return JsonWriter()
        .put(u"image"_s, image)
        .put(u"avatarUrls"_s, avatarUrls)
        .put(u"userId"_s, userId)
        .put(u"orgId"_s, orgId)
        .put(u"role"_s, role)
        .put(u"name"_s, name)
        .put(u"email"_s, email)
        .put(u"joinedAt"_s, joinedAt);
}

} // namespace zelmor
