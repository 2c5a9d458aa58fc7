/*
 * Follows the device identity through launches and direct preparations. The service names a
 * session binding, the model makes a key for it or reads it back, enrols the device unless a
 * matching mark is stored, and then sends api/me with the device id and a proof. DeviceWorld holds
 * the routes, the stored token and the defaults, and makes models with the built-in areas. It
 * outlives the models made from it, which is how a second launch can find what the first one left.
 * The tests compare the credential store, the mark and the recorded requests.
 */
#include "ModelTestDoubles.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/DeviceProofSession.h"
#include "app/ModelDefaultsKeys.h"
#include "features/organisation/RealtimeArea.h"
#include "networking/OrganizationBodies.h"

#include <QJsonObject>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

const QString sessionRoute = QStringLiteral("/api/native/device-proof/session");
const QString enrolRoute = QStringLiteral("/api/native/device-proof/enroll");

// Repeating one character 64 times gives bindings that are easy to tell apart; a test changes the
// session by going from 'a' to 'c'.
QString binding(char digit)
{
    return QString(64, QLatin1Char(digit));
}

FakeReply bindingReply(const QString& value)
{
    return FakeReply::json(QJsonObject { { QStringLiteral("sessionBinding"), value } });
}

// A signed-in world whose service knows device proofs: it answers the
// binding, enrols whatever device it is sent and answers "api/me".
struct DeviceWorld {
    DeviceWorld()
    {
        fixture.storeToken(QStringLiteral("stored"), QStringLiteral("u1"));
        fixture.service.route("GET", sessionRoute, bindingReply(binding('a')));
        // The device id is made by the model and is unknown here, so the reply echoes the one in
        // the request instead of naming a fixed id.
        fixture.service.route("POST", enrolRoute, [](const RecordedRequest& request) {
            const QString deviceId = request.json().toObject().value(QStringLiteral("deviceId")).toString();
            return FakeReply::json(QJsonObject {
                { QStringLiteral("deviceId"), deviceId }, { QStringLiteral("thumbprint"), QStringLiteral("tp") } });
        });
        fixture.service.route("GET", meRoute, FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })));
        // An empty organisation, so that the launch reaches the workspace.
        OrgDetailResponse detail;
        // This has to be the organisation listed in the api/me reply above, since the launch goes
        // on to load that one.
        detail.org.id = QStringLiteral("o1");
        fixture.service.route("GET", QStringLiteral("/api/orgs/o1"), FakeReply::json(detail.toJson()));
        fixture.service.route("GET", QStringLiteral("/api/orgs/o1/repos"), FakeReply::json(ReposResponse {}.toJson()));
        fixture.service.route(
            "GET", QStringLiteral("/api/orgs/o1/workers"), FakeReply::json(WorkersResponse {}.toJson()));
    }

    // A model whose other areas are the built-in ones, the device preparation included.
    // The realtime connection a launch starts is stopped before the model goes.
    struct StopsRealtime {
        void operator()(AppModel* model) const
        {
            if (const auto realtime = model->area<RealtimeArea>().realtimeState().client) {
                QCoro::Task<> stop = realtime->stop();
                // Settled before the delete below, so that the stop has run its course while the
                // model it came from still exists.
                settle(std::move(stop));
            }
            delete model;
        }
    };

    std::unique_ptr<AppModel, StopsRealtime> makeModel()
    {
        fixture.fakeNeighbours = false;
        // The ownership moves to a pointer whose deleter stops the connection first; the fixture's
        // own pointer would just delete the model.
        return std::unique_ptr<AppModel, StopsRealtime>(fixture.makeModel().release());
    }

    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const
    {
        return fixture.service.requests(method, path);
    }

    QString mark() const
    {
        return fixture.defaults->stringValue(defaults_keys::deviceProofEnrolled(fixture.origin.string))
            .value_or(QString());
    }

    ModelFixture fixture;
};

} // namespace

class AppModelDeviceProofTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void launchMakesEnrolsAndUsesTheIdentity()
    {
        DeviceWorld world;
        auto model = world.makeModel();
        finish(model->launch());

        QCOMPARE(model->phase(), AppPhase::workspace);
        const auto identity = model->deviceProofs().deviceProof();
        QVERIFY(identity);
        QCOMPARE(identity->sessionBinding(), binding('a'));
        // The key rests in the credential store.
        QVERIFY(world.fixture.credentials->items().contains(identity->credentialAccount()));
        // Enrolled under its own id, and the mark names binding and device.
        const QList<RecordedRequest> enrolments = world.requests("POST", enrolRoute);
        QCOMPARE(enrolments.size(), 1);
        QCOMPARE(
            enrolments.first().json().toObject().value(QStringLiteral("deviceId")).toString(), identity->deviceId());
        QCOMPARE(world.mark(), binding('a') + QLatin1Char(':') + identity->deviceId());
        // The session's requests carry the device and a proof.
        const QList<RecordedRequest> me = world.requests("GET", meRoute);
        QCOMPARE(me.size(), 1);
        QCOMPARE(QString::fromUtf8(me.first().header("X-Zelmor-Device-Id")), identity->deviceId());
        QVERIFY(!me.first().header("DPoP").isEmpty());
        QVERIFY(!model->deviceProofs().deviceProofPreparation());
        // Handing the identity to a request leaves it with the model.
        for (int i = 0; i < 2; ++i) {
            // The pointer handed out is a temporary that dies in each turn. If the model had given
            // its identity away, the second turn or the check after the loop would show it.
            QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> ready = model->deviceProofs().readyDeviceProof();
            QCOMPARE(QCoro::waitFor(std::move(ready)).get(), identity.get());
        }
        QCOMPARE(model->deviceProofs().deviceProof(), identity);
    }

    void nextLaunchReliesOnTheMark()
    {
        DeviceWorld world;
        QString firstDevice;
        {
            // The inner scope destroys the first model before the next one is made, so what the
            // second knows comes from the credential store and the defaults, not from memory.
            auto first = world.makeModel();
            finish(first->launch());
            QVERIFY(first->deviceProofs().deviceProof());
            firstDevice = first->deviceProofs().deviceProof()->deviceId();
        }
        world.fixture.service.clearRequests();
        auto model = world.makeModel();
        finish(model->launch());

        QCOMPARE(model->phase(), AppPhase::workspace);
        QVERIFY(model->deviceProofs().deviceProof());
        // The same key, read back from the store; no second enrolment.
        QCOMPARE(model->deviceProofs().deviceProof()->deviceId(), firstDevice);
        QVERIFY(world.requests("POST", enrolRoute).isEmpty());
        QCOMPARE(QString::fromUtf8(world.requests("GET", meRoute).first().header("X-Zelmor-Device-Id")), firstDevice);
    }

    void aMarkOfAnotherBindingDoesNotCount()
    {
        DeviceWorld world;
        // The service answers with binding 'a', so this mark for 'b' is stale although it has the
        // right form, and the device has to be enrolled again.
        world.fixture.defaults->setValue(
            defaults_keys::deviceProofEnrolled(world.fixture.origin.string), binding('b') + QStringLiteral(":dev"));
        auto model = world.makeModel();
        bool relied = true;
        // A coroutine lambda keeps its captures in the closure object, so prepare has to be a
        // named variable that outlives the running task.
        const auto prepare = [&]() -> QCoro::Task<> {
            relied = co_await model->deviceProofs().prepareDeviceProof(QUuid::createUuid());
        };
        finish(prepare());
        QVERIFY(!relied);
        QCOMPARE(world.requests("POST", enrolRoute).size(), 1);
    }

    void aNewBindingReplacesTheIdentity()
    {
        DeviceWorld world;
        world.fixture.service.routeSequence(
            "GET", sessionRoute, { bindingReply(binding('a')), bindingReply(binding('c')) });
        auto model = world.makeModel();
        bool relied = true;
        const auto prepare = [&]() -> QCoro::Task<> {
            relied = co_await model->deviceProofs().prepareDeviceProof(QUuid::createUuid());
        };
        finish(prepare());
        QVERIFY(!relied);
        // Holding the first identity keeps its object alive, so the second cannot turn up at the
        // same address and pass for the old one.
        const auto first = model->deviceProofs().deviceProof();
        const auto firstClient = model->api();
        QVERIFY(first);

        finish(prepare());
        const auto second = model->deviceProofs().deviceProof();
        QVERIFY(second && second != first);
        QCOMPARE(second->sessionBinding(), binding('c'));
        // The old key is gone, the clients carry the new identity, and it is enrolled.
        QVERIFY(!world.fixture.credentials->items().contains(first->credentialAccount()));
        QVERIFY(world.fixture.credentials->items().contains(second->credentialAccount()));
        QVERIFY(model->api() != firstClient);
        // The new key has not been enrolled before, so it needs an enrolment of its own, and the
        // one mark is rewritten from 'a' to 'c'.
        QCOMPARE(world.requests("POST", enrolRoute).size(), 2);
        QCOMPARE(world.mark(), binding('c') + QLatin1Char(':') + second->deviceId());
    }

    void theSameBindingKeepsTheIdentityAndTheClients()
    {
        DeviceWorld world;
        auto model = world.makeModel();
        const auto prepare
            = [&]() -> QCoro::Task<> { co_await model->deviceProofs().prepareDeviceProof(QUuid::createUuid()); };
        finish(prepare());
        const auto identity = model->deviceProofs().deviceProof();
        const auto client = model->api();
        // A copy taken between the two runs. If the log is still the same afterwards, the second
        // run used the identity in memory and did not go to the keychain.
        const QStringList keychainLog = world.fixture.credentials->log();
        bool relied = false;
        const auto prepareAgain = [&]() -> QCoro::Task<> {
            relied = co_await model->deviceProofs().prepareDeviceProof(QUuid::createUuid());
        };
        finish(prepareAgain());
        QVERIFY(relied);
        QCOMPARE(model->deviceProofs().deviceProof(), identity);
        QCOMPARE(model->api(), client);
        QCOMPARE(world.fixture.credentials->log(), keychainLog);
        QCOMPARE(world.requests("POST", enrolRoute).size(), 1);
    }

    // A request of a new session never waits for the preparation the last
    // session left running, nor fails with its cancellation.
    void aPreparationOfAnEarlierSessionIsNotAwaited()
    {
        DeviceWorld world;
        // The binding comes late: the preparation still runs when its session ends.
        world.fixture.service.route("GET", sessionRoute, bindingReply(binding('a')).withDelay(60'000));
        auto model = world.makeModel();
        const SharedTask<bool> earlier = model->deviceProofs().deviceProofPreparationTask();
        // The request must have arrived before the epoch moves on. Otherwise the preparation might
        // not be under way yet, and the case would not be the one tested.
        QTRY_COMPARE(world.requests("GET", sessionRoute).size(), 1);
        model->epochBox()->advance();

        QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> ready = model->deviceProofs().readyDeviceProof();
        const auto outcome = settle(std::move(ready));
        QVERIFY(outcome.succeeded());
        // Success with a null provider: the caller goes on without a proof instead of waiting or
        // failing.
        QVERIFY(!*outcome.value);
        // Answered while the earlier preparation still runs.
        QVERIFY(model->deviceProofs().deviceProofPreparation());
        // The count is still one, so asking for the proof did not start another binding request
        // for the new session.
        QCOMPARE(world.requests("GET", sessionRoute).size(), 1);
    }

    void aFailedBindingFailsTheLaunchWithoutAnIdentity_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("service error") << FakeReply::json(
            QJsonObject { { QStringLiteral("error"), QStringLiteral("no") } }, 500);
        // The reply has the right shape, but its value is far from the 64 characters of a binding
        // and has to be refused like an error.
        QTest::newRow("not a binding") << bindingReply(QStringLiteral("ABC"));
    }

    void aFailedBindingFailsTheLaunchWithoutAnIdentity()
    {
        QFETCH(FakeReply, reply);
        DeviceWorld world;
        world.fixture.service.route("GET", sessionRoute, reply);
        auto model = world.makeModel();
        finish(model->launch());
        // Offline rather than signed out: a failed binding does not say that the stored token is
        // bad.
        QCOMPARE(model->phase(), AppPhase::offline);
        QVERIFY(!model->deviceProofs().deviceProof());
        QVERIFY(world.mark().isEmpty());
        QVERIFY(!model->deviceProofs().deviceProofPreparation());
        // Without a binding there is nothing to enrol, and api/me is not sent without a proof. A
        // mark left behind could make a later launch take the device for enrolled.
        QVERIFY(world.requests("POST", enrolRoute).isEmpty());
        QVERIFY(world.requests("GET", meRoute).isEmpty());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(AppModelDeviceProofTest)
#include "tst_AppModelDeviceProof.moc"
