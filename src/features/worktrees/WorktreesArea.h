#pragma once

#include "app/ModelValueTypes.h"
#include "app/WorktreesModelHooks.h"
#include "features/worktrees/WorktreesPorts.h"
#include "features/worktrees/WorktreesState.h"
#include "models/PullRequestInfo.h"
#include "models/Repo.h"
#include "models/SnapshotSummary.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// The session's worktrees as the views see them: the published fields (the
// list, the selected worktree and chat, what stands in front of them, the
// snapshot, pull-request links, unread chats and the outcome of a git
// action) with their change signals, and the operations on them: the
// list's merges, optimistic writes and mutation queue; selecting a worktree
// and a chat with the drafts and hand-offs in front of them; the worktree's
// detail and snapshot summaries; the freshness of the open worktree; rename
// mode and renaming, the selection the home list clears, the lookups of the
// selection and the worktree lists of several repositories. Archive,
// restore, showing the archived toast and the repository order are the
// tasks area's. The fields' values are the session's: one value, replaced
// whole when the session ends. Lives on the GUI thread.
class WorktreesArea final : public WorktreesModelHooks {
    Q_OBJECT
public:
    // The session's worktree state announces its fields on the area
    // registered on `model`.
    WorktreesArea(std::unique_ptr<WorktreesPorts> ports, AppModel& model, QObject* parent = nullptr);
    ~WorktreesArea() override;

    // ---- published fields (their signals are the hooks') ----
    const QList<Worktree>& worktrees() const;
    const bool& worktreesLoaded() const;
    const std::optional<Worktree>& selectedWorktree() const;
    const std::optional<Chat>& selectedChat() const;
    // The selected worktree's summary.
    const std::optional<SnapshotSummary>& snapshot() const;
    const QMap<QString, PullRequestInfo>& pullRequestsByWorktree() const;
    // The worktrees still being created.
    const QSet<QString>& pendingTaskWorktreeIDs() const;
    // Raised when the sidebar's enrichment starts again; part of each row's memo key.
    const qint64& sidebarEnrichmentGeneration() const;
    const std::optional<QString>& renamingWorktreeID() const;
    // The worktree whose new-chat draft, or the hand-off draft, is in front.
    const std::optional<QString>& draftWorktreeId() const;
    const std::optional<DraftHandoffState>& draftHandoff() const;
    const QSet<QString>& openDraftChatWorktreeIds() const;
    const QSet<QString>& unreadChatIds() const;
    const std::optional<GitActionOutcome>& gitActionOutcome() const;
    // The task just archived, offered for restoring in a toast.
    const std::optional<Worktree>& archivedToast() const;
    // The selected worktree's preview state; back to its initial value
    // whenever another worktree is shown and when the session ends.
    const QList<PreviewServiceInfo>& previewServices() const { return m_session->previewServices(); }
    const std::optional<QString>& selectedPreviewServiceID() const { return m_session->selectedPreviewServiceID(); }
    const PreviewAvailability& previewAvailability() const { return m_session->previewAvailability(); }
    const std::optional<NativePreviewHandoff>& previewHandoff() const { return m_session->previewHandoff(); }
    void setPreviewServices(QList<PreviewServiceInfo> services);
    void setSelectedPreviewServiceID(std::optional<QString> serviceId);
    void setPreviewAvailability(PreviewAvailability availability);
    void setPreviewHandoff(std::optional<NativePreviewHandoff> handoff);

    // ---- the session's worktree state ----
    // The value behind the published fields, replaced whole (a fresh object)
    // when the session ends: code that suspends holds the area through a
    // QPointer and asks again, never keeping a reference. Read only: every
    // write is an operation of the area.
    const WorktreesState& session() const { return *m_session; }
    void resetSession() override;
    void setLoadedWorktrees(QList<Worktree> worktrees) override;
    void setSnapshot(std::optional<SnapshotSummary> summary) override;
    void markSidebarWorktreesEnriched(const QList<Worktree>& worktrees) override;
    void setUnreadChatIds(QSet<QString> chatIds) override;
    void setArchivedToast(std::optional<Worktree> worktree);

