/*
 * Holds plain value records that carry request data out to JSON and reply data in from it. Each
 * record pairs its members with a `jsonFields()` table of JSON keys and member pointers, which the
 * shared coding templates work from; `fromJson` fills a record and `toJson` writes one. Equality
 * is defaulted and compares the members themselves, not the table, so a member added without a
 * table entry would still count in comparisons while having no JSON key. Records that are only
 * sent have no `fromJson`. The members are public and unchecked, so whoever fills a body answers
 * for its values.
 */
#pragma once

// Bodies and replies of the organisation, repository, worker, worktree,
// invitation, token, integration and merge requests.

#include "models/IntegrationConnection.h"
#include "models/Invite.h"
#include "models/JsonCoding.h"
#include "models/Org.h"
#include "models/RecordFields.h"
#include "models/Repo.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <optional>

namespace zelmor {

// The organisation's repositories; also the reply of reordering them.
struct ReposResponse {
    QList<Repo> repos;

    // The return type is deduced because the tuple's type spells out the type of each member it
    // points to. A deduced type also means the body has to be visible wherever the table is used,
    // so it stays in the header.
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("repos", &ReposResponse::repos),
        };
    }

    // Compares the lists element by element in order, so the same repositories in another order
    // make an unequal reply. The element type needs its own `==`, or this operator is deleted.
    bool operator==(const ReposResponse&) const = default;
    // Found by argument-dependent lookup, which lets the record be a key in `QHash` or `QSet`.
    // Equal records must give equal hashes for the same seed, so a change to `==` has to be
    // weighed against what is hashed.
    friend size_t qHash(const ReposResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ReposResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The organisation's workers.
struct WorkersResponse {
    QList<WorkerInfo> workers;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("workers", &WorkersResponse::workers),
        };
    }

    bool operator==(const WorkersResponse&) const = default;
    friend size_t qHash(const WorkersResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static WorkersResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A repository's worktrees.
struct WorktreesResponse {
    QList<Worktree> worktrees;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("worktrees", &WorktreesResponse::worktrees),
        };
    }

    bool operator==(const WorktreesResponse&) const = default;
    friend size_t qHash(const WorktreesResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static WorktreesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of adding a repository and of changing its workflow settings.
struct RepoResponse {
    Repo repo;

    static constexpr auto jsonFields()
    {
        // The repository sits under a "repo" key, so the reply has the shape `{"repo": {...}}` and
        // is not the bare repository object.
        return std::tuple {
            field("repo", &RepoResponse::repo),
        };
    }

    bool operator==(const RepoResponse&) const = default;
    friend size_t qHash(const RepoResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static RepoResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of creating an organisation. Only written.
struct CreateOrgBody {
    QString name;

    static constexpr auto jsonFields()
    {
        // A body named "Tools" is written as `{"name": "Tools"}`.
        return std::tuple {
            field("name", &CreateOrgBody::name),
        };
    }

    bool operator==(const CreateOrgBody&) const = default;
    friend size_t qHash(const CreateOrgBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    QJsonObject toJson() const;
};

// The organisation's pull-request workflow settings.
struct OrganizationWorkflowSettingsBody {
    PullRequestMergeMethod mergeMethod;
    // A plain bool has no "not given" state: left untouched it means false. Code that wants to
    // change just the merge method must copy the present value in here as well.
    bool autoArchiveMergedPullRequests = false;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("mergeMethod", &OrganizationWorkflowSettingsBody::mergeMethod),
            field("autoArchiveMergedPullRequests", &OrganizationWorkflowSettingsBody::autoArchiveMergedPullRequests),
        };
    }

    bool operator==(const OrganizationWorkflowSettingsBody&) const = default;
    friend size_t qHash(const OrganizationWorkflowSettingsBody& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static OrganizationWorkflowSettingsBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The organisation's repository identifiers in their new order. Only written.
struct ReorderReposBody {
    // The order of the list is the message: `["b", "a"]` and `["a", "b"]` are different bodies,
    // also for `==`. Nothing here removes duplicates or checks that the list is complete, so the
    // caller supplies it exactly as it should be sent.
    QList<QString> repoIds;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("repoIds", &ReorderReposBody::repoIds),
        };
    }

    bool operator==(const ReorderReposBody&) const = default;
    friend size_t qHash(const ReorderReposBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    QJsonObject toJson() const;
};

// A repository's merge method; null asks the service to clear it, so the
// repository follows its organisation's. Only written; the key is always there.
struct RepositoryWorkflowSettingsBody {
    // An empty optional is a request in its own right, so a default-constructed body already asks
    // for the merge method to be cleared. Set a value before sending if a method is meant.
    std::optional<PullRequestMergeMethod> mergeMethod;

    static constexpr auto jsonFields()
    {
        // Uses `nullable` where the other records use `field`, because clearing is expressed by a
        // null under a key that is present. An optional listed with `field` may be left out, as
        // `force` of `MergePullRequestBody` is, and the request to clear would be lost.
        return std::tuple {
            nullable("mergeMethod", &RepositoryWorkflowSettingsBody::mergeMethod),
        };
    }

    bool operator==(const RepositoryWorkflowSettingsBody&) const = default;
    friend size_t qHash(const RepositoryWorkflowSettingsBody& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    QJsonObject toJson() const;
};

// The body of connecting a GitHub repository (a retried mutation).
struct CreateRepoBody {
    QString name;
    // Zero is just the start value; set the real identifier before the body is sent.
    qint64 githubRepoId = 0;
    // Nothing here generates this identifier. `toJson()` reads the stored one, so encoding the
    // same unchanged body again for a retry carries the same identifier.
    QString clientRequestId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &CreateRepoBody::name),
            field("githubRepoId", &CreateRepoBody::githubRepoId),
            field("clientRequestId", &CreateRepoBody::clientRequestId),
        };
    }

    bool operator==(const CreateRepoBody&) const = default;
    friend size_t qHash(const CreateRepoBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static CreateRepoBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of registering a worker (a retried mutation).
struct RegisterWorkerBody {
    // The struct is an aggregate, so brace initialisation follows the declaration order: `{ name,
    // clusterId, clusterName, clientRequestId }`. The two optionals share a type, so exchanging
    // them would still compile and would put the name where the identifier belongs.
    QString name;
    // The two cluster members are independent optionals: neither, one or both may be set, and
    // nothing here ties them together.
    std::optional<QString> clusterId;
    std::optional<QString> clusterName;
    QString clientRequestId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &RegisterWorkerBody::name),
            field("clusterId", &RegisterWorkerBody::clusterId),
            field("clusterName", &RegisterWorkerBody::clusterName),
            field("clientRequestId", &RegisterWorkerBody::clientRequestId),
        };
    }

    bool operator==(const RegisterWorkerBody&) const = default;
    friend size_t qHash(const RegisterWorkerBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static RegisterWorkerBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of registering a worker: the worker and its credential.
struct WorkerRegistrationResponse {
    WorkerInfo worker;
    QString token;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("worker", &WorkerRegistrationResponse::worker),
            field("token", &WorkerRegistrationResponse::token),
        };
    }

    bool operator==(const WorkerRegistrationResponse&) const = default;
    // The token takes part in `==` too, so two replies for the same worker with different tokens
    // are unequal.
    friend size_t qHash(const WorkerRegistrationResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static WorkerRegistrationResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of renaming a worktree.
struct UpdateWorktreeBody {
    QString name;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &UpdateWorktreeBody::name),
        };
    }

    bool operator==(const UpdateWorktreeBody&) const = default;
    friend size_t qHash(const UpdateWorktreeBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static UpdateWorktreeBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of discarding a worktree's changes to some paths (a retried mutation).
struct DiscardChangesBody {
    // Kept as given, with order and duplicates: `["a", "b"]` is not equal to `["b", "a"]`, though
    // both name the same paths.
    QList<QString> paths;
    QString clientRequestId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("paths", &DiscardChangesBody::paths),
            field("clientRequestId", &DiscardChangesBody::clientRequestId),
        };
    }

    bool operator==(const DiscardChangesBody&) const = default;
    friend size_t qHash(const DiscardChangesBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static DiscardChangesBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of merging a worktree's pull request (a retried mutation).
struct MergePullRequestBody {
    QString clientRequestId;
    // Has the same type as the member before it, so in a brace initialiser a swap of the two would
    // compile; keep the declaration order or name the members.
    QString expectedHeadSha;
    // The optional itself can hold false, and `==` tells that apart from left out. The code that
    // fills the body keeps the rule by assigning true or leaving the member unset.
    std::optional<bool> force; // true or left out, never false

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("clientRequestId", &MergePullRequestBody::clientRequestId),
            field("expectedHeadSha", &MergePullRequestBody::expectedHeadSha),
            field("force", &MergePullRequestBody::force),
        };
    }

    bool operator==(const MergePullRequestBody&) const = default;
    friend size_t qHash(const MergePullRequestBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static MergePullRequestBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of creating an invitation.
struct InviteResponse {
    Invite invite;
    QString token;
    // Has three states: true, false, and empty when the reply does not say. Testing the optional
    // alone asks whether there is a value, so `if (emailSent)` also succeeds when it holds false;
    // look at the value as well.
    std::optional<bool> emailSent;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("invite", &InviteResponse::invite),
            field("token", &InviteResponse::token),
            field("emailSent", &InviteResponse::emailSent),
        };
    }

    bool operator==(const InviteResponse&) const = default;
    friend size_t qHash(const InviteResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static InviteResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of accepting an invitation.
struct AcceptInviteBody {
    QString token;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("token", &AcceptInviteBody::token),
        };
    }

    bool operator==(const AcceptInviteBody&) const = default;
    friend size_t qHash(const AcceptInviteBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static AcceptInviteBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of creating an API token.
struct CreateApiTokenBody {
    QString name;
    // A list and not a set, so a repeated scope stays repeated and the order counts in
    // comparisons.
    QList<QString> scopes;
    // Empty differs from zero: an optional holding 0 is set and gives a number, while an empty one
    // gives none. A value of 30 means thirty days.
    std::optional<qint64> expiresInDays;
    // Counts in `==`, so two bodies with the same name, scopes and expiry but different
    // identifiers are unequal.
    QString clientRequestId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &CreateApiTokenBody::name),
            field("scopes", &CreateApiTokenBody::scopes),
            field("expiresInDays", &CreateApiTokenBody::expiresInDays),
            field("clientRequestId", &CreateApiTokenBody::clientRequestId),
        };
    }

    bool operator==(const CreateApiTokenBody&) const = default;
    friend size_t qHash(const CreateApiTokenBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static CreateApiTokenBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// An integration's new task defaults.
struct UpdateIntegrationBody {
    // The whole set of defaults sits under the one key "defaults"; this level has no way to name a
    // single default to change.
    IntegrationTaskDefaults defaults;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("defaults", &UpdateIntegrationBody::defaults),
        };
    }

    bool operator==(const UpdateIntegrationBody&) const = default;
    friend size_t qHash(const UpdateIntegrationBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static UpdateIntegrationBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
