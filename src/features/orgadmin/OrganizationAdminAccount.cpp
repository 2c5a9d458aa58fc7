// Workers, API tokens, invitations, the organisation detail, pictures,
// trusted devices, and the saved preferences, shortcuts, prompts and
// workflow settings.

#include "app/ModelErrors.h"
#include "app/ModelHelpers.h"
#include "app/MutationFingerprint.h"
#include "auth/CredentialStore.h"
#include "core/DefaultsStore.h"
#include "features/orgadmin/OrgAdminSupport.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"

namespace zelmor {

using orgadmin::Outcome;
using orgadmin::settle;

namespace {

// The prefix of worker tokens that the service hands out.
const QString workerTokenPrefix = QStringLiteral("zwk_");

// Gives the 36-character hyphenated form without braces, in lower case. It serves as the request
// id of a new API token and as the tail of demo invitation ids.
QString lowerUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Adds the worker, or replaces the listed one with its id.
QList<WorkerInfo> upsertWorker(QList<WorkerInfo> workers, const WorkerInfo& worker)
{
    // The list is this function's own copy, so the caller must hand the result back through
    // `setWorkers`. A replaced worker keeps its position; an unknown one goes to the end. The
    // search stops at the first match, relying on ids being unique in the list.
    for (WorkerInfo& entry : workers) {
        if (entry.id == worker.id) {
            entry = worker;
            return workers;
        }
    }
    workers.append(worker);
    return workers;
}

// These strings go into the endpoints that `savePrompt` builds, so they must stay as they are even
// if an enumerator is renamed. The switch has no default; a value outside the enumerators ends in
// an empty string.
QString promptKindSegment(PromptKind kind)
{
    switch (kind) {
    case PromptKind::workspace:
        return QStringLiteral("workspace");
    case PromptKind::taskIdentity:
        return QStringLiteral("taskIdentity");
    case PromptKind::commitMessage:
        return QStringLiteral("commitMessage");
    case PromptKind::pullRequest:
        return QStringLiteral("pullRequest");
    case PromptKind::review:
        return QStringLiteral("review");
    }
    return QString();
}

} // namespace

// ---- workers ----------------------------------------------------------------------------

bool OrganizationAdminArea::canAdministerOrg() const
{
    // The role comes from the loaded detail when there is one, and from the selected organisation
    // only otherwise. The suspended check below reads the selected organisation alone.
    const std::optional<Org> selected = m_ports->selectedOrg();
    const std::optional<OrgDetailResponse> detail = m_ports->orgDetail();
    std::optional<OrgRole> role;
    if (detail)
        role = detail->role;
    else if (selected)
        role = selected->role;
    // An empty optional compares unequal to `owner`, so with neither a detail nor a selection the
    // answer is false.
    if (role != OrgRole::owner)
        return false;
    // Reached only when a detail names an owner while nothing is selected; there is then no status
    // that could rule the user out.
    if (!selected)
        return true;
    return selected->status != OrgStatus::suspended;
}

// Returns true only when the new worker is in the list and its token is in
// `pendingRegistrationToken`. The operation reports back through a shared flag, because
// `performWithNotice` hands back no value.
QCoro::Task<bool> OrganizationAdminArea::registerWorker(
    QString name, std::optional<QString> clusterId, std::optional<QString> clusterName)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return false;
    // The demo sends no request: it builds an offline worker and a token with the usual prefix
    // locally, then takes the same route through the list, the state and the signal as a real
    // answer.
    if (m_ports->isDemo()) {
        WorkerInfo worker;
        worker.id = QStringLiteral("demo-worker-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        worker.orgId = org->id;
        worker.name = name;
        worker.clusterId
            = clusterId.value_or(QStringLiteral("demo-cluster-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        worker.clusterName = clusterName.value_or(name);
        worker.status = WorkerStatus::offline;
        worker.createdAt = m_ports->nowMilliseconds();
        m_ports->setWorkers(upsertWorker(m_ports->workers(), worker));
        m_state.pendingRegistrationToken
            = workerTokenPrefix + QStringLiteral("demo_") + QUuid::createUuid().toString(QUuid::Id128).toLower();
        emit pendingRegistrationTokenChanged();
        co_return true;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QString orgId = org->id;
    // The seed is built from the fields the user entered, so repeating the same registration
    // yields the same seed and a changed name yields another. An absent cluster and an empty one
    // give the same seed, although the body keeps them apart.
    const QString seed = mutationFingerprint(QStringLiteral("worker"),
        { { QStringLiteral("orgId"), JSONValue(orgId) }, { QStringLiteral("name"), JSONValue(name) },
            { QStringLiteral("clusterId"), JSONValue(clusterId.value_or(QString())) },
            { QStringLiteral("clusterName"), JSONValue(clusterName.value_or(QString())) } });
    RegisterWorkerBody body;
    body.name = name;
    body.clusterId = clusterId;
    body.clusterName = clusterName;
    body.clientRequestId = m_ports->clientRequestID(seed);
    const QPointer<OrganizationAdminArea> self(this);
    // On the heap and shared with the operation, so the flag stays valid for whichever of the two
    // coroutines ends last.
    const auto registered = std::make_shared<bool>(false);
    // A lambda coroutine reads its captures from the closure object, not from its own frame, so
    // the `std::function` must stay alive until the operation has finished.
    std::function<QCoro::Task<>()> operation = [self, orgId, body, seed, epoch, registered]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const std::shared_ptr<const APIClient> api = self->m_ports->api();
        QCoro::Task<WorkerRegistrationResponse> call
            = api->performIdempotent<WorkerRegistrationResponse>(endpoints::registerWorker(orgId), body);
        // A failure leaves the operation here as an exception. The pending mutation is then not
        // removed, the lists stay untouched and the flag stays false.
        const WorkerRegistrationResponse reply = co_await std::move(call);
        if (!self)
            co_return;
        // A success uses up its request id, whichever session is current.
        self->m_ports->removePendingMutation(seed);
        // With another session current, the worker and token belong to a user who is no longer on
        // screen. They are dropped and the caller gets false, even though the service did register
        // the worker.
        if (self->m_ports->sessionEpoch() != epoch)
            co_return;
        self->m_ports->setWorkers(upsertWorker(self->m_ports->workers(), reply.worker));
        // The token is stored before the signal goes out, so a listener that reads the state finds
        // the new value.
        self->m_state.pendingRegistrationToken = reply.token;
        emit self->pendingRegistrationTokenChanged();
        *registered = true;
    };
    QCoro::Task<> running = m_ports->performWithNotice(true, std::move(operation));
    co_await std::move(running);
    co_return *registered;
}

// Only asks the service to refresh; nothing is stored here. There is no `settle` and no
// `performWithNotice`, so a failure reaches the caller as an exception.
QCoro::Task<> OrganizationAdminArea::refreshProviderUsage(QString workerId)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (m_ports->isDemo() || !org)
        co_return;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<> call = api->refreshWorkerUsage(org->id, workerId);
    co_await std::move(call);
}

// Checks that the worker is listed before doing anything, so a repeated removal of one already
// gone ends quietly without a request.
QCoro::Task<> OrganizationAdminArea::removeWorker(QString workerId)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        co_return;
    QList<WorkerInfo> workers = m_ports->workers();
    if (std::none_of(workers.begin(), workers.end(), [&](const WorkerInfo& entry) { return entry.id == workerId; }))
        co_return;
    if (m_ports->isDemo()) {
        workers.removeIf([&](const WorkerInfo& entry) { return entry.id == workerId; });
        m_ports->setWorkers(workers);
        co_return;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    // The organisation is fixed now and copied into the operation, so a switch of organisation in
    // the meantime cannot send the deletion to another one.
    const Org selected = *org;
    std::function<QCoro::Task<>()> operation = [self, selected, workerId, epoch]() -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> deleting = self->deleteWorker(selected, workerId, epoch);
        co_await std::move(deleting);
    };
    QCoro::Task<> running = m_ports->performWithNotice(true, std::move(operation));
    co_await std::move(running);
}

// The request comes first and the list changes only after it succeeds: a failure throws past the
// removal, so the worker stays visible. `removeWorker` runs this inside `performWithNotice`.
QCoro::Task<> OrganizationAdminArea::deleteWorker(Org org, QString workerId, quint64 sessionEpoch)
{
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<> call = api->deleteWorker(org.id, workerId);
    co_await std::move(call);
    // `self` must be tested first: `m_ports` is a member, and reading it after the object is gone
    // would be undefined behaviour. The same order holds after the other waits in this class.
    if (!self || m_ports->sessionEpoch() != sessionEpoch)
        co_return;
    // Read again after the wait, not carried over from before it, so that changes made to the list
    // during the request are kept.
    QList<WorkerInfo> workers = m_ports->workers();
    workers.removeIf([&](const WorkerInfo& entry) { return entry.id == workerId; });
    m_ports->setWorkers(workers);
}

// Reuses the worker stored for this origin and organisation when both its id and its token are
// found, and registers a new one otherwise. An empty result means there is nothing to launch now;
// exceptions carry refusals and failures to the caller.
QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> OrganizationAdminArea::prepareDesktopWorker(QString name)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (m_ports->isDemo() || m_ports->phase() != AppPhase::workspace || !org)
        co_return std::nullopt;
    const quint64 epoch = m_ports->sessionEpoch();
    const QString orgId = org->id;
    const QString origin = m_ports->originString();
    // The id lives in the settings and the token in the credential store. Both keys depend on
    // origin and organisation, so each pair has its own worker. Changing either format would make
    // existing workers unfindable and lead to new registrations.
    const QString idKey = QStringLiteral("ZelmorDesktopWorkerID.") + desktopWorkerScopeDigest(origin, orgId);
    const QString account = QStringLiteral("desktop-worker|") + origin + QStringLiteral("|") + orgId;
    const QPointer<OrganizationAdminArea> self(this);
    const QVariant storedId = m_ports->defaults().value(idKey);
    if (storedId.isValid() && !storedId.toString().isEmpty()) {
        // `settle` turns a failure into a value, because the code has to go on to an awaited
        // registration after it, and `co_await` is not allowed inside a catch handler.
        QCoro::Task<Outcome<QString>> reading = settle(m_ports->readSecret(account));
        const Outcome<QString> secret = co_await std::move(reading);
        if (!self)
            co_return std::nullopt;
        if (!secret.error)
            co_return DesktopWorkerLaunchConfiguration { origin, *secret.value, name, storedId.toString() };
        // Rethrown only to look at its type. A missing token falls through to a new registration;
        // any other error leaves the method, so a credential store that merely cannot be read now
        // does not cause a second worker to be registered.
        try {
            std::rethrow_exception(secret.error);
        } catch (const KeychainError& error) {
            if (error.kind() != KeychainError::Kind::notFound)
                throw;
        }
    }
    // Only an owner of the organisation may add a worker: the service refuses
    // anyone else, so nothing is asked, and the worker's status says why.
    if (!canAdministerOrg())
        throw DesktopWorkerNotAllowed();
    // The label differs from the one in `registerWorker`, so a worker added by hand under the same
    // name in the same organisation has a different seed.
    const QString seed = mutationFingerprint(QStringLiteral("desktop-worker"),
        { { QStringLiteral("orgId"), JSONValue(orgId) }, { QStringLiteral("name"), JSONValue(name) } });
    RegisterWorkerBody body;
    body.name = name;
    body.clientRequestId = m_ports->clientRequestID(seed);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<WorkerRegistrationResponse> call
        = api->performIdempotent<WorkerRegistrationResponse>(endpoints::registerWorker(orgId), body);
    // Not wrapped in `performWithNotice`: a failed registration reaches the caller as an exception
    // and shows no notice from here.
    const WorkerRegistrationResponse reply = co_await std::move(call);
    if (!self)
        co_return std::nullopt;
    // A success uses up its request id, whatever happens next.
    m_ports->removePendingMutation(seed);
    if (!isCurrent(epoch, orgId) || m_ports->phase() != AppPhase::workspace)
        co_return std::nullopt;
    // The token is saved before the id. If saving throws, no id is written, and the next call goes
    // straight to registration instead of finding an id whose token was never stored.
    QCoro::Task<> saving = m_ports->saveSecret(reply.token, account);
    co_await std::move(saving);
    if (!self)
        co_return std::nullopt;
    m_ports->defaults().setValue(idKey, reply.worker.id);
    m_ports->defaults().sync();
    // Checked again because saving the token was another wait. Only the list on screen depends on
    // it: the configuration is returned either way, since the worker and its stored credentials
    // already exist.
    if (isCurrent(epoch, orgId))
        m_ports->setWorkers(upsertWorker(m_ports->workers(), reply.worker));
    co_return DesktopWorkerLaunchConfiguration { origin, reply.token, name, reply.worker.id };
}

