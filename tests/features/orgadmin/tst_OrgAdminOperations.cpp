/*
 * Tests the administration's requests and the state they leave: GitHub, Linear and channel
 * settings, workers, tokens, devices, preferences, prompts and workflow settings. A test routes
 * replies on the fake service, settles an operation of world.area and compares the recorded
 * requests with the state in the area and the ports. Many tests change the organisation or the
 * session while an answer is delayed, since an answer must not be applied to a context it wasn't
 * asked for. Timers of 20 ms against delays of 100 ms create that overlap, so the two numbers
 * belong together.
 */
#include "OrgAdminFixture.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "core/Cancellation.h"

#include <QCryptographicHash>
#include <QTest>
#include <QTimer>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The token is the same for every worker unless one is given, so tests that tell registrations
// apart have to go by the worker id.
FakeReply registrationReply(const QString& workerId, const QString& token = QStringLiteral("zwk_secret"))
{
    return FakeReply::json(QJsonObject { { "worker", workerJson(workerId) }, { "token", token } });
}

// An installation is part of every reply from here. Tests that need a status without one write the
// reply themselves.
FakeReply githubStatus(const QString& status)
{
    return FakeReply::json(QJsonObject { { "installUrl", "https://github.com/apps/zelmor" },
        { "installation",
            QJsonObject {
                { "installationId", 7 }, { "accountLogin", "acme" }, { "status", status }, { "createdAt", 1 } } } });
}

// The name replaces the one adminOrgJson gives. A test can then see from the name alone whether
// this answer was applied.
FakeReply orgDetailReply(const QString& orgId, const QString& name)
{
    QJsonObject org = adminOrgJson(orgId);
    org.insert("name", name);
    return FakeReply::json(QJsonObject {
        { "org", org }, { "members", QJsonArray {} }, { "invites", QJsonArray {} }, { "role", "owner" } });
}

// The message is what the user gets to read: a failed refresh turns this error field into the text
// of the notice.
FakeReply errorReply(int status, const QString& message = QStringLiteral("Nope."))
{
    return FakeReply::json(QJsonObject { { "error", message } }, status);
}

} // namespace

// Each test creates its own world, so routes, counters and selected organisations never carry over
// from one to the next.
class TestOrgAdminOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hexByteStringsAreTwoLowerCaseDigits();
    void canAdministerOrg_data();
    void canAdministerOrg();
    void suspendedInstallationLeavesAnEmptyLoadedList();
    void olderGitHubRefreshIsDropped();
    void gitHubAnswerAfterAnOrganisationSwitchIsDropped();
    void linearSaveAfterSwitchReturnsFalse();
    void disconnectingLinearWaitsForTheReload();
    void channelLoadAsksIdentitiesInOrderAndSkipsFailures();
    void newerChannelLoadSupersedesTheOlder();
    void installLinkIsValidated_data();
    void installLinkIsValidated();
    void failedRegistrationReusesItsRequestIdSuccessUsesItUp();
    void registrationUpsertsByIdAndOmitsAbsentClusterFields();
    void registrationRefusedCredentialEndsTheSessionOnce();
    void desktopWorkerIsRegisteredOncePerOrganisation();
    void desktopWorkerIsNotPreparedOutsideTheWorkspace();
    void desktopWorkerIsRegisteredOnlyByAnOwner_data();
    void desktopWorkerIsRegisteredOnlyByAnOwner();
    void tokenOperationsNeedAnOrganisation();
    void tokenCreationBodies();
    void tokenListOfAnotherOrganisationIsNotHandedOn();
    void hostileIdentifiersStayOneSegment();
    void orgDetailAfterASwitchIsNotApplied();
    void pictureRemovalReloadsUserAndDetail();
    void devicesNeedATokenAndTheCurrentOneIsNeverRevoked();
    void preferencesBodyWritesNullButLeavesOutUnset();
    void preferenceSavesRunOneAfterAnother();
    void preferencesAnswerOfAnEndedSessionIsDropped();
    void promptSaves_data();
    void promptSaves();
    void workflowSaves();
    void workflowSaveAfterSwitchIsDropped();
    void orgSettingsFailureChangesNothing();
};

void TestOrgAdminOperations::hexByteStringsAreTwoLowerCaseDigits()
{
    // The length is passed explicitly so that the array holds just these two bytes. 0x05 must keep
    // its leading zero and become "05", and 0xab becomes "ab" in lower case.
    QCOMPARE(hexByteStrings(QByteArray("\x05\xab", 2)), (QStringList { "05", "ab" }));
    // A real digest compared with Qt's own toHex covers many more byte values than the two written
    // out above.
    const QByteArray digest = QCryptographicHash::hash("zelmor", QCryptographicHash::Sha256);
    QCOMPARE(hexByteStrings(digest).join(QString()), QString::fromLatin1(digest.toHex()));
}

// The role from the loaded detail comes before the role of the selected organisation, suspension
// overrules ownership, and no role at all counts as no permission.
void TestOrgAdminOperations::canAdministerOrg_data()
{
    QTest::addColumn<bool>("hasSelection");
    QTest::addColumn<int>("selectedRole"); // -1 none, 0 owner, 1 member
    QTest::addColumn<int>("detailRole"); // -1 no detail
    QTest::addColumn<bool>("suspended");
    QTest::addColumn<bool>("expected");
    QTest::newRow("detail owner, no selection") << false << -1 << 0 << false << true;
    QTest::newRow("member") << true << 1 << -1 << false << false;
    // The detail is the more exact source: the selection still says owner, the detail says member,
    // and the answer is no.
    QTest::newRow("detail member outranks selected owner") << true << 0 << 1 << false << false;
    QTest::newRow("owner of a suspended organisation") << true << 0 << -1 << true << false;
    QTest::newRow("owner") << true << 0 << -1 << false << true;
    QTest::newRow("no role at all") << true << -1 << -1 << false << false;
}

