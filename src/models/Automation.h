/*
 * Declares the automation records as plain value types that can be compared, hashed and turned
 * into JSON. Each record lists its keys and member pointers in jsonFields(), and the coding
 * helpers do the conversion and hashing for it. Enums get their wire text from a JsonEnum
 * specialisation placed right after them. The records nest: a reply holds automations or runs, and
 * an automation holds its schedule and provider selection. A new member therefore needs both a
 * declaration and a table entry.
 */
#pragma once

// Automations: prompts the service runs as agent tasks on a schedule, their
// runs, the bodies of saving and switching one, and the replies that carry them.

#include "models/JsonCoding.h"
#include "models/OrgTeam.h"
#include "models/ProviderSelection.h"
#include "models/RecordFields.h"

namespace zelmor {

enum class AutomationScheduleKind { hourly, daily, weekly };

// Ties each enumerator to its JSON text. It stands before the records that use the enum, since a
// specialisation must be declared before anything would instantiate the general template for that
// type.
template <> struct JsonEnum<AutomationScheduleKind> {
    // An enumerator added above needs a pair here too; the array is written by hand and does not
    // follow the enum.
    static constexpr std::pair<AutomationScheduleKind, std::string_view> cases[] = {
        { AutomationScheduleKind::hourly, "hourly" },
        { AutomationScheduleKind::daily, "daily" },
        { AutomationScheduleKind::weekly, "weekly" },
    };
};

// Who shares an automation.
enum class AutomationScope { personal, team, org };

// The texts are part of the JSON format, so an enumerator can be renamed in C++ only if its string
// stays the same.
template <> struct JsonEnum<AutomationScope> {
    static constexpr std::pair<AutomationScope, std::string_view> cases[] = {
        { AutomationScope::personal, "personal" },
        { AutomationScope::team, "team" },
        { AutomationScope::org, "org" },
    };
};

// A new AutomationRun starts out as `queued`.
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

// Tells a run started by the schedule from one started by hand.
enum class AutomationRunTrigger { scheduled, manual };

template <> struct JsonEnum<AutomationRunTrigger> {
    static constexpr std::pair<AutomationRunTrigger, std::string_view> cases[] = {
        { AutomationRunTrigger::scheduled, "scheduled" },
        { AutomationRunTrigger::manual, "manual" },
    };
};

// When an automation runs. All four keys are required.
struct AutomationSchedule {
    // The kind decides how `time` is read: "00:15" with `hourly` means a quarter past each hour,
    // while "09:00" with `daily` is a time of day.
    AutomationScheduleKind kind = AutomationScheduleKind::daily;
    QString time; // "09:00"; hourly: "00:" and the minute past the hour
    // Monday to Friday is 1, 2, 3, 4, 5. Equality compares the lists in order, so the same days in
    // another order make a different schedule.
    QList<qint64> daysOfWeek; // 0 = Sunday … 6 = Saturday; sent with every kind
    QString timezone;

