#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"
#include "models/ZelmorShortcutBinding.h"

namespace zelmor {

// The service's copy of the user's shortcut overrides.
struct KeyboardShortcutPreferences {
    QMap<QString, ZelmorShortcutBinding> bindings; // overridden shortcuts by command identifier
    qint64 updatedAt = 0; // weighed against the local copy

    // No overrides, at time 0: what the shortcut store receives when there is no server copy.
    static KeyboardShortcutPreferences empty() { return {}; }

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("bindings", &KeyboardShortcutPreferences::bindings),
            field("updatedAt", &KeyboardShortcutPreferences::updatedAt),
        };
    }

    bool operator==(const KeyboardShortcutPreferences&) const = default;
    friend size_t qHash(const KeyboardShortcutPreferences& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static KeyboardShortcutPreferences fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply that carries the shortcut overrides.
struct KeyboardShortcutPreferencesResponse {
    KeyboardShortcutPreferences keyboardShortcuts;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("keyboardShortcuts", &KeyboardShortcutPreferencesResponse::keyboardShortcuts),
        };
    }

    bool operator==(const KeyboardShortcutPreferencesResponse&) const = default;
    friend size_t qHash(const KeyboardShortcutPreferencesResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static KeyboardShortcutPreferencesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