    // ---- the list and its loading ----
    // Writes the list as given (no merge, no ordering).
    void replaceWorktrees(QList<Worktree> worktrees);
    // Writes whether the list has loaded, announcing it even when unchanged.
    void setWorktreesLoaded(bool loaded);
    // Marks the list loaded unless it already is.
    void markWorktreesLoaded();
    // A fresh listing arrived: the list is loaded and the sidebar's
    // enrichment starts a new generation.
    void noteWorktreesListed();
    // Forgets the listed worktrees and marks the list not loaded.
    void clearWorktrees();
    // Whether a realtime diff stat changes the listed worktree (an unlisted
    // one is left alone).
    bool diffStatChangesWorktree(const QString& worktreeId, const QString& snapshotId, const DiffStat& diffStat) const;
    // Writes the snapshot and diff stat into the listed worktree and the
    // selection when they differ.
    void applyWorktreeDiffStat(const QString& worktreeId, const QString& snapshotId, const DiffStat& diffStat);
    void setPendingTaskWorktreeIDs(QSet<QString> worktreeIds);
    // Stores (or, for none, removes) a worktree's pull-request link.
    void setPullRequest(const QString& worktreeId, const std::optional<PullRequestInfo>& pullRequest);
    // Notes (or, for none, forgets) the git operation running on a worktree.
    void recordGitOperationID(const QString& worktreeId, const std::optional<QUuid>& operationID);

    // ---- what stands in front of the selection ----
    void setDraftWorktreeId(std::optional<QString> worktreeId);
    void setDraftHandoff(std::optional<DraftHandoffState> handoff);
    // The chat last shown, which is unsubscribed when a draft takes its place.
    void rememberPreviousChat(const QString& chatId);
    // The chat selecting the worktree again reopens.
    void rememberLastSelectedChat(const QString& worktreeId, const QString& chatId);
    // A new-chat draft of the worktree is open (written only when it was not).
    void noteDraftChatOpen(const QString& worktreeId);
    // The worktree's new-chat draft is closed and no longer in front of it.
    void noteDraftChatClosed(const QString& worktreeId);
    // The new-chat draft stands in front of its worktree.
    void putDraftInFront(const QString& worktreeId);
    void noteHandoffOpen(const DraftHandoffState& handoff);
    void noteHandoffClosed(const DraftHandoffState& handoff);
    // Parks the hand-off draft in front of its worktree, shown again when
    // the worktree is selected while the hand-off is open.
    void parkHandoffInFront(const DraftHandoffState& handoff);
    // Takes the hand-off draft from the front of its worktree if it is the one there.
    void dropFrontHandoff(const DraftHandoffState& handoff);
    // Forgets every open draft and hand-off and what stood in front.
    void forgetDrafts();
    // Starts a new request for the selection's detail; answers to earlier
    // requests are dropped. Returns its id.
    QUuid startWorktreeRequest();

    // ---- task lists (sidebar, home) ----
    void setRenamingWorktreeID(std::optional<QString> worktreeId);
    // The views that return to the home list clear the task and chat selection.
    void setSelectedWorktree(std::optional<Worktree> worktree) override;
    void setSelectedChat(std::optional<Chat> chat);
    // The task's id, "|" and the enrichment generation.
    QString listMemoKey(const Worktree& worktree) const;

    // ---- lists and renames ----
    // The worktrees of every repository, in the repositories' order; fails
    // when any list cannot be fetched.
    QCoro::Task<QList<Worktree>> fetchRepoWorktrees(QList<Repo> repos);
    // Ends rename mode and renames the worktree to the trimmed name at once;
    // the service's answer replaces it, and a failure puts the old name back
    // (unless the name changed meanwhile) and shows a notice.
    QCoro::Task<> renameWorktree(Worktree worktree, QString name);

    // ---- lookups of the selection ----
    QList<Chat> selectedWorktreeChats() const;
    std::optional<WorkerInfo> selectedWorker() const;

    // ---- worktrees ----
    // Merges an authoritative worktree into the list and the selection; returns it.
    Worktree upsertWorktree(const Worktree& worktree) override;
    quint64 beginOptimisticWorktreeWrite(const Worktree& previous);
    void rollbackOptimisticWorktreeWrite(quint64 token, const QString& worktreeId);
    // Runs `operation` after every mutation queued earlier for the same worktree.
    QCoro::Task<bool> enqueueWorktreeMutation(QString worktreeId, std::function<QCoro::Task<bool>()> operation);

