// Moving to another worktree: showing one that is still being created, and
// running a worktree or chat selection later from a task that holds the area
// weakly.

#include "app/FilesModelHooks.h"
#include "features/worktrees/WorktreesArea.h"

#include <QPointer>

namespace zelmor {

namespace {

QCoro::Task<> reselectWorktreeTask(QPointer<WorktreesArea> area, Worktree worktree)
{
    if (!area)
        co_return;
    QCoro::Task<> select = area->selectWorktree(std::move(worktree));
    co_await std::move(select);
}

QCoro::Task<> reselectChatTask(QPointer<WorktreesArea> area, QString worktreeId, Chat chat)
{
    if (!area)
        co_return;
    // The user may have moved to another worktree meanwhile.
    const std::optional<Worktree>& selected = area->selectedWorktree();
    if (!selected || selected->id != worktreeId)
        co_return;
    QCoro::Task<> select = area->selectChat(std::move(chat));
    co_await std::move(select);
}

} // namespace

void WorktreesArea::prepareWorktreeSwitch(const Worktree& worktree)
{
    // Run while the worktree being left is still selected: its terminals are
    // saved under its own scope.
    m_ports->suspendWorktreeTerminals(worktree.id);
    m_ports->showWorktreesSection();
    m_ports->scheduleNavigationRecord();
    presentWorktree(worktree);
}

void WorktreesArea::presentWorktree(const Worktree& worktree)
{
    WorktreesState& area = state();
    area.selectedWorktree.set(worktree);
    m_ports->scheduleNavigationRecord();
    m_ports->publishSelectedChat(std::nullopt);
    m_ports->scheduleNavigationRecord();
    area.draftWorktreeId.set(std::nullopt);
    markDraftChatOpen();
    area.draftHandoff.set(std::nullopt);
    area.snapshot.set(std::nullopt);
    if (FilesModelHooks* files = m_ports->files())
        files->resetFileViews();
}

void WorktreesArea::startReselectWorktree(const Worktree& worktree)
{
    runDetached(reselectWorktreeTask(QPointer<WorktreesArea>(this), worktree), "worktree reselection");
}

void WorktreesArea::startReselectChat(const Worktree& worktree, const Chat& chat)
{
    runDetached(reselectChatTask(QPointer<WorktreesArea>(this), worktree.id, chat), "chat reselection");
}

} // namespace zelmor
