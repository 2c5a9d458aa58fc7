/*
 * Plain value records, each describing its JSON form once in a static jsonFields() table that
 * pairs every key with a member. Two numbers and ids carry the flow from record to record: a
 * draft's revision goes into the next save, action or metadata update, and a preparation's id goes
 * into the draft and the action. An action comes back as a PrOperation and a metadata update as a
 * fresh PrGitHub, both of which also have a place in PrWorkspace. The order of declaration
 * matters, since std::optional needs a complete type: PrSync must precede GitWorkspaceState, and
 * the five parts must precede PrWorkspace.
 */
#pragma once

// The records the pull-request editor of a worktree exchanges with the
// service: the workspace (saved draft, last preparation, GitHub state, git
// state, last operation), the bodies of the draft save, preparation, action
// and metadata update, and their replies.

#include "models/FileChange.h"
#include "models/JsonCoding.h"
#include "models/PullRequestStatus.h"
#include "models/RecordFields.h"
#include "models/SnapshotSummary.h"

namespace zelmor {

// The pull-request draft as the service stores it.
struct PrDraft {
    // Counterpart of `expectedRevision` in the save and of `draftRevision` in the action and the
    // metadata update. Because an accepted save changes it, a copy kept from before a save is out
    // of date for the next request.
    qint64 revision = 0; // each accepted save gives a new one
    QString title;
    QString body;
    QString baseBranch;
    bool isDraft = false;
    QString commitMessage;
    // Leave this unset when there is no preparation; an unset optional and one holding an empty
    // string are different values and compare unequal.
    std::optional<QString> preparationId;
    std::optional<QString> sourceHeadSha;
    bool generated = false;
    qint64 updatedAt = 0;

