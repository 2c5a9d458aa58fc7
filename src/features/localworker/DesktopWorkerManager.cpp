/*
 * Installs, watches, reconfigures and removes a background worker service by running the worker's
 * command line tool. synchronize asks the model for a configuration, apply decides whether to
 * launch it now, keep the running service or park it in m_pendingLaunch, and a monitor loop calls
 * refreshHealth, which starts parked work once the service has drained. One management task, a
 * launch or a retirement, runs at a time. m_synchronizationGeneration goes up with each
 * synchronize and stopService, so a coroutine that resumes later can tell its result is stale. The
 * defaults store keeps the installed service's identity across app runs.
 */
#include "features/localworker/DesktopWorkerManager.h"

#include "core/CancellableSleep.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "core/GuiThread.h"
#include "core/Wakeup.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QtConcurrent/qtconcurrentrun.h>

namespace zelmor {

Q_LOGGING_CATEGORY(lcDesktopWorker, "zelmor.desktopworker", QtWarningMsg)

// A management or monitor task: cancellable, and telling whoever waits when it ends.
struct DesktopWorkerManager::RunningTask {
    CancellationSource source;
    bool ended = false;
    // Guarded pointers, as a waiter whose time limit ran out may be gone by the time the task
    // ends.
    QList<QPointer<Wakeup>> waiters;

