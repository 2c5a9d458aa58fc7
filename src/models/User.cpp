#include "models/User.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

User User::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    User record;
    record.id = reader.required<QString>(u"id"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.email = reader.required<QString>(u"email"_s);
    record.image = reader.optional<QString>(u"image"_s);
    record.avatarUrls = reader.optional<QList<QString>>(u"avatarUrls"_s);
    record.twoFactorEnabled = reader.optional<bool>(u"twoFactorEnabled"_s);
    return record;
}

QJsonObject User::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"name"_s, name)
        .put(u"email"_s, email)
        .put(u"image"_s, image)
        .put(u"avatarUrls"_s, avatarUrls)
        .put(u"twoFactorEnabled"_s, twoFactorEnabled);
}

} // namespace zelmor