    // Static and constexpr: the table holds member pointers, not values, so one table serves all
    // instances and needs no object. The tuple is needed because the entries differ in type with
    // their members.
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("kind", &AutomationSchedule::kind),
            field("time", &AutomationSchedule::time),
            field("daysOfWeek", &AutomationSchedule::daysOfWeek),
            field("timezone", &AutomationSchedule::timezone),
        };
    }

    // Compares the members themselves in declaration order, whether or not jsonFields() lists
    // them.
    bool operator==(const AutomationSchedule&) const = default;
    // A friend defined in the class is found through its argument type, which is how QHash and
    // QSet pick it up.
    friend size_t qHash(const AutomationSchedule& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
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
    // A run belongs to one repository, so one slot of an automation with three repositories can
    // appear as three runs.
    QList<QString> repoIds;
    AutomationScope scope = AutomationScope::personal;
    // Not tied to `scope` by the type: code that changes the scope has to set or clear this
    // itself.
    std::optional<QString> teamId;
    std::optional<QString> clusterId; // none: any available worker
    ProviderSelection provider;
    AutomationSchedule schedule;
    bool enabled = false; // false while paused
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // Optional, so that "no next run" stays distinct from a time of 0.
    std::optional<qint64> nextRunAt;
    std::optional<qint64> lastRunAt;
    std::optional<QString> pausedReason;
    // Starts as false, so an automation built without this value counts as not manageable.
    bool canManage = false;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &Automation::id),
            field("orgId", &Automation::orgId),
            field("createdBy", &Automation::createdBy),
            field("name", &Automation::name),
            field("prompt", &Automation::prompt),
            field("repoIds", &Automation::repoIds),
            field("scope", &Automation::scope),
            field("teamId", &Automation::teamId),
            field("clusterId", &Automation::clusterId),
            field("provider", &Automation::provider),
            field("schedule", &Automation::schedule),
            field("enabled", &Automation::enabled),
            field("createdAt", &Automation::createdAt),
            field("updatedAt", &Automation::updatedAt),
            field("nextRunAt", &Automation::nextRunAt),
            field("lastRunAt", &Automation::lastRunAt),
            field("pausedReason", &Automation::pausedReason),
            field("canManage", &Automation::canManage),
        };
    }

    bool operator==(const Automation&) const = default;
    friend size_t qHash(const Automation& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static Automation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One start of an automation in one repository; identified by `id`.
struct AutomationRun {
    QString id;
    // The `id` of the Automation that this run came from.
    QString automationId;
    QString repoId;
    AutomationRunTrigger trigger = AutomationRunTrigger::scheduled;
    // Together with `automationId` this groups the runs of one slot; `id` alone tells them apart.
    qint64 scheduledFor = 0; // the slot; the runs of one slot share it
    qint64 createdAt = 0;
    // The type does not link this to `status`, so the two have to be read separately.
    std::optional<qint64> completedAt;
    AutomationRunStatus status = AutomationRunStatus::queued;
    std::optional<QString> worktreeId;
    std::optional<QString> chatId;
    std::optional<QString> error;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &AutomationRun::id),
            field("automationId", &AutomationRun::automationId),
            field("repoId", &AutomationRun::repoId),
            field("trigger", &AutomationRun::trigger),
            field("scheduledFor", &AutomationRun::scheduledFor),
            field("createdAt", &AutomationRun::createdAt),
            field("completedAt", &AutomationRun::completedAt),
            field("status", &AutomationRun::status),
            field("worktreeId", &AutomationRun::worktreeId),
            field("chatId", &AutomationRun::chatId),
            field("error", &AutomationRun::error),
        };
    }

    bool operator==(const AutomationRun&) const = default;
    friend size_t qHash(const AutomationRun& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static AutomationRun fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of creating and of replacing an automation: all nine keys, an absent
// team or cluster as null.
struct SaveAutomationRequest {
    // These nine members also occur in Automation; its identifiers, timestamps, pause reason and
    // `canManage` have no place in the body.
    QString name;
    QString prompt;
    QList<QString> repoIds;
    AutomationScope scope = AutomationScope::personal;
    std::optional<QString> teamId;
    std::optional<QString> clusterId;
    ProviderSelection provider;
    AutomationSchedule schedule;
    // Starts as true, unlike Automation::enabled, so a new automation is saved as active unless
    // the caller says otherwise.
    bool enabled = true;

    // The team and cluster use nullable() where Automation uses field(), because this body must
    // carry both keys even when they have no value.
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &SaveAutomationRequest::name),
            field("prompt", &SaveAutomationRequest::prompt),
            field("repoIds", &SaveAutomationRequest::repoIds),
            field("scope", &SaveAutomationRequest::scope),
            nullable("teamId", &SaveAutomationRequest::teamId),
            nullable("clusterId", &SaveAutomationRequest::clusterId),
            field("provider", &SaveAutomationRequest::provider),
            field("schedule", &SaveAutomationRequest::schedule),
            field("enabled", &SaveAutomationRequest::enabled),
        };
    }

    bool operator==(const SaveAutomationRequest&) const = default;
    friend size_t qHash(const SaveAutomationRequest& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SaveAutomationRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of pausing or resuming an automation.
struct SetAutomationEnabledRequest {
    // A default-constructed body pauses; resuming needs the value set to true.
    bool enabled = false;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("enabled", &SetAutomationEnabledRequest::enabled),
        };
    }

    bool operator==(const SetAutomationEnabledRequest&) const = default;
    friend size_t qHash(const SetAutomationEnabledRequest& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static SetAutomationEnabledRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Wraps the list because the reply is an object with the key "automations", not a bare array.
struct AutomationsResponse {
    QList<Automation> automations;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("automations", &AutomationsResponse::automations),
        };
    }

    bool operator==(const AutomationsResponse&) const = default;
    friend size_t qHash(const AutomationsResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static AutomationsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Carries a single automation under the key "automation", in contrast to the plural reply above.
struct AutomationResponse {
    Automation automation;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("automation", &AutomationResponse::automation),
        };
    }

    bool operator==(const AutomationResponse&) const = default;
    friend size_t qHash(const AutomationResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static AutomationResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The teams the automation editor offers.
struct AutomationOptionsResponse {
    // An empty list means there is no team to offer.
    QList<OrgTeam> teams;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("teams", &AutomationOptionsResponse::teams),
        };
    }

    bool operator==(const AutomationOptionsResponse&) const = default;
    friend size_t qHash(const AutomationOptionsResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static AutomationOptionsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Carries runs on their own; each names its automation through `automationId`, as the reply has no
// such key.
struct AutomationRunsResponse {
    QList<AutomationRun> runs;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("runs", &AutomationRunsResponse::runs),
        };
    }

    bool operator==(const AutomationRunsResponse&) const = default;
    friend size_t qHash(const AutomationRunsResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static AutomationRunsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
