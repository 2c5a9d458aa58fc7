#include "models/PresenceUser.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PresenceUser PresenceUser::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PresenceUser user;
    user.userId = reader.required<QString>("userId"_L1);
    user.name = reader.required<QString>("name"_L1);
    user.typing = reader.required<bool>("typing"_L1);
    return user;
}

QJsonObject PresenceUser::toJson() const
{
    return JsonWriter().put("userId"_L1, userId).put("name"_L1, name).put("typing"_L1, typing);
}

} // namespace zelmor
