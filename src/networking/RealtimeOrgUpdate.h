#pragma once

#include "models/Chat.h"
#include "models/DiffStat.h"
#include "models/Job.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "models/Repo.h"
#include "models/WorkerCapabilities.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <variant>

namespace zelmor {

// One change to an organisation's shared state, as an "org.update" or
// "org.update.private" frame carries it in its "update" object.
struct RealtimeOrgUpdate {
    struct WorkerUpdated {
        WorkerInfo worker;
        bool operator==(const WorkerUpdated&) const = default;
    };
    struct WorkerRemoved {
        QString workerId;
        bool operator==(const WorkerRemoved&) const = default;
    };
    struct WorkerStatusChanged {
        QString workerId;
        WorkerStatus status = WorkerStatus::offline;
        std::optional<WorkerCapabilities> capabilities;
        bool operator==(const WorkerStatusChanged&) const = default;
    };
    struct RepoUpdated {
        Repo repo;
        bool operator==(const RepoUpdated&) const = default;
    };
    struct AccessVersion {
        qint64 revision = 0; // 0 or more
        bool operator==(const AccessVersion&) const = default;
    };
    struct ChatUpdated {
        Chat chat;
        bool operator==(const ChatUpdated&) const = default;
    };
    struct ChatParticipants {
        QString chatId;
        QString worktreeId;
        QStringList participantIds;
        bool operator==(const ChatParticipants&) const = default;
    };
    struct WorktreeUpdated {
        Worktree worktree;
        bool operator==(const WorktreeUpdated&) const = default;
    };
    struct WorktreeRemoved {
        QString worktreeId;
        QString repoId;
        bool operator==(const WorktreeRemoved&) const = default;
    };
    struct JobUpdated {
        Job job;
        bool operator==(const JobUpdated&) const = default;
    };
    struct SnapshotUpdated {
        QString worktreeId;
        QString snapshotId;
        DiffStat diffStat;
        bool operator==(const SnapshotUpdated&) const = default;
    };
    struct PullRequestUpdated {
        QString worktreeId;
        PullRequestInfo pullRequest;
        std::optional<PullRequestStatus> status;
        bool operator==(const PullRequestUpdated&) const = default;
    };
    // The body could not be read, or its kind is unknown: the model reconciles.
    struct ReconcileRequired {
        QString reason;
        bool operator==(const ReconcileRequired&) const = default;
    };
    struct AccessChanged {
        bool operator==(const AccessChanged&) const = default;
    };
    struct ScopeHidden {
        bool operator==(const ScopeHidden&) const = default;
    };
    struct OrgDetailChanged {
        bool operator==(const OrgDetailChanged&) const = default;
    };
    struct GithubUpdated {
        bool operator==(const GithubUpdated&) const = default;
    };

    // In this order: `Case` follows the alternatives of `Value`.
    enum class Case {
        workerUpdated,
        workerRemoved,
        workerStatus,
        repoUpdated,
        accessVersion,
        chatUpdated,
        chatParticipants,
        worktreeUpdated,
        worktreeRemoved,
        jobUpdated,
        snapshotUpdated,
        pullRequestUpdated,
        reconcileRequired,
        accessChanged,
        scopeHidden,
        orgDetailChanged,
        githubUpdated,
    };
    using Value = std::variant<WorkerUpdated, WorkerRemoved, WorkerStatusChanged, RepoUpdated, AccessVersion,
        ChatUpdated, ChatParticipants, WorktreeUpdated, WorktreeRemoved, JobUpdated, SnapshotUpdated,
        PullRequestUpdated, ReconcileRequired, AccessChanged, ScopeHidden, OrgDetailChanged, GithubUpdated>;

    Value value;

    Case updateCase() const { return Case(value.index()); }
    template <typename T> const T* get() const { return std::get_if<T>(&value); }

    bool operator==(const RealtimeOrgUpdate&) const = default;

    // Thrown by `decode` for an "access.version" update whose revision is
    // missing, not an integer or negative.
    class InvalidAccessRevision : public std::runtime_error {
    public:
        InvalidAccessRevision()
            : std::runtime_error("Invalid access revision")
        { }
    };

    // Reads an "update" object whose "kind" is a string. Every problem of the
    // body but a bad access revision becomes `ReconcileRequired`.
    static RealtimeOrgUpdate decode(const QJsonObject& update);
};

} // namespace zelmor
