/*
 * Builds the application model's services in a fixed order and gives the rest of the application
 * access to them. The constructor settles demo mode, credentials, event cache and stored token,
 * then makes the API and auth clients. Opening the cache and reading the token carry on after it
 * returns, so the start-up error and the cache can still change. Published fields live in the
 * sign-in, routes and session areas, and the methods here pass reads and writes on to them. Other
 * features are reached through the area registry.
 */
#include "app/AppModel.h"

#include "app/AppModelCore.h"
#include "app/AuthClientRoutes.h"
#include "app/ChatsModelHooks.h"
#include "app/CredentialContext.h"
#include "app/DetachedTask.h"
#include "app/DeviceProofSession.h"
#include "app/EventCacheWipe.h"
#include "app/FilesModelHooks.h"
#include "app/LocalFeedModelHooks.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "app/OrganisationModelHooks.h"
#include "app/PendingRoutesArea.h"
#include "app/SavedShellModelHooks.h"
#include "app/SessionScope.h"
#include "app/SignInArea.h"
#include "app/WorkspaceModelHooks.h"
#include "auth/KeychainStore.h"
#include "auth/KeychainThread.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "auth/TokenRotation.h"
#include "auth/TransientCredentialStore.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "models/cache/EventCaching.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QCoreApplication>
#include <QPointer>

