#include "app/AppModel.h"

#include "app/AuthClientRoutes.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "auth/KeychainStore.h"
#include "auth/TransientCredentialStore.h"
#include "networking/TokenRotation.h"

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
    co_return co_await model->readyDeviceProof();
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
{
    Q_ASSERT(inputs.defaults);
    m_clock = inputs.clock ? inputs.clock : &SystemClock::shared();
    m_makeAuthClient = inputs.makeAuthClient ? std::move(inputs.makeAuthClient) : AuthClientRoutes::factory(m_clock);
    m_areas = inputs.areas ? std::move(inputs.areas) : std::make_shared<ModelAreas>();
    m_deleteEventCacheFiles = std::move(inputs.deleteEventCacheFiles);

    // Fresh request guards; the origin's text for the screens that show it.
    resetRequestGuards();
    m_pushRegistrationID = QUuid::createUuid();
    m_realtimeReconciliationID = QUuid::createUuid();
    const ServerOrigin origin = inputs.origin ? *inputs.origin : ServerOrigin::shared();
    m_baseURLString = origin.string;

    // Demo mode: given, else from the launch arguments, else from the environment.
    if (inputs.isDemo) {
        m_isDemo = *inputs.isDemo;
    } else {
        const QStringList arguments = inputs.arguments ? *inputs.arguments : QCoreApplication::arguments();
        const QProcessEnvironment environment
            = inputs.environment ? *inputs.environment : QProcessEnvironment::systemEnvironment();
        m_isDemo = demoRequested(arguments, environment);
    }

    // The credential store: one that keeps nothing in demo mode.
    if (m_isDemo)
        m_keychain = std::make_shared<TransientCredentialStore>();
    else if (inputs.credentialStore)
        m_keychain = inputs.credentialStore;
    else
        m_keychain = std::make_shared<KeychainStore>(inputs.keychainService);

    m_defaults = std::move(inputs.defaults);
    m_deviceToken = m_defaults->stringValue(defaults_keys::lastAPNsDeviceToken);

    // Pending mutations younger than 23 hours; the stored value is not rewritten here.
    if (const auto stored = m_defaults->dataValue(defaults_keys::pendingMutationIDs)) {
        if (const auto decoded = decodePendingMutations(*stored))
            m_pendingMutationIDs = prunePendingMutations(*decoded, nowSeconds());
    }

    m_remoteSignOutOverride = std::move(inputs.remoteSignOutOverride);
    m_networkSession = std::move(inputs.networkSession);
    m_injectedAuthSession = std::move(inputs.injectedAuthSession);
    m_origin = origin;

    m_credentialContext = std::make_shared<CredentialContext>(
        m_keychain, m_origin, m_defaults->stringValue(defaults_keys::credentialUser(m_origin.string)));

    // The bearer token, unless a sign-out is still pending.
    std::optional<QString> token;
    std::exception_ptr startupFailure;
    if (!m_defaults->boolValue(defaults_keys::signOutPending).value_or(false)) {
        const QString account = m_credentialContext->bearerAccount();
        try {
            token = m_keychain->read(account);
        } catch (const KeychainError& error) {
            if (error.kind() != KeychainError::Kind::notFound)
                startupFailure = std::current_exception();
        } catch (...) {
            startupFailure = std::current_exception();
        }
    }
    m_tokenBox = std::make_shared<TokenBox>(token);
    m_epochBox = std::make_shared<SessionEpochBox>();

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

    m_pushRegistration = m_defaults->boolValue(defaults_keys::pushNotificationsEnabled).value_or(false)
        ? PushRegistrationState::of(PushRegistrationState::Kind::waitingForToken)
        : PushRegistrationState::of(PushRegistrationState::Kind::disabled);

    configureClients(m_origin.url);
}

AppModel::~AppModel() = default;

double AppModel::nowSeconds() const
{
    return double(m_clock->nowMilliseconds()) / 1000.0;
}

void AppModel::resetRequestGuards()
{
    m_orgRequestID = QUuid::createUuid();
    m_worktreeRequestID = QUuid::createUuid();
    m_chatRequestID = QUuid::createUuid();
    m_githubRequestID = QUuid::createUuid();
    m_linearRequestID = QUuid::createUuid();
    m_channelRequestID = QUuid::createUuid();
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
        epochBox, context->store(), [context] { return context->bearerAccount(); }, tokenBox);
    configuration.deviceProof = m_deviceProof;
    const QPointer<AppModel> self(this);
    configuration.pendingDeviceProof = [self] { return readyDeviceProofOf(self); };
    configuration.clock = m_clock;
    m_api = std::make_shared<const APIClient>(std::move(configuration));

    m_auth = m_makeAuthClient(serverURL, m_injectedAuthSession, m_deviceProof);
}

