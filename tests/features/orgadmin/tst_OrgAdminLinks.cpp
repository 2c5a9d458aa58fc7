/*
 * Runs the organisation administration area through deep links, integration callbacks,
 * invitations, push routes and device tokens, against a fake service and fake ports. A test builds
 * its own OrgAdminWorld, hands a link to the area or puts it straight into world.ports->links,
 * settles the returned task and then reads what is left behind. The evidence is spread over the
 * recorded requests, the two notice lists, the ordered calls list and the remaining PendingLinks.
 * Replies have to be routed on the service before the call that asks for them, and a link counts
 * as consumed once its PendingLinks field is empty.
 */
#include "OrgAdminFixture.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Builds the address on the fake service's own origin. handleDeepLink ignores links of other
// origins, so a link that should be accepted has to come from here rather than from a fixed
// string.
QUrl link(const OrgAdminWorld& world, const QString& pathAndQuery)
{
    return world.service.url(pathAndQuery);
}

// GitHub status with an optional installation. statusReply("suspended") yields installation 7 of
// account acme with that status.
FakeReply statusReply(const QString& installationStatus)
{
    QJsonObject reply { { "installUrl", "https://github.com/apps/zelmor/installations/new" } };
    // An empty status leaves the installation key out altogether instead of sending null or an
    // empty object.
    if (!installationStatus.isEmpty())
        reply.insert("installation",
            QJsonObject { { "installationId", 7 }, { "accountLogin", "acme" }, { "status", installationStatus },
                { "createdAt", 1 } });
    return FakeReply::json(reply);
}

// Linear status that is configured in every case. The argument decides whether a connection is
// reported too and which status it has, so linearReply("active") describes a working connection.
FakeReply linearReply(const QString& connectionStatus)
{
    QJsonObject reply { { "configured", true } };
    // As with the GitHub reply, an empty status means no connection key at all.
    if (!connectionStatus.isEmpty())
        reply.insert("connection",
            QJsonObject { { "id", "int1" }, { "provider", "linear" }, { "status", connectionStatus },
                { "externalTenantId", "t1" }, { "scopes", QJsonArray {} },
                { "defaults", QJsonObject { { "routing", QJsonObject { { "mode", "auto" } } } } }, { "createdAt", 1 },
                { "updatedAt", 1 } });
    return FakeReply::json(reply);
}

} // namespace

// Qt Test pairs a slot with the slot of the same name plus _data and runs it once for each row.
// Every test makes a fresh world, so no test depends on what an earlier one left and they can be
// run singly or reordered.
class TestOrgAdminLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linksWaitForASignIn_data();
    void linksWaitForASignIn();
    void linkOfAnotherOriginIsIgnored_data();
    void linkOfAnotherOriginIsIgnored();
    void invitationInTheWorkspaceOnlyWaitsForConfirmation();
    void callbacksAreConsumedAfterSignInInOrder();
    void callbackResultTexts_data();
    void callbackResultTexts();
    void callbackForAnOrganisationOutsideTheListStopsTheRest();
    void failedSwitchKeepsTheCallbackPending();
    void channelLinkCodeIsConsumedOnceAsOneSegment();
    void chatAccountIsLinkedOnlyAfterTheUserSaysYes_data();
    void chatAccountIsLinkedOnlyAfterTheUserSaysYes();
    void taskLinkOfAnotherOrganisationSwitchesAndOpensIt();
    void taskLinkWhoseWorktreeBelongsElsewhereKeepsTheRoute();
    void settingsLinkOfTheSelectedOrganisationOnlyShowsTheSection();
    void invitationAcceptanceReloadsAndMovesIntoTheOrganisation();
    void invitationDismissedMeanwhileChangesNothing();
    void invitationRefusedCredentialEndsTheSessionOnceAndKeepsTheToken();
    void notificationOpensAfterFetchingWorktreeAndChatOnce();
    void notificationOfTheAssistantWorkspaceStaysPending();
    void notificationWhileSignedOutWaits();
    void newPushTokenRetiresThePreviousOne();
};

// The callback rows already carry a connected result for o1. The expected text still asks for a
// sign-in, because nothing can be finished for an organisation before there is a session.
void TestOrgAdminLinks::linksWaitForASignIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("notice");
    QTest::newRow("github") << "/github/connected?github=connected&orgId=o1"
                            << "Sign in to finish connecting GitHub.";
    QTest::newRow("linear") << "/linear/connected?linear=connected&orgId=o1"
                            << "Sign in to finish connecting Linear.";
    QTest::newRow("teams") << "/teams/connected?teams=connected&orgId=o1"
                           << "Sign in to finish connecting Microsoft Teams.";
    QTest::newRow("invitation") << "/invite/tok123"
                                << "Sign in to review and accept your Zelmor invitation.";
}

