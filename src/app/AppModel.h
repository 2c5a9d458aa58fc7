#pragma once

#include "app/AppModelInputs.h"
#include "app/AreaRegistry.h"
#include "app/ModelPorts.h"
#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "app/PendingMutation.h"
#include "app/SharedTask.h"
#include "models/Automation.h"
#include "models/OrgTeam.h"
#include "models/PullRequestInfo.h"
#include "models/ZelmorShortcutBinding.h"
#include "models/transcript/ProvisionalTranscript.h"
#include "networking/ServerOrigin.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class AuthRoutes;
class Clock;
class CredentialContext;
class CredentialStore;
class KeychainThread;
class DefaultsStore;
class HttpTransport;
class EventCaching;
class DeviceProofSession;
class SessionEpochBox;
class TokenBox;
struct HomeStatsResponse;
struct KeyboardShortcutPreferences;
struct PullRequestInfo;
struct PullRequestStatus;
struct SnapshotSummary;
class OrganisationModelHooks;
class ChatsModelHooks;
class FilesModelHooks;
class WorkspaceModelHooks;
class LocalFeedModelHooks;
struct MeResponse;
struct PresenceUser;
struct RealtimeFrame;
struct RealtimeOrgUpdate;
struct User;
struct UserPreferences;

class ModelAccess;
class ChatsServices;
class EventCacheWipe;
class TranscriptBlockStore;
class BlockList;
struct CachedChatHistory;
struct ChatEventsPage;
class PendingRoutesArea;
struct ParkedComposer;
class SessionScope;
class SignInArea;
struct WorkspaceFrame;
struct DiffStat;
struct HomeStatsResponse;

// The single store of everything the window shows. Its state lives in areas:
// what outlives a session (sign-in, pending links) and the areas of one
// signed-in session (the user, the organisation, worktrees, chats, the
// workspace frame, terminals), which are made together when a session starts
// and replaced together when it ends, so nothing of one user survives into
// the next. Views read the published fields below, watch their change
// signals and change the model through its operations; model code writes
// through ModelAccess. Lives on the GUI thread.
//
// Asynchronous operations note the session epoch when they start and write
// nothing once it has moved on.
class AppModel : public QObject {
    Q_OBJECT

public:
    using Inputs = AppModelInputs;

