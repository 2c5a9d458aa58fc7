// Small pieces the organisation sync shares with its neighbours: the removal
// of a listed worktree.

#include "app/AppModel.h"
#include "app/ModelAccess.h"

namespace zelmor {

void AppModel::removeWorktreeEntry(const QString& worktreeId)
{
    WorktreesState& area = m_scope->worktrees;
    QList<Worktree> worktrees = area.worktrees();
    if (worktrees.removeIf([&](const Worktree& worktree) { return worktree.id == worktreeId; }) > 0)
        area.worktrees.set(std::move(worktrees));
}

} // namespace zelmor