// ---- tokens, invitations, organisation detail, pictures ---------------------------------

QCoro::Task<QList<ApiToken>> OrganizationAdminArea::listApiTokens()
{
    // Having no organisation is an error and not an empty list, so the caller can tell it from an
    // organisation without tokens. The demo does answer with an empty list.
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        throw APIError::missingCredentials();
    if (m_ports->isDemo())
        co_return QList<ApiToken> {};
    const quint64 epoch = m_ports->sessionEpoch();
    const QString orgId = org->id;
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<ApiTokensResponse> call = api->fetchApiTokens(orgId);
    const ApiTokensResponse reply = co_await std::move(call);
    // A list of another session or organisation is never handed to the editor on screen.
    if (!self || !isCurrent(epoch, orgId))
        throw OperationCancelled();
    co_return reply.tokens;
}

QCoro::Task<CreateApiTokenResponse> OrganizationAdminArea::createApiToken(
    QString name, QList<ApiTokenScope> scopes, std::optional<qint64> expiresInDays)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        throw APIError::missingCredentials();
    // Scopes travel as their raw strings, and an absent expiry stays absent in the body.
    CreateApiTokenBody body;
    body.name = name;
    for (const ApiTokenScope& scope : scopes)
        body.scopes.append(scope.rawValue);
    body.expiresInDays = expiresInDays;
    // A fresh id for each call, unlike the seeded ids of worker registration: two calls with the
    // same name and scopes are two separate requests.
    body.clientRequestId = lowerUuid();
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<CreateApiTokenResponse> call
        = api->send<CreateApiTokenResponse>(endpoints::createApiToken(org->id), body);
    co_return co_await std::move(call);
}

