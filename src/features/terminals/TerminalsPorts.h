#pragma once

#include "app/ModelValueTypes.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zelmor {

// What the terminals area needs of its neighbours.
class TerminalsPorts {
public:
    virtual ~TerminalsPorts() = default;

    virtual bool isDemo() const = 0;
    virtual ConnectionState connection() const = 0;
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    // The selected worktree's worker, when known.
    virtual std::optional<WorkerInfo> selectedWorker() const = 0;
    // The worktree's task is still being created.
    virtual bool isPendingTaskWorktree(const QString& worktreeId) const = 0;
    // The realtime connection negotiated the second terminal lifecycle.
    virtual bool serverTerminalV2() const = 0;

    // Whether a realtime client of the selected organisation exists.
    virtual bool hasRealtime() const = 0;
    // Sends one frame on it as a text message; nothing without a client.
    virtual void sendRealtime(const QJsonObject& frame) = 0;

    // Wall-clock milliseconds since 1970 (resize leases expire by it).
    virtual qint64 nowMilliseconds() const = 0;

    // The workspace's tab area shows a terminal: no document preview, no browser tab.
    virtual void showWorkspaceTerminalTab() = 0;
};

} // namespace zelmor
