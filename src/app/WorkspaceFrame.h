#pragma once

#include <QtGlobal>

namespace zelmor {

// What the session core keeps of the workspace window, which outlives a
// session: the window's activations. (The section in front, the inspector's
// tab, the history and its pending record are the workspace feature's.)
struct WorkspaceFrame {
    // Moves on with every activation of the window; a reconcile of an earlier activation stops applying.
    qint64 lifecycleGeneration = 0;
    bool applicationActive = true;
};

} // namespace zelmor