// Throws on failure and changes no local state on success; a caller showing the token list has to
// fetch it again.
QCoro::Task<> OrganizationAdminArea::revokeApiToken(QString id)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        throw APIError::missingCredentials();
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<> call = api->revokeApiToken(org->id, id);
    co_await std::move(call);
}

QCoro::Task<> OrganizationAdminArea::inviteMember(QString email)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org)
        throw APIError::missingCredentials();
    if (m_ports->isDemo()) {
        // This is a copy. The new invitation becomes visible only through `setOrgDetail` below,
        // and without a loaded detail there is nowhere to put it.
        std::optional<OrgDetailResponse> detail = m_ports->orgDetail();
        if (!detail)
            co_return;
        // Addresses that differ only in upper and lower case count as the same, so inviting one
        // twice leaves the list unchanged.
        for (const Invite& invite : detail->invites) {
            if (invite.email.compare(email, Qt::CaseInsensitive) == 0)
                co_return;
        }
        Invite invite;
        invite.id = QStringLiteral("invite-demo-") + lowerUuid();
        invite.orgId = org->id;
        invite.email = email;
        invite.status = QStringLiteral("pending");
        invite.createdAt = m_ports->nowMilliseconds();
        detail->invites.append(invite);
        m_ports->setOrgDetail(detail);
        co_return;
    }
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<InviteResponse> call = api->createInvite(org->id, email);
    co_await std::move(call);
    if (!self)
        co_return;
    // The new invitation is not taken from the reply; it arrives with the reloaded detail. That
    // reload swallows its own failure, so a successful invitation is not reported as failed.
    QCoro::Task<> reload = refreshOrgDetail();
    co_await std::move(reload);
}