void TestOrgAdminOperations::canAdministerOrg()
{
    QFETCH(bool, hasSelection);
    QFETCH(int, selectedRole);
    QFETCH(int, detailRole);
    QFETCH(bool, suspended);
    QFETCH(bool, expected);
    OrgAdminWorld world;
    if (hasSelection) {
        // The cast relies on the enum's order, owner 0 and member 1. A negative number means that
        // the organisation carries no role, which isn't the same as being a member.
        Org org = makeOrg("o1", selectedRole < 0 ? std::nullopt : std::optional<OrgRole>(OrgRole(selectedRole)));
        if (suspended)
            org.status = OrgStatus::suspended;
        world.ports->selected = org;
    } else {
        world.ports->selected.reset();
    }
    if (detailRole >= 0) {
        OrgDetailResponse detail;
        // The detail is for o1, the same organisation as the selection, so the two roles compete
        // for one organisation.
        detail.org = makeOrg("o1");
        detail.role = OrgRole(detailRole);
        world.ports->detail = detail;
    }
    QCOMPARE(world.area->canAdministerOrg(), expected);
}

void TestOrgAdminOperations::suspendedInstallationLeavesAnEmptyLoadedList()
{
    OrgAdminWorld world;
    world.service.route("GET", "/api/orgs/o1/github", githubStatus("suspended"));
    QVERIFY(settle(world.area->refreshGitHubStatus(false)).succeeded());
    QVERIFY(world.area->githubStatus());
    QVERIFY(world.area->githubRepoOptions().isEmpty());
    // Loaded and empty is a result of its own: there is nothing to choose from. Left unloaded, the
    // list would look as if the answer were still to come.
    QVERIFY(world.area->githubRepoOptionsLoaded());
    // The status is the only request. A suspended installation isn't asked for its repositories.
    QCOMPARE(world.service.requests().size(), 1);
    QCOMPARE(world.service.requests().first().query.queryItemValue("client"), QStringLiteral("native"));
}

void TestOrgAdminOperations::olderGitHubRefreshIsDropped()
{
    OrgAdminWorld world;
    // The first reply takes 150 ms and has an installation, the second comes at once and has none.
    // Whether an installation is present thus tells which answer was applied.
    world.service.routeSequence("GET", "/api/orgs/o1/github",
        { githubStatus("suspended").withDelay(150), FakeReply::json(QJsonObject { { "installUrl", "https://x" } }) });
    QCoro::Task<> first = world.area->refreshGitHubStatus(false);
    // The second refresh must not start before the first has reached the service, or the two
    // replies of the sequence would go to the wrong calls.
    QVERIFY(world.service.waitForRequests(1));
    QVERIFY(settle(world.area->refreshGitHubStatus(false)).succeeded());
    QVERIFY(world.area->githubStatus());
    QVERIFY(!world.area->githubStatus()->installation);
    QVERIFY(settle(std::move(first)).succeeded());
    QVERIFY(!world.area->githubStatus()->installation); // the older answer arrived last and was dropped
}

// Failures go out of date just as results do. An error about o1 is of no use to someone who is
// looking at o2 by now.
void TestOrgAdminOperations::gitHubAnswerAfterAnOrganisationSwitchIsDropped()
{
    OrgAdminWorld world;
    // The answer is an error on purpose: if it were still taken seriously, it would leave a notice
    // behind.
    world.service.route("GET", "/api/orgs/o1/github", errorReply(500).withDelay(100));
    QTimer::singleShot(20, world.area.get(), [&] { world.ports->switchOrg(makeOrg("o2")); });
    QVERIFY(settle(world.area->refreshGitHubStatus(true)).succeeded());
    QVERIFY(world.ports->notices.isEmpty());
    QVERIFY(!world.area->githubRepoOptionsLoaded());
}

void TestOrgAdminOperations::linearSaveAfterSwitchReturnsFalse()
{
    OrgAdminWorld world;
    world.service.route("PUT", "/api/orgs/o1/integrations/linear", errorReply(500).withDelay(100));
    QTimer::singleShot(20, world.area.get(), [&] { world.ports->switchOrg(makeOrg("o2")); });
    // The save was sent but can't be confirmed for the organisation now shown, so the result is
    // false, without an exception and without a notice.
    const TaskOutcome<bool> saved = settle(world.area->updateLinearIntegration(IntegrationTaskDefaults {}));
    QVERIFY(!*saved.value);
    QVERIFY(world.ports->notices.isEmpty());
    QVERIFY(!world.area->linearIntegrationStatus());
}

void TestOrgAdminOperations::disconnectingLinearWaitsForTheReload()
{
    OrgAdminWorld world;
    world.service.route("DELETE", "/api/orgs/o1/integrations/linear", FakeReply::empty());
    // This is the status after the disconnect, with a connectUrl and no connection.
    world.service.route("GET", "/api/orgs/o1/integrations/linear",
        FakeReply::json(QJsonObject { { "configured", true }, { "connectUrl", "https://linear.app/x" } }));
    const TaskOutcome<bool> done = settle(world.area->disconnectLinear());
    QVERIFY(*done.value);
    // Once the task is done the new status is already there. A caller can show the connect link at
    // once without starting a refresh of its own.
    QVERIFY(world.area->linearIntegrationStatus());
    QCOMPARE(world.area->linearIntegrationStatus()->connectUrl, std::optional<QString>("https://linear.app/x"));
}

