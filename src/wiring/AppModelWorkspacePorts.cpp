/*
 * Forwards the workspace frame's reads and commands to the worktrees and chats areas and to
 * optional hooks in the model's registry. If the model is gone, reads give empty values and
 * commands do nothing; a hook that is not registered is skipped.
 */
#include "wiring/AppModelWorkspacePorts.h"

#include "app/AppModel.h"
#include "app/BrowserModelHooks.h"
#include "app/FilesModelHooks.h"
#include "app/SavedShellModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "features/chats/ChatsArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"

namespace zelmor {

AppModelWorkspacePorts::AppModelWorkspacePorts(AppModel* model)
    : m_model(model)
{ }

std::optional<Worktree> AppModelWorkspacePorts::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

std::optional<Chat> AppModelWorkspacePorts::selectedChat() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedChat() : std::nullopt;
}

QList<Worktree> AppModelWorkspacePorts::worktrees() const
{
    return m_model ? m_model->area<WorktreesArea>().worktrees() : QList<Worktree>();
}

QList<Chat> AppModelWorkspacePorts::worktreeChats(const QString& worktreeId) const
{
    // A worktree without an entry in the map gives an empty list, the same as one without chats.
    return m_model ? m_model->area<ChatsArea>().chatsByWorktree().value(worktreeId) : QList<Chat>();
}

void AppModelWorkspacePorts::scheduleShellSave()
{
    if (!m_model)
        return;
    if (SavedShellModelHooks* shell = m_model->areaRegistry().find<SavedShellModelHooks>())
        shell->scheduleShellSave();
}

void AppModelWorkspacePorts::clearSelection()
{
    if (!m_model)
        return;
    AppModel& model = *m_model;
    WorkspaceModelHooks* workspace = model.areaRegistry().find<WorkspaceModelHooks>();
    // The worktree is cleared before the chat, and a navigation record is scheduled after each of
    // the two changes.
    model.area<WorktreesArea>().setSelectedWorktree(std::nullopt);
    scheduleNavigationRecordOn(workspace);
    model.area<ChatsArea>().setSelectedChat(std::nullopt);
    scheduleNavigationRecordOn(workspace);
}

QCoro::Task<> AppModelWorkspacePorts::selectWorktree(Worktree worktree)
{
    // A copy in the coroutine frame, so the rest of the body does not reach the model through
    // these ports.
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    // Held as a local, so the task object lives in this frame until the await has finished.
    QCoro::Task<> selecting = model->area<WorktreesArea>().selectWorktree(std::move(worktree));
    co_await std::move(selecting);
}

QCoro::Task<> AppModelWorkspacePorts::selectChat(Chat chat)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    QCoro::Task<> selecting = model->area<WorktreesArea>().selectChat(std::move(chat));
    co_await std::move(selecting);
}

void AppModelWorkspacePorts::putConversationInFront()
{
    if (!m_model)
        return;
    FilesModelHooks* files = m_model->areaRegistry().find<FilesModelHooks>();
    // The document preview and the browser can each cover the conversation, so both are dismissed;
    // the preview's setter is called only if it is selected.
    if (files && files->isDocumentPreviewSelected())
        files->setIsDocumentPreviewSelected(false);
    if (BrowserModelHooks* browsers = m_model->areaRegistry().find<BrowserModelHooks>())
        browsers->clearBrowserSelection();
}

std::unique_ptr<WorkspaceArea> makeWorkspaceArea(AppModel& model)
{
    return std::make_unique<WorkspaceArea>(std::make_unique<AppModelWorkspacePorts>(&model));
}

} // namespace zelmor