// A link that arrives while signed out is kept and answered with a prompt, without a word to the
// service. The stored link is what a later consumption works from.
void TestOrgAdminLinks::linksWaitForASignIn()
{
    QFETCH(QString, path);
    QFETCH(QString, notice);
    OrgAdminWorld world;
    // Signed out means both things here: the phase says so and there is no bearer token. Setting
    // just one would leave a half signed-in world.
    world.ports->currentPhase = AppPhase::signedOut;
    world.ports->bearer.reset();
    QVERIFY(settle(world.area->handleDeepLink(link(world, path))).succeeded());
    // The prompt belongs in deepLinkNotices, while the ordinary notices stay empty. The two lists
    // are checked separately, so a text sent through the wrong channel fails the test.
    QCOMPARE(world.ports->deepLinkNotices, QStringList { notice });
    QVERIFY(world.ports->notices.isEmpty());
    QVERIFY(world.service.requests().isEmpty());
    const PendingLinks& links = world.ports->links;
    // One condition serves all four rows: it proves that some link was stored, not that it went
    // into the right field. The tests further down look at the fields one by one.
    QVERIFY(links.gitHubCallback || links.linearCallback || links.channelCallback || links.inviteToken);
}

// Both full addresses carry a well-formed /invite/tok path, the same shape that is accepted from
// the service's own origin. What has them refused is therefore the origin and not the path.
void TestOrgAdminLinks::linkOfAnotherOriginIsIgnored_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("other host") << "https://evil.example/invite/tok";
    QTest::newRow("other scheme") << "https://127.0.0.1/invite/tok";
    QTest::newRow("unknown path") << "";
}

// An ignored link must leave a notice and nothing else: it may neither prompt for a sign-in nor
// disturb a link that is already waiting.
void TestOrgAdminLinks::linkOfAnotherOriginIsIgnored()
{
    QFETCH(QString, url);
    OrgAdminWorld world;
    // The earlier token makes overwriting visible. Had the refused link been parsed and stored,
    // this would read "tok" afterwards instead of "earlier".
    world.ports->links.inviteToken = QStringLiteral("earlier");
    // An empty url stands for a link on the right origin with a path that leads nowhere. It is
    // built here because the service's address is known only once the world exists.
    const QUrl target = url.isEmpty() ? world.service.url("/no/such/place") : QUrl(url);
    QVERIFY(settle(world.area->handleDeepLink(target)).succeeded());
    QCOMPARE(world.ports->notices, QStringList { "Zelmor ignored an untrusted or unsupported link." });
    QCOMPARE(world.ports->links.inviteToken, std::optional<QString>("earlier"));
    QVERIFY(world.ports->deepLinkNotices.isEmpty());
}

// Inside the workspace an invitation link is merely stored. Joining is a separate step,
// acceptInvitation, so opening a link can't make the user a member by itself and no request is
// sent.
void TestOrgAdminLinks::invitationInTheWorkspaceOnlyWaitsForConfirmation()
{
    OrgAdminWorld world;
    QVERIFY(settle(world.area->handleDeepLink(link(world, "/invite/tok123"))).succeeded());
    QCOMPARE(world.ports->links.inviteToken, std::optional<QString>("tok123"));
    QVERIFY(world.ports->notices.isEmpty());
    QVERIFY(world.ports->deepLinkNotices.isEmpty());
    QVERIFY(world.service.requests().isEmpty());
}

