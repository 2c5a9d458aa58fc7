#include "models/WorktreeDetailResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

WorktreeDetailResponse WorktreeDetailResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorktreeDetailResponse record;
    record.worktree = reader.required<Worktree>(u"worktree"_s);
    record.chats = reader.required<QList<Chat>>(u"chats"_s);
    record.latestSnapshotId = reader.optional<QString>(u"latestSnapshotId"_s);
    record.pullRequest = reader.optional<PullRequestInfo>(u"pullRequest"_s);
    return record;
}

QJsonObject WorktreeDetailResponse::toJson() const
{
    return JsonWriter()
        .put(u"worktree"_s, worktree)
        .put(u"chats"_s, chats)
        .put(u"latestSnapshotId"_s, latestSnapshotId)
        .put(u"pullRequest"_s, pullRequest);
}

WorktreeMutationResponse WorktreeMutationResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorktreeMutationResponse record;
    record.worktree = reader.required<Worktree>(u"worktree"_s);
    return record;
}

QJsonObject WorktreeMutationResponse::toJson() const
{
    return JsonWriter().put(u"worktree"_s, worktree);
}

} // namespace zelmor
