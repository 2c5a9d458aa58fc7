#include "models/KeyboardShortcutPreferences.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

KeyboardShortcutPreferences KeyboardShortcutPreferences::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    KeyboardShortcutPreferences record;
    record.bindings = reader.required<QMap<QString, ZelmorShortcutBinding>>(u"bindings"_s);
    record.updatedAt = reader.required<qint64>(u"updatedAt"_s);
    return record;
}

QJsonObject KeyboardShortcutPreferences::toJson() const
{
    return JsonWriter().put(u"bindings"_s, bindings).put(u"updatedAt"_s, updatedAt);
}

KeyboardShortcutPreferencesResponse KeyboardShortcutPreferencesResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    KeyboardShortcutPreferencesResponse record;
    record.keyboardShortcuts = reader.required<KeyboardShortcutPreferences>(u"keyboardShortcuts"_s);
    return record;
}

QJsonObject KeyboardShortcutPreferencesResponse::toJson() const
{
    return JsonWriter().put(u"keyboardShortcuts"_s, keyboardShortcuts);
}

} // namespace zelmor