// The channels come first, then one identity for each configured provider, in the order the
// service listed them.
void TestOrgAdminOperations::channelLoadAsksIdentitiesInOrderAndSkipsFailures()
{
    OrgAdminWorld world;
    world.service.route("GET", "/api/orgs/o1/channels",
        FakeReply::json(
            QJsonObject { { "installations", QJsonArray {} }, { "configured", QJsonArray { "slack", "teams" } } }));
    world.service.route("GET", "/api/orgs/o1/channels/slack/identity",
        FakeReply::json(QJsonObject { { "link", QJsonObject { { "provider", "slack" }, { "linked", true } } } }));
    // A failing identity is passed over: no notice, no entry for teams, and the settings as a
    // whole still count as loaded.
    world.service.route("GET", "/api/orgs/o1/channels/teams/identity", errorReply(404));
    QVERIFY(settle(world.area->refreshChannels(false)).succeeded());
    const QList<RecordedRequest> sent = world.service.requests();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(1).path, QStringLiteral("/api/orgs/o1/channels/slack/identity"));
    QCOMPARE(sent.at(2).path, QStringLiteral("/api/orgs/o1/channels/teams/identity"));
    // Only slack is in the map. A missing key stands for an identity that isn't known, not for an
    // account that isn't linked.
    QCOMPARE(world.area->channelSettings().identities.keys(), QStringList { "slack" });
    QVERIFY(world.area->channelSettings().loaded);
    QVERIFY(world.ports->notices.isEmpty());
}

void TestOrgAdminOperations::newerChannelLoadSupersedesTheOlder()
{
    OrgAdminWorld world;
    // The older load finds slack configured and goes on to its slow identity. The newer one finds
    // nothing configured and is done at once.
    world.service.routeSequence("GET", "/api/orgs/o1/channels",
        { FakeReply::json(QJsonObject { { "installations", QJsonArray {} }, { "configured", QJsonArray { "slack" } } }),
            FakeReply::json(QJsonObject { { "installations", QJsonArray {} }, { "configured", QJsonArray {} } }) });
    world.service.route("GET", "/api/orgs/o1/channels/slack/identity",
        FakeReply::json(QJsonObject { { "link", QJsonObject { { "provider", "slack" }, { "linked", true } } } })
            .withDelay(150));
    QCoro::Task<> first = world.area->refreshChannels(false);
    // Two requests mean that the older load has its channel list and is waiting for the identity.
    // That is the point where it could still write something after the newer one.
    QVERIFY(world.service.waitForRequests(2));
    QVERIFY(settle(world.area->refreshChannels(false)).succeeded());
    QVERIFY(settle(std::move(first)).succeeded());
    // Both checks are needed: neither the older list nor the identity that arrives 150 ms later
    // may come back after the newer result.
    QVERIFY(world.area->channelSettings().configured.isEmpty());
    QVERIFY(world.area->channelSettings().identities.isEmpty());
}

// The address comes from the service and is meant to be opened outside the application, so only a
// web address may pass.
void TestOrgAdminOperations::installLinkIsValidated_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("web address") << "https://slack.com/oauth/v2/authorize?client_id=1" << true;
    QTest::newRow("blanks") << "not a link at all" << false;
    // This and the file address are well-formed URLs. Checking the syntax is not enough; the
    // scheme has to be checked too.
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
}

void TestOrgAdminOperations::installLinkIsValidated()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    OrgAdminWorld world;
    world.service.route("POST", "/api/orgs/o1/channels/teams/install", FakeReply::json(QJsonObject { { "url", url } }));
    const TaskOutcome<std::optional<QUrl>> outcome = settle(world.area->installChannel(ChannelProvider::teams()));
    // A bad link is no exception: the task succeeds with an empty optional and the reason goes
    // into a notice.
    QCOMPARE(outcome.value->has_value(), opens);
    // The service is told that a native client is asking. The GitHub status request does the same
    // with a query item.
    QCOMPARE(world.service.requests().first().json()["client"].toString(), QStringLiteral("native"));
    if (!opens)
        QCOMPARE(
            world.ports->notices, QStringList { "Microsoft Teams returned an install link Zelmor could not open." });
}

void TestOrgAdminOperations::failedRegistrationReusesItsRequestIdSuccessUsesItUp()
{
    OrgAdminWorld world;
    // One failure and two successes for three identical calls, so any difference between the
    // request ids comes from the outcome and not from the arguments.
    world.service.routeSequence("POST", "/api/orgs/o1/workers",
        { errorReply(409, "Busy."), registrationReply("wk1"), registrationReply("wk2") });
    // Reads the id from the recorded body of the call with that index, counted from 0 over the
    // POSTs to this path.
    const auto idOf = [&](int index) {
        return world.service.requests("POST", "/api/orgs/o1/workers").at(index).json()["clientRequestId"].toString();
    };
    QVERIFY(!*settle(world.area->registerWorker("Build box", std::nullopt, std::nullopt)).value);
    QCOMPARE(world.ports->notices.size(), 1);
    QVERIFY(*settle(world.area->registerWorker("Build box", std::nullopt, std::nullopt)).value);
    // The retry carries the id of the failed attempt, so the service can recognise the two as one
    // wish and need not create a second worker.
    QCOMPARE(idOf(0), idOf(1));
    QVERIFY(*settle(world.area->registerWorker("Build box", std::nullopt, std::nullopt)).value);
    // After a success the id is used up. The same name again means a further worker and has to be
    // a new request.
    QVERIFY(idOf(2) != idOf(1));
    QCOMPARE(world.area->pendingRegistrationToken(), std::optional<QString>("zwk_secret"));
}

