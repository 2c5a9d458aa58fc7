#pragma once

// The records the pull-request editor of a worktree exchanges with the
// service: the workspace (saved draft, last preparation, GitHub state, git
// state, last operation), the bodies of the draft save, preparation, action
// and metadata update, and their replies.

#include "models/FileChange.h"
#include "models/JsonCoding.h"
#include "models/PullRequestStatus.h"
#include "models/SnapshotSummary.h"

namespace zelmor {

// The pull-request draft as the service stores it.
struct PrDraft {
    qint64 revision = 0; // each accepted save gives a new one
    QString title;
    QString body;
    QString baseBranch;
    bool isDraft = false;
    QString commitMessage;
    std::optional<QString> preparationId;
    std::optional<QString> sourceHeadSha;
    bool generated = false;
    qint64 updatedAt = 0;

    bool operator==(const PrDraft&) const = default;
    friend size_t qHash(const PrDraft& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.revision, value.title, value.body, value.baseBranch, value.isDraft,
            value.commitMessage, value.preparationId, value.sourceHeadSha, value.generated, value.updatedAt);
    }
    static PrDraft fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of the draft save; the preparation and source head are written as
// null when absent, never left out.
struct SavePrDraftRequest {
    qint64 expectedRevision = 0;
    QString title;
    QString body;
    QString baseBranch;
    bool isDraft = false;
    QString commitMessage;
    std::optional<QString> preparationId;
    std::optional<QString> sourceHeadSha;
    bool generated = false;

    bool operator==(const SavePrDraftRequest&) const = default;
    friend size_t qHash(const SavePrDraftRequest& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.expectedRevision, value.title, value.body, value.baseBranch,
            value.isDraft, value.commitMessage, value.preparationId, value.sourceHeadSha, value.generated);
    }
    static SavePrDraftRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A snapshot of the branch taken when the service prepares a pull request.
struct GitPreparation {
    QString id;
    QString branch;
    QString baseBranch;
    QString headSha;
    QString baseSha;
    QString treeFingerprint;
    std::optional<QList<QString>> paths; // when the preparation was limited to them
    qint64 createdAt = 0;

    bool operator==(const GitPreparation&) const = default;
    friend size_t qHash(const GitPreparation& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.id, value.branch, value.baseBranch, value.headSha, value.baseSha,
            value.treeFingerprint, value.paths, value.createdAt);
    }
    static GitPreparation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of the preparation; absent optional fields are left out.
struct PreparePrRequest {
    QString baseBranch;
    std::optional<QList<QString>> paths;
    bool generate = false;
    std::optional<QString> providerId;
    std::optional<QString> templatePath;
    std::optional<bool> refresh;
    std::optional<QString> model;
    std::optional<bool> inferCommitConvention;

    bool operator==(const PreparePrRequest&) const = default;
    friend size_t qHash(const PreparePrRequest& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.baseBranch, value.paths, value.generate, value.providerId,
            value.templatePath, value.refresh, value.model, value.inferCommitConvention);
    }
    static PreparePrRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct PrTemplate {
    QString path;
    QString content;

    bool operator==(const PrTemplate&) const = default;
    friend size_t qHash(const PrTemplate& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.path, value.content);
    }
    static PrTemplate fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the preparation.
struct PreparePrResponse {
    GitPreparation preparation;
    QString title;
    QString body;
    QString commitMessage;
    bool generated = false;
    QList<PrTemplate> templates;
    QString providerId;
    std::optional<QString> model;
    std::optional<QString> generationError;

    bool operator==(const PreparePrResponse&) const = default;
    friend size_t qHash(const PreparePrResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.preparation, value.title, value.body, value.commitMessage,
            value.generated, value.templates, value.providerId, value.model, value.generationError);
    }
    static PreparePrResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One check run; identified in lists by `id`.
struct PrCheck {
    QString id;
    QString name;
    QString status;
    std::optional<QString> conclusion;
    std::optional<QString> url;
    QString headSha;
    std::optional<QString> startedAt; // as the service writes it
    std::optional<QString> completedAt; // as the service writes it
    std::optional<bool> required; // absent counts as required

    bool operator==(const PrCheck&) const = default;
    friend size_t qHash(const PrCheck& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.id, value.name, value.status, value.conclusion, value.url, value.headSha,
            value.startedAt, value.completedAt, value.required);
    }
    static PrCheck fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One review comment thread; identified in lists by `id`.
struct PrReviewThread {
    QString id;
    QString path;
    std::optional<qint64> line;
    QString body;
    QString author;
    QString url;
    bool resolved = false;

