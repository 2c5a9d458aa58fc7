#pragma once

// What the worker tool's status command reports, the counts of active work
// taken from it, and the texts the settings screen and the quit alert show.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// Why and since when the service does not accept this worker's updates.
struct DesktopWorkerDeliveryStall {
    std::optional<qint64> seq;
    std::optional<QString> since;
    std::optional<qint64> attempts;
    std::optional<QString> reason;
    bool operator==(const DesktopWorkerDeliveryStall&) const = default;

    QString statusText(qint64 nowMilliseconds) const;
};

struct DesktopWorkerServiceStatus {
    bool installed = false;
    std::optional<bool> running;
    std::optional<bool> protocolCompatible;
    QString healthState;
    std::optional<QStringList> activeJobs;
    std::optional<QStringList> activeTerminals;
    std::optional<QStringList> activePreviews;
    std::optional<qint64> spoolFrames;
    std::optional<QString> degradedReason;
    std::optional<QString> detail;
    std::optional<DesktopWorkerDeliveryStall> deliveryStall;

    // Fails (none) on a missing or mistyped required member or a mistyped
    // optional one; a stall that cannot be read is only left out.
    static std::optional<DesktopWorkerServiceStatus> decode(const QByteArray& json);
};

namespace localworker {

// The desktop worker's counts of active work.
struct DesktopWorkerActivity {
    qint64 taskCount = 0;
    qint64 terminalCount = 0;
    qint64 previewCount = 0;
    qint64 spoolFrameCount = 0;
    std::optional<DesktopWorkerDeliveryStall> deliveryStall;
    bool operator==(const DesktopWorkerActivity&) const = default;

    // A stall alone is not work.
    bool hasWork() const { return taskCount > 0 || terminalCount > 0 || previewCount > 0 || spoolFrameCount > 0; }
    QString summary() const;
    QString quitWarningMessage(qint64 nowMilliseconds) const;
};

} // namespace localworker

} // namespace zelmor