// Consumes the same three callbacks twice, first outside the workspace and then inside it. The
// first pass must leave them untouched, since the second works from exactly those values.
void TestOrgAdminLinks::callbacksAreConsumedAfterSignInInOrder()
{
    OrgAdminWorld world;
    world.ports->currentPhase = AppPhase::signedOut;
    // All three callbacks name o2 while o1 is selected, so the area has to switch organisation
    // before it may ask for any status.
    world.ports->links.gitHubCallback = IntegrationCallback { {}, "connected", "o2" };
    world.ports->links.linearCallback = IntegrationCallback { {}, "connected", "o2" };
    world.ports->links.channelCallback = IntegrationCallback { "slack", "connected", "o2" };
    QVERIFY(settle(world.area->consumeIntegrationCallbacks()).succeeded());
    QVERIFY(world.service.requests().isEmpty()); // not in the workspace: everything waits

    // Only the phase changes between the two passes, which ties the waiting to the phase alone.
    world.ports->currentPhase = AppPhase::workspace;
    // A suspended installation leads to no repository listing, so this one GitHub route is enough
    // for the refresh.
    world.service.route("GET", "/api/orgs/o2/github", statusReply("suspended"));
    world.service.route("GET", "/api/orgs/o2/integrations/linear", linearReply("active"));
    // With configured empty there is no provider whose identity has to be asked for, so /channels
    // stays the last request of the run.
    world.service.route("GET", "/api/orgs/o2/channels",
        FakeReply::json(QJsonObject {
            { "installations",
                QJsonArray { QJsonObject { { "id", "i1" }, { "provider", "slack" }, { "externalTeamId", "T1" },
                    { "installedBy", "u1" }, { "installedAt", 1 }, { "status", "active" } } } },
            { "configured", QJsonArray {} } }));
    QVERIFY(settle(world.area->consumeIntegrationCallbacks()).succeeded());
    // The switch has to come first. Statuses asked for before it would belong to the organisation
    // that is being left.
    QCOMPARE(world.ports->calls.first(), QStringLiteral("selectOrg o2"));
    QCOMPARE(world.ports->deepLinkNotices,
        (QStringList { "GitHub is connected.", "Linear is connected.", "Slack is connected." }));
    // The first and the last path fix the order: GitHub, then Linear, then the channels. The
    // switch goes through the fake ports and so doesn't appear among the requests.
    QCOMPARE(world.service.requests().at(0).path, QStringLiteral("/api/orgs/o2/github"));
    QCOMPARE(world.service.requests().last().path, QStringLiteral("/api/orgs/o2/channels"));
    QVERIFY(!world.ports->links.gitHubCallback && !world.ports->links.linearCallback
        && !world.ports->links.channelCallback);
}

// kind picks the field that receives the callback: 0 is GitHub, 1 is Linear and anything else is
// the channel callback. Only the channel callback needs a provider to name itself in the text.
void TestOrgAdminLinks::callbackResultTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("notice");
    // Hyphens of the result turn into spaces, so "install-was-cancelled" reads "install was
    // cancelled" in the notice.
    QTest::newRow("github hyphens") << 0 << ""
                                    << "install-was-cancelled"
                                    << "GitHub setup returned install was cancelled.";
    // The same result, error-claimed, has a text of its own for Linear and for the channels but
    // not for GitHub, where it goes through the general wording.
    QTest::newRow("github claimed is generic") << 0 << ""
                                               << "error-claimed"
                                               << "GitHub setup returned error claimed.";
    QTest::newRow("linear claimed") << 1 << ""
                                    << "error-claimed"
                                    << "That Linear workspace is already connected to another Zelmor organization.";
    QTest::newRow("teams claimed")
        << 2 << "teams"
        << "error-claimed"
        << "That Microsoft Teams workspace is already connected to another Zelmor organization.";
    // A provider without a fixed display name has each word capitalised: "google chat" becomes
    // "Google Chat". The teams row shows a fixed one, Microsoft Teams.
    QTest::newRow("other provider capitalised") << 2 << "google chat"
                                                << "denied"
                                                << "Google Chat setup returned denied.";
}

// A result other than connected is reported and is then finished with. There is no new status to
// fetch, so no request may follow.
void TestOrgAdminLinks::callbackResultTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, provider);
    QFETCH(QString, result);
    QFETCH(QString, notice);
    OrgAdminWorld world;
    // The callback names o1, which is already selected. No switch gets in the way and the text is
    // the only effect.
    const IntegrationCallback callback { provider, result, "o1" };
    if (kind == 0)
        world.ports->links.gitHubCallback = callback;
    else if (kind == 1)
        world.ports->links.linearCallback = callback;
    else
        world.ports->links.channelCallback = callback;
    QVERIFY(settle(world.area->consumeIntegrationCallbacks()).succeeded());
    QCOMPARE(world.ports->notices, QStringList { notice });
    QVERIFY(world.service.requests().isEmpty());
    // Comparing the whole struct shows that the callback is used up and that no other field was
    // filled along the way.
    QCOMPARE(world.ports->links, PendingLinks {});
}