void TestOrgAdminOperations::registrationUpsertsByIdAndOmitsAbsentClusterFields()
{
    OrgAdminWorld world;
    WorkerInfo existing;
    existing.id = QStringLiteral("wk1");
    existing.name = QStringLiteral("Old name");
    // A worker with the id that the service is about to return is already in the list, so an
    // append instead of a replacement would make it two.
    world.ports->workerList = { existing };
    world.service.route("POST", "/api/orgs/o1/workers", registrationReply("wk1"));
    QVERIFY(*settle(world.area->registerWorker("Build box", std::nullopt, QStringLiteral("Cluster"))).value);
    QCOMPARE(world.ports->workerList.size(), 1);
    // The stored name is the one from the answer, not the "Build box" that was asked for and not
    // the old one. The service has the last word.
    QCOMPARE(world.ports->workerList.first().name, QStringLiteral("Worker wk1"));
    const QJsonObject body = world.service.lastRequest().json().toObject();
    // An absent cluster id is left out of the body rather than sent as null, while the cluster
    // name that was given is sent.
    QVERIFY(!body.contains("clusterId"));
    QCOMPARE(body["clusterName"].toString(), QStringLiteral("Cluster"));
    QCOMPARE(body["name"].toString(), QStringLiteral("Build box"));
}

// A refused credential leads to the end of the session and not to a notice. The registration just
// reports false and the list stays as it was.
void TestOrgAdminOperations::registrationRefusedCredentialEndsTheSessionOnce()
{
    OrgAdminWorld world;
    world.service.route("POST", "/api/orgs/o1/workers", errorReply(401, "Signed out."));
    QVERIFY(!*settle(world.area->registerWorker("Build box", std::nullopt, std::nullopt)).value);
    QCOMPARE(world.ports->sessionEnds, 1);
    QVERIFY(world.ports->notices.isEmpty());
    QVERIFY(world.ports->workerList.isEmpty());
}

// Preparing can be repeated: the worker id and its token are kept for each organisation, and a new
// registration happens only when one of the two is missing.
void TestOrgAdminOperations::desktopWorkerIsRegisteredOncePerOrganisation()
{
    OrgAdminWorld world;
    // A second reply with another id lies ready, so any registration too many would show up as
    // wk2.
    world.service.routeSequence("POST", "/api/orgs/o1/workers", { registrationReply("wk1"), registrationReply("wk2") });
    const auto first = settle(world.area->prepareDesktopWorker("Box Desktop"));
    QVERIFY(first.succeeded());
    QCOMPARE((*first.value)->workerId, QStringLiteral("wk1"));
    QCOMPARE((*first.value)->token, QStringLiteral("zwk_secret"));
    const QJsonObject body = world.service.lastRequest().json().toObject();
    QVERIFY(!body.contains("clusterId") && !body.contains("clusterName"));

    const auto second = settle(world.area->prepareDesktopWorker("Box Desktop"));
    QCOMPARE((*second.value)->workerId, QStringLiteral("wk1"));
    // Still one request: the second call was answered from what the first had stored.
    QCOMPARE(world.service.requests().size(), 1);
    QCOMPARE(world.ports->workerList.size(), 1);

    // Without its token the worker is registered again and replaces the stored id.
    world.ports->secrets.clear();
    const auto third = settle(world.area->prepareDesktopWorker("Box Desktop"));
    QCOMPARE((*third.value)->workerId, QStringLiteral("wk2"));
    QCOMPARE(world.service.requests().size(), 2);
    // The new id and token have been stored as a pair, so the fourth call needs no request again.
    const auto fourth = settle(world.area->prepareDesktopWorker("Box Desktop"));
    QCOMPARE((*fourth.value)->workerId, QStringLiteral("wk2"));
    QCOMPARE(world.service.requests().size(), 2);

    // Another organisation has its own worker.
    world.ports->switchOrg(makeOrg("o2"));
    world.service.route("POST", "/api/orgs/o2/workers", registrationReply("wk3"));
    QCOMPARE((*settle(world.area->prepareDesktopWorker("Box Desktop")).value)->workerId, QStringLiteral("wk3"));
}

void TestOrgAdminOperations::desktopWorkerIsNotPreparedOutsideTheWorkspace()
{
    OrgAdminWorld world;
    // Every one of these phases gives an empty result without an error. Being outside the
    // workspace is a normal state in which there is simply nothing to prepare.
    for (AppPhase phase :
        { AppPhase::signedOut, AppPhase::twoFactor, AppPhase::onboarding, AppPhase::offline, AppPhase::launching }) {
        world.ports->currentPhase = phase;
        QVERIFY(!*settle(world.area->prepareDesktopWorker("Box Desktop")).value);
    }
    QVERIFY(world.service.requests().isEmpty());
}

