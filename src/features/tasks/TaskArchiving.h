#pragma once

#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace zelmor {

class AppModel;

// Archiving and restoring a task from any view: through the tasks area when
// the app has one (its queue per task, the archived notice and the rollback),
// else through the model's own write.
QCoro::Task<bool> archiveWorktreeFromView(QPointer<AppModel> model, Worktree worktree);
QCoro::Task<bool> restoreWorktreeFromView(QPointer<AppModel> model, Worktree worktree);

} // namespace zelmor
