#pragma once

#include "models/Chat.h"
#include "models/DiffStat.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// The state of a worktree.
enum class WorktreeStatus { provisioning, ready, error, archived };

template <> struct JsonEnum<WorktreeStatus> {
    static constexpr std::pair<WorktreeStatus, std::string_view> cases[] = {
        { WorktreeStatus::provisioning, "provisioning" },
        { WorktreeStatus::ready, "ready" },
        { WorktreeStatus::error, "error" },
        { WorktreeStatus::archived, "archived" },
    };
};

// Where a task came from.
struct TaskSource {
    QString kind; // free text, such as "linear"
    QString label;
    std::optional<QString> url;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("kind", &TaskSource::kind),
            field("label", &TaskSource::label),
            field("url", &TaskSource::url),
        };
    }

    bool operator==(const TaskSource&) const = default;
    friend size_t qHash(const TaskSource& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static TaskSource fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A task's git worktree; identified in lists by `id`.
struct Worktree {
    QString id;
    QString repoId;
    QString orgId;
    QString workerId;
    QString name; // task name
    QString branch;
    QString baseBranch;
    std::optional<QString> sourceWorktreeId; // the worktree this one derives from
    std::optional<TaskSource> source;
    WorktreeStatus status = WorktreeStatus::provisioning;
    std::optional<qint64> archivedAt;
    QString createdBy; // user identifier
    qint64 createdAt = 0;
    DiffStat diffStat;
    std::optional<QString> snapshotId; // the latest snapshot

    // The people of the task, each once at their first appearance: the
    // creator, then chat by chat from the oldest (by creation time, then id)
    // each chat's creator followed by its participants in sorted order. Chats
    // of other worktrees and empty identifiers are skipped.
    QList<QString> participantIds(const QList<Chat>& chats) const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &Worktree::id),
            field("repoId", &Worktree::repoId),
            field("orgId", &Worktree::orgId),
            field("workerId", &Worktree::workerId),
            field("name", &Worktree::name),
            field("branch", &Worktree::branch),
            field("baseBranch", &Worktree::baseBranch),
            field("sourceWorktreeId", &Worktree::sourceWorktreeId),
            field("source", &Worktree::source),
            field("status", &Worktree::status),
            field("archivedAt", &Worktree::archivedAt),
            field("createdBy", &Worktree::createdBy),
            field("createdAt", &Worktree::createdAt),
            field("diffStat", &Worktree::diffStat),
            field("snapshotId", &Worktree::snapshotId),
        };
    }

    bool operator==(const Worktree&) const = default;
    friend size_t qHash(const Worktree& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static Worktree fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
