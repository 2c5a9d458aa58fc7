#include "models/UserPreferences.h"

#include <algorithm>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

UserPreferences UserPreferences::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    UserPreferences record;
    record.defaultProviderId = reader.optional<ProviderID>(u"defaultProviderId"_s);
    record.defaultModel = reader.optional<QString>(u"defaultModel"_s);
    record.defaultReasoningEffort = reader.optional<QString>(u"defaultReasoningEffort"_s);
    record.submitShortcut = reader.optional<QString>(u"submitShortcut"_s);
    record.whileWorking = reader.optional<QString>(u"whileWorking"_s);
    record.updatedAt = reader.optional<qint64>(u"updatedAt"_s);
    return record;
}

QJsonObject UserPreferences::toJson() const
{
    return JsonWriter()
        .put(u"defaultProviderId"_s, defaultProviderId)
        .put(u"defaultModel"_s, defaultModel)
        .put(u"defaultReasoningEffort"_s, defaultReasoningEffort)
        .put(u"submitShortcut"_s, submitShortcut)
        .put(u"whileWorking"_s, whileWorking)
        .put(u"updatedAt"_s, updatedAt);
}

UserPreferencesResponse UserPreferencesResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    UserPreferencesResponse record;
    record.preferences = reader.required<UserPreferences>(u"preferences"_s);
    return record;
}

QJsonObject UserPreferencesResponse::toJson() const
{
    return JsonWriter().put(u"preferences"_s, preferences);
}

std::optional<UserPreferences::ResolvedDefaults> UserPreferences::resolvedDefaults(
    const QList<ProviderStatusInfo>& providers) const
{
    if (!defaultProviderId || providers.isEmpty())
        return std::nullopt;
    const auto provider = std::find_if(providers.begin(), providers.end(),
        [&](const ProviderStatusInfo& info) { return info.providerId == *defaultProviderId; });
    if (provider == providers.end())
        return std::nullopt;

    std::optional<QString> model;
    if (provider->features.modelSelection && defaultModel) {
        const auto entry = std::find_if(provider->models.begin(), provider->models.end(),
            [&](const ProviderModelInfo& info) { return info.id == *defaultModel; });
        if (entry != provider->models.end())
            model = entry->id;
    }

    std::optional<QString> effort;
    if (provider->features.reasoningEffort && defaultReasoningEffort
        && provider->reasoningEffortsFor(model).contains(*defaultReasoningEffort))
        effort = defaultReasoningEffort;

    return ResolvedDefaults { provider->providerId, model, effort };
}

SubmitShortcut UserPreferences::resolvedSubmitShortcut() const
{
    return submitShortcut ? enumFromRaw<SubmitShortcut>(*submitShortcut).value_or(SubmitShortcut::enter)
                          : SubmitShortcut::enter;
}

WhileWorkingBehavior UserPreferences::resolvedWhileWorking() const
{
    return whileWorking ? enumFromRaw<WhileWorkingBehavior>(*whileWorking).value_or(WhileWorkingBehavior::steer)
                        : WhileWorkingBehavior::steer;
}

} // namespace zelmor