// A callback for an organisation the user isn't in is dropped with a notice, and the run ends
// there. Whatever was queued behind it keeps waiting.
void TestOrgAdminLinks::callbackForAnOrganisationOutsideTheListStopsTheRest()
{
    OrgAdminWorld world;
    world.ports->links.channelCallback = IntegrationCallback { "slack", "connected", "elsewhere" };
    // The code is here to detect whether the run went on. If it did, the code would be gone and a
    // POST recorded.
    world.ports->links.channelLinkToken = QStringLiteral("code1");
    QVERIFY(settle(world.area->consumeIntegrationCallbacks()).succeeded());
    QCOMPARE(world.ports->notices, QStringList { "You do not have access to the Slack callback's organization." });
    QVERIFY(!world.ports->links.channelCallback);
    QCOMPARE(world.ports->links.channelLinkToken, std::optional<QString>("code1"));
    QVERIFY(world.service.requests().isEmpty());
}

// Failing to switch differs from having no access: the organisation is known, so the callback
// stays and can be consumed by a later attempt. The area adds no notice of its own.
void TestOrgAdminLinks::failedSwitchKeepsTheCallbackPending()
{
    OrgAdminWorld world;
    world.ports->selectOrgSucceeds = false;
    world.ports->links.gitHubCallback = IntegrationCallback { {}, "connected", "o2" };
    QVERIFY(settle(world.area->consumeIntegrationCallbacks()).succeeded());
    QVERIFY(world.ports->links.gitHubCallback);
    QVERIFY(world.ports->notices.isEmpty() && world.ports->deepLinkNotices.isEmpty());
}

// A link code comes from outside and may hold any character. It has to travel as exactly one path
// segment and be used up by the first successful POST.
void TestOrgAdminLinks::channelLinkCodeIsConsumedOnceAsOneSegment()
{
    OrgAdminWorld world;
    // The fake service matches routes on the decoded path, so the code appears here as it is. The
    // encoded form is checked through rawPath below.
    world.service.route("POST", "/api/channels/link/a/../b c",
        FakeReply::json(QJsonObject { { "linked", true }, { "provider", "teams" }, { "requeued", 3 } }));
    // Linking is followed by a reload of the channels of the selected organisation, which needs an
    // answer as well.
    world.service.route("GET", "/api/orgs/o1/channels",
        FakeReply::json(QJsonObject { { "installations", QJsonArray {} }, { "configured", QJsonArray {} } }));
    world.ports->links.channelLinkToken = QStringLiteral("a/../b c");
    QVERIFY(settle(world.area->consumeIntegrationCallbacks()).succeeded());
    const QList<RecordedRequest> sent = world.service.requests("POST", "/api/channels/link/a/../b c");
    QCOMPARE(sent.size(), 1);
    // Slashes become %2F and the space %20, while the dots stay. Sent unescaped, "a/../b c" could
    // be resolved to /api/channels/link/b c, which is a different code.
    QCOMPARE(sent.first().rawPath, QByteArray("/api/channels/link/a%2F..%2Fb%20c"));
    QVERIFY(!world.ports->links.channelLinkToken);
    // This text goes with requeued 3 and promises that earlier questions are picked up. The reply
    // with requeued 0 in the chat account test leads to a text without that promise.
    QCOMPARE(world.ports->deepLinkNotices,
        QStringList { "Microsoft Teams account linked. Anything you asked before linking is being picked up." });

    // A code that cannot be one segment never reaches the service.
    world.service.clearRequests();
    // Percent-encoding leaves ".." unchanged and it would still mean the parent directory. It has
    // to be refused before a request is built.
    world.ports->links.channelLinkToken = QStringLiteral("..");
    QVERIFY(settle(world.area->consumeIntegrationCallbacks()).succeeded());
    QVERIFY(world.service.requests().isEmpty());
    QCOMPARE(world.ports->notices.size(), 1);
}

// questions counts how often the user was asked and posts how often the code was sent. Only the
// first row may send anything.
void TestOrgAdminLinks::chatAccountIsLinkedOnlyAfterTheUserSaysYes_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("posts");
    QTest::addColumn<QStringList>("deepLinkNotices");
    const QStringList linked { "Slack is linked to your Zelmor account." };
    QTest::newRow("the user says yes") << "yes" << 1 << 1 << linked;
    QTest::newRow("the user says no") << "no" << 1 << 0 << QStringList {};
    QTest::newRow("nobody to ask") << "no question" << 0 << 0 << QStringList {};
    // Here the answer is yes, but it arrives in a session that is already over, so it no longer
    // permits anything.
    QTest::newRow("the session ends while the question shows") << "session ends" << 1 << 0 << QStringList {};
    QTest::newRow("demo mode links nothing and says so")
        << "demo" << 0 << 0 << QStringList { "Account linking is unavailable in demo mode." };
}

