/*
 * Takes the app model through whole sessions, from launch or sign-in to sign-out, with doubles for
 * the keychain, the defaults, the service and the event cache, and checks what each step leaves
 * behind. A successful sign-in and a sign-out each advance the session epoch, and work that
 * finishes under another epoch must leave the newer state alone. A sign-out erases the device
 * keys, then the tokens, then the cached history, and a pending flag stays in the defaults when
 * that fails. The same operation wrapper that shows failures as notices can also end the session.
 * Most tests run a task to its end with finish and then compare the phase, the notice, the token
 * box and the recorded calls.
 */
#include "Gate.h"
#include "ModelTestDoubles.h"
#include "OpeningEventCache.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/DeviceProofSession.h"
#include "app/ModelDefaultsKeys.h"
#include "app/MutationFingerprint.h"
#include "app/PendingRoutesArea.h"
#include "app/PushCleanupTombstone.h"
#include "core/Cancellation.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "platform/PushNotifications.h"
#include "wiring/AppModelPullRequestsPorts.h"

#include <QCoro/QCoroTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
using namespace std::chrono_literals;

namespace {

const QString pendingRefusal = QStringLiteral("Local sign-out cleanup is still pending. Try again after it succeeds.");
// Ends with a space because the failure texts are appended to it directly.
const QString erasurePrefix = QStringLiteral("Sign out could not erase local data: ");

// Gives the wrapper an operation that fails with a chosen error. The pointer is taken by value, so
// the coroutine holds its own copy.
QCoro::Task<> failWith(std::exception_ptr error)
{
    std::rethrow_exception(error);
    // Never reached, but its presence makes the function a coroutine. Without it the error would
    // be thrown at the call itself instead of being carried by the task.
    co_return;
}

QCoro::Task<> succeed()
{
    co_return;
}

// Suspends on a timer, so two operations can overlap while the event loop runs.
QCoro::Task<> pause(std::chrono::milliseconds interval)
{
    co_await QCoro::sleepFor(interval);
}

// Gives nothing both when the key is absent and when its data does not decode. A test that needs
// the key itself gone asks the store instead.
std::optional<PushCleanupTombstone> storedTombstone(const MemoryDefaultsStore& defaults)
{
    const auto data = defaults.dataValue(defaults_keys::pushCleanupTombstone);
    return data ? PushCleanupTombstone::decode(*data) : std::nullopt;
}

// A signed-in model: token bound to u1, organisation o1 selected, workspace shown.
std::unique_ptr<AppModel> signedInModel(
    ModelFixture& fixture, const std::function<void(AppModel::Inputs&)>& adjust = {})
{
    // The token goes in before the model is made, since the model's token box is already filled
    // when makeModel returns.
    fixture.storeToken(QStringLiteral("token-1"), QStringLiteral("u1"));
    fixture.service.route(
        "GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })));
    auto model = fixture.makeModel(adjust);
    // The launch loads the user from the routed reply and ends in the workspace, so tests start
    // from a complete session.
    finish(model->launch());
    return model;
}

} // namespace

// Each test makes its own fixture with its own defaults and keychain, so a pending sign-out or a
// stored token does not reach the next test. The shared push handler is the exception and is
// unbound by the test that uses it.
class AppModelSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- sign-in, sign-up, second factor ------------------------------------------