void TestOrgAdminOperations::desktopWorkerIsRegisteredOnlyByAnOwner_data()
{
    QTest::addColumn<int>("role"); // 0 owner, 1 member
    QTest::addColumn<bool>("suspended");
    QTest::addColumn<bool>("keptBefore"); // registered while an owner, then the role changed
    QTest::addColumn<QString>("workerId"); // "": refused without a request
    QTest::newRow("owner") << 0 << false << false << "wk1";
    QTest::newRow("member") << 1 << false << false << "";
    QTest::newRow("owner of a suspended organisation") << 0 << true << false << "";
    // The role only guards the registration. A computer that was registered while its user was an
    // owner goes on working after the role has changed.
    QTest::newRow("member whose computer was registered before") << 1 << false << true << "wk1";
}

void TestOrgAdminOperations::desktopWorkerIsRegisteredOnlyByAnOwner()
{
    QFETCH(int, role);
    QFETCH(bool, suspended);
    QFETCH(bool, keptBefore);
    QFETCH(QString, workerId);
    OrgAdminWorld world;
    world.service.route("POST", "/api/orgs/o1/workers", registrationReply("wk1"));
    // This has to happen before the role changes below, while the fixture's organisation still
    // allows a registration.
    if (keptBefore)
        QVERIFY(settle(world.area->prepareDesktopWorker("Box Desktop")).succeeded());
    // Clears the earlier registration from the record, so that the count at the end covers only
    // the call under test.
    world.service.clearRequests();
    Org org = makeOrg("o1", OrgRole(role));
    if (suspended)
        org.status = OrgStatus::suspended;
    world.ports->selected = org;

    const auto prepared = settle(world.area->prepareDesktopWorker("Box Desktop"));
    if (workerId.isEmpty()) {
        // Nothing is asked of a service that would refuse; the reason is the failure's text.
        const std::optional<DesktopWorkerNotAllowed> refused = prepared.errorAs<DesktopWorkerNotAllowed>();
        QVERIFY(refused);
        QCOMPARE(QString::fromUtf8(refused->what()),
            QStringLiteral("Only an owner of the organization can add this computer as a worker."));
        QVERIFY(world.service.requests().isEmpty());
        QVERIFY(world.ports->workerList.isEmpty());
        return;
    }
    QVERIFY(prepared.succeeded());
    QCOMPARE((*prepared.value)->workerId, workerId);
    // A kept worker costs no request, a fresh owner exactly one.
    QCOMPARE(world.service.requests().size(), keptBefore ? 0 : 1);
}

// These operations hand their result or their error to the caller instead of setting a notice, so
// the test reads the exception itself. Without a selected organisation there is no path to ask,
// and all four fail before a request.
void TestOrgAdminOperations::tokenOperationsNeedAnOrganisation()
{
    OrgAdminWorld world;
    world.ports->selected.reset();
    const QString expected = QStringLiteral("Your session is no longer available. Sign in again.");
    QCOMPARE(settle(world.area->listApiTokens()).errorAs<APIError>()->errorDescription(), expected);
    QCOMPARE(
        settle(world.area->createApiToken("ci", {}, std::nullopt)).errorAs<APIError>()->errorDescription(), expected);
    QCOMPARE(settle(world.area->revokeApiToken("t1")).errorAs<APIError>()->errorDescription(), expected);
    QCOMPARE(settle(world.area->inviteMember("a@b.c")).errorAs<APIError>()->errorDescription(), expected);
    QVERIFY(world.service.requests().isEmpty());
}

void TestOrgAdminOperations::tokenCreationBodies()
{
    OrgAdminWorld world;
    const QJsonObject token { { "id", "t1" }, { "orgId", "o1" }, { "userId", "u1" }, { "kind", "personal" },
        { "name", "ci" }, { "prefix", "zk_ab" }, { "scopes", QJsonArray { "tasks:read" } }, { "createdAt", 1 } };
    world.service.route(
        "POST", "/api/orgs/o1/tokens", FakeReply::json(QJsonObject { { "token", token }, { "secret", "zk_full" } }));
    const auto first = settle(world.area->createApiToken("ci", { ApiTokenScope { "tasks:read" } }, std::nullopt));
    // The full secret stands beside the token in the answer. The token itself shows only its
    // prefix, so this value has to be handed on to the caller.
    QCOMPARE(first.value->secret, QStringLiteral("zk_full"));
    QVERIFY(settle(world.area->createApiToken("ci", { ApiTokenScope { "tasks:read" } }, 30)).succeeded());
    const QList<RecordedRequest> sent = world.service.requests("POST", "/api/orgs/o1/tokens");
    const QJsonObject a = sent.at(0).json().toObject();
    const QJsonObject b = sent.at(1).json().toObject();
    // No expiry leaves the key out, while 30 is sent as a number. A 0 or a null could be read as
    // something else than no limit.
    QVERIFY(!a.contains("expiresInDays"));
    QCOMPARE(b["expiresInDays"].toInt(), 30);
    QCOMPARE(a["scopes"].toArray(), QJsonArray { "tasks:read" });
    // Two creations with the same name and scope are two wishes and get two ids. The id is also
    // expected in lower case.
    QVERIFY(a["clientRequestId"].toString() != b["clientRequestId"].toString());
    QCOMPARE(a["clientRequestId"].toString(), a["clientRequestId"].toString().toLower());
}

