#pragma once

#include "app/AppModel.h"
#include "app/Published.h"
#include "models/SnapshotSummary.h"

#include <QMap>
#include <QStringList>

#include <optional>

namespace zelmor {

// The snapshot summary of the selected worktree, and the last few summaries
// seen, by worktree, so that going back to a worktree shows its changes at once.
class SnapshotArea final : public ModelArea {
public:
    // How many worktrees' summaries are kept; the oldest stored goes first.
    static constexpr qsizetype summaryCacheLimit = 8;

    using ModelArea::ModelArea;

    Published<std::optional<SnapshotSummary>> snapshot { this, &AppModel::snapshotChanged };

    // Keeps `summary` for its own worktree, as the newest entry.
    void storeSummary(const SnapshotSummary& summary);
    std::optional<SnapshotSummary> cachedSummary(const QString& worktreeId) const;
    // Worktree ids of the kept summaries, oldest first.
    const QStringList& summaryOrder() const { return m_order; }

private:
    QMap<QString, SnapshotSummary> m_summaries;
    QStringList m_order;
};

} // namespace zelmor
