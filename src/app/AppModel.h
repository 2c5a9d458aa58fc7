#pragma once

#include "app/ModelPorts.h"
#include "app/ModelValueTypes.h"
#include "app/PendingMutation.h"
#include "app/SharedTask.h"
#include "networking/ServerOrigin.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QUuid>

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
class DefaultsStore;
class HttpTransport;
class NativeDeviceProofIdentity;
class SessionEpochBox;
class TokenBox;
struct KeyboardShortcutPreferences;
struct MeResponse;
struct PresenceUser;
struct User;
struct UserPreferences;

class ModelAccess;
class PendingRoutesArea;
class SessionScope;
class SignInArea;
class WorkspaceArea;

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

    // ---- published fields, by area -----------------------------------------------
    // Sign-in (outlives a session).
    const AppPhase& phase() const;
    const std::optional<AppNotice>& notice() const;
    const std::optional<QString>& storageError() const;
    const PushRegistrationState& pushRegistration() const;
    // Pending links (kept over a refused credential, dropped by a sign-out).
    const std::optional<QString>& pendingInviteToken() const;
    // Session.
    const std::optional<User>& user() const;
    const UserPreferences& preferences() const;
    const std::optional<KeyboardShortcutPreferences>& keyboardShortcutPreferences() const;
    const bool& isLoading() const;
    const ConnectionState& connection() const;
    // Organisation.
    const QList<Org>& orgs() const;
    const std::optional<Org>& selectedOrg() const;
    const std::optional<OrgDetailResponse>& orgDetail() const;
    const QList<Repo>& repos() const;
    const QList<WorkerInfo>& workers() const;
    const WorkspaceFreshness& workspaceFreshness() const;
    // Worktrees.
    const QList<Worktree>& worktrees() const;
    const bool& worktreesLoaded() const;
    const std::optional<Worktree>& selectedWorktree() const;
    // Chats.
    const QMap<QString, QList<Chat>>& chatsByWorktree() const;
    const std::optional<Chat>& selectedChat() const;
    const QMap<QString, QStringList>& participantIdsByWorktree() const;
    const QMap<QString, QList<PresenceUser>>& presenceByChat() const;
    const bool& isSending() const;
    // Workspace frame (outlives a session); the views pick the section and the inspector tab.
    const PrimarySection& selectedSection() const;
    void setSelectedSection(PrimarySection value);
    const InspectorTab& inspectorTab() const;
    void setInspectorTab(InspectorTab value);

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
    ModelAreas& areas() const { return *m_areas; }
    const Clock& clock() const { return *m_clock; }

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
    // Replaces the session's areas with fresh ones (and the pending links
    // unless they are kept), after the other areas have closed what they own.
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
    void scheduleNavigationRecord();

    // ---- task lists (sidebar, home) ----------------------------------------------
    const std::optional<QString>& renamingWorktreeID() const;
    void setRenamingWorktreeID(std::optional<QString> worktreeId);
    const QSet<QString>& unreadChatIds() const;
    const QSet<QString>& pendingTaskWorktreeIDs() const;
    const int& sidebarEnrichmentGeneration() const;
    // The views that return to the home list clear the task and chat selection.
    void setSelectedWorktree(std::optional<Worktree> worktree);
    void setSelectedChat(std::optional<Chat> chat);
    // Makes the worktree the selected task and its section the one shown.
    QCoro::Task<> selectWorktree(Worktree worktree);
    bool canArchive(const Worktree& worktree) const;
    QCoro::Task<bool> archiveWorktree(Worktree worktree);
    QCoro::Task<bool> restoreWorktree(Worktree worktree);
    // Ends rename mode; applies a trimmed, changed name at once and sends it.
    QCoro::Task<> renameWorktree(Worktree worktree, QString proposedName);
    // Moves the repository at `from` so that it ends at `to` and saves the order.
    void moveRepository(int from, int to);
    QCoro::Task<> enrichSidebarWorktree(Worktree worktree);
    // The task's id, "|" and the enrichment generation.
    QString listMemoKey(const Worktree& worktree) const;

Q_SIGNALS:
    void phaseChanged();
    void noticeChanged();
    void storageErrorChanged();
    void pushRegistrationChanged();
    void pendingInviteTokenChanged();
    void userChanged();
    void preferencesChanged();
    void keyboardShortcutPreferencesChanged();
    void isLoadingChanged();
    void connectionChanged();
    void orgsChanged();
    void selectedOrgChanged();
    void orgDetailChanged();
    void reposChanged();
    void workersChanged();
    void workspaceFreshnessChanged();
    void worktreesChanged();
    void worktreesLoadedChanged();
    void selectedWorktreeChanged();
    void chatsByWorktreeChanged();
    void selectedChatChanged();
    void participantIdsByWorktreeChanged();
    void presenceByChatChanged();
    void isSendingChanged();
    void selectedSectionChanged();
    void inspectorTabChanged();
    void renamingWorktreeIDChanged();
    void unreadChatIdsChanged();
    void pendingTaskWorktreeIDsChanged();
    void sidebarEnrichmentGenerationChanged();

private:
    friend class ModelAccess;

    QCoro::Task<> performRemoteSignOutTask(
        QString token, std::optional<QString> deviceToken, std::shared_ptr<AuthRoutes> auth, quint64 epoch);
    QCoro::Task<MeResponse> fetchMe();
    QCoro::Task<> applySessionFailure(std::exception_ptr error, quint64 epoch);
    std::shared_ptr<OrgShellPrefetch> startPrefetch(const QString& orgId);
    double nowSeconds() const;

    // The areas.
    std::unique_ptr<SignInArea> m_signIn;
    std::unique_ptr<PendingRoutesArea> m_routes;
    std::unique_ptr<WorkspaceArea> m_workspace;
    std::unique_ptr<SessionScope> m_scope;

    // Construction inputs and services; they outlive sessions.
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
    // Optimistic write tokens count on across sessions, so a late rollback of
    // an earlier session can never match a write of the current one.
    quint64 m_optimisticTokenCounter = 0;
};

} // namespace zelmor
