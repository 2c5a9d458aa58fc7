/*
 * Converts a ShellSnapshot to a JSON object and back, one key per field, each key spelled like its
 * field. A key or type changed on one side has to change on the other too, or saved snapshots no
 * longer read back as they were written. The schema number is not among the keys, so the object
 * alone does not tell which layout it follows.
 */
#include "models/cache/ShellSnapshot.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ShellSnapshot ShellSnapshot::fromJson(const QJsonValue& value)
{
    const JsonReader r(value);
    ShellSnapshot s;
    s.userId = r.required<QString>("userId"_L1);
    s.user = r.required<User>("user"_L1);
    s.orgs = r.required<QList<Org>>("orgs"_L1);
    // The five fields read through `optional` are the std::optional ones of the struct; a field
    // that becomes optional or stops being so needs its call here changed with it.
    s.preferences = r.optional<UserPreferences>("preferences"_L1);
    s.selectedOrgId = r.required<QString>("selectedOrgId"_L1);
    s.orgDetail = r.optional<OrgDetailResponse>("orgDetail"_L1);
    s.repos = r.required<QList<Repo>>("repos"_L1);
    s.workers = r.required<QList<WorkerInfo>>("workers"_L1);
    s.worktrees = r.required<QList<Worktree>>("worktrees"_L1);
    s.chatsByWorktree = r.required<QMap<QString, QList<Chat>>>("chatsByWorktree"_L1);
    s.selectedWorktreeId = r.optional<QString>("selectedWorktreeId"_L1);
    s.selectedChatId = r.optional<QString>("selectedChatId"_L1);
    s.selectedSummary = r.optional<SnapshotSummary>("selectedSummary"_L1);
    s.savedAt = r.required<qint64>("savedAt"_L1);
    return s;
}

QJsonObject ShellSnapshot::toJson() const
{
    return JsonWriter()
        .put("userId"_L1, userId)
        .put("user"_L1, user)
        .put("orgs"_L1, orgs)
        .put("preferences"_L1, preferences)
        .put("selectedOrgId"_L1, selectedOrgId)
        .put("orgDetail"_L1, orgDetail)
        .put("repos"_L1, repos)
        .put("workers"_L1, workers)
        .put("worktrees"_L1, worktrees)
        .put("chatsByWorktree"_L1, chatsByWorktree)
        .put("selectedWorktreeId"_L1, selectedWorktreeId)
        .put("selectedChatId"_L1, selectedChatId)
        .put("selectedSummary"_L1, selectedSummary)
        .put("savedAt"_L1, savedAt)
        .object();
}

} // namespace zelmor