// A quiet refresh: on failure the old detail stays and no notice appears. `refreshOrgSettings` is
// the variant that reports errors.
QCoro::Task<> OrganizationAdminArea::refreshOrgDetail()
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (m_ports->isDemo() || !org)
        co_return;
    const quint64 epoch = m_ports->sessionEpoch();
    const QString orgId = org->id;
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<OrgDetailResponse>> call = settle(api->fetchOrgDetail(orgId));
    const Outcome<OrgDetailResponse> detail = co_await std::move(call);
    // The error test also guards the lines below: `value` is filled only when `error` is empty.
    if (!self || detail.error || !isCurrent(epoch, orgId))
        co_return;
    m_ports->setOrgDetail(detail.value);
    // The organisation inside the detail is also put into the list and selection, so that the
    // copies agree.
    m_ports->replaceOrg(detail.value->org);
}

// Both optionals are passed to the request as they come. The new picture reaches the screen by
// reloading the user first and the organisation detail second; a failed upload throws before
// either reload.
QCoro::Task<> OrganizationAdminArea::setIdentityImage(std::optional<QString> orgId, std::optional<QByteArray> png)
{
    if (m_ports->isDemo())
        co_return;
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<> call = api->setIdentityImage(png, QStringLiteral("image/png"), orgId);
    co_await std::move(call);
    if (!self || m_ports->sessionEpoch() != epoch)
        co_return;
    QCoro::Task<> me = m_ports->refreshMe();
    co_await std::move(me);
    if (!self)
        co_return;
    QCoro::Task<> detail = refreshOrgDetail();
    co_await std::move(detail);
}