    // Sets the flag before waking anyone, so a waiter that resumes at once already sees the task
    // as ended. A second call finds no waiters left.
    void end()
    {
        ended = true;
        for (const QPointer<Wakeup>& waiter : std::as_const(waiters)) {
            if (waiter)
                waiter->wake(Wakeup::Reason::woken);
        }
        waiters.clear();
    }
};

namespace {

const QString notFoundMessage = QStringLiteral("The bundled Zelmor worker could not be found.");

// Runs a short blocking job on the pool; the caller awaits the future.
template <typename F> auto offMainThread(F job) -> QFuture<std::invoke_result_t<F>>
{
    return QtConcurrent::run(std::move(job));
}

// Does the lookup on the pool, with `search` copied into the job because it runs on another
// thread. Finding nothing becomes an error, so callers get either a command or an exception.
QCoro::Task<DesktopWorkerCommand> resolveCommand(WorkerToolSearch search)
{
    QFuture<std::optional<DesktopWorkerCommand>> lookup
        = offMainThread([search] { return cachedWorkerCommand(search); });
    const std::optional<DesktopWorkerCommand> command = co_await lookup;
    if (!command)
        throw DesktopWorkerError(DesktopWorkerError::workerDomain, 1, notFoundMessage);
    co_return *command;
}

} // namespace

// Gives each worker id its own home folder: home /home/u and id w-1 yield
// /home/u/.zelmor/desktop/w-1. Throws on an id that can't serve as a folder name.
QMap<QString, QString> desktopWorkerServiceEnvironment(const QString& homePath, const QString& workerId)
{
    // The id becomes part of a path. Dots and slashes don't match, so ../x throws instead of
    // leading to another folder, and so does an empty id.
    static const QRegularExpression folderName(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    if (!folderName.match(workerId).hasMatch())
        throw DesktopWorkerError(
            DesktopWorkerError::workerDomain, 2, QStringLiteral("The worker identifier is not valid."));
    return { { QStringLiteral("ZELMOR_HOME"),
        QDir::cleanPath(homePath + QStringLiteral("/.zelmor/desktop/") + workerId) } };
}

DesktopWorkerManager::DesktopWorkerManager(std::shared_ptr<DefaultsStore> defaults, QObject* parent)
    : DesktopWorkerManager(std::move(defaults), Options {}, parent)
{
    ZELMOR_ASSERT_GUI_THREAD();
}

// Fills in only the options left empty, so a caller can replace the home folder, the host name or
// the clock one by one.
DesktopWorkerManager::DesktopWorkerManager(std::shared_ptr<DefaultsStore> defaults, Options options, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_options(std::move(options))
{
    ZELMOR_ASSERT_GUI_THREAD();
    if (m_options.homePath.isEmpty())
        m_options.homePath = QDir::homePath();
    if (!m_options.hostName)
        m_options.hostName = [] { return QSysInfo::machineHostName(); };
    if (!m_options.now)
        m_options.now = [] { return SystemClock::shared().nowMilliseconds(); };
}

// Cancels without waiting. The flows share ownership of their RunningTask and check their guarded
// pointer after each await, so they can wind down after the manager is gone.
DesktopWorkerManager::~DesktopWorkerManager()
{
    if (m_monitorTask)
        m_monitorTask->source.cancel();
    if (m_managementTask)
        m_managementTask->source.cancel();
}

localworker::DesktopWorkerActivity DesktopWorkerManager::activity() const
{
    return { m_activeTaskCount, m_activeTerminalCount, m_activePreviewCount, m_spoolFrameCount, m_deliveryStall };
}

// The id of the service to talk to: the one configured in this run, else the one stored by an
// earlier run. Empty means that no service is known.
std::optional<QString> DesktopWorkerManager::serviceWorkerID() const
{
    if (m_currentConfiguration)
        return m_currentConfiguration->workerId;
    return m_defaults->stringValue(serviceWorkerIdKey);
}

void DesktopWorkerManager::setState(State state)
{
    // Repeated health readings mostly give the same state; listeners hear only of real changes.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// Also counts spooled frames, unlike hasInteractiveWork: with no task, terminal or preview but 3
// frames in the spool, the service has no interactive work and yet isn't idle.
bool DesktopWorkerManager::isIdle() const
{
    return m_activeTaskCount == 0 && m_activeTerminalCount == 0 && m_activePreviewCount == 0 && m_spoolFrameCount == 0;
}

bool DesktopWorkerManager::hasInteractiveWork() const
{
    return m_activeTaskCount > 0 || m_activeTerminalCount > 0 || m_activePreviewCount > 0;
}

// Brings the service in line with the enabled setting and the model's configuration. Calls may
// overlap while the model prepares; the newest one wins, as the earlier ones then hold an old
// generation.
QCoro::Task<> DesktopWorkerManager::synchronize(std::shared_ptr<DesktopWorkerModelPort> model)
{
    QPointer<DesktopWorkerManager> self(this);
    m_model = model;
    const quint64 generation = ++m_synchronizationGeneration;
    if (!isDesktopWorkerEnabled(*m_defaults)) {
        // Switching off drops any parked launch and leaves the removal to the monitor:
        // refreshHealth retires the service of a disabled worker once it is idle. With neither a
        // configuration nor a stored id there is nothing to remove, so the state goes straight to
        // stopped.
        m_pendingLaunch.reset();
        if (!m_currentConfiguration && !m_defaults->contains(serviceWorkerIdKey)) {
            setState({ State::Kind::stopped, {} });
            co_return;
        }
        setState({ State::Kind::starting, {} });
        startMonitor();
        co_return;
    }
    QString host = m_options.hostName();
    const QString name = host + QStringLiteral(" Desktop");

    std::optional<DesktopWorkerLaunchConfiguration> configuration;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> prepare = model->prepareDesktopWorker(name);
        configuration = co_await std::move(prepare);
    } catch (...) {
        // Kept for later, because the manager must be known to be alive before its state is
        // touched.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (generation == m_synchronizationGeneration)
            setState(State::failed(
                QStringLiteral("Could not prepare the background worker: ") + describeDesktopWorkerError(failure)));
        co_return;
    }
    if (configuration) {
        if (generation == m_synchronizationGeneration) {
            // A configuration means there is an account again, so a retirement begun at sign-out
            // is called off. If the service belongs to another id, apply sets the flag again.
            m_retireAfterDrain = false;
            apply(*configuration, desktopWorkerCount(*m_defaults), generation);
        }
        co_return;
    }
    // No configuration while signed out: the service that is still installed is removed once its
    // work has drained. In the other cases without a configuration the state stays as it was.
    if (model->isSignedOut() && m_defaults->contains(serviceWorkerIdKey)) {
        m_retireAfterDrain = true;
        setState({ State::Kind::waitingToRetire, {} });
        startMonitor();
    }
}

// Picks the gentlest way to reach the configuration: adopt or keep the service if it already
// matches, wait if it is busy, launch otherwise. The order of the checks matters, since the later
// ones rely on the stored id being absent or equal to the new one.
void DesktopWorkerManager::apply(DesktopWorkerLaunchConfiguration configuration, int count, quint64 generation)
{
    // A service stopped on request has no work to wait for, so it is launched without the checks
    // below. A successful launch clears the flag.
    if (m_defaults->boolValue(serviceStoppedKey).value_or(false)) {
        launchService(configuration, count, generation);
        return;
    }
    const std::optional<QString> storedId = m_defaults->stringValue(serviceWorkerIdKey);
    if (storedId && *storedId != configuration.workerId) {
        // The installed service belongs to another identity: it goes once idle.
        m_pendingLaunch = PendingLaunch { configuration, count };
        m_retireAfterDrain = true;
        setState({ State::Kind::waitingToRetire, {} });
        startMonitor();
        return;
    }
    if (!m_currentConfiguration && storedId && *storedId == configuration.workerId) {
        // A service of an earlier run of the app.
        if (m_defaults->integerValue(serviceWorkerCountKey).value_or(0) == count) {
            m_currentConfiguration = configuration;
            m_currentCount = count;
            setState({ State::Kind::starting, {} });
        } else {
            m_pendingLaunch = PendingLaunch { configuration, count };
            setState({ State::Kind::waitingToReconfigure, {} });
        }
        startMonitor();
        return;
    }
    // Only a ready service is left alone. After a failure the same configuration goes on to the
    // checks below, so synchronizing again also serves as a retry.
    if (m_currentConfiguration == configuration && m_currentCount == count && m_state.kind == State::Kind::ready) {
        startMonitor();
        return;
    }
    // Launching again would disturb running work, so the new settings wait until the service has
    // drained.
    if (!isIdle() && m_currentConfiguration) {
        m_pendingLaunch = PendingLaunch { configuration, count };
        setState({ State::Kind::waitingToReconfigure, {} });
        startMonitor();
        return;
    }
    launchService(configuration, count, generation);
}

void DesktopWorkerManager::launchService(DesktopWorkerLaunchConfiguration configuration, int count, quint64 generation)
{
    // Two management tasks must not overlap. The request is parked instead, replacing an earlier
    // parked one, and the running task picks it up when it finishes.
    if (m_managementTask) {
        m_pendingLaunch = PendingLaunch { configuration, count };
        return;
    }
    setState({ State::Kind::starting, {} });
    auto task = std::make_shared<RunningTask>();
    // Set before the flow starts, since a coroutine may run some way before it first suspends, and
    // code it reaches must already see the slot as taken.
    m_managementTask = task;
    runDetached(launchFlow(QPointer<DesktopWorkerManager>(this), task, configuration, count, generation),
        "desktop worker launch");
}

// Runs one worker command under the home folder of the given id. An invalid id or a worker that
// can't be found reaches the awaiting caller as an exception, just like a failing run.
QCoro::Task<DesktopWorkerCommandResult> DesktopWorkerManager::runCommand(
    QStringList arguments, QString workerId, std::optional<QByteArray> input, double deadline, CancellationToken token)
{
    // Everything the run needs is copied before the first suspension.
    const QPointer<DesktopWorkerManager> self(this);
    const QMap<QString, QString> environment = desktopWorkerServiceEnvironment(m_options.homePath, workerId);
    const WorkerRunLimits limits = m_options.runLimits;
    QCoro::Task<DesktopWorkerCommand> resolve = resolveCommand(m_options.search);
    const DesktopWorkerCommand command = co_await std::move(resolve);
    // The child belongs to the manager: it ends with it, and so does the run.
    QCoro::Task<DesktopWorkerCommandResult> run = runWorkerCommand(
        command, arguments, environment, std::move(input), deadline, token, limits, requireAlive(self));
    co_return co_await std::move(run);
}

// Configures the worker, installs it as a service, then records what was installed. It works
// through `self` and never through `this`, as the manager may go away during any await.
QCoro::Task<> DesktopWorkerManager::launchFlow(QPointer<DesktopWorkerManager> self, std::shared_ptr<RunningTask> task,
    DesktopWorkerLaunchConfiguration configuration, int count, quint64 generation)
{
    std::exception_ptr failure;
    try {
        QJsonObject input;
        input.insert(QStringLiteral("url"), configuration.baseURL);
        // The token goes into the command's input rather than its arguments, which other processes
        // can often list.
        input.insert(QStringLiteral("token"), configuration.token);
        const QByteArray json = QJsonDocument(input).toJson(QJsonDocument::Compact);
        QCoro::Task<DesktopWorkerCommandResult> configure = requireAlive(self)->runCommand(
            { QStringLiteral("worker"), QStringLiteral("configure"), QStringLiteral("--name"), configuration.name,
                QStringLiteral("--max-workers"), QString::number(count) },
            configuration.workerId, json, 90, task->source.token());
        co_await std::move(configure);
        // A stop request that arrives between the two commands must keep the service from being
        // installed.
        if (task->source.isCancelled())
            throw OperationCancelled();
        QCoro::Task<DesktopWorkerCommandResult> install
            = requireAlive(self)->runCommand({ QStringLiteral("worker"), QStringLiteral("install") },
                configuration.workerId, std::nullopt, 90, task->source.token());
        co_await std::move(install);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // Ended on this path too, so that nobody waits for a task that has nothing left to do.
        task->end();
        co_return;
    }
    if (failure) {
        // A newer synchronize or stop owns the state by then, so an old failure isn't shown. The
        // task is finished either way, to free the slot for a parked launch.
        if (generation == self->m_synchronizationGeneration)
            self->setState(State::failed(QStringLiteral("The background worker service could not start: ")
                + describeDesktopWorkerError(failure)));
        self->finishManagement(task);
        co_return;
    }

    // The service exists now, whatever happened meanwhile.
    self->m_currentConfiguration = configuration;
    self->m_currentCount = count;
    self->m_defaults->setValue(serviceWorkerIdKey, configuration.workerId);
    self->m_defaults->setValue(serviceWorkerCountKey, count);
    // Without this, the next apply would still take the service for stopped and launch it past its
    // checks.
    self->m_defaults->remove(serviceStoppedKey);
    const WorkerToolSearch search = self->m_options.search;
    // The build is stored for refreshHealth, which uses it to tell whether the service needs
    // installing again. An unknown build clears the stored one, so that a value from an earlier
    // install doesn't linger.
    QFuture<std::optional<QString>> buildLookup = offMainThread([search] { return currentWorkerBuild(search); });
    const std::optional<QString> build = co_await buildLookup;
    if (!self) {
        task->end();
        co_return;
    }
    if (build)
        self->m_defaults->setValue(serviceWorkerBuildKey, *build);
    else
        self->m_defaults->remove(serviceWorkerBuildKey);

    // Only the current generation may clear the parked launch. If a newer synchronize parked one
    // meanwhile, it survives this step and finishManagement applies it.
    if (generation == self->m_synchronizationGeneration) {
        self->m_pendingLaunch.reset();
        self->m_retireAfterDrain = false;
        self->setState({ State::Kind::ready, {} });
        self->startMonitor();
        // The management slot is still taken here, so a launch this reading asks for is parked
        // rather than run alongside, and a retirement is left to a later reading.
        QCoro::Task<> refresh = self->refreshHealth();
        co_await std::move(refresh);
        if (!self) {
            task->end();
            co_return;
        }
    } else if (const auto model = self->m_model.lock(); model && model->isSignedOut()) {
        self->m_retireAfterDrain = true;
        self->setState({ State::Kind::waitingToRetire, {} });
        self->startMonitor();
    }
    self->finishManagement(task);
}

// Frees the slot before applying the parked launch, because launchService would only park it again
// while a task is set. The launch is taken out of its member first, as apply may park a new one
// there.
void DesktopWorkerManager::finishManagement(const std::shared_ptr<RunningTask>& task)
{
    if (m_managementTask == task)
        m_managementTask.reset();
    task->end();
    if (m_pendingLaunch) {
        const PendingLaunch pending = *std::exchange(m_pendingLaunch, std::nullopt);
        apply(pending.configuration, pending.count, m_synchronizationGeneration);
    }
}

void DesktopWorkerManager::retireService(QString workerId, quint64 generation)
{
    // Nothing is lost by returning: the reason to retire still holds, so a later health reading
    // asks again.
    if (m_managementTask)
        return;
    setState({ State::Kind::starting, {} });
    auto task = std::make_shared<RunningTask>();
    m_managementTask = task;
    runDetached(
        retireFlow(QPointer<DesktopWorkerManager>(this), task, workerId, generation), "desktop worker retirement");
}

QCoro::Task<> DesktopWorkerManager::retireFlow(
    QPointer<DesktopWorkerManager> self, std::shared_ptr<RunningTask> task, QString workerId, quint64 generation)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<DesktopWorkerCommandResult> uninstall
            = requireAlive(self)->runCommand({ QStringLiteral("worker"), QStringLiteral("uninstall") }, workerId,
                std::nullopt, 90, task->source.token());
        co_await std::move(uninstall);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        task->end();
        co_return;
    }
    // After a failure the reason to retire stays in place, so the monitor's next reading tries the
    // removal again. Success clears every trace of the service.
    if (generation == self->m_synchronizationGeneration) {
        if (failure)
            self->setState(State::failed(QStringLiteral("The background worker service could not stop: ")
                + describeDesktopWorkerError(failure)));
        else
            self->forgetService();
    }
    self->finishRetirement(task, generation);
}

// The second half of a change of identity: apply parked the new configuration, the old service is
// now gone, and the new one can be launched. The stopped state, set by forgetService, tells that
// the removal worked.
void DesktopWorkerManager::finishRetirement(const std::shared_ptr<RunningTask>& task, quint64 generation)
{
    if (m_managementTask == task)
        m_managementTask.reset();
    task->end();
    if (m_state.kind == State::Kind::stopped && m_pendingLaunch) {
        const PendingLaunch pending = *std::exchange(m_pendingLaunch, std::nullopt);
        launchService(pending.configuration, pending.count, generation);
    }
}

// Resets memory and stored keys together, so that neither this run nor the next one takes the
// service for installed. A parked launch is left alone, as finishRetirement still needs it.
void DesktopWorkerManager::forgetService()
{
    stopMonitor();
    m_currentConfiguration.reset();
    m_currentCount.reset();
    m_defaults->remove(serviceWorkerIdKey);
    m_defaults->remove(serviceWorkerCountKey);
    m_defaults->remove(serviceWorkerBuildKey);
    m_defaults->remove(serviceStoppedKey);
    m_activeJobIDs.clear();
    m_activeTaskCount = m_activeTerminalCount = m_activePreviewCount = m_spoolFrameCount = 0;
    m_deliveryStall.reset();
    Q_EMIT activityChanged();
    setState({ State::Kind::stopped, {} });
    m_retireAfterDrain = false;
}

// Stops the service but leaves it installed and its id stored. Throws if the command fails or the
// manager goes away meanwhile.
QCoro::Task<> DesktopWorkerManager::stopService(bool force)
{
    QPointer<DesktopWorkerManager> self(this);
    // Raised before anything else, so that launches, retirements and readings under way can't
    // change the state once they resume. Dropping the parked launch keeps a finishing task from
    // starting the service again.
    ++m_synchronizationGeneration;
    m_pendingLaunch.reset();
    m_retireAfterDrain = false;
    stopMonitor();
    if (m_managementTask) {
        m_managementTask->source.cancel();
        // Gives the cancelled task a limited time to end, so that its command and the stop command
        // normally don't run at once. The stop goes ahead when the time is up.
        QCoro::Task<> wait = waitForTask(m_managementTask, m_options.stopWait);
        co_await std::move(wait);
        requireAlive(self);
    }
    const std::optional<QString> workerId = serviceWorkerID();
    if (!workerId) {
        forgetService();
        co_return;
    }
    QStringList arguments { QStringLiteral("worker"), QStringLiteral("stop") };
    if (force)
        arguments << QStringLiteral("--force");
    std::exception_ptr failure;
    try {
        QCoro::Task<DesktopWorkerCommandResult> stop = runCommand(arguments, *workerId, std::nullopt, 30, {});
        co_await std::move(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    requireAlive(self);
    if (failure) {
        // The service may well still be running, so it is watched again before the caller gets the
        // error.
        startMonitor();
        std::rethrow_exception(failure);
    }
    // Stored, so that an apply in a later run of the app also knows the service was stopped on
    // request.
    m_defaults->setValue(serviceStoppedKey, true);
    setState({ State::Kind::stopped, {} });
}

// Does nothing while a monitor runs, so callers needn't check first. The member is set before the
// loop starts, as the first refresh may lead back here.
void DesktopWorkerManager::startMonitor()
{
    if (m_monitorTask)
        return;
    auto task = std::make_shared<RunningTask>();
    m_monitorTask = task;
    runDetached(
        monitorLoop(QPointer<DesktopWorkerManager>(this), task, m_options.monitorInterval), "desktop worker monitor");
}

// Lets go of the loop without waiting for it. A new monitor can start at once, while the old loop
// ends by itself through its own share of the task.
void DesktopWorkerManager::stopMonitor()
{
    if (!m_monitorTask)
        return;
    m_monitorTask->source.cancel();
    m_monitorTask.reset();
}

QCoro::Task<> DesktopWorkerManager::monitorLoop(
    QPointer<DesktopWorkerManager> self, std::shared_ptr<RunningTask> task, std::chrono::milliseconds interval)
{
    // The first refresh at once, the next one an interval after the previous
    // one finished. The loop ends once cancelled or once the manager is gone.
    while (!task->source.isCancelled() && self) {
        QCoro::Task<> refresh = self->refreshHealth();
        co_await std::move(refresh);
        if (task->source.isCancelled() || !self)
            break;
        try {
            QCoro::Task<> pause = sleepFor(interval, task->source.token());
            // A cancelled pause isn't an error: the exception is dropped and the loop condition
            // ends the loop.
            co_await std::move(pause);
        } catch (const OperationCancelled&) { }
    }
    task->end();
}

// Returns when the task ends or the limit passes, without telling which. The task is taken by
// value, because the manager drops its own pointer as the task finishes.
QCoro::Task<> DesktopWorkerManager::waitForTask(std::shared_ptr<RunningTask> task, std::chrono::milliseconds limit)
{
    if (!task || task->ended)
        co_return;
    WakeupPtr wakeup(new Wakeup);
    task->waiters.append(wakeup.get());
    Wakeup* raw = wakeup.get();
    // The wakeup is the timer's context object, so a timer that outlives the wait never calls into
    // a deleted one.
    QTimer::singleShot(limit, raw, [raw] { raw->wake(Wakeup::Reason::timedOut); });
    co_await raw->wait();
}

// Takes one reading and acts on it. Retirement comes first, then a disabled worker, a missing
// service, an outdated build and parked settings; only when none of these applies does the reading
// itself set the state.
QCoro::Task<> DesktopWorkerManager::refreshHealth()
{
    QPointer<DesktopWorkerManager> self(this);
    const std::optional<QString> workerId = serviceWorkerID();
    if (!workerId)
        co_return;
    // A reading that a stop or a new synchronisation overtook describes the
    // service as it was: it must not bring a stopped service back to ready.
    const quint64 generation = m_synchronizationGeneration;
    std::optional<DesktopWorkerServiceStatus> status;
    std::exception_ptr failure;
    try {
        QCoro::Task<DesktopWorkerServiceStatus> fetch = fetchServiceStatus(*workerId);
        status = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_synchronizationGeneration)
        co_return;
    if (failure) {
        // The waiting states are kept through a failed reading. A parked launch is started further
        // down only while the state is waitingToReconfigure, so overwriting it here could leave
        // the launch stuck.
        if (m_state.kind != State::Kind::waitingToReconfigure && m_state.kind != State::Kind::waitingToRetire)
            setState(State::failed(
                QStringLiteral("Could not read background worker health: ") + describeDesktopWorkerError(failure)));
        co_return;
    }
    applyStatus(*status);

    // Frames in the spool count as well: removing the service with 2 frames left would cut off
    // their delivery.
    const bool busy = hasInteractiveWork() || m_spoolFrameCount > 0;
    if (m_retireAfterDrain) {
        if (busy)
            setState({ State::Kind::waitingToRetire, {} });
        else
            retireService(*workerId, m_synchronizationGeneration);
        co_return;
    }
    if (!isDesktopWorkerEnabled(*m_defaults)) {
        if (busy)
            setState({ State::Kind::waitingToReconfigure, {} });
        else
            retireService(*workerId, m_synchronizationGeneration);
        co_return;
    }
    if (!status->installed) {
        // The service has vanished, so there is no work to wait for. Parked settings are newer
        // than the current ones and go first.
        if (m_pendingLaunch) {
            const PendingLaunch pending = *std::exchange(m_pendingLaunch, std::nullopt);
            launchService(pending.configuration, pending.count, m_synchronizationGeneration);
        } else if (m_currentConfiguration && m_currentCount) {
            launchService(*m_currentConfiguration, *m_currentCount, m_synchronizationGeneration);
        }
        co_return;
    }
    if (m_currentConfiguration && m_currentCount) {
        const WorkerToolSearch search = m_options.search;
        const std::optional<QString> stored = m_defaults->stringValue(serviceWorkerBuildKey);
        QFuture<bool> check = offMainThread([search, stored] { return needsServiceReinstall(search, stored); });
        const bool reinstall = co_await check;
        if (!self || generation != m_synchronizationGeneration)
            co_return;
        // Checked again after the await, since a retirement that finished meanwhile clears both
        // without raising the generation.
        if (reinstall && m_currentConfiguration && m_currentCount) {
            m_pendingLaunch = PendingLaunch { *m_currentConfiguration, *m_currentCount };
            // One open preview means waiting, and so do 4 spooled frames with nothing else active.
            // Only when all counts are zero is the service installed again right away.
            if (hasInteractiveWork()) {
                setState({ State::Kind::waitingToReconfigure, {} });
            } else if (m_spoolFrameCount == 0) {
                const PendingLaunch pending = *std::exchange(m_pendingLaunch, std::nullopt);
                launchService(pending.configuration, pending.count, m_synchronizationGeneration);
            } else {
                setState({ State::Kind::waitingToReconfigure, {} });
            }
            co_return;
        }
    }
    // Parked settings wait here from reading to reading until the counts taken above are all zero.
    // Until then the state isn't touched, so a healthy reading doesn't show as ready.
    if (m_state.kind == State::Kind::waitingToReconfigure) {
        if (isIdle() && m_pendingLaunch) {
            const PendingLaunch pending = *std::exchange(m_pendingLaunch, std::nullopt);
            launchService(pending.configuration, pending.count, m_synchronizationGeneration);
        }
        co_return;
    }
    if (status->protocolCompatible == false) {
        setState(State::failed(QStringLiteral("Zelmor must be updated before its background worker can connect.")));
        co_return;
    }
    // Whether the service runs may be unknown, which shows as starting. A plain no is a failure,
    // described by the detail, else the degraded reason, else a fixed text. A running service is
    // ready only if its health is "available".
    if (!status->running) {
        setState({ State::Kind::starting, {} });
    } else if (!*status->running) {
        setState(State::failed(status->detail.value_or(
            status->degradedReason.value_or(QStringLiteral("The background worker service is not running.")))));
    } else {
        setState({ status->healthState == u"available" ? State::Kind::ready : State::Kind::starting, {} });
    }
}

// Output that can't be decoded is thrown as an error, so callers handle it just like a command
// that failed.
QCoro::Task<DesktopWorkerServiceStatus> DesktopWorkerManager::fetchServiceStatus(QString workerId)
{
    QCoro::Task<DesktopWorkerCommandResult> run
        = runCommand({ QStringLiteral("worker"), QStringLiteral("status"), QStringLiteral("--json") }, workerId,
            std::nullopt, 10, {});
    const DesktopWorkerCommandResult result = co_await std::move(run);
    std::optional<DesktopWorkerServiceStatus> status = DesktopWorkerServiceStatus::decode(result.stdoutText.toUtf8());
    if (!status)
        throw DesktopWorkerError(DesktopWorkerError::workerDomain, 3,
            QStringLiteral("The data couldn't be read because it isn't in the correct format."));
    co_return *status;
}

void DesktopWorkerManager::applyStatus(const DesktopWorkerServiceStatus& status)
{
    // Only a definite false counts as stopped. An unknown value isn't equal to false, so the
    // reported work is still counted then.
    const bool stopped = status.running == false;
    m_activeJobIDs.clear();
    if (!stopped) {
        for (const QString& job : status.activeJobs.value_or(QStringList()))
            m_activeJobIDs.insert(job);
    }
    // The set counts a job once however often it is listed: a, a, b gives 2. Terminals and
    // previews are counted as listed.
    m_activeTaskCount = m_activeJobIDs.size();
    m_activeTerminalCount = stopped ? 0 : status.activeTerminals.value_or(QStringList()).size();
    m_activePreviewCount = stopped ? 0 : status.activePreviews.value_or(QStringList()).size();
    m_spoolFrameCount = stopped ? 0 : status.spoolFrames.value_or(0);
    const std::optional<DesktopWorkerDeliveryStall> stall = stopped ? std::nullopt : status.deliveryStall;
    if (stall != m_deliveryStall)
        m_deliveryStall = stall;
    // Sent after every reading, changed or not, unlike stateChanged.
    Q_EMIT activityChanged();
}

// Asks the service for fresh counts instead of relying on the last monitor reading. If that fails,
// the counts known so far are returned, so callers get an answer without handling errors.
QCoro::Task<localworker::DesktopWorkerActivity> DesktopWorkerManager::activitySnapshot()
{
    QPointer<DesktopWorkerManager> self(this);
    if (const std::optional<QString> workerId = serviceWorkerID()) {
        std::optional<DesktopWorkerServiceStatus> status;
        try {
            QCoro::Task<DesktopWorkerServiceStatus> fetch = fetchServiceStatus(*workerId);
            status = co_await std::move(fetch);
        } catch (...) {
            qCDebug(lcDesktopWorker) << "status query for the quit flow failed";
        }
        if (!self)
            co_return localworker::DesktopWorkerActivity {};
        if (status)
            applyStatus(*status);
    }
    co_return activity();
}

QString DesktopWorkerManager::statusDescription(qint64 nowMilliseconds) const
{
    const localworker::DesktopWorkerActivity current = activity();
    const auto appendingStall = [this, nowMilliseconds](const QString& text) {
        if (!m_deliveryStall)
            return text;
        const bool sentenceEnd = text.endsWith(QChar(0x2026)) || text.endsWith(QLatin1Char('.'));
        return text + (sentenceEnd ? QStringLiteral(" ") : QStringLiteral(". "))
            + m_deliveryStall->statusText(nowMilliseconds);
    };
    switch (m_state.kind) {
    case State::Kind::stopped:
        return QStringLiteral("Not running");
    case State::Kind::starting:
        return appendingStall(QStringLiteral("Starting background service\u2026"));
    case State::Kind::ready:
        if (current.hasWork())
            return appendingStall(QStringLiteral("Active: ") + current.summary());
        // With a stall but no work, the stall text stands alone, as "Ready to accept tasks" would
        // hide the problem.
        if (m_deliveryStall)
            return m_deliveryStall->statusText(nowMilliseconds);
        return QStringLiteral("Ready to accept tasks");
    case State::Kind::waitingToReconfigure:
        return appendingStall(
            QStringLiteral("Waiting for ") + current.summary() + QStringLiteral(" before changing settings"));
    case State::Kind::waitingToRetire:
        if (current.hasWork())
            return appendingStall(QStringLiteral("Waiting for ") + current.summary()
                + QStringLiteral(" before removing the signed-out account\u2019s worker"));
        return appendingStall(QStringLiteral("Removing the signed-out account\u2019s background worker\u2026"));
    case State::Kind::failed:
        return m_state.message;
    }
    // Reached only if the kind holds none of the values handled above.
    return {};
}

} // namespace zelmor
