#pragma once

#include <QtGlobal>

namespace zelmor {

// What the session core keeps of the workspace window, which outlives a
// session: the pending navigation record. (The section in front, the
// inspector's tab and the history are the workspace feature's; the window's
// activations are the realtime area's.)
struct WorkspaceFrame {
    // Set once the selection changed and the navigation history was asked to record it.
    bool navigationRecordScheduled = false;
};

} // namespace zelmor
