#pragma once

// What the app model's core calls of subsystems that plug into it: the
// authentication routes, the chat event cache, the realtime client, direct
// terminal transports, and the operations of the model's other areas
// (organisation sync, device-proof enrolment, push, demo data, the saved
// shell, the per-area resets of the erasure). Each is a narrow interface so
// that a test can put a double in its place.

#include "app/ModelRecordTypes.h"
#include "app/SharedTask.h"
#include "core/Cancellation.h"
#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/ChatEventsCoverage.h"
#include "models/Org.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "models/cache/ModelEventCache.h"
#include "models/transcript/EventBatchContext.h"
#include "networking/RealtimeConnection.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class AppModel;
class HttpTransport;
class LocalApiDirectoryPort;
class NativeDeviceProofProviding;
struct RealtimeFrame;

// ---- authentication routes ---------------------------------------------------

// The answer to a sign-in: whether the second factor is asked for, and the
// bearer token the reply carried, if any.
struct SignInResult {
    bool twoFactorRequired = false;
    std::optional<QString> token;
};

// The service's authentication routes. A client keeps the cookies of a
// pending sign-in; a new client starts with none.
class AuthRoutes {
public:
    virtual ~AuthRoutes() = default;
    virtual QCoro::Task<SignInResult> signIn(QString email, QString password) = 0;
    virtual QCoro::Task<QString> signUp(QString name, QString email, QString password) = 0;
    virtual QCoro::Task<QString> verifyTwoFactor(QString code, bool backup) = 0;
    virtual QCoro::Task<> signOut(QString token, std::optional<QString> deviceToken) = 0;
};

// Makes an authentication client for a base URL, an HTTP session (none: the
// client makes its own with an empty cookie jar) and a device identity.
using AuthClientFactory = std::function<std::shared_ptr<AuthRoutes>(const QUrl& baseURL,
    std::shared_ptr<HttpTransport> session, std::shared_ptr<NativeDeviceProofProviding> deviceProof)>;

// ---- long-lived objects the model owns -----------------------------------------

// Opens the event cache; throws when it cannot be opened.
using EventCacheFactory = std::function<std::shared_ptr<ModelEventCache>()>;

// One direct terminal transport.
class DirectTerminalConnection {
public:
    virtual ~DirectTerminalConnection() = default;
    // Stops the transport; a second stop does nothing; never fails.
    virtual QCoro::Task<> stop() = 0;
};

// An early fetch of an organisation's shell that the session load may use or drop.
struct OrgShellPrefetch {
    QString orgId;
    SharedTask<OrgShellLoad> task;
    CancellationSource cancellation;
};

// ---- the model's other areas ---------------------------------------------------

// The performance interval from opening a chat to its first transcript row.
inline constexpr int openChatInterval = 1;

// Operations of the model's other areas that launch, the session load,
// sign-out and the erasure call. Every default does nothing (or, where an
// answer is needed, the least that keeps the session going), so the core runs
// before those areas are plugged in.
class ModelAreas {
public:
    virtual ~ModelAreas() = default;

    // Demo data and the saved shell.
    virtual void seedDemoState(AppModel* model);
    virtual QCoro::Task<> restoreCachedShell(AppModel* model, quint64 epoch);

    // Device proof: the body of the preparation task; yields whether the proof is ready.
    virtual QCoro::Task<bool> prepareDeviceProof(AppModel* model, QUuid preparationId);

    // Organisation sync.
    virtual QCoro::Task<OrgShellLoad> fetchOrgShell(
        std::shared_ptr<const APIClient> api, QString orgId, QStringList knownRepoIds, CancellationToken cancel);
    virtual QCoro::Task<bool> selectOrg(
        AppModel* model, Org org, quint64 epoch, bool useCurrentEpoch, std::shared_ptr<OrgShellPrefetch> prefetch);
    virtual QCoro::Task<bool> refreshOrgShell(
        AppModel* model, Org org, quint64 epoch, std::shared_ptr<OrgShellPrefetch> prefetch);

    // The activation's reconcile: applies fetched lists of the selected
    // organisation (an entry changed by realtime after `revision` keeps its
    // value); the realtime revision the lists are measured against; connects
    // realtime for an organisation and subscribes its chats again.
    virtual void applyOrgLists(AppModel* model, OrgShellLoad lists, quint64 revision);
    virtual quint64 realtimeRevision(AppModel* model);
    virtual QCoro::Task<> connectRealtime(AppModel* model, QString orgId);
    virtual QCoro::Task<> resubscribeChats(AppModel* model);
    // Local worker sessions waiting to reconnect try at once; the local
    // worker API is asked again after a wake.
    virtual void reconnectLocalWorkers(AppModel* model);
    virtual void refreshLocalWorkerApi(AppModel* model);

