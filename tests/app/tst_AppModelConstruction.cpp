/*
 * Checks the state an AppModel has right after it was built, before any launch. A test usually
 * seeds a ModelFixture with tokens, defaults or failures, adjusts AppModel::Inputs in the callback
 * of makeModel, and then reads the model and the logs of the fakes. Seeding has to come before
 * makeModel, because the checks look at what construction took from those stores. The cases cover
 * the choice of demo mode, stored pending mutations, the answers of keychain and cache, and the
 * initial values.
 */
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/DeviceProofSession.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/WorkspaceArea.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

class AppModelConstructionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slot of the same name without _data once for each row. The rows fix the
    // precedence: a given value wins, otherwise the launch argument or the environment can turn
    // demo mode on.
    void demoModeDetection_data()
    {
        QTest::addColumn<int>("given"); // -1: not given, else 0 or 1
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("zelmorDemo"); // "-" : unset
        QTest::addColumn<bool>("demo");
        const QStringList plain { QStringLiteral("zelmor") };
        const QStringList demoArgument { QStringLiteral("zelmor"), QStringLiteral("--demo-data") };
        QTest::newRow("nothing") << -1 << plain << QStringLiteral("-") << false;
        QTest::newRow("launch argument") << -1 << demoArgument << QStringLiteral("-") << true;
        // The environment value is compared exactly: "1" counts, while "true" and " 1" with its
        // leading space do not.
        QTest::newRow("environment 1") << -1 << plain << QStringLiteral("1") << true;
        QTest::newRow("environment true") << -1 << plain << QStringLiteral("true") << false;
        QTest::newRow("environment space 1") << -1 << plain << QStringLiteral(" 1") << false;
        QTest::newRow("ui testing alone")
            << -1 << QStringList { QStringLiteral("zelmor"), QStringLiteral("--ui-testing") } << QStringLiteral("-")
            << false;
        // Argument and environment both ask for demo mode in this row, so the false result can
        // come from the given value alone.
        QTest::newRow("given false beats the argument") << 0 << demoArgument << QStringLiteral("1") << false;
        QTest::newRow("given true") << 1 << plain << QStringLiteral("-") << true;
    }

    void demoModeDetection()
    {
        QFETCH(int, given);
        QFETCH(QStringList, arguments);
        QFETCH(QString, zelmorDemo);
        QFETCH(bool, demo);
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        int factoryCalls = 0;
        auto model = fixture.makeModel([&](AppModel::Inputs& inputs) {
            // One int carries three states: -1 leaves the optional empty so that the model decides
            // for itself, 0 becomes false and 1 becomes true.
            inputs.isDemo = given < 0 ? std::nullopt : std::optional<bool>(given == 1);
            inputs.arguments = arguments;
            QProcessEnvironment environment;
            if (zelmorDemo != QLatin1String("-"))
                environment.insert(QStringLiteral("ZELMOR_DEMO"), zelmorDemo);
            inputs.environment = environment;
            inputs.eventCache = nullptr;
            inputs.makeEventCache = [&factoryCalls]() -> std::shared_ptr<ModelEventCache> {
                ++factoryCalls;
                return std::make_shared<FakeEventCache>();
            };
        });
        QCOMPARE(model->isDemo(), demo);
        // Demo mode touches neither the keychain nor the event cache.
        QCOMPARE(fixture.credentials->log().filter(QStringLiteral("read:")).isEmpty(), demo);
        QCOMPARE(factoryCalls, demo ? 0 : 1);
        // Without a call to the factory a demo model has no cache. That counts as degraded, yet it
        // is no startup error.
        QCOMPARE(model->cacheDegraded(), demo);
        QCOMPARE(model->tokenBox()->read().has_value(), !demo);
        QVERIFY(!model->startupError());
    }

    void pendingMutationsOlderThanTwentyThreeHoursAreDropped()
    {
        ModelFixture fixture;
        const double now = double(fixture.clock.nowMilliseconds()) / 1000.0;
        PendingMutationMap stored;
        stored.insert(
            QStringLiteral("young"), PendingMutation { QStringLiteral("a"), now - 82799, QStringLiteral("s") });
        // The limit is 23 * 3600 = 82800 seconds and lies on the kept side: ages of 82799 and
        // 82800 survive, 82801 is dropped.
        stored.insert(
            QStringLiteral("edge"), PendingMutation { QStringLiteral("b"), now - 82800, QStringLiteral("s") });
        stored.insert(QStringLiteral("old"), PendingMutation { QStringLiteral("c"), now - 82801, QStringLiteral("s") });
        const QByteArray data = encodePendingMutations(stored);
        fixture.defaults->setValue(defaults_keys::pendingMutationIDs, data);
        auto model = fixture.makeModel();
        QCOMPARE(model->pendingMutationIDs().keys(), (QStringList { QStringLiteral("edge"), QStringLiteral("young") }));
        // Nothing is written back until the next change.
        QCOMPARE(fixture.defaults->dataValue(defaults_keys::pendingMutationIDs), std::optional<QByteArray>(data));
    }

    void undecodablePendingMutationsGiveAnEmptyMap()
    {
        ModelFixture fixture;
        // The JSON parses, but createdAt is a string where PendingMutation holds a number. That
        // one bad entry empties the map, without a notice and without touching the stored bytes.
        const QByteArray data("{\"k\":{\"id\":\"a\",\"createdAt\":\"1\",\"scope\":\"s\"}}");
        fixture.defaults->setValue(defaults_keys::pendingMutationIDs, data);
        auto model = fixture.makeModel();
        QVERIFY(model->pendingMutationIDs().isEmpty());
        QVERIFY(!model->notice());
        QCOMPARE(fixture.defaults->dataValue(defaults_keys::pendingMutationIDs), std::optional<QByteArray>(data));
    }

    void keychainAnswersAtConstruction_data()
    {
        QTest::addColumn<int>("failure"); // 0 none, 1 not found, 2 status
        QTest::addColumn<bool>("cacheOpens");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<QString>("startupError");
        const QString keychainText
            = KeychainError::fromStatus(-25308, QStringLiteral("Interaction is not allowed")).errorDescription();
        QTest::newRow("token read") << 0 << true << true << QString();
        QTest::newRow("missing item is no error") << 1 << true << false << QString();
        QTest::newRow("keychain failure") << 2 << true << false << keychainText;
        QTest::newRow("cache failure alone") << 1 << false << false << QStringLiteral("cache unavailable");
        // Both stores fail here and there is room for one message, so the keychain's is shown; the
        // cache still has to be reported as degraded.
        QTest::newRow("keychain failure wins over cache failure") << 2 << false << false << keychainText;
    }

    void keychainAnswersAtConstruction()
    {
        QFETCH(int, failure);
        QFETCH(bool, cacheOpens);
        QFETCH(bool, hasToken);
        QFETCH(QString, startupError);
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"), QStringLiteral("u1"));
        // The failure is set after storeToken, so the save is already in the log and the read at
        // construction is the first call to meet it.
        if (failure == 1)
            fixture.credentials->readFailure = KeychainError::notFound();
        if (failure == 2)
            fixture.credentials->readFailure
                = KeychainError::fromStatus(-25308, QStringLiteral("Interaction is not allowed"));
        auto model = fixture.makeModel([&](AppModel::Inputs& inputs) {
            inputs.eventCache = nullptr;
            inputs.makeEventCache = [cacheOpens]() -> std::shared_ptr<ModelEventCache> {
                // The exception has to end up in startupError and cacheDegraded. If it left the
                // constructor, makeModel would throw and the row would fail.
                if (!cacheOpens)
                    throw std::runtime_error("cache unavailable");
                return std::make_shared<FakeEventCache>();
            };
        });
        QCOMPARE(model->tokenBox()->read().has_value(), hasToken);
        if (hasToken)
            QCOMPARE(*model->tokenBox()->read(), QStringLiteral("stored"));
        QCOMPARE(localizedDescription(model->startupError()), startupError);
        QCOMPARE(model->cacheDegraded(), !cacheOpens);
        QCOMPARE(model->eventCache() != nullptr, cacheOpens);
        // The token is read from the account of the stored user.
        QCOMPARE(fixture.credentials->log(),
            QStringList { QStringLiteral("save:") + fixture.bearerAccount(QStringLiteral("u1")) }
                << QStringLiteral("read:") + fixture.bearerAccount(QStringLiteral("u1")));
    }

    void pendingSignOutLeavesTheTokenUnread()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        // A sign-out was left unfinished, so the token that is still stored must not come back
        // into use. The log check is the stricter one: the keychain is not even asked.
        fixture.defaults->setValue(defaults_keys::signOutPending, true);
        auto model = fixture.makeModel();
        QVERIFY(!model->tokenBox()->read());
        QVERIFY(fixture.credentials->log().filter(QStringLiteral("read:")).isEmpty());
    }

    void constructionSendsNothingAndStartsInItsInitialState()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("stored"));
        // A remembered device token and enabled push are what could make a model start
        // registering, so they give the silence checked below some weight.
        fixture.defaults->setValue(defaults_keys::lastAPNsDeviceToken, QStringLiteral("apns"));
        fixture.defaults->setValue(defaults_keys::pushNotificationsEnabled, true);
        auto model = fixture.makeModel();
        // A probe sent after construction through the same transport: once its
        // reply is in, anything construction had started would have arrived first.
        HttpRequest probe;
        probe.method = "GET";
        probe.url = fixture.service.url(QStringLiteral("/probe"));
        const HttpResponse reply = QCoro::waitFor(fixture.transport->send(probe, CancellationToken()));
        // No route is set up for /probe, so the 404 is the service's own answer and shows that the
        // round trip was made.
        QCOMPARE(reply.status, 404);
        QCOMPARE(fixture.service.requests().size(), 1);
        QCOMPARE(fixture.service.lastRequest().path, QStringLiteral("/probe"));
        QVERIFY(fixture.neighbours->calls.isEmpty());
        QCOMPARE(model->phase(), AppPhase::launching);
        QCOMPARE(model->area<RealtimeArea>().connection(), ConnectionState::offline);
        QCOMPARE(model->area<WorkspaceArea>().selectedSection(), PrimarySection::worktrees);
        QCOMPARE(model->area<WorkspaceArea>().inspectorTab(), InspectorTab::changes);
        QCOMPARE(model->area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::live);
        QCOMPARE(model->preferences().updatedAt, std::optional<qint64>(0));
        QCOMPARE(model->area<RealtimeArea>().deviceToken(), std::optional<QString>(QStringLiteral("apns")));
        // The remembered token is visible through deviceToken, yet the registration still waits
        // for one: the stored value does not count as registered.
        QCOMPARE(model->area<RealtimeArea>().pushRegistration(),
            PushRegistrationState::of(PushRegistrationState::Kind::waitingForToken));
        QCOMPARE(model->epochBox()->read(), quint64(0));
        QVERIFY(!model->deviceProofs().deviceProof());
        QCOMPARE(model->baseURLString(), fixture.origin.string);
    }

    void publishedFieldsNotifyEvenWhenUnchanged()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        QSignalSpy spy(model.get(), &AppModel::isLoadingChanged);
        model->setLoading(false);
        // This call sets the value that the first one has just set. A setter that skipped equal
        // values would leave the count below 2.
        model->setLoading(false);
        QCOMPARE(spy.count(), 2);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(AppModelConstructionTest)
#include "tst_AppModelConstruction.moc"
