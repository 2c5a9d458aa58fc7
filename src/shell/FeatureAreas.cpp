/*
 * Makes the features' areas one after another and hands each to the model's registry. The session
 * areas go in first, and each make function is given the model, so while an area is being made the
 * registry holds only what came before it. The order of the lines is therefore part of the
 * behaviour.
 */
#include "shell/FeatureAreas.h"

#include "app/AppModel.h"
#include "features/assistant/AssistantArea.h"
#include "features/automations/AutomationsStore.h"
#include "features/browser/BrowserArea.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatReviewArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/files/FilesArea.h"
#include "features/home/HomeArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/localworker/LocalWorkerArea.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "features/pullrequests/PullRequestStatusArea.h"
#include "features/settings/SettingsArea.h"
#include "features/shortcuts/ShortcutsArea.h"
#include "features/tasks/TasksArea.h"
#include "features/terminals/TerminalsArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelAssistantPorts.h"
#include "wiring/AppModelAutomationsPorts.h"
#include "wiring/AppModelBrowserPorts.h"
#include "wiring/AppModelComposerDraftsPorts.h"
#include "wiring/AppModelFilesPort.h"
#include "wiring/AppModelHomePorts.h"
#include "wiring/AppModelPullRequestsPorts.h"
#include "wiring/AppModelSettingsPorts.h"
#include "wiring/AppModelTasksPorts.h"
#include "wiring/AppModelTerminalsPorts.h"
#include "wiring/AppModelWorkspacePorts.h"
#include "wiring/SessionAreas.h"

namespace zelmor {

// Call it once for a model: a second call would make all of these areas again.
void installFeatureAreas(AppModel& model)
{
    AreaRegistry& areas = model.areaRegistry();
    // One line a feature, in the order of their dependencies, after the
    // areas every model has:
    installSessionAreas(model);
    // Each area gets a statement of its own, so it is registered before the next one is made:
    // makeHomeArea already runs with the chat review area in place.
    areas.add(makeChatReviewArea(model));
    areas.add(makeHomeArea(model));
    areas.add(makeAutomationsStore(model));
    areas.add(makeTerminalsArea(model));
    areas.add(makeLocalWorkerArea(model));
    areas.add(makeFilesArea(model));
    areas.add(makeOrganizationAdminArea(model));
    areas.add(makeSettingsArea(model));
    // Moved above makeSettingsArea, this line would run with no settings area registered yet.
    areas.add(makeTasksArea(model));
    areas.add(makePullRequestEditorArea(model));
    areas.add(makePullRequestStatusArea(model));
    areas.add(makeAssistantArea(model));
    areas.add(makeBrowserArea(model));
    areas.add(makeShortcutsArea(model));
    // Made last, with all the areas above already registered.
    areas.add(makeWorkspaceTabsArea(model));
}

} // namespace zelmor
