#pragma once

#include "models/JsonCoding.h"
#include "models/ProviderID.h"
#include "models/RecordFields.h"

#include <optional>

namespace zelmor {

// The agent chosen for a chat, job, task or message. The two mode flags keep
// three states: on, off and not given (written as a missing key).
struct ProviderSelection {
    ProviderID providerId;
    std::optional<QString> model;
    std::optional<QString> reasoningEffort;
    std::optional<bool> fastMode;
    std::optional<bool> planMode;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("providerId", &ProviderSelection::providerId),
            field("model", &ProviderSelection::model),
            field("reasoningEffort", &ProviderSelection::reasoningEffort),
            field("fastMode", &ProviderSelection::fastMode),
            field("planMode", &ProviderSelection::planMode),
        };
    }

    bool operator==(const ProviderSelection&) const = default;
    friend size_t qHash(const ProviderSelection& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ProviderSelection fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
