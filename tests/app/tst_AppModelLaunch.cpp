/*
 * Drives AppModel::launch and checks where a start ends: signed out, offline, onboarding or in the
 * workspace. A launch finishes a pending sign-out first, or seeds its data in demo mode; otherwise
 * it needs the stored token, prepares the device proof, asks api/me and picks an organisation from
 * the answer. The fixture's neighbours record the calls to other areas and the service records the
 * requests, so the steps can be read from those two lists. The last tests swap in a credential
 * store that blocks, to check that the model's thread goes on while the keychain is slow.
 */
#include "BlockingCredentialStore.h"
#include "ModelTestDoubles.h"
#include "OpeningEventCache.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/DeviceProofSession.h"
#include "app/ModelDefaultsKeys.h"
#include "app/SessionScope.h"
#include "auth/KeychainThread.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/NetworkError.h"
#include "wiring/SessionAreas.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace zelmor;
using namespace zelmor::test;

namespace {

const QString sessionBindingRoute = QStringLiteral("/api/native/device-proof/session");

// Gives entries such as "GET /api/me" in the service's recorded order, so one comparison checks
// method, path, order and count together.
QStringList requestPaths(const FakeService& service)
{
    QStringList paths;
    for (const auto& request : service.requests())
        paths << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    return paths;
}

// A 401 whose body carries a code beside the text. The tests pass codes that concern the device
// proof.
FakeReply rejection(const QString& code)
{
    return FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("Device proof required.") },
                               { QStringLiteral("code"), code } },
        401);
}

} // namespace

class AppModelLaunchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pendingSignOutIsFinishedFirst()
    {
        ModelFixture fixture;
        // Seeds what the sign-out has to clear: the keychain item, the remembered user and, below,
        // the organisation of the event cache.
        fixture.storeToken(QStringLiteral("stored"), QStringLiteral("u1"));
        fixture.defaults->setValue(defaults_keys::signOutPending, true);
        fixture.defaults->setValue(defaults_keys::eventCacheOrg, QStringLiteral("o1"));
        PerfIntervalRecorder perf;
        auto model = fixture.makeModel();
        const quint64 cacheGeneration = model->cacheGeneration();
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(!model->notice());
        QVERIFY(!fixture.defaults->contains(defaults_keys::signOutPending));
        QVERIFY(!fixture.defaults->contains(defaults_keys::eventCacheOrg));
        QVERIFY(!fixture.defaults->contains(defaults_keys::credentialUser(fixture.origin.string)));
        QVERIFY(fixture.credentials->items().isEmpty());
        QCOMPARE(fixture.eventCache->erasures, 1);
        // The launch interval began; neither the saved shell nor the session load runs.
        QVERIFY(perf.takeOpen(PerfInterval::coldStartToFirstUsefulPaint, QStringLiteral("launch")));
        QVERIFY(fixture.neighbours->calls.isEmpty());
        // The chats' history went: cache writes queued for it write nothing.
        QVERIFY(model->cacheGeneration() > cacheGeneration);
        QVERIFY(fixture.service.requests().isEmpty());
    }

    void pendingSignOutThatCannotEraseSaysSo()
    {
        ModelFixture fixture;
        fixture.defaults->setValue(defaults_keys::signOutPending, true);
        fixture.eventCache->eraseError = std::make_exception_ptr(std::runtime_error("disk I/O error"));
        auto model = fixture.makeModel();
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(model->notice());
        QCOMPARE(model->notice()->message, QStringLiteral("Sign out could not erase local data: disk I/O error"));
        // The flag stays because a launch that finds it runs the sign-out again, which gives the
        // erasure another chance. The user is at the sign-in screen all the same.
        QVERIFY(fixture.defaults->contains(defaults_keys::signOutPending));
    }

    void demoModeOnlySeeds()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        // A stored token and a pending sign-out belong to a real session. Demo mode must neither
        // act on them nor clear them, so the flag is still there at the end.
        fixture.defaults->setValue(defaults_keys::signOutPending, true);
        auto model = fixture.makeModel([](AppModel::Inputs& inputs) { inputs.isDemo = true; });
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::workspace);
        QCOMPARE(model->area<OrganisationArea>().selectedOrg()->id, demoOrg().id);
        QVERIFY(model->user());
        QCOMPARE(model->user()->id, demoUserId());
        QVERIFY(fixture.neighbours->calls.isEmpty());
        QVERIFY(fixture.defaults->contains(defaults_keys::signOutPending));
        QVERIFY(fixture.service.requests().isEmpty());
    }

    void noTokenShowsSignInAndTheStorageError()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel([](AppModel::Inputs& inputs) {
            inputs.eventCache = nullptr;
            inputs.makeEventCache
                = []() -> std::shared_ptr<ModelEventCache> { throw std::runtime_error("cache locked"); };
        });
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QCOMPARE(model->storageError(), std::optional<QString>(QStringLiteral("cache locked")));
        QVERIFY(fixture.service.requests().isEmpty());
    }

    // The cache opens on its own thread while the window comes up: the
    // sign-in screen never waits for it, and an open that fails shows the
    // storage warning whenever it fails, leaving the model without a cache.
    void aCacheStillOpeningDoesNotHoldUpLaunch_data()
    {
        QTest::addColumn<QString>("open"); // "opens", "failsBefore", "failsAfter"
        QTest::newRow("opens after launch") << QStringLiteral("opens");
        QTest::newRow("fails before launch looks") << QStringLiteral("failsBefore");
        QTest::newRow("fails after launch") << QStringLiteral("failsAfter");
    }

    void aCacheStillOpeningDoesNotHoldUpLaunch()
    {
        QFETCH(QString, open);
        ModelFixture fixture;
        auto cache = std::make_shared<OpeningEventCache>();
        auto model = fixture.makeModel([&](AppModel::Inputs& inputs) { inputs.eventCache = cache; });
        if (open == QLatin1String("failsBefore")) {
            cache->fail(QStringLiteral("cache locked"));
            // Waits until the model has let go of the cache, so that the launch starts after the
            // failure has reached it.
            QTRY_VERIFY(!model->eventCache());
        }
        // In the other two rows the cache is still undecided at this point, so a launch that
        // waited for it could not end by itself.
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        if (open == QLatin1String("opens")) {
            QVERIFY(!model->storageError());
            cache->open.finish();
            // Gives a wrongly shown warning time to appear, as there is no signal to wait for when
            // nothing should happen.
            QTest::qWait(10);
            QVERIFY(!model->storageError());
            QVERIFY(!model->cacheDegraded());
            QCOMPARE(model->eventCache(), std::shared_ptr<ModelEventCache>(cache));
            return;
        }
        if (open == QLatin1String("failsAfter")) {
            QVERIFY(!model->storageError());
            QVERIFY(model->eventCache());
            cache->fail(QStringLiteral("cache locked"));
        }
        // Both failing rows meet here: whether the cache failed before or after the launch, the
        // model has to end in the same state.
        QTRY_COMPARE(model->storageError(), std::optional<QString>(QStringLiteral("cache locked")));
        QVERIFY(!model->eventCache());
        QVERIFY(model->cacheDegraded());
    }

    void bootstrapPicksTheOrganisation_data()
    {
        QTest::addColumn<QString>("saved"); // "": none
        QTest::addColumn<QString>("restored"); // "": no shell restored
        QTest::addColumn<QStringList>("orgs");
        QTest::addColumn<QStringList>("expectedCalls");
        // In the expected calls, "select:" opens an organisation afresh, "refresh:" updates a
        // restored shell in place, and "+prefetch" says that the early fetch was handed over with
        // the call.
        QTest::newRow("first run picks the first")
            << QString() << QString() << QStringList { QStringLiteral("o1"), QStringLiteral("o2") }
            << QStringList { QStringLiteral("select:o1") };
        QTest::newRow("saved organisation with its prefetch")
            << QStringLiteral("o2") << QString() << QStringList { QStringLiteral("o1"), QStringLiteral("o2") }
            << QStringList { QStringLiteral("prefetch:o2"), QStringLiteral("select:o2+prefetch") };
        // The early fetch relies on the saved id and cannot know yet that it is gone. Once api/me
        // lists just o1, that one is selected without the fetched shell.
        QTest::newRow("saved organisation gone: first, prefetch dropped")
            << QStringLiteral("gone") << QString() << QStringList { QStringLiteral("o1") }
            << QStringList { QStringLiteral("prefetch:gone"), QStringLiteral("select:o1") };
        // Here o1 is saved but the restored shell belongs to o2. The shell on screen wins, for the
        // prefetch as well as for the refresh.
        QTest::newRow("restored shell is refreshed, not reset")
            << QStringLiteral("o1") << QStringLiteral("o2")
            << QStringList { QStringLiteral("o1"), QStringLiteral("o2") }
            << QStringList { QStringLiteral("prefetch:o2"), QStringLiteral("refresh:o2+prefetch") };
    }

    void bootstrapPicksTheOrganisation()
    {
        QFETCH(QString, saved);
        QFETCH(QString, restored);
        QFETCH(QStringList, orgs);
        QFETCH(QStringList, expectedCalls);
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        if (!saved.isEmpty())
            fixture.defaults->setValue(defaults_keys::selectedOrg, saved);
        if (!restored.isEmpty())
            fixture.neighbours->restoredShellOrgId = restored;
        fixture.service.route("GET", meRoute, FakeReply::json(meJson(QStringLiteral("u1"), orgs)));
        // Given the neighbours, the recorder also writes the end of an interval into their call
        // list, which lets its place among the area calls be checked further down.
        PerfIntervalRecorder perf(fixture.neighbours);
        auto model = fixture.makeModel();
        bool loadingSeen = false;
        // The flag is latched, because loading is over again by the time the launch has finished.
        connect(model.get(), &AppModel::isLoadingChanged, this, [&] { loadingSeen |= model->isLoading(); });
        finish(model->launch());

        QCOMPARE(model->phase(), AppPhase::workspace);
        // The prefetch is the early fetch of the organisation's shell the service sees.
        const QRegularExpression orgDetail(QStringLiteral("^/api/orgs/([^/]+)$"));
        QStringList organisationCalls;
        for (const RecordedRequest& request : fixture.service.requests()) {
            // The pattern takes a single path segment after orgs: /api/orgs/o2 gives
            // "prefetch:o2", while /api/orgs/o2/repos does not match.
            if (const QRegularExpressionMatch match = orgDetail.match(request.path); match.hasMatch())
                organisationCalls << QStringLiteral("prefetch:") + match.captured(1);
        }
        // Two sources are joined here, the requests first and the area calls after them. The list
        // therefore shows the order within each source, not the order between them.
        organisationCalls << fixture.neighbours->calls.filter(QRegularExpression(QStringLiteral("^(select|refresh):")));
        QCOMPARE(organisationCalls, expectedCalls);
        // No spinner over a restored shell.
        QCOMPARE(loadingSeen, restored.isEmpty());
        QVERIFY(!model->isLoading());
        // The follow-ups run in order once the workspace is up, after the interval ends.
        const QString launchEnded = QStringLiteral("end:")
            + Signposts::kindName(PerfInterval::coldStartToFirstUsefulPaint) + QStringLiteral(":launch");
        const QStringList& calls = fixture.neighbours->calls;
        const qsizetype end = calls.indexOf(launchEnded);
        // indexOf gives -1 when the end was not recorded, and 0 would mean that no area was called
        // before it; neither is acceptable.
        QVERIFY(end > 0);
        QCOMPARE(calls.mid(end),
            (QStringList { launchEnded, QStringLiteral("callbacks"), QStringLiteral("pushRoute"),
                QStringLiteral("flushTombstone") }));
        QCOMPARE(perf.ended(PerfInterval::coldStartToFirstUsefulPaint), QStringList { QStringLiteral("launch") });
        // The token moved to the user's account; the user is remembered.
        QCOMPARE(fixture.storedTokens(),
            (QMap<QString, QString> { { fixture.bearerAccount(QStringLiteral("u1")), QStringLiteral("stored") } }));
        // A later start looks for the token in the account of the remembered user, so this name
        // has to follow the token's move.
        QCOMPARE(fixture.defaults->stringValue(defaults_keys::credentialUser(fixture.origin.string)),
            std::optional<QString>(QStringLiteral("u1")));
        QCOMPARE(model->user()->id, QStringLiteral("u1"));
        // "api/me" waited for the device proof and carried the bearer token.
        const auto me = fixture.service.requests("GET", meRoute);
        QCOMPARE(me.size(), 1);
        QCOMPARE(me.first().header("Authorization"), QByteArray("Bearer stored"));
        // A prefetch that was handed on must not be cancelled while its receiver relies on it.
        // Rows whose last call lacks the suffix are skipped, since theirs was dropped or not made.
        if (fixture.neighbours->lastPrefetch && expectedCalls.last().endsWith(QLatin1String("+prefetch")))
            QVERIFY(!fixture.neighbours->lastPrefetch->cancellation.isCancelled());
    }

    void userWithoutOrganisationsIsOnboarded()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        fixture.defaults->setValue(defaults_keys::selectedOrg, QStringLiteral("o1"));
        fixture.service.route("GET", meRoute, FakeReply::json(meJson(QStringLiteral("u1"), {})));
        auto model = fixture.makeModel();
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::onboarding);
        QVERIFY(fixture.neighbours->calls.filter(QStringLiteral("select:")).isEmpty());
        QCOMPARE(model->preferences().updatedAt, std::optional<qint64>(0));
    }

    void failingSessionLoadGoesOffline_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("restoredShell");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("connection");
        QTest::addColumn<QString>("notice");
        const FakeReply serverError
            = FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("Database unavailable") } }, 500);
        // The text is taken from the error class, so the rows check which error is shown without
        // repeating its wording.
        const QString lost = NetworkError(NetworkError::Kind::connectionLost).errorDescription();
        QTest::newRow("500 before the workspace")
            << serverError << false << int(AppPhase::offline) << int(ConnectionState::offline)
            << QStringLiteral("Database unavailable");
        // With a shell on screen the workspace stays and just the connection goes offline; without
        // one the whole phase does.
        QTest::newRow("500 over a restored shell")
            << serverError << true << int(AppPhase::workspace) << int(ConnectionState::offline)
            << QStringLiteral("Database unavailable");
        QTest::newRow("transport failure before the workspace")
            << FakeReply::dropped() << false << int(AppPhase::offline) << int(ConnectionState::offline) << lost;
        QTest::newRow("transport failure over a restored shell")
            << FakeReply::dropped() << true << int(AppPhase::workspace) << int(ConnectionState::offline) << lost;
    }

    void failingSessionLoadGoesOffline()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, restoredShell);
        QFETCH(int, phase);
        QFETCH(int, connection);
        QFETCH(QString, notice);
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        if (restoredShell)
            fixture.neighbours->restoredShellOrgId = QStringLiteral("o1");
        fixture.service.route("GET", meRoute, reply);
        auto model = fixture.makeModel();
        // Offline is also the initial connection state. Starting from connecting makes sure that
        // the failed launch is what set it.
        if (restoredShell)
            model->area<RealtimeArea>().setConnection(ConnectionState::connecting);
        finish(model->launch());
        QCOMPARE(int(model->phase()), phase);
        QCOMPARE(int(model->area<RealtimeArea>().connection()), connection);
        QVERIFY(model->notice());
        QCOMPARE(model->notice()->message, notice);
        QVERIFY(!model->isLoading());
        QVERIFY(model->tokenBox()->read()); // not signed out
    }

    void failingDeviceKeyPreparationGoesOffline()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        const KeychainError failure = KeychainError::fromStatus(-128, QStringLiteral("No keychain answered"));
        // The device key cannot be stored.
        fixture.credentials->saveFailure = failure;
        // The new device key is the first thing this launch has to save, so the failure stops it
        // before the token is bound to a user.
        auto model = fixture.makeModel();
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::offline);
        QCOMPARE(model->notice()->message, failure.errorDescription());
        // Only the session binding was asked for: "api/me" waits for a proof that never came.
        QCOMPARE(requestPaths(fixture.service), QStringList { QStringLiteral("GET ") + sessionBindingRoute });
        // "Try again" prepares afresh instead of reusing the failed preparation.
        const qsizetype preparations = fixture.deviceProofPreparations();
        // From here on the keychain saves again and api/me has a route, so a retry that still
        // failed would have reused the old preparation.
        fixture.credentials->saveFailure.reset();
        fixture.service.route("GET", meRoute, FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })));
        finish(model->bootstrap(0, true));
        QCOMPARE(model->phase(), AppPhase::workspace);
        // Exactly one more: the failed preparation is replaced, and the retry does not prepare
        // twice.
        QCOMPARE(fixture.deviceProofPreparations(), preparations + 1);
    }

    void rejectedDeviceProofIsEnrolledOnce()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        // The preparation relies on the device's enrolment, which the service then refuses.
        fixture.enrolDevice();
        // The first api/me is refused and the second answers, so a launch that did not enrol and
        // try again could not reach the workspace.
        fixture.service.routeSequence("GET", meRoute,
            { rejection(QStringLiteral("native_device_proof_required")),
                FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })) });
        fixture.service.route(
            "POST", QStringLiteral("/api/native/device-proof/enroll"), [](const RecordedRequest& request) {
                return FakeReply::json(
                    QJsonObject { { QStringLiteral("deviceId"), request.json()[QStringLiteral("deviceId")].toString() },
                        { QStringLiteral("thumbprint"), QStringLiteral("t") } });
            });
        auto model = fixture.makeModel();
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::workspace);
        // The binding is not asked for a second time: the enrolment after the refusal uses the
        // identity that is already prepared.
        QCOMPARE(requestPaths(fixture.service),
            (QStringList { QStringLiteral("GET ") + sessionBindingRoute, QStringLiteral("GET /api/me"),
                QStringLiteral("POST /api/native/device-proof/enroll"), QStringLiteral("GET /api/me") }));
        const auto enrol = fixture.service.requests("POST", QStringLiteral("/api/native/device-proof/enroll")).first();
        QVERIFY(enrol.hasHeader("DPoP"));
        QCOMPARE(fixture.defaults->stringValue(defaults_keys::deviceProofEnrolled(fixture.origin.string)),
            std::optional<QString>(
                QString(64, QLatin1Char('a')) + QLatin1Char(':') + model->deviceProofs().deviceProof()->deviceId()));
    }

    void rejectionAfterReEnrolmentEndsTheSession()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        fixture.enrolDevice();
        // A fixed route, not a sequence, so the try after the enrolment is refused as well. The
        // code differs from the one in the test before, yet it has to lead to the same enrolment.
        fixture.service.route("GET", meRoute, rejection(QStringLiteral("invalid_native_device_proof")));
        fixture.service.route(
            "POST", QStringLiteral("/api/native/device-proof/enroll"), [](const RecordedRequest& request) {
                return FakeReply::json(
                    QJsonObject { { QStringLiteral("deviceId"), request.json()[QStringLiteral("deviceId")].toString() },
                        { QStringLiteral("thumbprint"), QStringLiteral("t") } });
            });
        auto model = fixture.makeModel();
        finish(model->launch());
        // One enrolment and two tries at api/me, then the launch gives up. Without that bound, a
        // service that keeps refusing would keep the model enrolling.
        QCOMPARE(fixture.service.requests("POST", QStringLiteral("/api/native/device-proof/enroll")).size(), 1);
        QCOMPARE(fixture.service.requests("GET", meRoute).size(), 2);
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QCOMPARE(model->notice()->message, QStringLiteral("Your session is no longer available. Sign in again."));
    }

    void rejectionWithoutAReadyProofEndsTheSession()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        // Not enrolled yet: the preparation enrols the device, so the proof is fresh, not relied upon.
        fixture.service.route("GET", meRoute, rejection(QStringLiteral("native_device_proof_required")));
        auto model = fixture.makeModel();
        finish(model->launch());
        // The refusal of a fresh enrolment is not answered with another one.
        QCOMPARE(requestPaths(fixture.service),
            (QStringList { QStringLiteral("GET ") + sessionBindingRoute,
                QStringLiteral("POST /api/native/device-proof/enroll"), QStringLiteral("GET /api/me") }));
        // The refusal ends the session, so the token leaves both the box and the keychain. A 500
        // or a dropped connection, by contrast, goes offline and keeps the token.
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QCOMPARE(model->notice()->message, QStringLiteral("Your session is no longer available. Sign in again."));
        QVERIFY(!model->tokenBox()->read());
        // The session ended because the credential was refused: waiting routes survive.
        QVERIFY(fixture.credentials->items().isEmpty());
    }

    void tokenThatCannotBeBoundEndsTheSession()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        fixture.service.route("GET", meRoute, FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })));
        const KeychainError failure = KeychainError::fromStatus(-34018, QStringLiteral("Missing entitlement"));
        fixture.enrolDevice(); // the device key is stored already: only the token's move fails
        // This has to follow enrolDevice, which stores the device key through the same credentials
        // and would meet the failure too.
        fixture.credentials->saveFailure = failure;
        auto model = fixture.makeModel();
        finish(model->launch());
        // api/me has answered by now, but a token that cannot be filed under its user ends the
        // session instead of living on in memory.
        QCOMPARE(model->phase(), AppPhase::signedOut);
        QCOMPARE(model->notice()->message,
            QStringLiteral("The refreshed session could not be saved. Sign in again. ") + failure.errorDescription());
        QVERIFY(!model->tokenBox()->read());
        // The token is bound before an organisation is picked, so no area has been asked to open
        // one.
        QVERIFY(fixture.neighbours->calls.filter(QStringLiteral("select:")).isEmpty());
    }

    void answerArrivingAfterSignOutIsDropped()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        // A saved organisation is what starts a prefetch in other launches, which makes the null
        // prefetch at the end worth checking.
        fixture.defaults->setValue(defaults_keys::selectedOrg, QStringLiteral("o1"));
        fixture.service.route(
            "GET", meRoute, FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })).withDelay(300));
        auto model = fixture.makeModel();
        AppModel* raw = model.get();
        // The sign-out is meant to fall between request and answer: it starts after 100 ms, while
        // the answer is held back for 300. The model is the timer's context object, so the timer
        // does not fire once the model is gone.
        QTimer::singleShot(100, raw, [raw] { runDetached(raw->signOut(), "sign-out in test"); });
        finish(model->launch());
        QTRY_COMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(!model->user());
        QVERIFY(fixture.neighbours->calls.filter(QStringLiteral("select:")).isEmpty());
        QVERIFY(fixture.neighbours->lastPrefetch == nullptr);
        // Had the late answer still been used, u1 would have been remembered here. Dropping it is
        // also silent, as the check for a notice shows.
        QVERIFY(!fixture.defaults->contains(defaults_keys::credentialUser(fixture.origin.string)));
        QVERIFY(!model->notice());
    }

    // ---- the keychain on its own thread ------------------------------------------------

    // The stored token is read while the window goes on: a keychain that waits
    // for the user to unlock it does not stop the model's thread.
    void storedTokenIsReadWhileTheWindowRuns()
    {
        ModelFixture fixture;
        auto store = std::make_shared<BlockingCredentialStore>();
        // Saved straight into the memory store behind the blocking one, so that this step does not
        // pass through the holds.
        store->memory->save(QStringLiteral("stored"), fixture.bearerAccount());
        store->holdReads = true;
        bool timerRan = false;
        // The timer can fire only if the event loop runs while the read is held, and it is also
        // what releases that read. A makeModel that blocked this thread would wait for a release
        // that cannot come.
        QTimer::singleShot(10, [&] {
            timerRan = true;
            store->release.release();
        });
        auto model = fixture.makeModel([&](AppModel::Inputs& inputs) { inputs.credentialStore = store; });
        QVERIFY(timerRan);
        QCOMPARE(store->unreleased.load(), 0);
        QCOMPARE(model->tokenBox()->read(), std::optional<QString>(QStringLiteral("stored")));
    }

    // Launch looks at the token box only once the keychain has answered.
    void launchWaitsForTheStoredToken()
    {
        ModelFixture fixture;
        // A user without organisations is enough here: onboarding shows that the answer was used,
        // and no organisation has to be loaded.
        fixture.service.route("GET", meRoute, FakeReply::json(meJson(QStringLiteral("u1"), {})));
        auto store = std::make_shared<BlockingCredentialStore>();
        store->memory->save(QStringLiteral("stored"), fixture.bearerAccount());
        store->holdReads = true;
        // Only the token's read waits: the device key's, later, does not.
        QTimer::singleShot(10, [&] {
            // The flag goes down before the release, so that a read which starts after the first
            // one has been let go finds no hold.
            store->holdReads = false;
            store->release.release();
        });
        AppModel::Inputs inputs;
        std::unique_ptr<AppModel> model;
        {
            // Built directly: the fixture would wait for the token itself.
            auto built = fixture.makeModel([&](AppModel::Inputs& given) {
                // A throwaway store lets this first model be built without meeting the held read.
                // The model is needed just for the inputs that the fixture fills in, and it is
                // gone at the end of the block.
                given.credentialStore = std::make_shared<MemoryCredentialStore>();
                inputs = given;
            });
        }
        inputs.credentialStore = store;
        model = std::make_unique<AppModel>(std::move(inputs));
        // Building the model directly skips the fixture's own set-up, so the areas that the launch
        // works with are installed here.
        installSessionAreas(*model);
        // The read is still held and the box is empty. A launch that looked at it now would take
        // the user for signed out.
        QVERIFY(!model->tokenBox()->read());
        finish(model->launch());
        QCOMPARE(store->unreleased.load(), 0);
        QCOMPARE(model->tokenBox()->read(), std::optional<QString>(QStringLiteral("stored")));
        QCOMPARE(model->phase(), AppPhase::onboarding);
    }

    // A save the model was told had failed does not turn up in the keychain
    // when the keychain answers later.
    void timedOutTokenSaveLeavesNothingBehind()
    {
        ModelFixture fixture;
        auto store = std::make_shared<BlockingCredentialStore>();
        auto model = fixture.makeModel([&](AppModel::Inputs& inputs) {
            inputs.credentialStore = store;
            inputs.keychainAnswerTimeout = std::chrono::milliseconds(50);
        });
        // Raised after construction, which just reads, so the hold meets the save that this test
        // makes.
        store->holdSaves = true;
        // A QCoro task starts to run when it is called, so the save can reach the keychain thread
        // although nothing awaits it yet.
        QCoro::Task<> save = model->storeSessionToken(QStringLiteral("new"));
        // Waits for at most ten seconds until the keychain thread is inside the save. Otherwise
        // the model's 50 ms could run out before the save had begun, which would be a different
        // case.
        QVERIFY(store->entered.tryAcquire(1, 10'000));
        const auto outcome = settle(std::move(save));
        QVERIFY(outcome.errorAs<APIError>());
        // The caller learns of the timeout as a failure to persist, and the token does not go into
        // the box.
        QCOMPARE(outcome.errorAs<APIError>()->kind(), APIError::Kind::credentialPersistence);
        QVERIFY(!model->tokenBox()->read());

        store->holdSaves = false;
        store->release.release();
        // This read goes through the same keychain thread as the late save and its removal, so it
        // sees the store after both.
        QCOMPARE(settle(model->keychainThread()->read(fixture.bearerAccount())).errorAs<KeychainError>(),
            KeychainError::notFound());
        // In order: the read at construction, the save that finished late, the removal that undoes
        // it, and the read just made.
        QCOMPARE(store->memory->log(),
            (QStringList { QStringLiteral("read:") + fixture.bearerAccount(),
                QStringLiteral("save:") + fixture.bearerAccount(), QStringLiteral("remove:") + fixture.bearerAccount(),
                QStringLiteral("read:") + fixture.bearerAccount() }));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(AppModelLaunchTest)
#include "tst_AppModelLaunch.moc"
