/*
 * Awaits a task and turns any exception it throws into a logged warning.
 */
#include "app/DetachedTask.h"

#include <QLoggingCategory>

#include <exception>

namespace zelmor {

Q_LOGGING_CATEGORY(lcShellTasks, "zelmor.shell", QtWarningMsg)

namespace {
QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCWarning(lcShellTasks) << "a detached task failed:" << error.what();
    } catch (...) {
        qCWarning(lcShellTasks) << "a detached task failed";
    }
}
} // namespace

void detachTask(QCoro::Task<> task)
{
    // QCoro tasks start eagerly, and dropping the returned handle does not stop them.
    runDetached(std::move(task));
}

} // namespace zelmor
