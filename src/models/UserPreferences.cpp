#include "models/UserPreferences.h"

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
