#pragma once

// Bodies of the user's preference, shortcut and prompt requests. Two of them
// write an absent value as null, which asks the service to clear a setting.

#include "models/JsonCoding.h"
#include "models/ProviderID.h"
#include "models/RecordFields.h"
#include "models/ZelmorShortcutBinding.h"

#include <optional>

namespace zelmor {

// The user's agent defaults and behaviour settings. The three agent defaults
// are always written, null when absent (null clears them); the submit key and
// the while-working behaviour only when given. Only written.
struct UpdateUserPreferencesBody {
    std::optional<ProviderID> defaultProviderId;
    std::optional<QString> defaultModel;
    std::optional<QString> defaultReasoningEffort;
    std::optional<QString> submitShortcut; // "enter" or "modEnter"
    std::optional<QString> whileWorking; // "steer" or "queue"

    static constexpr auto jsonFields()
    {
        return std::tuple {
            nullable("defaultProviderId", &UpdateUserPreferencesBody::defaultProviderId),
            nullable("defaultModel", &UpdateUserPreferencesBody::defaultModel),
            nullable("defaultReasoningEffort", &UpdateUserPreferencesBody::defaultReasoningEffort),
            field("submitShortcut", &UpdateUserPreferencesBody::submitShortcut),
            field("whileWorking", &UpdateUserPreferencesBody::whileWorking),
        };
    }

    bool operator==(const UpdateUserPreferencesBody&) const = default;
    friend size_t qHash(const UpdateUserPreferencesBody& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    QJsonObject toJson() const;
};

// The user's shortcut overrides keyed by command identifier.
struct UpdateKeyboardShortcutPreferencesBody {
    QMap<QString, ZelmorShortcutBinding> bindings;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("bindings", &UpdateKeyboardShortcutPreferencesBody::bindings),
        };
    }

    bool operator==(const UpdateKeyboardShortcutPreferencesBody&) const = default;
    friend size_t qHash(const UpdateKeyboardShortcutPreferencesBody& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static UpdateKeyboardShortcutPreferencesBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A prompt override at one level; null removes it so the inherited prompt
// applies. Only written; the key is always there.
struct UpdatePromptBody {
    std::optional<QString> prompt;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            nullable("prompt", &UpdatePromptBody::prompt),
        };
    }

    bool operator==(const UpdatePromptBody&) const = default;
    friend size_t qHash(const UpdatePromptBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    QJsonObject toJson() const;
};

} // namespace zelmor