namespace zelmor {

namespace {

// The launch flag is enough by itself; the variable counts only when it is exactly "1", so "true"
// or "0" leaves demo mode off.
bool demoRequested(const QStringList& arguments, const QProcessEnvironment& environment)
{
    if (arguments.contains(QStringLiteral("--demo-data")))
        return true;
    return environment.value(QStringLiteral("ZELMOR_DEMO")) == QLatin1String("1");
}

// A free coroutine with parameters by value: they live in its own frame, so it doesn't depend on
// the lambda that started it. Without a model it answers a null proof.
QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> readyDeviceProofOf(QPointer<AppModel> model)
{
    if (!model)
        co_return std::shared_ptr<NativeDeviceProofProviding>();
    co_return co_await model->deviceProofs().readyDeviceProof();
}

// Reads the bearer token the model starts with on the keychain's thread and
// puts it in the token box; a failure other than an absent token becomes the
// start-up error (ahead of an event-cache failure).
QCoro::Task<bool> readStoredToken(QPointer<AppModel> model, std::shared_ptr<KeychainThread> keychain,
    std::shared_ptr<TokenBox> tokenBox, QString account, std::function<void(std::exception_ptr)> recordFailure)
{
    // Three outcomes: a token, a failure, or neither, when the keychain has no such account. The
    // last is an ordinary start without a token.
    std::optional<QString> token;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> read = keychain->read(account);
        token = co_await std::move(read);
    } catch (const KeychainError& error) {
        if (error.kind() != KeychainError::Kind::notFound)
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have been destroyed during the wait; then neither the box nor the start-up
    // error is touched.
    if (!model)
        co_return false;
    // Nothing has stored a token meanwhile: launch has not looked at the box yet.
    if (token)
        tokenBox->replaceIf(std::nullopt, token);
    if (failure)
        recordFailure(failure);
    // True even when the read failed: the failure has gone to recordFailure, and false means only
    // that the model is gone.
    co_return true;
}

// Waits for the event cache's open; `failed` hears of an open that failed.
QCoro::Task<> watchCacheOpen(QCoro::Task<> opening, std::function<void(std::exception_ptr)> failed)
{
    // The failure is caught here and handed on, so it doesn't leave this detached coroutine.
    try {
        co_await std::move(opening);
    } catch (...) {
        failed(std::current_exception());
    }
}

// Takes the place of the token read when there is none to do, so that storedTokenRead() can be
// awaited in every case.
QCoro::Task<bool> nothingToRead()
{
    co_return true;
}

// The shared body of the two image loaders. It throws missing credentials when the model has gone
// before the request starts.
QCoro::Task<QByteArray> downloadFor(QPointer<AppModel> model, QString pattern, QString orgId, QString objectId)
{
    if (!model)
        throw APIError::missingCredentials();
    // A copy of the pointer, not a reference: it keeps this client alive through the wait even if
    // configureClients replaces it or the model is destroyed.
    const std::shared_ptr<const APIClient> api = model->api();
    const QList<QString> identifiers { orgId, objectId };
    RequestPath path = RequestPath::format(pattern, identifiers);
    QByteArray bytes = co_await api->rawRequest(QStringLiteral("GET"), std::move(path), QList<QueryItem>(),
        std::nullopt, std::nullopt, QMap<QString, QString>(), 60);
    co_return bytes;
}

} // namespace

// The areas are given the model while Core is still empty, so their constructors can't use its
// services. The body fills Core in order of need: clock and defaults first, then keychain and
// boxes, the cache, the token read, device proofs and last the clients.
AppModel::AppModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Core>())
    , m_signIn(std::make_unique<SignInArea>(this))
    , m_routes(std::make_unique<PendingRoutesArea>(this))
    , m_scope(std::make_unique<SessionScope>(this))
{
    // Defaults are the one required input; Q_ASSERT checks them only in builds that have
    // assertions on.
    Q_ASSERT(inputs.defaults);
    // Held by plain pointer, so a clock passed in has to outlive the model. It is set first
    // because the default auth factory and the pruning of pending mutations use it.
    d->clock = inputs.clock ? inputs.clock : &SystemClock::shared();
    d->makeAuthClient = inputs.makeAuthClient ? std::move(inputs.makeAuthClient) : AuthClientRoutes::factory(d->clock);
    d->sessionRetryDelay = inputs.sessionRetryDelay;
    d->deleteEventCacheFiles = std::move(inputs.deleteEventCacheFiles);

    // The origin's text for the screens that show it.
    const ServerOrigin origin = inputs.origin ? *inputs.origin : ServerOrigin::shared();
    d->baseURLString = origin.string;

    // Demo mode: given, else from the launch arguments, else from the environment.
    d->launchArguments = inputs.arguments ? *inputs.arguments : QCoreApplication::arguments();
    // A given value wins either way: false keeps demo mode off even with --demo-data on the
    // command line.
    if (inputs.isDemo) {
        d->isDemo = *inputs.isDemo;
    } else {
        const QProcessEnvironment environment
            = inputs.environment ? *inputs.environment : QProcessEnvironment::systemEnvironment();
        d->isDemo = demoRequested(d->launchArguments, environment);
    }

    // The credential store: one that keeps nothing in demo mode.
    if (d->isDemo)
        d->keychain = std::make_shared<TransientCredentialStore>();
    else if (inputs.credentialStore)
        d->keychain = inputs.credentialStore;
    else
        d->keychain = std::make_shared<KeychainStore>(inputs.keychainService);

    // Moved from here on: later steps have to use d->defaults, not inputs.defaults.
    d->defaults = std::move(inputs.defaults);

    // Pending mutations younger than 23 hours; the stored value is not rewritten here.
    if (const auto stored = d->defaults->dataValue(defaults_keys::pendingMutationIDs)) {
        // Data that doesn't decode is passed over, and the model starts without pending mutations
        // from it.
        if (const auto decoded = decodePendingMutations(*stored))
            d->pendingMutationIDs = prunePendingMutations(*decoded, nowSeconds());
    }

    d->remoteSignOutOverride = std::move(inputs.remoteSignOutOverride);
    d->networkSession = std::move(inputs.networkSession);
    d->injectedAuthSession = std::move(inputs.injectedAuthSession);
    d->origin = origin;

    // Wraps the store chosen above; the credential context and the token read work through this
    // wrapper.
    d->keychainThread = std::make_shared<KeychainThread>(d->keychain, inputs.keychainAnswerTimeout);
    d->credentialContext = std::make_shared<CredentialContext>(
        d->keychainThread, d->origin, d->defaults->stringValue(defaults_keys::credentialUser(d->origin.string)));

    // Both boxes are shared because the API client's callbacks hold them too and may outlive the
    // model.
    d->tokenBox = std::make_shared<TokenBox>();
    d->epochBox = std::make_shared<SessionEpochBox>();
    std::exception_ptr startupFailure;

    // The event cache: none in demo mode or when it cannot be opened.
    if (d->isDemo) {
        // Demo mode counts as degraded but records no error, as nothing failed.
        d->cacheDegraded = true;
    } else if (inputs.eventCache) {
        d->eventCache = std::move(inputs.eventCache);
    } else {
        // A missing factory is turned into an exception, so that it ends like a failed open: no
        // cache, and the reason kept as the start-up error.
        try {
            if (!inputs.makeEventCache)
                throw std::runtime_error("No chat history cache is available.");
            d->eventCache = inputs.makeEventCache();
        } catch (...) {
            d->eventCache.reset();
            if (!startupFailure)
                startupFailure = std::current_exception();
        }
        // Also covers a factory that returned null without throwing.
        if (!d->eventCache)
            d->cacheDegraded = true;
    }
    // Stored before the cache watch and the token read begin, since both may set the start-up
    // error themselves.
    d->startupError = startupFailure;
    {
        const QPointer<AppModel> self(this);
        // The wipe gets functions instead of values, so each use sees the current cache and the
        // organisation selected at that moment.
        d->cacheWipe = std::make_unique<EventCacheWipe>(
            [self]() -> std::shared_ptr<ModelEventCache> { return self ? self->d->eventCache : nullptr; },
            [self]() -> std::optional<QString> {
                const OrganisationModelHooks* organisation
                    = self ? self->m_areaRegistry.find<OrganisationModelHooks>() : nullptr;
                // No organisation area registered, or none selected, both answer "no
                // organisation".
                if (!organisation || !organisation->selectedOrg())
                    return std::nullopt;
                return organisation->selectedOrg()->id;
            },
            *d->defaults, *d->clock);
        // A failed erasure is shown as the storage problem until one succeeds.
        connect(d->cacheWipe.get(), &EventCacheWipe::storageErrorChanged, this,
            [this, shown = std::optional<QString>()]() mutable {
                // `shown` keeps the message this handler published last. When the error ends, the
                // field is cleared only if it still holds that message, so a different storage
                // problem put there since stays visible.
                const std::optional<QString> error = d->cacheWipe->storageError();
                if (error)
                    m_signIn->storageError.set(*error);
                else if (shown && m_signIn->storageError() == shown)
                    m_signIn->storageError.set(std::nullopt);
                shown = error;
            });
    }
    // The cast gives null when there is no cache or when it doesn't offer EventCaching; then there
    // is no opening to watch.
    if (const auto caching = std::dynamic_pointer_cast<EventCaching>(d->eventCache)) {
        // The cache may still be opening on its own thread: what is asked of
        // it meanwhile waits in its queue. An open that fails leaves the model
        // without a cache, as a cache that failed to open here does, and shows
        // the storage warning at once.
        const QPointer<AppModel> self(this);
        // A weak pointer lets the failure handler check that the model still has this same cache,
        // without keeping the cache alive for it.
        const std::weak_ptr<ModelEventCache> opening = d->eventCache;
        detachTask(watchCacheOpen(caching->opened(), [self, opening](std::exception_ptr failure) {
            if (!self || !self->d->eventCache || opening.lock() != self->d->eventCache)
                return;
            // From here on eventCache() returns null, so code that used the cache before has to
            // check again.
            self->d->eventCache.reset();
            self->d->cacheDegraded = true;
            // An earlier error is kept here, while a failed token read overwrites. So the token's
            // failure wins whichever of the two ends first.
            if (!self->d->startupError)
                self->d->startupError = failure;
            self->m_signIn->storageError.set(localizedDescription(failure));
        }));
    }

    // The bearer token, unless a sign-out is still pending (none in demo mode),
    // read on the keychain's thread: the window never waits for the keychain.
    if (!d->isDemo && !d->defaults->boolValue(defaults_keys::signOutPending).value_or(false)) {
        const QPointer<AppModel> self(this);
        // Needs the keychain thread, token box and credential context made above. The read is
        // shared, so several callers can wait for this one result.
        d->storedTokenRead = SharedTask<bool>::start(readStoredToken(self, d->keychainThread, d->tokenBox,
            d->credentialContext->bearerAccount(), [self](std::exception_ptr failure) {
                if (self)
                    self->d->startupError = failure;
            }));
    } else {
        // With a sign-out pending the stored token is not read, so the model starts with an empty
        // token box.
        d->storedTokenRead = SharedTask<bool>::start(nothingToRead());
    }
    // configureClients asks the device-proof session for its proof, so the session has to exist
    // before that call.
    d->deviceProofs = std::make_unique<DeviceProofSession>(*this);
    configureClients(d->origin.url);
}

