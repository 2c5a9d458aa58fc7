#pragma once

#include "models/DiffStat.h"
#include "models/FileChange.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"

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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("path", &SnapshotFileSummary::path),
            field("oldPath", &SnapshotFileSummary::oldPath),
            field("status", &SnapshotFileSummary::status),
            field("additions", &SnapshotFileSummary::additions),
            field("deletions", &SnapshotFileSummary::deletions),
            field("conflicted", &SnapshotFileSummary::conflicted),
            field("diffBytes", &SnapshotFileSummary::diffBytes),
            field("diffHash", &SnapshotFileSummary::diffHash),
            field("diffTruncated", &SnapshotFileSummary::diffTruncated),
        };
    }

    bool operator==(const SnapshotFileSummary&) const = default;
    friend size_t qHash(const SnapshotFileSummary& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("sha", &GitCommit::sha),
            field("subject", &GitCommit::subject),
            field("body", &GitCommit::body),
            field("authorName", &GitCommit::authorName),
            field("authorEmail", &GitCommit::authorEmail),
            field("authoredAt", &GitCommit::authoredAt),
        };
    }

    bool operator==(const GitCommit&) const = default;
    friend size_t qHash(const GitCommit& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &SnapshotSummary::id),
            field("worktreeId", &SnapshotSummary::worktreeId),
            field("branch", &SnapshotSummary::branch),
            field("ahead", &SnapshotSummary::ahead),
            field("behind", &SnapshotSummary::behind),
            field("changes", &SnapshotSummary::changes),
            field("branchChanges", &SnapshotSummary::branchChanges),
            field("commits", &SnapshotSummary::commits),
            field("createdAt", &SnapshotSummary::createdAt),
            field("totals", &SnapshotSummary::totals),
            field("branchTotals", &SnapshotSummary::branchTotals),
            field("pathsCount", &SnapshotSummary::pathsCount),
        };
    }

    bool operator==(const SnapshotSummary&) const = default;
    friend size_t qHash(const SnapshotSummary& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SnapshotSummary fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
