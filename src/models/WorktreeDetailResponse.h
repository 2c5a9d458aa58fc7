/*
 * Defines two replies that carry a worktree, one with its chats, snapshot and pull request, the
 * other with the worktree alone. Both list their JSON keys in jsonFields for the shared record
 * helpers.
 */
#pragma once

#include "models/Chat.h"
#include "models/JsonCoding.h"
#include "models/PullRequestInfo.h"
#include "models/RecordFields.h"
#include "models/Worktree.h"

namespace zelmor {

// Reply of the worktree detail request.
struct WorktreeDetailResponse {
    Worktree worktree;
    QList<Chat> chats;
    // Carried apart from worktree.snapshotId; nothing here keeps the two equal.
    std::optional<QString> latestSnapshotId;
    std::optional<PullRequestInfo> pullRequest;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("worktree", &WorktreeDetailResponse::worktree),
            field("chats", &WorktreeDetailResponse::chats),
            field("latestSnapshotId", &WorktreeDetailResponse::latestSnapshotId),
            field("pullRequest", &WorktreeDetailResponse::pullRequest),
        };
    }

    static WorktreeDetailResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the worktree archive, restore and rename requests.
struct WorktreeMutationResponse {
    Worktree worktree; // the worktree after the change

    // The worktree sits under a "worktree" key rather than at the top level of the reply.
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("worktree", &WorktreeMutationResponse::worktree),
        };
    }

    static WorktreeMutationResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
