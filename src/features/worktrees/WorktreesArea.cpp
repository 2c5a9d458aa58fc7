// The model's operations behind the task lists: rename mode and the
// selection the home list clears. Archive, restore, the archived toast and
// the repository order are the tasks area's.

#include "app/AppModel.h"
#include "app/SessionScope.h"

namespace zelmor {

void AppModel::setRenamingWorktreeID(std::optional<QString> worktreeId)
{
    m_scope->worktrees.renamingWorktreeID.set(std::move(worktreeId));
}

void AppModel::setSelectedWorktree(std::optional<Worktree> worktree)
{
    m_scope->worktrees.selectedWorktree.set(std::move(worktree));
}

void AppModel::setSelectedChat(std::optional<Chat> chat)
{
    m_scope->chats.selectedChat.set(std::move(chat));
}

QString AppModel::listMemoKey(const Worktree& worktree) const
{
    return worktree.id + QLatin1Char('|') + QString::number(sidebarEnrichmentGeneration());
}

} // namespace zelmor