// ---- trusted devices --------------------------------------------------------------------

QCoro::Task<> OrganizationAdminArea::loadNativeDevices()
{
    // The device list needs both a bearer token and a device proof. Without them a list left from
    // earlier is emptied, and the signal goes out only if there was something to empty.
    if (!m_ports->hasBearerToken() || !m_ports->hasDeviceProof()) {
        if (!m_state.nativeDevices.isEmpty()) {
            m_state.nativeDevices.clear();
            emit nativeDevicesChanged();
        }
        co_return;
    }
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<NativeDevicesResponse>> call
        = settle(api->send<NativeDevicesResponse>(endpoints::nativeDevices()));
    const Outcome<NativeDevicesResponse> reply = co_await std::move(call);
    if (!self || m_ports->sessionEpoch() != epoch)
        co_return;
    if (reply.error) {
        m_ports->showNotice(localizedDescription(reply.error));
        co_return;
    }
    // An unchanged answer causes no signal, so a repeated load does not make listeners rebuild.
    if (m_state.nativeDevices != reply.value->devices) {
        m_state.nativeDevices = reply.value->devices;
        emit nativeDevicesChanged();
    }
}

QCoro::Task<> OrganizationAdminArea::revokeNativeDevice(QString id)
{
    // Only a device from the last loaded list can be revoked, and never the current one. Other ids
    // are ignored without a notice.
    const bool listed = std::any_of(m_state.nativeDevices.begin(), m_state.nativeDevices.end(),
        [&](const NativeDeviceInfo& device) { return device.id == id && !device.current; });
    if (!listed)
        co_return;
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<void>> call = settle(api->revokeNativeDevice(id));
    const Outcome<void> outcome = co_await std::move(call);
    if (!self || m_ports->sessionEpoch() != epoch)
        co_return;
    if (outcome.error) {
        m_ports->showNotice(localizedDescription(outcome.error));
        co_return;
    }
    // The list is fetched again instead of removing the entry locally, so it shows what the
    // service now holds.
    QCoro::Task<> reload = loadNativeDevices();
    co_await std::move(reload);
}

// ---- preferences, shortcuts, prompts, workflow ------------------------------------------

QCoro::Task<> OrganizationAdminArea::loadPreferences()
{
    // A failed load is silent and leaves the present preferences in place, as does an answer that
    // arrives after the session has changed.
    if (!m_ports->hasBearerToken() || m_ports->isDemo())
        co_return;
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<UserPreferences>> call = settle(api->fetchPreferences());
    const Outcome<UserPreferences> reply = co_await std::move(call);
    if (self && !reply.error && m_ports->sessionEpoch() == epoch)
        m_ports->setPreferences(*reply.value);
}

