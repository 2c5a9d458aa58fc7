/*
 * Turns a request to quit into one `decided` answer. requestQuit() starts the decide() coroutine,
 * which reads the worker's activity, asks the user if there is active work, then stops the worker.
 * The answer is quit when the stop succeeds, and stay when the user declines or the stop fails.
 * m_deciding turns away further requests in the meantime.
 */
#include "shell/QuitFlow.h"

#include "app/DetachedTask.h"

#include <QStringList>

#include <exception>

namespace zelmor {

namespace {
// Counts of zero are left out: 2 tasks and 1 terminal give "2 tasks, 1 terminal".
QString summary(const DesktopWorkerActivity& activity)
{
    QStringList parts;
    const auto add = [&](qint64 count, const char* noun) {
        if (count > 0)
            parts << QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(noun)).arg(count == 1 ? "" : "s");
    };
    add(activity.taskCount, "task");
    add(activity.terminalCount, "terminal");
    add(activity.previewCount, "preview");
    // Frames the service does not take while a delivery stall lasts are updates it never got.
    add(activity.spoolFrameCount, activity.deliveryStall ? "undelivered update" : "queued frame");
    return parts.isEmpty() ? QStringLiteral("active work") : parts.join(QStringLiteral(", "));
}
} // namespace

QString DesktopWorkerActivity::quitWarningMessage() const
{
    const QString closing = QStringLiteral("Quitting now will stop the worker and interrupt this work.");
    if (deliveryStall)
        return QStringLiteral("The background worker has ") + summary(*this) + QStringLiteral(". ") + *deliveryStall
            + QLatin1Char(' ') + closing;
    return QStringLiteral("The background worker is running ") + summary(*this) + QStringLiteral(". ") + closing;
}

QCoro::Task<DesktopWorkerActivity> DesktopWorkerControl::activitySnapshot()
{
    co_return DesktopWorkerActivity {};
}

QCoro::Task<> DesktopWorkerControl::stopService(bool)
{
    co_return;
}

QuitFlow::QuitFlow(std::shared_ptr<DesktopWorkerControl> worker, Alerts alerts, QObject* parent)
    : QObject(parent)
    , m_worker(std::move(worker))
    , m_alerts(std::move(alerts))
{ }

void QuitFlow::requestQuit()
{
    if (m_deciding)
        return;
    m_deciding = true;
    detachTask(decide(QPointer<QuitFlow>(this), m_worker, m_alerts));
}

// Static, with its own copies of the worker and the alerts, so that a decision can run to its end
// even if the QuitFlow is destroyed meanwhile; `flow` is then null and nothing is emitted.
QCoro::Task<> QuitFlow::decide(QPointer<QuitFlow> flow, std::shared_ptr<DesktopWorkerControl> worker, Alerts alerts)
{
    QCoro::Task<DesktopWorkerActivity> snapshotTask = worker->activitySnapshot();
    const DesktopWorkerActivity activity = co_await std::move(snapshotTask);
    bool force = false;
    if (activity.hasActiveWork()) {
        // With no `confirm` set the answer counts as no, so the app stays open while there is
        // active work.
        const bool quit = alerts.confirm
            && alerts.confirm(QStringLiteral("Zelmor still has active work"), activity.quitWarningMessage());
        if (!quit) {
            if (flow) {
                // Cleared before the signal, so that a slot may call requestQuit() again.
                flow->m_deciding = false;
                Q_EMIT flow->decided(Reply::stay);
            }
            co_return;
        }
        // Force is asked for only once the user has agreed to interrupt the work.
        force = true;
    }
    std::optional<QString> failure;
    try {
        QCoro::Task<> stop = worker->stopService(force);
        co_await std::move(stop);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("The worker could not be stopped.");
    }
    if (!failure) {
        // Stays deciding: the app is terminating.
        if (flow)
            Q_EMIT flow->decided(Reply::quit);
        co_return;
    }
    if (alerts.failure)
        alerts.failure(QStringLiteral("Zelmor could not stop its background worker"),
            QStringLiteral("The app will remain open so the worker is not left running unexpectedly.\n\n") + *failure);
    if (flow) {
        flow->m_deciding = false;
        Q_EMIT flow->decided(Reply::stay);
    }
}

} // namespace zelmor
