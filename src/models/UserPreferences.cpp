/*
 * Converts preferences and their reply from and to JSON, and turns the stored raw choices into
 * usable values. Defaults are checked in sequence, provider, then model, then effort, because the
 * effort depends on the model that passed. The submit key and while-working settings fall back to
 * a fixed case instead of being absent.
 */
#include "models/UserPreferences.h"

#include <algorithm>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

UserPreferences UserPreferences::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UserPreferences>(value);
}

QJsonObject UserPreferences::toJson() const
{
    return coding::writeRecord(*this);
}

UserPreferencesResponse UserPreferencesResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UserPreferencesResponse>(value);
}

QJsonObject UserPreferencesResponse::toJson() const
{
    return coding::writeRecord(*this);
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

    // An unlisted model does not fail the whole result: the provider stays selected and `model`
    // stays empty.
    std::optional<QString> model;
    if (provider->features.modelSelection && defaultModel) {
        const auto entry = std::find_if(provider->models.begin(), provider->models.end(),
            [&](const ProviderModelInfo& info) { return info.id == *defaultModel; });
        if (entry != provider->models.end())
            model = entry->id;
    }

    // `model` may be empty by now, so the efforts are looked up for what the model check left, not
    // for `defaultModel`.
    std::optional<QString> effort;
    if (provider->features.reasoningEffort && defaultReasoningEffort
        && provider->reasoningEffortsFor(model).contains(*defaultReasoningEffort))
        effort = defaultReasoningEffort;

    return ResolvedDefaults { provider->providerId, model, effort };
}

SubmitShortcut UserPreferences::resolvedSubmitShortcut() const
{
    // An absent and an unrecognised string both end at `enter`; the stored string is left as it
    // is.
    return submitShortcut ? enumFromRaw<SubmitShortcut>(*submitShortcut).value_or(SubmitShortcut::enter)
                          : SubmitShortcut::enter;
}

WhileWorkingBehavior UserPreferences::resolvedWhileWorking() const
{
    return whileWorking ? enumFromRaw<WhileWorkingBehavior>(*whileWorking).value_or(WhileWorkingBehavior::steer)
                        : WhileWorkingBehavior::steer;
}

} // namespace zelmor
