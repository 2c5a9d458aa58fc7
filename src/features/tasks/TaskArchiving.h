#pragma once

#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace zelmor {

class AppModel;

// Archiving and restoring a task and moving a repository from any view,
// through the tasks area (its queue per task, the archived notice and the
// rollback). Without a tasks area nothing can be archived and nothing moves.
QCoro::Task<bool> archiveWorktreeFromView(QPointer<AppModel> model, Worktree worktree);
QCoro::Task<bool> restoreWorktreeFromView(QPointer<AppModel> model, Worktree worktree);
bool canArchiveFromView(const AppModel* model, const Worktree& worktree);
void moveRepositoryFromView(AppModel* model, int from, int to);

} // namespace zelmor
