/*
 * Keeps worktrees grouped by repository and turns the groups into task order, row counts and block
 * heights. update() compares a new list with the last one and either patches the groups through
 * m_positions or hands over to derive(), which rebuilds source, groups and positions together so
 * that their indexes agree.
 */
#include "features/sidebar/ui/SidebarGroupingMemo.h"

namespace zelmor {

const SidebarGroupingMemo::Groups& SidebarGroupingMemo::grouped(const QList<Worktree>& worktrees)
{
    update(worktrees);
    return m_grouped;
}

SidebarGroupingMemo::Update SidebarGroupingMemo::update(const QList<Worktree>& worktrees)
{
    Update result;
    // Holding m_source keeps its buffer shared, so an edit elsewhere detaches to another one. The
    // same pointer and size therefore mean the same content, with no element compared.
    if (m_hasValue && worktrees.constData() == m_source.constData() && worktrees.size() == m_source.size())
        return result;
    if (!m_hasValue || worktrees.size() != m_source.size()) {
        derive(worktrees);
        result.regrouped = true;
        return result;
    }
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < worktrees.size(); ++i) {
        const Worktree& before = m_source[i];
        const Worktree& after = worktrees[i];
        // Nothing has been written yet at this point, so the half-filled list of changes can
        // simply be dropped.
        if (before.id != after.id || before.repoId != after.repoId
            || (before.status == WorktreeStatus::archived) != (after.status == WorktreeStatus::archived)) {
            derive(worktrees);
            result.regrouped = true;
            return result;
        }
        if (!(before == after))
            changed.append(i);
    }
    m_source = worktrees;
    for (qsizetype i : changed) {
        const qsizetype position = m_positions[i];
        // An archived task may change its values, but it has no place in a group and does not
        // count as a change.
        if (position < 0)
            continue;
        const Worktree& worktree = worktrees[i];
        m_grouped[worktree.repoId][position] = worktree;
        result.changed.append(Placement { worktree.repoId, position });
    }
    // One step per list taken, however many tasks changed in it.
    if (!result.changed.isEmpty())
        ++m_revision;
    return result;
}

void SidebarGroupingMemo::derive(const QList<Worktree>& worktrees)
{
    Groups groups;
    QList<qsizetype> positions;
    positions.reserve(worktrees.size());
    for (const Worktree& worktree : worktrees) {
        if (worktree.status == WorktreeStatus::archived) {
            positions.append(-1);
            continue;
        }
        QList<Worktree>& group = groups[worktree.repoId];
        // The size before appending is the task's index. Tasks A1, B1, archived A2 and A3 give
        // positions 0, 0, -1, 1.
        positions.append(group.size());
        group.append(worktree);
    }
    m_source = worktrees;
    m_grouped = std::move(groups);
    m_positions = std::move(positions);
    m_hasValue = true;
    ++m_derivations;
    ++m_revision;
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
    // Three rows at the defaults give 36 * 3 + 1 * 2 = 110.
    for (int rows : rowCounts)
        heights.append(rowHeight * rows + spacing * (rows - 1));
    return heights;
}

} // namespace zelmor