// ---- services and session plumbing ----

bool AppModel::isDemo() const
{
    return d->isDemo;
}

const QStringList& AppModel::launchArguments() const
{
    return d->launchArguments;
}

const ServerOrigin& AppModel::origin() const
{
    return d->origin;
}

const QString& AppModel::baseURLString() const
{
    return d->baseURLString;
}

DefaultsStore& AppModel::defaults() const
{
    return *d->defaults;
}

const std::shared_ptr<CredentialStore>& AppModel::keychain() const
{
    // Calls on this store run on the caller's thread; the window's thread should go through
    // keychainThread() so as not to wait.
    return d->keychain;
}

const std::shared_ptr<KeychainThread>& AppModel::keychainThread() const
{
    return d->keychainThread;
}

const std::shared_ptr<TokenBox>& AppModel::tokenBox() const
{
    return d->tokenBox;
}

const std::shared_ptr<SessionEpochBox>& AppModel::epochBox() const
{
    return d->epochBox;
}

quint64 AppModel::nextOptimisticToken()
{
    // Counted up before it is returned, so no two calls on this model give the same number.
    return ++d->optimisticTokenCounter;
}

const std::shared_ptr<CredentialContext>& AppModel::credentialContext() const
{
    return d->credentialContext;
}

const std::shared_ptr<const APIClient>& AppModel::api() const
{
    // This refers to the current client, which configureClients replaces. Code that waits in
    // between should copy the pointer, as downloadFor does.
    return d->api;
}

