#include "models/Invite.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

Invite Invite::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Invite record;
    record.id = reader.required<QString>(u"id"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.email = reader.required<QString>(u"email"_s);
    record.token = reader.optional<QString>(u"token"_s);
    record.status = reader.required<QString>(u"status"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    return record;
}

QJsonObject Invite::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"orgId"_s, orgId)
        .put(u"email"_s, email)
        .put(u"token"_s, token)
        .put(u"status"_s, status)
        .put(u"createdAt"_s, createdAt);
}

} // namespace zelmor
