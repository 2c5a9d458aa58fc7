#pragma once

namespace zelmor {

class AppModel;

// Puts the demo picture in place (`AppModel::seedDemoState`) and shows the
// open demo chat, whose events go through the same road as the service's.
void seedDemoWorkspace(AppModel& model);

} // namespace zelmor
