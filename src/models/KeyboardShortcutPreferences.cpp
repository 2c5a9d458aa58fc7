/*
 * Moves the shortcut overrides, and the reply that wraps them, between JSON and C++ by handing
 * each record to the shared coding templates. The keys stand in each struct's `jsonFields`, not
 * here.
 */
#include "models/KeyboardShortcutPreferences.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

KeyboardShortcutPreferences KeyboardShortcutPreferences::fromJson(const QJsonValue& value)
{
    return coding::readRecord<KeyboardShortcutPreferences>(value);
}

QJsonObject KeyboardShortcutPreferences::toJson() const
{
    return coding::writeRecord(*this);
}

KeyboardShortcutPreferencesResponse KeyboardShortcutPreferencesResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<KeyboardShortcutPreferencesResponse>(value);
}

QJsonObject KeyboardShortcutPreferencesResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
