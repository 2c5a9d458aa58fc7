/*
 * Runs a caller's load repeatedly with a cancellable pause before each one, and reads from the
 * command line whether the process was started for interface tests.
 */
#include "features/automations/AutomationRefreshLoop.h"

#include "core/CancellableSleep.h"

#include <QCoreApplication>

namespace zelmor {

QCoro::Task<> runAutomationRefreshLoop(
    std::chrono::milliseconds interval, CancellationToken token, std::function<QCoro::Task<>()> load)
{
    while (!token.isCancelled()) {
        try {
            QCoro::Task<> sleep = sleepFor(interval, token);
            co_await std::move(sleep);
        } catch (const OperationCancelled&) { }
        // A cancelled sleep can end in the exception swallowed above, so the token is asked again
        // before a load begins.
        if (token.isCancelled())
            co_return;
        try {
            QCoro::Task<> call = load();
            co_await std::move(call);
        } catch (...) {
            // A failed reload shows through the caller's own state; the loop goes on.
        }
    }
}

bool isAutomationUiTestingLaunch()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--ui-testing"));
}

} // namespace zelmor
