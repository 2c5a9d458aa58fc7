#include "models/PresenceUser.h"

namespace zelmor {

PresenceUser PresenceUser::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PresenceUser user;
    user.userId = reader.required<QString>(QStringLiteral("userId"));
    user.name = reader.required<QString>(QStringLiteral("name"));
    user.typing = reader.required<bool>(QStringLiteral("typing"));
    return user;
}

QJsonObject PresenceUser::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("userId"), userId)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("typing"), typing);
}

} // namespace zelmor
