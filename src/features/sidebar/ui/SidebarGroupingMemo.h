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
// change the worktrees costs one list comparison. A list that differs only in
// the values of tasks that keep their place (same ids in the same order, same
// repositories, none archived or restored) updates those tasks in their
// groups instead of grouping everything again.
class SidebarGroupingMemo {
public:
    using Groups = QHash<QString, QList<Worktree>>;

    // A task whose value changed in place: its repository and its index in
    // that repository's group.
    struct Placement {
        QString repoId;
        qsizetype position = 0;
        bool operator==(const Placement&) const = default;
    };

    // What taking a list did to the groups.
    struct Update {
        bool regrouped = false;
        QList<Placement> changed; // when not regrouped
    };

    const Groups& grouped(const QList<Worktree>& worktrees);
    // Takes the list and says what changed since the last one.
    Update update(const QList<Worktree>& worktrees);
    const Groups& groups() const { return m_grouped; }

    // How many times the groups were derived (not served from the memo).
    int derivations() const { return m_derivations; }
    // Counts every change of the groups, derived or updated in place.
    quint64 revision() const { return m_revision; }

private:
    void derive(const QList<Worktree>& worktrees);

    QList<Worktree> m_source;
    Groups m_grouped;
    // Each listed task's index in its group; -1 for archived ones.
    QList<qsizetype> m_positions;
    bool m_hasValue = false;
    int m_derivations = 0;
    quint64 m_revision = 0;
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
