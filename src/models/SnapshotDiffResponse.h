#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// The two diff scopes of a snapshot; the raw strings are also the "scope" query
// values of the diff request.
enum class SnapshotDiffScope { changes, branch };

template <> struct JsonEnum<SnapshotDiffScope> {
    static constexpr std::pair<SnapshotDiffScope, std::string_view> cases[] = {
        { SnapshotDiffScope::changes, "changes" },
        { SnapshotDiffScope::branch, "branch" },
    };
};

// Reply of the diff request for one file of a snapshot.
struct SnapshotDiffResponse {
    QString snapshotId;
    QString path;
    SnapshotDiffScope scope = SnapshotDiffScope::changes;
    std::optional<QString> diff; // none when there is no text diff
    QString diffHash;
    bool truncated = false;

    bool operator==(const SnapshotDiffResponse&) const = default;
    friend size_t qHash(const SnapshotDiffResponse& snapshotDiffResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, snapshotDiffResponse.snapshotId, snapshotDiffResponse.path,
            snapshotDiffResponse.scope, snapshotDiffResponse.diff, snapshotDiffResponse.diffHash,
            snapshotDiffResponse.truncated);
    }
    static SnapshotDiffResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the path list request of a snapshot.
struct SnapshotPathsResponse {
    QList<QString> paths; // in the order received

    bool operator==(const SnapshotPathsResponse&) const = default;
    friend size_t qHash(const SnapshotPathsResponse& snapshotPathsResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, snapshotPathsResponse.paths);
    }
    static SnapshotPathsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the discard request of a worktree.
struct DiscardChangesResponse {
    qint64 discarded = 0; // paths whose changes were discarded

    bool operator==(const DiscardChangesResponse&) const = default;
    friend size_t qHash(const DiscardChangesResponse& discardChangesResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, discardChangesResponse.discarded);
    }
    static DiscardChangesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
