// Session credentials, pending mutations, sign-in to sign-out, the operation
// wrapper, and the end of a local session.

#include "app/AppModel.h"
#include "app/AppModelCore.h"
#include "app/AssistantModelHooks.h"
#include "app/BrowserModelHooks.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/ChatsModelHooks.h"
#include "app/ComposerDraftsModelHooks.h"
#include "app/CredentialContext.h"
#include "app/DemoSeeding.h"
#include "app/DeviceProofSession.h"
#include "app/LocalFeedModelHooks.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "app/MutationFingerprint.h"
#include "app/NavigationHistory.h"
#include "app/OrganisationModelHooks.h"
#include "app/PendingRoutesArea.h"
#include "app/PushCleanupTombstone.h"
#include "app/RealtimeModelHooks.h"
#include "app/SavedShellModelHooks.h"
#include "app/SessionScope.h"
#include "app/SignInArea.h"
#include "app/TerminalModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "auth/CredentialStore.h"
#include "auth/KeychainThread.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/DefaultsStore.h"
#include "models/cache/EventCaching.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"
#include "platform/PushNotifications.h"

#include <QPointer>

namespace zelmor {

namespace {

// Shown by signIn and signUp while the signOutPending default is set. endLocalSession removes that
// default only after an erasure that met no failure, so a failed clean-up blocks both until a
// later one succeeds.
const QString signOutPendingRefusal
    = QStringLiteral("Local sign-out cleanup is still pending. Try again after it succeeds.");
const QString erasureFailurePrefix = QStringLiteral("Sign out could not erase local data: ");

// The bodies of the wrapped sign-in operations. They hold the model weakly:
// a model that is gone ends them quietly.
QCoro::Task<> signInOperation(QPointer<AppModel> model, QString email, QString password, quint64 epoch)
{
    // The shared pointer keeps this client alive across the wait, even if cancelTwoFactor replaces
    // the model's client in the meantime.
    const std::shared_ptr<AuthRoutes> auth = requireAlive(model)->auth();
    QCoro::Task<SignInResult> call = auth->signIn(std::move(email), std::move(password));
    const SignInResult reply = co_await std::move(call);
    // The model is looked up again because it may have been destroyed during the wait, and a
    // pointer taken before the wait would then dangle.
    AppModel* self = requireAlive(model);
    // The epoch moves whenever a session starts or ends. If sign-in began at epoch 4 and a
    // sign-out made it 5 while the request ran, the late reply is dropped here and its token is
    // not stored.
    if (self->epochBox()->read() != epoch)
        co_return;
    if (reply.twoFactorRequired) {
        // A token that came with it is dropped: the client's cookies carry the pending sign-in.
        self->setPhase(AppPhase::twoFactor);
        co_return;
    }
    // Without a second factor to ask for, a reply must carry a token. One that has neither is
    // reported as an invalid response.
    if (!reply.token)
        throw APIError::invalidResponse();
    QCoro::Task<> start = self->startSessionWithToken(*reply.token);
    co_await std::move(start);
}

QCoro::Task<> signUpOperation(QPointer<AppModel> model, QString name, QString email, QString password, quint64 epoch)
{
    // Follows signInOperation, but the reply is the token itself, so there is no two-factor
    // branch. The same epoch test keeps a late reply from starting a session.
    const std::shared_ptr<AuthRoutes> auth = requireAlive(model)->auth();
    QCoro::Task<QString> call = auth->signUp(std::move(name), std::move(email), std::move(password));
    const QString token = co_await std::move(call);
    AppModel* self = requireAlive(model);
    if (self->epochBox()->read() != epoch)
        co_return;
    QCoro::Task<> start = self->startSessionWithToken(token);
    co_await std::move(start);
}

} // namespace

// ---- session credentials -------------------------------------------------------

QString AppModel::credentialScope() const
{
    // The result is the origin, a bar and a user id. The signed-in user comes first, then the id
    // stored for this origin, then "unbound", so the scope still names the user after the session
    // state is cleared, as long as the stored id remains.
    QString userId;
    if (m_scope->session.user())
        userId = m_scope->session.user()->id;
    else
        userId = d->defaults->stringValue(defaults_keys::credentialUser(d->origin.string))
                     .value_or(QStringLiteral("unbound"));
    return d->origin.string + QLatin1Char('|') + userId;
}

// Saves to the keychain first and fills the token box only once that succeeded. After the wait it
// uses locals alone and never touches the model, which may be gone by then.
QCoro::Task<> AppModel::storeSessionToken(QString token)
{
    const QString account = d->credentialContext->bearerAccount();
    // Held across the wait: the keychain answers on its own thread.
    const std::shared_ptr<TokenBox> tokenBox = d->tokenBox;
    std::exception_ptr failure;
    try {
        QCoro::Task<> save = d->keychainThread->save(token, account);
        co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    // A token that could not be saved must not stay usable in memory, so the box is emptied,
    // including a token from before, and the cause is rethrown as a credential persistence error.
    if (failure) {
        const QString message = localizedDescription(failure);
        tokenBox->write(std::nullopt);
        throw APIError::credentialPersistence(message);
    }
    tokenBox->write(token);
}

// ---- pending mutations and push clean-up ------------------------------------------

QString AppModel::clientRequestID(const QString& seed)
{
    // Gives a repeated request the same identifier: the first call for a seed creates and persists
    // one, and later calls by the same user within the lifetime get it back. Reuse does not renew
    // createdAt, so the lifetime counts from the first call.
    const QString scope = credentialScope();
    const QString key = pendingMutationKey(scope, seed);
    const double now = nowSeconds();
    const auto existing = d->pendingMutationIDs.constFind(key);
    // The comparison is strict: an entry whose age equals the lifetime exactly is already expired.
    // The insert below then replaces it under the same key.
    if (existing != d->pendingMutationIDs.constEnd() && existing->scope == scope
        && now - existing->createdAt < pendingMutationLifetimeSeconds)
        return existing->id;
    const QString id = newClientRequestIdentifier();
    d->pendingMutationIDs.insert(key, PendingMutation { id, now, scope });
    persistPendingMutations();
    return id;
}

void AppModel::removePendingMutation(const QString& seed)
{
    // The key is built from the current scope, so this finds the entry only while the same user is
    // in scope as when clientRequestID made it. The defaults are rewritten only if something was
    // removed.
    if (d->pendingMutationIDs.remove(pendingMutationKey(credentialScope(), seed)) > 0)
        persistPendingMutations();
}

void AppModel::persistPendingMutations()
{
    // An empty table is stored as no value at all, so the defaults hold the key only while there
    // are entries.
    if (d->pendingMutationIDs.isEmpty()) {
        d->defaults->remove(defaults_keys::pendingMutationIDs);
        return;
    }
    d->defaults->setValue(defaults_keys::pendingMutationIDs, encodePendingMutations(d->pendingMutationIDs));
}

// ---- sign-in to sign-out ---------------------------------------------------------

QCoro::Task<> AppModel::startSessionWithToken(QString token)
{
    const QPointer<AppModel> self(this);
    // The token is stored before the epoch advances. If saving throws, the epoch is unchanged, so
    // the performWithNotice call around a sign-in still counts as current and can show the error.
    QCoro::Task<> store = storeSessionToken(token);
    co_await std::move(store);
    if (!self)
        co_return;
    // Advancing makes every operation that captured an earlier epoch stale, including the sign-in
    // that led here.
    const quint64 epoch = d->epochBox->advance();
    QCoro::Task<> load = bootstrap(epoch, false);
    co_await std::move(load);
    // The wrapper around the sign-in cannot clear the busy flag any more: with signIn at epoch 7
    // and this session at 8, its endLoading(true, 7) does nothing. The flag is therefore cleared
    // here, unless a still newer epoch has taken over.
    if (self && d->epochBox->read() == epoch)
        m_scope->session.isLoading.set(false);
}

QCoro::Task<> AppModel::signIn(QString email, QString password)
{
    // A demo model fills itself with sample data and sends no request.
    if (d->isDemo) {
        seedDemoWorkspace(*this);
        co_return;
    }
    // The flag lives in the defaults, so the refusal also holds after a restart. Without it a new
    // session could start while data of the last one is still on disk.
    if (d->defaults->boolValue(defaults_keys::signOutPending).value_or(false)) {
        m_signIn->notice.set(AppNotice::make(signOutPendingRefusal));
        co_return;
    }
    const quint64 epoch = d->epochBox->read();
    const QPointer<AppModel> self(this);
    // The lambda is not a coroutine itself. It copies its captures into the parameters of
    // signInOperation, so the running operation does not depend on the lambda staying alive.
    std::function<QCoro::Task<>()> operation
        = [self, email, password, epoch] { return signInOperation(self, email, password, epoch); };
    QCoro::Task<> wrapped = performWithNotice(true, std::move(operation));
    co_await std::move(wrapped);
}

QCoro::Task<> AppModel::signUp(QString name, QString email, QString password)
{
    if (d->isDemo) {
        seedDemoWorkspace(*this);
        co_return;
    }
    if (d->defaults->boolValue(defaults_keys::signOutPending).value_or(false)) {
        m_signIn->notice.set(AppNotice::make(signOutPendingRefusal));
        co_return;
    }
    // Read before the request starts, so that signUpOperation can tell whether a session began or
    // ended while it waited.
    const quint64 epoch = d->epochBox->read();
    const QPointer<AppModel> self(this);
    std::function<QCoro::Task<>()> operation
        = [self, name, email, password, epoch] { return signUpOperation(self, name, email, password, epoch); };
    QCoro::Task<> wrapped = performWithNotice(true, std::move(operation));
    co_await std::move(wrapped);
}

QCoro::Task<> AppModel::verifyTwoFactor(QString code, bool backup, quint64 epoch)
{
    const QPointer<AppModel> self(this);
    // This has to be the client that made the password request, since its cookies carry the
    // pending sign-in.
    const std::shared_ptr<AuthRoutes> auth = d->auth;
    QCoro::Task<QString> call = auth->verifyTwoFactor(std::move(code), backup);
    const QString token = co_await std::move(call);
    // The caller supplies the epoch it started from, and a code accepted after that epoch has
    // passed starts no session. Errors are not caught here and reach the caller.
    if (!self || d->epochBox->read() != epoch)
        co_return;
    QCoro::Task<> start = startSessionWithToken(token);
    co_await std::move(start);
}

void AppModel::cancelTwoFactor()
{
    // A new client starts with an empty cookie jar: the half-finished login is forgotten.
    d->auth = d->makeAuthClient(d->origin.url, d->injectedAuthSession, d->deviceProofs->deviceProof());
    m_signIn->phase.set(AppPhase::signedOut);
}

QCoro::Task<> AppModel::signOut()
{
    // Operations still under way become stale before anything is erased, so their late results
    // cannot write into the cleared state.
    const quint64 epoch = d->epochBox->advance();
    // Set and synced before the erasure begins. If the program stops halfway, the flag is still
    // there at the next start and sign-in stays refused until the clean-up is complete.
    d->defaults->setValue(defaults_keys::signOutPending, true);
    d->defaults->sync();

    // The token, device token, organisation and client are copied now, because the steps below
    // clear them and the remote sign-out still needs them.
    const std::optional<QString> token = d->tokenBox->read();
    RealtimeModelHooks& realtime = m_areaRegistry.get<RealtimeModelHooks>();
    const std::optional<QString> deviceToken = realtime.deviceToken();
    const std::optional<Org> selectedOrg = orgHooks().selectedOrg();
    const std::shared_ptr<AuthRoutes> auth = d->auth;

    // The tombstone records which device and organisation still have to be unregistered. It is
    // saved before the device token is cleared and removed only when the service confirms the
    // sign-out.
    if (deviceToken && selectedOrg)
        realtime.savePushCleanupTombstone(*deviceToken, selectedOrg->id);
    PushNotifications::shared().disable();
    realtime.setDeviceToken(std::nullopt);
    realtime.setPushRegistration(PushRegistrationState::of(PushRegistrationState::Kind::disabled));

    const QPointer<AppModel> self(this);
    std::exception_ptr erasureError;
    // Both flags are false, so pending mutations and pending routes go too.
    // endSessionIfUnauthorized passes true for both and keeps them.
    QCoro::Task<> erasure = endLocalSession(epoch, false, false);
    try {
        co_await std::move(erasure);
    } catch (...) {
        erasureError = std::current_exception();
    }
    if (!self)
        co_return;

    // Runs detached after the local erasure, so an unreachable service neither delays nor prevents
    // signing out on this computer. It starts even if the epoch has moved on, as the old token
    // still needs ending.
    if (token && !d->isDemo)
        runDetached(performRemoteSignOutTask(*token, deviceToken, auth, epoch), "remote sign-out");

    // A newer epoch owns the phase and the notice from here on.
    if (d->epochBox->read() != epoch)
        co_return;
    // The sign-in screen appears even when the erasure failed. The notice then gives the reason,
    // and the flag still set in the defaults blocks a new sign-in.
    m_signIn->phase.set(AppPhase::signedOut);
    if (erasureError)
        m_signIn->notice.set(AppNotice::make(erasureFailurePrefix + localizedDescription(erasureError)));
}

QCoro::Task<> AppModel::performRemoteSignOutTask(
    QString token, std::optional<QString> deviceToken, std::shared_ptr<AuthRoutes> auth, quint64 epoch)
{
    const QPointer<AppModel> self(this);
    const std::function<QCoro::Task<>(QString)> signOutOverride = d->remoteSignOutOverride;
    // The override, when set, stands in for the service call and gets the token alone, without the
    // device token.
    QCoro::Task<> call = signOutOverride ? signOutOverride(token) : auth->signOut(token, deviceToken);
    try {
        co_await std::move(call);
    } catch (...) {
        // The service was not told; the tombstone stays for the push code to flush.
        co_return;
    }
    // Reached only after the call succeeded. If another epoch has begun meanwhile, the tombstone
    // is left alone, since it may no longer be the one saved by this sign-out.
    if (self && d->epochBox->read() == epoch)
        m_areaRegistry.get<RealtimeModelHooks>().clearPushCleanupTombstone(deviceToken);
}

// ---- the operation wrapper ---------------------------------------------------------

QCoro::Task<> AppModel::performWithNotice(bool showsLoading, std::function<QCoro::Task<>()> operation)
{
    // Runs an operation and turns its failure into a notice instead of throwing, so callers cannot
    // learn from an exception that it failed. The epoch taken here decides whether the outcome may
    // still touch the screen.
    const quint64 epoch = d->epochBox->read();
    if (showsLoading && !m_scope->session.isLoading())
        m_scope->session.isLoading.set(true);
    if (m_signIn->notice())
        m_signIn->notice.set(std::nullopt);

    const QPointer<AppModel> self(this);
    // The exception is kept for later because C++ does not allow co_await inside a catch handler,
    // and ending the session has to be awaited.
    std::exception_ptr failure;
    QCoro::Task<> running = operation();
    try {
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        if (const auto apiError = asAPIError(failure)) {
            if (d->epochBox->read() == epoch) {
                // A refused credential ends the session and sets its own notice. Other API errors
                // come back as not handled and are shown below.
                QCoro::Task<bool> ending = endSessionIfUnauthorized(failure, epoch);
                const bool handled = co_await std::move(ending);
                if (!self)
                    co_return;
                if (!handled && d->epochBox->read() == epoch)
                    m_signIn->notice.set(AppNotice::make(apiError->errorDescription()));
            }
        } else if (!isCancellationError(failure) && d->epochBox->read() == epoch) {
            // Other errors show their own text. Cancellations stay silent, as do failures that
            // belong to an earlier epoch.
            m_signIn->notice.set(AppNotice::make(localizedDescription(failure)));
        }
    }
    endLoading(showsLoading, epoch);
}

void AppModel::endLoading(bool showsLoading, quint64 epoch)
{
    // A changed epoch means the busy flag now belongs to another session, so an old operation must
    // not clear it.
    if (showsLoading && m_scope->session.isLoading() && d->epochBox->read() == epoch)
        m_scope->session.isLoading.set(false);
}

// Returns true when the caller has nothing left to report: the session was ended here, or the
// epoch had already moved on. False means the epoch is current and the error is not a refused
// credential.
QCoro::Task<bool> AppModel::endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch)
{
    const auto apiError = asAPIError(error);
    if (d->epochBox->read() != epoch || !apiError || !isRefusedCredential(*apiError))
        co_return d->epochBox->read() != epoch;

    // Takes the same steps as signOut, in the same order, but makes no remote call and keeps
    // pending mutations and routes.
    const quint64 newEpoch = d->epochBox->advance();
    d->defaults->setValue(defaults_keys::signOutPending, true);
    d->defaults->sync();
    const QPointer<AppModel> self(this);
    std::exception_ptr erasureError;
    QCoro::Task<> erasure = endLocalSession(newEpoch, true, true);
    try {
        co_await std::move(erasure);
    } catch (...) {
        erasureError = std::current_exception();
    }
    if (self && d->epochBox->read() == newEpoch) {
        m_signIn->phase.set(AppPhase::signedOut);
        // There is room for one notice, and an erasure failure takes precedence over the refused
        // credential, because it is what keeps the next sign-in blocked.
        m_signIn->notice.set(AppNotice::make(localizedDescription(erasureError ? erasureError : error)));
    }
    co_return true;
}

// ---- end of a local session ----------------------------------------------------------

QCoro::Task<> AppModel::endLocalSession(quint64 epoch, bool keepPendingMutations, bool keepPendingRoutes)
{
    // Erases memory first and disk second, and throws one LocalErasureError for all disk failures
    // together. Each wait is followed by a check that the model still exists, because d and the
    // members are used again afterwards.
    if (d->epochBox->read() != epoch)
        co_return;
    const QPointer<AppModel> self(this);

    // Connections first.
    QCoro::Task<> stopping = m_areaRegistry.get<RealtimeModelHooks>().stopRealtimeClient();
    co_await std::move(stopping);
    if (!self)
        co_return;
    if (d->epochBox->read() != epoch)
        co_return;

    d->tokenBox->write(std::nullopt);
    // The first flag is inverted on the way: eraseLocalSession asks whether to drop mutations,
    // this function whether to keep them. The false, false of signOut arrives as true, false.
    eraseLocalSession(!keepPendingMutations, keepPendingRoutes);

    // Then what rests on disk, collecting every failure.
    QStringList failures;
    // Every device key of the origin goes, also one that this run never loaded.
    QCoro::Task<QStringList> keyRemoval = d->deviceProofs->deleteDeviceProofKeys();
    failures << co_await std::move(keyRemoval);
    if (!self)
        co_return;
    // The loaded proof and the enrolment mark go even if a key could not be deleted. That failure
    // is already in the list and will still be thrown.
    d->deviceProofs->dropDeviceProof();
    d->defaults->remove(defaults_keys::deviceProofEnrolled(d->origin.string));
    try {
        const std::shared_ptr<CredentialContext> context = d->credentialContext;
        QCoro::Task<> removal = context->deleteTokens();
        co_await std::move(removal);
    } catch (...) {
        failures << localizedDescription(std::current_exception());
    }
    if (!self)
        co_return;
    // Must stay after eraseLocalSession, which finds the mutations to drop through this stored
    // user. Removed earlier, the scope would end in "unbound" and the user's entries would be left
    // behind.
    d->defaults->remove(defaults_keys::credentialUser(d->origin.string));

    std::shared_ptr<ModelEventCache> cache = d->eventCache;
    bool unopenableCacheDeleted = false;
    // A cache still opening is waited for; one whose open fails is treated
    // as one that could not be opened at all.
    if (const auto caching = std::dynamic_pointer_cast<EventCaching>(cache)) {
        try {
            QCoro::Task<> opening = caching->opened();
            co_await std::move(opening);
        } catch (...) {
            // Only the local pointer is reset, which sends the code below into the branch for a
            // cache that could not be opened.
            cache.reset();
        }
        if (!self)
            co_return;
    }
    bool cacheErased = false;
    if (cache) {
        try {
            co_await cache->eraseAll();
            cacheErased = true;
        } catch (...) {
            failures << localizedDescription(std::current_exception());
        }
        if (!self)
            co_return;
    } else if (!d->isDemo) {
        // The cache could not be opened: its files are deleted directly, so a
        // cache that stays unopenable does not keep the sign-out pending for ever.
        if (d->deleteEventCacheFiles) {
            try {
                d->deleteEventCacheFiles();
                unopenableCacheDeleted = true;
            } catch (...) {
                failures << localizedDescription(std::current_exception());
            }
        } else if (d->startupError) {
            // With no way to delete the files, the start-up error counts as an erasure failure, so
            // the sign-out stays pending.
            failures << localizedDescription(d->startupError);
        }
    }
    // What the user typed that the service does not hold goes with the
    // cached history: the pull-request drafts kept on this computer.
    const QString drafts = defaults_keys::pullRequestDrafts(d->origin.string);
    for (const QString& key : d->defaults->keys()) {
        if (key.startsWith(drafts))
            d->defaults->remove(key);
    }
    if (d->epochBox->read() != epoch)
        co_return;

    // The cache took the erasure: a failure it had before (a write that
    // failed) is over, and the sign-in screen no longer reports it.
    if (cacheErased)
        markEventCacheHealthy();
    // Thrown after the cache is marked healthy, as a keychain failure says nothing against the
    // cache, but before the pending flag is removed.
    if (!failures.isEmpty())
        throw LocalErasureError(failures);
    if (unopenableCacheDeleted) {
        // The files the cache could not be opened from are gone, and with them
        // the storage problem: the sign-in screen no longer reports it.
        d->startupError = nullptr;
        if (m_signIn->storageError())
            m_signIn->storageError.set(std::nullopt);
    }
    // Reached only with no failure and an unchanged epoch. The flag goes after all the erasing is
    // done, as its absence is what lets signIn and signUp proceed.
    d->defaults->remove(defaults_keys::signOutPending);
    d->defaults->remove(defaults_keys::eventCacheOrg);
    d->defaults->sync();
}

// Clears what the session holds in memory and never suspends, so no other coroutine of this thread
// can resume in between unless a signal handler runs the event loop.
void AppModel::eraseLocalSession(bool dropPendingMutations, bool keepPendingRoutes)
{
    // A session load owed to the ended session is owed no more.
    cancelSessionRetry();
    d->sessionLoadOwed = false;
    d->sessionRetryFailures = 0;

    // What other areas own closes while the session's state is still there.
    if (BrowserModelHooks* browsers = m_areaRegistry.find<BrowserModelHooks>())
        browsers->closeWorkspaceBrowsers();
    if (TerminalModelHooks* terminals = m_areaRegistry.find<TerminalModelHooks>())
        terminals->clearPendingTerminalFrames();
    m_areaRegistry.get<ChatHistoryModelHooks>().clearChatState();

    // The session's areas go as a whole; the fresh ones announce every field.
    // Operations of the old areas that are still suspended find them gone.
    const std::unique_ptr<SessionScope> ended = std::exchange(m_scope, std::make_unique<SessionScope>(this));
    // The old scope is held in ended until this function returns, so its areas outlive all the
    // resets below.
    chatsHooks().replaceSessionChats();
    m_scope->announceAll();
    m_areaRegistry.get<WorktreesModelHooks>().resetSession();
    m_areaRegistry.get<RealtimeModelHooks>().resetSession();
    orgHooks().resetSession();
    chatsHooks().resetSession();
    // The navigation history records the cleared worktree selection, then the cleared chat.
    scheduleNavigationRecordOn(workspaceHooks());
    scheduleNavigationRecordOn(workspaceHooks());

    // Areas looked up with find may be absent and are then skipped.
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->clearParkedDrafts();
    m_areaRegistry.get<WorktreesModelHooks>().clearSnapshotState();
    localFeed().closeLocalWorkerSessions();
    if (SavedShellModelHooks* shell = savedShellHooks())
        shell->resetSession();
    if (WorkspaceModelHooks* workspace = workspaceHooks())
        workspace->navigationHistory().clear();
    if (AssistantModelHooks* assistant = m_areaRegistry.find<AssistantModelHooks>())
        assistant->resetAssistant();
    if (TerminalModelHooks* terminals = m_areaRegistry.find<TerminalModelHooks>())
        terminals->resetTerminalSessions();

    if (dropPendingMutations) {
        // The user is gone by now, so the scope is the stored user's.
        const QString scope = credentialScope();
        // Only entries of this scope go. With entries for users u1 and u2 of one origin and u1
        // stored, those of u2 survive and are persisted again.
        for (auto it = d->pendingMutationIDs.begin(); it != d->pendingMutationIDs.end();) {
            if (it->scope == scope)
                it = d->pendingMutationIDs.erase(it);
            else
                ++it;
        }
        persistPendingMutations();
    }

    if (!keepPendingRoutes) {
        m_routes = std::make_unique<PendingRoutesArea>(this);
        m_routes->announceAll();
    }

    m_areaRegistry.get<RealtimeModelHooks>().cancelOrgRefreshTasks();
    Q_EMIT sessionEnded();
}

} // namespace zelmor
