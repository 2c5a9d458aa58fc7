/*
 * Describes an agent run as a plain record, together with the text form of its status. The status
 * is an enumeration in memory and a word in JSON, with one table serving both directions.
 */
#pragma once

#include "models/JsonCoding.h"
#include "models/ProviderSelection.h"
#include "models/RecordFields.h"

namespace zelmor {

// The state of an agent run.
enum class JobStatus { queued, assigned, running, completed, failed, canceled };

template <> struct JsonEnum<JobStatus> {
    // Words match exactly, so "Running" is rejected when decoded. A case added to JobStatus needs
    // an entry here, because rawValue() returns an empty string for a case it cannot find.
    static constexpr std::pair<JobStatus, std::string_view> cases[] = {
        { JobStatus::queued, "queued" },
        { JobStatus::assigned, "assigned" },
        { JobStatus::running, "running" },
        { JobStatus::completed, "completed" },
        { JobStatus::failed, "failed" },
        { JobStatus::canceled, "canceled" },
    };
};

// One agent run of a chat; identified in lists by `id`.
struct Job {
    QString id;
    QString chatId;
    QString workerId;
    QString orgId;
    JobStatus status = JobStatus::queued;
    ProviderSelection provider;
    std::optional<QString> agentSessionId; // the agent's own session identifier
    std::optional<QString> error;
    qint64 createdAt = 0;
    // Absence is distinct from a time of zero, so test for presence before using it.
    std::optional<qint64> finishedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &Job::id),
            field("chatId", &Job::chatId),
            field("workerId", &Job::workerId),
            field("orgId", &Job::orgId),
            field("status", &Job::status),
            field("provider", &Job::provider),
            field("agentSessionId", &Job::agentSessionId),
            field("error", &Job::error),
            field("createdAt", &Job::createdAt),
            field("finishedAt", &Job::finishedAt),
        };
    }

    // Compares all ten members, not just the id: two snapshots of one run with different statuses
    // are unequal.
    bool operator==(const Job&) const = default;
    friend size_t qHash(const Job& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static Job fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
