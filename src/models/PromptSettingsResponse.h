#pragma once

#include "models/JsonCoding.h"
#include "models/PromptKind.h"

namespace zelmor {

// One kind's setting at one layer.
struct PromptValue {
    std::optional<QString> prompt; // none: this layer inherits the kind
    std::optional<qint64> updatedAt;

    bool operator==(const PromptValue&) const = default;
    friend size_t qHash(const PromptValue& promptValue, size_t seed = 0)
    {
        return coding::hashFields(seed, promptValue.prompt, promptValue.updatedAt);
    }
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

    bool operator==(const PromptLayer&) const = default;
    friend size_t qHash(const PromptLayer& promptLayer, size_t seed = 0)
    {
        return coding::hashFields(seed, promptLayer.workspace, promptLayer.taskIdentity, promptLayer.commitMessage,
            promptLayer.pullRequest, promptLayer.review);
    }
    static PromptLayer fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The text that applies to one kind.
struct EffectivePrompt {
    QString prompt;
    QString source; // the supplying layer, as the service names it

    bool operator==(const EffectivePrompt&) const = default;
    friend size_t qHash(const EffectivePrompt& effectivePrompt, size_t seed = 0)
    {
        return coding::hashFields(seed, effectivePrompt.prompt, effectivePrompt.source);
    }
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

    bool operator==(const EffectivePromptLayer&) const = default;
    friend size_t qHash(const EffectivePromptLayer& effectivePromptLayer, size_t seed = 0)
    {
        return coding::hashFields(seed, effectivePromptLayer.workspace, effectivePromptLayer.taskIdentity,
            effectivePromptLayer.commitMessage, effectivePromptLayer.pullRequest, effectivePromptLayer.review);
    }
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

    bool operator==(const PromptSettingsResponse&) const = default;
    friend size_t qHash(const PromptSettingsResponse& promptSettingsResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, promptSettingsResponse.builtIn, promptSettingsResponse.platform,
            promptSettingsResponse.organization, promptSettingsResponse.user, promptSettingsResponse.repository,
            promptSettingsResponse.effective);
    }
    static PromptSettingsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