QCoro::Task<bool> OrganizationAdminArea::updatePreferences(UserPreferences preferences)
{
    // Wraps the whole document in an edit that ignores the latest one, so it passes through the
    // same queue. Fields set here therefore overwrite choices still waiting, except composer
    // choices left absent, which keep their latest value.
    QCoro::Task<bool> saving = updatePreferences([preferences](const UserPreferences&) { return preferences; });
    co_return co_await std::move(saving);
}

// Saves go out one at a time, and choices made during a save are bundled into the next. Tickets
// track this: choice 1 is sent alone; 2 and 3 arrive meanwhile; the next turn sends the document
// with both and sets `carried` to 3; the last waiter sees 3 >= 3 and returns that result without a
// request.
QCoro::Task<bool> OrganizationAdminArea::updatePreferences(PreferencesEdit edit)
{
    // A reference into this object, so after each wait `self` has to be tested before the queue is
    // touched.
    PreferencesQueue& queue = m_preferencesQueue;
    const quint64 epoch = m_ports->sessionEpoch();
    // An unsaved document counts only within its own session. The edit is then applied on top of
    // it, so quick successive choices add up; otherwise it starts from the preferences the model
    // holds.
    const bool queued = queue.latest && queue.epoch == epoch;
    const UserPreferences latest = queued ? *queue.latest : m_ports->preferences();
    UserPreferences chosen = edit(latest);
    // A composer choice left absent is not part of this choice: the document
    // keeps its latest value, but no save sends it on this choice's behalf.
    const bool submitShortcutChosen = chosen.submitShortcut.has_value();
    const bool whileWorkingChosen = chosen.whileWorking.has_value();
    if (!chosen.submitShortcut)
        chosen.submitShortcut = latest.submitShortcut;
    if (!chosen.whileWorking)
        chosen.whileWorking = latest.whileWorking;
    if (m_ports->isDemo()) {
        m_ports->setPreferences(chosen);
        co_return true;
    }
    // Starting afresh, so marks left by an earlier round or session must not make this save send a
    // composer choice nobody made.
    if (!queued) {
        queue.submitShortcutChosen = false;
        queue.whileWorkingChosen = false;
    }
    queue.latest = chosen;
    queue.epoch = epoch;
    // Joined with the marks already there: one save may stand for several choices, and it must
    // send a composer field if any of them set it.
    queue.submitShortcutChosen = queue.submitShortcutChosen || submitShortcutChosen;
    queue.whileWorkingChosen = queue.whileWorkingChosen || whileWorkingChosen;
    const quint64 ticket = ++queue.chosen;

    const QString document = QStringLiteral("preferences");
    const QPointer<OrganizationAdminArea> self(this);
    QCoro::Task<> turn = awaitTurn(document);
    co_await std::move(turn);
    if (!self)
        co_return false;
    if (queue.carried >= ticket) {
        // A save sent while this one waited carried this choice too, and has been answered.
        const bool saved = queue.lastSaved;
        // The turn is given back on every way out while the object lives. A path that forgot it
        // would leave the later saves of this document waiting.
        endTurn(document);
        co_return saved;
    }
    // Nothing is sent when the session has changed, or when the waiting document is gone or now
    // belongs to another session. Sending it would write one user's choices under another's
    // session.
    if (m_ports->sessionEpoch() != epoch || !queue.latest || queue.epoch != epoch) {
        endTurn(document);
        co_return false;
    }
    // The body is the latest document now, with every choice made so far:
    // the agent defaults always, a composer choice only when one was made.
    const UserPreferences sending = *queue.latest;
    // Set before the request starts. A choice made while it is under way gets a higher ticket, so
    // it is not mistaken for one this body contains.
    queue.carried = queue.chosen;
    const quint64 carried = queue.carried;
    UpdateUserPreferencesBody body;
    body.defaultProviderId = sending.defaultProviderId;
    body.defaultModel = sending.defaultModel;
    body.defaultReasoningEffort = sending.defaultReasoningEffort;
    if (queue.submitShortcutChosen)
        body.submitShortcut = sending.submitShortcut;
    if (queue.whileWorkingChosen)
        body.whileWorking = sending.whileWorking;
    // Cleared before the wait, so a composer choice made during the request marks itself again for
    // the next save.
    queue.submitShortcutChosen = false;
    queue.whileWorkingChosen = false;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<UserPreferences>> call = settle(api->updatePreferences(body));
    const Outcome<UserPreferences> reply = co_await std::move(call);
    if (!self)
        co_return false;
    bool saved = false;
    // After a change of session the queue may already hold the new session's document, so neither
    // it nor the preferences are touched and the result stays false.
    if (m_ports->sessionEpoch() == epoch) {
        if (reply.error) {
            m_ports->showNotice(localizedDescription(reply.error));
        } else {
            m_ports->setPreferences(*reply.value);
            saved = true;
        }
        // With no newer choice waiting, the next one is made on the saved document.
        if (queue.chosen == carried)
            queue.latest.reset();
    }
    // Must come before `endTurn`: a waiter whose choice was carried by this save reads it as its
    // own result.
    queue.lastSaved = saved;
    endTurn(document);
    co_return saved;
}

