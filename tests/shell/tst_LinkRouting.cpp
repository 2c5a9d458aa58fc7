/*
 * Checks which links the deep link parser accepts for a given origin and what it makes of each. A
 * table pairs every link with the route it should give, or with an empty optional where the link
 * must be refused. Small helpers build the expected routes, setting only the fields one sort of
 * link fills. The table's test parses each link against one fixed https origin and compares field
 * by field; a second test covers an origin that carries a port.
 */
#include "TestRegistry.h"
#include "app/DeepLinkRoute.h"

#include <QtTest>

using namespace zelmor;

// Lets a test table hold the optional as a column type. The macro specialises a Qt template, so it
// must stand outside the namespaces.
Q_DECLARE_METATYPE(std::optional<zelmor::DeepLinkRoute>)

namespace {

const QUrl origin(QStringLiteral("https://app.zelmor.example"));

// Returns an optional, not a plain route, because a row's value must have exactly its column's
// type; for the same reason refused links use a typed empty optional. Fields not set here keep
// their defaults, and those are compared too.
std::optional<DeepLinkRoute> integration(DeepLinkRoute::Kind kind, QString result, QString orgId, QString provider = {})
{
    DeepLinkRoute route;
    route.kind = kind;
    route.result = std::move(result);
    route.orgId = std::move(orgId);
    route.provider = std::move(provider);
    return route;
}

std::optional<DeepLinkRoute> token(DeepLinkRoute::Kind kind, QString value)
{
    DeepLinkRoute route;
    route.kind = kind;
    route.token = std::move(value);
    return route;
}

std::optional<DeepLinkRoute> organization(
    QString id, DeepLinkRoute::OrganizationDestination::Kind kind, QString wt = {})
{
    DeepLinkRoute route;
    route.kind = DeepLinkRoute::Kind::organization;
    route.id = std::move(id);
    route.destination = { kind, std::move(wt) };
    return route;
}

using Destination = DeepLinkRoute::OrganizationDestination::Kind;

} // namespace

