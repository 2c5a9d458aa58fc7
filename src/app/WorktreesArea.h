#pragma once

#include "app/AppModel.h"
#include "app/ModelRecordTypes.h"
#include "app/Published.h"
#include "app/SharedTask.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>

#include <functional>
#include <optional>

namespace zelmor {

// The session's worktrees, the selected one, optimistic writes waiting for
// the service's answer and the per-worktree queue of mutations.
class WorktreesArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<QList<Worktree>> worktrees { this, &AppModel::worktreesChanged };
    Published<bool> worktreesLoaded { this, &AppModel::worktreesLoadedChanged, false };
    Published<std::optional<Worktree>> selectedWorktree { this, &AppModel::selectedWorktreeChanged };
    // Counts the passes that enrich the sidebar's rows.
    Published<qint64> sidebarEnrichmentGeneration { this, &AppModel::sidebarEnrichmentGenerationChanged, 0 };

    // Worktrees whose sidebar data has been loaded, and the enrichment pass each was last enriched in.
    QSet<QString> sidebarLoadedWorktreeIDs;
    QMap<QString, qint64> sidebarEnrichedGeneration;

    // Merges an authoritative worktree into the list and the selection; returns it.
    Worktree upsert(const Worktree& worktree);
    // Notes the value an optimistic write replaced, under `token`.
    void beginOptimisticWrite(quint64 token, const Worktree& previous);
    void rollbackOptimisticWrite(quint64 token, const QString& worktreeId);
    // Runs `operation` after every mutation queued earlier for the same worktree.
    QCoro::Task<bool> enqueueMutation(QString worktreeId, std::function<QCoro::Task<bool>()> operation);

    const QMap<QString, OptimisticWorktreeWrite>& optimisticWrites() const { return m_optimisticWrites; }
    const QMap<QString, quint64>& mutationSequence() const { return m_mutationSequence; }

private:
    QMap<QString, OptimisticWorktreeWrite> m_optimisticWrites;
    QMap<QString, quint64> m_mutationSequence;
    QMap<QString, SharedTask<bool>> m_pendingMutations;
};

} // namespace zelmor
