/*
 * Builds the feature areas and puts them in the model's registry, one factory call after another.
 * Each factory is handed the whole model, so an area under construction can reach what was
 * registered before it.
 */
#include "wiring/SessionAreas.h"

#include "app/AppModel.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelComposerDraftsPorts.h"
#include "wiring/AppModelFilesPort.h"
#include "wiring/AppModelWorkspacePorts.h"

namespace zelmor {

// Run it once for a model, before code that looks these areas up: each call builds and adds a full
// new set. A new area belongs below the ones it depends on.
void installSessionAreas(AppModel& model)
{
    AreaRegistry& areas = model.areaRegistry();
    // One line a feature, in the order of their dependencies:
    areas.add(makeWorktreesArea(model));
    areas.add(makeOrganisationArea(model));
    areas.add(makeRealtimeArea(model));
    areas.add(makeWorkspaceArea(model));
    areas.add(makeSavedShellArea(model));
    areas.add(makeFileViewsArea(model));
    areas.add(makeComposerDraftsArea(model));
    areas.add(makeChatsArea(model));
    areas.add(makeChatHistoryArea(model));
    areas.add(makeLocalFeedArea(model));
}

} // namespace zelmor
