/*
 * Answers the organisation administration's queries and commands by passing them to the app model,
 * to the area that holds the data, or to the shared push notifications object. Nothing is cached
 * here: a getter reads the current value and a setter writes it through. Plain methods reach the
 * model through model(), which needs it alive, while the coroutines that drive the model hold a
 * QPointer and finish early once it is gone. Two signals, for the end of a session and for a
 * changed organisation, travel the other way.
 */
#include "wiring/AppModelOrgAdminPorts.h"

#include "app/AppModel.h"
#include "app/DeviceProofSession.h"
#include "app/PendingRoutesArea.h"
#include "app/WorkspaceModelHooks.h"
#include "auth/KeychainThread.h"
#include "core/Clock.h"
#include "features/chats/ChatsArea.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/HomeStatsResponse.h"
#include "models/SnapshotSummary.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"
#include "platform/PushNotifications.h"

namespace zelmor {

// The model must not be null, because its signal and its OrganisationArea are both used at once.
// Each connection goes from signal to signal, so listeners of the ports are told without a slot in
// between.
AppModelOrgAdminPorts::AppModelOrgAdminPorts(AppModel* model)
    : m_model(model)
{
    connect(model, &AppModel::sessionEnded, this, &OrgAdminPorts::sessionEnded);
    connect(&model->area<OrganisationArea>(), &OrganisationArea::selectedOrgChanged, this,
        &OrgAdminPorts::selectedOrgChanged);
}

// A live model is a precondition. Q_ASSERT reports a missing one only in builds that keep
// assertions, so code that may run after the model is destroyed must test m_model itself, as the
// coroutines below do.
AppModel& AppModelOrgAdminPorts::model() const
{
    Q_ASSERT(m_model);
    return *m_model;
}

std::shared_ptr<const APIClient> AppModelOrgAdminPorts::api() const
{
    return model().api();
}
quint64 AppModelOrgAdminPorts::sessionEpoch() const
{
    return model().epochBox()->read();
}
bool AppModelOrgAdminPorts::isDemo() const
{
    return model().isDemo();
}
AppPhase AppModelOrgAdminPorts::phase() const
{
    return model().phase();
}
bool AppModelOrgAdminPorts::hasBearerToken() const
{
    // The box pointer can be null, so it is tested before the read. A null box and an empty box
    // both count as having no token.
    return model().tokenBox() && model().tokenBox()->read().has_value();
}
bool AppModelOrgAdminPorts::hasDeviceProof() const
{
    return model().deviceProofs().deviceProof() != nullptr;
}
QString AppModelOrgAdminPorts::originString() const
{
    return model().origin().string;
}
DefaultsStore& AppModelOrgAdminPorts::defaults() const
{
    return model().defaults();
}
QCoro::Task<QString> AppModelOrgAdminPorts::readSecret(QString account) const
{
    // The local shared pointer lives in the coroutine frame and keeps the keychain thread object
    // alive until the read is finished, even if the model goes away meanwhile.
    const std::shared_ptr<KeychainThread> keychain = model().keychainThread();
    co_return co_await keychain->read(std::move(account));
}
QCoro::Task<> AppModelOrgAdminPorts::saveSecret(QString value, QString account) const
{
    const std::shared_ptr<KeychainThread> keychain = model().keychainThread();
    co_await keychain->save(std::move(value), std::move(account));
}
qint64 AppModelOrgAdminPorts::nowMilliseconds() const
{
    return model().clock().nowMilliseconds();
}

std::optional<User> AppModelOrgAdminPorts::user() const
{
    return model().user();
}
QList<Org> AppModelOrgAdminPorts::orgs() const
{
    return model().area<OrganisationArea>().orgs();
}
std::optional<Org> AppModelOrgAdminPorts::selectedOrg() const
{
    return model().area<OrganisationArea>().selectedOrg();
}
std::optional<OrgDetailResponse> AppModelOrgAdminPorts::orgDetail() const
{
    return model().area<OrganisationArea>().orgDetail();
}
void AppModelOrgAdminPorts::setOrgDetail(const std::optional<OrgDetailResponse>& detail)
{
    model().area<OrganisationArea>().setOrgDetail(detail);
}
void AppModelOrgAdminPorts::replaceOrg(const Org& org)
{
    model().area<RealtimeArea>().replaceOrg(org);
}
// Takes over the whole response, preferences and shortcuts included. It works on a response the
// caller already has, so unlike refreshMe() it makes no session check of its own.
void AppModelOrgAdminPorts::applyMe(const MeResponse& me)
{
    model().setUser(me.user);
    model().area<OrganisationArea>().setOrgs(me.orgs);
    // A response without preferences puts default ones in place; the previous preferences are not
    // kept.
    model().setPreferences(me.preferences.value_or(UserPreferences {}));
    model().setKeyboardShortcutPreferences(me.keyboardShortcuts);
}
// Fetches the user and organisations again and stores them only if the same session is still
// running. Preferences and keyboard shortcuts in the response are left unapplied, which is the
// difference from applyMe().
QCoro::Task<> AppModelOrgAdminPorts::refreshMe()
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    // The epoch is taken before the request so that the reply can be matched to its session. If it
    // reads 4 here and 5 when the reply arrives, the reply belongs to an earlier session and is
    // dropped.
    const quint64 epoch = model->epochBox()->read();
    const std::shared_ptr<const APIClient> api = model->api();
    MeResponse me;
    try {
        QCoro::Task<MeResponse> call = api->send<MeResponse>(endpoints::me());
        me = co_await std::move(call);
    } catch (...) {
        // Any failure ends the refresh silently, with the user and the organisations as they were.
        // A caller cannot tell this from success.
        co_return;
    }
    // The model may have been destroyed during the wait, so the pointer is tested again before the
    // epoch is read through it.
    if (!model || model->epochBox()->read() != epoch)
        co_return;
    model->setUser(me.user);
    model->area<OrganisationArea>().setOrgs(me.orgs);
    // Setting the list does not go through replaceOrg, so the organisation that is selected is
    // passed on separately. With o2 selected and o1, o2 and o3 received, only o2 reaches
    // replaceOrg; with nothing selected, none does.
    for (const Org& org : me.orgs) {
        if (model->area<OrganisationArea>().selectedOrg()
            && model->area<OrganisationArea>().selectedOrg()->id == org.id)
            model->area<RealtimeArea>().replaceOrg(org);
    }
}
QCoro::Task<> AppModelOrgAdminPorts::bootstrap()
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    // The epoch is read at the moment of the call, so the bootstrap runs for the session that is
    // current now.
    QCoro::Task<> loading = model->bootstrap(model->epochBox()->read(), true);
    co_await std::move(loading);
}
UserPreferences AppModelOrgAdminPorts::preferences() const
{
    return model().preferences();
}
void AppModelOrgAdminPorts::setPreferences(const UserPreferences& preferences)
{
    model().setPreferences(preferences);
}
QList<Repo> AppModelOrgAdminPorts::repos() const
{
    return model().area<OrganisationArea>().repos();
}
void AppModelOrgAdminPorts::setRepos(const QList<Repo>& repos)
{
    model().area<OrganisationArea>().setRepos(repos);
}
QList<WorkerInfo> AppModelOrgAdminPorts::workers() const
{
    return model().area<OrganisationArea>().workers();
}
void AppModelOrgAdminPorts::setWorkers(const QList<WorkerInfo>& workers)
{
    model().area<OrganisationArea>().setWorkers(workers);
}
QList<Worktree> AppModelOrgAdminPorts::worktrees() const
{
    return model().area<WorktreesArea>().worktrees();
}
void AppModelOrgAdminPorts::appendWorktree(const Worktree& worktree)
{
    // The area takes a complete list, so the current one is copied, extended and handed back. The
    // new worktree comes last.
    QList<Worktree> list = model().area<WorktreesArea>().worktrees();
    list.append(worktree);
    model().area<WorktreesArea>().replaceWorktrees(list);
}
QList<Chat> AppModelOrgAdminPorts::chats(const QString& worktreeId) const
{
    // An unknown worktree id gives an empty list, the same answer as a worktree that has no chats.
    return model().area<ChatsArea>().chatsByWorktree().value(worktreeId);
}
void AppModelOrgAdminPorts::appendChat(const Chat& chat)
{
    QMap<QString, QList<Chat>> map = model().area<ChatsArea>().chatsByWorktree();
    // Indexing creates an empty list for a worktree that has no entry yet, so its first chat needs
    // no special case. The change is made on a copy and takes effect only when the map is set
    // again below.
    map[chat.worktreeId].append(chat);
    model().area<ChatsArea>().setChatsByWorktree(map);
}