    explicit AppModel(Inputs inputs, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- published fields, by area -----------------------------------------------
    // Sign-in (outlives a session).
    const AppPhase& phase() const;
    const std::optional<AppNotice>& notice() const;
    const std::optional<QString>& storageError() const;
    const std::optional<QString>& deepLinkNotice() const;
    const std::optional<Worktree>& archivedToast() const;
    const PushRegistrationState& pushRegistration() const;
    // Pending links (kept over a refused credential, dropped by a sign-out).
    const std::optional<QString>& pendingInviteToken() const;
    // Session.
    const std::optional<User>& user() const;
    const UserPreferences& preferences() const;
    const std::optional<KeyboardShortcutPreferences>& keyboardShortcutPreferences() const;
    const bool& isLoading() const;
    const ConnectionState& connection() const;
    // (The organisation's fields are its area's: `model.area<OrganisationArea>()`.)
    // (The worktrees' fields, the selected worktree and chat, and what stands
    // in front of them, are the worktrees area's: `model.area<WorktreesArea>()`;
    // the selected worktree's files, folders and document tabs are the files
    // feature's: `model.area<FileViewsArea>()`; the chat lists, participants,
    // presence and the chats' flags are the chats area's: `model.area<ChatsArea>()`.)
    // (The workspace frame, its section, inspector tab and history, is its area's: `model.area<WorkspaceArea>()`.)

    // ---- services and session plumbing -----------------------------------------
    bool isDemo() const { return m_isDemo; }
    const ServerOrigin& origin() const { return m_origin; }
    const QString& baseURLString() const { return m_baseURLString; }
    DefaultsStore& defaults() const { return *m_defaults; }
    const std::shared_ptr<CredentialStore>& keychain() const { return m_keychain; }
    // The keychain's own thread, on which every credential-store call of the model runs.
    const std::shared_ptr<KeychainThread>& keychainThread() const { return m_keychainThread; }
    // Ends once the bearer token the model was built with has been read from
    // the keychain (at once in demo mode or while a sign-out is pending);
    // launch awaits it before it looks at the token box. Never fails.
    QCoro::Task<> storedTokenRead() const;
    const std::shared_ptr<TokenBox>& tokenBox() const { return m_tokenBox; }
    const std::shared_ptr<SessionEpochBox>& epochBox() const { return m_epochBox; }
    const std::shared_ptr<CredentialContext>& credentialContext() const { return m_credentialContext; }
    const std::shared_ptr<const APIClient>& api() const { return m_api; }
    const std::shared_ptr<AuthRoutes>& auth() const { return m_auth; }
    // This computer's device identity, its preparation and enrolment.
    DeviceProofSession& deviceProofs() const { return *m_deviceProofs; }
    const std::shared_ptr<ModelEventCache>& eventCache() const { return m_eventCache; }
    bool cacheDegraded() const { return m_cacheDegraded; }
    std::exception_ptr startupError() const { return m_startupError; }
    const std::optional<QString>& deviceToken() const { return m_deviceToken; }
    const PendingMutationMap& pendingMutationIDs() const { return m_pendingMutationIDs; }
    ModelAreas& areas() const { return *m_areas; }
    // The feature areas: `model.area<HomeArea>()`.
    AreaRegistry& areaRegistry() { return m_areaRegistry; }
    const AreaRegistry& areaRegistry() const { return m_areaRegistry; }
    template <class T> T& area() const { return m_areaRegistry.get<T>(); }
    const Clock& clock() const { return *m_clock; }

    // ---- client configuration ------------------------------------------------
    // Builds a new REST and authentication client for `serverURL` with the
    // current device identity; requests under way keep the clients they began on.
    void configureClients(const QUrl& serverURL);
    // Loaders for the image caches: (organisation id, object id) → bytes. They
    // hold the model weakly and fail with missing credentials once it is gone.
    std::function<QCoro::Task<QByteArray>(QString, QString)> attachmentImageLoader();
    std::function<QCoro::Task<QByteArray>(QString, QString)> repoIconLoader();

    // ---- session credentials ---------------------------------------------------
    // Origin + "|" + the user id (the loaded user, else the stored one, else "unbound").
    QString credentialScope() const;
    // Files the token of a fresh sign-in; fails with credential persistence,
    // leaving no token in the box.
    QCoro::Task<> storeSessionToken(QString token);

    // ---- pending mutations and push clean-up -------------------------------------
    // The client request id for a mutation fingerprint: reused while its
    // record is younger than 23 hours and of the current scope, else new.
    QString clientRequestID(const QString& seed);
    // Removes the record of the mutation with that seed and persists the map.
    void removePendingMutation(const QString& seed);
    void persistPendingMutations();
    void savePushCleanupTombstone(const QString& token, const QString& orgId);
    void clearPushCleanupTombstone(const std::optional<QString>& token);

    // ---- sign-in to sign-out ---------------------------------------------------
    QCoro::Task<> signIn(QString email, QString password);
    QCoro::Task<> signUp(QString name, QString email, QString password);
    // Run by the two-factor screen through `performWithNotice`, with the epoch it read.
    QCoro::Task<> verifyTwoFactor(QString code, bool backup, quint64 epoch);
    void cancelTwoFactor();
    QCoro::Task<> signOut();
    // Stores the token of a fresh sign-in, moves the epoch on and loads the
    // new session; the last step of sign-in, sign-up and the second factor.
    QCoro::Task<> startSessionWithToken(QString token);

    // Runs a user-started operation: the loading flag, the notice cleared at
    // the start, a refused credential ending the session, a notice for any
    // other failure, nothing for a cancellation or an outdated session.
    QCoro::Task<> performWithNotice(bool showsLoading, std::function<QCoro::Task<>()> operation);
    void endLoading(bool showsLoading, quint64 epoch);

    // Ends the session when the error is a refused credential (returns true);
    // otherwise returns whether the epoch has moved on since `epoch`.
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch);

    // ---- end of a local session ------------------------------------------------
    // Stops the connections, clears the token, resets the in-memory state and
    // deletes what was stored; fails with `LocalErasureError` naming what
    // could not be deleted. Returns quietly once the epoch moves on.
    QCoro::Task<> endLocalSession(quint64 epoch, bool keepPendingMutations, bool keepPendingRoutes);
    // Replaces the session's areas with fresh ones (and the pending links
    // unless they are kept), after the other areas have closed what they own.
    void eraseLocalSession(bool dropPendingMutations, bool keepPendingRoutes);

    // ---- launch and session load ----------------------------------------------
    QCoro::Task<> launch();
    QCoro::Task<> bootstrap(quint64 sessionEpoch, bool useCurrentEpoch);
    QCoro::Task<> loadSession(quint64 sessionEpoch);
    // Whether the session load of this session still has to succeed: its last
    // run could not load it (the service could not be reached, or answered
    // with an error), and it runs again on activation and after a pause.
    bool sessionLoadOwed() const { return m_sessionLoadOwed; }
    QCoro::Task<> bindCredentialUser(QString userId);

