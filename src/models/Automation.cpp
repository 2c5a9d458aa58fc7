#include "models/Automation.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

AutomationSchedule AutomationSchedule::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationSchedule>(value);
}

QJsonObject AutomationSchedule::toJson() const
{
    return coding::writeRecord(*this);
}

Automation Automation::fromJson(const QJsonValue& value)
{
    return coding::readRecord<Automation>(value);
}

QJsonObject Automation::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationRun AutomationRun::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationRun>(value);
}

QJsonObject AutomationRun::toJson() const
{
    return coding::writeRecord(*this);
}

SaveAutomationRequest SaveAutomationRequest::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    SaveAutomationRequest record;
    record.name = reader.required<QString>(u"name"_s);
    record.prompt = reader.required<QString>(u"prompt"_s);
    record.repoIds = reader.required<QList<QString>>(u"repoIds"_s);
    record.scope = reader.required<AutomationScope>(u"scope"_s);
    record.teamId = reader.optional<QString>(u"teamId"_s);
    record.clusterId = reader.optional<QString>(u"clusterId"_s);
    record.provider = reader.required<ProviderSelection>(u"provider"_s);
    record.schedule = reader.required<AutomationSchedule>(u"schedule"_s);
    record.enabled = reader.required<bool>(u"enabled"_s);
    return record;
}

QJsonObject SaveAutomationRequest::toJson() const
{
    return JsonWriter()
        .put(u"name"_s, name)
        .put(u"prompt"_s, prompt)
        .put(u"repoIds"_s, repoIds)
        .put(u"scope"_s, scope)
        .putOrNull(u"teamId"_s, teamId)
        .putOrNull(u"clusterId"_s, clusterId)
        .put(u"provider"_s, provider)
        .put(u"schedule"_s, schedule)
        .put(u"enabled"_s, enabled);
}

SetAutomationEnabledRequest SetAutomationEnabledRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SetAutomationEnabledRequest>(value);
}

QJsonObject SetAutomationEnabledRequest::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationsResponse AutomationsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationsResponse>(value);
}

QJsonObject AutomationsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationResponse AutomationResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationResponse>(value);
}

QJsonObject AutomationResponse::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationOptionsResponse AutomationOptionsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationOptionsResponse>(value);
}

QJsonObject AutomationOptionsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

AutomationRunsResponse AutomationRunsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AutomationRunsResponse>(value);
}

QJsonObject AutomationRunsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