const std::shared_ptr<AuthRoutes>& AppModel::auth() const
{
    return d->auth;
}

DeviceProofSession& AppModel::deviceProofs() const
{
    return *d->deviceProofs;
}

const std::shared_ptr<ModelEventCache>& AppModel::eventCache() const
{
    // Null in demo mode, after a failed open, and from the moment a late open fails.
    return d->eventCache;
}

bool AppModel::cacheDegraded() const
{
    return d->cacheDegraded;
}

std::exception_ptr AppModel::startupError() const
{
    // May still change after construction, until the token read and the cache's open have ended.
    return d->startupError;
}

const PendingMutationMap& AppModel::pendingMutationIDs() const
{
    return d->pendingMutationIDs;
}

const Clock& AppModel::clock() const
{
    return *d->clock;
}

bool AppModel::sessionLoadOwed() const
{
    return d->sessionLoadOwed;
}

EventCacheWipe& AppModel::cacheWipe() const
{
    return *d->cacheWipe;
}

// Defined here, where Core and the area classes are complete types, as destroying their unique_ptr
// members requires. A session retry still waiting is cancelled before those members go.
AppModel::~AppModel()
{
    d->sessionRetryCancel.cancel();
}

QCoro::Task<> AppModel::storedTokenRead() const
{
    // The copy lives in this coroutine's frame, so the wait doesn't reach back into the model. The
    // result is dropped: a failed read shows in startupError().
    const SharedTask<bool> read = d->storedTokenRead;
    co_await read.result();
}

double AppModel::nowSeconds() const
{
    // Keeps the fraction: 1,500 ms gives 1.5.
    return double(d->clock->nowMilliseconds()) / 1000.0;
}

// Makes both clients anew for one server. Apart from the pending device proof, the callbacks hold
// the shared boxes and the credential context directly, so a request under way can go on without
// the model.
void AppModel::configureClients(const QUrl& serverURL)
{
    APIClient::Configuration configuration;
    configuration.baseURL = serverURL;
    configuration.session = d->networkSession;
    const std::shared_ptr<TokenBox> tokenBox = d->tokenBox;
    const std::shared_ptr<SessionEpochBox> epochBox = d->epochBox;
    const std::shared_ptr<CredentialContext> context = d->credentialContext;
    // Read anew each time it is called, so a token that arrives after construction is used without
    // rebuilding the client.
    configuration.tokenProvider = [tokenBox] { return tokenBox->read(); };
    configuration.sessionEpochProvider = [epochBox] { return epochBox->read(); };
    // The account is passed as a function, so it is looked up when a token is stored and not fixed
    // now.
    configuration.tokenUpdater = makeTokenUpdater(
        epochBox, context->keychain(), [context] { return context->bearerAccount(); }, tokenBox);
    // The proof as it stands at this moment. The function below is how the client can wait for one
    // that gets ready later.
    configuration.deviceProof = d->deviceProofs->deviceProof();
    const QPointer<AppModel> self(this);
    configuration.pendingDeviceProof = [self] { return readyDeviceProofOf(self); };
    configuration.clock = d->clock;
    d->api = std::make_shared<const APIClient>(std::move(configuration));

    // The auth client gets only the present proof, with no function to wait for a later one.
    d->auth = d->makeAuthClient(serverURL, d->injectedAuthSession, d->deviceProofs->deviceProof());
}

