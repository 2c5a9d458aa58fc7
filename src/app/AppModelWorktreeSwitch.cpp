// Moving to another worktree: showing one that is still being created, and
// running a worktree or chat selection later from a task that holds the model
// weakly.

#include "app/AppModel.h"
#include "app/FilesModelHooks.h"
#include "app/ModelAccess.h"
#include "app/WorkspaceModelHooks.h"

#include <QPointer>

namespace zelmor {

namespace {

QCoro::Task<> reselectWorktreeTask(QPointer<AppModel> model, Worktree worktree)
{
    if (!model)
        co_return;
    QCoro::Task<> select = model->selectWorktree(std::move(worktree));
    co_await std::move(select);
}

QCoro::Task<> reselectChatTask(QPointer<AppModel> model, QString worktreeId, Chat chat)
{
    if (!model)
        co_return;
    // The user may have moved to another worktree meanwhile.
    const std::optional<Worktree>& selected = ModelAccess::worktrees(*model).selectedWorktree();
    if (!selected || selected->id != worktreeId)
        co_return;
    QCoro::Task<> select = model->selectChat(std::move(chat));
    co_await std::move(select);
}

} // namespace

void AppModel::prepareWorktreeSwitch(const Worktree& worktree)
{
    // Run while the worktree being left is still selected: its terminals are
    // saved under its own scope.
    m_areas->suspendWorktreeTerminals(this, worktree.id);
    if (WorkspaceModelHooks* workspace = workspaceHooks())
        workspace->setSelectedSection(PrimarySection::worktrees);
    scheduleNavigationRecordOn(workspaceHooks());
    presentWorktree(worktree);
}

void AppModel::presentWorktree(const Worktree& worktree)
{
    WorktreesState& area = m_scope->worktrees;
    area.selectedWorktree.set(worktree);
    scheduleNavigationRecordOn(workspaceHooks());
    m_scope->chats.selectedChat.set(std::nullopt);
    scheduleNavigationRecordOn(workspaceHooks());
    area.draftWorktreeId.set(std::nullopt);
    markDraftChatOpen();
    area.draftHandoff.set(std::nullopt);
    area.snapshot.set(std::nullopt);
    if (FilesModelHooks* files = filesHooks())
        files->resetFileViews();
}

void AppModel::startReselectWorktree(const Worktree& worktree)
{
    runDetached(reselectWorktreeTask(QPointer<AppModel>(this), worktree), "worktree reselection");
}

void AppModel::startReselectChat(const Worktree& worktree, const Chat& chat)
{
    runDetached(reselectChatTask(QPointer<AppModel>(this), worktree.id, chat), "chat reselection");
}

} // namespace zelmor
