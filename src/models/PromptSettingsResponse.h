#pragma once

#include "models/JsonCoding.h"
#include "models/PromptKind.h"
#include "models/RecordFields.h"

namespace zelmor {

// One kind's setting at one layer.
struct PromptValue {
    std::optional<QString> prompt; // none: this layer inherits the kind
    std::optional<qint64> updatedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("prompt", &PromptValue::prompt),
            field("updatedAt", &PromptValue::updatedAt),
        };
    }

    bool operator==(const PromptValue&) const = default;
    friend size_t qHash(const PromptValue& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PromptValue fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// All kinds at one layer.
struct PromptLayer {
    PromptValue workspace;
    PromptValue taskIdentity;
    PromptValue commitMessage;
    PromptValue pullRequest;
    std::optional<PromptValue> review;

    // The setting of one kind; an absent review setting reads as one that inherits.
    PromptValue value(PromptKind kind) const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("workspace", &PromptLayer::workspace),
            field("taskIdentity", &PromptLayer::taskIdentity),
            field("commitMessage", &PromptLayer::commitMessage),
            field("pullRequest", &PromptLayer::pullRequest),
            field("review", &PromptLayer::review),
        };
    }

    bool operator==(const PromptLayer&) const = default;
    friend size_t qHash(const PromptLayer& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PromptLayer fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The text that applies to one kind.
struct EffectivePrompt {
    QString prompt;
    QString source; // the supplying layer, as the service names it

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("prompt", &EffectivePrompt::prompt),
            field("source", &EffectivePrompt::source),
        };
    }

    bool operator==(const EffectivePrompt&) const = default;
    friend size_t qHash(const EffectivePrompt& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static EffectivePrompt fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The texts that apply to every kind.
struct EffectivePromptLayer {
    EffectivePrompt workspace;
    EffectivePrompt taskIdentity;
    EffectivePrompt commitMessage;
    EffectivePrompt pullRequest;
    std::optional<EffectivePrompt> review;

    // The text that applies to one kind; an absent review prompt is the empty
    // text from the built-in layer.
    EffectivePrompt prompt(PromptKind kind) const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("workspace", &EffectivePromptLayer::workspace),
            field("taskIdentity", &EffectivePromptLayer::taskIdentity),
            field("commitMessage", &EffectivePromptLayer::commitMessage),
            field("pullRequest", &EffectivePromptLayer::pullRequest),
            field("review", &EffectivePromptLayer::review),
        };
    }

    bool operator==(const EffectivePromptLayer&) const = default;
    friend size_t qHash(const EffectivePromptLayer& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static EffectivePromptLayer fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the prompt settings request: every layer and the effective texts.
struct PromptSettingsResponse {
    QMap<QString, QString> builtIn; // the service's built-in prompt texts
    PromptLayer platform;
    PromptLayer organization;
    PromptLayer user;
    std::optional<PromptLayer> repository; // none when no repository was named
    EffectivePromptLayer effective; // layer precedence applied by the service

    // The layer a scope edits; none for the repository scope when no repository was named.
    std::optional<PromptLayer> layer(PromptEditScope scope) const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("builtIn", &PromptSettingsResponse::builtIn),
            field("platform", &PromptSettingsResponse::platform),
            field("organization", &PromptSettingsResponse::organization),
            field("user", &PromptSettingsResponse::user),
            field("repository", &PromptSettingsResponse::repository),
            field("effective", &PromptSettingsResponse::effective),
        };
    }

    bool operator==(const PromptSettingsResponse&) const = default;
    friend size_t qHash(const PromptSettingsResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static PromptSettingsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
