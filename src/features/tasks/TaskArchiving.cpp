#include "features/tasks/TaskArchiving.h"

#include "app/AppModel.h"
#include "features/tasks/TasksArea.h"

namespace zelmor {

QCoro::Task<bool> archiveWorktreeFromView(QPointer<AppModel> model, Worktree worktree)
{
    if (!model)
        co_return false;
    if (TasksArea* tasks = model->areaRegistry().find<TasksArea>()) {
        QCoro::Task<bool> archiving = tasks->archiveWorktree(std::move(worktree));
        co_return co_await std::move(archiving);
    }
    QCoro::Task<bool> archiving = model->archiveWorktree(std::move(worktree));
    co_return co_await std::move(archiving);
}

QCoro::Task<bool> restoreWorktreeFromView(QPointer<AppModel> model, Worktree worktree)
{
    if (!model)
        co_return false;
    if (TasksArea* tasks = model->areaRegistry().find<TasksArea>()) {
        QCoro::Task<bool> restoring = tasks->restoreWorktree(std::move(worktree));
        co_return co_await std::move(restoring);
    }
    QCoro::Task<bool> restoring = model->restoreWorktree(std::move(worktree));
    co_return co_await std::move(restoring);
}

} // namespace zelmor
