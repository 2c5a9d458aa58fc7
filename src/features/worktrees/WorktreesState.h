#pragma once

#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "app/Published.h"
#include "app/SharedTask.h"
#include "app/WorktreesModelHooks.h"
#include "core/Cancellation.h"
#include "models/PullRequestInfo.h"
#include "models/SnapshotSummary.h"
#include "models/Worktree.h"
#include "networking/DeviceRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace zelmor {

// The session's worktrees, the selected one with what stands in front of it
// (chat, new-chat draft, hand-off draft), its snapshot and previews, optimistic writes
// waiting for the service's answer and the per-worktree queue of mutations.
// The worktrees area owns one for the session and replaces it whole when
// the session ends; each write is announced on that area.
class WorktreesState final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<QList<Worktree>> worktrees { this, &WorktreesModelHooks::worktreesChanged };
    Published<bool> worktreesLoaded { this, &WorktreesModelHooks::worktreesLoadedChanged, false };
    Published<std::optional<Worktree>> selectedWorktree { this, &WorktreesModelHooks::selectedWorktreeChanged };
    Published<std::optional<SnapshotSummary>> snapshot { this, &WorktreesModelHooks::snapshotChanged };
    Published<QMap<QString, PullRequestInfo>> pullRequestsByWorktree { this,
        &WorktreesModelHooks::pullRequestsByWorktreeChanged };
    Published<QSet<QString>> pendingTaskWorktreeIDs { this, &WorktreesModelHooks::pendingTaskWorktreeIDsChanged };
    Published<qint64> sidebarEnrichmentGeneration { this, &WorktreesModelHooks::sidebarEnrichmentGenerationChanged, 0 };
    Published<std::optional<QString>> renamingWorktreeID { this, &WorktreesModelHooks::renamingWorktreeIDChanged };
    // The task just archived, offered for restoring in a toast.
    Published<std::optional<Worktree>> archivedToast { this, &WorktreesModelHooks::archivedToastChanged };
    Published<std::optional<QString>> draftWorktreeId { this, &WorktreesModelHooks::draftWorktreeIdChanged };
    Published<std::optional<DraftHandoffState>> draftHandoff { this, &WorktreesModelHooks::draftHandoffChanged };
    Published<QSet<QString>> openDraftChatWorktreeIds { this, &WorktreesModelHooks::openDraftChatWorktreeIdsChanged };
    Published<QSet<QString>> unreadChatIds { this, &WorktreesModelHooks::unreadChatIdsChanged };
    Published<std::optional<GitActionOutcome>> gitActionOutcome { this, &WorktreesModelHooks::gitActionOutcomeChanged };
    // The selected worktree's previews: its services, the one chosen, whether
    // a preview can be shown, and the cookie the embedded browser enters with.
    Published<QList<PreviewServiceInfo>> previewServices { this, &WorktreesModelHooks::previewServicesChanged };
    Published<std::optional<QString>> selectedPreviewServiceID { this,
        &WorktreesModelHooks::selectedPreviewServiceIDChanged };
    Published<PreviewAvailability> previewAvailability { this, &WorktreesModelHooks::previewAvailabilityChanged };
    Published<std::optional<NativePreviewHandoff>> previewHandoff { this, &WorktreesModelHooks::previewHandoffChanged };

    // Merges an authoritative worktree into the list and the selection; returns it.
    Worktree upsert(const Worktree& worktree);
    // Notes the value an optimistic write replaced, under `token`.
    void beginOptimisticWrite(quint64 token, const Worktree& previous);
    void rollbackOptimisticWrite(quint64 token, const QString& worktreeId);
    // Runs `operation` after every mutation queued earlier for the same worktree.
    QCoro::Task<bool> enqueueMutation(QString worktreeId, std::function<QCoro::Task<bool>()> operation);

    const QMap<QString, OptimisticWorktreeWrite>& optimisticWrites() const { return m_optimisticWrites; }
    const QMap<QString, quint64>& mutationSequence() const { return m_mutationSequence; }

    // Keeps at most this many summaries in `summaryCache`.
    static constexpr qsizetype summaryCacheLimit = 8;
    // Stores (or, for none, forgets) a worktree's last known summary, most recent last.
    void storeSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId);

    // Selection bookkeeping.
    QUuid worktreeRequestID;
    QUuid chatRequestID;
    std::optional<QString> previousChatId;
    QMap<QString, DraftHandoffState> frontHandoffByWorktree;
    QSet<DraftHandoffState> openHandoffs;
    QSet<QString> draftFrontWorktreeIds;
    QMap<QString, QString> lastSelectedChatIDByWorktree;
    bool unreadChatsRestored = false;
    // Cancels the background history reconciliation of the selected chat.
    std::optional<CancellationSource> chatReconciliation;

    // Snapshots, enrichment and git operations.
    QMap<QString, SnapshotSummary> summaryCache;
    QStringList summaryCacheOrder;
    QMap<QString, qint64> sidebarEnrichedGeneration;
    QSet<QString> sidebarLoadedWorktreeIDs;
    QMap<QString, QUuid> gitOperationIDs;

    // The running background snapshot refresh of each worktree; a run removes
    // its own entry when it ends uncancelled (its id still the entry's).
    struct SnapshotRefresh {
        QUuid id;
        CancellationSource cancellation;
    };
    QMap<QString, SnapshotRefresh> snapshotRefreshTasks;

private:
    QMap<QString, OptimisticWorktreeWrite> m_optimisticWrites;
    QMap<QString, quint64> m_mutationSequence;
    QMap<QString, SharedTask<bool>> m_pendingMutations;
};

} // namespace zelmor