void AppModel::installDeviceProof(std::shared_ptr<NativeDeviceProofIdentity> identity)
{
    m_deviceProof = std::move(identity);
    configureClients(m_origin.url);
}

void AppModel::finishDeviceProofPreparation(const QUuid& preparationId)
{
    if (m_deviceProofPreparation && m_deviceProofPreparation->id == preparationId)
        m_deviceProofPreparation.reset();
}

QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> AppModel::readyDeviceProof()
{
    if (m_deviceProof)
        co_return m_deviceProof;
    if (!m_deviceProofPreparation)
        co_return std::shared_ptr<NativeDeviceProofProviding>();
    const QPointer<AppModel> self(this);
    const SharedTask<bool> preparation = m_deviceProofPreparation->task;
    co_await preparation.result();
    co_return requireAlive(self)->m_deviceProof;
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

bool AppModel::isSelectedWorktreeRunningGitAction() const
{
    return m_selectedWorktree && m_runningGitActionWorktreeIDs.contains(m_selectedWorktree->id);
}

// ---- published setters ---------------------------------------------------------

void AppModel::setPhase(AppPhase value)
{
    m_phase = std::move(value);
    Q_EMIT phaseChanged();
}

void AppModel::setUser(std::optional<User> value)
{
    m_user = std::move(value);
    Q_EMIT userChanged();
}

void AppModel::setOrgs(QList<Org> value)
{
    m_orgs = std::move(value);
    Q_EMIT orgsChanged();
}

void AppModel::setSelectedOrg(std::optional<Org> value)
{
    m_selectedOrg = std::move(value);
    Q_EMIT selectedOrgChanged();
}

void AppModel::setOrgDetail(std::optional<OrgDetailResponse> value)
{
    m_orgDetail = std::move(value);
    Q_EMIT orgDetailChanged();
}

void AppModel::setHomeStats(std::optional<HomeStatsResponse> value)
{
    m_homeStats = std::move(value);
    Q_EMIT homeStatsChanged();
}

void AppModel::setRepos(QList<Repo> value)
{
    m_repos = std::move(value);
    Q_EMIT reposChanged();
}

void AppModel::setWorkers(QList<WorkerInfo> value)
{
    m_workers = std::move(value);
    Q_EMIT workersChanged();
}

void AppModel::setWorktrees(QList<Worktree> value)
{
    m_worktrees = std::move(value);
    Q_EMIT worktreesChanged();
}

void AppModel::setWorktreesLoaded(bool value)
{
    m_worktreesLoaded = std::move(value);
    Q_EMIT worktreesLoadedChanged();
}

void AppModel::setSidebarEnrichmentGeneration(qint64 value)
{
    m_sidebarEnrichmentGeneration = std::move(value);
    Q_EMIT sidebarEnrichmentGenerationChanged();
}

void AppModel::setChatsByWorktree(QMap<QString, QList<Chat>> value)
{
    m_chatsByWorktree = std::move(value);
    Q_EMIT chatsByWorktreeChanged();
}

void AppModel::setHistoryTrimmedByChat(QSet<QString> value)
{
    m_historyTrimmedByChat = std::move(value);
    Q_EMIT historyTrimmedByChatChanged();
}

void AppModel::setParticipantIdsByWorktree(QMap<QString, QStringList> value)
{
    m_participantIdsByWorktree = std::move(value);
    Q_EMIT participantIdsByWorktreeChanged();
}

void AppModel::setPresenceByChat(QMap<QString, QList<PresenceUser>> value)
{
    m_presenceByChat = std::move(value);
    Q_EMIT presenceByChatChanged();
}

void AppModel::setSelectedSection(PrimarySection value)
{
    m_selectedSection = std::move(value);
    Q_EMIT selectedSectionChanged();
}

void AppModel::setMobileNavigationPath(QList<MobileRoute> value)
{
    m_mobileNavigationPath = std::move(value);
    Q_EMIT mobileNavigationPathChanged();
}

void AppModel::setSelectedWorktree(std::optional<Worktree> value)
{
    m_selectedWorktree = std::move(value);
    Q_EMIT selectedWorktreeChanged();
}

void AppModel::setSelectedChat(std::optional<Chat> value)
{
    m_selectedChat = std::move(value);
    Q_EMIT selectedChatChanged();
}

void AppModel::setDraftWorktreeId(std::optional<QString> value)
{
    m_draftWorktreeId = std::move(value);
    Q_EMIT draftWorktreeIdChanged();
}

void AppModel::setOpenDraftChatWorktreeIds(QSet<QString> value)
{
    m_openDraftChatWorktreeIds = std::move(value);
    Q_EMIT openDraftChatWorktreeIdsChanged();
}

void AppModel::setIsPreparingReview(bool value)
{
    m_isPreparingReview = std::move(value);
    Q_EMIT isPreparingReviewChanged();
}

void AppModel::setReviewDraftWorktreeIds(QSet<QString> value)
{
    m_reviewDraftWorktreeIds = std::move(value);
    Q_EMIT reviewDraftWorktreeIdsChanged();
}

void AppModel::setDraftHandoff(std::optional<DraftHandoffState> value)
{
    m_draftHandoff = std::move(value);
    Q_EMIT draftHandoffChanged();
}

void AppModel::setCreatingChatWorktreeIds(QSet<QString> value)
{
    m_creatingChatWorktreeIds = std::move(value);
    Q_EMIT creatingChatWorktreeIdsChanged();
}

void AppModel::setSnapshot(std::optional<SnapshotSummary> value)
{
    m_snapshot = std::move(value);
    Q_EMIT snapshotChanged();
}

void AppModel::setWorkspaceFreshness(WorkspaceFreshness value)
{
    m_workspaceFreshness = std::move(value);
    Q_EMIT workspaceFreshnessChanged();
}

void AppModel::setDocumentPreviews(QList<WorkspaceDocumentPreview> value)
{
    m_documentPreviews = std::move(value);
    Q_EMIT documentPreviewsChanged();
}

void AppModel::setSelectedDocumentPreviewID(std::optional<QString> value)
{
    m_selectedDocumentPreviewID = std::move(value);
    Q_EMIT selectedDocumentPreviewIDChanged();
}

void AppModel::setSelectedWorkspaceBrowserID(std::optional<QUuid> value)
{
    m_selectedWorkspaceBrowserID = std::move(value);
    Q_EMIT selectedWorkspaceBrowserIDChanged();
}

void AppModel::setSelectedWorkspaceTerminalID(std::optional<QUuid> value)
{
    m_selectedWorkspaceTerminalID = std::move(value);
    Q_EMIT selectedWorkspaceTerminalIDChanged();
}

void AppModel::setIsDocumentPreviewSelected(bool value)
{
    m_isDocumentPreviewSelected = std::move(value);
    Q_EMIT isDocumentPreviewSelectedChanged();
}

void AppModel::setFileStatesByPath(QMap<QString, FileViewState> value)
{
    m_fileStatesByPath = std::move(value);
    Q_EMIT fileStatesByPathChanged();
}

void AppModel::setDirectoryListings(QMap<QString, DirectoryListingState> value)
{
    m_directoryListings = std::move(value);
    Q_EMIT directoryListingsChanged();
}

void AppModel::setDirectoryGenerations(QMap<QString, qint64> value)
{
    m_directoryGenerations = std::move(value);
    Q_EMIT directoryGenerationsChanged();
}

void AppModel::setFileLineReveal(std::optional<FileLineReveal> value)
{
    m_fileLineReveal = std::move(value);
    Q_EMIT fileLineRevealChanged();
}

void AppModel::setInspectorTab(InspectorTab value)
{
    m_inspectorTab = std::move(value);
    Q_EMIT inspectorTabChanged();
}

void AppModel::setIsLoading(bool value)
{
    m_isLoading = std::move(value);
    Q_EMIT isLoadingChanged();
}

void AppModel::setIsSending(bool value)
{
    m_isSending = std::move(value);
    Q_EMIT isSendingChanged();
}

void AppModel::setIsCreatingTask(bool value)
{
    m_isCreatingTask = std::move(value);
    Q_EMIT isCreatingTaskChanged();
}

void AppModel::setPendingTaskWorktreeIDs(QSet<QString> value)
{
    m_pendingTaskWorktreeIDs = std::move(value);
    Q_EMIT pendingTaskWorktreeIDsChanged();
}

void AppModel::setHandingOffChatIds(QSet<QString> value)
{
    m_handingOffChatIds = std::move(value);
    Q_EMIT handingOffChatIdsChanged();
}

void AppModel::setConnection(ConnectionState value)
{
    m_connection = std::move(value);
    Q_EMIT connectionChanged();
}

void AppModel::setNotice(std::optional<AppNotice> value)
{
    m_notice = std::move(value);
    Q_EMIT noticeChanged();
}

void AppModel::setArchivedToast(std::optional<Worktree> value)
{
    m_archivedToast = std::move(value);
    Q_EMIT archivedToastChanged();
}

void AppModel::setStorageError(std::optional<QString> value)
{
    m_storageError = std::move(value);
    Q_EMIT storageErrorChanged();
}

void AppModel::setPendingRegistrationToken(std::optional<QString> value)
{
    m_pendingRegistrationToken = std::move(value);
    Q_EMIT pendingRegistrationTokenChanged();
}

void AppModel::setGithubStatus(std::optional<GitHubStatusResponse> value)
{
    m_githubStatus = std::move(value);
    Q_EMIT githubStatusChanged();
}

void AppModel::setGithubRepoOptions(QList<GitHubRepoOption> value)
{
    m_githubRepoOptions = std::move(value);
    Q_EMIT githubRepoOptionsChanged();
}

void AppModel::setGithubRepoOptionsLoaded(bool value)
{
    m_githubRepoOptionsLoaded = std::move(value);
    Q_EMIT githubRepoOptionsLoadedChanged();
}

void AppModel::setLinearIntegrationStatus(std::optional<IntegrationStatusResponse> value)
{
    m_linearIntegrationStatus = std::move(value);
    Q_EMIT linearIntegrationStatusChanged();
}

void AppModel::setPullRequestsByWorktree(QMap<QString, PullRequestInfo> value)
{
    m_pullRequestsByWorktree = std::move(value);
    Q_EMIT pullRequestsByWorktreeChanged();
}

void AppModel::setPullRequestStatusByWorktree(QMap<QString, PullRequestStatus> value)
{
    m_pullRequestStatusByWorktree = std::move(value);
    Q_EMIT pullRequestStatusByWorktreeChanged();
}

void AppModel::setSelectedTerminalSessionID(std::optional<QUuid> value)
{
    m_selectedTerminalSessionID = std::move(value);
    Q_EMIT selectedTerminalSessionIDChanged();
}

void AppModel::setSelectedPreviewServiceID(std::optional<QString> value)
{
    m_selectedPreviewServiceID = std::move(value);
    Q_EMIT selectedPreviewServiceIDChanged();
}

void AppModel::setPreviewAvailability(PreviewAvailability value)
{
    m_previewAvailability = std::move(value);
    Q_EMIT previewAvailabilityChanged();
}

void AppModel::setPreferences(UserPreferences value)
{
    m_preferences = std::move(value);
    Q_EMIT preferencesChanged();
}

void AppModel::setKeyboardShortcutPreferences(std::optional<KeyboardShortcutPreferences> value)
{
    m_keyboardShortcutPreferences = std::move(value);
    Q_EMIT keyboardShortcutPreferencesChanged();
}

void AppModel::setPromptSettings(std::optional<PromptSettingsResponse> value)
{
    m_promptSettings = std::move(value);
    Q_EMIT promptSettingsChanged();
}

void AppModel::setRunningGitActionWorktreeIDs(QSet<QString> value)
{
    m_runningGitActionWorktreeIDs = std::move(value);
    Q_EMIT runningGitActionWorktreeIDsChanged();
}

void AppModel::setGitActionOutcome(std::optional<GitActionOutcome> value)
{
    m_gitActionOutcome = std::move(value);
    Q_EMIT gitActionOutcomeChanged();
}

void AppModel::setRenamingWorktreeID(std::optional<QString> value)
{
    m_renamingWorktreeID = std::move(value);
    Q_EMIT renamingWorktreeIDChanged();
}

void AppModel::setPendingInviteToken(std::optional<QString> value)
{
    m_pendingInviteToken = std::move(value);
    Q_EMIT pendingInviteTokenChanged();
}

void AppModel::setDeepLinkNotice(std::optional<QString> value)
{
    m_deepLinkNotice = std::move(value);
    Q_EMIT deepLinkNoticeChanged();
}

void AppModel::setPushRegistration(PushRegistrationState value)
{
    m_pushRegistration = std::move(value);
    Q_EMIT pushRegistrationChanged();
}

void AppModel::setUnreadChatIds(QSet<QString> value)
{
    m_unreadChatIds = std::move(value);
    Q_EMIT unreadChatIdsChanged();
}

} // namespace zelmor
