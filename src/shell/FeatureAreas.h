#pragma once

namespace zelmor {

class AppModel;

// Makes every feature's area, with the ports it needs, and registers it on
// the model. A new feature adds one line to the definition.
void installFeatureAreas(AppModel& model);

} // namespace zelmor
