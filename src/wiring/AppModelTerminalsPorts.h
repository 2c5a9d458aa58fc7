#pragma once

#include <memory>

namespace zelmor {

class AppModel;
class TerminalsArea;

// The terminals area over the running model: its ports read the model and
// send on its realtime client, and the session's end empties it.
std::unique_ptr<TerminalsArea> makeTerminalsArea(AppModel& model);

} // namespace zelmor
