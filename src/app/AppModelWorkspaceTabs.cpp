// The model's operations behind the workspace tab strip: bringing a tab to
// the front, closing drafts and marking chats unread.

#include "app/AppModel.h"
#include "app/BrowserModelHooks.h"
#include "app/ChatsArea.h"
#include "app/ModelAccess.h"
#include "app/WorktreesArea.h"

namespace zelmor {

// Decides which tab is in front: a chat, a document preview or a browser tab. Bringing a chat or a
// preview forward withdraws the other kinds, and opening a chat does so before it waits for the
// selection. Closing a draft both calls the model's operation for that worktree and clears the
// area's field if it names the same draft.
QCoro::Task<> AppModel::openChat(Chat chat)
{
    showChatTab();
    QCoro::Task<> selecting = selectChat(std::move(chat));
    co_await std::move(selecting);
}

// Only the flag is cleared; the selected preview's id stays, so the strip still knows which
// document was last chosen.
void AppModel::showChatTab()
{
    WorktreesArea& area = m_scope->worktrees;
    if (area.isDocumentPreviewSelected())
        area.isDocumentPreviewSelected.set(false);
    if (BrowserModelHooks* browsers = areaRegistry().find<BrowserModelHooks>())
        browsers->clearBrowserSelection();
}

void AppModel::selectDocumentPreview(const WorkspaceDocumentPreview& preview)
{
    WorktreesArea& area = m_scope->worktrees;
    const QString id = preview.id();
    bool open = false;
    for (const WorkspaceDocumentPreview& tab : area.documentPreviews())
        open = open || tab.id() == id;
    // A preview whose tab has been closed is refused, as its id would select nothing.
    if (!open)
        return;
    if (BrowserModelHooks* browsers = areaRegistry().find<BrowserModelHooks>())
        browsers->clearBrowserSelection();
    area.selectedDocumentPreviewID.set(id);
    area.isDocumentPreviewSelected.set(true);
}

bool AppModel::selectedWorktreeHasDraftChat() const
{
    return selectedWorktreeIn(m_scope->worktrees.openDraftChatWorktreeIds());
}

bool AppModel::selectedWorktreeHasReviewDraft() const
{
    return selectedWorktreeIn(reviewDraftWorktreeIds());
}

void AppModel::closeDraftChat()
{
    WorktreesArea& area = m_scope->worktrees;
    const std::optional<Worktree>& selected = area.selectedWorktree();
    if (!selected)
        return;
    // Copied because `selected` refers to the area's own value, which the calls below could lead
    // to change.
    const QString worktreeId = selected->id;
    if (area.draftWorktreeId() == worktreeId)
        area.draftWorktreeId.set(std::nullopt);
    retireDraftChat(worktreeId);
}

void AppModel::closeHandoffDraft(const DraftHandoffState& handoff)
{
    WorktreesArea& area = m_scope->worktrees;
    closeHandoffDraft(handoff.worktreeId, handoff.sourceChatId);
    if (area.draftHandoff() == handoff)
        area.draftHandoff.set(std::nullopt);
}

void AppModel::closeSelectedHandoffDraft()
{
    // A copy, because closing clears the area's field while its parameter still refers to the
    // handoff.
    const std::optional<DraftHandoffState> handoff = m_scope->worktrees.draftHandoff();
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    if (handoff && selected && handoff->worktreeId == selected->id)
        closeHandoffDraft(*handoff);
}

// Ignores which worktree is selected, unlike the two closing operations above.
void AppModel::dismissDraft()
{
    WorktreesArea& area = m_scope->worktrees;
    area.draftWorktreeId.set(std::nullopt);
    if (const std::optional<DraftHandoffState> handoff = area.draftHandoff())
        closeHandoffDraft(*handoff);
}

// Restores before reading the set and saves after writing it, so earlier marks are taken in first.
// False means the chat was already unread.
bool AppModel::markChatUnread(const QString& chatId)
{
    restoreUnreadChats();
    WorktreesArea& area = m_scope->worktrees;
    QSet<QString> unread = area.unreadChatIds();
    if (unread.contains(chatId))
        return false;
    unread.insert(chatId);
    area.unreadChatIds.set(unread);
    saveUnreadChats();
    return true;
}

} // namespace zelmor
