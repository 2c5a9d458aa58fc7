#include "models/MeResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

MeResponse MeResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    MeResponse record;
    record.user = reader.required<User>(u"user"_s);
    record.orgs = reader.required<QList<Org>>(u"orgs"_s);
    record.preferences = reader.optional<UserPreferences>(u"preferences"_s);
    record.keyboardShortcuts = reader.optional<KeyboardShortcutPreferences>(u"keyboardShortcuts"_s);
    return record;
}

QJsonObject MeResponse::toJson() const
{
    return JsonWriter()
        .put(u"user"_s, user)
        .put(u"orgs"_s, orgs)
        .put(u"preferences"_s, preferences)
        .put(u"keyboardShortcuts"_s, keyboardShortcuts);
}

} // namespace zelmor