    // ---- worktrees -------------------------------------------------------------
    // (The list's merges, optimistic writes and the mutation queue are the
    // worktrees area's: `model.area<WorktreesArea>()`.)
    void scheduleNavigationRecord();

    // ---- organisation realtime ------------------------------------------------------
    // (Selection, the shell load and the list merges are the organisation area's.)
    // Replaces the realtime client with a started one for `orgId`.
    QCoro::Task<> connectRealtime(QString orgId);
    // What a realtime client reports, with the epoch and organisation it was
    // started for; anything of an older session or another organisation is dropped.
    QCoro::Task<> handleRealtimeState(ConnectionState state, quint64 epoch, QString orgId);
    QCoro::Task<> handleRealtimeFrame(RealtimeFrame frame, quint64 epoch, QString orgId);
    // Applies one organisation update of the connection started under `epoch`.
    QCoro::Task<> applyOrgUpdate(RealtimeOrgUpdate update, quint64 epoch);
    // Refetches the organisation's lists after updates may have been lost and
    // merges them; a failure shows a notice (led by `reason`) and forces the
    // realtime client to reconnect. Only the newest run applies anything.
    QCoro::Task<> reconcileOrgState(quint64 epoch, std::optional<QString> reason, bool deferWorktreeRefresh);
    // Shows or drops the presence of a chat: kept only for the open chat and
    // the subscribed assistant chats.
    void applyPresence(const QList<PresenceUser>& users, const QString& chatId);
    // Checks whether the user still reaches the selected organisation; a
    // refusal (401, 403, 404) is applied as a change of access.
    QCoro::Task<> verifyOrgAccess(std::optional<quint64> epoch = std::nullopt);
    // Refetches the organisation detail; a newer refresh cancels the older,
    // and a failure reconciles the lists.
    void scheduleOrgDetailRefresh(quint64 epoch);
    // Replaces the organisation with that id in the list and the selection.
    void replaceOrg(const Org& org);
    // Stores a listed worktree's latest snapshot and diff statistics, marking
    // it as changed locally; unchanged values or an unlisted id change nothing.
    void updateWorktreeDiffStat(const QString& worktreeId, const QString& snapshotId, const DiffStat& diffStat);
    // Registers this computer's push token for the selected organisation and
    // publishes the outcome in `pushRegistration`; only the newest attempt counts.
    QCoro::Task<> registerPushDevice();
    // The push token of this computer, as the device-token handler keeps it.
    void setDeviceToken(std::optional<QString> token) { m_deviceToken = std::move(token); }

    // ---- organisation refresh tasks ------------------------------------------------
    // (The open worktree's freshness, the worktree switch, the worktree and
    // chat selection, the worktree detail and the snapshots are the worktrees
    // area's: `model.area<WorktreesArea>()`.)
    // Cancels the organisation's refresh tasks (detail, pull-request status).
    void cancelOrgRefreshTasks();

    // ---- the notice and links -----------------------------------------------------
    // The text of the notice. Writing a text always shows a new notice;
    // writing none clears the notice when there is one.
    std::optional<QString> noticeMessage() const;
    void setNoticeMessage(const std::optional<QString>& message);
    // Clears the information toast of a link.
    void dismissDeepLinkNotice();
    // Records that registering for remote notifications failed, with the reason shown.
    void notePushRegistrationFailure(const QString& message);
    // Keeps a notification's route until the session opens it.
    void holdPushRoute(const QString& orgId, const QString& worktreeId, const QString& chatId);
    // Drops the pending invitation without accepting it.
    void dismissInvitation();

    // ---- demo data ------------------------------------------------------------------
    // Puts the whole signed-in demo picture in place; stores nothing and sends nothing.
    void seedDemoState();

    // ---- activation ---------------------------------------------------------------------
    // The window became active: reconnect waiting local worker sessions, move
    // the lifecycle generation on and, in the workspace, flush the push
    // clean-up and reconcile the organisation with the service.
    QCoro::Task<> handleAppActivation();
    // Refetches the selected organisation's lists and applies them while the
    // session, the activation and the organisation are unchanged; skipped
    // when the last one succeeded under 20 seconds ago and realtime is up.
    QCoro::Task<> reconcileOnActivation(qint64 generation, quint64 epoch);
    // The computer woke from sleep: the local worker API is asked again. The
    // model observes `wakeNotification` on the workspace notification centre.
    void handleWake();
    static QString wakeNotification() { return QStringLiteral("zelmorapp.workspace.didWake"); }
    qint64 lifecycleGeneration() const;
    bool applicationActive() const;

