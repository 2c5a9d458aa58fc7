#include "models/Automation.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

AutomationSchedule AutomationSchedule::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    AutomationSchedule record;
    record.kind = reader.required<AutomationScheduleKind>(u"kind"_s);
    record.time = reader.required<QString>(u"time"_s);
    record.daysOfWeek = reader.required<QList<qint64>>(u"daysOfWeek"_s);
    record.timezone = reader.required<QString>(u"timezone"_s);
    return record;
}

QJsonObject AutomationSchedule::toJson() const
{
    return JsonWriter()
        .put(u"kind"_s, kind)
        .put(u"time"_s, time)
        .put(u"daysOfWeek"_s, daysOfWeek)
        .put(u"timezone"_s, timezone);
}

Automation Automation::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Automation record;
    record.id = reader.required<QString>(u"id"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.createdBy = reader.required<QString>(u"createdBy"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.prompt = reader.required<QString>(u"prompt"_s);
    record.repoIds = reader.required<QList<QString>>(u"repoIds"_s);
    record.scope = reader.required<AutomationScope>(u"scope"_s);
    record.teamId = reader.optional<QString>(u"teamId"_s);
    record.clusterId = reader.optional<QString>(u"clusterId"_s);
    record.provider = reader.required<ProviderSelection>(u"provider"_s);
    record.schedule = reader.required<AutomationSchedule>(u"schedule"_s);
    record.enabled = reader.required<bool>(u"enabled"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.updatedAt = reader.required<qint64>(u"updatedAt"_s);
    record.nextRunAt = reader.optional<qint64>(u"nextRunAt"_s);
    record.lastRunAt = reader.optional<qint64>(u"lastRunAt"_s);
    record.pausedReason = reader.optional<QString>(u"pausedReason"_s);
    record.canManage = reader.required<bool>(u"canManage"_s);
    return record;
}

QJsonObject Automation::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"orgId"_s, orgId)
        .put(u"createdBy"_s, createdBy)
        .put(u"name"_s, name)
        .put(u"prompt"_s, prompt)
        .put(u"repoIds"_s, repoIds)
        .put(u"scope"_s, scope)
        .put(u"teamId"_s, teamId)
        .put(u"clusterId"_s, clusterId)
        .put(u"provider"_s, provider)
        .put(u"schedule"_s, schedule)
        .put(u"enabled"_s, enabled)
        .put(u"createdAt"_s, createdAt)
        .put(u"updatedAt"_s, updatedAt)
        .put(u"nextRunAt"_s, nextRunAt)
        .put(u"lastRunAt"_s, lastRunAt)
        .put(u"pausedReason"_s, pausedReason)
        .put(u"canManage"_s, canManage);
}

AutomationRun AutomationRun::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    AutomationRun record;
    record.id = reader.required<QString>(u"id"_s);
    record.automationId = reader.required<QString>(u"automationId"_s);
    record.repoId = reader.required<QString>(u"repoId"_s);
    record.trigger = reader.required<AutomationRunTrigger>(u"trigger"_s);
    record.scheduledFor = reader.required<qint64>(u"scheduledFor"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.completedAt = reader.optional<qint64>(u"completedAt"_s);
    record.status = reader.required<AutomationRunStatus>(u"status"_s);
    record.worktreeId = reader.optional<QString>(u"worktreeId"_s);
    record.chatId = reader.optional<QString>(u"chatId"_s);
    record.error = reader.optional<QString>(u"error"_s);
    return record;
}

QJsonObject AutomationRun::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"automationId"_s, automationId)
        .put(u"repoId"_s, repoId)
        .put(u"trigger"_s, trigger)
        .put(u"scheduledFor"_s, scheduledFor)
        .put(u"createdAt"_s, createdAt)
        .put(u"completedAt"_s, completedAt)
        .put(u"status"_s, status)
        .put(u"worktreeId"_s, worktreeId)
        .put(u"chatId"_s, chatId)
        .put(u"error"_s, error);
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
    return SetAutomationEnabledRequest { JsonReader(value).required<bool>(u"enabled"_s) };
}

QJsonObject SetAutomationEnabledRequest::toJson() const
{
    return JsonWriter().put(u"enabled"_s, enabled);
}

AutomationsResponse AutomationsResponse::fromJson(const QJsonValue& value)
{
    return AutomationsResponse { JsonReader(value).required<QList<Automation>>(u"automations"_s) };
}

QJsonObject AutomationsResponse::toJson() const
{
    return JsonWriter().put(u"automations"_s, automations);
}

AutomationResponse AutomationResponse::fromJson(const QJsonValue& value)
{
    return AutomationResponse { JsonReader(value).required<Automation>(u"automation"_s) };
}

QJsonObject AutomationResponse::toJson() const
{
    return JsonWriter().put(u"automation"_s, automation);
}

AutomationOptionsResponse AutomationOptionsResponse::fromJson(const QJsonValue& value)
{
    return AutomationOptionsResponse { JsonReader(value).required<QList<OrgTeam>>(u"teams"_s) };
}

QJsonObject AutomationOptionsResponse::toJson() const
{
    return JsonWriter().put(u"teams"_s, teams);
}

AutomationRunsResponse AutomationRunsResponse::fromJson(const QJsonValue& value)
{
    return AutomationRunsResponse { JsonReader(value).required<QList<AutomationRun>>(u"runs"_s) };
}

QJsonObject AutomationRunsResponse::toJson() const
{
    return JsonWriter().put(u"runs"_s, runs);
}

} // namespace zelmor