// The caller receives this list directly, so there is no shared state in which it could quietly be
// dropped. The call ends as cancelled instead, and tokens of o1 can't show up under o2.
void TestOrgAdminOperations::tokenListOfAnotherOrganisationIsNotHandedOn()
{
    OrgAdminWorld world;
    world.service.route(
        "GET", "/api/orgs/o1/tokens", FakeReply::json(QJsonObject { { "tokens", QJsonArray {} } }).withDelay(100));
    QTimer::singleShot(20, world.area.get(), [&] { world.ports->switchOrg(makeOrg("o2")); });
    const auto listed = settle(world.area->listApiTokens());
    QVERIFY(listed.errorAs<OperationCancelled>());
}

void TestOrgAdminOperations::hostileIdentifiersStayOneSegment()
{
    OrgAdminWorld world;
    // Every path gets an empty success. The test is about how the path was written, and no route
    // has to be matched for that.
    world.service.setFallback([](const RecordedRequest&) { return FakeReply::empty(); });
    QVERIFY(settle(world.area->revokeApiToken("a/../b")).succeeded());
    // The slashes are escaped, so the id stays one segment. Otherwise "a/../b" could be resolved
    // to b and revoke another token.
    QCOMPARE(world.service.lastRequest().rawPath, QByteArray("/api/orgs/o1/tokens/a%2F..%2Fb"));
    WorkerInfo worker;
    worker.id = QStringLiteral("w?x=1");
    world.ports->workerList = { worker };
    QVERIFY(settle(world.area->removeWorker(worker.id)).succeeded());
    // "?" becomes %3F and "=" becomes %3D. Left as they are, they would begin a query and the
    // request would name the worker w.
    QCOMPARE(world.service.lastRequest().rawPath, QByteArray("/api/orgs/o1/workers/w%3Fx%3D1"));
    QVERIFY(world.ports->workerList.isEmpty());

    world.service.clearRequests();
    // ".." can't be made harmless by escaping, so the call fails and nothing is sent.
    QVERIFY(!settle(world.area->revokeApiToken("..")).succeeded());
    QVERIFY(world.service.requests().isEmpty());
}

// An outdated detail may touch neither the detail itself nor the name in the organisation list,
// which would normally follow it.
void TestOrgAdminOperations::orgDetailAfterASwitchIsNotApplied()
{
    OrgAdminWorld world;
    world.service.route("GET", "/api/orgs/o1", orgDetailReply("o1", "Renamed").withDelay(100));
    QTimer::singleShot(20, world.area.get(), [&] { world.ports->switchOrg(makeOrg("o2")); });
    QVERIFY(settle(world.area->refreshOrgDetail()).succeeded());
    QVERIFY(!world.ports->detail);
    // The list still has the old name. "Renamed" here would mean that the late answer was applied
    // in part.
    QCOMPARE(world.ports->orgList.first().name, QStringLiteral("Org o1"));

    QVERIFY(settle(world.area->refreshOrgDetail()).succeeded()); // o2 answers 404: silent
    QVERIFY(world.ports->notices.isEmpty());
}

void TestOrgAdminOperations::pictureRemovalReloadsUserAndDetail()
{
    OrgAdminWorld world;
    world.service.route("DELETE", "/api/me/image", FakeReply::json(QJsonObject {}));
    world.service.route("DELETE", "/api/orgs/o1/image", FakeReply::json(QJsonObject {}));
    world.service.route("GET", "/api/orgs/o1", orgDetailReply("o1", "Acme"));
    // No organisation id means the user's own picture, and no data means that the picture is
    // removed.
    QVERIFY(settle(world.area->setIdentityImage(std::nullopt, std::nullopt)).succeeded());
    QVERIFY(settle(world.area->setIdentityImage(QStringLiteral("o1"), std::nullopt)).succeeded());
    QCOMPARE(world.service.requests("DELETE", "/api/me/image").size(), 1);
    QCOMPARE(world.service.requests("DELETE", "/api/orgs/o1/image").size(), 1);
    // The detail is loaded again after both removals, the user's own included, so two requests are
    // expected for one organisation picture.
    QCOMPARE(world.service.requests("GET", "/api/orgs/o1").size(), 2);
    QCOMPARE(world.ports->calls, (QStringList { "refreshMe", "refreshMe" }));

    OrgAdminWorld demo;
    demo.ports->demo = true;
    // In demo mode the call succeeds without a request, even with picture data to send.
    QVERIFY(settle(demo.area->setIdentityImage(std::nullopt, QByteArray("png"))).succeeded());
    QVERIFY(demo.service.requests().isEmpty());
}

