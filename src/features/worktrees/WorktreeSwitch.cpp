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
    resetPreviewState();
    if (FilesModelHooks* files = m_ports->files())
        files->resetFileViews();
}

void WorktreesArea::resetPreviewState()
{
    // Written only where it changes, so that nothing redraws for nothing.
    WorktreesState& area = state();
    if (!area.previewServices().isEmpty())
        area.previewServices.set({});
    if (area.selectedPreviewServiceID())
        area.selectedPreviewServiceID.set(std::nullopt);
    if (area.previewAvailability() != PreviewAvailability {})
        area.previewAvailability.set(PreviewAvailability {});
    if (area.previewHandoff())
        area.previewHandoff.set(std::nullopt);
}

void WorktreesArea::setPreviewServices(QList<PreviewServiceInfo> services)
{
    state().previewServices.set(std::move(services));
}

void WorktreesArea::setSelectedPreviewServiceID(std::optional<QString> serviceId)
{
    state().selectedPreviewServiceID.set(std::move(serviceId));
}

void WorktreesArea::setPreviewAvailability(PreviewAvailability availability)
{
    state().previewAvailability.set(std::move(availability));
}

void WorktreesArea::setPreviewHandoff(std::optional<NativePreviewHandoff> handoff)
{
    state().previewHandoff.set(std::move(handoff));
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