// False is returned when the model is gone; otherwise the answer is the one from the area.
QCoro::Task<bool> AppModelOrgAdminPorts::selectOrg(Org org, std::optional<quint64> epoch)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return false;
    QCoro::Task<bool> selecting = model->area<OrganisationArea>().selectOrg(std::move(org), epoch);
    co_return co_await std::move(selecting);
}
QCoro::Task<> AppModelOrgAdminPorts::selectWorktree(Worktree worktree)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    QCoro::Task<> selecting = model->area<WorktreesArea>().selectWorktree(std::move(worktree));
    co_await std::move(selecting);
}
QCoro::Task<> AppModelOrgAdminPorts::selectChat(Chat chat)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    QCoro::Task<> selecting = model->area<WorktreesArea>().selectChat(std::move(chat));
    co_await std::move(selecting);
}
// The optional clearing, the section change and the navigation record run in this order, so the
// record is scheduled once, after the whole move, and not between its steps.
void AppModelOrgAdminPorts::showSection(PrimarySection section, bool clearSelection)
{
    AppModel& m = model();
    if (clearSelection) {
        m.area<WorktreesArea>().setSelectedWorktree(std::nullopt);
        m.area<ChatsArea>().setSelectedChat(std::nullopt);
    }
    m.area<WorkspaceArea>().setSelectedSection(section);
    scheduleNavigationRecordOn(m.areaRegistry().find<WorkspaceModelHooks>());
}

