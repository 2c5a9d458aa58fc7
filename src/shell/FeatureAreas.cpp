#include "shell/FeatureAreas.h"

#include "app/AppModel.h"
#include "features/files/AppModelFilesPort.h"
#include "features/files/FilesArea.h"

namespace zelmor {

void installFeatureAreas(AppModel& model)
{
    AreaRegistry& areas = model.areaRegistry();
    // One line a feature, in the order of their dependencies:
    // areas.add(makeHomeArea(model));
    areas.add(makeFilesArea(model));
}

} // namespace zelmor
