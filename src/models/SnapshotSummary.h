#pragma once

#include "models/DiffStat.h"
#include "models/FileChange.h"
#include "models/JsonCoding.h"

namespace zelmor {

// One changed file of a snapshot: its counts and a digest of its diff, not the diff;
// identified in lists by `path`.
struct SnapshotFileSummary {
    QString path;
    std::optional<QString> oldPath;
    FileChangeStatus status = FileChangeStatus::added;
    qint64 additions = 0;
    qint64 deletions = 0;
    std::optional<bool> conflicted;
    qint64 diffBytes = 0;
    QString diffHash; // a changed digest means a changed diff
    std::optional<bool> diffTruncated;

    bool operator==(const SnapshotFileSummary&) const = default;
    friend size_t qHash(const SnapshotFileSummary& snapshotFileSummary, size_t seed = 0)
    {
        return coding::hashFields(seed, snapshotFileSummary.path, snapshotFileSummary.oldPath,
            snapshotFileSummary.status, snapshotFileSummary.additions, snapshotFileSummary.deletions,
            snapshotFileSummary.conflicted, snapshotFileSummary.diffBytes, snapshotFileSummary.diffHash,
            snapshotFileSummary.diffTruncated);
    }
    static SnapshotFileSummary fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One commit; identified in lists by `sha`.
struct GitCommit {
    QString sha;
    QString subject; // first line of the message
    std::optional<QString> body; // rest of the message
    QString authorName;
    QString authorEmail;
    qint64 authoredAt = 0;

    bool operator==(const GitCommit&) const = default;
    friend size_t qHash(const GitCommit& gitCommit, size_t seed = 0)
    {
        return coding::hashFields(seed, gitCommit.sha, gitCommit.subject, gitCommit.body, gitCommit.authorName,
            gitCommit.authorEmail, gitCommit.authoredAt);
    }
    static GitCommit fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The git state of one worktree at one moment; identified in lists by `id`.
struct SnapshotSummary {
    QString id; // "lsnap_…" names a snapshot of the worker on this machine
    QString worktreeId;
    QString branch;
    qint64 ahead = 0;
    qint64 behind = 0;
    QList<SnapshotFileSummary> changes; // scope changes
    std::optional<QList<SnapshotFileSummary>> branchChanges; // scope branch; absent and empty differ
    QList<GitCommit> commits;
    qint64 createdAt = 0;
    DiffStat totals; // totals of scope changes
    std::optional<DiffStat> branchTotals; // totals of scope branch
    qint64 pathsCount = 0;

    bool operator==(const SnapshotSummary&) const = default;
    friend size_t qHash(const SnapshotSummary& snapshotSummary, size_t seed = 0)
    {
        return coding::hashFields(seed, snapshotSummary.id, snapshotSummary.worktreeId, snapshotSummary.branch,
            snapshotSummary.ahead, snapshotSummary.behind, snapshotSummary.changes, snapshotSummary.branchChanges,
            snapshotSummary.commits, snapshotSummary.createdAt, snapshotSummary.totals, snapshotSummary.branchTotals,
            snapshotSummary.pathsCount);
    }
    static SnapshotSummary fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
