// Small pieces the organisation sync shares with its neighbours: the removal
// of a listed worktree and the recency order of chats.

#include "app/AppModel.h"
#include "app/ModelAccess.h"

#include <algorithm>

namespace zelmor {

void AppModel::removeWorktreeEntry(const QString& worktreeId)
{
    WorktreesArea& area = m_scope->worktrees;
    QList<Worktree> worktrees = area.worktrees();
    if (worktrees.removeIf([&](const Worktree& worktree) { return worktree.id == worktreeId; }) > 0)
        area.worktrees.set(std::move(worktrees));
}

QList<std::pair<QString, quint64>> AppModel::chatsByRecentActivity(const QMap<QString, quint64>& activity)
{
    QList<std::pair<QString, quint64>> order;
    order.reserve(activity.size());
    for (auto it = activity.cbegin(); it != activity.cend(); ++it)
        order.append({ it.key(), it.value() });
    std::stable_sort(
        order.begin(), order.end(), [](const auto& left, const auto& right) { return left.second > right.second; });
    return order;
}

} // namespace zelmor
