#pragma once

#include <QtGlobal>

namespace zelmor {

// What the session core keeps of the workspace window, which outlives a
// session: the pending navigation record and the window's activations. (The
// section in front, the inspector's tab and the history are the workspace
// feature's.)
struct WorkspaceFrame {
    // Set once the selection changed and the navigation history was asked to record it.
    bool navigationRecordScheduled = false;
    // Moves on with every activation of the window; a reconcile of an earlier activation stops applying.
    qint64 lifecycleGeneration = 0;
    bool applicationActive = true;
};

} // namespace zelmor
