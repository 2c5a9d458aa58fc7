#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

// What the desktop worker reports when the app is asked to quit.
struct DesktopWorkerActivity {
    qint64 taskCount = 0;
    qint64 terminalCount = 0;
    qint64 previewCount = 0;
    qint64 spoolFrameCount = 0;
    std::optional<QString> deliveryStall;

    // A delivery stall alone is not active work.
    bool hasActiveWork() const { return taskCount > 0 || terminalCount > 0 || previewCount > 0 || spoolFrameCount > 0; }
    QString quitWarningMessage() const;
};

// The desktop worker as the quit flow sees it. Without a worker configured
// the app has one that reports no work and stops at once.
class DesktopWorkerControl {
public:
    virtual ~DesktopWorkerControl() = default;
    // Never fails.
    virtual QCoro::Task<DesktopWorkerActivity> activitySnapshot();
    // May throw; the error's message is shown.
    virtual QCoro::Task<> stopService(bool force);
};

// Decides whether the app may quit while the desktop worker has work: asks
// the user when there is active work, stops the worker, and keeps the app
// open when stopping fails. One decision at a time.
class QuitFlow : public QObject {
    Q_OBJECT
public:
    enum class Reply { quit, stay };
    Q_ENUM(Reply)
    // The two alerts, replaceable by tests. `confirm` answers true for
    // "Quit and Stop Worker"; `failure` shows the stop's failure.
    struct Alerts {
        std::function<bool(const QString& message, const QString& informative)> confirm;
        std::function<void(const QString& message, const QString& informative)> failure;
    };

    QuitFlow(std::shared_ptr<DesktopWorkerControl> worker, Alerts alerts, QObject* parent = nullptr);

    bool isDeciding() const { return m_deciding; }
    // Starts a decision unless one is under way; the answer arrives through `decided`.
    void requestQuit();

Q_SIGNALS:
    void decided(zelmor::QuitFlow::Reply reply);

private:
    static QCoro::Task<> decide(QPointer<QuitFlow> flow, std::shared_ptr<DesktopWorkerControl> worker, Alerts alerts);

    std::shared_ptr<DesktopWorkerControl> m_worker;
    Alerts m_alerts;
    bool m_deciding = false;
};

} // namespace zelmor
