#pragma once

// How often the pull-request views refresh an editor.

#include <chrono>

namespace zelmor {

// The pane's loop: 10 s after a clean refresh; after errors 20, 40, 80, 80 … s.
// `errorCount` carries the run of errors from one pause to the next.
std::chrono::seconds prPanePause(int& errorCount, bool error);

} // namespace zelmor
