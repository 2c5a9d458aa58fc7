/*
 * Lets views act on tasks without knowing the tasks area: each function looks it up in the model's
 * registry and forwards the call, and a missing model or area gives false or does nothing.
 */
#include "features/tasks/TaskArchiving.h"

#include "app/AppModel.h"
#include "features/tasks/TasksArea.h"

namespace zelmor {

QCoro::Task<bool> archiveWorktreeFromView(QPointer<AppModel> model, Worktree worktree)
{
    if (!model)
        co_return false;
    if (TasksArea* tasks = model->areaRegistry().find<TasksArea>()) {
        // The worktree is moved on, and the named task stays in this coroutine's frame while it is
        // awaited.
        QCoro::Task<bool> archiving = tasks->archiveWorktree(std::move(worktree));
        co_return co_await std::move(archiving);
    }
    co_return false;
}

QCoro::Task<bool> restoreWorktreeFromView(QPointer<AppModel> model, Worktree worktree)
{
    if (!model)
        co_return false;
    if (TasksArea* tasks = model->areaRegistry().find<TasksArea>()) {
        QCoro::Task<bool> restoring = tasks->restoreWorktree(std::move(worktree));
        co_return co_await std::move(restoring);
    }
    co_return false;
}

bool canArchiveFromView(const AppModel* model, const Worktree& worktree)
{
    // A null model yields a null area, so both cases end in the same false.
    const TasksArea* tasks = model ? model->areaRegistry().find<TasksArea>() : nullptr;
    return tasks && tasks->canArchive(worktree);
}

void moveRepositoryFromView(AppModel* model, int from, int to)
{
    if (TasksArea* tasks = model ? model->areaRegistry().find<TasksArea>() : nullptr)
        tasks->moveRepository(from, to);
}

} // namespace zelmor
