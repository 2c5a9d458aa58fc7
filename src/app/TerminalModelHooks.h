#pragma once

#include "networking/RealtimeFrame.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace zelmor {

// What the model's core calls of the terminals feature: the realtime
// dispatch of terminal frames, the connection's ups and downs, the worktree
// switch and the session's end. The feature's area implements it and
// registers on the model; without it these calls do nothing.
class TerminalModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void clearPendingTerminalFrames() = 0;
    virtual void resetTerminalSessions() = 0;
    virtual void suspendWorktreeTerminals(const QString& worktreeId) = 0;
    virtual void restoreWorktreeTerminals(const QString& worktreeId) = 0;
    virtual void handleTerminalFrame(const RealtimeFrame& frame) = 0;
    // An error frame with a terminal code, or none.
    virtual void failOpeningTerminals(const QString& message) = 0;
    // The server's terminal capability changed.
    virtual void terminalCapabilitiesChanged() = 0;
    // The connection came up / went down.
    virtual void realtimeConnected() = 0;
    virtual void realtimeDisconnected() = 0;
    // The organisation's access changed: the saved terminals of these
    // worktrees of the selected organisation go.
    virtual void forgetCachedTerminals(const QStringList& worktreeIds) = 0;
};

} // namespace zelmor