void TestOrgAdminOperations::devicesNeedATokenAndTheCurrentOneIsNeverRevoked()
{
    OrgAdminWorld world;
    // d1 is the device the application runs on. The other id holds a slash, so the path of its
    // removal is tested along the way.
    const QJsonArray devices { QJsonObject { { "id", "d1" }, { "name", "This" }, { "enrolledAt", 1 },
                                   { "lastSeenAt", 2 }, { "current", true } },
        QJsonObject {
            { "id", "d/2" }, { "name", "Other" }, { "enrolledAt", 1 }, { "lastSeenAt", 2 }, { "current", false } } };
    world.service.route("GET", "/api/native/devices", FakeReply::json(QJsonObject { { "devices", devices } }));
    world.service.route("DELETE", "/api/native/devices/d/2", FakeReply::empty());
    QVERIFY(settle(world.area->loadNativeDevices()).succeeded());
    QCOMPARE(world.area->nativeDevices().size(), 2);
    // Revoking the current device is passed over without an error. The count below stays at 1, the
    // request that loaded the list.
    QVERIFY(settle(world.area->revokeNativeDevice("d1")).succeeded());
    QCOMPARE(world.service.requests().size(), 1);
    QVERIFY(settle(world.area->revokeNativeDevice("d/2")).succeeded());
    QCOMPARE(world.service.requests("DELETE", "/api/native/devices/d/2").first().rawPath,
        QByteArray("/api/native/devices/d%2F2"));
    // The list is loaded again after a removal, which makes two loads in all, so what is shown
    // comes from the service and not from a local deletion.
    QCOMPARE(world.service.requests("GET", "/api/native/devices").size(), 2);

    // Without a token the old list is emptied and not kept. It belongs to a session that is no
    // longer there.
    world.ports->bearer.reset();
    world.service.clearRequests();
    QVERIFY(settle(world.area->loadNativeDevices()).succeeded());
    QVERIFY(world.area->nativeDevices().isEmpty());
    QVERIFY(world.service.requests().isEmpty());
}

void TestOrgAdminOperations::preferencesBodyWritesNullButLeavesOutUnset()
{
    OrgAdminWorld world;
    world.service.route("PUT", "/api/me/preferences",
        FakeReply::json(QJsonObject { { "preferences", QJsonObject { { "submitShortcut", "enter" } } } }));
    UserPreferences preferences;
    preferences.submitShortcut = QStringLiteral("enter");
    QVERIFY(*settle(world.area->updatePreferences(preferences)).value);
    const QJsonObject body = world.service.lastRequest().json().toObject();
    // There are two kinds of absence: an unset default provider is written as null, an unset
    // whileWorking is left out. Contains has to be checked first, since reading a missing key also
    // gives no value.
    QVERIFY(body.contains("defaultProviderId") && body["defaultProviderId"].isNull());
    QVERIFY(!body.contains("whileWorking"));
    QVERIFY(!body.contains("updatedAt"));
    QCOMPARE(world.ports->userPreferences.submitShortcut, std::optional<QString>("enter"));
}

// Both saves change the same value, so if they overlapped the service could finish with the older
// one. They are therefore sent one after the other.
void TestOrgAdminOperations::preferenceSavesRunOneAfterAnother()
{
    OrgAdminWorld world;
    world.service.route(
        "PUT", "/api/me/preferences", FakeReply::json(QJsonObject { { "preferences", QJsonObject {} } }).withDelay(80));
    UserPreferences first;
    first.whileWorking = QStringLiteral("queue");
    UserPreferences second;
    second.whileWorking = QStringLiteral("steer");
    // Both tasks are started before either is settled, so the second really meets a save that is
    // under way.
    QCoro::Task<bool> a = world.area->updatePreferences(first);
    QCoro::Task<bool> b = world.area->updatePreferences(second);
    QVERIFY(world.service.waitForRequests(1));
    // 40 ms is half of the reply's 80 ms. If the second save didn't wait, its request would have
    // arrived by now.
    QTest::qWait(40);
    QCOMPARE(world.service.requests().size(), 1); // the second waits for the first answer
    QVERIFY(*settle(std::move(a)).value);
    QVERIFY(*settle(std::move(b)).value);
    const QList<RecordedRequest> sent = world.service.requests();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(1).json()["whileWorking"].toString(), QStringLiteral("steer"));
}

void TestOrgAdminOperations::preferencesAnswerOfAnEndedSessionIsDropped()
{
    OrgAdminWorld world;
    world.ports->userPreferences.whileWorking = QStringLiteral("queue");
    world.service.route("PUT", "/api/me/preferences",
        FakeReply::json(QJsonObject { { "preferences", QJsonObject { { "whileWorking", "steer" } } } }).withDelay(100));
    // The session ends after 20 ms and the answer comes after 100 ms. It would turn "queue" into
    // "steer" for whoever is signed in next.
    QTimer::singleShot(20, world.area.get(), [&] { world.ports->endSession(); });
    UserPreferences preferences;
    preferences.whileWorking = QStringLiteral("steer");
    QVERIFY(!*settle(world.area->updatePreferences(preferences)).value);
    QCOMPARE(world.ports->userPreferences.whileWorking, std::optional<QString>("queue"));
}

// The scope decides the path: the user's own prompt, the organisation's, or that of a repository
// inside the organisation. The last needs a repository id as well.
void TestOrgAdminOperations::promptSaves_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("repoId");
    QTest::addColumn<QString>("path");
    QTest::newRow("user") << int(PromptEditScope::user) << ""
                          << "/api/me/prompts/commitMessage";
    QTest::newRow("organisation") << int(PromptEditScope::organization) << ""
                                  << "/api/orgs/o1/prompts/commitMessage";
    // The space in the id is compared in decoded form here. Its encoding on the wire isn't the
    // subject of this test.
    QTest::newRow("repository") << int(PromptEditScope::repository) << "r 1"
                                << "/api/orgs/o1/repos/r 1/prompts/commitMessage";
    QTest::newRow("repository without id") << int(PromptEditScope::repository) << ""
                                           << "";
}