// The question stands between the stored code and the POST. Without a clear yes in the same
// session nothing is linked, and the code is given up all the same.
void TestOrgAdminLinks::chatAccountIsLinkedOnlyAfterTheUserSaysYes()
{
    QFETCH(QString, situation);
    QFETCH(int, questions);
    QFETCH(int, posts);
    QFETCH(QStringList, deepLinkNotices);
    OrgAdminWorld world;
    world.service.route("POST", "/api/channels/link/L/../x",
        FakeReply::json(QJsonObject { { "linked", true }, { "provider", "slack" }, { "requeued", 0 } }));
    world.service.route("GET", "/api/orgs/o1/channels",
        FakeReply::json(QJsonObject { { "installations", QJsonArray {} }, { "configured", QJsonArray {} } }));
    // The answer is no in a single row. Where nobody can be asked, or in demo mode, it would be
    // yes, so a refusal isn't what keeps those rows from posting.
    world.linksChatAccounts = situation != QLatin1String("no");
    world.ports->demo = situation == QLatin1String("demo");
    // An empty function takes away the question that the fixture installed. Having nobody to ask
    // counts as no permission, not as consent.
    if (situation == QLatin1String("no question"))
        world.area->setChatAccountLinkQuestion({});
    if (situation == QLatin1String("session ends")) {
        // Replaces the fixture's question by one that moves the session epoch on before it answers
        // yes. It has to count itself, since the fixture's counting goes with the question it
        // replaces.
        world.area->setChatAccountLinkQuestion([&world] {
            ++world.chatAccountLinkQuestions;
            ++world.ports->epoch;
            return answerWith(true);
        });
    }
    world.ports->links.channelLinkToken = QStringLiteral("L/../x");
    QVERIFY(settle(world.area->consumeIntegrationCallbacks()).succeeded());
    QCOMPARE(world.chatAccountLinkQuestions, questions);
    QCOMPARE(world.requests("POST", "/api/channels/link/L/../x").size(), posts);
    // The reload of the channels follows a successful link and nothing else, so its count equals
    // the number of POSTs in every row.
    QCOMPARE(world.requests("GET", "/api/orgs/o1/channels").size(), posts);
    // The code is used up whatever the answer was. Kept after a no, it would bring the same
    // question back at the next consumption.
    QVERIFY(!world.ports->links.channelLinkToken);
    QCOMPARE(world.ports->deepLinkNotices, deepLinkNotices);
}

// Takes a task link all the way from the address to the open worktree, including the switch to an
// organisation that isn't selected.
void TestOrgAdminLinks::taskLinkOfAnotherOrganisationSwitchesAndOpensIt()
{
    OrgAdminWorld world;
    // The worktree says it belongs to o2, in agreement with the link. The next test shows what
    // happens when the two disagree.
    world.service.route("GET", "/api/worktrees/w9",
        FakeReply::json(QJsonObject { { "worktree", worktreeJson("w9", "o2") }, { "chats", QJsonArray {} } }));
    QVERIFY(settle(world.area->handleDeepLink(link(world, "/o/o2/wt/w9"))).succeeded());
    QVERIFY(world.ports->notices.isEmpty());
    // The order matters: the organisation first, then the worktree inside it, then the section
    // that shows it. A worktree chosen before the switch would be chosen in the old organisation.
    QCOMPARE(world.ports->calls, (QStringList { "selectOrg o2", "selectWorktree w9", "section 0" }));
    QCOMPARE(world.ports->worktreeList.size(), 1);
    QVERIFY(!world.ports->links.organizationRoute);
    // A link to a task without a chat leaves a single entry on the mobile path, the worktree.
    QVERIFY(world.area->mobileNavigationPath() == QList<MobileRoute> { MobileRoute::worktree("w9") });
}

