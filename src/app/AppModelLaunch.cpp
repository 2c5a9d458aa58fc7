// Launch, bootstrap and the load of a signed-in session.

#include "app/AppModel.h"
#include "app/AppModelCore.h"
#include "app/CredentialContext.h"
#include "app/DemoSeeding.h"
#include "app/DeviceProofSession.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "app/OrgAdminModelHooks.h"
#include "app/OrgShellFetch.h"
#include "app/RealtimeModelHooks.h"
#include "app/SavedShellModelHooks.h"
#include "app/SignInArea.h"
#include "core/CancellableSleep.h"
#include "core/DefaultsStore.h"
#include "models/MeResponse.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"
#include "platform/Signposts.h"

#include <QJsonObject>
#include <QPointer>

#include <cmath>

namespace zelmor {

namespace {

// Brings a session from a stored token to a usable workspace. launch reads the token, finishes a
// pending sign-out or restores the cached shell, and hands over to bootstrap, which runs
// loadSession under a notice. loadSession prepares the device proof, asks who the user is while a
// shell prefetch may already run, binds the token to that user, then selects or refreshes an
// organisation. The session epoch ties the steps together: work begun under an older epoch is
// dropped after a wait. Failures pass through applySessionFailure, and settleSessionLoad decides
// whether a delayed retry through bootstrap is owed.
const QString launchIntervalId = QStringLiteral("launch");
const QString launchErasureFailurePrefix = QStringLiteral("Sign out could not erase local data: ");

// Being a free coroutine, it keeps its own copies of the pointer and the epoch in its frame and
// does not depend on the lambda in bootstrap that starts it.
QCoro::Task<> loadSessionOf(QPointer<AppModel> model, quint64 epoch)
{
    QCoro::Task<> load = requireAlive(model)->loadSession(epoch);
    co_await std::move(load);
}

// The longest pause between two runs of a session load that keeps failing.
constexpr double sessionRetryCapMilliseconds = 60'000;

// The epoch is the one the failed load had, so a retry cannot carry over into a later session.
QCoro::Task<> retrySessionLoad(
    QPointer<AppModel> model, quint64 epoch, std::chrono::milliseconds pause, CancellationToken cancel)
{
    try {
        co_await sleepFor(pause, cancel);
    } catch (...) {
        co_return; // cancelled: the load ran meanwhile, or the session ended
    }
    // The sleep leaves time for the model to go, for another session to begin, or for
    // takeOwedSessionLoad to hand the load to someone else.
    if (!model || model->epochBox()->read() != epoch || !model->sessionLoadOwed())
        co_return;
    QCoro::Task<> load = model->bootstrap(epoch, false);
    co_await std::move(load);
}

UserPreferences emptyPreferences()
{
    UserPreferences preferences;
    preferences.updatedAt = 0;
    return preferences;
}

} // namespace

// The order matters: the stored token is read first, and a pending sign-out is finished before
// tokenBox is looked at, so a leftover token cannot open a workspace.
QCoro::Task<> AppModel::launch()
{
    if (d->isDemo) {
        seedDemoWorkspace(*this);
        co_return;
    }
    beginPerfInterval(PerfInterval::coldStartToFirstUsefulPaint, launchIntervalId);
    const QPointer<AppModel> self(this);
    QCoro::Task<> tokenRead = storedTokenRead();
    co_await std::move(tokenRead);
    if (!self)
        co_return;
    if (d->startupError)
        m_signIn->storageError.set(localizedDescription(d->startupError));

    if (d->defaults->boolValue(defaults_keys::signOutPending).value_or(false)) {
        // An earlier run left a sign-out unfinished: finish it before anything else.
        const quint64 epoch = d->epochBox->read();
        // An erasure error is kept rather than thrown, so that the user still reaches the
        // signed-out phase and sees the reason as a notice.
        std::exception_ptr erasureError;
        QCoro::Task<> erasure = endLocalSession(epoch, false, false);
        try {
            co_await std::move(erasure);
        } catch (...) {
            erasureError = std::current_exception();
        }
        if (!self || d->epochBox->read() != epoch)
            co_return;
        m_signIn->phase.set(AppPhase::signedOut);
        if (erasureError)
            m_signIn->notice.set(AppNotice::make(launchErasureFailurePrefix + localizedDescription(erasureError)));
        co_return;
    }

    if (d->tokenBox->read()) {
        const quint64 epoch = d->epochBox->read();
        // The proof is prepared while the cached shell is being restored; loadSession asks for the
        // task again and waits for its result.
        d->deviceProofs->deviceProofPreparationTask(); // started, not awaited
        if (SavedShellModelHooks* shell = m_areaRegistry.find<SavedShellModelHooks>()) {
            QCoro::Task<> restore = shell->restoreCachedShell(epoch);
            co_await std::move(restore);
        }
        if (!self)
            co_return;
        QCoro::Task<> load = bootstrap(epoch, false);
        co_await std::move(load);
        co_return;
    }
    m_signIn->phase.set(AppPhase::signedOut);
}

// With useCurrentEpoch the passed epoch is ignored and the present one is read. launch and the
// retry pass false, to stay bound to the session they began with.
QCoro::Task<> AppModel::bootstrap(quint64 sessionEpoch, bool useCurrentEpoch)
{
    if (d->isDemo) {
        seedDemoWorkspace(*this);
        co_return;
    }
    const quint64 epoch = useCurrentEpoch ? d->epochBox->read() : sessionEpoch;
    // No spinner over a restored shell that is already on screen.
    const bool showsLoading = !(m_signIn->phase() == AppPhase::workspace && orgHooks().restoredShellOrgId());
    const QPointer<AppModel> self(this);
    std::function<QCoro::Task<>()> operation = [self, epoch] { return loadSessionOf(self, epoch); };
    QCoro::Task<> wrapped = performWithNotice(showsLoading, std::move(operation));
    co_await std::move(wrapped);
}

// Starts on an organisation's shell before fetchMe has confirmed that the user still belongs to
// it; loadSession drops the prefetch if another one is picked.
std::shared_ptr<OrgShellPrefetch> AppModel::startPrefetch(const QString& orgId)
{
    auto prefetch = std::make_shared<OrgShellPrefetch>();
    prefetch->orgId = orgId;
    QStringList repoIds;
    for (const Repo& repo : orgHooks().repos())
        repoIds.append(repo.id);
    prefetch->task = SharedTask<OrgShellLoad>::start(
        zelmor::fetchOrgShell(d->api, orgId, repoIds, prefetch->cancellation.token()));
    return prefetch;
}

QCoro::Task<MeResponse> AppModel::fetchMe()
{
    // The local shared pointer keeps the client alive for the whole request, even if the model
    // goes away meanwhile.
    const std::shared_ptr<const APIClient> api = d->api;
    QCoro::Task<MeResponse> call
        = api->request<MeResponse>(QStringLiteral("GET"), RequestPath("api/me"), {}, std::nullopt, 35, true, true);
    co_return co_await std::move(call);
}

// Returns normally when nothing is left to report, because the epoch is stale or a 401 was handed
// to the sign-out path. A cancellation or any other failure is rethrown to reach the wrapper in
// bootstrap. Callers return right after awaiting it.
QCoro::Task<> AppModel::applySessionFailure(std::exception_ptr error, quint64 epoch)
{
    // Checked first, so that a cancellation changes neither the phase nor the retry state.
    if (isCancellationError(error))
        std::rethrow_exception(error);
    if (d->epochBox->read() != epoch)
        co_return; // a newer session owns the model now
    const auto apiError = asAPIError(error);
    if (apiError && apiError->kind() == APIError::Kind::http && apiError->status() == 401) {
        // Handed over as missing credentials, so that a 401 asking for a device
        // proof ends the session too.
        QCoro::Task<bool> ending
            = endSessionIfUnauthorized(std::make_exception_ptr(APIError::missingCredentials()), epoch);
        co_await std::move(ending);
        co_return;
    }
    // Any other failure, a transport failure or a keychain failure of the
    // device key included, leaves the session offline rather than connecting,
    // and the load runs again when the service may answer.
    settleSessionLoad(epoch, false);
    // A workspace on screen stays there and only its connection is marked; otherwise the phase
    // itself becomes offline.
    if (m_signIn->phase() == AppPhase::workspace)
        m_areaRegistry.get<RealtimeModelHooks>().setConnection(ConnectionState::offline);
    else
        m_signIn->phase.set(AppPhase::offline);
    std::rethrow_exception(error);
}

QCoro::Task<> AppModel::loadSession(quint64 sessionEpoch)
{
    const quint64 epoch = sessionEpoch;
    const QPointer<AppModel> self(this);

    bool ready = false;
    std::exception_ptr failure;
    // An exception from the preparation ends this load, while a plain false lets it go on but
    // rules out the new enrolment further down.
    const SharedTask<bool> preparation = d->deviceProofs->deviceProofPreparationTask();
    try {
        ready = co_await preparation.result();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        QCoro::Task<> handling = applySessionFailure(failure, epoch);
        co_await std::move(handling);
        co_return;
    }

    // The restored shell's organisation comes before the saved choice, since it is the one that
    // may already be on screen.
    std::optional<QString> candidate = orgHooks().restoredShellOrgId();
    if (!candidate)
        candidate = d->defaults->stringValue(defaults_keys::selectedOrg);
    std::shared_ptr<OrgShellPrefetch> prefetch = candidate ? startPrefetch(*candidate) : nullptr;
    // Does nothing without a prefetch. A null prefetch later tells selectOrg or refreshOrgShell to
    // fetch the shell itself.
    const auto dropPrefetch = [&prefetch] {
        if (prefetch)
            prefetch->cancellation.cancel();
        prefetch.reset();
    };

    MeResponse me;
    QCoro::Task<MeResponse> firstAnswer = fetchMe();
    try {
        me = co_await std::move(firstAnswer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const auto apiError = asAPIError(failure);
        // Only a rejected proof that had been ready earns a second try. There is no loop: a second
        // rejection goes to applySessionFailure like any other failure.
        if (!(apiError && isDeviceProofRejection(*apiError) && ready)) {
            QCoro::Task<> handling = applySessionFailure(failure, epoch);
            co_await std::move(handling);
            co_return;
        }
        // The service does not know this device's proof: enrol once and ask again.
        dropPrefetch();
        // Removed before enrolling, so that the old mark does not stay in place if the enrolment
        // fails.
        d->defaults->remove(defaults_keys::deviceProofEnrolled(d->origin.string));
        failure = nullptr;
        QCoro::Task<> enrolment = d->deviceProofs->enrollDeviceProof();
        try {
            co_await std::move(enrolment);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure) {
            QCoro::Task<MeResponse> secondAnswer = fetchMe();
            try {
                me = co_await std::move(secondAnswer);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
        }
        if (failure) {
            QCoro::Task<> handling = applySessionFailure(failure, epoch);
            co_await std::move(handling);
            co_return;
        }
    }

    // Nothing from the answer is stored before this check, or the old user's details could land in
    // the session that replaced it.
    if (d->epochBox->read() != epoch) {
        dropPrefetch();
        co_return;
    }
    m_scope->session.user.set(me.user);
    orgHooks().setOrgs(me.orgs);
    m_scope->session.preferences.set(me.preferences ? *me.preferences : emptyPreferences());
    m_scope->session.keyboardShortcutPreferences.set(me.keyboardShortcuts);

    try {
        QCoro::Task<> binding = bindCredentialUser(me.user.id);
        co_await std::move(binding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        QCoro::Task<> handling = applySessionFailure(failure, epoch);
        co_await std::move(handling);
        co_return;
    }
    // The binding waited on the keychain, so the session may have changed since the last check.
    if (d->epochBox->read() != epoch) {
        dropPrefetch();
        co_return;
    }

    // No organisation is a finished load, not a failed one: no retry is owed. The check also
    // protects first() below, which needs a non-empty list.
    if (me.orgs.isEmpty()) {
        dropPrefetch();
        settleSessionLoad(epoch, true);
        m_signIn->phase.set(AppPhase::onboarding);
        co_return;
    }
    // With organisations A and B, candidate B picks B. A candidate C that is not in the list falls
    // back to A, and the prefetch made for C is dropped below.
    Org picked = me.orgs.first();
    if (candidate) {
        for (const Org& org : me.orgs) {
            if (org.id == *candidate) {
                picked = org;
                break;
            }
        }
    }
    if (prefetch && prefetch->orgId != picked.id)
        dropPrefetch();

    // A restored shell of the same organisation is refreshed in place, keeping what is on screen;
    // anything else goes through selectOrg, which clears the lists first.
    QCoro::Task<bool> shellLoad
        = m_signIn->phase() == AppPhase::workspace && orgHooks().restoredShellOrgId() == picked.id
        ? orgHooks().refreshOrgShell(picked, epoch, prefetch)
        : orgHooks().selectOrg(picked, epoch, prefetch);
    const bool loaded = co_await std::move(shellLoad);
    if (!self || d->epochBox->read() != epoch)
        co_return;
    // A shell load that failed took the connection offline; one superseded
    // by a newer selection did not, and owes nothing.
    settleSessionLoad(
        epoch, loaded || m_areaRegistry.get<RealtimeModelHooks>().connection() != ConnectionState::offline);
    // A failed load does not take down a workspace that is already shown; offline is only for when
    // there is none.
    if (loaded)
        m_signIn->phase.set(AppPhase::workspace);
    else if (m_signIn->phase() != AppPhase::workspace)
        m_signIn->phase.set(AppPhase::offline);

    if (m_signIn->phase() != AppPhase::workspace)
        co_return;
    endPerfInterval(PerfInterval::coldStartToFirstUsefulPaint, launchIntervalId);
    // The hooks are looked up again after each wait, so no pointer obtained before a suspension is
    // used after it.
    if (OrgAdminModelHooks* admin = m_areaRegistry.find<OrgAdminModelHooks>()) {
        QCoro::Task<> callbacks = admin->consumeIntegrationCallbacks();
        co_await std::move(callbacks);
    }
    if (!self)
        co_return;
    if (OrgAdminModelHooks* admin = m_areaRegistry.find<OrgAdminModelHooks>()) {
        QCoro::Task<bool> pushRoute = admin->openPendingPushRoute();
        co_await std::move(pushRoute);
    }
    if (!self)
        co_return;
    if (OrgAdminModelHooks* admin = m_areaRegistry.find<OrgAdminModelHooks>()) {
        QCoro::Task<> tombstone = admin->flushPushCleanupTombstone(epoch);
        co_await std::move(tombstone);
    }
}

// Records how a load ended. Without a token, in demo mode or under a stale epoch a failure owes
// nothing, because a retry could not help. The waiting retry is cancelled first, so at most one is
// pending.
void AppModel::settleSessionLoad(quint64 epoch, bool loaded)
{
    cancelSessionRetry();
    if (loaded || d->isDemo || d->epochBox->read() != epoch || !d->tokenBox->read()) {
        d->sessionLoadOwed = false;
        d->sessionRetryFailures = 0;
        return;
    }
    // Set before the retry is started, because retrySessionLoad gives up when no load is owed.
    d->sessionLoadOwed = true;
    // Backoff in floating point, capped: the pause doubles with each failure.
    const double pause = std::min(sessionRetryCapMilliseconds,
        double(d->sessionRetryDelay.count()) * std::pow(2.0, std::min(d->sessionRetryFailures, 30)));
    // Counted after the pause is worked out, so the first failure waits the plain delay. From 2000
    // ms the pauses are 2000, 4000, 8000, 16000 and 32000, then 60000 in place of 64000.
    ++d->sessionRetryFailures;
    runDetached(retrySessionLoad(QPointer<AppModel>(this), epoch, std::chrono::milliseconds(qint64(pause)),
                    d->sessionRetryCancel.token()),
        "session load retry");
}

void AppModel::cancelSessionRetry()
{
    d->sessionRetryCancel.cancel();
    // A fresh source is needed, or the next retry would receive a token that is already cancelled.
    d->sessionRetryCancel = CancellationSource();
}

// For a caller that runs the owed load itself. The failure count is kept, so if that load fails
// too, the pause goes on growing.
void AppModel::takeOwedSessionLoad()
{
    d->sessionLoadOwed = false;
    cancelSessionRetry();
}

// Saves the current token again together with the user id. Throws when there is no token or the
// save fails, which loadSession passes to applySessionFailure.
QCoro::Task<> AppModel::bindCredentialUser(QString userId)
{
    const std::optional<QString> token = d->tokenBox->read();
    if (!token)
        throw APIError::missingCredentials();
    // The keychain answers on its own thread; a session that ended meanwhile keeps what it has.
    const QPointer<AppModel> self(this);
    const quint64 epoch = d->epochBox->read();
    const std::shared_ptr<CredentialContext> context = d->credentialContext;
    std::exception_ptr failure;
    try {
        QCoro::Task<> save = context->saveToken(*token, userId);
        co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = localizedDescription(failure);
        // Clearing the token also keeps settleSessionLoad from planning a retry. Under a changed
        // epoch the box belongs to another session and is left alone.
        if (self && d->epochBox->read() == epoch)
            d->tokenBox->write(std::nullopt);
        throw APIError::credentialPersistence(message);
    }
    if (self && d->epochBox->read() == epoch)
        d->defaults->setValue(defaults_keys::credentialUser(d->origin.string), userId);
}

} // namespace zelmor