    // Follow-ups once the workspace is up, in this order.
    virtual QCoro::Task<> consumeIntegrationCallbacks(AppModel* model);
    virtual QCoro::Task<> openPendingPushRoute(AppModel* model);
    virtual QCoro::Task<> flushPushCleanupTombstone(AppModel* model, quint64 epoch);

    // Push notifications on this computer: preference off, stored device token
    // removed, pending route dropped, unregistered.
    virtual void disablePushNotifications();

    // The performance interval of launch.
    virtual void beginPerfInterval(int kind, const QString& id);
    virtual void endPerfInterval(int kind, const QString& id);

    // The erasure's resets of state that other areas own, in the order the
    // erasure calls them.
    virtual void closeWorkspaceBrowsers(AppModel* model);
    virtual void clearPendingTerminalFrames(AppModel* model);
    virtual void clearChatState(AppModel* model);
    virtual void resetAssistant(AppModel* model);
    virtual void resetTerminalSessions(AppModel* model);

    // Terminals and chat history, as the worktree and chat selection uses them.
    virtual void suspendWorktreeTerminals(AppModel* model, const QString& worktreeId);
    virtual void restoreWorktreeTerminals(AppModel* model, const QString& worktreeId);
    // Whether the model holds the chat's fold state, blocks and events.
    virtual bool holdsTranscript(AppModel* model, const QString& chatId);
    virtual void noteChatActivity(AppModel* model, const QString& chatId);
    // Reads the chat's events (cache or service) and folds them; stops once `isCurrent` answers false.
    virtual QCoro::Task<> loadChatEvents(
        AppModel* model, QString chatId, quint64 epoch, std::function<bool()> isCurrent);
    // Reconciles the held events with the service in the background.
    virtual QCoro::Task<> loadChatHistory(
        AppModel* model, Chat chat, quint64 epoch, QUuid requestId, CancellationToken cancel);
    virtual QCoro::Task<> unsubscribePreviousChat(AppModel* model, QString chatId);

    // Realtime dispatch into the chats and terminals areas.
    // Merges a batch into the chat's events; false when it was rejected.
    virtual bool applyEventBatch(AppModel* model, QString chatId, QList<ChatEvent> events, EventBatchContext context);
    // Queues the cache write of an applied batch.
    virtual void persistChatEvents(AppModel* model, QString chatId, QList<ChatEvent> events, EventBatchContext context);
    // Drops the chat's provisional events; true when there were some.
    virtual bool forgetProvisional(AppModel* model, QString chatId);
    virtual void scheduleTranscriptFold(AppModel* model, QString chatId);
    // Refetches a chat's history after a gap.
    virtual QCoro::Task<> recoverChatHistory(AppModel* model, QString chatId, QString reason);
    // A terminal frame, or a script state.
    virtual QCoro::Task<> handleTerminalFrame(AppModel* model, RealtimeFrame frame);
    // An error frame without a code or with a terminal code: the terminals being opened fail with `message`.
    virtual QCoro::Task<> failOpeningTerminals(AppModel* model, QString message);
    // The server's terminal capability changed.
    virtual QCoro::Task<> refreshDirectTransports(AppModel* model, bool lifecycleV2);
    // The connection came up: version-2 terminals attach again, in order.
    virtual QCoro::Task<> reattachTerminals(AppModel* model);
    // The connection went down: buffered output dropped, live terminals detached or failed.
    virtual void detachTerminals(AppModel* model);

    // Organisation updates into the chats, worktrees, snapshots and pull requests.
    // Drops a worktree's local workspace state; deselects it when it is the selected one.
    virtual void clearWorktreeWorkspace(AppModel* model, QString worktreeId);
    virtual void scheduleGitHubRefresh(AppModel* model, quint64 epoch);
    // Reloads the GitHub integration status; `showNotice` false: a failure shows nothing.
    virtual QCoro::Task<> refreshGitHubStatus(AppModel* model, bool showNotice);
    // Refreshes the worktree and chat that were open when a reconciliation began.
    // ---- the local worker feed ----
    // Makes the directory of local worker sessions; the default connects to nobody.
    virtual std::shared_ptr<LocalApiDirectoryPort> makeLocalApiDirectory(AppModel* model);
    // The conversation open in the assistant panel, if any.
    virtual std::optional<QString> assistantSelectedChatId(AppModel* model);

    virtual QCoro::Task<> refreshOpenWorktree(AppModel* model, quint64 epoch, QUuid reconciliationId, QString orgId,
        std::optional<QString> worktreeId, std::optional<QString> chatId, std::optional<QString> reason);
};

} // namespace zelmor
