#pragma once

#include "core/Cancellation.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "models/SnapshotSummary.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace zelmor {

// The worktrees feature as the model's core sees it: the published fields'
// change signals and the operations the core calls (organisation updates,
// realtime, the saved shell, the demo's seeding, the end of a session). The
// fields' values live in the session's worktree state, which the worktrees
// area registered on the model owns and announces; the area implements
// this. Views read the fields and watch the signals on the area. Lives on
// the GUI thread.
class WorktreesModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Merges an authoritative worktree into the list and the selection; returns it.
    virtual Worktree upsertWorktree(const Worktree& worktree) = 0;
    // Removes every listed worktree with that id in one write.
    virtual void removeWorktreeEntry(const QString& worktreeId) = 0;
    // Whether a snapshot update concerns the worktree on screen.
    virtual bool snapshotUpdateNeedsRefresh(const QString& worktreeId) const = 0;
    // Fetches the worktree's latest summary and applies it unless it is already shown.
    virtual QCoro::Task<> applySnapshotUpdate(QString worktreeId, quint64 epoch, CancellationToken cancel = {}) = 0;
    // Starts the background snapshot refresh of the worktree on screen.
    virtual void scheduleSnapshotRefresh(const QString& worktreeId, quint64 epoch) = 0;
    virtual void cancelSnapshotRefresh(const QString& worktreeId) = 0;
    // Stores (or, for none, forgets) a worktree's last known summary.
    virtual void storeSnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId) = 0;
    // Forgets the summaries and diffs held and stops the snapshot refreshes.
    virtual void clearSnapshotState() = 0;
    // A pull-request update: the link is stored and the status handed on.
    virtual void applyPullRequestUpdate(const QString& worktreeId, const PullRequestInfo& pullRequest,
        const std::optional<PullRequestStatus>& status, quint64 epoch)
        = 0;
    // The last step of a reconciliation run: the open worktree's selection,
    // chats, pull request and summary. Never throws.
    virtual QCoro::Task<> refreshOpenWorktree(quint64 epoch, QUuid runId, QString orgId,
        std::optional<QString> worktreeId, std::optional<QString> chatId, std::optional<QString> reason)
        = 0;

    // ---- the session's worktree state ----
    // The session ended: its worktree state is replaced whole by a fresh one,
    // whose every field is announced.
    virtual void resetSession() = 0;
    // Publishes the session's worktrees, and marks the list loaded once.
    virtual void setLoadedWorktrees(QList<Worktree> worktrees) = 0;
    virtual void setSelectedWorktree(std::optional<Worktree> worktree) = 0;
    // The selected worktree's summary.
    virtual void setSnapshot(std::optional<SnapshotSummary> summary) = 0;
    // The sidebar counts these worktrees as loaded and enriched at the
    // current generation, and no others.
    virtual void markSidebarWorktreesEnriched(const QList<Worktree>& worktrees) = 0;
    virtual void setUnreadChatIds(QSet<QString> chatIds) = 0;

Q_SIGNALS:
    void worktreesChanged();
    void worktreesLoadedChanged();
    void selectedWorktreeChanged();
    void selectedChatChanged();
    void snapshotChanged();
    void pullRequestsByWorktreeChanged();
    void pendingTaskWorktreeIDsChanged();
    void sidebarEnrichmentGenerationChanged();
    void renamingWorktreeIDChanged();
    void archivedToastChanged();
    void draftWorktreeIdChanged();
    void draftHandoffChanged();
    void openDraftChatWorktreeIdsChanged();
    void unreadChatIdsChanged();
    void gitActionOutcomeChanged();
    void previewServicesChanged();
    void selectedPreviewServiceIDChanged();
    void previewAvailabilityChanged();
    void previewHandoffChanged();
};

} // namespace zelmor
