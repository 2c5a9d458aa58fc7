// Links into the app, integration set-up results, organisation links,
// invitations and push notifications.

#include "app/AppModelShell.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "app/PushCleanupTombstone.h"
#include "core/DefaultsStore.h"
#include "features/orgadmin/OrgAdminSupport.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/ServerOrigin.h"

namespace zelmor {

using orgadmin::Outcome;
using orgadmin::settle;
namespace texts = orgadmin::texts;

namespace {

// The values are handed as plain ints to callbackField and consumeCallback, and
// consumeIntegrationCallbacks walks them in this order. Both functions treat whatever is not
// gitHubKind or linearKind as a channel, so a new kind needs its own branch in each of them.
enum CallbackKind { gitHubKind = 0, linearKind = 1, channelKind = 2 };

// Picks the slot for a kind and returns a reference into the caller's own PendingLinks. A reset
// through it changes only that copy until the caller hands it to setPendingLinks, and the copy
// must outlive the reference.
std::optional<IntegrationCallback>& callbackField(PendingLinks& links, int kind)
{
    switch (kind) {
    case gitHubKind:
        return links.gitHubCallback;
    case linearKind:
        return links.linearCallback;
    default:
        return links.channelCallback;
    }
}

// Linear search by id. The match is returned as a copy, so callers may keep it across a co_await
// even if the organisation list is replaced meanwhile. An empty list or unknown id gives nullopt.
std::optional<Org> findOrg(const QList<Org>& orgs, const QString& id)
{
    for (const Org& org : orgs) {
        if (org.id == id)
            return org;
    }
    return std::nullopt;
}

} // namespace

// ---- links ------------------------------------------------------------------------------

QCoro::Task<> OrganizationAdminArea::handleDeepLink(QUrl url)
{
    // Parsing is done against the app's own server origin. A URL that yields no route leaves the
    // pending links untouched and only produces a notice.
    const std::optional<DeepLinkRoute> route = DeepLinkRoute::parse(url, QUrl(m_ports->originString()));
    if (!route) {
        m_ports->showNotice(shell_texts::untrustedLink);
        co_return;
    }
    // This is a working copy: a route changes nothing in the app until setPendingLinks. Each route
    // kind has its own slot, so a second GitHub link replaces the first but leaves a waiting
    // Linear or invitation link alone.
    PendingLinks links = m_ports->pendingLinks();
    QString waitText;
    switch (route->kind) {
    case DeepLinkRoute::Kind::github:
        // The provider stays empty for GitHub and Linear because the slot already tells them
        // apart. Channel callbacks share one slot and need the provider to say which service came
        // back.
        links.gitHubCallback = IntegrationCallback { QString(), route->result, route->orgId };
        waitText = shell_texts::signInForGitHub;
        break;
    case DeepLinkRoute::Kind::linear:
        links.linearCallback = IntegrationCallback { QString(), route->result, route->orgId };
        waitText = shell_texts::signInForLinear;
        break;
    case DeepLinkRoute::Kind::channel:
        links.channelCallback = IntegrationCallback { route->provider, route->result, route->orgId };
        waitText = QStringLiteral("Sign in to finish connecting %1.")
                       .arg(channelProviderDisplayName(ChannelProvider { route->provider }));
        break;
    case DeepLinkRoute::Kind::channelLink:
        links.channelLinkToken = route->token;
        waitText = shell_texts::signInForChatLink;
        break;
    case DeepLinkRoute::Kind::organization:
        links.organizationRoute = OrganizationRoute { route->id, route->destination };
        waitText = shell_texts::signInForOrganization;
        break;
    case DeepLinkRoute::Kind::invite:
        links.inviteToken = route->token;
        // An invitation is stored and left at that, even inside the workspace, because
        // consumeIntegrationCallbacks does not look at inviteToken. It waits until
        // acceptInvitation or dismissInvitation is called.
        m_ports->setPendingLinks(links);
        if (!m_ports->hasBearerToken())
            m_ports->setDeepLinkNotice(shell_texts::signInForInvite);
        co_return;
    }
    m_ports->setPendingLinks(links);
    // There are three cases after storing. In the workspace the link is followed at once; without
    // a bearer token the user is told to sign in; with a token but before the workspace phase the
    // link waits silently.
    if (m_ports->phase() == AppPhase::workspace) {
        QCoro::Task<> consume = consumeIntegrationCallbacks();
        co_await std::move(consume);
    } else if (!m_ports->hasBearerToken()) {
        m_ports->setDeepLinkNotice(waitText);
    }
}

QCoro::Task<> OrganizationAdminArea::consumeIntegrationCallbacks()
{
    // Everything below looks organisations up by id, so running with an empty list would report
    // missing access for links that may be fine. Returning here keeps them pending.
    if (m_ports->phase() != AppPhase::workspace || m_ports->orgs().isEmpty())
        co_return;
    const QPointer<OrganizationAdminArea> self(this);
    // The epoch identifies the session this run began in. It is compared again after each
    // suspension, so work started for one session is not carried on into the next. self is tested
    // first because m_ports cannot be read once this object is gone.
    const quint64 epoch = m_ports->sessionEpoch();
    // The organisation route goes first because it can switch the selected organisation. The
    // callbacks that follow may switch it again to the one they name.
    QCoro::Task<> route = openPendingOrganizationRoute();
    co_await std::move(route);
    for (int kind : { gitHubKind, linearKind, channelKind }) {
        if (!self || m_ports->sessionEpoch() != epoch)
            co_return;
        // A false result stops the pass, leaving later kinds and the chat link code pending. For
        // example, a GitHub callback for an unknown organisation is dropped, while a Linear
        // callback stored beside it waits for the next call.
        QCoro::Task<bool> step = consumeCallback(kind);
        if (!co_await std::move(step))
            co_return;
    }
    if (!self || m_ports->sessionEpoch() != epoch)
        co_return;
    // The links are read afresh here because the callback steps have written to them since this
    // function began. Saving an older copy would bring cleared callbacks back.
    PendingLinks links = m_ports->pendingLinks();
    if (!links.channelLinkToken)
        co_return;
    // The code is copied out before the reset, which empties the optional it lives in.
    const QString code = *links.channelLinkToken;
    links.channelLinkToken.reset();
    m_ports->setPendingLinks(links);
    // Linking joins someone's chat account to this user: the user says yes
    // first, every time. The code is gone either way; an answer given after
    // the session ended links nothing. In demo mode nothing can be linked, and
    // the link only says so.
    if (!m_ports->isDemo()) {
        // With no question installed there is no way to get consent, so nothing is linked. The
        // code has already been removed from the pending links by then.
        if (!m_askChatAccountLink)
            co_return;
        QCoro::Task<bool> question = m_askChatAccountLink();
        const bool confirmed = co_await std::move(question);
        if (!confirmed || !self || m_ports->sessionEpoch() != epoch)
            co_return;
    }
    QCoro::Task<bool> link = linkChannelAccount(code);
    co_await std::move(link);
}

// One pending callback; false ends the whole consumption.
QCoro::Task<bool> OrganizationAdminArea::consumeCallback(int kind)
{
    PendingLinks links = m_ports->pendingLinks();
    // A copy is taken so that it survives the suspensions below and can be compared with whatever
    // is pending when it is time to clear.
    const std::optional<IntegrationCallback> callback = callbackField(links, kind);
    if (!callback)
        co_return true;
    const QPointer<OrganizationAdminArea> self(this);
    const quint64 epoch = m_ports->sessionEpoch();
    const QString name = kind == gitHubKind ? QStringLiteral("GitHub")
        : kind == linearKind                ? QStringLiteral("Linear")
                                            : channelProviderDisplayName(ChannelProvider { callback->provider });
    // Clears this callback unless a newer link has replaced it meanwhile.
    const auto clear = [this, kind, callback] {
        // The comparison is by value against the links as they are now. If a link for another
        // organisation arrived during a refresh, the two differ and the newer one stays. An
        // identical repeat counts as the same callback and is cleared with it.
        PendingLinks current = m_ports->pendingLinks();
        if (callbackField(current, kind) == callback) {
            callbackField(current, kind).reset();
            m_ports->setPendingLinks(current);
        }
    };
    const std::optional<Org> org = findOrg(m_ports->orgs(), callback->orgId);
    if (!org) {
        m_ports->showNotice(
            QStringLiteral("You do not have access to the ") + name + QStringLiteral(" callback's organization."));
        // The callback is cleared although it failed, so the same notice does not come back on
        // every later pass.
        clear();
        co_return false;
    }
    const std::optional<Org> selected = m_ports->selectedOrg();
    // The status refreshes below take no organisation argument and their results are read from
    // shared state, so the callback's organisation has to be selected first. If the switch fails,
    // the callback stays pending.
    if (!selected || selected->id != org->id) {
        QCoro::Task<bool> switching = m_ports->selectOrg(*org, std::nullopt);
        const bool switched = co_await std::move(switching);
        if (!self || !switched || m_ports->sessionEpoch() != epoch)
            co_return false;
    }
    // The word in the link is not taken as proof. The matching status is fetched again, and the
    // success notice depends on what that refresh left in m_state.
    if (callback->result == QLatin1String("connected")) {
        bool connected = false;
        if (kind == gitHubKind) {
            QCoro::Task<> refresh = refreshGitHubStatus(true);
            co_await std::move(refresh);
        } else if (kind == linearKind) {
            QCoro::Task<> refresh = refreshLinearStatus(true);
            co_await std::move(refresh);
        } else {
            QCoro::Task<> refresh = refreshChannels(false);
            co_await std::move(refresh);
        }
        if (!self || m_ports->sessionEpoch() != epoch)
            co_return false;
        // The user may have picked another organisation while the refresh ran, in which case
        // m_state could describe that one. Returning false without clearing leaves the callback to
        // be checked on a later pass.
        const std::optional<Org> now = m_ports->selectedOrg();
        if (!now || now->id != callback->orgId)
            co_return false;
        // The tests differ by kind: GitHub needs only a status to be present, while Linear and
        // channels need a connection or installation that is active.
        if (kind == gitHubKind) {
            connected = m_state.githubStatus.has_value();
        } else if (kind == linearKind) {
            connected = m_state.linearIntegrationStatus && m_state.linearIntegrationStatus->connection
                && m_state.linearIntegrationStatus->connection->status == IntegrationConnectionStatus::active;
        } else {
            const auto installation = m_state.channelSettings.installation(ChannelProvider { callback->provider });
            connected = installation && installation->status == IntegrationConnectionStatus::active;
        }
        if (connected)
            m_ports->setDeepLinkNotice(name + QStringLiteral(" is connected."));
        // The callback is finished whether or not the check succeeded. An integration that is not
        // yet active gives no success notice, but later kinds still get their turn.
        clear();
        co_return true;
    }
    // GitHub is left out, so the same result on a GitHub callback falls through to the general
    // wording below.
    if (callback->result == QLatin1String("error-claimed") && kind != gitHubKind) {
        m_ports->showNotice(QStringLiteral("That ") + name
            + QStringLiteral(" workspace is already connected to another Zelmor organization."));
        clear();
        co_return true;
    }
    // Hyphens become spaces for display: a GitHub result of "error-claimed" reads "GitHub setup
    // returned error claimed."
    QString result = callback->result;
    result.replace(QLatin1Char('-'), QLatin1Char(' '));
    m_ports->showNotice(name + QStringLiteral(" setup returned ") + result + QStringLiteral("."));
    clear();
    co_return true;
}

QCoro::Task<> OrganizationAdminArea::openPendingOrganizationRoute()
{
    // Returning before any clear keeps the route pending until the workspace is open and the
    // organisations are loaded.
    const std::optional<OrganizationRoute> route = m_ports->pendingLinks().organizationRoute;
    if (!route || m_ports->phase() != AppPhase::workspace || m_ports->orgs().isEmpty())
        co_return;
    const QPointer<OrganizationAdminArea> self(this);
    const quint64 epoch = m_ports->sessionEpoch();
    // Clears the route only if it still equals the one being opened, so a newer organisation link
    // that arrived during a suspension is kept.
    const auto clear = [this, route] {
        PendingLinks links = m_ports->pendingLinks();
        if (links.organizationRoute == route) {
            links.organizationRoute.reset();
            m_ports->setPendingLinks(links);
        }
    };
    const std::optional<Org> org = findOrg(m_ports->orgs(), route->orgId);
    if (!org) {
        m_ports->showNotice(texts::noLinkedOrgAccess);
        clear();
        co_return;
    }
    const std::optional<Org> selected = m_ports->selectedOrg();
    // The switch comes before any section is shown or worktree looked up, since both act on the
    // selected organisation. A failed switch or a changed session leaves the route pending.
    if (!selected || selected->id != org->id) {
        QCoro::Task<bool> switching = m_ports->selectOrg(*org, std::nullopt);
        const bool switched = co_await std::move(switching);
        if (!self || !switched || m_ports->sessionEpoch() != epoch)
            co_return;
    }
    using Destination = DeepLinkRoute::OrganizationDestination::Kind;
    // Four destinations only need a section and an empty mobile path, and they finish inside the
    // switch. Only a single worktree breaks out of it, because that one may have to be fetched.
    switch (route->destination.kind) {
    case Destination::worktrees:
        m_ports->showSection(PrimarySection::worktrees, true);
        setMobileNavigationPath({});
        clear();
        co_return;
    case Destination::repos:
        m_ports->showSection(PrimarySection::repos, false);
        setMobileNavigationPath({});
        clear();
        co_return;
    case Destination::workers:
        m_ports->showSection(PrimarySection::workers, false);
        setMobileNavigationPath({});
        clear();
        co_return;
    case Destination::settings:
        m_ports->showSection(PrimarySection::settings, false);
        setMobileNavigationPath({});
        clear();
        co_return;
    case Destination::worktree:
        break;
    }
    const QString worktreeId = route->destination.worktreeId;
    // The entry is copied out of the list, so it stays valid while later steps suspend and the
    // list changes.
    std::optional<Worktree> worktree;
    for (const Worktree& entry : m_ports->worktrees()) {
        if (entry.id == worktreeId) {
            worktree = entry;
            break;
        }
    }
    if (!worktree) {
        if (m_ports->isDemo()) {
            m_ports->setDeepLinkNotice(texts::worktreeNotInDemo);
            clear();
            co_return;
        }
        // Holding the shared pointer in a local keeps the client alive until the call has
        // finished, even if the ports hand out a different one meanwhile.
        const std::shared_ptr<const APIClient> api = m_ports->api();
        QCoro::Task<Outcome<WorktreeDetailResponse>> call = settle(api->fetchWorktreeDetail(worktreeId));
        const Outcome<WorktreeDetailResponse> detail = co_await std::move(call);
        if (!self || m_ports->sessionEpoch() != epoch)
            co_return;
        // The error is checked before value is read. On failure the notice is shown and the route
        // stays pending, so a later pass can try again.
        if (detail.error) {
            m_ports->showNotice(localizedDescription(detail.error));
            co_return;
        }
        // The id comes from the link, so the server's answer must belong to the organisation the
        // link named. Otherwise the worktree would be added under the wrong organisation.
        if (detail.value->worktree.orgId != org->id) {
            m_ports->showNotice(APIError::invalidResponse().errorDescription());
            co_return;
        }
        worktree = detail.value->worktree;
        // The list is searched again because it may have gained this worktree during the fetch;
        // appending without looking could list it twice.
        bool listed = false;
        for (const Worktree& entry : m_ports->worktrees())
            listed = listed || entry.id == worktree->id;
        if (!listed)
            m_ports->appendWorktree(*worktree);
    }
    QCoro::Task<> selecting = m_ports->selectWorktree(*worktree);
    co_await std::move(selecting);
    if (!self || m_ports->sessionEpoch() != epoch)
        co_return;
    // The section and path are set only after selection has finished and the session is confirmed,
    // so navigation does not move for a session that has ended. Clearing last means an
    // interruption before this point leaves the link pending.
    m_ports->showSection(PrimarySection::worktrees, false);
    setMobileNavigationPath({ MobileRoute::worktree(worktree->id) });
    clear();
}

void OrganizationAdminArea::dismissInvitation()
{
    // Without a pending invitation this writes nothing. acceptInvitation uses it too, both in demo
    // mode and once the server has accepted.
    PendingLinks links = m_ports->pendingLinks();
    if (!links.inviteToken)
        return;
    links.inviteToken.reset();
    m_ports->setPendingLinks(links);
}

QCoro::Task<> OrganizationAdminArea::acceptInvitation()
{
    if (m_ports->isDemo()) {
        m_ports->setDeepLinkNotice(texts::invitationsInDemo);
        dismissInvitation();
        co_return;
    }
    const std::optional<QString> token = m_ports->pendingLinks().inviteToken;
    const std::optional<User> user = m_ports->user();
    // The token stays pending when no user is loaded, so the invitation can still be accepted
    // later.
    if (!token || !user)
        co_return;
    // Copied now so the final notice names the address that accepted, even though applyMe runs
    // before the notice is built.
    const QString email = user->email;
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    // A failure of this session: a refused credential ends it, anything else is a notice.
    const auto report = [self, epoch](std::exception_ptr error) -> QCoro::Task<> {
        // The captures live in the report object, not in the coroutine's own frame. The returned
        // task must therefore finish while report is in scope, which is why both callers await it
        // at once.
        if (!self || self->m_ports->sessionEpoch() != epoch)
            co_return;
        QCoro::Task<bool> ending = self->m_ports->endSessionIfUnauthorized(error, epoch);
        const bool ended = co_await std::move(ending);
        // When the error ended the session, that replaces the notice. The epoch is compared again
        // because the session may also have changed during the await.
        if (!self || ended || self->m_ports->sessionEpoch() != epoch)
            co_return;
        self->m_ports->showNotice(localizedDescription(error));
    };
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<OrgResponse>> call = settle(api->acceptInvite(*token));
    const Outcome<OrgResponse> accepted = co_await std::move(call);
    if (!self)
        co_return;
    if (accepted.error) {
        QCoro::Task<> reporting = report(accepted.error);
        co_await std::move(reporting);
        co_return;
    }
    // A different token means a newer invitation link arrived during the call, and dismissing now
    // would throw that one away.
    if (m_ports->sessionEpoch() != epoch || m_ports->pendingLinks().inviteToken != token)
        co_return;
    // The invitation is used up on the server at this point. Dismissing it before the profile
    // reload means a failed reload does not leave an accepted token to be sent again.
    dismissInvitation();
    QCoro::Task<Outcome<MeResponse>> meCall = settle(api->send<MeResponse>(endpoints::me()));
    const Outcome<MeResponse> me = co_await std::move(meCall);
    if (!self)
        co_return;
    if (me.error) {
        QCoro::Task<> reporting = report(me.error);
        co_await std::move(reporting);
        co_return;
    }
    if (m_ports->sessionEpoch() != epoch)
        co_return;
    m_ports->applyMe(*me.value);
    m_ports->setDeepLinkNotice(QStringLiteral("Invitation accepted as ") + email + QStringLiteral("."));
    // The joined organisation is searched for in the fresh profile, using the id from the accept
    // response. If the profile does not list it, the notice stands and the selection stays as it
    // was.
    const std::optional<Org> joined = findOrg(me.value->orgs, accepted.value->org.id);
    if (!joined)
        co_return;
    QCoro::Task<bool> switching = m_ports->selectOrg(*joined, epoch);
    co_await std::move(switching);
}

// ---- push notifications -----------------------------------------------------------------

QCoro::Task<> OrganizationAdminArea::handleDeviceToken(QString token)
{
    using Kind = PushRegistrationState::Kind;
    if (m_ports->isDemo()) {
        m_ports->setPushRegistration(PushRegistrationState::of(Kind::disabled));
        co_return;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    // A function rather than a stored value, because the setting has to be read again after the
    // suspension below. An invalid variant converts to false and so counts as off.
    const auto enabled = [this] { return m_ports->defaults().value(defaults_keys::pushNotificationsEnabled).toBool(); };
    if (!enabled()) {
        m_ports->disablePushNotifications();
        m_ports->setDeviceToken(std::nullopt);
        m_ports->setPushRegistration(PushRegistrationState::of(Kind::disabled));
        co_return;
    }
    // Lower case gives one spelling to compare and store. With "ab12" stored, an incoming "AB12"
    // becomes "ab12" and is not mistaken for a changed token.
    const QString lowered = token.toLower();
    const std::optional<QString> previous = m_ports->deviceToken();
    const QPointer<OrganizationAdminArea> self(this);
    if (previous && *previous != lowered && m_ports->hasBearerToken()) {
        // The tombstone is written before the request, so the old token is still on record if the
        // request fails or the session changes. flushPushCleanupTombstone can then retry it.
        if (const std::optional<Org> org = m_ports->selectedOrg())
            m_ports->savePushCleanupTombstone(*previous, org->id);
        const std::shared_ptr<const APIClient> api = m_ports->api();
        QCoro::Task<Outcome<void>> call = settle(api->unregisterPushDevice(*previous));
        const Outcome<void> retired = co_await std::move(call);
        if (!self || m_ports->sessionEpoch() != epoch)
            co_return;
        // Success removes the tombstone; failure keeps it and tells the user. Either way the new
        // token is still registered below.
        if (!retired.error)
            m_ports->clearPushCleanupTombstone(*previous);
        else
            m_ports->showNotice(texts::previousTokenNotRetired + localizedDescription(retired.error));
    }
    // The setting is read a second time because the user may have turned notifications off while
    // the old token was being retired. Going on would register the device against that choice.
    if (m_ports->sessionEpoch() != epoch || !enabled())
        co_return;
    // registerPushDevice is given no token, so the new token and the registering state are put in
    // place before it is called.
    m_ports->setDeviceToken(lowered);
    m_ports->defaults().setValue(defaults_keys::lastAPNsDeviceToken, lowered);
    m_ports->setPushRegistration(PushRegistrationState::of(Kind::registering));
    QCoro::Task<> registering = m_ports->registerPushDevice();
    co_await std::move(registering);
}

QCoro::Task<> OrganizationAdminArea::setPushNotificationsEnabled(bool enabled)
{
    using Kind = PushRegistrationState::Kind;
    if (m_ports->isDemo()) {
        m_ports->setPushRegistration(PushRegistrationState::of(Kind::disabled));
        co_return;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    // Turning on goes only as far as asking for permission. After a grant the state stays at
    // waitingForToken until handleDeviceToken moves it to registering; a refusal in the same
    // session sets it to disabled.
    if (enabled) {
        m_ports->setPushRegistration(PushRegistrationState::of(Kind::waitingForToken));
        QCoro::Task<bool> asking = m_ports->requestPushAuthorization();
        const bool granted = co_await std::move(asking);
        if (self && !granted && m_ports->sessionEpoch() == epoch)
            m_ports->setPushRegistration(PushRegistrationState::of(Kind::disabled));
        co_return;
    }
    // Both are copied before the lines below clear the device token, since the server call and the
    // tombstone still need them.
    const std::optional<QString> token = m_ports->deviceToken();
    const std::optional<Org> org = m_ports->selectedOrg();
    // The local side is switched off before any request, so turning off takes effect even when the
    // user is offline or signed out.
    m_ports->disablePushNotifications();
    m_ports->setDeviceToken(std::nullopt);
    m_ports->defaults().remove(defaults_keys::lastAPNsDeviceToken);
    m_ports->setPushRegistration(PushRegistrationState::of(Kind::disabled));
    if (!token)
        co_return;
    // This comes before the bearer token check on purpose of order: a signed-out user cannot
    // unregister now, but the tombstone keeps the token for flushPushCleanupTombstone after a
    // later sign-in.
    if (org)
        m_ports->savePushCleanupTombstone(*token, org->id);
    if (!m_ports->hasBearerToken())
        co_return;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<void>> call = settle(api->unregisterPushDevice(*token));
    const Outcome<void> removed = co_await std::move(call);
    // A failure is not shown to the user. The tombstone simply remains and the unregistration can
    // be tried again.
    if (self && !removed.error && m_ports->sessionEpoch() == epoch)
        m_ports->clearPushCleanupTombstone(*token);
}

QCoro::Task<> OrganizationAdminArea::flushPushCleanupTombstone(quint64 sessionEpoch)
{
    // The caller passes the epoch it is working for, so a flush requested for an earlier session
    // does nothing. Unregistering also needs a bearer token.
    if (m_ports->isDemo() || m_ports->sessionEpoch() != sessionEpoch || !m_ports->hasBearerToken())
        co_return;
    const QVariant stored = m_ports->defaults().value(defaults_keys::pushCleanupTombstone);
    if (!stored.isValid())
        co_return;
    // Stored bytes that do not decode are left where they are and no request is sent.
    const std::optional<PushCleanupTombstone> tombstone = PushCleanupTombstone::decode(stored.toByteArray());
    if (!tombstone)
        co_return;
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<void>> call = settle(api->unregisterPushDevice(tombstone->token));
    const Outcome<void> removed = co_await std::move(call);
    // Only a successful call in the same session clears the tombstone; otherwise it stays for the
    // next flush.
    if (self && !removed.error && m_ports->sessionEpoch() == sessionEpoch)
        m_ports->clearPushCleanupTombstone(tombstone->token);
}

QCoro::Task<bool> OrganizationAdminArea::openPushRoute(PushRoute route)
{
    // The route is stored before anything else so that it survives a sign-in. Without a bearer
    // token the function stops there with a notice and returns false.
    PendingLinks links = m_ports->pendingLinks();
    links.pushRoute = route;
    m_ports->setPendingLinks(links);
    if (!m_ports->hasBearerToken()) {
        m_ports->setDeepLinkNotice(texts::signInForPushRoute);
        co_return false;
    }
    const QPointer<OrganizationAdminArea> self(this);
    // A notification may name an organisation that is not in the loaded list. Bootstrapping once
    // gives the list a chance to include it before the route is tried.
    if (!findOrg(m_ports->orgs(), route.orgId)) {
        QCoro::Task<> reload = m_ports->bootstrap();
        co_await std::move(reload);
        if (!self)
            co_return false;
    }
    // The route is read back from the pending links instead of using the parameter, so a newer
    // notification opened during the bootstrap is the one followed.
    QCoro::Task<bool> opening = openPendingPushRoute();
    co_return co_await std::move(opening);
}

QCoro::Task<bool> OrganizationAdminArea::openPendingPushRoute()
{
    // The route is passed on by value, so the steps keep working on this one even if the pending
    // slot is replaced while they run.
    const std::optional<PushRoute> route = m_ports->pendingLinks().pushRoute;
    if (!route)
        co_return false;
    QCoro::Task<bool> steps = openPendingPushRouteSteps(*route);
    co_return co_await std::move(steps);
}

QCoro::Task<bool> OrganizationAdminArea::openPendingPushRouteSteps(PushRoute route)
{
    const std::optional<Org> org = findOrg(m_ports->orgs(), route.orgId);
    // False here, as at each early return below, leaves the route pending, because it is cleared
    // only at the very end.
    if (!org)
        co_return false;
    const QPointer<OrganizationAdminArea> self(this);
    const quint64 epoch = m_ports->sessionEpoch();
    // Tests the object first and the session second, and is called after each suspension below
    // before m_ports is touched again.
    const auto current = [self, epoch] { return self && self->m_ports->sessionEpoch() == epoch; };
    const std::optional<Org> selected = m_ports->selectedOrg();
    if (!selected || selected->id != org->id) {
        QCoro::Task<bool> switching = m_ports->selectOrg(*org, std::nullopt);
        const bool switched = co_await std::move(switching);
        if (!current() || !switched)
            co_return false;
    }
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::optional<Worktree> worktree;
    for (const Worktree& entry : m_ports->worktrees()) {
        if (entry.id == route.worktreeId) {
            worktree = entry;
            break;
        }
    }
    if (!worktree) {
        if (m_ports->isDemo())
            co_return false;
        QCoro::Task<Outcome<WorktreeDetailResponse>> call = settle(api->fetchWorktreeDetail(route.worktreeId));
        const Outcome<WorktreeDetailResponse> detail = co_await std::move(call);
        if (!current())
            co_return false;
        if (detail.error) {
            m_ports->showNotice(texts::notifiedRunFailed + localizedDescription(detail.error));
            co_return false;
        }
        const Worktree& fetched = detail.value->worktree;
        // Two fetched worktrees are refused without a notice: one from another organisation than
        // the route names, and one whose source kind is "assistant-workspace". Neither is added to
        // the list.
        if (fetched.orgId != route.orgId
            || (fetched.source && fetched.source->kind == QLatin1String("assistant-workspace")))
            co_return false;
        bool listed = false;
        for (const Worktree& entry : m_ports->worktrees())
            listed = listed || entry.id == fetched.id;
        if (!listed)
            m_ports->appendWorktree(fetched);
        worktree = fetched;
    }
    // The worktree is selected before its chats are searched, and the chat before navigation
    // moves, so each step builds on a finished one.
    QCoro::Task<> selecting = m_ports->selectWorktree(*worktree);
    co_await std::move(selecting);
    if (!current())
        co_return false;
    std::optional<Chat> chat;
    for (const Chat& entry : m_ports->chats(route.worktreeId)) {
        if (entry.id == route.chatId) {
            chat = entry;
            break;
        }
    }
    // Same pattern as for the worktree: use the loaded entry if there is one, otherwise fetch it,
    // except in demo mode, where the attempt ends.
    if (!chat) {
        if (m_ports->isDemo())
            co_return false;
        QCoro::Task<Outcome<ChatDetailResponse>> call = settle(api->fetchChatDetail(route.chatId));
        const Outcome<ChatDetailResponse> detail = co_await std::move(call);
        if (!current())
            co_return false;
        if (detail.error) {
            m_ports->showNotice(texts::notifiedRunFailed + localizedDescription(detail.error));
            co_return false;
        }
        // The chat must belong to the worktree in the route; otherwise it would be added to and
        // shown under the wrong one.
        if (detail.value->chat.worktreeId != route.worktreeId)
            co_return false;
        bool listed = false;
        for (const Chat& entry : m_ports->chats(route.worktreeId))
            listed = listed || entry.id == detail.value->chat.id;
        if (!listed)
            m_ports->appendChat(detail.value->chat);
        chat = detail.value->chat;
    }
    QCoro::Task<> selectingChat = m_ports->selectChat(*chat);
    co_await std::move(selectingChat);
    if (!current())
        co_return false;
    m_ports->showSection(PrimarySection::worktrees, false);
    // The path lists the worktree first and the chat on top of it, whereas an organisation link to
    // a worktree sets a path with the worktree alone.
    setMobileNavigationPath({ MobileRoute::worktree(worktree->id), MobileRoute::chat(chat->id) });
    PendingLinks links = m_ports->pendingLinks();
    // The links are read again and compared, so a notification route stored while these steps ran
    // is not wiped out by this one finishing.
    if (links.pushRoute == route) {
        links.pushRoute.reset();
        m_ports->setPendingLinks(links);
    }
    co_return true;
}

} // namespace zelmor
