#pragma once

#include "app/CredentialContext.h"
#include "app/ModelPorts.h"
#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "app/PendingMutation.h"
#include "app/SharedTask.h"
#include "auth/CredentialStore.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "models/GitHubInstallation.h"
#include "models/HomeStatsResponse.h"
#include "models/IntegrationConnection.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/MeResponse.h"
#include "models/PresenceUser.h"
#include "models/PromptSettingsResponse.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "networking/APIClient.h"
#include "networking/HttpTransport.h"
#include "networking/ServerOrigin.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

// The single store of everything the window shows: the signed-in user and
// organisation, the organisation's lists, the selection, the flags behind
// spinners and notices, and the services and guards that keep that state in
// step with the service. Lives on the GUI thread; every published field has a
// getter, a setter and a change signal, and the setter notifies even when the
// value is unchanged (code that must not cause a redraw compares first).
//
// Asynchronous operations note the session epoch when they start and write
// nothing once it has moved on. Areas of the model live in their own source
// files (AppModelSession.cpp, AppModelLaunch.cpp, …).
class AppModel : public QObject {
    Q_OBJECT

public:
    // What the application gives the model. Only `defaults` is required.
    struct Inputs {
        std::shared_ptr<DefaultsStore> defaults;
        QString keychainService = QStringLiteral("zelmorapp.session");
        // An event cache to use instead of opening one.
        std::shared_ptr<ModelEventCache> eventCache;
        // Opens the event cache when none is given; may throw.
        EventCacheFactory makeEventCache;
        // Deletes the event cache's files at their default location; used when
        // the cache could not be opened and a session ends. May throw.
        std::function<void()> deleteEventCacheFiles;
        // The HTTP session of the REST client (the shared one in the application).
        std::shared_ptr<HttpTransport> networkSession;
        // The HTTP session of the authentication client; none: it makes its own.
        std::shared_ptr<HttpTransport> injectedAuthSession;
        // Demo mode; none: from the launch arguments and the environment.
        std::optional<bool> isDemo;
        // Replaces the remote sign-out request; takes the bearer token; may throw.
        std::function<QCoro::Task<>(QString)> remoteSignOutOverride;

        // Seams for tests and other platforms.
        std::shared_ptr<CredentialStore> credentialStore; // the keychain store when none (never in demo mode)
        std::optional<ServerOrigin> origin; // the built-in origin when none
        const Clock* clock = nullptr; // the system clock when none
        std::optional<QStringList> arguments; // the process's arguments when none
        std::optional<QProcessEnvironment> environment; // the process's environment when none
        AuthClientFactory makeAuthClient;
        std::shared_ptr<ModelAreas> areas; // the model's other areas
    };

    // The device-proof preparation in flight and the epoch it belongs to.
    struct DeviceProofPreparation {
        QUuid id;
        quint64 epoch = 0;
        SharedTask<bool> task;
    };

    // A setup callback received through a link and shown once the workspace is up.
    struct PendingCallback {
        QString provider; // chat channels only
        QString result;
        QString orgId;
    };