void AppModelOrgAdminPorts::showNotice(const QString& message)
{
    model().setNoticeMessage(message);
}
void AppModelOrgAdminPorts::setDeepLinkNotice(const QString& message)
{
    model().showDeepLinkNotice(message);
}

namespace {

// An absent callback stays absent. Together with fromCallback this copies the same three fields
// each way, so a callback survives being read and written back.
std::optional<IntegrationCallback> toCallback(const std::optional<PendingCallback>& pending)
{
    if (!pending)
        return std::nullopt;
    return IntegrationCallback { pending->provider, pending->result, pending->orgId };
}

std::optional<PendingCallback> fromCallback(const std::optional<IntegrationCallback>& callback)
{
    if (!callback)
        return std::nullopt;
    return PendingCallback { callback->provider, callback->result, callback->orgId };
}

} // namespace

// Builds a typed copy of the pending routes, two of which are stored as string lists. Changing the
// copy has no effect until it goes through setPendingLinks().
PendingLinks AppModelOrgAdminPorts::pendingLinks() const
{
    const PendingRoutesArea& routes = model().pendingRoutes();
    PendingLinks links;
    links.gitHubCallback = toCallback(routes.gitHubCallback);
    links.linearCallback = toCallback(routes.linearCallback);
    links.channelCallback = toCallback(routes.channelCallback);
    links.channelLinkToken = routes.channelLinkToken;
    // The stored order is organisation id, kind as a number, worktree id: "o1", "2", "w7" gives
    // orgId o1, kind 2 and worktreeId w7. A list of any other length is treated as no route, which
    // also keeps the at() calls in range. A kind that is not a number becomes 0, as toInt()
    // returns that on failure.
    if (routes.organizationRoute && routes.organizationRoute->size() == 3) {
        OrganizationRoute route;
        route.orgId = routes.organizationRoute->at(0);
        route.destination.kind = DeepLinkRoute::OrganizationDestination::Kind(routes.organizationRoute->at(1).toInt());
        route.destination.worktreeId = routes.organizationRoute->at(2);
        links.organizationRoute = route;
    }
    if (routes.pushRoute && routes.pushRoute->size() == 3)
        links.pushRoute = PushRoute { routes.pushRoute->at(0), routes.pushRoute->at(1), routes.pushRoute->at(2) };
    links.inviteToken = routes.pendingInviteToken();
    return links;
}

