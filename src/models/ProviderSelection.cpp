#include "models/ProviderSelection.h"

namespace zelmor {

ProviderSelection ProviderSelection::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderSelection selection;
    selection.providerId = reader.required<ProviderID>(QStringLiteral("providerId"));
    selection.model = reader.optional<QString>(QStringLiteral("model"));
    selection.reasoningEffort = reader.optional<QString>(QStringLiteral("reasoningEffort"));
    selection.fastMode = reader.optional<bool>(QStringLiteral("fastMode"));
    selection.planMode = reader.optional<bool>(QStringLiteral("planMode"));
    return selection;
}

QJsonObject ProviderSelection::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("providerId"), providerId)
        .put(QStringLiteral("model"), model)
        .put(QStringLiteral("reasoningEffort"), reasoningEffort)
        .put(QStringLiteral("fastMode"), fastMode)
        .put(QStringLiteral("planMode"), planMode);
}

} // namespace zelmor