class tst_LinkRouting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesLinksOnTheOrigin_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<DeepLinkRoute>>("expected");
        // The origin has no trailing slash, so `rest` brings its own. Percent escapes reach the
        // parser untouched.
        const auto on = [](const char* rest) { return origin.toString() + QLatin1String(rest); };

        QTest::newRow("github return") << on("/github/connected?github=connected&orgId=o1")
                                       << integration(DeepLinkRoute::Kind::github, "connected", "o1");
        QTest::newRow("github without organisation")
            << on("/github/connected?github=connected") << std::optional<DeepLinkRoute>();
        // The first orgId counts even though it is empty; the later o1 must not stand in for it.
        QTest::newRow("first empty orgId wins")
            << on("/github/connected?orgId=&orgId=o1&github=x") << std::optional<DeepLinkRoute>();
        // An item with no equals sign is passed over, unlike one with an empty value, so the
        // result is ok.
        QTest::newRow("bare item has no value") << on("/github/connected?github&github=ok&orgId=o1")
                                                << integration(DeepLinkRoute::Kind::github, "ok", "o1");
        QTest::newRow("path compares exactly")
            << on("/GitHub/connected?github=connected&orgId=o1") << std::optional<DeepLinkRoute>();
        QTest::newRow("linear return") << on("/linear/connected?linear=error_x&orgId=o2")
                                       << integration(DeepLinkRoute::Kind::linear, "error_x", "o2");
        QTest::newRow("teams return") << on("/teams/connected?teams=connected&orgId=o1")
                                      << integration(DeepLinkRoute::Kind::channel, "connected", "o1", "teams");
        // The item must bear the same name as the path's first component.
        QTest::newRow("teams path with slack item")
            << on("/teams/connected?slack=connected&orgId=o1") << std::optional<DeepLinkRoute>();
        QTest::newRow("settings link in query")
            << on("/settings?link=abc") << token(DeepLinkRoute::Kind::channelLink, "abc");
        // The fragment is read like a query: link is found between a and b, and %20 becomes a
        // space.
        QTest::newRow("empty query link falls to fragment")
            << on("/settings?link=&x=1#a=1&link=abc%20def&b=2") << token(DeepLinkRoute::Kind::channelLink, "abc def");
        QTest::newRow("settings without link") << on("/settings") << std::optional<DeepLinkRoute>();
        QTest::newRow("organisation settings with fragment link")
            << on("/o/acme/settings#link=t1") << token(DeepLinkRoute::Kind::channelLink, "t1");
        // The same path as the row before, but with no link token it opens the organisation's
        // settings.
        QTest::newRow("organisation settings") << on("/o/acme/settings") << organization("acme", Destination::settings);
        QTest::newRow("organisation") << on("/o/acme") << organization("acme", Destination::worktrees);
        QTest::newRow("doubled slashes vanish") << on("//o//acme//") << organization("acme", Destination::worktrees);
        // The organisation comes from the path, so acme wins over the query's other.
        QTest::newRow("repos with github item") << on("/o/acme/repos?github=connected&orgId=other")
                                                << integration(DeepLinkRoute::Kind::github, "connected", "acme");
        QTest::newRow("repos") << on("/o/acme/repos") << organization("acme", Destination::repos);
        QTest::newRow("workers") << on("/o/acme/workers") << organization("acme", Destination::workers);
        QTest::newRow("worktree") << on("/o/acme/wt/w1") << organization("acme", Destination::worktree, "w1");
        QTest::newRow("worktree with extra component") << on("/o/acme/wt/w1/x") << std::optional<DeepLinkRoute>();
        QTest::newRow("unknown four components") << on("/o/acme/wk/w1") << std::optional<DeepLinkRoute>();
        QTest::newRow("unknown view") << on("/o/acme/billing") << std::optional<DeepLinkRoute>();
        // The escape is decoded before the path is split: o, acme, x, repos. That is four
        // components whose third is not wt, so there is no route.
        QTest::newRow("encoded slash separates") << on("/o/acme%2Fx/repos") << std::optional<DeepLinkRoute>();
        QTest::newRow("invite") << on("/invite/t1") << token(DeepLinkRoute::Kind::invite, "t1");
        QTest::newRow("invite with extra") << on("/invite/t1/x") << std::optional<DeepLinkRoute>();
        QTest::newRow("invite without token") << on("/invite") << std::optional<DeepLinkRoute>();
        QTest::newRow("capital scheme and host")
            << QStringLiteral("HTTPS://APP.Zelmor.Example/invite/t1") << token(DeepLinkRoute::Kind::invite, "t1");
        // Ports compare as written: 443 is not taken as equal to the origin's missing port, though
        // it is the https default.
        QTest::newRow("explicit port on one side")
            << QStringLiteral("https://app.zelmor.example:443/invite/t1") << std::optional<DeepLinkRoute>();
        QTest::newRow("another host") << QStringLiteral("https://evil.example/invite/t1")
                                      << std::optional<DeepLinkRoute>();
        QTest::newRow("another scheme") << QStringLiteral("http://app.zelmor.example/invite/t1")
                                        << std::optional<DeepLinkRoute>();
        QTest::newRow("app scheme") << QStringLiteral("zelmor://invite/t1") << std::optional<DeepLinkRoute>();
    }

    void parsesLinksOnTheOrigin()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<DeepLinkRoute>, expected);
        const auto route = DeepLinkRoute::parse(QUrl(link), origin);
        // Compared first, since a failed comparison leaves the test: past this line either both
        // hold a route or neither does, and the dereferences below are valid.
        QCOMPARE(route.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(int(route->kind), int(expected->kind));
            QCOMPARE(route->result, expected->result);
            QCOMPARE(route->orgId, expected->orgId);
            QCOMPARE(route->provider, expected->provider);
            QCOMPARE(route->token, expected->token);
            QCOMPARE(route->id, expected->id);
            // Also catches a destination set on a route that should have none, such as an invite.
            QVERIFY(route->destination == expected->destination);
        }
    }

    void loopbackOriginWithPortMatchesOnlyThatPort()
    {
        const QUrl local(QStringLiteral("http://127.0.0.1:8123"));
        QVERIFY(DeepLinkRoute::parse(QUrl(QStringLiteral("http://127.0.0.1:8123/invite/t")), local));
        QVERIFY(!DeepLinkRoute::parse(QUrl(QStringLiteral("http://127.0.0.1:8124/invite/t")), local));
        // A link without a port is refused as well, so the origin's port is never assumed.
        QVERIFY(!DeepLinkRoute::parse(QUrl(QStringLiteral("http://127.0.0.1/invite/t")), local));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(tst_LinkRouting)
#include "tst_LinkRouting.moc"
