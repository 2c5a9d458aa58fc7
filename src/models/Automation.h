#pragma once

// Automations: prompts the service runs as agent tasks on a schedule, their
// runs, the bodies of saving and switching one, and the replies that carry them.

#include "models/JsonCoding.h"
#include "models/OrgTeam.h"
#include "models/ProviderSelection.h"

namespace zelmor {

enum class AutomationScheduleKind { hourly, daily, weekly };

template <> struct JsonEnum<AutomationScheduleKind> {
    static constexpr std::pair<AutomationScheduleKind, std::string_view> cases[] = {
        { AutomationScheduleKind::hourly, "hourly" },
        { AutomationScheduleKind::daily, "daily" },
        { AutomationScheduleKind::weekly, "weekly" },
    };
};

// Who shares an automation.
enum class AutomationScope { personal, team, org };

template <> struct JsonEnum<AutomationScope> {
    static constexpr std::pair<AutomationScope, std::string_view> cases[] = {
        { AutomationScope::personal, "personal" },
        { AutomationScope::team, "team" },
        { AutomationScope::org, "org" },
    };
};

enum class AutomationRunStatus { queued, running, succeeded, failed, skipped };

template <> struct JsonEnum<AutomationRunStatus> {
    static constexpr std::pair<AutomationRunStatus, std::string_view> cases[] = {
        { AutomationRunStatus::queued, "queued" },
        { AutomationRunStatus::running, "running" },
        { AutomationRunStatus::succeeded, "succeeded" },
        { AutomationRunStatus::failed, "failed" },
        { AutomationRunStatus::skipped, "skipped" },
    };
};

enum class AutomationRunTrigger { scheduled, manual };

template <> struct JsonEnum<AutomationRunTrigger> {
    static constexpr std::pair<AutomationRunTrigger, std::string_view> cases[] = {
        { AutomationRunTrigger::scheduled, "scheduled" },
        { AutomationRunTrigger::manual, "manual" },
    };
};

// When an automation runs. All four keys are required.
struct AutomationSchedule {
    AutomationScheduleKind kind = AutomationScheduleKind::daily;
    QString time; // "09:00"; hourly: "00:" and the minute past the hour
    QList<qint64> daysOfWeek; // 0 = Sunday … 6 = Saturday; sent with every kind
    QString timezone;

    bool operator==(const AutomationSchedule&) const = default;
    friend size_t qHash(const AutomationSchedule& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.kind, value.time, value.daysOfWeek, value.timezone);
    }
    static AutomationSchedule fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One automation; identified by `id`.
struct Automation {
    QString id;
    QString orgId;
    QString createdBy;
    QString name;
    QString prompt;
    QList<QString> repoIds;
    AutomationScope scope = AutomationScope::personal;
    std::optional<QString> teamId;
    std::optional<QString> clusterId; // none: any available worker
    ProviderSelection provider;
    AutomationSchedule schedule;
    bool enabled = false; // false while paused
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    std::optional<qint64> nextRunAt;
    std::optional<qint64> lastRunAt;
    std::optional<QString> pausedReason;
    bool canManage = false;

    bool operator==(const Automation&) const = default;
    friend size_t qHash(const Automation& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.id, value.orgId, value.createdBy, value.name, value.prompt, value.repoIds,
            value.scope, value.teamId, value.clusterId, value.provider, value.schedule, value.enabled, value.createdAt,
            value.updatedAt, value.nextRunAt, value.lastRunAt, value.pausedReason, value.canManage);
    }
    static Automation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One start of an automation in one repository; identified by `id`.
struct AutomationRun {
    QString id;
    QString automationId;
    QString repoId;
    AutomationRunTrigger trigger = AutomationRunTrigger::scheduled;
    qint64 scheduledFor = 0; // the slot; the runs of one slot share it
    qint64 createdAt = 0;
    std::optional<qint64> completedAt;
    AutomationRunStatus status = AutomationRunStatus::queued;
    std::optional<QString> worktreeId;
    std::optional<QString> chatId;
    std::optional<QString> error;

    bool operator==(const AutomationRun&) const = default;
    friend size_t qHash(const AutomationRun& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.id, value.automationId, value.repoId, value.trigger, value.scheduledFor,
            value.createdAt, value.completedAt, value.status, value.worktreeId, value.chatId, value.error);
    }
    static AutomationRun fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of creating and of replacing an automation: all nine keys, an absent
// team or cluster as null.
struct SaveAutomationRequest {
    QString name;
    QString prompt;
    QList<QString> repoIds;
    AutomationScope scope = AutomationScope::personal;
    std::optional<QString> teamId;
    std::optional<QString> clusterId;
    ProviderSelection provider;
    AutomationSchedule schedule;
    bool enabled = true;

    bool operator==(const SaveAutomationRequest&) const = default;
    friend size_t qHash(const SaveAutomationRequest& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.name, value.prompt, value.repoIds, value.scope, value.teamId,
            value.clusterId, value.provider, value.schedule, value.enabled);
    }
    static SaveAutomationRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of pausing or resuming an automation.
struct SetAutomationEnabledRequest {
    bool enabled = false;

    bool operator==(const SetAutomationEnabledRequest&) const = default;
    friend size_t qHash(const SetAutomationEnabledRequest& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.enabled);
    }
    static SetAutomationEnabledRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct AutomationsResponse {
    QList<Automation> automations;

    bool operator==(const AutomationsResponse&) const = default;
    friend size_t qHash(const AutomationsResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.automations);
    }
    static AutomationsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct AutomationResponse {
    Automation automation;

    bool operator==(const AutomationResponse&) const = default;
    friend size_t qHash(const AutomationResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.automation);
    }
    static AutomationResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The teams the automation editor offers.
struct AutomationOptionsResponse {
    QList<OrgTeam> teams;

    bool operator==(const AutomationOptionsResponse&) const = default;
    friend size_t qHash(const AutomationOptionsResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.teams);
    }
    static AutomationOptionsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct AutomationRunsResponse {
    QList<AutomationRun> runs;

    bool operator==(const AutomationRunsResponse&) const = default;
    friend size_t qHash(const AutomationRunsResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.runs);
    }
    static AutomationRunsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
