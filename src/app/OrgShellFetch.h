#pragma once

#include "app/ModelRecordTypes.h"
#include "core/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace zelmor {

class APIClient;

// Detail, repositories, workers and every worktree of an organisation,
// fetched concurrently; the worktrees of `knownRepoIds` load alongside the
// repository list. Touches no model state. On a failure the requests still
// running are cancelled and awaited before the error goes back.
QCoro::Task<OrgShellLoad> fetchOrgShell(
    std::shared_ptr<const APIClient> api, QString orgId, QStringList knownRepoIds, CancellationToken cancel = {});

} // namespace zelmor
