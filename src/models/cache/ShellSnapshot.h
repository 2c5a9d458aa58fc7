#pragma once

#include "models/Chat.h"
#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/Repo.h"
#include "models/SnapshotSummary.h"
#include "models/User.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace zelmor {

// The saved shell of the workspace of one user: what the window draws before
// any request has answered. Stored by the event cache under the user's id.
struct ShellSnapshot {
    QString userId;
    User user;
    QList<Org> orgs;
    std::optional<UserPreferences> preferences;
    QString selectedOrgId;
    std::optional<OrgDetailResponse> orgDetail;
    QList<Repo> repos;
    QList<WorkerInfo> workers;
    QList<Worktree> worktrees;
    QMap<QString, QList<Chat>> chatsByWorktree;
    std::optional<QString> selectedWorktreeId;
    std::optional<QString> selectedChatId;
    std::optional<SnapshotSummary> selectedSummary;
    qint64 savedAt = 0; // ms since 1970

    // The layout version stored beside the payload.
    static constexpr int schema = 1;

    bool operator==(const ShellSnapshot&) const = default;

    static ShellSnapshot fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
