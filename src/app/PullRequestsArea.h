#pragma once

#include "app/AppModel.h"
#include "app/Published.h"
#include "core/KeyedTask.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"

#include <QMap>
#include <QString>

namespace zelmor {

// The live status of the session's pull requests (the links themselves are the worktrees').
class PullRequestsArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<QMap<QString, PullRequestStatus>> pullRequestStatusByWorktree { this,
        &AppModel::pullRequestStatusByWorktreeChanged };

    // Per worktree: moves on whenever a status arrives by other means than a
    // refresh, so a refresh begun before it drops its answer. Absent counts as 0.
    QMap<QString, qint64> statusGenerations;

    qint64 statusGeneration(const QString& worktreeId) const { return statusGenerations.value(worktreeId, 0); }
    void bumpStatusGeneration(const QString& worktreeId)
    {
        statusGenerations[worktreeId] = statusGeneration(worktreeId) + 1;
    }

    // The running refresh of the selected worktree's status (one for the
    // session), under a key of its own per start so a newer one cancels it.
    KeyedTask<quint64> statusRefresh;
    quint64 statusRefreshCount = 0;
};

} // namespace zelmor