    // A new member needs an entry here as well: without one it still counts in operator== but has
    // no key in the JSON, so it is lost when a draft is written and read back. The order of the
    // entries matters too, since it is the order of the keys in PrWorkspace::toJsonText().
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("revision", &PrDraft::revision),
            field("title", &PrDraft::title),
            field("body", &PrDraft::body),
            field("baseBranch", &PrDraft::baseBranch),
            field("isDraft", &PrDraft::isDraft),
            field("commitMessage", &PrDraft::commitMessage),
            field("preparationId", &PrDraft::preparationId),
            field("sourceHeadSha", &PrDraft::sourceHeadSha),
            field("generated", &PrDraft::generated),
            field("updatedAt", &PrDraft::updatedAt),
        };
    }

    // Compares every member, bookkeeping included: two drafts with the same text but revisions 4
    // and 5 are unequal. To find out whether the user's text changed, compare the text members
    // themselves.
    bool operator==(const PrDraft&) const = default;
    // A friend defined inside the class is found through its argument's type, which is how QHash
    // and QSet look up the hash of a key. Equal values must hash alike, so this has to stay in
    // step with operator==.
    friend size_t qHash(const PrDraft& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PrDraft fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of the draft save; the preparation and source head are written as
// null when absent, never left out.
struct SavePrDraftRequest {
    // Takes the place of PrDraft's `revision`. The body has no `updatedAt` and proposes no new
    // revision; the revision of the stored draft is learned from a PrDraft read afterwards.
    qint64 expectedRevision = 0;
    QString title;
    QString body;
    QString baseBranch;
    bool isDraft = false;
    QString commitMessage;
    std::optional<QString> preparationId;
    std::optional<QString> sourceHeadSha;
    bool generated = false;

    static constexpr auto jsonFields()
    {
        // PrDraft lists the same two optionals with field(), this body with nullable(). An unset
        // `preparationId` therefore goes out as "preparationId": null, while field() would drop
        // the key as it does in PreparePrRequest.
        return std::tuple {
            field("expectedRevision", &SavePrDraftRequest::expectedRevision),
            field("title", &SavePrDraftRequest::title),
            field("body", &SavePrDraftRequest::body),
            field("baseBranch", &SavePrDraftRequest::baseBranch),
            field("isDraft", &SavePrDraftRequest::isDraft),
            field("commitMessage", &SavePrDraftRequest::commitMessage),
            nullable("preparationId", &SavePrDraftRequest::preparationId),
            nullable("sourceHeadSha", &SavePrDraftRequest::sourceHeadSha),
            field("generated", &SavePrDraftRequest::generated),
        };
    }

    bool operator==(const SavePrDraftRequest&) const = default;
    friend size_t qHash(const SavePrDraftRequest& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SavePrDraftRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A snapshot of the branch taken when the service prepares a pull request.
struct GitPreparation {
    // The value that `preparationId` refers to in the draft, the action and the operation.
    QString id;
    QString branch;
    QString baseBranch;
    // The commit the branch stood at when the snapshot was taken. GitWorkspaceState has a
    // `headSha` of its own, and a difference between the two means the branch has moved since.
    QString headSha;
    QString baseSha;
    QString treeFingerprint;
    // Unset and an empty list are not the same: unset means no limit, so test has_value() and not
    // whether the list is empty.
    std::optional<QList<QString>> paths; // when the preparation was limited to them
    qint64 createdAt = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &GitPreparation::id),
            field("branch", &GitPreparation::branch),
            field("baseBranch", &GitPreparation::baseBranch),
            field("headSha", &GitPreparation::headSha),
            field("baseSha", &GitPreparation::baseSha),
            field("treeFingerprint", &GitPreparation::treeFingerprint),
            field("paths", &GitPreparation::paths),
            field("createdAt", &GitPreparation::createdAt),
        };
    }

    bool operator==(const GitPreparation&) const = default;
    friend size_t qHash(const GitPreparation& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static GitPreparation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of the preparation; absent optional fields are left out.
struct PreparePrRequest {
    QString baseBranch;
    // Leave unset to prepare without a limit on paths. An empty list is still a value, so it does
    // not take the place of an unset one.
    std::optional<QList<QString>> paths;
    // A plain bool, so unlike the optional switches below it is in the body whether true or false.
    bool generate = false;
    std::optional<QString> providerId;
    std::optional<QString> templatePath;
    // Three states: unset leaves the key out, while false and true are both sent. In a condition,
    // `if (refresh)` asks whether a value is present, so an explicit false passes it; use
    // value_or() or compare the contained value.
    std::optional<bool> refresh;
    std::optional<QString> model;
    // Three states as with `refresh`; set it to false only to send false, not to say nothing.
    std::optional<bool> inferCommitConvention;

    static constexpr auto jsonFields()
    {
        // The optionals use field() and not nullable(), which is what keeps unset ones out of the
        // body instead of sending them as null.
        return std::tuple {
            field("baseBranch", &PreparePrRequest::baseBranch),
            field("paths", &PreparePrRequest::paths),
            field("generate", &PreparePrRequest::generate),
            field("providerId", &PreparePrRequest::providerId),
            field("templatePath", &PreparePrRequest::templatePath),
            field("refresh", &PreparePrRequest::refresh),
            field("model", &PreparePrRequest::model),
            field("inferCommitConvention", &PreparePrRequest::inferCommitConvention),
        };
    }

    bool operator==(const PreparePrRequest&) const = default;
    friend size_t qHash(const PreparePrRequest& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PreparePrRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// An entry of PreparePrResponse::templates. The content travels with the path, so a template can
// be shown straight from the reply; the path is the part that PreparePrRequest::templatePath can
// name.
struct PrTemplate {
    QString path;
    QString content;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("path", &PrTemplate::path),
            field("content", &PrTemplate::content),
        };
    }

    bool operator==(const PrTemplate&) const = default;
    friend size_t qHash(const PrTemplate& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PrTemplate fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the preparation.
struct PreparePrResponse {
    // The whole snapshot, not just its id; take `preparation.id` where a later request wants a
    // `preparationId`.
    GitPreparation preparation;
    // These texts come without a draft revision, so the reply cannot supply `expectedRevision` or
    // `draftRevision`; those come from a PrDraft.
    QString title;
    QString body;
    QString commitMessage;
    bool generated = false;
    QList<PrTemplate> templates;
    QString providerId;
    std::optional<QString> model;
    // Sits beside the other members instead of replacing them: `preparation` is not optional, so a
    // reply that reports an error here still carries a preparation.
    std::optional<QString> generationError;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("preparation", &PreparePrResponse::preparation),
            field("title", &PreparePrResponse::title),
            field("body", &PreparePrResponse::body),
            field("commitMessage", &PreparePrResponse::commitMessage),
            field("generated", &PreparePrResponse::generated),
            field("templates", &PreparePrResponse::templates),
            field("providerId", &PreparePrResponse::providerId),
            field("model", &PreparePrResponse::model),
            field("generationError", &PreparePrResponse::generationError),
        };
    }

    bool operator==(const PreparePrResponse&) const = default;
    friend size_t qHash(const PreparePrResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PreparePrResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One check run; identified in lists by `id`.
struct PrCheck {
    QString id;
    QString name;
    QString status;
    // Nothing in the type ties this to `status`, so check that it is set before reading it,
    // whatever the status says.
    std::optional<QString> conclusion;
    std::optional<QString> url;
    QString headSha;
    // Kept as text, unlike the qint64 times of the other records. Equality is textual, so one
    // instant spelled in two ways compares unequal.
    std::optional<QString> startedAt; // as the service writes it
    std::optional<QString> completedAt; // as the service writes it
    // Read it with value_or(true). A bare `if (check.required)` is wrong in two cases: it is false
    // for an absent value, which counts as required, and true for an explicit false.
    std::optional<bool> required; // absent counts as required

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &PrCheck::id),
            field("name", &PrCheck::name),
            field("status", &PrCheck::status),
            field("conclusion", &PrCheck::conclusion),
            field("url", &PrCheck::url),
            field("headSha", &PrCheck::headSha),
            field("startedAt", &PrCheck::startedAt),
            field("completedAt", &PrCheck::completedAt),
            field("required", &PrCheck::required),
        };
    }

    // Not the identity used in lists: a check whose status changes keeps its `id` but is no longer
    // equal to its earlier copy. Match by `id` to find the entry, then use == to see whether it
    // changed.
    bool operator==(const PrCheck&) const = default;
    friend size_t qHash(const PrCheck& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PrCheck fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One review comment thread; identified in lists by `id`.
struct PrReviewThread {
    QString id;
    QString path;
    // Unset when the thread has no line; a stored 0 would still count as set, so test for presence
    // and not for a non-zero number.
    std::optional<qint64> line;
    QString body;
    QString author;
    QString url;
    bool resolved = false;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &PrReviewThread::id),
            field("path", &PrReviewThread::path),
            field("line", &PrReviewThread::line),
            field("body", &PrReviewThread::body),
            field("author", &PrReviewThread::author),
            field("url", &PrReviewThread::url),
            field("resolved", &PrReviewThread::resolved),
        };
    }

    bool operator==(const PrReviewThread&) const = default;
    friend size_t qHash(const PrReviewThread& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PrReviewThread fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Has no `id`, unlike a check or a review thread, so nothing here identifies an entry across two
// replies except its contents.
struct PrDeployment {
    QString name;
    QString state;
    std::optional<QString> url;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &PrDeployment::name),
            field("state", &PrDeployment::state),
            field("url", &PrDeployment::url),
        };
    }

    bool operator==(const PrDeployment&) const = default;
    friend size_t qHash(const PrDeployment& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PrDeployment fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The pull request's state on GitHub; the reply of the metadata update.
struct PrGitHub {
    PullRequestStatus status;
    QString baseBranch;
    QString headBranch;
    QList<PrCheck> checks;
    // Holds the same record type as `checks` but is a separate list; code that counts or judges
    // the current checks must not merge the two.
    QList<PrCheck> historicalChecks;
    // Starts false, so a default-made record with an empty `checks` list does not claim that there
    // are no checks.
    bool checksComplete = false;
    std::optional<QString> reviewDecision;
    bool reviewsAvailable = false;
    QList<PrReviewThread> threads;
    QList<PrDeployment> deployments;
    // An opaque string, unlike the numeric draft revision: pass it on unchanged and compare it
    // only for equality. The metadata update replies with a PrGitHub, so the value for the next
    // update is the one in that reply.
    QString metadataRevision; // sent back as `expectedMetadataRevision`

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("status", &PrGitHub::status),
            field("baseBranch", &PrGitHub::baseBranch),
            field("headBranch", &PrGitHub::headBranch),
            field("checks", &PrGitHub::checks),
            field("historicalChecks", &PrGitHub::historicalChecks),
            field("checksComplete", &PrGitHub::checksComplete),
            field("reviewDecision", &PrGitHub::reviewDecision),
            field("reviewsAvailable", &PrGitHub::reviewsAvailable),
            field("threads", &PrGitHub::threads),
            field("deployments", &PrGitHub::deployments),
            field("metadataRevision", &PrGitHub::metadataRevision),
        };
    }

    // Goes down into the nested records, and lists compare element by element in order: the same
    // checks in another order make two values unequal.
    bool operator==(const PrGitHub&) const = default;
    friend size_t qHash(const PrGitHub& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PrGitHub fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A git or pull-request operation the service runs or ran; the reply of an action.
struct PrOperation {
    // Lets a reply, or the operation found in a workspace read later, be matched to the request
    // that started it.
    QString id; // the client's `operationId`
    QString action;
    QString phase;
    QString status;
    // Unset when there is nothing to report; an empty string would still count as a set error.
    std::optional<QString> error;
    std::optional<QString> sha;
    bool pushed = false;
    qint64 updatedAt = 0;
    std::optional<QString> preparationId;
    // Together with `preparationId` it mirrors the members of RunPrActionRequest, which tells the
    // draft the operation worked from apart from a draft saved later.
    qint64 draftRevision = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &PrOperation::id),
            field("action", &PrOperation::action),
            field("phase", &PrOperation::phase),
            field("status", &PrOperation::status),
            field("error", &PrOperation::error),
            field("sha", &PrOperation::sha),
            field("pushed", &PrOperation::pushed),
            field("updatedAt", &PrOperation::updatedAt),
            field("preparationId", &PrOperation::preparationId),
            field("draftRevision", &PrOperation::draftRevision),
        };
    }

    bool operator==(const PrOperation&) const = default;
    friend size_t qHash(const PrOperation& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PrOperation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// An unfinished synchronisation of the worktree.
struct PrSync {
    // There is no flag for a finished synchronisation: the presence of this record in
    // GitWorkspaceState::sync is itself the sign that one is open.
    QString operationId;
    QString target;
    QString headBefore;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("operationId", &PrSync::operationId),
            field("target", &PrSync::target),
            field("headBefore", &PrSync::headBefore),
        };
    }

    bool operator==(const PrSync&) const = default;
    friend size_t qHash(const PrSync& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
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
    // Two counts and not one signed difference, because a diverged branch has both: with 2 ahead
    // and 3 behind, subtracting would give -1 and hide the 2 commits.
    qint64 ahead = 0;
    qint64 behind = 0;
    qint64 baseBehind = 0;
    std::optional<QString> remoteHeadSha; // absent while the branch is unpublished
    // A plain list, so no conflicts is an empty list and needs no separate test for presence.
    QList<QString> conflicts;
    std::optional<PrSync> sync;
    qint64 checkedAt = 0;

    static constexpr auto jsonFields()
    {
        // `remoteHeadSha` and `sync` use field(), so they do not share the rule of PrWorkspace
        // that an optional's key must be present.
        return std::tuple {
            field("branch", &GitWorkspaceState::branch),
            field("baseBranch", &GitWorkspaceState::baseBranch),
            field("headSha", &GitWorkspaceState::headSha),
            field("baseSha", &GitWorkspaceState::baseSha),
            field("workingTreeFingerprint", &GitWorkspaceState::workingTreeFingerprint),
            field("changes", &GitWorkspaceState::changes),
            field("commits", &GitWorkspaceState::commits),
            field("ahead", &GitWorkspaceState::ahead),
            field("behind", &GitWorkspaceState::behind),
            field("baseBehind", &GitWorkspaceState::baseBehind),
            field("remoteHeadSha", &GitWorkspaceState::remoteHeadSha),
            field("conflicts", &GitWorkspaceState::conflicts),
            field("sync", &GitWorkspaceState::sync),
            field("checkedAt", &GitWorkspaceState::checkedAt),
        };
    }

    // Includes `checkedAt`, so two reports of an unchanged worktree taken at different times are
    // unequal. Compare the other members to detect a real change.
    bool operator==(const GitWorkspaceState&) const = default;
    friend size_t qHash(const GitWorkspaceState& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static GitWorkspaceState fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of an action; the preparation is written as null when absent.
struct RunPrActionRequest {
    // Make a new one for each new action and keep it through the retries; a fresh id on a retry
    // would present it as a different operation.
    QString operationId; // the idempotency key, the same on every attempt
    QString action;
    std::optional<QString> preparationId;
    // Refers to a saved draft, so edits have to go through the draft save first, and the revision
    // that save gives belongs here.
    qint64 draftRevision = 0;

    static constexpr auto jsonFields()
    {
        // nullable() keeps the `preparationId` key in the body even when unset; field() would
        // leave it out.
        return std::tuple {
            field("operationId", &RunPrActionRequest::operationId),
            field("action", &RunPrActionRequest::action),
            nullable("preparationId", &RunPrActionRequest::preparationId),
            field("draftRevision", &RunPrActionRequest::draftRevision),
        };
    }

    bool operator==(const RunPrActionRequest&) const = default;
    friend size_t qHash(const RunPrActionRequest& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static RunPrActionRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of the metadata update, which applies the saved draft on GitHub.
struct UpdatePrMetadataRequest {
    QString operationId; // the idempotency key
    // The body carries no title or text, only this reference to the draft, so unsaved edits are
    // not part of the update. Save first, then send the new revision.
    qint64 draftRevision = 0;
    // Guards the GitHub side as `draftRevision` does the draft side. Take it from the latest
    // PrGitHub::metadataRevision; the two revisions differ in type and cannot stand in for each
    // other.
    QString expectedMetadataRevision;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("operationId", &UpdatePrMetadataRequest::operationId),
            field("draftRevision", &UpdatePrMetadataRequest::draftRevision),
            field("expectedMetadataRevision", &UpdatePrMetadataRequest::expectedMetadataRevision),
        };
    }

    bool operator==(const UpdatePrMetadataRequest&) const = default;
    friend size_t qHash(const UpdatePrMetadataRequest& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static UpdatePrMetadataRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The pull-request workspace of one worktree. The seven optional fields must
// have their key present (null for none); a missing one fails the reading
// with "Missing PR workspace field". Written with all eleven keys.
struct PrWorkspace {
    // Each part can be absent without the others, so a reader has to test every one before using
    // it.
    std::optional<PrDraft> draft;
    std::optional<GitPreparation> preparation;
    std::optional<PrGitHub> github;
    std::optional<GitWorkspaceState> git;
    std::optional<PrOperation> operation;
    // Independent of `git` as far as the type goes: neither a set error nor an unset one proves
    // whether the state is there. The same holds for `githubError` and `github`.
    std::optional<QString> gitError;
    std::optional<QString> githubError;
    QString repoAuth; // "github-app" when connected through the GitHub App
    bool canWrite = false;
    bool agentRunning = false;
    QString mergeMethod;

    // One shared object for every source file that includes this header, thanks to inline. As a
    // static member it takes no part in equality, and it has no entry in jsonFields().
    static inline const QString missingFieldDescription = QStringLiteral("Missing PR workspace field");

    static constexpr auto jsonFields()
    {
        // requiredNullable() tells a null from a missing key: "draft": null reads as no draft,
        // while a reply without "draft" is refused. Changing an entry to field() would give up
        // that check.
        return std::tuple {
            requiredNullable("draft", &PrWorkspace::draft),
            requiredNullable("preparation", &PrWorkspace::preparation),
            requiredNullable("github", &PrWorkspace::github),
            requiredNullable("git", &PrWorkspace::git),
            requiredNullable("operation", &PrWorkspace::operation),
            requiredNullable("gitError", &PrWorkspace::gitError),
            requiredNullable("githubError", &PrWorkspace::githubError),
            field("repoAuth", &PrWorkspace::repoAuth),
            field("canWrite", &PrWorkspace::canWrite),
            field("agentRunning", &PrWorkspace::agentRunning),
            field("mergeMethod", &PrWorkspace::mergeMethod),
        };
    }

    bool operator==(const PrWorkspace&) const = default;
    friend size_t qHash(const PrWorkspace& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PrWorkspace fromJson(const QJsonValue& value);
    // QJsonObject keeps its keys sorted, so here "agentRunning" comes first although it is the
    // tenth field. Use toJsonText() where the field order has to survive.
    QJsonObject toJson() const;
    // The same as compact JSON text, every record's keys in field order.
    QByteArray toJsonText() const;
};

} // namespace zelmor
