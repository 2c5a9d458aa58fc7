#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("snapshotId", &SnapshotDiffResponse::snapshotId),
            field("path", &SnapshotDiffResponse::path),
            field("scope", &SnapshotDiffResponse::scope),
            field("diff", &SnapshotDiffResponse::diff),
            field("diffHash", &SnapshotDiffResponse::diffHash),
            field("truncated", &SnapshotDiffResponse::truncated),
        };
    }

    bool operator==(const SnapshotDiffResponse&) const = default;
    friend size_t qHash(const SnapshotDiffResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SnapshotDiffResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the path list request of a snapshot.
struct SnapshotPathsResponse {
    QList<QString> paths; // in the order received

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("paths", &SnapshotPathsResponse::paths),
        };
    }

    bool operator==(const SnapshotPathsResponse&) const = default;
    friend size_t qHash(const SnapshotPathsResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SnapshotPathsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the discard request of a worktree.
struct DiscardChangesResponse {
    qint64 discarded = 0; // paths whose changes were discarded

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("discarded", &DiscardChangesResponse::discarded),
        };
    }

    bool operator==(const DiscardChangesResponse&) const = default;
    friend size_t qHash(const DiscardChangesResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static DiscardChangesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