    explicit AppModel(Inputs inputs, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- published state ----------------------------------------------------
    const AppPhase& phase() const { return m_phase; }
    void setPhase(AppPhase value);
    const std::optional<User>& user() const { return m_user; }
    void setUser(std::optional<User> value);
    const QList<Org>& orgs() const { return m_orgs; }
    void setOrgs(QList<Org> value);
    const std::optional<Org>& selectedOrg() const { return m_selectedOrg; }
    void setSelectedOrg(std::optional<Org> value);
    const std::optional<OrgDetailResponse>& orgDetail() const { return m_orgDetail; }
    void setOrgDetail(std::optional<OrgDetailResponse> value);
    const std::optional<HomeStatsResponse>& homeStats() const { return m_homeStats; }
    void setHomeStats(std::optional<HomeStatsResponse> value);
    const QList<Repo>& repos() const { return m_repos; }
    void setRepos(QList<Repo> value);
    const QList<WorkerInfo>& workers() const { return m_workers; }
    void setWorkers(QList<WorkerInfo> value);
    const QList<Worktree>& worktrees() const { return m_worktrees; }
    void setWorktrees(QList<Worktree> value);
    const bool& worktreesLoaded() const { return m_worktreesLoaded; }
    void setWorktreesLoaded(bool value);
    const qint64& sidebarEnrichmentGeneration() const { return m_sidebarEnrichmentGeneration; }
    void setSidebarEnrichmentGeneration(qint64 value);
    const QMap<QString, QList<Chat>>& chatsByWorktree() const { return m_chatsByWorktree; }
    void setChatsByWorktree(QMap<QString, QList<Chat>> value);
    const QSet<QString>& historyTrimmedByChat() const { return m_historyTrimmedByChat; }
    void setHistoryTrimmedByChat(QSet<QString> value);
    const QMap<QString, QStringList>& participantIdsByWorktree() const { return m_participantIdsByWorktree; }
    void setParticipantIdsByWorktree(QMap<QString, QStringList> value);
    const QMap<QString, QList<PresenceUser>>& presenceByChat() const { return m_presenceByChat; }
    void setPresenceByChat(QMap<QString, QList<PresenceUser>> value);
    const PrimarySection& selectedSection() const { return m_selectedSection; }
    void setSelectedSection(PrimarySection value);
    const QList<MobileRoute>& mobileNavigationPath() const { return m_mobileNavigationPath; }
    void setMobileNavigationPath(QList<MobileRoute> value);
    const std::optional<Worktree>& selectedWorktree() const { return m_selectedWorktree; }
    void setSelectedWorktree(std::optional<Worktree> value);
    const std::optional<Chat>& selectedChat() const { return m_selectedChat; }
    void setSelectedChat(std::optional<Chat> value);
    const std::optional<QString>& draftWorktreeId() const { return m_draftWorktreeId; }
    void setDraftWorktreeId(std::optional<QString> value);
    const QSet<QString>& openDraftChatWorktreeIds() const { return m_openDraftChatWorktreeIds; }
    void setOpenDraftChatWorktreeIds(QSet<QString> value);
    const bool& isPreparingReview() const { return m_isPreparingReview; }
    void setIsPreparingReview(bool value);
    const QSet<QString>& reviewDraftWorktreeIds() const { return m_reviewDraftWorktreeIds; }
    void setReviewDraftWorktreeIds(QSet<QString> value);
    const std::optional<DraftHandoffState>& draftHandoff() const { return m_draftHandoff; }
    void setDraftHandoff(std::optional<DraftHandoffState> value);
    const QSet<QString>& creatingChatWorktreeIds() const { return m_creatingChatWorktreeIds; }
    void setCreatingChatWorktreeIds(QSet<QString> value);
    const std::optional<SnapshotSummary>& snapshot() const { return m_snapshot; }
    void setSnapshot(std::optional<SnapshotSummary> value);
    const WorkspaceFreshness& workspaceFreshness() const { return m_workspaceFreshness; }
    void setWorkspaceFreshness(WorkspaceFreshness value);
    const QList<WorkspaceDocumentPreview>& documentPreviews() const { return m_documentPreviews; }
    void setDocumentPreviews(QList<WorkspaceDocumentPreview> value);
    const std::optional<QString>& selectedDocumentPreviewID() const { return m_selectedDocumentPreviewID; }
    void setSelectedDocumentPreviewID(std::optional<QString> value);
    const std::optional<QUuid>& selectedWorkspaceBrowserID() const { return m_selectedWorkspaceBrowserID; }
    void setSelectedWorkspaceBrowserID(std::optional<QUuid> value);
    const std::optional<QUuid>& selectedWorkspaceTerminalID() const { return m_selectedWorkspaceTerminalID; }
    void setSelectedWorkspaceTerminalID(std::optional<QUuid> value);
    const bool& isDocumentPreviewSelected() const { return m_isDocumentPreviewSelected; }
    void setIsDocumentPreviewSelected(bool value);
    const QMap<QString, FileViewState>& fileStatesByPath() const { return m_fileStatesByPath; }
    void setFileStatesByPath(QMap<QString, FileViewState> value);
    const QMap<QString, DirectoryListingState>& directoryListings() const { return m_directoryListings; }
    void setDirectoryListings(QMap<QString, DirectoryListingState> value);
    const QMap<QString, qint64>& directoryGenerations() const { return m_directoryGenerations; }
    void setDirectoryGenerations(QMap<QString, qint64> value);
    const std::optional<FileLineReveal>& fileLineReveal() const { return m_fileLineReveal; }
    void setFileLineReveal(std::optional<FileLineReveal> value);
    const InspectorTab& inspectorTab() const { return m_inspectorTab; }
    void setInspectorTab(InspectorTab value);
    const bool& isLoading() const { return m_isLoading; }
    void setIsLoading(bool value);
    const bool& isSending() const { return m_isSending; }
    void setIsSending(bool value);
    const bool& isCreatingTask() const { return m_isCreatingTask; }
    void setIsCreatingTask(bool value);
    const QSet<QString>& pendingTaskWorktreeIDs() const { return m_pendingTaskWorktreeIDs; }
    void setPendingTaskWorktreeIDs(QSet<QString> value);
    const QSet<QString>& handingOffChatIds() const { return m_handingOffChatIds; }
    void setHandingOffChatIds(QSet<QString> value);
    const ConnectionState& connection() const { return m_connection; }
    void setConnection(ConnectionState value);
    const std::optional<AppNotice>& notice() const { return m_notice; }
    void setNotice(std::optional<AppNotice> value);
    const std::optional<Worktree>& archivedToast() const { return m_archivedToast; }
    void setArchivedToast(std::optional<Worktree> value);
    const std::optional<QString>& storageError() const { return m_storageError; }
    void setStorageError(std::optional<QString> value);
    const std::optional<QString>& pendingRegistrationToken() const { return m_pendingRegistrationToken; }
    void setPendingRegistrationToken(std::optional<QString> value);
    const std::optional<GitHubStatusResponse>& githubStatus() const { return m_githubStatus; }
    void setGithubStatus(std::optional<GitHubStatusResponse> value);
    const QList<GitHubRepoOption>& githubRepoOptions() const { return m_githubRepoOptions; }
    void setGithubRepoOptions(QList<GitHubRepoOption> value);
    const bool& githubRepoOptionsLoaded() const { return m_githubRepoOptionsLoaded; }
    void setGithubRepoOptionsLoaded(bool value);
    const std::optional<IntegrationStatusResponse>& linearIntegrationStatus() const
    {
        return m_linearIntegrationStatus;
    }
    void setLinearIntegrationStatus(std::optional<IntegrationStatusResponse> value);
    const QMap<QString, PullRequestInfo>& pullRequestsByWorktree() const { return m_pullRequestsByWorktree; }
    void setPullRequestsByWorktree(QMap<QString, PullRequestInfo> value);
    const QMap<QString, PullRequestStatus>& pullRequestStatusByWorktree() const
    {
        return m_pullRequestStatusByWorktree;
    }
    void setPullRequestStatusByWorktree(QMap<QString, PullRequestStatus> value);
    const std::optional<QUuid>& selectedTerminalSessionID() const { return m_selectedTerminalSessionID; }
    void setSelectedTerminalSessionID(std::optional<QUuid> value);
    const std::optional<QString>& selectedPreviewServiceID() const { return m_selectedPreviewServiceID; }
    void setSelectedPreviewServiceID(std::optional<QString> value);
    const PreviewAvailability& previewAvailability() const { return m_previewAvailability; }
    void setPreviewAvailability(PreviewAvailability value);
    const UserPreferences& preferences() const { return m_preferences; }
    void setPreferences(UserPreferences value);
    const std::optional<KeyboardShortcutPreferences>& keyboardShortcutPreferences() const
    {
        return m_keyboardShortcutPreferences;
    }
    void setKeyboardShortcutPreferences(std::optional<KeyboardShortcutPreferences> value);
    const std::optional<PromptSettingsResponse>& promptSettings() const { return m_promptSettings; }
    void setPromptSettings(std::optional<PromptSettingsResponse> value);
    const QSet<QString>& runningGitActionWorktreeIDs() const { return m_runningGitActionWorktreeIDs; }
    void setRunningGitActionWorktreeIDs(QSet<QString> value);
    const std::optional<GitActionOutcome>& gitActionOutcome() const { return m_gitActionOutcome; }
    void setGitActionOutcome(std::optional<GitActionOutcome> value);
    const std::optional<QString>& renamingWorktreeID() const { return m_renamingWorktreeID; }
    void setRenamingWorktreeID(std::optional<QString> value);
    const std::optional<QString>& pendingInviteToken() const { return m_pendingInviteToken; }
    void setPendingInviteToken(std::optional<QString> value);
    const std::optional<QString>& deepLinkNotice() const { return m_deepLinkNotice; }
    void setDeepLinkNotice(std::optional<QString> value);
    const PushRegistrationState& pushRegistration() const { return m_pushRegistration; }
    void setPushRegistration(PushRegistrationState value);
    const QSet<QString>& unreadChatIds() const { return m_unreadChatIds; }
    void setUnreadChatIds(QSet<QString> value);

    // True when a worktree is selected and a git action runs in it.
    bool isSelectedWorktreeRunningGitAction() const;

    // ---- services and session plumbing -----------------------------------------
    bool isDemo() const { return m_isDemo; }
    const ServerOrigin& origin() const { return m_origin; }
    const QString& baseURLString() const { return m_baseURLString; }
    DefaultsStore& defaults() const { return *m_defaults; }
    const std::shared_ptr<CredentialStore>& keychain() const { return m_keychain; }
    const std::shared_ptr<TokenBox>& tokenBox() const { return m_tokenBox; }
    const std::shared_ptr<SessionEpochBox>& epochBox() const { return m_epochBox; }
    const std::shared_ptr<CredentialContext>& credentialContext() const { return m_credentialContext; }
    const std::shared_ptr<const APIClient>& api() const { return m_api; }
    const std::shared_ptr<AuthRoutes>& auth() const { return m_auth; }
    const std::shared_ptr<NativeDeviceProofIdentity>& deviceProof() const { return m_deviceProof; }
    const std::optional<DeviceProofPreparation>& deviceProofPreparation() const { return m_deviceProofPreparation; }
    const std::shared_ptr<ModelEventCache>& eventCache() const { return m_eventCache; }
    bool cacheDegraded() const { return m_cacheDegraded; }
    std::exception_ptr startupError() const { return m_startupError; }
    const std::optional<QString>& deviceToken() const { return m_deviceToken; }
    const PendingMutationMap& pendingMutationIDs() const { return m_pendingMutationIDs; }
    const std::optional<QString>& restoredShellOrgId() const { return m_restoredShellOrgId; }
    void setRestoredShellOrgId(std::optional<QString> orgId) { m_restoredShellOrgId = std::move(orgId); }
    const std::shared_ptr<RealtimeConnection>& realtime() const { return m_realtime; }
    void setRealtime(std::shared_ptr<RealtimeConnection> realtime) { m_realtime = std::move(realtime); }
    QMap<QString, std::shared_ptr<DirectTerminalConnection>>& directTerminals() { return m_directTerminals; }
    const QMap<QString, OptimisticWorktreeWrite>& optimisticWorktreeWrites() const
    {
        return m_optimisticWorktreeWrites;
    }
    const QMap<QString, quint64>& worktreeMutationSequence() const { return m_worktreeMutationSequence; }
    bool navigationRecordScheduled() const { return m_navigationRecordScheduled; }
    QUuid orgRequestID() const { return m_orgRequestID; }
    ModelAreas& areas() const { return *m_areas; }
    const Clock& clock() const { return *m_clock; }

    // Pending routes and callbacks that wait for a signed-in workspace.
    std::optional<PendingCallback> pendingGitHubCallback;
    std::optional<PendingCallback> pendingLinearCallback;
    std::optional<PendingCallback> pendingChannelCallback;
    std::optional<QString> pendingChannelLinkToken;
    // A push notification's route (organisation, worktree, chat) waiting to be opened.
    std::optional<QStringList> pendingPushRoute;
    // An organisation link waiting for its organisation (organisation id first).
    std::optional<QStringList> pendingOrganizationRoute;

    // ---- client configuration ------------------------------------------------
    // Builds a new REST and authentication client for `serverURL` with the
    // current device identity; requests under way keep the clients they began on.
    void configureClients(const QUrl& serverURL);
    // Installs a device identity made by the device-proof preparation and
    // rebuilds the clients with it.
    void installDeviceProof(std::shared_ptr<NativeDeviceProofIdentity> identity);
    // Ends the record of the preparation with that id (the preparation does
    // this when it ends).
    void finishDeviceProofPreparation(const QUuid& preparationId);
    // The device identity, once the running preparation has made one; none
    // when it yields none.
    QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> readyDeviceProof();
    // Loaders for the image caches: (organisation id, object id) → bytes. They
    // hold the model weakly and fail with missing credentials once it is gone.
    std::function<QCoro::Task<QByteArray>(QString, QString)> attachmentImageLoader();
    std::function<QCoro::Task<QByteArray>(QString, QString)> repoIconLoader();

    // ---- session credentials ---------------------------------------------------
    // Origin + "|" + the user id (the loaded user, else the stored one, else "unbound").
    QString credentialScope() const;
    // Files the token of a fresh sign-in; fails with credential persistence,
    // leaving no token in the box.
    void storeSessionToken(const QString& token);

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
    void eraseLocalSession(bool dropPendingMutations, bool keepPendingRoutes);

    // ---- launch and session load ----------------------------------------------
    QCoro::Task<> launch();
    QCoro::Task<> bootstrap(quint64 sessionEpoch, bool useCurrentEpoch);
    SharedTask<bool> deviceProofPreparationTask();
    QCoro::Task<> loadSession(quint64 sessionEpoch);
    void bindCredentialUser(const QString& userId);
    QCoro::Task<> enrollDeviceProof();

    // ---- worktrees -------------------------------------------------------------
    // Merges an authoritative worktree into the list and the selection; returns it.
    Worktree upsertWorktree(const Worktree& worktree);
    quint64 beginOptimisticWorktreeWrite(const Worktree& previous);
    void rollbackOptimisticWorktreeWrite(quint64 token, const QString& worktreeId);
    // Runs `operation` after every mutation queued earlier for the same worktree.
    QCoro::Task<bool> enqueueWorktreeMutation(QString worktreeId, std::function<QCoro::Task<bool>()> operation);
    void bumpPullRequestStatusGeneration(const QString& worktreeId);
    void scheduleNavigationRecord();

    // ---- keyboard shortcuts ------------------------------------------------------
    // Loads the user's shortcut record into `keyboardShortcutPreferences` (not
    // in demo mode, nor without a token); a failure leaves it as it was.
    QCoro::Task<std::optional<KeyboardShortcutPreferences>> loadKeyboardShortcutPreferences();
    // Saves the overrides and keeps the record that comes back; a failure
    // becomes the notice and yields none. Never throws.
    QCoro::Task<std::optional<KeyboardShortcutPreferences>> saveKeyboardShortcutPreferences(
        QMap<QString, ZelmorShortcutBinding> bindings);

Q_SIGNALS:
    void phaseChanged();
    void userChanged();
    void orgsChanged();
    void selectedOrgChanged();
    void orgDetailChanged();
    void homeStatsChanged();
    void reposChanged();
    void workersChanged();
    void worktreesChanged();
    void worktreesLoadedChanged();
    void sidebarEnrichmentGenerationChanged();
    void chatsByWorktreeChanged();
    void historyTrimmedByChatChanged();
    void participantIdsByWorktreeChanged();
    void presenceByChatChanged();
    void selectedSectionChanged();
    void mobileNavigationPathChanged();
    void selectedWorktreeChanged();
    void selectedChatChanged();
    void draftWorktreeIdChanged();
    void openDraftChatWorktreeIdsChanged();
    void isPreparingReviewChanged();
    void reviewDraftWorktreeIdsChanged();
    void draftHandoffChanged();
    void creatingChatWorktreeIdsChanged();
    void snapshotChanged();
    void workspaceFreshnessChanged();
    void documentPreviewsChanged();
    void selectedDocumentPreviewIDChanged();
    void selectedWorkspaceBrowserIDChanged();
    void selectedWorkspaceTerminalIDChanged();
    void isDocumentPreviewSelectedChanged();
    void fileStatesByPathChanged();
    void directoryListingsChanged();
    void directoryGenerationsChanged();
    void fileLineRevealChanged();
    void inspectorTabChanged();
    void isLoadingChanged();
    void isSendingChanged();
    void isCreatingTaskChanged();
    void pendingTaskWorktreeIDsChanged();
    void handingOffChatIdsChanged();
    void connectionChanged();
    void noticeChanged();
    void archivedToastChanged();
    void storageErrorChanged();
    void pendingRegistrationTokenChanged();
    void githubStatusChanged();
    void githubRepoOptionsChanged();
    void githubRepoOptionsLoadedChanged();
    void linearIntegrationStatusChanged();
    void pullRequestsByWorktreeChanged();
    void pullRequestStatusByWorktreeChanged();
    void selectedTerminalSessionIDChanged();
    void selectedPreviewServiceIDChanged();
    void previewAvailabilityChanged();
    void preferencesChanged();
    void keyboardShortcutPreferencesChanged();
    void promptSettingsChanged();
    void runningGitActionWorktreeIDsChanged();
    void gitActionOutcomeChanged();
    void renamingWorktreeIDChanged();
    void pendingInviteTokenChanged();
    void deepLinkNoticeChanged();
    void pushRegistrationChanged();
    void unreadChatIdsChanged();

private:
    QCoro::Task<> performRemoteSignOutTask(
        QString token, std::optional<QString> deviceToken, std::shared_ptr<AuthRoutes> auth, quint64 epoch);
    QCoro::Task<MeResponse> fetchMe();
    QCoro::Task<> applySessionFailure(std::exception_ptr error, quint64 epoch);
    std::shared_ptr<OrgShellPrefetch> startPrefetch(const QString& orgId);
    static QCoro::Task<bool> runQueuedMutation(SharedTask<bool> previous, std::function<QCoro::Task<bool>()> operation);
    double nowSeconds() const;
    void resetRequestGuards();

    // Published fields.
    AppPhase m_phase = AppPhase::launching;
    std::optional<User> m_user {};
    QList<Org> m_orgs {};
    std::optional<Org> m_selectedOrg {};
    std::optional<OrgDetailResponse> m_orgDetail {};
    std::optional<HomeStatsResponse> m_homeStats {};
    QList<Repo> m_repos {};
    QList<WorkerInfo> m_workers {};
    QList<Worktree> m_worktrees {};
    bool m_worktreesLoaded = false;
    qint64 m_sidebarEnrichmentGeneration = 0;
    QMap<QString, QList<Chat>> m_chatsByWorktree {};
    QSet<QString> m_historyTrimmedByChat {};
    QMap<QString, QStringList> m_participantIdsByWorktree {};
    QMap<QString, QList<PresenceUser>> m_presenceByChat {};
    PrimarySection m_selectedSection = PrimarySection::worktrees;
    QList<MobileRoute> m_mobileNavigationPath {};
    std::optional<Worktree> m_selectedWorktree {};
    std::optional<Chat> m_selectedChat {};
    std::optional<QString> m_draftWorktreeId {};
    QSet<QString> m_openDraftChatWorktreeIds {};
    bool m_isPreparingReview = false;
    QSet<QString> m_reviewDraftWorktreeIds {};
    std::optional<DraftHandoffState> m_draftHandoff {};
    QSet<QString> m_creatingChatWorktreeIds {};
    std::optional<SnapshotSummary> m_snapshot {};
    WorkspaceFreshness m_workspaceFreshness = WorkspaceFreshness::live;
    QList<WorkspaceDocumentPreview> m_documentPreviews {};
    std::optional<QString> m_selectedDocumentPreviewID {};
    std::optional<QUuid> m_selectedWorkspaceBrowserID {};
    std::optional<QUuid> m_selectedWorkspaceTerminalID {};
    bool m_isDocumentPreviewSelected = false;
    QMap<QString, FileViewState> m_fileStatesByPath {};
    QMap<QString, DirectoryListingState> m_directoryListings {};
    QMap<QString, qint64> m_directoryGenerations {};
    std::optional<FileLineReveal> m_fileLineReveal {};
    InspectorTab m_inspectorTab = InspectorTab::changes;
    bool m_isLoading = false;
    bool m_isSending = false;
    bool m_isCreatingTask = false;
    QSet<QString> m_pendingTaskWorktreeIDs {};
    QSet<QString> m_handingOffChatIds {};
    ConnectionState m_connection = ConnectionState::offline;
    std::optional<AppNotice> m_notice {};
    std::optional<Worktree> m_archivedToast {};
    std::optional<QString> m_storageError {};
    std::optional<QString> m_pendingRegistrationToken {};
    std::optional<GitHubStatusResponse> m_githubStatus {};
    QList<GitHubRepoOption> m_githubRepoOptions {};
    bool m_githubRepoOptionsLoaded = false;
    std::optional<IntegrationStatusResponse> m_linearIntegrationStatus {};
    QMap<QString, PullRequestInfo> m_pullRequestsByWorktree {};
    QMap<QString, PullRequestStatus> m_pullRequestStatusByWorktree {};
    std::optional<QUuid> m_selectedTerminalSessionID {};
    std::optional<QString> m_selectedPreviewServiceID {};
    PreviewAvailability m_previewAvailability = PreviewAvailability::of(PreviewAvailability::Kind::idle);
    UserPreferences m_preferences { .updatedAt = 0 };
    std::optional<KeyboardShortcutPreferences> m_keyboardShortcutPreferences {};
    std::optional<PromptSettingsResponse> m_promptSettings {};
    QSet<QString> m_runningGitActionWorktreeIDs {};
    std::optional<GitActionOutcome> m_gitActionOutcome {};
    std::optional<QString> m_renamingWorktreeID {};
    std::optional<QString> m_pendingInviteToken {};
    std::optional<QString> m_deepLinkNotice {};
    PushRegistrationState m_pushRegistration = PushRegistrationState::of(PushRegistrationState::Kind::disabled);
    QSet<QString> m_unreadChatIds {};

    // Construction inputs and services.
    bool m_isDemo = false;
    std::shared_ptr<DefaultsStore> m_defaults;
    std::shared_ptr<CredentialStore> m_keychain;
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
    std::shared_ptr<NativeDeviceProofIdentity> m_deviceProof;
    std::optional<DeviceProofPreparation> m_deviceProofPreparation;
    std::shared_ptr<ModelEventCache> m_eventCache;
    std::exception_ptr m_startupError;
    bool m_cacheDegraded = false;
    std::optional<QString> m_deviceToken;
    PendingMutationMap m_pendingMutationIDs;
    std::shared_ptr<RealtimeConnection> m_realtime;
    QMap<QString, std::shared_ptr<DirectTerminalConnection>> m_directTerminals;
    std::optional<DirectTransportFingerprint> m_activeDirectDescriptor;

    // Organisation and selection bookkeeping.
    std::optional<QString> m_restoredShellOrgId;
    std::optional<QString> m_previousChatId;
    QSet<QString> m_sidebarLoadedWorktreeIDs;
    QMap<QString, qint64> m_sidebarEnrichedGeneration;
    QSet<QString> m_locallyWatchedWorktrees;
    QSet<QString> m_prefetchedWorktreeIds;
    QSet<QString> m_subscribedAssistantChatIds;
    std::optional<QDateTime> m_lastActivationReconcileAt;
    bool m_applicationActive = true;
    qint64 m_lifecycleGeneration = 0;
    bool m_navigationRecordScheduled = false;
    PrimarySection m_sectionBeforeSettings = PrimarySection::worktrees;

    // Request guards and revisions.
    QUuid m_orgRequestID;
    QUuid m_worktreeRequestID;
    QUuid m_chatRequestID;
    QUuid m_githubRequestID;
    QUuid m_linearRequestID;
    QUuid m_channelRequestID;
    QUuid m_realtimeReconciliationID;
    QUuid m_pushRegistrationID;
    quint64 m_realtimeRevision = 0;
    QMap<QString, quint64> m_worktreeRevisions;
    QMap<QString, quint64> m_workerRevisions;
    QMap<QString, quint64> m_repoRevisions;
    QMap<QString, qint64> m_pullRequestStatusGenerations;
    QMap<QString, QUuid> m_gitOperationIDs;

    // Optimistic changes and queued mutations.
    quint64 m_optimisticTokenCounter = 0;
    QMap<QString, OptimisticChatStatus> m_optimisticChatStatuses;
    QMap<QString, OptimisticWorktreeWrite> m_optimisticWorktreeWrites;
    QMap<QString, quint64> m_worktreeMutationSequence;
    QMap<QString, SharedTask<bool>> m_pendingWorktreeMutations;
};

} // namespace zelmor