// A route is checked against the answer, not just followed. If the service places the worktree in
// another organisation, the answer counts as invalid.
void TestOrgAdminLinks::taskLinkWhoseWorktreeBelongsElsewhereKeepsTheRoute()
{
    OrgAdminWorld world;
    world.service.route("GET", "/api/worktrees/w9",
        FakeReply::json(QJsonObject { { "worktree", worktreeJson("w9", "o3") }, { "chats", QJsonArray {} } }));
    DeepLinkRoute::OrganizationDestination destination;
    destination.kind = DeepLinkRoute::OrganizationDestination::Kind::worktree;
    destination.worktreeId = QStringLiteral("w9");
    // The route names o1 while the reply says o3. It is put straight into the pending links, so
    // only the opening is tested and not the parsing of an address.
    world.ports->links.organizationRoute = OrganizationRoute { "o1", destination };
    QVERIFY(settle(world.area->openPendingOrganizationRoute()).succeeded());
    QCOMPARE(world.ports->notices, QStringList { "Zelmor returned an invalid response." });
    // The route stays for another try, because the answer was at fault and not the link. The
    // foreign worktree must not enter the list either.
    QVERIFY(world.ports->links.organizationRoute);
    QVERIFY(world.ports->worktreeList.isEmpty());
}

void TestOrgAdminLinks::settingsLinkOfTheSelectedOrganisationOnlyShowsTheSection()
{
    OrgAdminWorld world;
    DeepLinkRoute::OrganizationDestination destination;
    destination.kind = DeepLinkRoute::OrganizationDestination::Kind::settings;
    world.ports->links.organizationRoute = OrganizationRoute { "o1", destination };
    QVERIFY(settle(world.area->openPendingOrganizationRoute()).succeeded());
    // o1 is already selected, so the single call is the section and no selectOrg comes before it.
    // The fake ports record a section by its number, hence the cast.
    QCOMPARE(world.ports->calls, QStringList { QStringLiteral("section %1").arg(int(PrimarySection::settings)) });
    QVERIFY(!world.ports->links.organizationRoute);

    // An organisation that isn't in the list can't be reached by trying again, so this route is
    // dropped, unlike the one with the invalid answer above.
    world.ports->links.organizationRoute = OrganizationRoute { "nowhere", destination };
    QVERIFY(settle(world.area->openPendingOrganizationRoute()).succeeded());
    QCOMPARE(world.ports->notices, QStringList { "You do not have access to the linked organization." });
    QVERIFY(!world.ports->links.organizationRoute);
}

// Acceptance takes three steps: post the token, load the user and the organisations again, then
// select the one that was joined. The reload has to come before the selection so that o3 is in the
// list by then.
void TestOrgAdminLinks::invitationAcceptanceReloadsAndMovesIntoTheOrganisation()
{
    OrgAdminWorld world;
    world.ports->links.inviteToken = QStringLiteral("inv/1");
    world.service.route("POST", "/api/invites/accept", FakeReply::json(QJsonObject { { "org", adminOrgJson("o3") } }));
    world.service.route("GET", "/api/me",
        FakeReply::json(QJsonObject { { "user", adminUserJson("new@example.com") },
            { "orgs", QJsonArray { adminOrgJson("o1"), adminOrgJson("o3") } } }));
    QVERIFY(settle(world.area->acceptInvitation()).succeeded());
    // The token travels in the body, so the slash in "inv/1" needs no escaping, unlike a code that
    // becomes part of a path.
    QCOMPARE(world.service.requests("POST", "/api/invites/accept").first().json()["token"].toString(),
        QStringLiteral("inv/1"));
    // The address in the text differs from the one that /api/me returns, so the notice isn't built
    // from the reloaded user.
    QCOMPARE(world.ports->deepLinkNotices, QStringList { "Invitation accepted as ada@example.com." });
    QCOMPARE(world.ports->orgList.size(), 2);
    QCOMPARE(world.ports->calls, QStringList { "selectOrg o3" });
    QVERIFY(!world.ports->links.inviteToken);
}

// Dismissing takes effect even when the acceptance is already on its way. The service may have
// accepted, but the area neither reloads nor moves.
void TestOrgAdminLinks::invitationDismissedMeanwhileChangesNothing()
{
    OrgAdminWorld world;
    world.ports->links.inviteToken = QStringLiteral("inv1");
    world.service.route(
        "POST", "/api/invites/accept", FakeReply::json(QJsonObject { { "org", adminOrgJson("o3") } }).withDelay(100));
    // The dismissal comes after 20 ms and the reply after 100 ms, so it falls while the request is
    // waiting. With the area as context object the timer can't fire into a destroyed area.
    QTimer::singleShot(20, world.area.get(), [&] { world.area->dismissInvitation(); });
    QVERIFY(settle(world.area->acceptInvitation()).succeeded());
    QVERIFY(world.service.requests("GET", "/api/me").isEmpty());
    QVERIFY(world.ports->deepLinkNotices.isEmpty());
    QVERIFY(world.ports->calls.isEmpty());
}

