#pragma once

#include "models/Repo.h"
#include "models/Worktree.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace zelmor {

// The sidebar's tasks grouped by repository: archived tasks left out, every
// other task under its repository in the order of the model's list. The
// result is kept until the list differs by value, so a redraw that does not
// change the worktrees costs one list comparison.
class SidebarGroupingMemo {
public:
    using Groups = QHash<QString, QList<Worktree>>;

    const Groups& grouped(const QList<Worktree>& worktrees);

    // How many times the groups were derived (not served from the memo).
    int derivations() const { return m_derivations; }

private:
    QList<Worktree> m_source;
    Groups m_grouped;
    bool m_hasValue = false;
    int m_derivations = 0;
};

// The tasks as the sidebar lists them top to bottom: repositories in order,
// collapsed ones contributing nothing, tasks of unknown repositories never.
QList<Worktree> sidebarTaskOrder(
    const QList<Repo>& repos, const QSet<QString>& collapsed, const SidebarGroupingMemo::Groups& grouped);

// Rows each repository occupies: 1 when collapsed, else 1 plus its tasks.
QList<int> sidebarRowCounts(
    const QList<Repo>& repos, const QSet<QString>& collapsed, const SidebarGroupingMemo::Groups& grouped);

// The height of each repository's block for a drag: rows of `rowHeight`
// with `spacing` between them.
QList<double> sidebarBlockHeights(const QList<int>& rowCounts, double rowHeight = 36, double spacing = 1);

} // namespace zelmor