    void signInAndSignUpAreRefusedWhileASignOutIsPending()
    {
        ModelFixture fixture;
        // Set before the model is made, as an earlier run whose erasure failed would have left it.
        fixture.defaults->setValue(defaults_keys::signOutPending, true);
        auto model = fixture.makeModel();
        finish(model->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QCOMPARE(model->notice()->message, pendingRefusal);
        finish(model->signUp(QStringLiteral("Ada"), QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QCOMPARE(model->notice()->message, pendingRefusal);
        // The refusal comes before any call goes out, so no new token can arrive while the old
        // session's data still has to be erased.
        QVERIFY(fixture.auth->calls.isEmpty());
        QVERIFY(fixture.service.requests().isEmpty());
    }

    void signInInDemoModeSeedsOnly()
    {
        ModelFixture fixture;
        // In demo mode the entered address and password go nowhere. The user and organisation come
        // from the fixtures, and the workspace opens at once.
        auto model = fixture.makeModel([](AppModel::Inputs& inputs) { inputs.isDemo = true; });
        finish(model->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QCOMPARE(model->phase(), AppPhase::workspace);
        QVERIFY(model->user());
        QCOMPARE(model->user()->id, demoUserId());
        QCOMPARE(model->area<OrganisationArea>().selectedOrg()->id, demoOrg().id);
        // Neither the neighbours, the service nor the sign-in client is asked for anything.
        QVERIFY(fixture.neighbours->calls.isEmpty());
        QVERIFY(fixture.service.requests().isEmpty());
        QVERIFY(fixture.auth->calls.isEmpty());
    }

    void signInWithoutTokenOrSecondFactorIsAnInvalidResponse()
    {
        // The sign-in result is left at its default, which brings neither a token nor a request
        // for a second factor.
        ModelFixture fixture;
        auto model = fixture.makeModel();
        model->setPhase(AppPhase::signedOut);
        finish(model->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QCOMPARE(model->notice()->message, QStringLiteral("Zelmor returned an invalid response."));
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(!model->isLoading());
        // No session began, so the epoch stays at 0. It moves on success, as the next test shows
        // with 1.
        QCOMPARE(model->epochBox()->read(), quint64(0));
    }

    void signInStoresTheTokenAndLoadsTheSession()
    {
        ModelFixture fixture;
        fixture.service.route(
            "GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })));
        // The first member says whether a second factor is needed, the second is the token.
        fixture.auth->signInResult = SignInResult { false, QStringLiteral("fresh") };
        auto model = fixture.makeModel();
        model->setPhase(AppPhase::signedOut);
        finish(model->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        // The new session advances the epoch from 0 to 1, which makes answers to earlier work
        // recognisable as old.
        QCOMPARE(model->epochBox()->read(), quint64(1));
        QCOMPARE(model->phase(), AppPhase::workspace);
        QVERIFY(!model->isLoading());
        QVERIFY(!model->notice());
        // Filed unbound first, then moved to the user's account by the session load.
        QCOMPARE(fixture.tokenLog(),
            (QStringList { QStringLiteral("read:") + fixture.bearerAccount(),
                QStringLiteral("save:") + fixture.bearerAccount(),
                QStringLiteral("save:") + fixture.bearerAccount(QStringLiteral("u1")),
                QStringLiteral("remove:") + fixture.bearerAccount() }));
        // The profile request already carries the new token, so the token box has to be filled
        // before the session is loaded.
        QCOMPARE(fixture.service.lastRequest().header("Authorization"), QByteArray("Bearer fresh"));
    }

    void secondFactorThenVerification()
    {
        ModelFixture fixture;
        fixture.service.route(
            "GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })));
        // The answer asks for a second factor and brings a token as well. That token must not be
        // used: the session begins with the one that the verification returns.
        fixture.auth->signInResult = SignInResult { true, QStringLiteral("dropped") };
        auto model = fixture.makeModel();
        model->setPhase(AppPhase::signedOut);
        finish(model->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QCOMPARE(model->phase(), AppPhase::twoFactor);
        QVERIFY(!model->tokenBox()->read());
        // Nothing is kept between the two steps, neither in memory nor in the keychain.
        QVERIFY(fixture.credentials->items().isEmpty());

        // Read after the password step, because the verification is told which epoch it belongs to
        // and the check below counts from there.
        const quint64 epoch = model->epochBox()->read();
        // The closure holds a plain pointer and does not own the model, which outlives the call
        // because finish runs the task to its end.
        AppModel* raw = model.get();
        std::function<QCoro::Task<>()> verify
            = [raw, epoch] { return raw->verifyTwoFactor(QStringLiteral("123456"), true, epoch); };
        finish(model->performWithNotice(true, std::move(verify)));
        // The true passed to the verification appears as "backup" in the recorded call.
        QCOMPARE(fixture.auth->calls.last(), QStringLiteral("verify:123456:backup"));
        QCOMPARE(model->tokenBox()->read(), std::optional<QString>(QStringLiteral("token-2fa")));
        // It is the verification that starts the session, so the epoch moves by one from the value
        // read before it.
        QCOMPARE(model->epochBox()->read(), epoch + 1);
        QCOMPARE(model->phase(), AppPhase::workspace);
        QVERIFY(!model->isLoading());
    }

    void cancellingTheSecondFactorStartsAFreshClient()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        model->setPhase(AppPhase::twoFactor);
        // Counted after the model is made, so clients created while setting it up are left out and
        // the difference is that of the cancellation.
        const int made = fixture.authClientsMade;
        model->cancelTwoFactor();
        QCOMPARE(fixture.authClientsMade, made + 1);
        QCOMPARE(model->phase(), AppPhase::signedOut);
    }

    void signInAnswerAfterASignOutChangesNothing()
    {
        ModelFixture fixture;
        fixture.auth->signInResult = SignInResult { false, QStringLiteral("late") };
        auto model = fixture.makeModel();
        model->setPhase(AppPhase::signedOut);
        AppModel* raw = model.get();
        // Runs a complete sign-out inside the sign-in's own request. The token "late" therefore
        // arrives when the epoch has already moved from 0 to 1, and the sign-in has to discard it.
        fixture.auth->duringSignIn = [raw]() -> QCoro::Task<> {
            QCoro::Task<> signOut = raw->signOut();
            co_await std::move(signOut);
        };
        finish(model->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QVERIFY(!model->tokenBox()->read());
        // The whole keychain log is searched, so a token saved and then removed again would be
        // noticed too.
        QVERIFY(fixture.credentials->log().filter(QStringLiteral("save:")).isEmpty());
        QCOMPARE(model->epochBox()->read(), quint64(1)); // the sign-out's advance only
        QVERIFY(fixture.service.requests().isEmpty());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        // The abandoned sign-in still has to switch off the loading flag, or the sign-in screen
        // would stay busy.
        QVERIFY(!model->isLoading());
    }

    void tokenThatCannotBeStoredEndsTheSession()
    {
        ModelFixture fixture;
        fixture.auth->signInResult = SignInResult { false, QStringLiteral("fresh") };
        // Kept in a variable because its description is part of the expected notice.
        const KeychainError failure = KeychainError::fromStatus(-61, QStringLiteral("Write denied"));
        fixture.credentials->saveFailure = failure;
        auto model = fixture.makeModel();
        model->setPhase(AppPhase::signedOut);
        finish(model->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        // A token that cannot be saved is not kept for this run either: the model returns to the
        // sign-in screen with an empty box.
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QCOMPARE(model->notice()->message,
            QStringLiteral("The refreshed session could not be saved. Sign in again. ") + failure.errorDescription());
        QVERIFY(!model->tokenBox()->read());
        // The profile is not requested with a token that could not be stored.
        QVERIFY(fixture.service.requests().isEmpty());
    }

    // ---- sign-out -----------------------------------------------------------------

    // The realtime area keeps nothing of a session past its end: after a
    // sign-out the connection is offline and the push registration disabled
    // again, each announced on the area.
    void theEndOfASessionForgetsTheConnectionAndThePushOutcome()
    {
        ModelFixture fixture;
        auto model = signedInModel(fixture);
        RealtimeArea& realtime = model->area<RealtimeArea>();
        // Both values are moved away from what a sign-out leaves, so that there is something to
        // reset.
        realtime.setConnection(ConnectionState::connected);
        realtime.notePushRegistrationFailure(QStringLiteral("Notifications are not allowed."));
        // The spies are attached after the two changes above, so what they count comes from the
        // sign-out.
        QSignalSpy connectionChanged(&realtime, &RealtimeArea::connectionChanged);
        QSignalSpy pushChanged(&realtime, &RealtimeArea::pushRegistrationChanged);

        finish(model->signOut());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(!connectionChanged.isEmpty());
        QVERIFY(!pushChanged.isEmpty());
        QCOMPARE(realtime.connection(), ConnectionState::offline);
        QCOMPARE(realtime.pushRegistration(), PushRegistrationState::of(PushRegistrationState::Kind::disabled));
    }

    // A tombstone stays in the one row where the service call fails although a device token and an
    // organisation were known. In the other rows it is either not needed or cleared once the
    // service has answered.
    void signOutTellsTheServiceAfterErasing_data()
    {
        QTest::addColumn<bool>("deviceToken");
        QTest::addColumn<bool>("organisation");
        QTest::addColumn<bool>("remoteFails");
        QTest::addColumn<bool>("tombstoneLeft");
        QTest::newRow("device token and organisation, service told") << true << true << false << false;
        QTest::newRow("service not told: tombstone stays") << true << true << true << true;
        QTest::newRow("no organisation: no tombstone") << true << false << false << false;
        QTest::newRow("no device token") << false << true << false << false;
    }

    void signOutTellsTheServiceAfterErasing()
    {
        QFETCH(bool, deviceToken);
        QFETCH(bool, organisation);
        QFETCH(bool, remoteFails);
        QFETCH(bool, tombstoneLeft);
        ModelFixture fixture;
        // The device token is in the defaults before the model is made, so the launched session
        // already knows it.
        if (deviceToken)
            fixture.defaults->setValue(defaults_keys::lastAPNsDeviceToken, QStringLiteral("apns-1"));
        if (!organisation)
            fixture.neighbours->shellLoads = true;
        auto model = signedInModel(fixture);
        // The launch selects o1, so the selection can be removed only after it.
        if (!organisation)
            model->area<OrganisationArea>().setSelectedOrg(std::nullopt);
        // A failed remote call is not reported to the user: the checks below expect no notice in
        // this row either.
        if (remoteFails)
            fixture.auth->signOutError = std::make_exception_ptr(APIError::invalidResponse());
        // Written here so that its absence after the sign-out proves a removal.
        fixture.defaults->setValue(defaults_keys::eventCacheOrg, QStringLiteral("o1"));
        // This computer's push handler keeps its preference in the same defaults.
        PushNotifications& push = PushNotifications::shared();
        push.setDefaultsStore(fixture.defaults.get());
        // A failing check returns from the function early, and the guard still runs then. It is
        // declared after the fixture and so runs before the fixture is destroyed, which keeps the
        // shared handler from holding a dangling store.
        const auto unbind = qScopeGuard([&push] { push.setDefaultsStore(nullptr); });
        // Starts as on, so that off at the end is a change made by the sign-out.
        fixture.defaults->setValue(PushNotifications::enabledKey, true);

        finish(model->signOut());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(!model->notice());
        QVERIFY(!model->user());
        QVERIFY(!model->tokenBox()->read());
        QVERIFY(!model->area<RealtimeArea>().deviceToken());
        QCOMPARE(model->area<RealtimeArea>().pushRegistration(),
            PushRegistrationState::of(PushRegistrationState::Kind::disabled));
        // Push notifications are off on this computer.
        QCOMPARE(fixture.defaults->boolValue(PushNotifications::enabledKey), std::optional<bool>(false));
        QVERIFY(!fixture.defaults->contains(PushNotifications::deviceTokenKey));
        // The service is told with token-1 although the box and the keychain are empty by now, so
        // the token has to be taken before the erasure. A missing device token is recorded as "-".
        QCOMPARE(fixture.auth->calls.last(),
            QStringLiteral("signOut:token-1:") + (deviceToken ? QStringLiteral("apns-1") : QStringLiteral("-")));
        QCOMPARE(storedTombstone(*fixture.defaults).has_value(), tombstoneLeft);
        if (tombstoneLeft)
            QCOMPARE(*storedTombstone(*fixture.defaults),
                (PushCleanupTombstone { QStringLiteral("apns-1"), QStringLiteral("o1") }));
        // These keys belong to the ended session. The pending flag among them goes because the
        // erasure succeeded.
        for (const QString& key : { defaults_keys::signOutPending, defaults_keys::eventCacheOrg,
                 defaults_keys::credentialUser(fixture.origin.string) })
            QVERIFY2(!fixture.defaults->contains(key), qPrintable(key));
        QVERIFY(fixture.credentials->items().isEmpty());
    }

    void signOutWithoutATokenTellsNobody()
    {
        // With no token there is no session to end at the service, but the local erasure still
        // runs to its end and leaves no pending flag.
        ModelFixture fixture;
        auto model = fixture.makeModel();
        finish(model->signOut());
        QVERIFY(fixture.auth->calls.isEmpty());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(!fixture.defaults->contains(defaults_keys::signOutPending));
    }

    void remoteSignOutFinishingInANewerSessionLeavesTheTombstone()
    {
        // Declared before the fixture and the model, so it outlives the task that waits on it.
        Gate serviceAnswer; // the remote sign-out's reply, held until the test lets it through
        ModelFixture fixture;
        fixture.defaults->setValue(defaults_keys::lastAPNsDeviceToken, QStringLiteral("apns-1"));
        bool overrideCalled = false;
        // The override replaces the remote call and answers when the gate opens. This lets the
        // test place the reply after a change of epoch.
        auto model = signedInModel(fixture, [&](AppModel::Inputs& inputs) {
            inputs.remoteSignOutOverride = [&overrideCalled, &serviceAnswer](QString) {
                overrideCalled = true;
                return serviceAnswer.wait();
            };
        });
        // The sign-out ends while the reply is still held back, so the user does not wait for the
        // service.
        finish(model->signOut());
        // Already stored while the service has not answered, so a reply that never comes still
        // leaves a trace.
        QVERIFY(storedTombstone(*fixture.defaults));
        model->epochBox()->advance(); // a new sign-in meanwhile
        // Runs the event loop until the remote call has started. Opening the gate earlier would
        // not show a reply that arrives late.
        QTRY_VERIFY(overrideCalled);
        // The reply arrives now; the sign-out task runs to its end before open() returns.
        serviceAnswer.open();
        QVERIFY(storedTombstone(*fixture.defaults));
        // The client's own sign-out is not called as well, since the override stands in its place.
        QVERIFY(fixture.auth->calls.filter(QStringLiteral("signOut:")).isEmpty());
    }

    void failedErasureIsReportedAndKeepsTheSignOutPending()
    {
        ModelFixture fixture;
        auto model = signedInModel(fixture);
        const KeychainError failure = KeychainError::fromStatus(-25244, QStringLiteral("Access denied"));
        // Every later removal from the keychain fails with this error, so both the device key and
        // the token are affected.
        fixture.credentials->removeFailure = failure;
        finish(model->signOut());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        // Neither the device key the launch made nor the token could go.
        QCOMPARE(model->notice()->message,
            erasurePrefix + failure.errorDescription() + QLatin1Char(' ') + failure.errorDescription());
        // The flag outlives the failed attempt, and it is what makes the sign-in at the end of
        // this test be refused.
        QVERIFY(fixture.defaults->contains(defaults_keys::signOutPending));
        // The in-memory state is gone all the same.
        QVERIFY(!model->user());
        QVERIFY(!model->tokenBox()->read());
        // Even with the memory cleared, a new session may not begin until the old secrets are
        // gone.
        finish(model->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
        QCOMPARE(model->notice()->message, pendingRefusal);
    }

    void erasureRunsInItsOrder()
    {
        ModelFixture fixture;
        auto model = signedInModel(fixture);
        // A second key with another binding, beside the one the launch made. The sign-out has to
        // remove both, although only this one is loaded.
        const auto identity = std::make_shared<NativeDeviceProofIdentity>(
            fixture.origin, QString(64, QLatin1Char('b')), fixture.credentials);
        model->deviceProofs().installDeviceProof(identity);
        auto realtime = std::make_shared<FakeRealtime>();
        model->area<RealtimeArea>().useClient(realtime);
        // Marks the key as enrolled, so that the last check shows the mark going together with the
        // key.
        fixture.defaults->setValue(defaults_keys::deviceProofEnrolled(fixture.origin.string),
            QString(64, QLatin1Char('b')) + QStringLiteral(":dev"));
        // The launch has written to the keychain log too. Its length is noted so that the
        // comparison starts at the sign-out's first entry.
        const qsizetype before = fixture.credentials->log().size();
        QStringList logAtCacheErasure;
        // Takes a copy of the keychain log at the moment the cache is erased. If it equals the
        // final log, no removal came after the cache.
        fixture.eventCache->duringErase = [&]() -> QCoro::Task<> {
            logAtCacheErasure = fixture.credentials->log();
            co_return;
        };
        finish(model->signOut());
        // The realtime client is stopped exactly once and then let go, so nothing of the old
        // session stays connected.
        QCOMPARE(realtime->stops, 1);
        QVERIFY(!model->area<RealtimeArea>().realtimeState().client);
        QVERIFY(!model->deviceProofs().deviceProof());
        // The loaded key, then the one the launch made, then the tokens.
        QCOMPARE(fixture.credentials->log().mid(before),
            (QStringList { QStringLiteral("remove:") + identity->credentialAccount(),
                QStringLiteral("remove:")
                    + NativeDeviceProofIdentity::credentialAccountFor(fixture.origin, fixtureSessionBinding()),
                QStringLiteral("remove:") + fixture.bearerAccount(QStringLiteral("u1")),
                QStringLiteral("remove:") + fixture.bearerAccount() }));
        // The cache is erased after every secret.
        QCOMPARE(logAtCacheErasure, fixture.credentials->log());
        QVERIFY(!fixture.defaults->contains(defaults_keys::deviceProofEnrolled(fixture.origin.string)));
    }

    void twoErasureFailuresAreJoinedTokenFirst()
    {
        ModelFixture fixture;
        auto model = signedInModel(fixture);
        const KeychainError keychainFailure = KeychainError::fromStatus(-25244, QStringLiteral("Access denied"));
        fixture.credentials->removeFailure = keychainFailure;
        // The cache is still tried after the keychain has failed. A single sign-out therefore
        // reports all three failures in one notice.
        fixture.eventCache->eraseError = std::make_exception_ptr(std::runtime_error("database is locked"));
        finish(model->signOut());
        // The keychain's failures (the device key's, the token's) come before the cache's.
        QCOMPARE(model->notice()->message,
            erasurePrefix + keychainFailure.errorDescription() + QLatin1Char(' ') + keychainFailure.errorDescription()
                + QStringLiteral(" database is locked"));
    }

    // The rows cover the ways out when there is no cache to erase through: its files are deleted,
    // deleting them fails, or no deleter is given. In the last case the notice repeats why the
    // cache did not open.
    void unopenableCacheStillLetsTheSessionEnd_data()
    {
        QTest::addColumn<bool>("deleterGiven");
        QTest::addColumn<bool>("deleterFails");
        QTest::addColumn<QString>("notice"); // "": none
        QTest::addColumn<bool>("storageErrorStays");
        QTest::newRow("files deleted directly") << true << false << QString() << false;
        QTest::newRow("files cannot be deleted")
            << true << true << erasurePrefix + QStringLiteral("Permission denied") << true;
        QTest::newRow("nothing can delete them")
            << false << false << erasurePrefix + QStringLiteral("cache locked") << true;
    }

    void unopenableCacheStillLetsTheSessionEnd()
    {
        QFETCH(bool, deleterGiven);
        QFETCH(bool, deleterFails);
        QFETCH(QString, notice);
        QFETCH(bool, storageErrorStays);
        ModelFixture fixture;
        int deletions = 0;
        auto model = fixture.makeModel([&](AppModel::Inputs& inputs) {
            // With no cache given and a factory that throws, the model is left without one and has
            // to keep the reason.
            inputs.eventCache = nullptr;
            inputs.makeEventCache
                = []() -> std::shared_ptr<ModelEventCache> { throw std::runtime_error("cache locked"); };
            if (deleterGiven)
                inputs.deleteEventCacheFiles = [&deletions, deleterFails] {
                    // Counted before the throw, so a failed attempt counts as one deletion.
                    ++deletions;
                    if (deleterFails)
                        throw std::runtime_error("Permission denied");
                };
        });
        // The launch shows why the cache cannot be used.
        finish(model->launch());
        QCOMPARE(model->storageError(), std::optional<QString>(QStringLiteral("cache locked")));
        finish(model->signOut());
        QCOMPARE(deletions, deleterGiven ? 1 : 0);
        // No notice is compared as an empty text, which is how the rows express it.
        QCOMPARE(model->notice() ? model->notice()->message : QString(), notice);
        // The pending flag and the notice go together: whatever the user is told could not be
        // erased is also remembered.
        QCOMPARE(fixture.defaults->contains(defaults_keys::signOutPending), !notice.isEmpty());
        // Once its files are gone, so is the problem the sign-in screen reported.
        QCOMPARE(model->storageError().has_value(), storageErrorStays);
    }

    // The cache opened, and a later write failed: its storage problem is on
    // the sign-in screen until the sign-out's erasure goes through the cache.
    void storageErrorOfAFailedWriteEndsWithTheErasure_data()
    {
        QTest::addColumn<bool>("eraseFails");
        QTest::newRow("the erasure succeeds") << false;
        QTest::newRow("the erasure fails") << true;
    }

    void storageErrorOfAFailedWriteEndsWithTheErasure()
    {
        QFETCH(bool, eraseFails);
        ModelFixture fixture;
        auto model = signedInModel(fixture);
        // Makes sure the problem below comes from the reported write and not from the launch.
        QVERIFY(!model->storageError());
        // What the chat history reports when writing to the cache fails.
        model->markEventCacheDegraded(QStringLiteral("disk I/O error"));
        QCOMPARE(model->storageError(), std::optional<QString>(QStringLiteral("disk I/O error")));
        if (eraseFails)
            fixture.eventCache->eraseError = std::make_exception_ptr(std::runtime_error("disk I/O error"));

        finish(model->signOut());
        // A cache reported as degraded is still erased through itself, once, whether or not that
        // works.
        QCOMPARE(fixture.eventCache->erasures, 1);
        QCOMPARE(model->phase(), AppPhase::signedOut);
        // A successful erasure removes the storage problem. A failed one leaves it, with a notice
        // that gives the same cause after the usual prefix.
        QCOMPARE(model->storageError().has_value(), eraseFails);
        QCOMPARE(model->notice() ? model->notice()->message : QString(),
            eraseFails ? erasurePrefix + QStringLiteral("disk I/O error") : QString());
    }

    // A sign-out while the cache is still opening waits for the open: an open
    // that succeeds is erased through the cache, one that fails has its files
    // deleted as an unopenable cache does.
    void signOutWaitsForTheCacheToOpen_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("the open succeeds") << true;
        QTest::newRow("the open fails") << false;
    }

    void signOutWaitsForTheCacheToOpen()
    {
        QFETCH(bool, opens);
        ModelFixture fixture;
        // A cache whose opening the test completes or fails by hand, so the sign-out can be caught
        // in between.
        auto cache = std::make_shared<OpeningEventCache>();
        int deletions = 0;
        auto model = fixture.makeModel([&](AppModel::Inputs& inputs) {
            inputs.eventCache = cache;
            inputs.deleteEventCacheFiles = [&deletions] { ++deletions; };
        });
        // The task starts running at this call and stops where it waits for the cache. It is kept
        // in a variable to be finished after the checks.
        QCoro::Task<> signingOut = model->signOut();
        // Gives the event loop time to carry the sign-out too far. The two zeros below show that
        // it neither erased nor deleted before knowing how the open ended.
        QTest::qWait(20);
        QCOMPARE(cache->erasures, 0);
        QCOMPARE(deletions, 0);
        if (opens)
            cache->open.finish();
        else
            cache->fail(QStringLiteral("cache locked"));
        finish(std::move(signingOut));
        // Exactly one of the two ways is taken: one erasure and no deletion if the cache opened,
        // no erasure and one deletion if it did not.
        QCOMPARE(cache->erasures, opens ? 1 : 0);
        QCOMPARE(deletions, opens ? 0 : 1);
        // Both ways count as a complete erasure, so a failed open is not reported here and the
        // pending flag goes.
        QVERIFY(!model->notice());
        QVERIFY(!fixture.defaults->contains(defaults_keys::signOutPending));
    }

    void epochMovingDuringTheCacheErasureLeavesTheRestToTheNewerRun()
    {
        ModelFixture fixture;
        auto model = signedInModel(fixture);
        AppModel* raw = model.get();
        // Moves the epoch while the sign-out waits for the cache, as a newer session would. What
        // follows in the old run no longer concerns the current state.
        fixture.eventCache->duringErase = [raw]() -> QCoro::Task<> {
            raw->epochBox()->advance();
            co_return;
        };
        // The erasure fails as well, to show that a run which has been overtaken does not report
        // its failure.
        fixture.eventCache->eraseError = std::make_exception_ptr(std::runtime_error("ignored"));
        model->setPhase(AppPhase::workspace);
        finish(model->signOut());
        QVERIFY(!model->notice());
        QCOMPARE(model->phase(), AppPhase::workspace); // the sign-out's epoch is no longer current
        // The overtaken sign-out does not clear the flag, so the unfinished erasure is not
        // forgotten.
        QVERIFY(fixture.defaults->contains(defaults_keys::signOutPending));
    }

    // ---- the operation wrapper --------------------------------------------------------

    void wrapperTurnsFailuresIntoNoticesOrSignOut_data()
    {
        // The rows hold a number that the test turns into an error. The two 401 rows differ in
        // outcome: one that asks for a device proof keeps the session, a plain one ends it.
        QTest::addColumn<int>("errorKind");
        QTest::addColumn<QString>("notice"); // "": none
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("service error") << 0 << QStringLiteral("Repository is archived.") << false;
        QTest::newRow("401 asking for a device proof") << 1 << QStringLiteral("Proof needed.") << false;
        QTest::newRow("401") << 2 << QStringLiteral("Unauthorized.") << true;
        QTest::newRow("missing credentials")
            << 3 << QStringLiteral("Your session is no longer available. Sign in again.") << true;
        QTest::newRow("invalid response") << 4 << QStringLiteral("Zelmor returned an invalid response.") << false;
        QTest::newRow("decoding") << 5 << QStringLiteral("Could not read the server response: bad") << false;
        QTest::newRow("cancelled") << 6 << QString() << false;
        QTest::newRow("other error") << 7 << QStringLiteral("Disk full") << false;
    }

    void wrapperTurnsFailuresIntoNoticesOrSignOut()
    {
        QFETCH(int, errorKind);
        QFETCH(QString, notice);
        QFETCH(bool, signedOut);
        std::exception_ptr error;
        switch (errorKind) {
        case 0:
            error = std::make_exception_ptr(APIError::http(409, QStringLiteral("Repository is archived.")));
            break;
        case 1:
            // The third argument is the error code that sets this 401 apart from the next case.
            // The status alone would sign the user out.
            error = std::make_exception_ptr(
                APIError::http(401, QStringLiteral("Proof needed."), QStringLiteral("native_device_proof_required")));
            break;
        case 2:
            error = std::make_exception_ptr(APIError::http(401, QStringLiteral("Unauthorized.")));
            break;
        case 3:
            error = std::make_exception_ptr(APIError::missingCredentials());
            break;
        case 4:
            error = std::make_exception_ptr(APIError::invalidResponse());
            break;
        case 5:
            error = std::make_exception_ptr(APIError::decoding(QStringLiteral("bad")));
            break;
        case 6:
            // A cancellation is not a failure to show. The expected notice is empty, so the
            // earlier one has to be cleared too.
            error = std::make_exception_ptr(OperationCancelled());
            break;
        default:
            error = std::make_exception_ptr(std::runtime_error("Disk full"));
            break;
        }
        ModelFixture fixture;
        auto model = signedInModel(fixture);
        // Left over from before, so that each row shows the old text being replaced or removed.
        model->setNoticeMessage(QStringLiteral("earlier"));
        // The closure is no coroutine itself. It passes its copy of the error to failWith, whose
        // task holds another, so the task does not depend on the closure's lifetime.
        finish(model->performWithNotice(true, [error] { return failWith(error); }));
        QCOMPARE(model->notice() ? model->notice()->message : QString(), notice);
        QCOMPARE(model->phase() == AppPhase::signedOut, signedOut);
        // The token goes exactly when the session ends. The other failures leave the user signed
        // in with the same token.
        QCOMPARE(!model->tokenBox()->read().has_value(), signedOut);
        QVERIFY(!model->isLoading());
        if (signedOut) // the erasure succeeded, so nothing is left for the next launch
            QVERIFY(!fixture.defaults->contains(defaults_keys::signOutPending));
    }

    void successClearsTheEarlierNotice()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        model->setNoticeMessage(QStringLiteral("earlier"));
        // Called without the loading flag. The old notice is cleared by success, even though the
        // operation sets none itself.
        finish(model->performWithNotice(false, [] { return succeed(); }));
        QVERIFY(!model->notice());
        QVERIFY(!model->isLoading());
    }

    void lateFailureOfAnOlderSessionShowsNothing()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        AppModel* raw = model.get();
        // The operation plays both parts: it moves the epoch on and switches the loading flag on
        // for the newer session, then fails as the older one.
        std::function<QCoro::Task<>()> operation = [raw] {
            raw->epochBox()->advance();
            raw->setLoading(true); // newer work's spinner
            return failWith(std::make_exception_ptr(APIError::http(500, QStringLiteral("late"))));
        };
        finish(model->performWithNotice(true, std::move(operation)));
        QVERIFY(!model->notice());
        // The wrapper switches the flag off for its own epoch only. Clearing it here would hide
        // that newer work is still running.
        QVERIFY(model->isLoading());
    }

    void loadingFlagIsOneBooleanNotACounter()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        // Both tasks start at once and overlap, one lasting 10 ms and the other 80 ms.
        auto first = model->performWithNotice(true, [] { return pause(10ms); });
        auto second = model->performWithNotice(true, [] { return pause(80ms); });
        finish(std::move(first));
        // The first to end switches the flag off although the second is still running. A counter
        // would keep it on here.
        QVERIFY(!model->isLoading());
        finish(std::move(second));
        QVERIFY(!model->isLoading());
    }

    // ---- refused credential versus sign-out ----------------------------------------------

    void refusedCredentialKeepsRoutesAndMutationsSignOutDropsThem()
    {
        // Both endings run against the same starting state, so any difference below comes from how
        // the session ended.
        for (const bool refused : { true, false }) {
            ModelFixture fixture;
            auto model = signedInModel(fixture);
            // Asking for an id also records a pending mutation for u1 at this origin. It is the
            // entry that the two endings treat differently.
            const QString mine = model->clientRequestID(QStringLiteral("seed"));
            PendingMutationMap others = model->pendingMutationIDs();
            // Another user's pending work at this origin.
            others.insert(QStringLiteral("other"),
                PendingMutation { QStringLiteral("x"), 1e9 * 1.7, fixture.origin.string + QStringLiteral("|u2") });
            // Written to the defaults behind the model's back, which is why a second model is made
            // to read it.
            fixture.defaults->setValue(defaults_keys::pendingMutationIDs, encodePendingMutations(others));
            auto reloaded = fixture.makeModel();
            finish(reloaded->launch());
            reloaded->pendingRoutes().pendingInviteToken.set(QStringLiteral("invite"));
            reloaded->pendingRoutes().gitHubCallback
                = PendingCallback { {}, QStringLiteral("ok"), QStringLiteral("o1") };
            if (refused)
                finish(reloaded->performWithNotice(
                    false, [] { return failWith(std::make_exception_ptr(APIError::missingCredentials())); }));
            else
                finish(reloaded->signOut());
            QCOMPARE(reloaded->phase(), AppPhase::signedOut);
            QCOMPARE(reloaded->pendingInviteToken().has_value(), refused);
            QCOMPARE(reloaded->pendingRoutes().gitHubCallback.has_value(), refused);
            // A refused credential keeps both entries, so that the user can go on after signing in
            // again. A sign-out drops the one of u1 and leaves the one of u2.
            QCOMPARE(reloaded->pendingMutationIDs().size(), refused ? 2 : 1);
            QVERIFY(reloaded->pendingMutationIDs().contains(QStringLiteral("other")));
            Q_UNUSED(mine);
        }
    }

    // What the user typed and the service does not hold (a pull request's
    // title and description) goes with the cached history whenever a session
    // ends here; only the drafts of this origin are touched.
    void theEndOfASessionRemovesTheDraftsTypedHere_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("sign-out") << false;
        QTest::newRow("refused credential") << true;
    }

    void theEndOfASessionRemovesTheDraftsTypedHere()
    {
        QFETCH(bool, refused);
        ModelFixture fixture;
        auto model = signedInModel(fixture);
        // The editor area has to be registered before it can be asked for below.
        model->areaRegistry().add(makePullRequestEditorArea(*model));
        Org org;
        org.id = QStringLiteral("o1");
        model->area<OrganisationArea>().setSelectedOrg(org);
        Worktree worktree;
        worktree.id = QStringLiteral("w1");
        worktree.repoId = QStringLiteral("r1");
        worktree.baseBranch = QStringLiteral("main");
        // A reference to an editor that the area hands out for this worktree. The typed text has
        // to reach the defaults under its recovery key.
        PrEditor& editor = model->area<PullRequestEditorArea>().pullRequestEditor(worktree);
        editor.setTitle(QStringLiteral("Typed title"));
        editor.setBody(QStringLiteral("Typed description"));
        // Differs from a draft of this session in the origin alone; user, organisation, repository
        // and worktree are the same. It shows that the origin limits what is removed.
        const QString elsewhere = QStringLiteral("ZelmorPrDraft|https://elsewhere.example|u1|o1|r1|w1");
        fixture.defaults->setValue(elsewhere, QByteArray("{}"));
        // Searches the stored values instead of one known key, so a copy of the text under any
        // other key would be found as well.
        const auto typedText = [&fixture] {
            QStringList keys;
            for (const QString& key : fixture.defaults->keys()) {
                const QString value = QString::fromUtf8(fixture.defaults->value(key).toByteArray());
                if (value.contains(QStringLiteral("Typed title"))
                    || value.contains(QStringLiteral("Typed description")))
                    keys << key;
            }
            return keys;
        };
        // Before the session ends the text is in one place, so the empty result afterwards is a
        // real removal.
        QCOMPARE(typedText(), QStringList { editor.recoveryKey() });

        if (refused)
            finish(model->performWithNotice(
                false, [] { return failWith(std::make_exception_ptr(APIError::missingCredentials())); }));
        else
            finish(model->signOut());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(typedText().isEmpty());
        QVERIFY(fixture.defaults->contains(elsewhere));
    }

    // ---- client request ids ---------------------------------------------------------------

    void clientRequestIdsAreReusedWithinTheWindow_data()
    {
        // The window is 23 hours, or 82 800 seconds, with the end excluded: an id is reused after
        // 82 799 seconds and replaced after 82 800.
        QTest::addColumn<qint64>("laterSeconds");
        QTest::addColumn<bool>("sameUser");
        QTest::addColumn<bool>("reused");
        QTest::newRow("at once") << qint64(0) << true << true;
        QTest::newRow("82 799 s later") << qint64(82799) << true << true;
        QTest::newRow("82 800 s later") << qint64(82800) << true << false;
        QTest::newRow("another user") << qint64(0) << false << false;
    }

    void clientRequestIdsAreReusedWithinTheWindow()
    {
        QFETCH(qint64, laterSeconds);
        QFETCH(bool, sameUser);
        QFETCH(bool, reused);
        ModelFixture fixture;
        // The user is bound through the defaults alone. No token or launch is needed for the scope
        // to become the origin followed by "|u1".
        fixture.defaults->setValue(defaults_keys::credentialUser(fixture.origin.string), QStringLiteral("u1"));
        auto model = fixture.makeModel();
        const QString seed
            = mutationFingerprint(QStringLiteral("repo"), { { QStringLiteral("orgId"), QStringLiteral("o1") } });
        const QString first = model->clientRequestID(seed);
        QCOMPARE(model->credentialScope(), fixture.origin.string + QStringLiteral("|u1"));
        QVERIFY(fixture.defaults->contains(defaults_keys::pendingMutationIDs));
        // The clock counts in milliseconds, so 82 799 seconds become 82 799 000.
        fixture.clock.advance(laterSeconds * 1000);
        // Changing the bound user under a living model changes its scope at the next request. The
        // same seed then yields another id, so two users never share one.
        if (!sameUser)
            fixture.defaults->setValue(defaults_keys::credentialUser(fixture.origin.string), QStringLiteral("u2"));
        const QString second = model->clientRequestID(seed);
        QCOMPARE(second == first, reused);
        // Stored under the scope's own key; what was persisted is what is held.
        QCOMPARE(decodePendingMutations(*fixture.defaults->dataValue(defaults_keys::pendingMutationIDs)),
            std::optional<PendingMutationMap>(model->pendingMutationIDs()));
        QVERIFY(model->pendingMutationIDs().contains(pendingMutationKey(model->credentialScope(), seed)));
    }

    void settledMutationsLeaveNoStoredMap()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        // Without a bound user the scope ends in "|unbound", so ids can be handed out before
        // anyone has signed in.
        QCOMPARE(model->credentialScope(), fixture.origin.string + QStringLiteral("|unbound"));
        model->clientRequestID(QStringLiteral("seed"));
        model->removePendingMutation(QStringLiteral("seed"));
        QVERIFY(model->pendingMutationIDs().isEmpty());
        // Removing the last entry removes the key from the defaults instead of storing an empty
        // map.
        QVERIFY(!fixture.defaults->contains(defaults_keys::pendingMutationIDs));
    }

    void tombstoneIsClearedOnlyForItsOwnToken()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        model->area<RealtimeArea>().savePushCleanupTombstone(QStringLiteral("t1"), QStringLiteral("o1"));
        // Neither another token nor a missing one clears the tombstone. In particular, no token
        // does not mean any token.
        model->area<RealtimeArea>().clearPushCleanupTombstone(QStringLiteral("t2"));
        model->area<RealtimeArea>().clearPushCleanupTombstone(std::nullopt);
        QVERIFY(storedTombstone(*fixture.defaults));
        model->area<RealtimeArea>().clearPushCleanupTombstone(QStringLiteral("t1"));
        QVERIFY(!fixture.defaults->contains(defaults_keys::pushCleanupTombstone));
    }

    // ---- credential accounts ----------------------------------------------------------------

    void credentialContextFilesTokensPerUser_data()
    {
        // The letters stand in for account names that depend on the fixture. A save while unbound
        // writes the user's account before it removes the unbound one, so a stored token exists
        // throughout the move.
        QTest::addColumn<QString>("boundUser"); // "": unbound
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<QStringList>("operations"); // with U for the user's account, N for the unbound one
        QTest::newRow("save for the bound user")
            << QStringLiteral("u1") << false << QStringList { QStringLiteral("save:U") };
        QTest::newRow("save while unbound")
            << QString() << false << QStringList { QStringLiteral("save:U"), QStringLiteral("remove:N") };
        QTest::newRow("delete while unbound") << QString() << true << QStringList { QStringLiteral("remove:N") };
        QTest::newRow("delete while bound")
            << QStringLiteral("u1") << true << QStringList { QStringLiteral("remove:U"), QStringLiteral("remove:N") };
    }

    void credentialContextFilesTokensPerUser()
    {
        QFETCH(QString, boundUser);
        QFETCH(bool, deleting);
        QFETCH(QStringList, operations);
        ModelFixture fixture;
        // Built directly on the fixture's keychain, without a model, so the log holds the
        // operations of this one call.
        CredentialContext context(std::make_shared<KeychainThread>(fixture.credentials), fixture.origin,
            boundUser.isEmpty() ? std::nullopt : std::optional<QString>(boundUser));
        if (deleting)
            QVERIFY(settle(context.deleteTokens()).succeeded());
        else
            QVERIFY(settle(context.saveToken(QStringLiteral("t"), QStringLiteral("u1"))).succeeded());
        QStringList expected;
        // Taken by value because replace changes the text in place. For example, "save:U" becomes
        // "save:" followed by the account of u1.
        for (QString operation : operations)
            expected << operation
                            .replace(
                                QLatin1String(":U"), QLatin1Char(':') + fixture.bearerAccount(QStringLiteral("u1")))
                            .replace(QLatin1String(":N"), QLatin1Char(':') + fixture.bearerAccount());
        QCOMPARE(fixture.credentials->log(), expected);
        // A save binds the context to u1 even if it began unbound. A delete leaves the binding as
        // it was, so it stays empty only in the row that deletes while unbound.
        QCOMPARE(context.userId(),
            deleting && boundUser.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("u1")));
    }

    void failedTokenStoreEmptiesTheBox()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("old"));
        auto model = fixture.makeModel();
        // The old token is in the box first, so its absence at the end is caused by the failed
        // save.
        QVERIFY(model->tokenBox()->read());
        fixture.credentials->saveFailure = KeychainError::fromStatus(-1, QStringLiteral("Nope"));
        // The keychain's failure reaches the caller as an APIError, the kind of error that the
        // operation wrapper turns into a notice or a sign-out.
        QVERIFY(settle(model->storeSessionToken(QStringLiteral("new"))).errorAs<APIError>());
        // The old token is dropped along with the new one. Keeping it would leave the box holding
        // a token that the session was about to replace.
        QVERIFY(!model->tokenBox()->read());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(AppModelSessionTest)
#include "tst_AppModelSession.moc"
