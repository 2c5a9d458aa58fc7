/*
 * Holds what the views show of the selected organisation's GitHub, Linear and chat-channel
 * integrations, and loads or changes it through the API client. An operation that calls the
 * service notes the session epoch first and, after each await that its later steps depend on,
 * checks that the area still exists and the answer still applies. Accepted answers go through
 * setGitHub, setLinear and setChannels, which store a value and signal only when it differs. A
 * change of organisation or the end of the session swaps the whole state through replaceState.
 * Demo mode is answered locally, without a request. Separately, awaitTurn and endTurn line up
 * saves of the same document.
 */
#include "features/orgadmin/OrganizationAdminArea.h"

#include "app/ModelErrors.h"
#include "app/ModelHelpers.h"
#include "features/orgadmin/OrgAdminSupport.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"

#include <QCoro/QCoroSignal>

namespace zelmor {

using orgadmin::settle;

// The two special names match the raw value exactly, case included. Other values are lowered
// first, so "MY chat" becomes "My Chat". Only white space starts a new word: "foo-bar" gives
// "Foo-bar".
QString channelProviderDisplayName(const ChannelProvider& provider)
{
    if (provider.rawValue == QLatin1String("slack"))
        return QStringLiteral("Slack");
    if (provider.rawValue == QLatin1String("teams"))
        return QStringLiteral("Microsoft Teams");
    QString name = provider.rawValue.toLower();
    bool startOfWord = true;
    for (QChar& c : name) {
        if (c.isSpace()) {
            startOfWord = true;
            continue;
        }
        if (startOfWord)
            c = c.toUpper();
        // Cleared after any non-space character, even one with no upper case, so "3com" stays
        // "3com".
        startOfWord = false;
    }
    return name;
}

// Works for a digest of any length; an empty one gives an empty list.
QStringList hexByteStrings(const QByteArray& digest)
{
    QStringList bytes;
    bytes.reserve(digest.size());
    // The step through uchar matters where char is signed: byte 0xA5 would otherwise widen to
    // 0xFFFFFFA5 and print eight digits. The field width of 2 with a zero fill turns 0x0A into
    // "0a".
    for (const char byte : digest)
        bytes.append(QStringLiteral("%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')));
    return bytes;
}

// Returns a copy of the first match, so the caller may keep it after the state is replaced.
std::optional<ChannelInstallation> ChannelSettingsState::installation(const ChannelProvider& provider) const
{
    for (const ChannelInstallation& entry : installations) {
        if (entry.provider == provider)
            return entry;
    }
    return std::nullopt;
}

OrganizationAdminArea::OrganizationAdminArea(std::unique_ptr<OrgAdminPorts> ports, QObject* parent)
    : OrgAdminModelHooks(parent)
    , m_ports(std::move(ports))
{
    // Remembering the organisation already selected keeps a later change signal for that same
    // organisation from wiping what has been loaded.
    if (const std::optional<Org> org = m_ports->selectedOrg())
        m_stateOrgId = org->id;
    // The end of a session drops everything, including the registration token and the device list
    // that survive a switch of organisation. Clearing the id makes the next selection count as a
    // change, even if it is the same organisation.
    connect(m_ports.get(), &OrgAdminPorts::sessionEnded, this, [this] {
        m_stateOrgId.clear();
        replaceState(State {}, false);
    });
    connect(m_ports.get(), &OrgAdminPorts::selectedOrgChanged, this, [this] {
        const std::optional<Org> org = m_ports->selectedOrg();
        // An empty id stands for no selection, so deselecting also clears the organisation's
        // fields.
        const QString orgId = org ? org->id : QString();
        // The signal can arrive without a different organisation being selected; the loaded state
        // must then stay.
        if (orgId == m_stateOrgId)
            return;
        m_stateOrgId = orgId;
        replaceState(State {}, true);
    });
}

OrganizationAdminArea::~OrganizationAdminArea() = default;

// Installs a new state and signals each published field that differs. The request ids are replaced
// too: a default State holds null ids, so an answer still under way that compares its request id
// is dropped, even if the user switches from one organisation to another and back before it
// arrives.
void OrganizationAdminArea::replaceState(State state, bool keepSessionFields)
{
    if (keepSessionFields) {
        state.pendingRegistrationToken = m_state.pendingRegistrationToken;
        state.nativeDevices = m_state.nativeDevices;
    }
    // The swap comes before the first signal, so a slot that reads several fields sees the new
    // state as a whole and never a mix of two organisations.
    const State old = std::exchange(m_state, std::move(state));
    if (old.githubStatus != m_state.githubStatus)
        emit githubStatusChanged();
    // The list and its loaded flag share one signal: an empty list that has just become loaded is
    // a change for views too.
    if (old.githubRepoOptions != m_state.githubRepoOptions
        || old.githubRepoOptionsLoaded != m_state.githubRepoOptionsLoaded)
        emit githubRepoOptionsChanged();
    if (old.linearIntegrationStatus != m_state.linearIntegrationStatus)
        emit linearIntegrationStatusChanged();
    if (!(old.channelSettings == m_state.channelSettings))
        emit channelSettingsChanged();
    if (old.pendingRegistrationToken != m_state.pendingRegistrationToken)
        emit pendingRegistrationTokenChanged();
    if (old.nativeDevices != m_state.nativeDevices)
        emit nativeDevicesChanged();
    if (old.promptSettings != m_state.promptSettings)
        emit promptSettingsChanged();
    if (old.mobileNavigationPath != m_state.mobileNavigationPath)
        emit mobileNavigationPathChanged();
}

void OrganizationAdminArea::setMobileNavigationPath(QList<MobileRoute> path)
{
    if (path == m_state.mobileNavigationPath)
        return;
    m_state.mobileNavigationPath = std::move(path);
    emit mobileNavigationPathChanged();
}

void OrganizationAdminArea::clearPendingRegistrationToken()
{
    if (!m_state.pendingRegistrationToken)
        return;
    m_state.pendingRegistrationToken.reset();
    emit pendingRegistrationTokenChanged();
}

// Both parts are needed. The epoch rejects an answer from an earlier session even if the same
// organisation is selected again, and the id rejects one for an organisation that has since been
// left. No selection counts as not current.
bool OrganizationAdminArea::isCurrent(quint64 epoch, const QString& orgId) const
{
    const std::optional<Org> org = m_ports->selectedOrg();
    return m_ports->sessionEpoch() == epoch && org && org->id == orgId;
}

// A ticket queue per document. With turns at 3 and serving at 1, ticket 1 is running and ticket 2
// waits; a new caller takes ticket 3, raises turns to 4 and goes on once two more turns have
// ended. Each caller that gets through must call endTurn once, or the tickets behind it wait
// forever. The name is taken by value because the coroutine outlives the call.
QCoro::Task<> OrganizationAdminArea::awaitTurn(QString document)
{
    // The ticket is taken before any suspension, so callers are served in the order of their
    // calls.
    const int ticket = m_documentTurns.value(document, 0);
    m_documentTurns.insert(document, ticket + 1);
    // Each waiting step is resumed once per ended turn, from the event loop.
    // (Awaiting the change signal itself is unsafe here: two turns ending
    // before the loop runs would deliver a queued resumption to a wait that
    // the first one already ended.)
    struct TurnEnded {
        QList<std::coroutine_handle<>>* waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { waiters->append(handle); }
        void await_resume() const noexcept { }
    };
    // The waiter list is shared by all documents, so a step can be woken by another document's
    // turn or by one before its own. It then checks again and joins the list anew.
    while (int(m_documentServing.value(document, 0)) != ticket)
        co_await TurnEnded { &m_turnWaiters };
}

// Passes the turn to the next ticket. The serving number rises first, so that the woken steps
// compare against the new value.
void OrganizationAdminArea::endTurn(const QString& document)
{
    m_documentServing.insert(document, m_documentServing.value(document, 0) + 1);
    // Emptying the list before anyone is resumed lets steps whose turn has not come add themselves
    // again without being resumed twice for this turn.
    const QList<std::coroutine_handle<>> waiting = std::exchange(m_turnWaiters, {});
    // The queued call resumes the steps after endTurn has returned, not inside it. With this
    // object as context, calls still queued when it is destroyed are not run.
    for (const std::coroutine_handle<> handle : waiting)
        QMetaObject::invokeMethod(
            this, [handle] { handle.resume(); }, Qt::QueuedConnection);
    emit documentTurnEnded();
}

// Stores the status and the repository list separately. A slot on githubStatusChanged therefore
// runs while the old list is still in place; the list has its own signal afterwards.
void OrganizationAdminArea::setGitHub(
    std::optional<GitHubStatusResponse> status, QList<GitHubRepoOption> options, bool loaded)
{
    if (m_state.githubStatus != status) {
        m_state.githubStatus = std::move(status);
        emit githubStatusChanged();
    }
    if (m_state.githubRepoOptions != options || m_state.githubRepoOptionsLoaded != loaded) {
        m_state.githubRepoOptions = std::move(options);
        m_state.githubRepoOptionsLoaded = loaded;
        emit githubRepoOptionsChanged();
    }
}

void OrganizationAdminArea::setLinear(std::optional<IntegrationStatusResponse> status)
{
    if (m_state.linearIntegrationStatus == status)
        return;
    m_state.linearIntegrationStatus = std::move(status);
    emit linearIntegrationStatusChanged();
}

void OrganizationAdminArea::setChannels(ChannelSettingsState state)
{
    if (m_state.channelSettings == state)
        return;
    m_state.channelSettings = std::move(state);
    emit channelSettingsChanged();
}

// ---- GitHub and Linear ------------------------------------------------------------------

namespace {

const QString linearProvider = QStringLiteral("linear");
// Used here only for the demo statuses; outside demo mode the status is stored as the service sent
// it.
const QString linearAuthorisationPage = QStringLiteral("https://linear.app/oauth/authorize");

QList<GitHubRepoOption> demoGitHubRepos()
{
    QList<GitHubRepoOption> repos;
    const char* names[] = { "web", "api", "ios", "android", "infra", "docs", "design-system", "data" };
    // Ids count up from 1001, so "web" gets 1001 and "data", the eighth name, gets 1008.
    qint64 id = 1001;
    for (const char* name : names) {
        GitHubRepoOption option;
        option.githubRepoId = id++;
        option.fullName = QStringLiteral("zelmor-demo/") + QString::fromLatin1(name);
        option.isPrivate = true;
        option.defaultBranch = QStringLiteral("main");
        repos.append(option);
    }
    return repos;
}

} // namespace

// Loads the status and then, only for an active installation, its repositories. reportsErrors
// decides only whether a failure is shown; the fields are cleared either way.
QCoro::Task<> OrganizationAdminArea::refreshGitHubStatus(bool reportsErrors)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return;
    const quint64 epoch = m_ports->sessionEpoch();
    const QUuid requestId = QUuid::createUuid();
    // A newer refresh overwrites this id, so of several overlapping refreshes only the last one
    // started may publish. It is set ahead of the demo branch so that this also outdates earlier
    // requests.
    m_state.githubRequestID = requestId;
    if (m_ports->isDemo()) {
        GitHubStatusResponse status;
        GitHubInstallation installation;
        installation.installationId = 1;
        installation.accountLogin = QStringLiteral("zelmor-demo");
        installation.status = QStringLiteral("active");
        installation.createdAt = m_ports->nowMilliseconds();
        status.installation = installation;
        status.installUrl = QStringLiteral("https://github.com/apps/zelmor/installations/new");
        setGitHub(status, demoGitHubRepos(), true);
        co_return;
    }
    const QPointer<OrganizationAdminArea> self(this);
    const QString orgId = org->id;
    // Has to be asked after every await, before any member is used: the area may have been
    // destroyed meanwhile, which the first test catches before the others follow the pointer.
    const auto current = [self, epoch, orgId, requestId] {
        return self && self->isCurrent(epoch, orgId) && self->m_state.githubRequestID == requestId;
    };
    // The shared pointer keeps the client alive while the calls are suspended.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::exception_ptr failure;
    QCoro::Task<orgadmin::Outcome<GitHubStatusResponse>> statusCall = settle(api->fetchGitHubStatus(orgId));
    const orgadmin::Outcome<GitHubStatusResponse> status = co_await std::move(statusCall);
    if (!current())
        co_return;
    if (status.error) {
        failure = status.error;
    } else {
        // The status is published before the repositories are asked for, with the previous list
        // left in place so that it does not flicker to empty.
        setGitHub(status.value, m_state.githubRepoOptions, m_state.githubRepoOptionsLoaded);
        const std::optional<GitHubInstallation>& installation = status.value->installation;
        if (installation && installation->status == QLatin1String("active")) {
            QCoro::Task<orgadmin::Outcome<GitHubReposResponse>> reposCall = settle(api->fetchGitHubRepos(orgId));
            const orgadmin::Outcome<GitHubReposResponse> repos = co_await std::move(reposCall);
            if (!current())
                co_return;
            if (repos.error)
                failure = repos.error;
            else
                setGitHub(m_state.githubStatus, repos.value->repos, true);
        } else {
            // Without an active installation there is nothing to fetch; loaded is still set so
            // that views can tell an empty list from one not asked for yet.
            setGitHub(m_state.githubStatus, {}, true);
        }
    }
    if (!failure)
        co_return;
    // Reached when either call failed. A failed repository call thus also withdraws the status
    // published a moment earlier.
    setGitHub(std::nullopt, {}, true);
    if (reportsErrors)
        m_ports->showNotice(localizedDescription(failure));
}

QCoro::Task<> OrganizationAdminArea::refreshLinearStatus(bool reportsErrors)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return;
    const quint64 epoch = m_ports->sessionEpoch();
    const QUuid requestId = QUuid::createUuid();
    // Refreshing, updating and disconnecting share this id, so whichever starts last outdates the
    // others' pending answers.
    m_state.linearRequestID = requestId;
    if (m_ports->isDemo()) {
        IntegrationStatusResponse status;
        status.configured = true;
        IntegrationConnection connection;
        connection.id = QStringLiteral("int-linear-demo");
        connection.provider = linearProvider;
        connection.status = IntegrationConnectionStatus::active;
        connection.externalTenantId = QStringLiteral("linear-demo");
        connection.externalTenantName = QStringLiteral("Zelmor Demo");
        connection.externalTenantUrl = QStringLiteral("https://linear.app/zelmor-demo");
        connection.scopes = { QStringLiteral("read"), QStringLiteral("write") };
        const QList<Repo> repos = m_ports->repos();
        // With no repositories the default simply stays unset.
        if (!repos.isEmpty())
            connection.defaults.repoId = repos.first().id;
        connection.defaults.baseBranch = QStringLiteral("main");
        ProviderSelection selection;
        selection.providerId = ProviderID { QStringLiteral("codex") };
        connection.defaults.provider = selection;
        connection.createdAt = m_ports->nowMilliseconds();
        connection.updatedAt = connection.createdAt;
        status.connection = connection;
        status.connectUrl = linearAuthorisationPage;
        setLinear(status);
        co_return;
    }
    const QPointer<OrganizationAdminArea> self(this);
    const QString orgId = org->id;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<orgadmin::Outcome<IntegrationStatusResponse>> call
        = settle(api->fetchIntegration(orgId, linearProvider));
    const orgadmin::Outcome<IntegrationStatusResponse> outcome = co_await std::move(call);
    if (!self || !isCurrent(epoch, orgId) || m_state.linearRequestID != requestId)
        co_return;
    if (!outcome.error) {
        setLinear(outcome.value);
        co_return;
    }
    // A failed refresh clears the status, while a failed update or disconnect leaves the last
    // known one standing.
    setLinear(std::nullopt);
    if (reportsErrors)
        m_ports->showNotice(localizedDescription(outcome.error));
}

// Yields true only if the answer was applied. False without a notice means that it was overtaken
// by a newer Linear request or a change of organisation or session; the service may still have
// taken the save.
QCoro::Task<bool> OrganizationAdminArea::updateLinearIntegration(IntegrationTaskDefaults defaults)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return false;
    if (m_ports->isDemo()) {
        if (m_state.linearIntegrationStatus && m_state.linearIntegrationStatus->connection) {
            IntegrationStatusResponse status = *m_state.linearIntegrationStatus;
            status.configured = true;
            // Only an existing demo connection is changed; without one the call still yields true.
            status.connection->defaults = defaults;
            status.connection->updatedAt = m_ports->nowMilliseconds();
            setLinear(status);
        }
        co_return true;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QUuid requestId = QUuid::createUuid();
    m_state.linearRequestID = requestId;
    const QPointer<OrganizationAdminArea> self(this);
    const QString orgId = org->id;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<orgadmin::Outcome<IntegrationStatusResponse>> call
        = settle(api->updateIntegration(orgId, linearProvider, defaults));
    const orgadmin::Outcome<IntegrationStatusResponse> outcome = co_await std::move(call);
    if (!self || !isCurrent(epoch, orgId) || m_state.linearRequestID != requestId)
        co_return false;
    if (outcome.error) {
        m_ports->showNotice(localizedDescription(outcome.error));
        co_return false;
    }
    setLinear(outcome.value);
    co_return true;
}

QCoro::Task<bool> OrganizationAdminArea::disconnectLinear()
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return false;
    if (m_ports->isDemo()) {
        // The demo status stays configured and has a connect address but no connection.
        IntegrationStatusResponse status;
        status.configured = true;
        status.connectUrl = linearAuthorisationPage;
        setLinear(status);
        co_return true;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QUuid requestId = QUuid::createUuid();
    m_state.linearRequestID = requestId;
    const QPointer<OrganizationAdminArea> self(this);
    const QString orgId = org->id;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<orgadmin::Outcome<void>> call = settle(api->deleteIntegration(orgId, linearProvider));
    const orgadmin::Outcome<void> outcome = co_await std::move(call);
    if (!self || !isCurrent(epoch, orgId) || m_state.linearRequestID != requestId)
        co_return false;
    if (outcome.error) {
        m_ports->showNotice(localizedDescription(outcome.error));
        co_return false;
    }
    // The reload takes a new request id of its own, so this must come after the check above. Its
    // failure is silent and does not change the result, as the disconnect itself has succeeded.
    // Nothing of the area is used after the await, so no further check follows.
    QCoro::Task<> reload = refreshLinearStatus(false);
    co_await std::move(reload);
    co_return true;
}

// ---- chat channels ----------------------------------------------------------------------

QCoro::Task<> OrganizationAdminArea::refreshChannels(bool reportsErrors)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return;
    const quint64 epoch = m_ports->sessionEpoch();
    const QUuid requestId = QUuid::createUuid();
    m_state.channelRequestID = requestId;
    if (m_ports->isDemo()) {
        ChannelSettingsState state;
        ChannelInstallation installation;
        installation.id = QStringLiteral("int-slack-demo");
        installation.provider = ChannelProvider::slack();
        installation.externalTeamId = QStringLiteral("T0DEMO");
        installation.teamName = QStringLiteral("Zelmor Demo");
        installation.teamUrl = QStringLiteral("https://zelmor-demo.slack.com");
        const std::optional<User> user = m_ports->user();
        installation.installedBy = user ? user->name : QStringLiteral("Demo User");
        installation.installedAt = m_ports->nowMilliseconds();
        installation.status = IntegrationConnectionStatus::active;
        state.installations = { installation };
        state.configured = { ChannelProvider::slack() };
        ChannelIdentityLink link;
        link.provider = ChannelProvider::slack();
        link.linked = true;
        link.externalUserId = QStringLiteral("U0DEMO");
        link.externalUserName = QStringLiteral("demo.user");
        link.linkedAt = installation.installedAt;
        // Keyed by the raw value, as in the loaded state, so that lookups work alike in both
        // modes.
        state.identities.insert(link.provider.rawValue, link);
        state.loaded = true;
        setChannels(state);
        co_return;
    }
    const QPointer<OrganizationAdminArea> self(this);
    const QString orgId = org->id;
    const auto current = [self, epoch, orgId, requestId] {
        return self && self->isCurrent(epoch, orgId) && self->m_state.channelRequestID == requestId;
    };
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<orgadmin::Outcome<ChannelInstallationsResponse>> call = settle(api->fetchChannelInstallations(orgId));
    const orgadmin::Outcome<ChannelInstallationsResponse> outcome = co_await std::move(call);
    if (!current())
        co_return;
    if (outcome.error) {
        // An empty but loaded state tells views that the attempt has ended.
        ChannelSettingsState empty;
        empty.loaded = true;
        setChannels(empty);
        if (reportsErrors)
            m_ports->showNotice(localizedDescription(outcome.error));
        co_return;
    }
    // Links are fetched one provider at a time into a local map, and the state is published once
    // at the end, so views never see a half-filled one.
    QMap<QString, ChannelIdentityLink> identities;
    for (const ChannelProvider& provider : outcome.value->configured) {
        const auto request = endpoints::channelIdentity(orgId, provider.rawValue);
        QCoro::Task<orgadmin::Outcome<ChannelIdentityLinkResponse>> identityCall
            = settle(api->send<ChannelIdentityLinkResponse>(request));
        const orgadmin::Outcome<ChannelIdentityLinkResponse> identity = co_await std::move(identityCall);
        if (!self)
            co_return;
        // A failed lookup only leaves its provider out. If "slack" answers and "teams" fails, both
        // stay configured but only "slack" has an identity.
        if (!identity.error)
            identities.insert(provider.rawValue, identity.value->link);
    }
    if (!current())
        co_return;
    ChannelSettingsState state;
    state.installations = outcome.value->installations;
    state.configured = outcome.value->configured;
    state.identities = identities;
    state.loaded = true;
    setChannels(state);
}

