#pragma once

#include "models/Worktree.h"
#include "networking/APIClient.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QStringList>

#include <memory>

namespace zelmor {

// The worktrees of several repositories, fetched at once: one request per id,
// collected into a map by repository id (an id listed twice is asked twice and
// kept once). The first failure fails the whole and cancels the requests still
// running. An empty list answers at once, without a request.
QCoro::Task<QMap<QString, QList<Worktree>>> fetchWorktreesByRepo(
    std::shared_ptr<const APIClient> api, QStringList repoIds);

} // namespace zelmor
