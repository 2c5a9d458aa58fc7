#include "shell/FeatureAreas.h"

#include "app/AppModel.h"

namespace zelmor {

void installFeatureAreas(AppModel& model)
{
    AreaRegistry& areas = model.areaRegistry();
    Q_UNUSED(areas);
    // One line a feature, in the order of their dependencies:
    // areas.add(makeHomeArea(model));
}

} // namespace zelmor
