/*
 * Checks the session rules of the real AppModel that the administration relies on, where the
 * neighbouring tests use fake ports. Errors are passed to endSessionIfUnauthorized together with
 * the epoch of the session they came from, and the epoch, phase and notices tell whether that
 * session ended. A failure from an older epoch must change nothing, and pending links must outlast
 * a refused credential but not a deliberate sign-out.
 */
#include "ModelTestWorld.h"
#include "TestRegistry.h"
#include "app/ModelDefaultsKeys.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "networking/APIError.h"
#include "networking/NetworkError.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// Qt Test carries column values in QVariant, so the exception pointer has to be known as a
// metatype before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::exception_ptr)

// The administration over the real app model: which failures end the
// session, and that what links asked for outlives a refused credential.
class TestOrgAdminModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unauthorisedAnswersEndTheSessionOnce_data();
    void unauthorisedAnswersEndTheSessionOnce();
    void workOfAnEndedSessionIsOverWithoutAChange();
    void pendingLinksSurviveARefusedCredential();
};

void TestOrgAdminModel::unauthorisedAnswersEndTheSessionOnce_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<bool>("ends");
    // Wraps a status and an optional error code as an exception pointer, the form in which the
    // model receives failures.
    const auto http = [](int status, std::optional<QString> code) {
        return std::make_exception_ptr(APIError::http(status, QStringLiteral("Refused."), code));
    };
    QTest::newRow("401 without code") << http(401, std::nullopt) << true;
    // The status alone doesn't decide. This code asks for a device proof and leaves the session
    // alive, while a 401 with another code, or with none, ends it.
    QTest::newRow("401 device proof required") << http(401, QStringLiteral("native_device_proof_required")) << false;
    QTest::newRow("401 unknown device") << http(401, QStringLiteral("native_device_unknown")) << true;
    QTest::newRow("401 invalid proof") << http(401, QStringLiteral("invalid_native_device_proof")) << true;
    QTest::newRow("403") << http(403, std::nullopt) << false;
    // These two errors carry no HTTP status and end the session all the same: without a usable
    // stored credential there is nothing to go on with.
    QTest::newRow("missing credentials") << std::make_exception_ptr(APIError::missingCredentials()) << true;
    QTest::newRow("token not saved") << std::make_exception_ptr(APIError::credentialPersistence("locked")) << true;
    QTest::newRow("decoding") << std::make_exception_ptr(APIError::decoding("bad")) << false;
    QTest::newRow("invalid response") << std::make_exception_ptr(APIError::invalidResponse()) << false;
    QTest::newRow("transport") << std::make_exception_ptr(NetworkError::closedUnanswered()) << false;
}

void TestOrgAdminModel::unauthorisedAnswersEndTheSessionOnce()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(bool, ends);
    ModelWorld world;
    // Taken before the call, because a failure is judged against the session in which its work
    // began.
    const quint64 epoch = world.epoch();
    QSignalSpy notices(world.model.get(), &AppModel::noticeChanged);
    const TaskOutcome<bool> first = settle(world.model->endSessionIfUnauthorized(error, epoch));
    QCOMPARE(*first.value, ends);
    // Ending a session moves the epoch on by exactly one, which is how work still under way
    // notices that it is out of date.
    QCOMPARE(world.epoch(), ends ? epoch + 1 : epoch);
    // Written before the erasure, and removed once everything is erased.
    QVERIFY(!world.fixture.defaults->value(defaults_keys::signOutPending).isValid());
    if (!ends) {
        QCOMPARE(notices.count(), 0);
        return;
    }
    QCOMPARE(world.model->phase(), AppPhase::signedOut);
    QCOMPARE(notices.count(), 1);
    // A second failure of the same session finds it over: no second sign-out, no second notice.
    QVERIFY(*settle(world.model->endSessionIfUnauthorized(error, epoch)).value);
    QCOMPARE(world.epoch(), epoch + 1);
    QCOMPARE(notices.count(), 1);
}

void TestOrgAdminModel::workOfAnEndedSessionIsOverWithoutAChange()
{
    ModelWorld world;
    const quint64 epoch = world.epoch();
    const auto error = std::make_exception_ptr(APIError::http(403, QStringLiteral("No.")));
    // A 403 doesn't end a session, yet the answer is true: the epoch is one behind, so the session
    // of that work is already over. True means over, not ended by this call.
    QVERIFY(*settle(world.model->endSessionIfUnauthorized(error, epoch - 1)).value);
    QCOMPARE(world.epoch(), epoch);
    QVERIFY(!world.fixture.defaults->value(defaults_keys::signOutPending).isValid());
}

// Fills every kind of pending link, so that a field forgotten when the session ends or the user
// signs out shows up in the comparison.
void TestOrgAdminModel::pendingLinksSurviveARefusedCredential()
{
    ModelWorld world;
    std::unique_ptr<OrganizationAdminArea> area = makeOrganizationAdminArea(*world.model);
    PendingLinks links;
    links.gitHubCallback = IntegrationCallback { {}, QStringLiteral("connected"), QStringLiteral("o1") };
    links.channelLinkToken = QStringLiteral("code");
    DeepLinkRoute::OrganizationDestination destination;
    destination.kind = DeepLinkRoute::OrganizationDestination::Kind::worktree;
    destination.worktreeId = QStringLiteral("w1");
    links.organizationRoute = OrganizationRoute { QStringLiteral("o2"), destination };
    links.pushRoute = PushRoute { QStringLiteral("o1"), QStringLiteral("w1"), QStringLiteral("c1") };
    links.inviteToken = QStringLiteral("invite");
    area->ports().setPendingLinks(links);
    QCOMPARE(area->ports().pendingLinks(), links);

    const auto refused = std::make_exception_ptr(APIError::http(401, QStringLiteral("Expired.")));
    // A refused credential is something the user didn't choose. The links stay and can be finished
    // after the next sign-in.
    QVERIFY(*settle(world.model->endSessionIfUnauthorized(refused, world.epoch())).value);
    QCOMPARE(area->ports().pendingLinks(), links);

    // Signing out on purpose clears them, so that the next user of this computer doesn't inherit
    // the links of the last.
    finish(world.model->signOut());
    QCOMPARE(area->ports().pendingLinks(), PendingLinks {});
}

ZELMOR_REGISTER_GUILESS_TEST(TestOrgAdminModel)
#include "tst_OrgAdminModel.moc"