// Asks the service to start an install and yields the address to open. It changes no field, so it
// takes no request id; the caller opens the address.
QCoro::Task<std::optional<QUrl>> OrganizationAdminArea::installChannel(ChannelProvider provider)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return std::nullopt;
    const QString name = channelProviderDisplayName(provider);
    if (m_ports->isDemo()) {
        m_ports->showNotice(QStringLiteral("Connecting ") + name + QStringLiteral(" is unavailable in demo mode."));
        co_return std::nullopt;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    const QString orgId = org->id;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<orgadmin::Outcome<StartChannelInstallResponse>> call
        = settle(api->startChannelInstall(orgId, provider));
    const orgadmin::Outcome<StartChannelInstallResponse> outcome = co_await std::move(call);
    if (!self || !isCurrent(epoch, orgId))
        co_return std::nullopt;
    if (outcome.error) {
        m_ports->showNotice(localizedDescription(outcome.error));
        co_return std::nullopt;
    }
    // Only a complete web address is handed on for opening.
    const QUrl url(outcome.value->url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || outcome.value->url.contains(QLatin1Char(' '))) {
        m_ports->showNotice(name + QStringLiteral(" returned an install link Zelmor could not open."));
        co_return std::nullopt;
    }
    co_return url;
}

QCoro::Task<bool> OrganizationAdminArea::uninstallChannel(ChannelProvider provider)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return false;
    if (m_ports->isDemo()) {
        ChannelSettingsState state = m_state.channelSettings;
        // Only the installation goes; the configured providers and account links stay.
        state.installations.removeIf([&](const ChannelInstallation& entry) { return entry.provider == provider; });
        setChannels(state);
        co_return true;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    const QString orgId = org->id;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<orgadmin::Outcome<void>> call = settle(api->deleteChannelInstallation(orgId, provider));
    const orgadmin::Outcome<void> outcome = co_await std::move(call);
    if (!self || !isCurrent(epoch, orgId))
        co_return false;
    if (outcome.error) {
        m_ports->showNotice(localizedDescription(outcome.error));
        co_return false;
    }
    // The list is read again from the service instead of being edited here; a failed reload
    // empties it without a notice, and the result is still true.
    QCoro::Task<> reload = refreshChannels(false);
    co_await std::move(reload);
    co_return true;
}