    // ---- saved shell ----------------------------------------------------------------
    // Shows the user's saved workspace during launch, before any request
    // answers; silent when there is none or it no longer fits. Never throws.
    QCoro::Task<> restoreCachedShell(quint64 epoch);
    // Saves the shell one second after the last of a burst of requests.
    void scheduleShellSave();
    void cancelShellSave();
    // Writes the live shell into the event cache; never throws.
    QCoro::Task<> saveShellSnapshot();
    // Whether chat history and the shell may be read from and written to the cache now.
    bool canUseEventCache() const;
    // The cache's chat and shell operations, when the cache offers them.
    std::shared_ptr<EventCaching> eventCaching() const;
    // Raised whenever the cache is asked to be erased; a read begun before drops its result.
    quint64 cacheGeneration() const;

    // ---- chats ----------------------------------------------------------------------
    // What the conversation views observe: each chat's folded blocks, pending
    // sends and older-history state (the store's own signals announce changes;
    // it lives as long as the model).
    TranscriptBlockStore& transcriptBlocks() const;
    // The chat's pending sends in order; empty when there are none.
    QList<PendingSend> pendingSends(const QString& chatId) const;
    // The token usage of the chat's last assistant block; read again on the store's block changes.
    std::optional<TokenUsage> latestUsage(const QString& chatId) const;

    // Event batches: the one road by which sequenced events enter the model.
    // True when merged; the caller then hands the same batch to `persistChatEvents`.
    bool applyEventBatch(QList<ChatEvent> events, QString chatId, EventBatchContext scope);
    void resetTranscriptFold(const QString& chatId);
    void scheduleTranscriptFold(const QString& chatId);
    void beginChatReplay(const QString& chatId);
    void publishTranscriptBlocks(const BlockList& blocks, const std::optional<TokenUsage>& usage, const QString& chatId,
        const QSet<QString>& echoed);

    // Chat activity and the in-memory limits (the records are the chats area's).
    static constexpr qsizetype maxChatsInMemory = 20;
    static constexpr qsizetype maxChatActivityRecords = 500;
    void noteChatActivity(const QString& chatId);
    // Removes the records of the pending mutation with that client request id and persists the map.
    void removePendingMutationID(const QString& clientRequestId);

    // History loading, paging and subscription of the selected chat.
    QCoro::Task<> loadChatHistory(QString chatId, quint64 epoch, QUuid requestId, CancellationToken cancel = {});
    QCoro::Task<> applyEventsPage(ChatEventsPage page, QString chatId);
    // Behind "Load earlier messages": fetches 20 older turns.
    QCoro::Task<> loadOlderHistory(QString chatId);
    void updateOlderHistoryState(const QString& chatId);
    void subscribeChatUpdates(const QString& chatId);
    QCoro::Task<> unsubscribePreviousChat(QString chatId);
    void dropLocalChatFeed(const QString& chatId);

    // The event cache: writes in the order applied, degraded operation and recovery.
    SharedTask<bool> persistChatEvents(QList<ChatEvent> events, QString chatId, EventBatchContext scope);
    void markEventCacheHealthy();
    // Keeps the cache out of use for 30 s; shows `storageError` when given.
    void markEventCacheDegraded(const std::optional<QString>& storageError);
    void requestEventCacheWipe();
    // After a failed erasure, once its retry time has passed: erases again.
    void retryOwedCacheWipe();
    // The erasure of the cache on a change of organisation and its health:
    // after a failed erasure the cache stays out of use until one succeeds.
    EventCacheWipe& cacheWipe() const { return *m_cacheWipe; }
    QList<ChatEvent> eventsPendingCacheRecovery(const QString& chatId) const;
    void applyCachedEvents(const CachedChatHistory& cached, const QString& chatId);
    // The cached-history loader of a chat selection; stops once `isCurrent` fails.
    QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent);
    QCoro::Task<> recoverChatHistory(QString chatId, QString reason);
    // Fetches the chat again (forward pages or the latest turns); yields the error, if any.
    struct RefetchOutcome {
        std::exception_ptr error;
    };
    QCoro::Task<RefetchOutcome> refetchSelectedChat(QString chatId, std::function<bool()> guard);
    // Clears the chat side of the session (organisation change, sign-out).
    void clearChatState();
    // Demo mode: a selected chat's built-in events enter through the batch
    // application like any other, so the chat shows real transcript blocks.
    void showDemoChat(const QString& chatId);

private:
    ChatsServices& chatsServices() const;
    QCoro::Task<bool> writeChatEvents(
        QList<ChatEvent> events, QString chatId, EventBatchContext scope, quint64 epoch, quint64 generation);
    void evictChatHistory(const QString& chatId);
    mutable std::shared_ptr<ChatsServices> m_chatsServices;