    // ---- open worktree freshness, worktree switch and helpers ----
    // Whether a snapshot update concerns the worktree on screen: it is the
    // selected one and not watched through the local worker (which reports
    // its changes itself).
    bool snapshotUpdateNeedsRefresh(const QString& worktreeId) const override;
    // Fetches the worktree's latest summary and applies it unless it is
    // already shown; a failed fetch reconciles the lists. A cancelled `cancel`
    // drops the answer.
    QCoro::Task<> applySnapshotUpdate(QString worktreeId, quint64 epoch, CancellationToken cancel = {}) override;
    // Starts the background snapshot refresh of the worktree on screen; a
    // newer one for the same worktree cancels the older.
    void scheduleSnapshotRefresh(const QString& worktreeId, quint64 epoch) override;
    // Cancels and forgets the snapshot refresh of one worktree, or of all.
    void cancelSnapshotRefresh(const QString& worktreeId) override;
    void cancelSnapshotRefreshes();
    // Forgets the worktree's snapshot refresh when `runId` is still its run.
    void endSnapshotRefresh(const QString& worktreeId, const QUuid& runId);
    // A pull-request update: the editors of the worktree reload, the link is
    // stored and the status handed to the pull-request status area.
    void applyPullRequestUpdate(const QString& worktreeId, const PullRequestInfo& pullRequest,
        const std::optional<PullRequestStatus>& status, quint64 epoch) override;
    // The last step of a reconciliation run: repairs the selection against the
    // merged lists, then refetches the open worktree's chats, pull request and
    // summary while the run, the organisation and the worktree are current.
    // A failure shows a notice led by `reason`. Never throws.
    QCoro::Task<> refreshOpenWorktree(quint64 epoch, QUuid runId, QString orgId, std::optional<QString> worktreeId,
        std::optional<QString> chatId, std::optional<QString> reason) override;
    // The snapshot summary of a worktree: the known one when given (no
    // request), else the service's.
    QCoro::Task<std::optional<SnapshotSummary>> snapshotChild(Worktree worktree, std::optional<SnapshotSummary> known);
    // Shows a worktree that is still being created: terminals of the one left
    // are suspended, the workspace section and the worktree come to the front.
    void prepareWorktreeSwitch(const Worktree& worktree);
    // Publishes the worktree as the selection with nothing in front of it.
    void presentWorktree(const Worktree& worktree);
    // Select a worktree or a chat later, from a task holding the area weakly;
    // the chat only while its worktree is still the selected one.
    void startReselectWorktree(const Worktree& worktree);
    void startReselectChat(const Worktree& worktree, const Chat& chat);
    // Removes every listed worktree with that id in one write.
    void removeWorktreeEntry(const QString& worktreeId) override;

    // ---- worktree and chat selection ----
    QCoro::Task<> selectWorktree(Worktree worktree);
    QCoro::Task<> selectChat(Chat chat);
    void restoreUnreadChats();
    void saveUnreadChats();
    void markDraftChatOpen();
    QCoro::Task<> openDraft(QString worktreeId);
    QCoro::Task<> openHandoff(DraftHandoffState handoff);
    void setFrontHandoff(const QString& worktreeId, bool force);
    std::optional<DraftHandoffState> frontHandoff(const QString& worktreeId) const;
    std::optional<Chat> chatToReopen(const QList<Chat>& chats, const QString& worktreeId) const;
    bool isDraftChatSelected() const;
    bool isDraftHandoffSelected() const;
    // The worker of a worktree.
    std::optional<WorkerInfo> worktreeWorker(const Worktree& worktree) const;
    // ---- this computer's worktree folders ----
    // The worktree's folder on this computer (a local file URL ending in "/")
    // when its worker runs here; none otherwise. In demo mode the first demo
    // worktree lies in the home folder and no other has a folder.
    std::optional<QUrl> localWorktreeURL(const Worktree& worktree) const;

    // ---- worktree detail and snapshots ----
    QCoro::Task<> loadWorktreeDetail(Worktree worktree, quint64 epoch, QUuid requestID);
    QCoro::Task<> enrichSidebarWorktree(Worktree worktree);
    QCoro::Task<std::optional<SnapshotSummary>> refreshSnapshot(Worktree worktree);
    // Returns the path of the open file preview to read again, if any.
    std::optional<QString> applySnapshotSummary(
        const std::optional<SnapshotSummary>& summary, const QString& worktreeId);
    void storeSnapshotSummary(const std::optional<SnapshotSummary>& summary, const QString& worktreeId) override;
    QCoro::Task<> refreshAfterGitChange(
        QString worktreeId, quint64 epoch, bool readEpochNow, std::optional<QUuid> operationID);
    // Forgets the summaries and diffs held and stops the snapshot refreshes.
    void clearSnapshotState() override;

private:
    WorktreesState& state() { return *m_session; }
    // The conversation comes to the front of the selected worktree's tabs.
    void putConversationInFront();
    // No services, none chosen, availability idle and no hand-off.
    void resetPreviewState();
    // Asks a worker on this computer to report the worktree's changes, and
    // stops the watch of the worktree selected before.
    void watchWorktreeLocally(const Worktree& worktree, const std::optional<QString>& previousWorktreeId);

    std::unique_ptr<WorktreesPorts> m_ports;
    // The session's worktree state.
    std::unique_ptr<WorktreesState> m_session;
    // Optimistic write tokens count on across sessions, so a late rollback of
    // an earlier session can never match a write of the current one.
    quint64 m_optimisticTokenCounter = 0;
};

// The worktrees area over the model, its ports owned by it.
std::unique_ptr<WorktreesArea> makeWorktreesArea(AppModel& model);

} // namespace zelmor