// True also when there is nothing to load, as in the demo or without an organisation. False covers
// both a failure, for which no notice is shown, and an answer overtaken by a newer load.
QCoro::Task<bool> OrganizationAdminArea::loadPromptSettings(std::optional<QString> repoId)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org || m_ports->isDemo())
        co_return true;
    const quint64 epoch = m_ports->sessionEpoch();
    const QString orgId = org->id;
    // Each load leaves its own id in the state. If the user opens repository A and then B, A's
    // late answer finds B's id there and is dropped instead of replacing B's prompts.
    const QUuid requestId = QUuid::createUuid();
    m_state.promptRequestID = requestId;
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<PromptSettingsResponse>> call = settle(api->fetchPromptSettings(orgId, repoId));
    const Outcome<PromptSettingsResponse> reply = co_await std::move(call);
    if (!self || reply.error)
        co_return false;
    // Only the newest load for the organisation on screen is shown.
    if (!isCurrent(epoch, orgId) || m_state.promptRequestID != requestId)
        co_return false;
    if (m_state.promptSettings != reply.value) {
        m_state.promptSettings = reply.value;
        emit promptSettingsChanged();
    }
    co_return true;
}

// The scope picks the endpoint. Even a user prompt needs a selected organisation, because the
// prompts are reloaded for it afterwards.
QCoro::Task<bool> OrganizationAdminArea::savePrompt(
    PromptEditScope scope, std::optional<QString> repoId, PromptKind kind, std::optional<QString> prompt)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org || m_ports->isDemo())
        co_return false;
    const QString segment = promptKindSegment(kind);
    TypedEndpointRequest<OKResponse, UpdatePromptBody> request;
    switch (scope) {
    case PromptEditScope::user:
        request = endpoints::saveUserPrompt(segment);
        break;
    case PromptEditScope::organization:
        request = endpoints::saveOrgPrompt(org->id, segment);
        break;
    case PromptEditScope::repository:
        // A repository prompt without a repository cannot be addressed, so the user gets a notice
        // and no request is sent.
        if (!repoId) {
            m_ports->showNotice(APIError::invalidResponse().errorDescription());
            co_return false;
        }
        request = endpoints::saveRepoPrompt(org->id, *repoId, segment);
        break;
    }
    UpdatePromptBody body;
    body.prompt = prompt;
    const quint64 epoch = m_ports->sessionEpoch();
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<OKResponse>> call = settle(api->send<OKResponse>(request, body));
    const Outcome<OKResponse> reply = co_await std::move(call);
    if (!self || m_ports->sessionEpoch() != epoch)
        co_return false;
    if (reply.error) {
        m_ports->showNotice(localizedDescription(reply.error));
        co_return false;
    }
    // The reload's result is deliberately not passed on: the prompt is already saved, so a failed
    // or overtaken reload must not look like a failed save.
    QCoro::Task<bool> reload = loadPromptSettings(repoId);
    co_await std::move(reload);
    co_return true;
}

