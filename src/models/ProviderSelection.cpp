#include "models/ProviderSelection.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ProviderSelection ProviderSelection::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderSelection selection;
    selection.providerId = reader.required<ProviderID>("providerId"_L1);
    selection.model = reader.optional<QString>("model"_L1);
    selection.reasoningEffort = reader.optional<QString>("reasoningEffort"_L1);
    selection.fastMode = reader.optional<bool>("fastMode"_L1);
    selection.planMode = reader.optional<bool>("planMode"_L1);
    return selection;
}

QJsonObject ProviderSelection::toJson() const
{
    return JsonWriter()
        .put("providerId"_L1, providerId)
        .put("model"_L1, model)
        .put("reasoningEffort"_L1, reasoningEffort)
        .put("fastMode"_L1, fastMode)
        .put("planMode"_L1, planMode);
}

} // namespace zelmor
