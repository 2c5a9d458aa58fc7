#pragma once

#include "models/EnumCases.h"
#include "models/JsonCoding.h"
#include "models/ProviderID.h"
#include "models/ProviderStatusInfo.h"
#include "models/RecordFields.h"

namespace zelmor {

// Which key sends a message. Command-Return sends under both settings. Not coded
// as JSON by itself: preferences hold the raw string.
enum class SubmitShortcut { enter, modEnter };

template <> struct JsonEnum<SubmitShortcut> {
    static constexpr std::pair<SubmitShortcut, std::string_view> cases[] = {
        { SubmitShortcut::enter, "enter" },
        { SubmitShortcut::modEnter, "modEnter" },
    };
};

// What a message sent while the agent works does. Not coded as JSON by itself:
// preferences hold the raw string.
enum class WhileWorkingBehavior { steer, queue };

template <> struct JsonEnum<WhileWorkingBehavior> {
    static constexpr std::pair<WhileWorkingBehavior, std::string_view> cases[] = {
        { WhileWorkingBehavior::steer, "steer" },
        { WhileWorkingBehavior::queue, "queue" },
    };
};

// The signed-in user's preferences, kept by the service across devices.
struct UserPreferences {
    std::optional<ProviderID> defaultProviderId; // agent provider to preselect
    std::optional<QString> defaultModel;
    std::optional<QString> defaultReasoningEffort;
    std::optional<QString> submitShortcut; // raw string of a SubmitShortcut, kept as given
    std::optional<QString> whileWorking; // raw string of a WhileWorkingBehavior, kept as given
    std::optional<qint64> updatedAt;

    // The default agent, model and effort checked against the offered providers.
    struct ResolvedDefaults {
        ProviderID providerId;
        std::optional<QString> model;
        std::optional<QString> reasoningEffort;
        bool operator==(const ResolvedDefaults&) const = default;
    };
    // None when there is no default provider or it is not among `providers`.
    // The model must be listed by a provider that allows model selection (no
    // fallback to its default model); the effort must be allowed and offered
    // for the resolved model.
    std::optional<ResolvedDefaults> resolvedDefaults(const QList<ProviderStatusInfo>& providers) const;

    // The submit key in effect: only an exact "modEnter" selects `modEnter`.
    SubmitShortcut resolvedSubmitShortcut() const;
    // The while-working behaviour in effect: only an exact "queue" selects `queue`.
    WhileWorkingBehavior resolvedWhileWorking() const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("defaultProviderId", &UserPreferences::defaultProviderId),
            field("defaultModel", &UserPreferences::defaultModel),
            field("defaultReasoningEffort", &UserPreferences::defaultReasoningEffort),
            field("submitShortcut", &UserPreferences::submitShortcut),
            field("whileWorking", &UserPreferences::whileWorking),
            field("updatedAt", &UserPreferences::updatedAt),
        };
    }

    bool operator==(const UserPreferences&) const = default;
    friend size_t qHash(const UserPreferences& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static UserPreferences fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply that carries the user's preferences.
struct UserPreferencesResponse {
    UserPreferences preferences;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("preferences", &UserPreferencesResponse::preferences),
        };
    }

    bool operator==(const UserPreferencesResponse&) const = default;
    friend size_t qHash(const UserPreferencesResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static UserPreferencesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
