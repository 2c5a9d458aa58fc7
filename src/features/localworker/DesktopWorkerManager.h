#pragma once

// Turns this computer into one of the organisation's workers by driving the
// worker command-line tool: configure, install, status, stop and uninstall of
// a background service, with a small observable state that the settings
// screen shows and the quit flow consults. One manager lives for the whole
// run of the application. Main thread only.

#include "app/ModelValueTypes.h"
#include "core/Cancellation.h"
#include "features/localworker/DesktopWorkerStatus.h"
#include "features/localworker/WorkerCommandRunner.h"
#include "features/localworker/WorkerExecutable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class DefaultsStore;

// What the manager needs of the model.
class DesktopWorkerModelPort {
public:
    virtual ~DesktopWorkerModelPort() = default;
    // The launch configuration of this computer's worker for the signed-in
    // account and organisation; none when no worker can be prepared. May fail.
    virtual QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> prepareDesktopWorker(QString name) = 0;
    virtual bool isSignedOut() const = 0;
};

class DesktopWorkerManager : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { stopped, starting, ready, waitingToReconfigure, waitingToRetire, failed };
        Kind kind = Kind::stopped;
        QString message; // of `failed` only
        bool operator==(const State&) const = default;
        static State failed(QString message) { return { Kind::failed, std::move(message) }; }
    };

    struct Options {
        WorkerToolSearch search = WorkerToolSearch::fromProcess();
        // The home folder under which each worker's ".zelmor/desktop/<id>" lies.
        QString homePath;
        std::chrono::milliseconds monitorInterval { 5000 };
        std::chrono::milliseconds stopWait { 20000 };
        WorkerRunLimits runLimits;
        std::function<QString()> hostName;
        std::function<qint64()> now;
    };

    // The persisted record of the service this app installed.
    static inline const QString serviceWorkerIdKey = QStringLiteral("ZelmorDesktopServiceWorkerID");
    static inline const QString serviceWorkerCountKey = QStringLiteral("ZelmorDesktopServiceWorkerCount");
    static inline const QString serviceWorkerBuildKey = QStringLiteral("ZelmorDesktopServiceWorkerBuild");
    static inline const QString serviceStoppedKey = QStringLiteral("ZelmorDesktopServiceStopped");

    explicit DesktopWorkerManager(std::shared_ptr<DefaultsStore> defaults, QObject* parent = nullptr);
    DesktopWorkerManager(std::shared_ptr<DefaultsStore> defaults, Options options, QObject* parent = nullptr);
    ~DesktopWorkerManager() override;

    const State& state() const { return m_state; }
    qint64 activeTaskCount() const { return m_activeTaskCount; }
    qint64 activeTerminalCount() const { return m_activeTerminalCount; }
    qint64 activePreviewCount() const { return m_activePreviewCount; }
    qint64 spoolFrameCount() const { return m_spoolFrameCount; }
    const std::optional<DesktopWorkerDeliveryStall>& deliveryStall() const { return m_deliveryStall; }
    std::shared_ptr<DesktopWorkerModelPort> model() const { return m_model.lock(); }
    localworker::DesktopWorkerActivity activity() const;
    bool isMonitoring() const { return m_monitorTask != nullptr; }
    bool isManaging() const { return m_managementTask != nullptr; }

    // Brings the service in line with the signed-in account, the selected
    // organisation and the two settings. Never fails.
    QCoro::Task<> synchronize(std::shared_ptr<DesktopWorkerModelPort> model);
    // Stops the running service ("--force" when forced); fails with the
    // tool's error, leaving the state and the record alone.
    QCoro::Task<> stopService(bool force);
    // One status query and the decision that follows it.
    QCoro::Task<> refreshHealth();
    // The counts of active work after one status query. Never fails.
    QCoro::Task<localworker::DesktopWorkerActivity> activitySnapshot();
    QString statusDescription(qint64 nowMilliseconds) const;

    // The identifier of the service the manager is responsible for.
    std::optional<QString> serviceWorkerID() const;

Q_SIGNALS:
    void stateChanged();
    void activityChanged();

private:
    struct RunningTask;
    struct PendingLaunch {
        DesktopWorkerLaunchConfiguration configuration;
        int count = 0;
    };

    void setState(State state);
    void apply(DesktopWorkerLaunchConfiguration configuration, int count, quint64 generation);
    void launchService(DesktopWorkerLaunchConfiguration configuration, int count, quint64 generation);
    void retireService(QString workerId, quint64 generation);
    void finishManagement(const std::shared_ptr<RunningTask>& task);
    void finishRetirement(const std::shared_ptr<RunningTask>& task, quint64 generation);
    void forgetService();
    void startMonitor();
    void stopMonitor();
    void applyStatus(const DesktopWorkerServiceStatus& status);
    bool isIdle() const;
    bool hasInteractiveWork() const;
    QCoro::Task<DesktopWorkerServiceStatus> fetchServiceStatus(QString workerId);
    QCoro::Task<DesktopWorkerCommandResult> runCommand(QStringList arguments, QString workerId,
        std::optional<QByteArray> input, double deadline, CancellationToken token);

    static QCoro::Task<> launchFlow(QPointer<DesktopWorkerManager> self, std::shared_ptr<RunningTask> task,
        DesktopWorkerLaunchConfiguration configuration, int count, quint64 generation);
    static QCoro::Task<> retireFlow(
        QPointer<DesktopWorkerManager> self, std::shared_ptr<RunningTask> task, QString workerId, quint64 generation);
    static QCoro::Task<> monitorLoop(
        QPointer<DesktopWorkerManager> self, std::shared_ptr<RunningTask> task, std::chrono::milliseconds interval);
    static QCoro::Task<> waitForTask(std::shared_ptr<RunningTask> task, std::chrono::milliseconds limit);

    std::shared_ptr<DefaultsStore> m_defaults;
    Options m_options;

    State m_state;
    qint64 m_activeTaskCount = 0;
    qint64 m_activeTerminalCount = 0;
    qint64 m_activePreviewCount = 0;
    qint64 m_spoolFrameCount = 0;
    std::optional<DesktopWorkerDeliveryStall> m_deliveryStall;
    std::weak_ptr<DesktopWorkerModelPort> m_model;
    QSet<QString> m_activeJobIDs;
    std::optional<DesktopWorkerLaunchConfiguration> m_currentConfiguration;
    std::optional<int> m_currentCount;
    std::optional<PendingLaunch> m_pendingLaunch;
    std::shared_ptr<RunningTask> m_managementTask;
    std::shared_ptr<RunningTask> m_monitorTask;
    quint64 m_synchronizationGeneration = 0;
    bool m_retireAfterDrain = false;
};

// The environment every command of a worker gets: its home folder as
// "ZELMOR_HOME". Fails for an identifier that cannot name a folder.
QMap<QString, QString> desktopWorkerServiceEnvironment(const QString& homePath, const QString& workerId);

} // namespace zelmor
