#pragma once

#include "models/Chat.h"
#include "models/DiffStat.h"
#include "models/JsonCoding.h"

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

    bool operator==(const TaskSource&) const = default;
    friend size_t qHash(const TaskSource& taskSource, size_t seed = 0)
    {
        return coding::hashFields(seed, taskSource.kind, taskSource.label, taskSource.url);
    }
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

    bool operator==(const Worktree&) const = default;
    friend size_t qHash(const Worktree& worktree, size_t seed = 0)
    {
        return coding::hashFields(seed, worktree.id, worktree.repoId, worktree.orgId, worktree.workerId, worktree.name,
            worktree.branch, worktree.baseBranch, worktree.sourceWorktreeId, worktree.source, worktree.status,
            worktree.archivedAt, worktree.createdBy, worktree.createdAt, worktree.diffStat, worktree.snapshotId);
    }
    static Worktree fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
