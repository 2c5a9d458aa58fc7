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
class EventCaching;
class DeviceProofSession;
class SessionEpochBox;
class TokenBox;
struct KeyboardShortcutPreferences;
class OrganisationModelHooks;
class ChatsModelHooks;
class WorkspaceModelHooks;
class LocalFeedModelHooks;
class SavedShellModelHooks;
struct MeResponse;
struct User;
struct UserPreferences;

class EventCacheWipe;
class PendingRoutesArea;
class SessionScope;
class SignInArea;

// The session core: launch, sign-in to sign-out, the session epoch, the
// clients, the phase and the notice, with the areas of what outlives a
// session (sign-in, pending links) and of one signed-in session, which are
// made when a session starts and replaced whole when it ends, so nothing of
// one user survives into the next. Every feature's state and operations are
// its area's, registered on the model (`model.area<HomeArea>()`). Lives on
// the GUI thread.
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
    // Pending links (kept over a refused credential, dropped by a sign-out).
    const std::optional<QString>& pendingInviteToken() const;
    // Session.
    const std::optional<User>& user() const;
    const UserPreferences& preferences() const;
    const std::optional<KeyboardShortcutPreferences>& keyboardShortcutPreferences() const;
    const bool& isLoading() const;
    // Everything else a view reads is a feature area's: `model.area<WorktreesArea>()`,
    // `model.area<ChatsArea>()`, `model.area<RealtimeArea>()` and so on (the
    // registry below); the core calls them through their hooks interfaces.

    // ---- services and session plumbing -----------------------------------------
    bool isDemo() const;
    // The arguments the model was launched with.
    const QStringList& launchArguments() const;
    const ServerOrigin& origin() const;
    const QString& baseURLString() const;
    DefaultsStore& defaults() const;
    const std::shared_ptr<CredentialStore>& keychain() const;
    // The keychain's own thread, on which every credential-store call of the model runs.
    const std::shared_ptr<KeychainThread>& keychainThread() const;
    // Ends once the bearer token the model was built with has been read from
    // the keychain (at once in demo mode or while a sign-out is pending);
    // launch awaits it before it looks at the token box. Never fails.
    QCoro::Task<> storedTokenRead() const;
    const std::shared_ptr<TokenBox>& tokenBox() const;
    const std::shared_ptr<SessionEpochBox>& epochBox() const;
    const std::shared_ptr<CredentialContext>& credentialContext() const;
    const std::shared_ptr<const APIClient>& api() const;
    const std::shared_ptr<AuthRoutes>& auth() const;
    // This computer's device identity, its preparation and enrolment.
    DeviceProofSession& deviceProofs() const;
    const std::shared_ptr<ModelEventCache>& eventCache() const;
    bool cacheDegraded() const;
    std::exception_ptr startupError() const;
    const PendingMutationMap& pendingMutationIDs() const;
    // Raises the one counter that every optimistic change (a chat's status, a
    // worktree write) takes its token from, and returns its new value. It only
    // ever grows, over sessions too, so no two changes share a token.
    quint64 nextOptimisticToken();
    // The feature areas: `model.area<HomeArea>()`.
    AreaRegistry& areaRegistry() { return m_areaRegistry; }
    const AreaRegistry& areaRegistry() const { return m_areaRegistry; }
    template <class T> T& area() const { return m_areaRegistry.get<T>(); }
    const Clock& clock() const;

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

    // ---- pending mutations -------------------------------------------------------
    // The client request id for a mutation fingerprint: reused while its
    // record is younger than 23 hours and of the current scope, else new.
    QString clientRequestID(const QString& seed);
    // Removes the record of the mutation with that seed and persists the map.
    void removePendingMutation(const QString& seed);
    // Removes the records of the pending mutation with that client request id and persists the map.
    void removePendingMutationID(const QString& clientRequestId);
    void persistPendingMutations();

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
    bool sessionLoadOwed() const;
    // Takes the owed session load for a run that starts now: it is owed no
    // more and its planned retry is cancelled.
    void takeOwedSessionLoad();
    QCoro::Task<> bindCredentialUser(QString userId);

    // ---- the notice and links -----------------------------------------------------
    // The text of the notice. Writing a text always shows a new notice;
    // writing none clears the notice when there is one.
    std::optional<QString> noticeMessage() const;
    void setNoticeMessage(const std::optional<QString>& message);
    // Clears the information toast of a link.
    void dismissDeepLinkNotice();
    // Drops the pending invitation without accepting it.
    void dismissInvitation();
    void showDeepLinkNotice(const QString& message); // Says why a link waits (for a sign-in).
    // The links and callbacks that wait for a signed-in workspace; replaced by a sign-out.
    PendingRoutesArea& pendingRoutes() const;

    // ---- the core's published fields: each write emits the field's change signal ----
    void setPhase(AppPhase phase); // The screen the app is on.
    void setUser(const std::optional<User>& user); // The signed-in user of the session.
    void setPreferences(const UserPreferences& preferences); // The user's saved preferences.
    void setKeyboardShortcutPreferences(const std::optional<KeyboardShortcutPreferences>& preferences);
    void setLoading(bool loading); // The busy flag of a user-started operation.

    // ---- demo data ------------------------------------------------------------------
    // Puts the whole signed-in demo picture in place; stores nothing and sends nothing.
    void seedDemoState();

    // ---- the event cache's use ---------------------------------------------------------
    // Whether chat history and the shell may be read from and written to the cache now.
    bool canUseEventCache() const;
    // The cache's chat and shell operations, when the cache offers them.
    std::shared_ptr<EventCaching> eventCaching() const;
    // Raised whenever the cache is asked to be erased; a read begun before drops its result.
    quint64 cacheGeneration() const;

    // ---- the event cache's health ---------------------------------------------------
    void markEventCacheHealthy();
    // Keeps the cache out of use for 30 s; shows `storageError` when given.
    void markEventCacheDegraded(const std::optional<QString>& storageError);
    void requestEventCacheWipe();
    // After a failed erasure, once its retry time has passed: erases again.
    void retryOwedCacheWipe();
    // Raises the cache generation without an erasure: reads and writes begun
    // before it belong to a history being left and are not trusted.
    void advanceCacheGeneration();
    // The erasure of the cache on a change of organisation and its health:
    // after a failed erasure the cache stays out of use until one succeeds.
    EventCacheWipe& cacheWipe() const;

Q_SIGNALS:
    void phaseChanged();
    void noticeChanged();
    void storageErrorChanged();
    void deepLinkNoticeChanged();
    void pendingInviteTokenChanged();
    void userChanged();
    void preferencesChanged();
    void keyboardShortcutPreferencesChanged();
    void isLoadingChanged();
    // A session's state has just been replaced with an empty one (sign-out,
    // a refused credential, local erasure): feature areas drop theirs.
    void sessionEnded();

private:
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
    // The saved shell, when the workspace feature's saved shell is registered.
    SavedShellModelHooks* savedShellHooks() const;

    // Construction inputs and services, which outlive sessions (AppModelCore.h);
    // first, so that they outlive the areas.
    struct Core;
    std::unique_ptr<Core> d;
    // The areas.
    std::unique_ptr<SignInArea> m_signIn;
    std::unique_ptr<PendingRoutesArea> m_routes;
    std::unique_ptr<SessionScope> m_scope;
    // Last, so the areas, which hold the model through their ports, go first.
    AreaRegistry m_areaRegistry;
};

} // namespace zelmor
