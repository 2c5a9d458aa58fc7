#include "networking/SettingsBodies.h"

namespace zelmor {

QJsonObject UpdateUserPreferencesBody::toJson() const
{
    return JsonWriter()
        .putOrNull(QStringLiteral("defaultProviderId"), defaultProviderId)
        .putOrNull(QStringLiteral("defaultModel"), defaultModel)
        .putOrNull(QStringLiteral("defaultReasoningEffort"), defaultReasoningEffort)
        .put(QStringLiteral("submitShortcut"), submitShortcut)
        .put(QStringLiteral("whileWorking"), whileWorking);
}

UpdateKeyboardShortcutPreferencesBody UpdateKeyboardShortcutPreferencesBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    UpdateKeyboardShortcutPreferencesBody record;
    record.bindings = reader.required<QMap<QString, ZelmorShortcutBinding>>(QStringLiteral("bindings"));
    return record;
}

QJsonObject UpdateKeyboardShortcutPreferencesBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("bindings"), bindings);
}

QJsonObject UpdatePromptBody::toJson() const
{
    return JsonWriter().putOrNull(QStringLiteral("prompt"), prompt);
}

} // namespace zelmor