// A 401 ends the session and is no verdict on the invitation, so the token has to survive for the
// next sign-in.
void TestOrgAdminLinks::invitationRefusedCredentialEndsTheSessionOnceAndKeepsTheToken()
{
    OrgAdminWorld world;
    world.ports->links.inviteToken = QStringLiteral("inv1");
    // A second pending link shows that ending the session leaves the others alone too, not just
    // the one being worked on.
    world.ports->links.gitHubCallback = IntegrationCallback { {}, "connected", "o1" };
    world.service.route(
        "POST", "/api/invites/accept", FakeReply::json(QJsonObject { { "error", "Session expired." } }, 401));
    QVERIFY(settle(world.area->acceptInvitation()).succeeded());
    QCOMPARE(world.ports->sessionEnds, 1);
    // The area stays silent because ending the session is its whole reaction. A notice on top
    // would report the same failure twice.
    QVERIFY(world.ports->notices.isEmpty());
    QCOMPARE(world.ports->links.inviteToken, std::optional<QString>("inv1"));
    QVERIFY(world.ports->links.gitHubCallback);

    // Any other failure is a notice and the token stays for another try.
    OrgAdminWorld other;
    other.ports->links.inviteToken = QStringLiteral("inv1");
    other.service.route("POST", "/api/invites/accept", FakeReply::json(QJsonObject { { "error", "Forbidden." } }, 403));
    QVERIFY(settle(other.area->acceptInvitation()).succeeded());
    QCOMPARE(other.ports->sessionEnds, 0);
    QCOMPARE(other.ports->notices.size(), 1);
    QCOMPARE(other.ports->links.inviteToken, std::optional<QString>("inv1"));
}

// Opens a notification whose worktree and chat aren't loaded yet, then uses the resulting state to
// check what empties the mobile path: a settings link, a switch of organisation and the end of the
// session.
void TestOrgAdminLinks::notificationOpensAfterFetchingWorktreeAndChatOnce()
{
    OrgAdminWorld world;
    world.service.route("GET", "/api/worktrees/w1",
        FakeReply::json(QJsonObject { { "worktree", worktreeJson("w1", "o2") }, { "chats", QJsonArray {} } }));
    world.service.route("GET", "/api/chats/c1",
        FakeReply::json(QJsonObject { { "chat", chatJson("c1", "w1") }, { "jobs", QJsonArray {} } }));
    const TaskOutcome<bool> opened = settle(world.area->openPushRoute(PushRoute { "o2", "w1", "c1" }));
    QVERIFY(opened.succeeded());
    // The task can succeed and still yield false, meaning that the route wasn't opened. Both have
    // to be checked.
    QVERIFY(*opened.value);
    // From the outside in: organisation, worktree, chat and then the section. Each choice needs
    // the one before it.
    QCOMPARE(world.ports->calls, (QStringList { "selectOrg o2", "selectWorktree w1", "selectChat c1", "section 0" }));
    QCOMPARE(world.ports->worktreeList.size(), 1);
    QCOMPARE(world.ports->chatMap.value("w1").size(), 1);
    QVERIFY(!world.ports->links.pushRoute);
    // Worktree first and chat on top, so that going back from the chat leads to its worktree.
    QVERIFY(world.area->mobileNavigationPath()
        == (QList<MobileRoute> { MobileRoute::worktree("w1"), MobileRoute::chat("c1") }));

    // Opening it again finds both loaded: no request.
    world.service.clearRequests();
    QVERIFY(*settle(world.area->openPushRoute(PushRoute { "o2", "w1", "c1" })).value);
    QVERIFY(world.service.requests().isEmpty());
    QCOMPARE(world.ports->worktreeList.size(), 1);

    // A settings link of the same organisation empties the route stack.
    DeepLinkRoute::OrganizationDestination settings;
    settings.kind = DeepLinkRoute::OrganizationDestination::Kind::settings;
    // o2 is already selected at this point, so the path is emptied by the settings link and not by
    // a switch of organisation.
    world.ports->links.organizationRoute = OrganizationRoute { "o2", settings };
    QVERIFY(settle(world.area->openPendingOrganizationRoute()).succeeded());
    QVERIFY(world.area->mobileNavigationPath().isEmpty());
    // So does a switch to another organisation.
    QVERIFY(*settle(world.area->openPushRoute(PushRoute { "o2", "w1", "c1" })).value);
    QVERIFY(!world.area->mobileNavigationPath().isEmpty());
    // The first organisation in the list is o1 and the notification left o2 selected, so this is a
    // real change.
    QVERIFY(settle(world.ports->selectOrg(world.ports->orgList.first(), std::nullopt)).succeeded());
    QVERIFY(world.area->mobileNavigationPath().isEmpty());
    // And the end of the session (sign-out, erasure).
    QVERIFY(*settle(world.area->openPushRoute(PushRoute { "o2", "w1", "c1" })).value);
    QVERIFY(!world.area->mobileNavigationPath().isEmpty());
    // The signal is emitted by itself, without ending the session in the fake ports. The area
    // therefore has to clear its path in answer to the signal.
    emit world.ports->sessionEnded();
    QVERIFY(world.area->mobileNavigationPath().isEmpty());
}