// Needs no selected organisation, and switching organisation during the call does not stop it;
// only a changed session or a destroyed area does.
QCoro::Task<bool> OrganizationAdminArea::linkChannelAccount(QString code)
{
    if (m_ports->isDemo()) {
        m_ports->setDeepLinkNotice(orgadmin::texts::accountLinkingInDemo);
        co_return false;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    // The code goes into the path as one encoded segment.
    QCoro::Task<orgadmin::Outcome<ChannelAccountLinkResponse>> call = settle(api->linkChannelAccount(code));
    const orgadmin::Outcome<ChannelAccountLinkResponse> outcome = co_await std::move(call);
    if (!self || m_ports->sessionEpoch() != epoch)
        co_return false;
    if (outcome.error) {
        m_ports->showNotice(localizedDescription(outcome.error));
        co_return false;
    }
    QCoro::Task<> reload = refreshChannels(false);
    co_await std::move(reload);
    // The reload suspended again, so the session has to be checked once more before the message is
    // set. False here does not undo the link, which the service has already made.
    if (!self || m_ports->sessionEpoch() != epoch)
        co_return false;
    m_ports->setDeepLinkNotice(channelLinkedMessage(outcome.value->provider.rawValue, outcome.value->requeued));
    co_return true;
}

} // namespace zelmor
