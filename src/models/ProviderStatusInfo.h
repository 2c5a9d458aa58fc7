#pragma once

#include "models/JsonCoding.h"
#include "models/ProviderAccountUsage.h"
#include "models/ProviderID.h"
#include "models/RecordFields.h"

#include <optional>

namespace zelmor {

// What an agent provider supports.
struct ProviderFeatures {
    bool resumeSession = false;
    bool turnSteering = false;
    bool modelSelection = false;
    bool reasoningEffort = false;
    bool linkedHandoff = false;
    std::optional<bool> fastMode;
    std::optional<bool> planMode;
    std::optional<bool> imageInput;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("resumeSession", &ProviderFeatures::resumeSession),
            field("turnSteering", &ProviderFeatures::turnSteering),
            field("modelSelection", &ProviderFeatures::modelSelection),
            field("reasoningEffort", &ProviderFeatures::reasoningEffort),
            field("linkedHandoff", &ProviderFeatures::linkedHandoff),
            field("fastMode", &ProviderFeatures::fastMode),
            field("planMode", &ProviderFeatures::planMode),
            field("imageInput", &ProviderFeatures::imageInput),
        };
    }

    bool operator==(const ProviderFeatures&) const = default;
    friend size_t qHash(const ProviderFeatures& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ProviderFeatures fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One model a provider offers.
struct ProviderModelInfo {
    QString id;
    QString displayName;
    std::optional<bool> isDefault;
    std::optional<QStringList> reasoningEfforts;
    std::optional<bool> supportsFastMode;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &ProviderModelInfo::id),
            field("displayName", &ProviderModelInfo::displayName),
            field("isDefault", &ProviderModelInfo::isDefault),
            field("reasoningEfforts", &ProviderModelInfo::reasoningEfforts),
            field("supportsFastMode", &ProviderModelInfo::supportsFastMode),
        };
    }

    bool operator==(const ProviderModelInfo&) const = default;
    friend size_t qHash(const ProviderModelInfo& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ProviderModelInfo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One agent provider as a worker reports it. It is offered to the user only
// when `readiness` is exactly "ready".
struct ProviderStatusInfo {
    ProviderID providerId;
    QString displayName;
    QString readiness;
    QString reason;
    std::optional<QString> detail;
    std::optional<QString> version;
    qint64 checkedAt = 0; // ms since 1970
    ProviderFeatures features;
    QStringList reasoningEfforts; // the provider's own efforts, the last fallback
    QList<ProviderModelInfo> models;
    std::optional<ProviderAccountUsage> usage;

    // Identity in lists.
    const ProviderID& id() const { return providerId; }

    // The entry for `modelId`; with no or an empty identifier, the default
    // model when model selection is on.
    std::optional<ProviderModelInfo> model(const std::optional<QString>& modelId) const;
    // The model the user may run: the entry for `modelId`, else the default
    // model; none when model selection is off.
    std::optional<ProviderModelInfo> selectableModel(const std::optional<QString>& modelId) const;
    // The reasoning efforts offered for a model: the model's own list, else the
    // first default model's, else the provider's.
    QStringList reasoningEffortsFor(const std::optional<QString>& modelId) const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("providerId", &ProviderStatusInfo::providerId),
            field("displayName", &ProviderStatusInfo::displayName),
            field("readiness", &ProviderStatusInfo::readiness),
            field("reason", &ProviderStatusInfo::reason),
            field("detail", &ProviderStatusInfo::detail),
            field("version", &ProviderStatusInfo::version),
            field("checkedAt", &ProviderStatusInfo::checkedAt),
            field("features", &ProviderStatusInfo::features),
            field("reasoningEfforts", &ProviderStatusInfo::reasoningEfforts),
            field("models", &ProviderStatusInfo::models),
            field("usage", &ProviderStatusInfo::usage),
        };
    }

    bool operator==(const ProviderStatusInfo&) const = default;
    friend size_t qHash(const ProviderStatusInfo& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ProviderStatusInfo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A readable label for a dashed identifier: "claude-sonnet-4-6" gives
// "Claude Sonnet 4 6".
QString titleCasedIdentifier(const QString& identifier);

} // namespace zelmor