void TestOrgAdminOperations::promptSaves()
{
    QFETCH(int, scope);
    QFETCH(QString, repoId);
    QFETCH(QString, path);
    OrgAdminWorld world;
    // The PUT succeeds while the reload that follows is answered with 500. A save has to count as
    // saved even when the prompts can't be loaded again afterwards.
    world.service.setFallback([](const RecordedRequest& request) {
        if (request.method == "PUT")
            return FakeReply::json(QJsonObject { { "ok", true } });
        return FakeReply::json(QJsonObject {}, 500);
    });
    const std::optional<QString> repo = repoId.isEmpty() ? std::nullopt : std::optional<QString>(repoId);
    const auto saved
        = settle(world.area->savePrompt(PromptEditScope(scope), repo, PromptKind::commitMessage, std::nullopt));
    // A repository scope without an id has no path to go to. It is refused with the notice for an
    // invalid response before anything is sent.
    if (path.isEmpty()) {
        QVERIFY(!*saved.value);
        QCOMPARE(world.ports->notices, QStringList { "Zelmor returned an invalid response." });
        QVERIFY(world.service.requests().isEmpty());
        return;
    }
    QVERIFY(*saved.value);
    const QList<RecordedRequest> sent = world.service.requests();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).path, path);
    // No text is sent as an explicit null, which takes the prompt back. With the key left out, the
    // service couldn't tell this from a request that doesn't mention the prompt.
    QVERIFY(sent.at(0).json().toObject().contains("prompt") && sent.at(0).json()["prompt"].isNull());
    QCOMPARE(sent.at(1).path, QStringLiteral("/api/orgs/o1/prompts")); // the reload
}

void TestOrgAdminOperations::workflowSaves()
{
    OrgAdminWorld world;
    // The organisation exists in three places: the selection, the list and the detail. The detail
    // is filled in here so that all three can be checked after the save.
    OrgDetailResponse detail;
    detail.org = makeOrg("o1");
    world.ports->detail = detail;
    QJsonObject saved = adminOrgJson("o1");
    saved.insert("mergeMethod", "rebase");
    world.service.route("PUT", "/api/orgs/o1/settings", FakeReply::json(QJsonObject { { "org", saved } }));
    QVERIFY(*settle(world.area->updateOrgWorkflowSettings(PullRequestMergeMethod::rebase, true)).value);
    const QJsonObject body = world.service.lastRequest().json().toObject();
    QCOMPARE(body["mergeMethod"].toString(), QStringLiteral("rebase"));
    QCOMPARE(body["autoArchiveMergedPullRequests"].toBool(), true);
    // Every copy has to take over the saved organisation, or parts of the window would go on
    // showing the old merge method.
    QCOMPARE(world.ports->selected->mergeMethod, std::optional(PullRequestMergeMethod::rebase));
    QCOMPARE(world.ports->orgList.first().mergeMethod, std::optional(PullRequestMergeMethod::rebase));
    QCOMPARE(world.ports->detail->org.mergeMethod, std::optional(PullRequestMergeMethod::rebase));

    world.service.route("PUT", "/api/orgs/o1/repos/r1/settings",
        FakeReply::json(QJsonObject { { "repo",
            QJsonObject { { "id", "r1" }, { "orgId", "o1" }, { "name", "web" }, { "gitUrl", "git@x:y" },
                { "defaultBranch", "main" }, { "createdAt", 1 } } } }));
    world.area->updateRepoWorkflowSettings("r1", std::nullopt);
    const auto repoSaved = settle(world.area->updateRepoWorkflowSettings("r1", std::nullopt));
    // For a repository, no method is written as null and not left out, so that an earlier choice
    // can be taken back.
    QVERIFY(world.service.lastRequest().json().toObject().contains("mergeMethod"));
    QVERIFY(world.service.lastRequest().json()["mergeMethod"].isNull());
    Q_UNUSED(repoSaved);
}

void TestOrgAdminOperations::workflowSaveAfterSwitchIsDropped()
{
    OrgAdminWorld world;
    QJsonObject saved = adminOrgJson("o1");
    saved.insert("mergeMethod", "rebase");
    world.service.route(
        "PUT", "/api/orgs/o1/settings", FakeReply::json(QJsonObject { { "org", saved } }).withDelay(100));
    QTimer::singleShot(20, world.area.get(), [&] { world.ports->switchOrg(makeOrg("o2")); });
    // The service did carry out the save, but the organisation has changed in the meantime, so the
    // caller gets false.
    QVERIFY(!*settle(world.area->updateOrgWorkflowSettings(PullRequestMergeMethod::rebase, false)).value);
    // The entry of o1 in the list stays as it was too, although the answer was about exactly that
    // organisation.
    QVERIFY(!world.ports->orgList.first().mergeMethod);
}

void TestOrgAdminOperations::orgSettingsFailureChangesNothing()
{
    OrgAdminWorld world;
    // The detail arrives with a new name and only the repositories fail. The good half of the
    // answers must not be applied on its own.
    world.service.route("GET", "/api/orgs/o1", orgDetailReply("o1", "Renamed"));
    world.service.route("GET", "/api/orgs/o1/repos", errorReply(500, "Repositories are down."));
    QVERIFY(settle(world.area->refreshOrgSettings()).succeeded());
    // Neither detail nor name has changed, so the settings never show a mixture of new and old
    // parts. The one notice carries the text of the request that failed.
    QVERIFY(!world.ports->detail);
    QCOMPARE(world.ports->orgList.first().name, QStringLiteral("Org o1"));
    QCOMPARE(world.ports->notices, QStringList { "Repositories are down." });
}

ZELMOR_REGISTER_GUILESS_TEST(TestOrgAdminOperations)
#include "tst_OrgAdminOperations.moc"
