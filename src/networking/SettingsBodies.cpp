/*
 * Converts the settings request bodies through the shared record helpers, so their JSON keys are
 * declared beside the members; only the shortcut body can also be read back.
 */
#include "networking/SettingsBodies.h"

namespace zelmor {

QJsonObject UpdateUserPreferencesBody::toJson() const
{
    return coding::writeRecord(*this);
}

UpdateKeyboardShortcutPreferencesBody UpdateKeyboardShortcutPreferencesBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UpdateKeyboardShortcutPreferencesBody>(value);
}

QJsonObject UpdateKeyboardShortcutPreferencesBody::toJson() const
{
    return coding::writeRecord(*this);
}

QJsonObject UpdatePromptBody::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