// Replaces all the pending links at once, so an empty field in the argument erases what was
// stored. To change one link, start from pendingLinks(), edit that field and pass the result here.
void AppModelOrgAdminPorts::setPendingLinks(const PendingLinks& links)
{
    PendingRoutesArea& routes = model().pendingRoutes();
    routes.gitHubCallback = fromCallback(links.gitHubCallback);
    routes.linearCallback = fromCallback(links.linearCallback);
    routes.channelCallback = fromCallback(links.channelCallback);
    routes.channelLinkToken = links.channelLinkToken;
    // The order of the three strings must match the positions that pendingLinks() reads, and the
    // kind must be written as a decimal number for its toInt() to read back.
    if (links.organizationRoute)
        routes.organizationRoute = QStringList { links.organizationRoute->orgId,
            QString::number(int(links.organizationRoute->destination.kind)),
            links.organizationRoute->destination.worktreeId };
    else
        routes.organizationRoute.reset();
    if (links.pushRoute)
        routes.pushRoute = QStringList { links.pushRoute->orgId, links.pushRoute->worktreeId, links.pushRoute->chatId };
    else
        routes.pushRoute.reset();
    routes.pendingInviteToken.set(links.inviteToken);
}

// A missing model counts as an ended session and gives true, so a caller that stops on true also
// stops when there is nothing left to work on.
QCoro::Task<bool> AppModelOrgAdminPorts::endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return true;
    QCoro::Task<bool> ending = model->endSessionIfUnauthorized(error, epoch);
    co_return co_await std::move(ending);
}
QCoro::Task<> AppModelOrgAdminPorts::performWithNotice(bool showsLoading, std::function<QCoro::Task<>()> operation)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    QCoro::Task<> running = model->performWithNotice(showsLoading, std::move(operation));
    co_await std::move(running);
}
QString AppModelOrgAdminPorts::clientRequestID(const QString& seed)
{
    return model().clientRequestID(seed);
}
void AppModelOrgAdminPorts::removePendingMutation(const QString& seed)
{
    model().removePendingMutation(seed);
}

std::optional<QString> AppModelOrgAdminPorts::deviceToken() const
{
    return model().area<RealtimeArea>().deviceToken();
}
void AppModelOrgAdminPorts::setDeviceToken(const std::optional<QString>& token)
{
    model().area<RealtimeArea>().setDeviceToken(token);
}
void AppModelOrgAdminPorts::setPushRegistration(const PushRegistrationState& state)
{
    model().area<RealtimeModelHooks>().setPushRegistration(state);
}
QCoro::Task<> AppModelOrgAdminPorts::registerPushDevice()
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    QCoro::Task<> registering = model->area<RealtimeArea>().registerPushDevice();
    co_await std::move(registering);
}
void AppModelOrgAdminPorts::savePushCleanupTombstone(const QString& token, const QString& orgId)
{
    model().area<RealtimeArea>().savePushCleanupTombstone(token, orgId);
}
void AppModelOrgAdminPorts::clearPushCleanupTombstone(const QString& token)
{
    model().area<RealtimeArea>().clearPushCleanupTombstone(token);
}
QCoro::Task<bool> AppModelOrgAdminPorts::requestPushAuthorization()
{
    // The answer comes from a plain call with no wait, so the task is already complete when it is
    // returned. The model is not needed here.
    co_return PushNotifications::shared().requestAuthorization();
}
void AppModelOrgAdminPorts::disablePushNotifications()
{
    PushNotifications::shared().disable();
}

// The area owns its ports, but the ports do not own the model. OrganisationArea must already be
// reachable through the model, because the ports connect to it while they are being constructed.
std::unique_ptr<OrganizationAdminArea> makeOrganizationAdminArea(AppModel& model)
{
    return std::make_unique<OrganizationAdminArea>(std::make_unique<AppModelOrgAdminPorts>(&model));
}

} // namespace zelmor
