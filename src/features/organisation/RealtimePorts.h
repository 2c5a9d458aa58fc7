#pragma once

#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/Org.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "models/Repo.h"
#include "models/Worktree.h"
#include "models/transcript/EventBatchContext.h"
#include "networking/RealtimeFrame.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class ChatsModelHooks;
class DefaultsStore;
class NativeDeviceProofProviding;
class OrganisationModelHooks;
class TokenBox;
class WorktreesArea;

// What the realtime area needs of the session core and the areas beside it:
// the session's client, token and device identity a realtime client starts
// with, the chats, worktrees and terminals its frames and organisation updates reach,
// and what a reconciliation or an activation reloads and reselects. One
// adapter over the model implements it (AppModelRealtimePorts).
class RealtimePorts {
public:
    virtual ~RealtimePorts() = default;

    virtual quint64 epoch() const = 0;
    // Moves the session epoch on (a change of access); returns the new one.
    virtual quint64 advanceEpoch() = 0;
    virtual bool isDemo() const = 0;
    // Milliseconds since 1970 on the model's clock.
    virtual qint64 nowMilliseconds() const = 0;
    // The REST client current now; a request keeps the one it began on.
    virtual std::shared_ptr<const APIClient> api() const = 0;
    virtual DefaultsStore& defaults() const = 0;
    // The box that holds the session's bearer token.
    virtual std::shared_ptr<TokenBox> tokenBox() const = 0;
    // This computer's device identity, which a realtime client proves itself with.
    virtual std::shared_ptr<NativeDeviceProofProviding> deviceProof() const = 0;
    virtual AppPhase phase() const = 0;
    virtual void showNotice(const QString& message) = 0;

    // ---- the selected organisation ----
    virtual std::optional<Org> selectedOrg() const = 0;
    virtual const QList<Repo>& repos() const = 0;
    // The organisation feature's lists, selection and revisions.
    virtual OrganisationModelHooks& organisation() = 0;
    virtual void cancelPullRequestStatusRefresh() = 0;

    // ---- the chats ----
    // The chats feature's lists, participants, presence and the selected chat.
    virtual ChatsModelHooks& chats() = 0;
    // The assistant chats followed over the realtime connection.
    virtual QSet<QString> followedAssistantChatIds() const = 0;
    // The highest seq held of the chat without a gap (0 for none).
    virtual qint64 contiguousSeq(const QString& chatId) const = 0;
    // Marks the chat's history as replayed after a (re)subscription, until its next presence.
    virtual void setChatReplaying(const QString& chatId, bool replaying) = 0;
    // A request to recover the chat's history: merged into the recovery under
    // way (true), or noted as a recovery that the caller now runs (false).
    virtual bool joinChatRecovery(const QString& chatId, const QString& reason) = 0;
    // Ends a run of the chat's recovery: the reason merged into it meanwhile,
    // for one more run, or none once the recovery is over.
    virtual std::optional<QString> nextChatRecoveryRun(const QString& chatId) = 0;
    virtual bool forgetProvisional(const QString& chatId) = 0;
    virtual void scheduleTranscriptFold(const QString& chatId) = 0;
    // Merges a batch of sequenced events; true when merged.
    virtual bool applyEventBatch(
        const QString& chatId, const QList<ChatEvent>& events, const EventBatchContext& context)
        = 0;
    virtual void persistChatEvents(
        const QString& chatId, const QList<ChatEvent>& events, const EventBatchContext& context)
        = 0;
    virtual QCoro::Task<> recoverChatHistory(QString chatId, QString reason) = 0;
    virtual void clearChatState() = 0;

    // ---- terminals ----
    virtual QCoro::Task<> reattachTerminals() = 0;
    virtual void clearPendingTerminalFrames() = 0;
    virtual void detachTerminals() = 0;
    virtual QCoro::Task<> refreshDirectTransports(bool lifecycleV2) = 0;
    virtual QCoro::Task<> failOpeningTerminals(QString message) = 0;
    virtual QCoro::Task<> handleTerminalFrame(RealtimeFrame frame) = 0;
    // The cached terminals of these worktrees are forgotten (when the terminals feature is registered).
    virtual void forgetCachedTerminals(const QStringList& worktreeIds) = 0;

    // ---- worktrees ----
    // The worktrees area: the session's worktree list and selection.
    virtual WorktreesArea& worktreesArea() = 0;
    // Merges an authoritative worktree into the list and the selection.
    virtual void upsertWorktree(const Worktree& worktree) = 0;
    virtual void removeWorktreeEntry(const QString& worktreeId) = 0;
    virtual void clearWorktreeWorkspace(const QString& worktreeId) = 0;
    virtual void scheduleNavigationRecord() = 0;
    // The snapshot summary of the worktree goes, and its snapshot refresh stops.
    virtual void cancelSnapshotRefresh(const QString& worktreeId) = 0;
    virtual void forgetSnapshotSummary(const QString& worktreeId) = 0;
    virtual bool snapshotUpdateNeedsRefresh(const QString& worktreeId) const = 0;
    virtual QCoro::Task<> applySnapshotUpdate(QString worktreeId, quint64 epoch) = 0;
    virtual void scheduleSnapshotRefresh(const QString& worktreeId, quint64 epoch) = 0;
    virtual void applyPullRequestUpdate(const QString& worktreeId, const PullRequestInfo& pullRequest,
        const std::optional<PullRequestStatus>& status, quint64 epoch)
        = 0;
    // The last step of a reconciliation run (see `AppModel::refreshOpenWorktree`).
    virtual QCoro::Task<> refreshOpenWorktree(quint64 epoch, QUuid runId, QString orgId,
        std::optional<QString> worktreeId, std::optional<QString> chatId, std::optional<QString> reason)
        = 0;
    virtual void scheduleShellSave() = 0;
    virtual void closeWorkspaceBrowsers() = 0;
    // Closes the in-app browser tabs of one worktree.
    virtual void closeWorktreeBrowsers(const QString& worktreeId) = 0;
    // Erases the event cache in the background, when there is one.
    virtual void eraseEventCache() = 0;

    // ---- push ----
    // Keeps a notification's route until the session opens it.
    virtual void holdPushRoute(const QStringList& route) = 0;
    virtual QCoro::Task<> flushPushCleanupTombstone(quint64 epoch) = 0;

    // ---- activation ----
    virtual void reconnectLocalWorkers() = 0;
    virtual void refreshLocalWorkerApi() = 0;
    // Whether the session load is owed while a token is held.
    virtual bool sessionLoadOwed() const = 0;
    // Takes the owed session load and runs it now, device proof included.
    virtual QCoro::Task<> runOwedSessionLoad() = 0;
    // Ends the session when the error is a refused credential (returns true);
    // otherwise returns whether the epoch has moved on since `epoch`.
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;
    virtual QCoro::Task<OrgShellLoad> fetchOrgLists(QString orgId, QStringList repoIds) = 0;
    virtual quint64 realtimeRevision() = 0;
    virtual void applyOrgLists(OrgShellLoad lists, quint64 revision) = 0;
    // The worktree list is loaded, and the sidebar enriches it again.
    virtual void noteWorktreesListed() = 0;
    virtual QCoro::Task<> connectRealtime(QString orgId) = 0;
    virtual QCoro::Task<> resubscribeChats() = 0;
    // A fresher record of the selected worktree or chat, recorded for navigation.
    virtual void refreshSelectedWorktree(const Worktree& worktree) = 0;
    virtual void refreshSelectedChat(const Chat& chat) = 0;
};

} // namespace zelmor