std::function<QCoro::Task<QByteArray>(QString, QString)> AppModel::attachmentImageLoader()
{
    // The loader may be kept longer than the model; called after that, its task fails with missing
    // credentials. The organisation's id and then the attachment's fill the two places in the
    // path.
    const QPointer<AppModel> self(this);
    return [self](QString orgId, QString attachmentId) {
        return downloadFor(
            self, QStringLiteral("api/orgs/{}/attachments/{}"), std::move(orgId), std::move(attachmentId));
    };
}

std::function<QCoro::Task<QByteArray>(QString, QString)> AppModel::repoIconLoader()
{
    const QPointer<AppModel> self(this);
    return [self](QString orgId, QString repoId) {
        return downloadFor(self, QStringLiteral("api/orgs/{}/repo-icons/{}"), std::move(orgId), std::move(repoId));
    };
}

// ---- published fields -----------------------------------------------------------

const AppPhase& AppModel::phase() const
{
    // Published fields are read by calling them and written with set(), as in the setters further
    // down.
    return m_signIn->phase();
}

const std::optional<AppNotice>& AppModel::notice() const
{
    return m_signIn->notice();
}

const std::optional<QString>& AppModel::deepLinkNotice() const
{
    return m_signIn->deepLinkNotice();
}

const std::optional<QString>& AppModel::storageError() const
{
    return m_signIn->storageError();
}

const std::optional<QString>& AppModel::pendingInviteToken() const
{
    return m_routes->pendingInviteToken();
}

const std::optional<User>& AppModel::user() const
{
    return m_scope->session.user();
}

const UserPreferences& AppModel::preferences() const
{
    return m_scope->session.preferences();
}

const std::optional<KeyboardShortcutPreferences>& AppModel::keyboardShortcutPreferences() const
{
    return m_scope->session.keyboardShortcutPreferences();
}

const bool& AppModel::isLoading() const
{
    return m_scope->session.isLoading();
}

// ---- writes of the core's published fields ------------------------------------------

void AppModel::setPhase(AppPhase phase)
{
    m_signIn->phase.set(phase);
}

void AppModel::setUser(const std::optional<User>& user)
{
    m_scope->session.user.set(user);
}

void AppModel::setPreferences(const UserPreferences& preferences)
{
    m_scope->session.preferences.set(preferences);
}

void AppModel::setKeyboardShortcutPreferences(const std::optional<KeyboardShortcutPreferences>& preferences)
{
    m_scope->session.keyboardShortcutPreferences.set(preferences);
}

void AppModel::setLoading(bool loading)
{
    m_scope->session.isLoading.set(loading);
}

PendingRoutesArea& AppModel::pendingRoutes() const
{
    return *m_routes;
}

OrganisationModelHooks& AppModel::orgHooks() const
{
    // Returns a reference, so the area has to be registered before this is called; where its
    // absence is possible, use find, as the constructor does.
    return m_areaRegistry.get<OrganisationModelHooks>();
}

WorkspaceModelHooks* AppModel::workspaceHooks() const
{
    // Null as long as no such area is registered, so callers have to check.
    return m_areaRegistry.find<WorkspaceModelHooks>();
}

ChatsModelHooks& AppModel::chatsHooks() const
{
    return m_areaRegistry.get<ChatsModelHooks>();
}

LocalFeedModelHooks& AppModel::localFeed() const
{
    return m_areaRegistry.get<LocalFeedModelHooks>();
}

SavedShellModelHooks* AppModel::savedShellHooks() const
{
    return m_areaRegistry.find<SavedShellModelHooks>();
}

std::shared_ptr<EventCaching> AppModel::eventCaching() const
{
    // Null without a cache or when the cache lacks this interface. The result shares ownership, so
    // holding it keeps the cache alive even after the model lets go.
    return std::dynamic_pointer_cast<EventCaching>(d->eventCache);
}

} // namespace zelmor
