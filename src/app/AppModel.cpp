#include "app/AppModel.h"

#include "app/AuthClientRoutes.h"
#include "app/CredentialContext.h"
#include "app/DetachedTask.h"
#include "app/DeviceProofSession.h"
#include "app/EventCacheWipe.h"
#include "app/FilesModelHooks.h"
#include "app/LocalFeedModelHooks.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "app/SavedShellModelHooks.h"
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

bool demoRequested(const QStringList& arguments, const QProcessEnvironment& environment)
{
    if (arguments.contains(QStringLiteral("--demo-data")))
        return true;
    return environment.value(QStringLiteral("ZELMOR_DEMO")) == QLatin1String("1");
}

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
    if (!model)
        co_return false;
    // Nothing has stored a token meanwhile: launch has not looked at the box yet.
    if (token)
        tokenBox->replaceIf(std::nullopt, token);
    if (failure)
        recordFailure(failure);
    co_return true;
}

// Waits for the event cache's open; `failed` hears of an open that failed.
QCoro::Task<> watchCacheOpen(QCoro::Task<> opening, std::function<void(std::exception_ptr)> failed)
{
    try {
        co_await std::move(opening);
    } catch (...) {
        failed(std::current_exception());
    }
}

QCoro::Task<bool> nothingToRead()
{
    co_return true;
}

QCoro::Task<QByteArray> downloadFor(QPointer<AppModel> model, QString pattern, QString orgId, QString objectId)
{
    if (!model)
        throw APIError::missingCredentials();
    const std::shared_ptr<const APIClient> api = model->api();
    const QList<QString> identifiers { orgId, objectId };
    RequestPath path = RequestPath::format(pattern, identifiers);
    QByteArray bytes = co_await api->rawRequest(QStringLiteral("GET"), std::move(path), QList<QueryItem>(),
        std::nullopt, std::nullopt, QMap<QString, QString>(), 60);
    co_return bytes;
}

} // namespace

AppModel::AppModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , m_signIn(std::make_unique<SignInArea>(this))
    , m_routes(std::make_unique<PendingRoutesArea>(this))
    , m_workspace(std::make_unique<WorkspaceFrame>())
    , m_scope(std::make_unique<SessionScope>(this))
{
    Q_ASSERT(inputs.defaults);
    m_clock = inputs.clock ? inputs.clock : &SystemClock::shared();
    m_makeAuthClient = inputs.makeAuthClient ? std::move(inputs.makeAuthClient) : AuthClientRoutes::factory(m_clock);
    m_areas = inputs.areas ? std::move(inputs.areas) : std::make_shared<ModelAreas>();
    m_sessionRetryDelay = inputs.sessionRetryDelay;
    m_deleteEventCacheFiles = std::move(inputs.deleteEventCacheFiles);

    // The origin's text for the screens that show it.
    const ServerOrigin origin = inputs.origin ? *inputs.origin : ServerOrigin::shared();
    m_baseURLString = origin.string;

    // Demo mode: given, else from the launch arguments, else from the environment.
    m_launchArguments = inputs.arguments ? *inputs.arguments : QCoreApplication::arguments();
    if (inputs.isDemo) {
        m_isDemo = *inputs.isDemo;
    } else {
        const QProcessEnvironment environment
            = inputs.environment ? *inputs.environment : QProcessEnvironment::systemEnvironment();
        m_isDemo = demoRequested(m_launchArguments, environment);
    }

    // The credential store: one that keeps nothing in demo mode.
    if (m_isDemo)
        m_keychain = std::make_shared<TransientCredentialStore>();
    else if (inputs.credentialStore)
        m_keychain = inputs.credentialStore;
    else
        m_keychain = std::make_shared<KeychainStore>(inputs.keychainService);

    m_defaults = std::move(inputs.defaults);

    // Pending mutations younger than 23 hours; the stored value is not rewritten here.
    if (const auto stored = m_defaults->dataValue(defaults_keys::pendingMutationIDs)) {
        if (const auto decoded = decodePendingMutations(*stored))
            m_pendingMutationIDs = prunePendingMutations(*decoded, nowSeconds());
    }

    m_remoteSignOutOverride = std::move(inputs.remoteSignOutOverride);
    m_networkSession = std::move(inputs.networkSession);
    m_injectedAuthSession = std::move(inputs.injectedAuthSession);
    m_origin = origin;

    m_keychainThread = std::make_shared<KeychainThread>(m_keychain, inputs.keychainAnswerTimeout);
    m_credentialContext = std::make_shared<CredentialContext>(
        m_keychainThread, m_origin, m_defaults->stringValue(defaults_keys::credentialUser(m_origin.string)));

    m_tokenBox = std::make_shared<TokenBox>();
    m_epochBox = std::make_shared<SessionEpochBox>();
    std::exception_ptr startupFailure;

    // The event cache: none in demo mode or when it cannot be opened.
    if (m_isDemo) {
        m_cacheDegraded = true;
    } else if (inputs.eventCache) {
        m_eventCache = std::move(inputs.eventCache);
    } else {
        try {
            if (!inputs.makeEventCache)
                throw std::runtime_error("No chat history cache is available.");
            m_eventCache = inputs.makeEventCache();
        } catch (...) {
            m_eventCache.reset();
            if (!startupFailure)
                startupFailure = std::current_exception();
        }
        if (!m_eventCache)
            m_cacheDegraded = true;
    }
    m_startupError = startupFailure;
    {
        const QPointer<AppModel> self(this);
        m_cacheWipe = std::make_unique<EventCacheWipe>(
            [self]() -> std::shared_ptr<ModelEventCache> { return self ? self->m_eventCache : nullptr; },
            [self]() -> std::optional<QString> {
                const OrganisationModelHooks* organisation
                    = self ? self->m_areaRegistry.find<OrganisationModelHooks>() : nullptr;
                if (!organisation || !organisation->selectedOrg())
                    return std::nullopt;
                return organisation->selectedOrg()->id;
            },
            *m_defaults, *m_clock);
        // A failed erasure is shown as the storage problem until one succeeds.
        connect(m_cacheWipe.get(), &EventCacheWipe::storageErrorChanged, this,
            [this, shown = std::optional<QString>()]() mutable {
                const std::optional<QString> error = m_cacheWipe->storageError();
                if (error)
                    m_signIn->storageError.set(*error);
                else if (shown && m_signIn->storageError() == shown)
                    m_signIn->storageError.set(std::nullopt);
                shown = error;
            });
    }
    if (const auto caching = std::dynamic_pointer_cast<EventCaching>(m_eventCache)) {
        // The cache may still be opening on its own thread: what is asked of
        // it meanwhile waits in its queue. An open that fails leaves the model
        // without a cache, as a cache that failed to open here does, and shows
        // the storage warning at once.
        const QPointer<AppModel> self(this);
        const std::weak_ptr<ModelEventCache> opening = m_eventCache;
        detachTask(watchCacheOpen(caching->opened(), [self, opening](std::exception_ptr failure) {
            if (!self || !self->m_eventCache || opening.lock() != self->m_eventCache)
                return;
            self->m_eventCache.reset();
            self->m_cacheDegraded = true;
            if (!self->m_startupError)
                self->m_startupError = failure;
            self->m_signIn->storageError.set(localizedDescription(failure));
        }));
    }

    // The bearer token, unless a sign-out is still pending (none in demo mode),
    // read on the keychain's thread: the window never waits for the keychain.
    if (!m_isDemo && !m_defaults->boolValue(defaults_keys::signOutPending).value_or(false)) {
        const QPointer<AppModel> self(this);
        m_storedTokenRead = SharedTask<bool>::start(readStoredToken(self, m_keychainThread, m_tokenBox,
            m_credentialContext->bearerAccount(), [self](std::exception_ptr failure) {
                if (self)
                    self->m_startupError = failure;
            }));
    } else {
        m_storedTokenRead = SharedTask<bool>::start(nothingToRead());
    }
    m_signIn->pushRegistration.set(m_defaults->boolValue(defaults_keys::pushNotificationsEnabled).value_or(false)
            ? PushRegistrationState::of(PushRegistrationState::Kind::waitingForToken)
            : PushRegistrationState::of(PushRegistrationState::Kind::disabled));

    m_deviceProofs = std::make_unique<DeviceProofSession>(*this);
    configureClients(m_origin.url);
}

