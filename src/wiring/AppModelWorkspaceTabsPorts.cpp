/*
 * Serves the tab strip from state spread over several areas: worktrees holds draft, handoff and
 * unread state, file views holds the document previews, and browser, terminal and composer parts
 * are reached through the registry. Nothing is stored here besides the weak model pointer, so each
 * read reflects the areas at that moment. Unread chats are the exception to plain forwarding, as
 * they are restored before a read and saved after a write. The file also supplies the lookup that
 * creates the tabs area on first use.
 */
#include "wiring/AppModelWorkspaceTabsPorts.h"

#include "app/AppModel.h"
#include "app/BrowserModelHooks.h"
#include "app/ComposerDraftsModelHooks.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/terminals/TerminalsArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/worktrees/WorktreesArea.h"

namespace zelmor {

AppModelWorkspaceTabsPorts::AppModelWorkspaceTabsPorts(AppModel* model)
    : m_model(model)
{ }

std::optional<Worktree> AppModelWorkspaceTabsPorts::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

QCoro::Task<> AppModelWorkspaceTabsPorts::selectChat(Chat chat)
{
    // The frame keeps its own weak pointer and the chat was passed by value, so neither depends on
    // the caller once the coroutine is suspended.
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    QCoro::Task<> selecting = model->area<WorktreesArea>().selectChat(std::move(chat));
    co_await std::move(selecting);
}

QList<WorkspaceDocumentPreview> AppModelWorkspaceTabsPorts::documentPreviews() const
{
    return m_model ? m_model->area<FileViewsArea>().documentPreviews() : QList<WorkspaceDocumentPreview>();
}

bool AppModelWorkspaceTabsPorts::isDocumentPreviewSelected() const
{
    // False without a model, so the strip then treats no preview as being in front.
    return m_model && m_model->area<FileViewsArea>().isDocumentPreviewSelected();
}

void AppModelWorkspaceTabsPorts::setDocumentPreviewSelected(bool selected)
{
    if (m_model)
        m_model->area<FileViewsArea>().setIsDocumentPreviewSelected(selected);
}

void AppModelWorkspaceTabsPorts::setSelectedDocumentPreviewID(const QString& id)
{
    // Sets only which preview is chosen; whether a preview is in front is a separate flag, set by
    // setDocumentPreviewSelected.
    if (m_model)
        m_model->area<FileViewsArea>().setSelectedDocumentPreviewID(id);
}

void AppModelWorkspaceTabsPorts::clearBrowserSelection()
{
    if (!m_model)
        return;
    if (BrowserModelHooks* browsers = m_model->areaRegistry().find<BrowserModelHooks>())
        browsers->clearBrowserSelection();
}

void AppModelWorkspaceTabsPorts::clearTerminalSelection()
{
    if (!m_model)
        return;
    // Looked up with find because the terminals area may not be registered, in which case there is
    // no selection to clear.
    if (TerminalsArea* terminals = m_model->areaRegistry().find<TerminalsArea>())
        terminals->clearWorkspaceTerminalSelection();
}

QSet<QString> AppModelWorkspaceTabsPorts::openDraftChatWorktreeIds() const
{
    return m_model ? m_model->area<WorktreesArea>().openDraftChatWorktreeIds() : QSet<QString>();
}

QSet<QString> AppModelWorkspaceTabsPorts::reviewDraftWorktreeIds() const
{
    // One null result covers both a destroyed model and a missing drafts area, and either gives an
    // empty set.
    const ComposerDraftsArea* drafts = m_model ? m_model->areaRegistry().find<ComposerDraftsArea>() : nullptr;
    return drafts ? drafts->reviewDraftWorktreeIds() : QSet<QString>();
}

std::optional<QString> AppModelWorkspaceTabsPorts::draftWorktreeId() const
{
    return m_model ? m_model->area<WorktreesArea>().draftWorktreeId() : std::nullopt;
}

void AppModelWorkspaceTabsPorts::setDraftWorktreeId(const std::optional<QString>& worktreeId)
{
    // Passing nullopt clears the draft worktree, so no separate clearing method is needed.
    if (m_model)
        m_model->area<WorktreesArea>().setDraftWorktreeId(worktreeId);
}

std::optional<DraftHandoffState> AppModelWorkspaceTabsPorts::draftHandoff() const
{
    return m_model ? m_model->area<WorktreesArea>().draftHandoff() : std::nullopt;
}

void AppModelWorkspaceTabsPorts::setDraftHandoff(const std::optional<DraftHandoffState>& handoff)
{
    if (m_model)
        m_model->area<WorktreesArea>().setDraftHandoff(handoff);
}

void AppModelWorkspaceTabsPorts::retireDraftChat(const QString& worktreeId)
{
    if (!m_model)
        return;
    if (ComposerDraftsModelHooks* drafts = m_model->areaRegistry().find<ComposerDraftsModelHooks>())
        drafts->retireDraftChat(worktreeId);
}

void AppModelWorkspaceTabsPorts::forgetHandoffDraft(const QString& worktreeId, const QString& sourceChatId)
{
    if (!m_model)
        return;
    // The hook's name for this is closeHandoffDraft; it takes both the worktree and the source
    // chat to pick out the draft.
    if (ComposerDraftsModelHooks* drafts = m_model->areaRegistry().find<ComposerDraftsModelHooks>())
        drafts->closeHandoffDraft(worktreeId, sourceChatId);
}

QSet<QString> AppModelWorkspaceTabsPorts::unreadChatIds()
{
    if (!m_model)
        return {};
    // Must come before the read, so that the set includes what restoring brings in. This is also
    // why the method is not const.
    m_model->area<WorktreesArea>().restoreUnreadChats();
    return m_model->area<WorktreesArea>().unreadChatIds();
}

void AppModelWorkspaceTabsPorts::setUnreadChatIds(const QSet<QString>& chatIds)
{
    if (!m_model)
        return;
    // The new set has to be in place before it is saved, or the save would use the previous one.
    // The argument replaces the whole set, so a caller that marks one chat must pass the others
    // too.
    m_model->area<WorktreesArea>().setUnreadChatIds(chatIds);
    m_model->area<WorktreesArea>().saveUnreadChats();
}

std::unique_ptr<WorkspaceTabsArea> makeWorkspaceTabsArea(AppModel& model)
{
    return std::make_unique<WorkspaceTabsArea>(std::make_unique<AppModelWorkspaceTabsPorts>(&model));
}

WorkspaceTabsArea& workspaceTabs(AppModel& model)
{
    // The area is created on the first call and found on later ones, so callers share one area per
    // model. The registry takes the unique_ptr, so the returned reference must not be used after
    // the registry drops the area.
    if (WorkspaceTabsArea* area = model.areaRegistry().find<WorkspaceTabsArea>())
        return *area;
    return model.areaRegistry().add(makeWorkspaceTabsArea(model));
}

} // namespace zelmor
