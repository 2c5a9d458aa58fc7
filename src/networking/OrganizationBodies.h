#pragma once

// Bodies and replies of the organisation, repository, worker, worktree,
// invitation, token, integration and merge requests.

#include "models/IntegrationConnection.h"
#include "models/Invite.h"
#include "models/JsonCoding.h"
#include "models/Org.h"
#include "models/Repo.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <optional>

namespace zelmor {

// The organisation's repositories; also the reply of reordering them.
struct ReposResponse {
    QList<Repo> repos;

    bool operator==(const ReposResponse&) const = default;
    friend size_t qHash(const ReposResponse& value, size_t seed = 0) { return coding::hashFields(seed, value.repos); }

    static ReposResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The organisation's workers.
struct WorkersResponse {
    QList<WorkerInfo> workers;

    bool operator==(const WorkersResponse&) const = default;
    friend size_t qHash(const WorkersResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.workers);
    }

    static WorkersResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A repository's worktrees.
struct WorktreesResponse {
    QList<Worktree> worktrees;

    bool operator==(const WorktreesResponse&) const = default;
    friend size_t qHash(const WorktreesResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.worktrees);
    }

    static WorktreesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of adding a repository and of changing its workflow settings.
struct RepoResponse {
    Repo repo;

    bool operator==(const RepoResponse&) const = default;
    friend size_t qHash(const RepoResponse& value, size_t seed = 0) { return coding::hashFields(seed, value.repo); }

    static RepoResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of creating an organisation. Only written.
struct CreateOrgBody {
    QString name;

    bool operator==(const CreateOrgBody&) const = default;
    friend size_t qHash(const CreateOrgBody& value, size_t seed = 0) { return coding::hashFields(seed, value.name); }

    QJsonObject toJson() const;
};

// The organisation's pull-request workflow settings.
struct OrganizationWorkflowSettingsBody {
    PullRequestMergeMethod mergeMethod;
    bool autoArchiveMergedPullRequests = false;

    bool operator==(const OrganizationWorkflowSettingsBody&) const = default;
    friend size_t qHash(const OrganizationWorkflowSettingsBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.mergeMethod, value.autoArchiveMergedPullRequests);
    }

    static OrganizationWorkflowSettingsBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The organisation's repository identifiers in their new order. Only written.
struct ReorderReposBody {
    QList<QString> repoIds;

    bool operator==(const ReorderReposBody&) const = default;
    friend size_t qHash(const ReorderReposBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.repoIds);
    }

    QJsonObject toJson() const;
};

// A repository's merge method; null asks the service to clear it, so the
// repository follows its organisation's. Only written; the key is always there.
struct RepositoryWorkflowSettingsBody {
    std::optional<PullRequestMergeMethod> mergeMethod;

    bool operator==(const RepositoryWorkflowSettingsBody&) const = default;
    friend size_t qHash(const RepositoryWorkflowSettingsBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.mergeMethod);
    }

    QJsonObject toJson() const;
};

// The body of connecting a GitHub repository (a retried mutation).
struct CreateRepoBody {
    QString name;
    qint64 githubRepoId = 0;
    QString clientRequestId;

    bool operator==(const CreateRepoBody&) const = default;
    friend size_t qHash(const CreateRepoBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.name, value.githubRepoId, value.clientRequestId);
    }

    static CreateRepoBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of registering a worker (a retried mutation).
struct RegisterWorkerBody {
    QString name;
    std::optional<QString> clusterId;
    std::optional<QString> clusterName;
    QString clientRequestId;

    bool operator==(const RegisterWorkerBody&) const = default;
    friend size_t qHash(const RegisterWorkerBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.name, value.clusterId, value.clusterName, value.clientRequestId);
    }

    static RegisterWorkerBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of registering a worker: the worker and its credential.
struct WorkerRegistrationResponse {
    WorkerInfo worker;
    QString token;

    bool operator==(const WorkerRegistrationResponse&) const = default;
    friend size_t qHash(const WorkerRegistrationResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.worker, value.token);
    }

    static WorkerRegistrationResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of renaming a worktree.
struct UpdateWorktreeBody {
    QString name;

    bool operator==(const UpdateWorktreeBody&) const = default;
    friend size_t qHash(const UpdateWorktreeBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.name);
    }

    static UpdateWorktreeBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of discarding a worktree's changes to some paths (a retried mutation).
struct DiscardChangesBody {
    QList<QString> paths;
    QString clientRequestId;

    bool operator==(const DiscardChangesBody&) const = default;
    friend size_t qHash(const DiscardChangesBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.paths, value.clientRequestId);
    }

    static DiscardChangesBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of merging a worktree's pull request (a retried mutation).
struct MergePullRequestBody {
    QString clientRequestId;
    QString expectedHeadSha;
    std::optional<bool> force; // true or left out, never false

    bool operator==(const MergePullRequestBody&) const = default;
    friend size_t qHash(const MergePullRequestBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.clientRequestId, value.expectedHeadSha, value.force);
    }

    static MergePullRequestBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of creating an invitation.
struct InviteResponse {
    Invite invite;
    QString token;
    std::optional<bool> emailSent;

    bool operator==(const InviteResponse&) const = default;
    friend size_t qHash(const InviteResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.invite, value.token, value.emailSent);
    }

    static InviteResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of accepting an invitation.
struct AcceptInviteBody {
    QString token;

    bool operator==(const AcceptInviteBody&) const = default;
    friend size_t qHash(const AcceptInviteBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.token);
    }

    static AcceptInviteBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of creating an API token.
struct CreateApiTokenBody {
    QString name;
    QList<QString> scopes;
    std::optional<qint64> expiresInDays;
    QString clientRequestId;

    bool operator==(const CreateApiTokenBody&) const = default;
    friend size_t qHash(const CreateApiTokenBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.name, value.scopes, value.expiresInDays, value.clientRequestId);
    }

    static CreateApiTokenBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// An integration's new task defaults.
struct UpdateIntegrationBody {
    IntegrationTaskDefaults defaults;

    bool operator==(const UpdateIntegrationBody&) const = default;
    friend size_t qHash(const UpdateIntegrationBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.defaults);
    }

    static UpdateIntegrationBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
