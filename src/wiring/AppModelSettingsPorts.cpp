/*
 * Connects the settings panes to the app model and its areas. Reads come straight from the model
 * or an area and fall back to an empty value when the model is gone, and changes in those sources
 * are funnelled into one changed signal. Actions are coroutines that go to the administration area
 * or the API client, while demo sessions are mostly answered from lists kept in memory. Since the
 * model can vanish or switch sessions during a wait, code that touches it after an await checks it
 * again, in places against the session epoch.
 */
#include "wiring/AppModelSettingsPorts.h"

#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/localworker/DesktopWorkerManager.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsDemoData.h"
#include "features/workspace/WorkspaceArea.h"
#include "models/UserPreferences.h"
#include "networking/APIClient.h"
#include "networking/APIError.h"
#include "networking/EndpointCatalogue.h"
#include "networking/GenericReplies.h"
#include "networking/OrganizationBodies.h"
#include "networking/SessionEpochBox.h"
#include "networking/SettingsBodies.h"
#include "networking/TokenBox.h"
#include "platform/DesktopLauncher.h"

#include <QDateTime>
#include <QUuid>

namespace zelmor {

namespace {

// Used by createApiToken, which spells out its request by method and path instead of calling a
// ready-made client method.
constexpr double mutationTimeout = 35;

// The organisation a request is for; none throws the missing-credentials error.
Org requireOrg(const QPointer<AppModel>& model)
{
    // Thrown inside a coroutine, the error is stored in its task and surfaces when the caller
    // awaits it. The result is a copy, so it stays valid if the selection changes during a wait.
    if (!model || !model->area<OrganisationArea>().selectedOrg())
        throw APIError::missingCredentials();
    return *model->area<OrganisationArea>().selectedOrg();
}

} // namespace

// Wires the sources to the settings signals. A null model leaves an object whose getters return
// their fallbacks.
AppModelSettingsPorts::AppModelSettingsPorts(AppModel* model, QObject* parent)
    : SettingsPorts(parent)
    , m_model(model)
{
    if (!model)
        return;
    // Looping over member pointers works because the listed signals share one signature; a signal
    // with different arguments needs its own connect.
    for (auto signal : { &AppModel::userChanged, &AppModel::preferencesChanged })
        connect(model, signal, this, &SettingsPorts::changed);
    connect(&model->area<RealtimeArea>(), &RealtimeArea::pushRegistrationChanged, this, &SettingsPorts::changed);
    OrganisationArea* organisation = &model->area<OrganisationArea>();
    for (auto signal : { &OrganisationArea::orgDetailChanged, &OrganisationArea::reposChanged,
             &OrganisationArea::workersChanged, &OrganisationArea::selectedOrgChanged })
        connect(organisation, signal, this, &SettingsPorts::changed);
    // A change of organisation is forwarded twice: as changed by the loop above, and here as its
    // own signal for listeners that must tell it from other updates.
    connect(organisation, &OrganisationArea::selectedOrgChanged, this, &SettingsPorts::selectedOrgChanged);
    // The lookup happens once, so the administration area has to be registered by now for its
    // signals to be forwarded.
    if (OrganizationAdminArea* area = administration()) {
        connect(area, &OrganizationAdminArea::nativeDevicesChanged, this, &SettingsPorts::changed);
        connect(area, &OrganizationAdminArea::pendingRegistrationTokenChanged, this, &SettingsPorts::changed);
    }
    // Demo tokens and teams belong to one session. They are cleared before the signals go out, so
    // a listener that reloads at once does not see the old lists.
    connect(model, &AppModel::sessionEnded, this, [this] {
        m_demoTokens.clear();
        m_demoTeams.clear();
        emit sessionEnded();
        emit changed();
    });
}

AppModelSettingsPorts::~AppModelSettingsPorts() = default;

// Keeps the worker's model port alive through the shared pointer and forwards the manager's state
// changes. A null manager is accepted, and the status methods then report that nothing is running.
void AppModelSettingsPorts::attachDesktopWorker(
    DesktopWorkerManager* manager, std::shared_ptr<DesktopWorkerModelPort> port)
{
    m_manager = manager;
    m_workerPort = std::move(port);
    if (manager)
        connect(manager, &DesktopWorkerManager::stateChanged, this, &SettingsPorts::changed);
}

bool AppModelSettingsPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

QString AppModelSettingsPorts::baseURLString() const
{
    return m_model ? m_model->baseURLString() : QString();
}

std::optional<User> AppModelSettingsPorts::user() const
{
    return m_model ? m_model->user() : std::nullopt;
}

std::optional<Org> AppModelSettingsPorts::selectedOrg() const
{
    return m_model ? m_model->area<OrganisationArea>().selectedOrg() : std::nullopt;
}

std::optional<OrgDetailResponse> AppModelSettingsPorts::orgDetail() const
{
    return m_model ? m_model->area<OrganisationArea>().orgDetail() : std::nullopt;
}

QList<Repo> AppModelSettingsPorts::repos() const
{
    return m_model ? m_model->area<OrganisationArea>().repos() : QList<Repo> {};
}

QList<WorkerInfo> AppModelSettingsPorts::workers() const
{
    return m_model ? m_model->area<OrganisationArea>().workers() : QList<WorkerInfo> {};
}

UserPreferences AppModelSettingsPorts::preferences() const
{
    return m_model ? m_model->preferences() : UserPreferences {};
}

QList<NativeDeviceInfo> AppModelSettingsPorts::nativeDevices() const
{
    OrganizationAdminArea* area = administration();
    return area ? area->nativeDevices() : QList<NativeDeviceInfo> {};
}

PushRegistrationState AppModelSettingsPorts::pushRegistration() const
{
    return m_model ? m_model->area<RealtimeArea>().pushRegistration() : PushRegistrationState {};
}

std::optional<QString> AppModelSettingsPorts::pendingRegistrationToken() const
{
    OrganizationAdminArea* area = administration();
    return area ? area->pendingRegistrationToken() : std::nullopt;
}

void AppModelSettingsPorts::clearPendingRegistrationToken()
{
    if (OrganizationAdminArea* area = administration())
        area->clearPendingRegistrationToken();
}

bool AppModelSettingsPorts::canAdministerOrg() const
{
    OrganizationAdminArea* area = administration();
    return area && area->canAdministerOrg();
}

// The launcher does the looking, so without one the list is empty.
QList<CodeEditor> AppModelSettingsPorts::installedEditors() const
{
    return m_launcher ? CodeEditor::installed(*m_launcher) : QList<CodeEditor> {};
}

// An invalid QVariant means that the model is gone; otherwise the store's own answer for the key
// is passed on.
QVariant AppModelSettingsPorts::setting(const QString& key) const
{
    return m_model ? m_model->defaults().value(key) : QVariant();
}

void AppModelSettingsPorts::setSetting(const QString& key, const QVariant& value)
{
    if (m_model)
        m_model->defaults().setValue(key, value);
}

void AppModelSettingsPorts::synchronizeDesktopWorker()
{
    // Only a manager that has been synchronised before follows the change.
    if (!m_manager || !m_manager->model())
        return;
    // Detached: the caller does not wait, and no result comes back through this method.
    detachTask(m_manager->synchronize(m_manager->model()));
}

QString AppModelSettingsPorts::desktopWorkerStatus(qint64 nowMilliseconds) const
{
    return m_manager ? m_manager->statusDescription(nowMilliseconds) : QStringLiteral("Not running");
}

// A stall is reported as an optional, and its mere presence counts. Its content is not read here.
bool AppModelSettingsPorts::desktopWorkerStalled() const
{
    return m_manager && m_manager->deliveryStall().has_value();
}

void AppModelSettingsPorts::closeSettings()
{
    if (m_model)
        m_model->area<WorkspaceArea>().closeSettings();
}

// Looked up afresh at each use and not cached, so callers see null when either the model or the
// area is missing and must test for it.
OrganizationAdminArea* AppModelSettingsPorts::administration() const
{
    return m_model ? m_model->areaRegistry().find<OrganizationAdminArea>() : nullptr;
}

void AppModelSettingsPorts::openExternalUrl(const QUrl& url)
{
    // Only web addresses with a host reach the desktop.
    const QString scheme = url.scheme().toLower();
    // A missing launcher, a relative address or a scheme such as file or mailto ends here
    // silently, with no notice to the user.
    if (m_launcher && url.isValid() && !url.host().isEmpty()
        && (scheme == QStringLiteral("https") || scheme == QStringLiteral("http")))
        m_launcher->openUrl(url);
}

QCoro::Task<> AppModelSettingsPorts::loadNativeDevices()
{
    OrganizationAdminArea* area = administration();
    if (!area)
        co_return;
    QCoro::Task<> loading = area->loadNativeDevices();
    co_await std::move(loading);
}

QCoro::Task<> AppModelSettingsPorts::revokeNativeDevice(QString deviceId)
{
    OrganizationAdminArea* area = administration();
    if (!area)
        co_return;
    QCoro::Task<> revoking = area->revokeNativeDevice(deviceId);
    co_await std::move(revoking);
}

// Does nothing in demo mode or without a token, so the request is made for signed-in sessions
// alone.
QCoro::Task<> AppModelSettingsPorts::loadPreferences()
{
    const QPointer<AppModelSettingsPorts> self = this;
    if (!m_model || m_model->isDemo() || !m_model->tokenBox()->read())
        co_return;
    // Remembered before the wait. If the epoch is 4 here and 5 when the reply arrives, the reply
    // belongs to an earlier session and is dropped.
    const quint64 epoch = m_model->epochBox()->read();
    const std::shared_ptr<const APIClient> api = m_model->api();
    try {
        QCoro::Task<UserPreferences> request = api->fetchPreferences();
        UserPreferences loaded = co_await std::move(request);
        // The order matters: self is tested before the member m_model is read, because this object
        // may have been destroyed during the wait.
        if (self && m_model && m_model->epochBox()->read() == epoch)
            m_model->setPreferences(std::move(loaded));
    } catch (...) {
        // The panes keep showing what they had.
    }
}

QCoro::Task<bool> AppModelSettingsPorts::updatePreferences(PreferencesEdit edit)
{
    // Every preference write, demo data included, goes through the administration's one queue.
    OrganizationAdminArea* area = administration();
    // Without an administration area nothing is written, and false tells the caller so.
    if (!area)
        co_return false;
    QCoro::Task<bool> saving = area->updatePreferences(std::move(edit));
    co_return co_await std::move(saving);
}

QCoro::Task<> AppModelSettingsPorts::signOut()
{
    if (m_model)
        co_await m_model->signOut();
}

// Asks the realtime area to schedule a refresh and returns. Awaiting this task does not mean that
// the new detail has arrived; that shows up later through the changed signal.
QCoro::Task<> AppModelSettingsPorts::refreshOrgDetail()
{
    if (!m_model || m_model->isDemo() || !m_model->area<OrganisationArea>().selectedOrg())
        co_return;
    m_model->area<RealtimeArea>().scheduleOrgDetailRefresh(m_model->epochBox()->read());
}

// Throws when no organisation is selected. A real invite is awaited before the refresh is
// scheduled, so a failed request throws to the caller and no refresh follows.
QCoro::Task<> AppModelSettingsPorts::inviteMember(QString email)
{
    const Org org = requireOrg(m_model);
    if (m_model->isDemo()) {
        // Works on a copy of the detail and sets it back whole, which lets the organisation area
        // announce the change. Without a loaded detail the demo invite is dropped.
        if (std::optional<OrgDetailResponse> detail = m_model->area<OrganisationArea>().orgDetail()) {
            Invite invite;
            invite.id = QStringLiteral("demo-invite-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            invite.orgId = org.id;
            invite.email = email;
            invite.status = QStringLiteral("pending");
            detail->invites.append(invite);
            m_model->area<OrganisationArea>().setOrgDetail(*detail);
        }
        co_return;
    }
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<InviteResponse> request = api->createInvite(org.id, email);
    co_await std::move(request);
    co_await refreshOrgDetail();
}

// In demo mode the list is seeded when it is empty and then kept, so revocations made by
// revokeApiToken show in later listings.
QCoro::Task<QList<ApiToken>> AppModelSettingsPorts::listApiTokens()
{
    const Org org = requireOrg(m_model);
    if (m_model->isDemo()) {
        if (m_demoTokens.isEmpty())
            m_demoTokens = settingsDemoTokens(org.id, nowMilliseconds());
        co_return m_demoTokens;
    }
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<ApiTokensResponse> request = api->fetchApiTokens(org.id);
    const ApiTokensResponse reply = co_await std::move(request);
    co_return reply.tokens;
}

QCoro::Task<CreateApiTokenResponse> AppModelSettingsPorts::createApiToken(
    QString name, QList<ApiTokenScope> scopes, std::optional<qint64> expiresInDays)
{
    const Org org = requireOrg(m_model);
    CreateApiTokenBody body;
    body.name = name;
    for (const ApiTokenScope& scope : scopes)
        body.scopes.append(scope.rawValue);
    body.expiresInDays = expiresInDays;
    // A new id is drawn on each call, so pressing create twice makes two distinct requests.
    body.clientRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<CreateApiTokenResponse> request = api->request<CreateApiTokenResponse>(QStringLiteral("POST"),
        RequestPath::format(QStringLiteral("api/orgs/{}/tokens"), { org.id }), {}, AnyEncodable(body), mutationTimeout);
    co_return co_await std::move(request);
}

QCoro::Task<> AppModelSettingsPorts::revokeApiToken(QString tokenId)
{
    const Org org = requireOrg(m_model);
    if (m_model->isDemo()) {
        // A revoked token stays in the list with its time of revocation. One that already has such
        // a time is left alone, so the first revocation is the one that is kept.
        for (ApiToken& token : m_demoTokens)
            if (token.id == tokenId && !token.revokedAt)
                token.revokedAt = nowMilliseconds();
        co_return;
    }
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<> request = api->revokeApiToken(org.id, tokenId);
    co_await std::move(request);
}

QCoro::Task<bool> AppModelSettingsPorts::registerWorker(QString name, QString clusterId, QString clusterName)
{
    OrganizationAdminArea* area = administration();
    if (!area)
        co_return false;
    // The name goes as the user typed it; an empty cluster field is no cluster.
    const auto orNone
        = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    // An id of "east" with an empty name becomes the pair "east" and no value; the administration
    // area never receives an empty cluster string from here.
    QCoro::Task<bool> registering = area->registerWorker(name, orNone(clusterId), orNone(clusterName));
    co_return co_await std::move(registering);
}

QCoro::Task<> AppModelSettingsPorts::removeWorker(QString workerId)
{
    OrganizationAdminArea* area = administration();
    if (!area)
        co_return;
    QCoro::Task<> removing = area->removeWorker(workerId);
    co_await std::move(removing);
}

// Turning off sets the registration state directly with nothing to await. Turning on waits for the
// device registration to finish.
QCoro::Task<> AppModelSettingsPorts::setPushNotificationsEnabled(bool enabled)
{
    if (!m_model)
        co_return;
    if (!enabled) {
        m_model->area<RealtimeModelHooks>().setPushRegistration(
            PushRegistrationState::of(PushRegistrationState::Kind::disabled));
        co_return;
    }
    co_await m_model->area<RealtimeArea>().registerPushDevice();
}

// Both optionals go to the client as given, and demo mode changes nothing.
QCoro::Task<> AppModelSettingsPorts::setIdentityImage(std::optional<QString> orgId, std::optional<QByteArray> png)
{
    if (!m_model)
        co_return;
    if (m_model->isDemo())
        co_return;
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<> request = api->setIdentityImage(std::move(png), QStringLiteral("image/png"), orgId);
    co_await std::move(request);
    // The model may have gone during the upload, so it is tested again before the refresh is asked
    // for.
    if (m_model)
        co_await refreshOrgDetail();
}

// Returns an empty list when the model is gone, while a failed request throws to the caller.
QCoro::Task<QList<OrgTeam>> AppModelSettingsPorts::loadTeams(QString orgId)
{
    if (!m_model)
        co_return QList<OrgTeam> {};
    if (m_model->isDemo()) {
        // Seeds the demo teams from the demo members and the repos loaded at this moment. Repos
        // added later do not enter teams that were already seeded.
        if (m_demoTeams.isEmpty()) {
            QStringList members;
            for (const OrgMember& member : demoMembers())
                members.append(member.userId);
            QStringList repos;
            for (const Repo& repo : m_model->area<OrganisationArea>().repos())
                repos.append(repo.id);
            m_demoTeams = settingsDemoTeams(orgId, members, repos, nowMilliseconds());
        }
        co_return m_demoTeams;
    }
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<TeamsResponse> call = api->send<TeamsResponse>(endpoints::loadTeams(orgId));
    const TeamsResponse reply = co_await std::move(call);
    co_return reply.teams;
}

// Throws without a model, unlike loadTeams and deleteTeam, because there is no sensible team to
// return.
QCoro::Task<OrgTeam> AppModelSettingsPorts::saveTeam(QString orgId, std::optional<QString> teamId, SaveTeamBody body)
{
    if (!m_model)
        throw APIError::missingCredentials();
    if (m_model->isDemo()) {
        // An existing id is kept and a missing one is generated, so one path covers both editing
        // and creating. The last field takes the current time in either case.
        OrgTeam team { teamId.value_or(
                           QStringLiteral("demo-team-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
            orgId, body.name, body.access, body.memberIds, body.repoIds, nowMilliseconds() };
        // Removing before appending keeps ids unique. Saving t1 in the list t1, t2 gives t2, t1,
        // so an edited team moves to the end; a new id removes nothing.
        m_demoTeams.removeIf([&team](const OrgTeam& entry) { return entry.id == team.id; });
        m_demoTeams.append(team);
        co_return team;
    }
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<TeamResponse> call = api->send<TeamResponse>(endpoints::saveTeam(orgId, teamId), body);
    const TeamResponse reply = co_await std::move(call);
    co_return reply.team;
}

QCoro::Task<> AppModelSettingsPorts::deleteTeam(QString orgId, QString teamId)
{
    if (!m_model)
        co_return;
    if (m_model->isDemo()) {
        // An unknown id matches nothing and the call still succeeds.
        m_demoTeams.removeIf([&teamId](const OrgTeam& entry) { return entry.id == teamId; });
        co_return;
    }
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<EmptyResponse> call = api->send<EmptyResponse>(endpoints::deleteTeam(orgId, teamId));
    co_await std::move(call);
}

void AppModelSettingsPorts::showNotice(const QString& message)
{
    if (m_model)
        m_model->setNoticeMessage(message);
}

// Prefers the model's clock, so times agree with the rest of the app, and falls back to the system
// clock when the model is gone.
qint64 AppModelSettingsPorts::nowMilliseconds() const
{
    return m_model ? m_model->clock().nowMilliseconds() : QDateTime::currentMSecsSinceEpoch();
}

bool AppModelSettingsPorts::isLoading() const
{
    return m_model && m_model->isLoading();
}

// Adds a repository and returns it, or returns no value when there is no organisation, the session
// moved on or the request failed. A failure in the current session is also shown as a notice.
QCoro::Task<std::optional<Repo>> AppModelSettingsPorts::addGitHubRepository(GitHubRepoOption option)
{
    const QPointer<AppModelSettingsPorts> self = this;
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        co_return std::nullopt;
    const QString orgId = m_model->area<OrganisationArea>().selectedOrg()->id;
    // Takes the last part that is not empty: "acme/tools" and "acme/tools/" both give "tools". A
    // name of slashes alone has no such part and is returned whole.
    const auto repositoryName = [](const QString& fullName) {
        const QStringList parts = fullName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return parts.isEmpty() ? fullName : parts.last();
    };
    // Runs after the wait, so it checks that the organisation chosen at the start is still
    // selected; otherwise the repo would land in another organisation's list. An id already
    // present is skipped, which covers a repo that arrived by another route meanwhile.
    const auto append = [this, orgId](const Repo& repo) {
        if (!m_model || !m_model->area<OrganisationArea>().selectedOrg()
            || m_model->area<OrganisationArea>().selectedOrg()->id != orgId)
            return;
        QList<Repo> repos = m_model->area<OrganisationArea>().repos();
        if (std::any_of(repos.cbegin(), repos.cend(), [&repo](const Repo& entry) { return entry.id == repo.id; }))
            return;
        repos.append(repo);
        m_model->area<OrganisationArea>().setRepos(repos);
    };
    // The demo repo is built locally and goes through the same append step, so the list's rules
    // hold here too.
    if (m_model->isDemo()) {
        Repo repo;
        repo.id = QStringLiteral("demo-repo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        repo.orgId = orgId;
        repo.name = repositoryName(option.fullName);
        repo.gitUrl = QStringLiteral("https://github.com/") + option.fullName + QStringLiteral(".git");
        repo.defaultBranch = option.defaultBranch;
        repo.githubRepoId = option.githubRepoId;
        repo.githubFullName = option.fullName;
        repo.createdAt = nowMilliseconds();
        append(repo);
        co_return repo;
    }
    const quint64 epoch = m_model->epochBox()->read();
    // Identifies the operation by its content: organisation o1 and repository 42 give
    // "repo|o1|42". The same choice made again yields the same seed, under which the model tracks
    // the pending request.
    const QString seed = QStringLiteral("repo|") + orgId + QLatin1Char('|') + QString::number(option.githubRepoId);
    const QString requestId = m_model->clientRequestID(seed);
    const std::shared_ptr<const APIClient> api = m_model->api();
    try {
        QCoro::Task<RepoResponse> request = api->createRepo(orgId, option, requestId);
        const RepoResponse reply = co_await std::move(request);
        if (!self || !m_model)
            co_return std::nullopt;
        // A success uses up its request id, whichever session is current.
        m_model->removePendingMutation(seed);
        append(reply.repo);
        co_return reply.repo;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A failure from an ended session is swallowed, so its notice does not appear in the next
        // one.
        if (!self || !m_model || m_model->epochBox()->read() != epoch)
            co_return std::nullopt;
        // When the server may have carried out the request, the pending entry stays, so a retry
        // can be matched to the first attempt. A definite failure clears it, and the next try
        // starts afresh.
        if (!isMutationOutcomeUncertain(error))
            m_model->removePendingMutation(seed);
        showNotice(localizedDescription(error));
    }
    co_return std::nullopt;
}

void AppModelSettingsPorts::setRepoImages(AttachmentImageStore* images)
{
    m_repoImages = images;
}

AttachmentImageStore* AppModelSettingsPorts::repoImages() const
{
    // The downcast holds because setRepoImages accepts nothing but an AttachmentImageStore. A null
    // pointer casts to null.
    return static_cast<AttachmentImageStore*>(m_repoImages.data());
}

std::unique_ptr<SettingsArea> makeSettingsArea(AppModel& model)
{
    // The area's constructor needs the ports, so they are created first and without a parent.
    auto* ports = new AppModelSettingsPorts(&model);
    auto area = std::make_unique<SettingsArea>(ports);
    // From here the area owns the ports as their QObject parent and deletes them with itself.
    ports->setParent(area.get());
    return area;
}

} // namespace zelmor