    bool operator==(const PrReviewThread&) const = default;
    friend size_t qHash(const PrReviewThread& value, size_t seed = 0)
    {
        return coding::hashFields(
            seed, value.id, value.path, value.line, value.body, value.author, value.url, value.resolved);
    }
    static PrReviewThread fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct PrDeployment {
    QString name;
    QString state;
    std::optional<QString> url;

    bool operator==(const PrDeployment&) const = default;
    friend size_t qHash(const PrDeployment& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.name, value.state, value.url);
    }
    static PrDeployment fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The pull request's state on GitHub; the reply of the metadata update.
struct PrGitHub {
    PullRequestStatus status;
    QString baseBranch;
    QString headBranch;
    QList<PrCheck> checks;
    QList<PrCheck> historicalChecks;
    bool checksComplete = false;
    std::optional<QString> reviewDecision;
    bool reviewsAvailable = false;
    QList<PrReviewThread> threads;
    QList<PrDeployment> deployments;
    QString metadataRevision; // sent back as `expectedMetadataRevision`

    bool operator==(const PrGitHub&) const = default;
    friend size_t qHash(const PrGitHub& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.status, value.baseBranch, value.headBranch, value.checks,
            value.historicalChecks, value.checksComplete, value.reviewDecision, value.reviewsAvailable, value.threads,
            value.deployments, value.metadataRevision);
    }
    static PrGitHub fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A git or pull-request operation the service runs or ran; the reply of an action.
struct PrOperation {
    QString id; // the client's `operationId`
    QString action;
    QString phase;
    QString status;
    std::optional<QString> error;
    std::optional<QString> sha;
    bool pushed = false;
    qint64 updatedAt = 0;
    std::optional<QString> preparationId;
    qint64 draftRevision = 0;

    bool operator==(const PrOperation&) const = default;
    friend size_t qHash(const PrOperation& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.id, value.action, value.phase, value.status, value.error, value.sha,
            value.pushed, value.updatedAt, value.preparationId, value.draftRevision);
    }
    static PrOperation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// An unfinished synchronisation of the worktree.
struct PrSync {
    QString operationId;
    QString target;
    QString headBefore;

    bool operator==(const PrSync&) const = default;
    friend size_t qHash(const PrSync& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.operationId, value.target, value.headBefore);
    }
    static PrSync fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The worktree's git state as the worker reports it.
struct GitWorkspaceState {
    QString branch;
    QString baseBranch;
    QString headSha;
    QString baseSha;
    QString workingTreeFingerprint;
    QList<FileChange> changes;
    QList<GitCommit> commits;
    qint64 ahead = 0;
    qint64 behind = 0;
    qint64 baseBehind = 0;
    std::optional<QString> remoteHeadSha; // absent while the branch is unpublished
    QList<QString> conflicts;
    std::optional<PrSync> sync;
    qint64 checkedAt = 0;

    bool operator==(const GitWorkspaceState&) const = default;
    friend size_t qHash(const GitWorkspaceState& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.branch, value.baseBranch, value.headSha, value.baseSha,
            value.workingTreeFingerprint, value.changes, value.commits, value.ahead, value.behind, value.baseBehind,
            value.remoteHeadSha, value.conflicts, value.sync, value.checkedAt);
    }
    static GitWorkspaceState fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of an action; the preparation is written as null when absent.
struct RunPrActionRequest {
    QString operationId; // the idempotency key, the same on every attempt
    QString action;
    std::optional<QString> preparationId;
    qint64 draftRevision = 0;

    bool operator==(const RunPrActionRequest&) const = default;
    friend size_t qHash(const RunPrActionRequest& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.operationId, value.action, value.preparationId, value.draftRevision);
    }
    static RunPrActionRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of the metadata update, which applies the saved draft on GitHub.
struct UpdatePrMetadataRequest {
    QString operationId; // the idempotency key
    qint64 draftRevision = 0;
    QString expectedMetadataRevision;

    bool operator==(const UpdatePrMetadataRequest&) const = default;
    friend size_t qHash(const UpdatePrMetadataRequest& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.operationId, value.draftRevision, value.expectedMetadataRevision);
    }
    static UpdatePrMetadataRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The pull-request workspace of one worktree. The seven optional fields must
// have their key present (null for none); a missing one fails the reading
// with "Missing PR workspace field". Written with all eleven keys.
struct PrWorkspace {
    std::optional<PrDraft> draft;
    std::optional<GitPreparation> preparation;
    std::optional<PrGitHub> github;
    std::optional<GitWorkspaceState> git;
    std::optional<PrOperation> operation;
    std::optional<QString> gitError;
    std::optional<QString> githubError;
    QString repoAuth; // "github-app" when connected through the GitHub App
    bool canWrite = false;
    bool agentRunning = false;
    QString mergeMethod;

    static inline const QString missingFieldDescription = QStringLiteral("Missing PR workspace field");

    bool operator==(const PrWorkspace&) const = default;
    friend size_t qHash(const PrWorkspace& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.draft, value.preparation, value.github, value.git, value.operation,
            value.gitError, value.githubError, value.repoAuth, value.canWrite, value.agentRunning, value.mergeMethod);
    }
    static PrWorkspace fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
