/*
 * Turns the JSON object of one organisation change into the matching alternative of
 * RealtimeOrgUpdate, chosen by its kind text. Kinds with a body go through readBody, which hands a
 * reader to a small lambda and turns a decoding failure into a reconcile request with a fixed
 * reason. Kinds that only signal a change return an empty struct without looking at the other
 * keys. A bad access revision leaves as an exception instead, so callers of decode need to handle
 * InvalidAccessRevision.
 */
#include "networking/RealtimeOrgUpdate.h"

#include "models/JsonCoding.h"

namespace zelmor {

namespace {

using namespace Qt::StringLiterals;
using Update = RealtimeOrgUpdate;

// Decodes the body with `read`; any decoding failure becomes a reconcile
// request with `malformed`.
template <typename Read> Update readBody(const QJsonObject& update, const char* malformed, Read read)
{
    // The read has to run inside the try, because a required field that cannot be read throws
    // DecodingError. Other exception types pass through to the caller.
    try {
        return Update { read(JsonReader(update)) };
    } catch (const DecodingError&) {
        return Update { Update::ReconcileRequired { QString::fromUtf8(malformed) } };
    }
}

} // namespace

RealtimeOrgUpdate RealtimeOrgUpdate::decode(const QJsonObject& update)
{
    // A missing or non-string kind reads as empty text, matches no branch and ends in the
    // reconcile request at the bottom.
    const QString kind = update.value("kind"_L1).toString();

    if (kind == "access.version"_L1) {
        const QJsonValue revision = update.value("revision"_L1);
        qint64 value = -1;
        try {
            value = coding::Codec<qint64>::decode(revision);
        } catch (const DecodingError&) {
            // Translated so that an unreadable revision and a negative one reach the caller as the
            // same exception type.
            throw InvalidAccessRevision();
        }
        // Zero is a valid revision: 0 gives an AccessVersion, -1 throws.
        if (value < 0)
            throw InvalidAccessRevision();
        return { AccessVersion { value } };
    }
    if (kind == "access.changed"_L1)
        return { AccessChanged {} };
    if (kind == "org.scope.hidden"_L1)
        return { ScopeHidden {} };
    if (kind == "worker.updated"_L1)
        return readBody(update, "A worker update was malformed.",
            [](const JsonReader& r) { return WorkerUpdated { r.required<WorkerInfo>("worker"_L1) }; });
    if (kind == "worker.removed"_L1)
        return readBody(update, "A worker removal was malformed.",
            [](const JsonReader& r) { return WorkerRemoved { r.required<QString>("workerId"_L1) }; });
    if (kind == "worker.status"_L1)
        return readBody(update, "A worker status update was malformed.", [](const JsonReader& r) {
            // One unreadable required field discards the whole status change, even when the worker
            // id was fine, so no half-filled update comes out.
            return WorkerStatusChanged { r.required<QString>("workerId"_L1), r.required<WorkerStatus>("status"_L1),
                r.optional<WorkerCapabilities>("capabilities"_L1) };
        });
    if (kind == "repo.updated"_L1)
        return readBody(update, "A repository update was malformed.",
            [](const JsonReader& r) { return RepoUpdated { r.required<Repo>("repo"_L1) }; });
    if (kind == "org.detail.changed"_L1)
        return { OrgDetailChanged {} };
    if (kind == "github.updated"_L1)
        return { GithubUpdated {} };
    if (kind == "chat.updated"_L1)
        return readBody(update, "A chat update was malformed.",
            [](const JsonReader& r) { return ChatUpdated { r.required<Chat>("chat"_L1) }; });
    if (kind == "chat.participants"_L1)
        return readBody(update, "A participant update was malformed.", [](const JsonReader& r) {
            return ChatParticipants { r.required<QString>("chatId"_L1), r.required<QString>("worktreeId"_L1),
                r.required<QList<QString>>("participantIds"_L1) };
        });
    if (kind == "worktree.updated"_L1)
        return readBody(update, "A worktree update was malformed.",
            [](const JsonReader& r) { return WorktreeUpdated { r.required<Worktree>("worktree"_L1) }; });
    if (kind == "worktree.removed"_L1)
        return readBody(update, "A worktree removal was malformed.", [](const JsonReader& r) {
            return WorktreeRemoved { r.required<QString>("worktreeId"_L1), r.required<QString>("repoId"_L1) };
        });
    if (kind == "job.updated"_L1)
        return readBody(update, "A job update was malformed.",
            [](const JsonReader& r) { return JobUpdated { r.required<Job>("job"_L1) }; });
    if (kind == "snapshot.updated"_L1)
        return readBody(update, "A snapshot update was malformed.", [](const JsonReader& r) {
            return SnapshotUpdated { r.required<QString>("worktreeId"_L1), r.required<QString>("snapshotId"_L1),
                r.required<DiffStat>("diffStat"_L1) };
        });
    if (kind == "pr.updated"_L1)
        return readBody(update, "A pull request update was malformed.", [](const JsonReader& r) {
            return PullRequestUpdated { r.required<QString>("worktreeId"_L1),
                r.required<PullRequestInfo>("pullRequest"_L1), r.optional<PullRequestStatus>("status"_L1) };
        });
    // The kind goes into the reason as received: "team.updated" gives a text ending in "kind:
    // team.updated."
    return { ReconcileRequired { QStringLiteral("The server sent an unknown org update kind: %1.").arg(kind) } };
}

} // namespace zelmor
