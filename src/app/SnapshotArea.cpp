/*
 * Keeps summaries in a map and their ids in a list by age, changed together.
 */
#include "app/SnapshotArea.h"

namespace zelmor {

void SnapshotArea::storeSummary(const SnapshotSummary& summary)
{
    m_summaries.insert(summary.worktreeId, summary);
    // A worktree stored again moves to the end, so a ninth distinct id pushes out the one stored
    // longest ago.
    m_order.removeAll(summary.worktreeId);
    m_order.append(summary.worktreeId);
    while (m_order.size() > summaryCacheLimit)
        m_summaries.remove(m_order.takeFirst());
}

std::optional<SnapshotSummary> SnapshotArea::cachedSummary(const QString& worktreeId) const
{
    const auto found = m_summaries.constFind(worktreeId);
    if (found == m_summaries.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace zelmor