AppModel::~AppModel()
{
    m_sessionRetryCancel.cancel();
}

QCoro::Task<> AppModel::storedTokenRead() const
{
    const SharedTask<bool> read = m_storedTokenRead;
    co_await read.result();
}

double AppModel::nowSeconds() const
{
    return double(m_clock->nowMilliseconds()) / 1000.0;
}

void AppModel::configureClients(const QUrl& serverURL)
{
    APIClient::Configuration configuration;
    configuration.baseURL = serverURL;
    configuration.session = m_networkSession;
    const std::shared_ptr<TokenBox> tokenBox = m_tokenBox;
    const std::shared_ptr<SessionEpochBox> epochBox = m_epochBox;
    const std::shared_ptr<CredentialContext> context = m_credentialContext;
    configuration.tokenProvider = [tokenBox] { return tokenBox->read(); };
    configuration.sessionEpochProvider = [epochBox] { return epochBox->read(); };
    configuration.tokenUpdater = makeTokenUpdater(
        epochBox, context->keychain(), [context] { return context->bearerAccount(); }, tokenBox);
    configuration.deviceProof = m_deviceProofs->deviceProof();
    const QPointer<AppModel> self(this);
    configuration.pendingDeviceProof = [self] { return readyDeviceProofOf(self); };
    configuration.clock = m_clock;
    m_api = std::make_shared<const APIClient>(std::move(configuration));

    m_auth = m_makeAuthClient(serverURL, m_injectedAuthSession, m_deviceProofs->deviceProof());
}

std::function<QCoro::Task<QByteArray>(QString, QString)> AppModel::attachmentImageLoader()
{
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
    return m_signIn->phase();
}

const std::optional<AppNotice>& AppModel::notice() const
{
    return m_signIn->notice();
}

const std::optional<Worktree>& AppModel::archivedToast() const
{
    return m_scope->worktrees.archivedToast();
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

OrganisationModelHooks& AppModel::orgHooks() const
{
    return m_areaRegistry.get<OrganisationModelHooks>();
}

WorkspaceModelHooks* AppModel::workspaceHooks() const
{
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
    return std::dynamic_pointer_cast<EventCaching>(m_eventCache);
}

} // namespace zelmor
