#include "features/sidebar/ui/SidebarGroupingMemo.h"

namespace zelmor {

const SidebarGroupingMemo::Groups& SidebarGroupingMemo::grouped(const QList<Worktree>& worktrees)
{
    if (m_hasValue && m_source == worktrees)
        return m_grouped;
    Groups groups;
    for (const Worktree& worktree : worktrees) {
        if (worktree.status == WorktreeStatus::archived)
            continue;
        groups[worktree.repoId].append(worktree);
    }
    m_source = worktrees;
    m_grouped = std::move(groups);
    m_hasValue = true;
    ++m_derivations;
    return m_grouped;
}

QList<Worktree> sidebarTaskOrder(
    const QList<Repo>& repos, const QSet<QString>& collapsed, const SidebarGroupingMemo::Groups& grouped)
{
    QList<Worktree> order;
    for (const Repo& repo : repos) {
        if (collapsed.contains(repo.id))
            continue;
        const auto found = grouped.constFind(repo.id);
        if (found != grouped.constEnd())
            order.append(*found);
    }
    return order;
}

QList<int> sidebarRowCounts(
    const QList<Repo>& repos, const QSet<QString>& collapsed, const SidebarGroupingMemo::Groups& grouped)
{
    QList<int> counts;
    counts.reserve(repos.size());
    for (const Repo& repo : repos) {
        if (collapsed.contains(repo.id)) {
            counts.append(1);
            continue;
        }
        const auto found = grouped.constFind(repo.id);
        counts.append(1 + int(found == grouped.constEnd() ? 0 : found->size()));
    }
    return counts;
}

QList<double> sidebarBlockHeights(const QList<int>& rowCounts, double rowHeight, double spacing)
{
    QList<double> heights;
    heights.reserve(rowCounts.size());
    for (int rows : rowCounts)
        heights.append(rowHeight * rows + spacing * (rows - 1));
    return heights;
}

} // namespace zelmor
