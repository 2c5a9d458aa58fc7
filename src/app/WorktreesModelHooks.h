#pragma once

#include "core/Cancellation.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "models/SnapshotSummary.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace zelmor {

// The worktrees feature as the model's core sees it: the published fields'
// change signals and the operations the core calls (organisation updates,
// realtime, the saved shell, the end of a session). The fields' values live
// in the session's worktree state; each write is announced on the worktrees
// area registered on the model, which implements this. Views read the
// fields and watch the signals on the area. Lives on the GUI thread.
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
    void draftWorktreeIdChanged();
    void draftHandoffChanged();
    void openDraftChatWorktreeIdsChanged();
    void unreadChatIdsChanged();
    void gitActionOutcomeChanged();
};

} // namespace zelmor