// A worktree of this kind is fetched but not opened. The result is false without an error or a
// notice, and the route stays for someone else to take up.
void TestOrgAdminLinks::notificationOfTheAssistantWorkspaceStaysPending()
{
    OrgAdminWorld world;
    world.service.route("GET", "/api/worktrees/w1",
        FakeReply::json(QJsonObject {
            { "worktree", worktreeJson("w1", "o1", "assistant-workspace") }, { "chats", QJsonArray {} } }));
    const TaskOutcome<bool> opened = settle(world.area->openPushRoute(PushRoute { "o1", "w1", "c1" }));
    QVERIFY(!*opened.value);
    QVERIFY(world.ports->links.pushRoute);
    QVERIFY(world.ports->notices.isEmpty());
    // The fetched worktree isn't added to the list either, so a route that stays pending leaves no
    // trace in the workspace.
    QVERIFY(world.ports->worktreeList.isEmpty());
}

void TestOrgAdminLinks::notificationWhileSignedOutWaits()
{
    OrgAdminWorld world;
    // Only the token is missing and the phase stays as the fixture set it, so the missing token
    // alone is enough to make the route wait.
    world.ports->bearer.reset();
    const TaskOutcome<bool> opened = settle(world.area->openPushRoute(PushRoute { "o1", "w1", "c1" }));
    QVERIFY(!*opened.value);
    QCOMPARE(world.ports->deepLinkNotices, QStringList { "Sign in to open this agent run." });
    // The whole route is compared: organisation, worktree and chat are all needed to open it after
    // the sign-in.
    QCOMPARE(world.ports->links.pushRoute, std::optional<PushRoute>(PushRoute { "o1", "w1", "c1" }));
    QVERIFY(world.service.requests().isEmpty());
}

// When the system hands out another token, the old device entry is removed and the new one
// registered. Without the removal the service would keep two entries for one device.
void TestOrgAdminLinks::newPushTokenRetiresThePreviousOne()
{
    OrgAdminWorld world;
    world.ports->store.setValue("ZelmorPushNotificationsEnabled", true);
    world.ports->pushToken = QStringLiteral("old");
    world.service.route("DELETE", "/api/push/devices/old", FakeReply::empty());
    QVERIFY(settle(world.area->handleDeviceToken("NEWTOKEN")).succeeded());
    // The tombstone for the old token is written together with its organisation and cleared later,
    // and the new registration comes last. The DELETE goes to the fake service and so is missing
    // from this list.
    QCOMPARE(world.ports->calls, (QStringList { "tombstone old o1", "clearTombstone old", "registerPushDevice" }));
    // Tokens are kept in lower case, in the ports as well as in the store: "NEWTOKEN" becomes
    // "newtoken". That makes the comparison with the next token independent of its spelling.
    QCOMPARE(world.ports->pushToken, std::optional<QString>("newtoken"));
    QCOMPARE(world.ports->store.value("ZelmorLastAPNsDeviceToken").toString(), QStringLiteral("newtoken"));

    // The same token again, in any case, retires nothing.
    world.service.clearRequests();
    world.ports->calls.clear();
    QVERIFY(settle(world.area->handleDeviceToken("NewToken")).succeeded());
    QVERIFY(world.service.requests().isEmpty());
    QCOMPARE(world.ports->calls, QStringList { "registerPushDevice" });
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included here,
// after the class.
ZELMOR_REGISTER_GUILESS_TEST(TestOrgAdminLinks)
#include "tst_OrgAdminLinks.moc"
