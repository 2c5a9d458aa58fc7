// The new-chat and hand-off drafts of the worktrees: retired when a chat is
// made from them or their worktree goes, emptied when the organisation
// changes or the session ends.

#include "app/AppModel.h"
#include "app/ComposerDraftsModelHooks.h"
#include "app/ModelAccess.h"

namespace zelmor {

void AppModel::closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId)
{
    WorktreesState& area = m_scope->worktrees;
    const DraftHandoffState state { worktreeId, sourceChatId };
    area.openHandoffs.remove(state);
    // A closed draft keeps no parked content.
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->forgetHandoff(state);
    const auto front = area.frontHandoffByWorktree.constFind(worktreeId);
    if (front != area.frontHandoffByWorktree.cend() && *front == state)
        area.frontHandoffByWorktree.remove(worktreeId);
}

void AppModel::retireDraftChat(const QString& worktreeId)
{
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->forgetDraftChat(worktreeId);
    WorktreesState& worktrees = m_scope->worktrees;
    if (worktrees.openDraftChatWorktreeIds().contains(worktreeId)) {
        QSet<QString> open = worktrees.openDraftChatWorktreeIds();
        open.remove(worktreeId);
        worktrees.openDraftChatWorktreeIds.set(std::move(open));
    }
    worktrees.draftFrontWorktreeIds.remove(worktreeId);
}

void AppModel::clearParkedDrafts()
{
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->clearParkedDrafts();
    WorktreesState& worktrees = m_scope->worktrees;
    worktrees.openDraftChatWorktreeIds.set({});
    worktrees.openHandoffs.clear();
    worktrees.frontHandoffByWorktree.clear();
    worktrees.draftFrontWorktreeIds.clear();
}

} // namespace zelmor