public:
    // ---- end of chats -----------------------------------------------------------------

    // ---- new-chat and hand-off drafts ---------------------------------------------------
    // (The composer's keys and parked content are the composer drafts area's.)
    // Forgets a worktree's new-chat draft: its open tab, front mark, review
    // mark and parked content (its generation stays).
    void retireDraftChat(const QString& worktreeId);
    // Forgets a hand-off draft: its open tab, its front mark and its parked content.
    void closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId);
    // Empties every parked composer and the draft bookkeeping beside them
    // (organisation change, end of session); the generations stay.
    void clearParkedDrafts();

Q_SIGNALS:
    void phaseChanged();
    void noticeChanged();
    void storageErrorChanged();
    void deepLinkNoticeChanged();
    void archivedToastChanged();
    void pushRegistrationChanged();
    void pendingInviteTokenChanged();
    void userChanged();
    void preferencesChanged();
    void keyboardShortcutPreferencesChanged();
    void isLoadingChanged();
    void connectionChanged();
    // A session's state has just been replaced with an empty one (sign-out,
    // a refused credential, local erasure): feature areas drop theirs.
    void sessionEnded();

private:
    friend class ModelAccess;

    QCoro::Task<> performRemoteSignOutTask(
        QString token, std::optional<QString> deviceToken, std::shared_ptr<AuthRoutes> auth, quint64 epoch);
    QCoro::Task<MeResponse> fetchMe();
    QCoro::Task<> applySessionFailure(std::exception_ptr error, quint64 epoch);
    // The end of a session load: done, or owed again with the next retry planned.
    void settleSessionLoad(quint64 epoch, bool loaded);
    void cancelSessionRetry();
    std::shared_ptr<OrgShellPrefetch> startPrefetch(const QString& orgId);
    double nowSeconds() const;
    // The organisation feature's area, which every model registers.
    OrganisationModelHooks& orgHooks() const;
    // The workspace frame, when the workspace feature is registered.
    WorkspaceModelHooks* workspaceHooks() const;
    // The chats feature's area, which every model registers.
    ChatsModelHooks& chatsHooks() const;
    // The local worker feed's area, which every model registers.
    LocalFeedModelHooks& localFeed() const;

    // The areas.
    std::unique_ptr<SignInArea> m_signIn;
    std::unique_ptr<PendingRoutesArea> m_routes;
    std::unique_ptr<WorkspaceFrame> m_workspace;
    std::unique_ptr<SessionScope> m_scope;

    // Construction inputs and services; they outlive sessions.
    bool m_isDemo = false;
    QStringList m_launchArguments;
    std::shared_ptr<DefaultsStore> m_defaults;
    std::shared_ptr<CredentialStore> m_keychain;
    std::shared_ptr<KeychainThread> m_keychainThread;
    SharedTask<bool> m_storedTokenRead;
    ServerOrigin m_origin;
    QString m_baseURLString;
    std::shared_ptr<CredentialContext> m_credentialContext;
    std::shared_ptr<TokenBox> m_tokenBox;
    std::shared_ptr<SessionEpochBox> m_epochBox;
    std::shared_ptr<HttpTransport> m_networkSession;
    std::shared_ptr<HttpTransport> m_injectedAuthSession;
    std::function<QCoro::Task<>(QString)> m_remoteSignOutOverride;
    std::function<void()> m_deleteEventCacheFiles;
    AuthClientFactory m_makeAuthClient;
    std::shared_ptr<ModelAreas> m_areas;
    const Clock* m_clock = nullptr;
    std::shared_ptr<const APIClient> m_api;
    std::shared_ptr<AuthRoutes> m_auth;
    std::unique_ptr<DeviceProofSession> m_deviceProofs;
    std::shared_ptr<ModelEventCache> m_eventCache;
    std::exception_ptr m_startupError;
    bool m_cacheDegraded = false;
    std::chrono::milliseconds m_shellSaveDelay { 1000 };
    CancellationSource m_shellSaveCancel;
    std::chrono::milliseconds m_sessionRetryDelay { 2000 };
    bool m_sessionLoadOwed = false;
    int m_sessionRetryFailures = 0;
    CancellationSource m_sessionRetryCancel;
    std::unique_ptr<EventCacheWipe> m_cacheWipe;
    std::optional<QString> m_deviceToken;
    PendingMutationMap m_pendingMutationIDs;
    // Last, so the areas, which hold the model through their ports, go first.
    AreaRegistry m_areaRegistry;
};

} // namespace zelmor
