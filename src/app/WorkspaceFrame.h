#pragma once

#include <QtGlobal>

namespace zelmor {

// What the session core keeps of the workspace window, which outlives a
// session: nothing now. (The section in front, the inspector's tab, the
// history and its pending record are the workspace feature's; the window's
// activations are the realtime area's.)
struct WorkspaceFrame {
};

} // namespace zelmor
