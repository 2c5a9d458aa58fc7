#include "models/SnapshotSummary.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

SnapshotFileSummary SnapshotFileSummary::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    SnapshotFileSummary record;
    record.path = reader.required<QString>(u"path"_s);
    record.oldPath = reader.optional<QString>(u"oldPath"_s);
    record.status = reader.required<FileChangeStatus>(u"status"_s);
    record.additions = reader.required<qint64>(u"additions"_s);
    record.deletions = reader.required<qint64>(u"deletions"_s);
    record.conflicted = reader.optional<bool>(u"conflicted"_s);
    record.diffBytes = reader.required<qint64>(u"diffBytes"_s);
    record.diffHash = reader.required<QString>(u"diffHash"_s);
    record.diffTruncated = reader.optional<bool>(u"diffTruncated"_s);
    return record;
}

QJsonObject SnapshotFileSummary::toJson() const
{
    return JsonWriter()
        .put(u"path"_s, path)
        .put(u"oldPath"_s, oldPath)
        .put(u"status"_s, status)
        .put(u"additions"_s, additions)
        .put(u"deletions"_s, deletions)
        .put(u"conflicted"_s, conflicted)
        .put(u"diffBytes"_s, diffBytes)
        .put(u"diffHash"_s, diffHash)
        .put(u"diffTruncated"_s, diffTruncated);
}

GitCommit GitCommit::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    GitCommit record;
    record.sha = reader.required<QString>(u"sha"_s);
    record.subject = reader.required<QString>(u"subject"_s);
    record.body = reader.optional<QString>(u"body"_s);
    record.authorName = reader.required<QString>(u"authorName"_s);
    record.authorEmail = reader.required<QString>(u"authorEmail"_s);
    record.authoredAt = reader.required<qint64>(u"authoredAt"_s);
    return record;
}

QJsonObject GitCommit::toJson() const
{
    return JsonWriter()
        .put(u"sha"_s, sha)
        .put(u"subject"_s, subject)
        .put(u"body"_s, body)
        .put(u"authorName"_s, authorName)
        .put(u"authorEmail"_s, authorEmail)
        .put(u"authoredAt"_s, authoredAt);
}

SnapshotSummary SnapshotSummary::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    SnapshotSummary record;
    record.id = reader.required<QString>(u"id"_s);
    record.worktreeId = reader.required<QString>(u"worktreeId"_s);
    record.branch = reader.required<QString>(u"branch"_s);
    record.ahead = reader.required<qint64>(u"ahead"_s);
    record.behind = reader.required<qint64>(u"behind"_s);
    record.changes = reader.required<QList<SnapshotFileSummary>>(u"changes"_s);
    record.branchChanges = reader.optional<QList<SnapshotFileSummary>>(u"branchChanges"_s);
    record.commits = reader.required<QList<GitCommit>>(u"commits"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.totals = reader.required<DiffStat>(u"totals"_s);
    record.branchTotals = reader.optional<DiffStat>(u"branchTotals"_s);
    record.pathsCount = reader.required<qint64>(u"pathsCount"_s);
    return record;
}

QJsonObject SnapshotSummary::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"worktreeId"_s, worktreeId)
        .put(u"branch"_s, branch)
        .put(u"ahead"_s, ahead)
        .put(u"behind"_s, behind)
        .put(u"changes"_s, changes)
        .put(u"branchChanges"_s, branchChanges)
        .put(u"commits"_s, commits)
        .put(u"createdAt"_s, createdAt)
        .put(u"totals"_s, totals)
        .put(u"branchTotals"_s, branchTotals)
        .put(u"pathsCount"_s, pathsCount);
}

} // namespace zelmor