QCoro::Task<> OrganizationAdminArea::refreshOrgSettings()
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org || m_ports->isDemo())
        co_return;
    const quint64 epoch = m_ports->sessionEpoch();
    const QString orgId = org->id;
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    // Both requests are under way together.
    QCoro::Task<Outcome<OrgDetailResponse>> detailCall = settle(api->fetchOrgDetail(orgId));
    // Started before the first wait, so it runs alongside the detail request. `settle` keeps a
    // failure of one from throwing while the other is still to be awaited.
    QCoro::Task<Outcome<ReposResponse>> reposCall = settle(api->fetchRepos(orgId));
    const Outcome<OrgDetailResponse> detail = co_await std::move(detailCall);
    const Outcome<ReposResponse> repos = co_await std::move(reposCall);
    if (!self || !isCurrent(epoch, orgId))
        co_return;
    // Both or nothing: if either request fails, neither answer is applied. With two failures only
    // the detail's error is shown, so the user sees one notice.
    if (detail.error || repos.error) {
        m_ports->showNotice(localizedDescription(detail.error ? detail.error : repos.error));
        co_return;
    }
    m_ports->setOrgDetail(detail.value);
    m_ports->setRepos(repos.value->repos);
    m_ports->replaceOrg(detail.value->org);
}

QCoro::Task<bool> OrganizationAdminArea::updateOrgWorkflowSettings(
    PullRequestMergeMethod mergeMethod, bool autoArchiveMergedPullRequests)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org || m_ports->isDemo())
        co_return false;
    // One line of waiting per organisation, for example "workflow|a1" for id a1. Two quick changes
    // to the same organisation are sent one after the other, while another organisation's do not
    // wait for them.
    const QString document = QStringLiteral("workflow|") + org->id;
    const QPointer<OrganizationAdminArea> self(this);
    QCoro::Task<> turn = awaitTurn(document);
    co_await std::move(turn);
    if (!self)
        co_return false;
    const quint64 epoch = m_ports->sessionEpoch();
    const QString orgId = org->id;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<OrgResponse>> call
        = settle(api->updateOrgWorkflowSettings(orgId, mergeMethod, autoArchiveMergedPullRequests));
    const Outcome<OrgResponse> reply = co_await std::move(call);
    if (!self)
        co_return false;
    // Given back before the checks below, so a stale or failed answer also lets the next save
    // proceed.
    endTurn(document);
    if (!isCurrent(epoch, orgId))
        co_return false;
    if (reply.error) {
        m_ports->showNotice(localizedDescription(reply.error));
        co_return false;
    }
    m_ports->replaceOrg(reply.value->org);
    // The detail holds its own copy of the organisation. It is updated along with the list, or the
    // two would show different workflow settings.
    if (std::optional<OrgDetailResponse> detail = m_ports->orgDetail()) {
        detail->org = reply.value->org;
        m_ports->setOrgDetail(detail);
    }
    co_return true;
}

// An absent merge method is passed on as it is. These saves do not queue, unlike those for the
// whole organisation.
QCoro::Task<bool> OrganizationAdminArea::updateRepoWorkflowSettings(
    QString repoId, std::optional<PullRequestMergeMethod> mergeMethod)
{
    const std::optional<Org> org = m_ports->selectedOrg();
    if (!org || m_ports->isDemo())
        co_return false;
    const quint64 epoch = m_ports->sessionEpoch();
    const QString orgId = org->id;
    const QPointer<OrganizationAdminArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<Outcome<RepoResponse>> call = settle(api->updateRepoWorkflowSettings(orgId, repoId, mergeMethod));
    const Outcome<RepoResponse> reply = co_await std::move(call);
    if (!self || !isCurrent(epoch, orgId))
        co_return false;
    if (reply.error) {
        m_ports->showNotice(localizedDescription(reply.error));
        co_return false;
    }
    // The list is read after the wait and only a matching entry is replaced. A repository that has
    // left the list meanwhile is not added again, and the result is still true because the save
    // succeeded.
    QList<Repo> repos = m_ports->repos();
    for (Repo& repo : repos) {
        if (repo.id == reply.value->repo.id)
            repo = reply.value->repo;
    }
    m_ports->setRepos(repos);
    co_return true;
}

} // namespace zelmor
