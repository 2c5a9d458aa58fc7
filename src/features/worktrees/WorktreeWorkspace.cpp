/*
 * Clears what the app holds locally for one worktree, going through the browser and draft hooks
 * where they are registered, and then empties the selection if it points at that worktree.
 */
#include "features/worktrees/WorktreeWorkspace.h"

#include "app/AppModel.h"
#include "app/BrowserModelHooks.h"
#include "app/ChatsModelHooks.h"
#include "app/ComposerDraftsModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "features/worktrees/WorktreesArea.h"

#include <QSet>

namespace zelmor {

void clearWorktreeWorkspace(AppModel& model, const QString& worktreeId)
{
    WorktreesArea& worktrees = model.area<WorktreesArea>();
    // Its in-app browser tabs close.
    if (BrowserModelHooks* browsers = model.areaRegistry().find<BrowserModelHooks>())
        browsers->closeWorktreeBrowsers(worktreeId);
    // The worktree's drafts go with it: its new-chat draft and its open hand-offs.
    if (ComposerDraftsModelHooks* drafts = model.areaRegistry().find<ComposerDraftsModelHooks>()) {
        drafts->retireDraftChat(worktreeId);
        // Walks a copy, so that closing a hand-off may change openHandoffs without upsetting the
        // loop.
        for (const DraftHandoffState& handoff : QSet<DraftHandoffState>(worktrees.session().openHandoffs)) {
            if (handoff.worktreeId == worktreeId)
                drafts->closeHandoffDraft(handoff.worktreeId, handoff.sourceChatId);
        }
    }
    // Tabs and drafts are cleared for any worktree, but another worktree's selection stays
    // untouched.
    if (!worktrees.selectedWorktree() || worktrees.selectedWorktree()->id != worktreeId)
        return;
    WorkspaceModelHooks* workspace = model.areaRegistry().find<WorkspaceModelHooks>();
    // The worktree goes before its chat, with a navigation record scheduled after each.
    worktrees.setSelectedWorktree(std::nullopt);
    scheduleNavigationRecordOn(workspace);
    model.area<ChatsModelHooks>().setSelectedChat(std::nullopt);
    scheduleNavigationRecordOn(workspace);
}

} // namespace zelmor
