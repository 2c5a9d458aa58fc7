// Users, organisations, members and invitations; repositories and GitHub
// records; the session and organisation replies.

#include "RecordHarness.h"
#include "TestRegistry.h"
#include "models/GitHubInstallation.h"
#include "models/Invite.h"
#include "models/MeResponse.h"
#include "models/OrgDetailResponse.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The smallest organisation text the rows below accept as complete: four keys and no optional
// ones. Rows put a single extra key into it using with(), so a failure can only come from that
// key. It also serves as the expected text when an added null should leave no trace.
const QByteArray org = R"({"id":"o1","name":"Acme","slug":"acme","createdAt":1})";
// Lacks the role key on purpose. The reader requires a role, so this text fails as it stands, and
// rows that need a readable member add one using with().
const QByteArray member = R"({"userId":"u2","orgId":"o1","name":"Bo","email":"b@x","joinedAt":1})";
// Holds the required repository keys, auth among them, and leaves out the GitHub identity, icon
// and merge method, which rows add one at a time.
const QByteArray repo
    = R"({"id":"r1","orgId":"o1","name":"web","gitUrl":"g","defaultBranch":"main","auth":"a","createdAt":1})";

} // namespace

// Checks how account, repository and reply records read, compare and answer status questions. Qt
// Test runs each slot ending in _data first to fill a table, then calls the slot of the same name
// once for each row. The first three tables name a record type as text, along with the JSON and
// either the text expected back or the kind and path of the failure. fieldValues() has no table
// and looks at the C++ fields directly.
class TestRecordsAccounts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void people_data();
    void people();
    void repositories_data();
    void repositories();
    void replies_data();
    void replies();
    void equality_data();
    void equality();
    void statusTests_data();
    void statusTests();
    void fieldValues();
};

void TestRecordsAccounts::people_data()
{
    // Columns have to exist before the first row is added, so this call comes first here and in
    // the other two reading tables.
    addReadColumns();
    readsRow("user with every field", "User", sample("User"));
    readsRow("user with identity only", "User", R"({"id":"u1","name":"Ada","email":"a@x"})");
    // A null optional reads like an absent one. The second text is what is expected back, with the
    // three null keys gone rather than written as null.
    readsRow("user with null optionals", "User",
        R"({"id":"u1","name":"Ada","email":"a@x","image":null,"avatarUrls":null,"twoFactorEnabled":null})",
        R"({"id":"u1","name":"Ada","email":"a@x"})");
    // An empty list is a value of its own: with no separate expected text, avatarUrls has to come
    // back as [] and not disappear. The equality table keeps the same distinction.
    readsRow("user with empty picture list", "User", R"({"id":"u1","name":"Ada","email":"a@x","avatarUrls":[]})");
    failsRow("user without e-mail", "User", R"({"id":"u1","name":"Ada"})", missing, "email");
    // Null is allowed for the list as a whole but not for an element. The path counts from zero,
    // so the second entry is avatarUrls[1].
    failsRow("user with null picture URL in list", "User",
        R"({"id":"u1","name":"Ada","email":"a@x","avatarUrls":["a",null]})", null, "avatarUrls[1]");
    failsRow("two-factor as text", "User", R"({"id":"u1","name":"Ada","email":"a@x","twoFactorEnabled":"yes"})",
        wrongType, "twoFactorEnabled");

    readsRow("organisation with every field", "Org", sample("Org"));
    readsRow("organisation without optionals", "Org", org);
    readsRow("organisation with null status", "Org", with(org, R"("status":null)"), org);
    readsRow("suspended organisation", "Org", with(org, R"("status":"suspended")"));
    // Text of the right JSON type that names no known case is corrupt. A value of another JSON
    // type, such as the numeric role further down, is wrongType instead.
    failsRow("organisation with unknown status", "Org", with(org, R"("status":"archived")"), corrupt, "status");
    // Case names match exactly: "squash" is a merge method, "Squash" is not.
    failsRow("capitalised merge method", "Org", with(org, R"("mergeMethod":"Squash")"), corrupt, "mergeMethod");
    readsRow("each merge method", "Org", with(org, R"("mergeMethod":"merge")"));
    failsRow("organisation with unknown role", "Org", with(org, R"("role":"admin")"), corrupt, "role");
    failsRow("role as number", "Org", with(org, R"("role":1)"), wrongType, "role");
    failsRow("creation time as text", "Org", R"({"id":"o1","name":"Acme","slug":"acme","createdAt":"1"})", wrongType,
        "createdAt");
    // A number alone is not enough, since the creation time must be whole. 1.5 is refused as
    // wrongType, just like the text "1" in the row before, and is not rounded.
    failsRow("fractional creation time", "Org", R"({"id":"o1","name":"Acme","slug":"acme","createdAt":1.5})", wrongType,
        "createdAt");
    failsRow("organisation reply without organisation", "OrgResponse", "{}", missing, "org");
    // The path grows as readers nest: the bad status inside org is reported as org.status, not
    // plain status.
    failsRow("organisation reply with bad status", "OrgResponse", R"({"org":)" + with(org, R"("status":"gone")") + "}",
        corrupt, "org.status");

    readsRow("member with every field", "OrgMember", sample("OrgMember"));
    failsRow("member without role", "OrgMember", member, missing, "role");
    // For a required key, null and absence are separate failures: this row expects null, the row
    // before it expects missing.
    failsRow("member with null role", "OrgMember", with(member, R"("role":null)"), null, "role");
    failsRow("member with unknown role", "OrgMember", with(member, R"("role":"admin")"), corrupt, "role");

    readsRow("pending invitation", "Invite", sample("Invite"));
    readsRow("accepted invitation with null token", "Invite",
        R"({"id":"i1","orgId":"o1","email":"c@x","token":null,"status":"accepted","createdAt":1})",
        R"({"id":"i1","orgId":"o1","email":"c@x","status":"accepted","createdAt":1})");
    failsRow("invitation without status", "Invite", R"({"id":"i1","orgId":"o1","email":"c@x","createdAt":1})", missing,
        "status");
}
void TestRecordsAccounts::people()
{
    runReadRow();
}

void TestRecordsAccounts::repositories_data()
{
    addReadColumns();
    readsRow("repository with every field", "Repo", sample("Repo"));
    readsRow("repository without GitHub identity or icon", "Repo",
        with(repo, R"("githubRepoId":null,"githubFullName":null,"icon":null)"), repo);
    // A repository's merge method takes the same names as an organisation's. There is no "inherit"
    // value.
    failsRow("repository with inherited merge method", "Repo", with(repo, R"("mergeMethod":"inherit")"), corrupt,
        "mergeMethod");
    // The icon is optional, but once it is present its own required keys apply, and the path leads
    // into it.
    failsRow("icon without media type", "Repo", with(repo, R"("icon":{"id":"img"})"), missing, "icon.mediaType");
    failsRow("icon as text", "Repo", with(repo, R"("icon":"img")"), wrongType, "icon");
    failsRow("repository without access method", "Repo",
        R"({"id":"r1","orgId":"o1","name":"web","gitUrl":"g","defaultBranch":"main","createdAt":1})", missing, "auth");
    // 1e19 lies above the signed 64-bit maximum of about 9.22e18 but below the unsigned one of
    // about 1.84e19, so this row pins the signed limit. The number must be refused, not wrapped or
    // clamped.
    failsRow(
        "GitHub identifier beyond 64 bits", "Repo", with(repo, R"("githubRepoId":1e19)"), wrongType, "githubRepoId");

    readsRow("status with installation", "GitHubStatusResponse", sample("GitHubStatusResponse"));
    readsRow("status while not installed", "GitHubStatusResponse", R"({"installUrl":"https://example.com/install"})");
    // A null installation is acceptable, so the only thing left to report is the absent
    // installUrl.
    failsRow(
        "status without install address", "GitHubStatusResponse", R"({"installation":null})", missing, "installUrl");
    failsRow("installation without number", "GitHubStatusResponse",
        R"({"installUrl":"u","installation":{"accountLogin":"a","status":"active","createdAt":1}})", missing,
        "installation.installationId");
    readsRow("suspended installation", "GitHubInstallation",
        R"({"installationId":1,"accountLogin":"a","status":"suspended","createdAt":1})");

    // The JSON key is private, a reserved word in C++, so the field is called isPrivate. This row
    // guards the key on the way out, and fieldValues() checks the field.
    readsRow("repository option written with key private", "GitHubRepoOption", sample("GitHubRepoOption"));
    failsRow("repository option without private flag", "GitHubRepoOption",
        R"({"githubRepoId":1,"fullName":"a/b","defaultBranch":"main"})", missing, "private");
    readsRow("no repositories to add", "GitHubReposResponse", R"({"repos":[]})");
    failsRow("repositories missing", "GitHubReposResponse", "{}", missing, "repos");
    // The valid sample takes index 0 and the broken option follows it, so the error must name
    // repos[1]. One bad element fails the whole reply; it is not skipped.
    failsRow("one bad repository option", "GitHubReposResponse",
        R"({"repos":[)" + sample("GitHubRepoOption")
            + ",{\"githubRepoId\":2,\"fullName\":\"a/c\",\"private\":\"no\",\"defaultBranch\":\"m\"}]}",
        wrongType, "repos[1].private");
}
void TestRecordsAccounts::repositories()
{
    runReadRow();
}

void TestRecordsAccounts::replies_data()
{
    addReadColumns();
    readsRow("me with everything", "MeResponse", sample("MeResponse"));
    readsRow(
        "me with user and no organisations", "MeResponse", R"({"user":{"id":"u","name":"n","email":"e"},"orgs":[]})");
    readsRow("me with null preferences and shortcuts", "MeResponse",
        R"({"user":{"id":"u","name":"n","email":"e"},"orgs":[],"preferences":null,"keyboardShortcuts":null})",
        R"({"user":{"id":"u","name":"n","email":"e"},"orgs":[]})");
    // The plain organisation at index 0 reads, and the one with status "closed" at index 1 does
    // not, which gives orgs[1].status.
    failsRow("me whose organisation has an unknown status", "MeResponse",
        R"({"user":{"id":"u","name":"n","email":"e"},"orgs":[)" + org + "," + with(org, R"("status":"closed")") + "]}",
        corrupt, "orgs[1].status");
    failsRow(
        "me without organisations", "MeResponse", R"({"user":{"id":"u","name":"n","email":"e"}})", missing, "orgs");
    // The path mixes all three kinds of step: member names, the map key x and the list index 0.
    // "meta" is text but not a known modifier, hence corrupt.
    failsRow("me with a bad shortcut binding", "MeResponse",
        R"({"user":{"id":"u","name":"n","email":"e"},"orgs":[],"keyboardShortcuts":{"bindings":{"x":{"key":"k","modifiers":["meta"]}},"updatedAt":1}})",
        corrupt, "keyboardShortcuts.bindings.x.modifiers[0]");

    readsRow("organisation detail", "OrgDetailResponse", sample("OrgDetailResponse"));
    readsRow("organisation detail with no invitations", "OrgDetailResponse", sample("OrgDetailResponse", false));
    // An organisation without invitations must still send an empty list. Leaving the key out is an
    // error, not shorthand for none.
    failsRow("organisation detail without invitations", "OrgDetailResponse",
        R"({"org":)" + org + R"(,"members":[],"role":"owner"})", missing, "invites");
    failsRow("organisation detail with admin role", "OrgDetailResponse",
        R"({"org":)" + org + R"(,"members":[],"invites":[],"role":"admin"})", corrupt, "role");
    // Uses the member text exactly because it has no role. The organisation around it is valid, so
    // the first failure is members[0].role.
    failsRow("organisation detail with a member without role", "OrgDetailResponse",
        R"({"org":)" + org + R"(,"members":[)" + member + R"(],"invites":[],"role":"owner"})", missing,
        "members[0].role");

    readsRow("home counters at zero", "HomeStatsResponse", sample("HomeStatsResponse", false));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing through a
    // double would turn it into 9007199254740992, so the row fails unless the count stays a 64-bit
    // integer throughout.
    readsRow("large token count", "HomeStatsResponse",
        R"({"activeTasks":1,"mergedPullRequests":2,"tokensLast7Days":9007199254740993,"tasksLast7Days":4})");
    failsRow("home counter missing", "HomeStatsResponse",
        R"({"activeTasks":1,"mergedPullRequests":2,"tokensLast7Days":3})", missing, "tasksLast7Days");
    failsRow("home counter null", "HomeStatsResponse",
        R"({"activeTasks":null,"mergedPullRequests":2,"tokensLast7Days":3,"tasksLast7Days":4})", null, "activeTasks");

    readsRow("device not registered", "RegisteredDeviceResponse", R"({"registered":false})");
    failsRow("registration reply empty", "RegisteredDeviceResponse", "{}", missing, "registered");
    // The text is valid JSON, but its top level is a boolean. The path is empty because the
    // failing value is the root itself.
    failsRow("registration reply not an object", "RegisteredDeviceResponse", "true", wrongType, "");
}
void TestRecordsAccounts::replies()
{
    runReadRow();
}

// Each row holds two texts of one type and whether the records read from them should be equal.
// Most pairs differ in a single detail, so a field left out of the comparison shows up as an
// unexpected match.
void TestRecordsAccounts::equality_data()
{
    addEqualityColumns();
    equalityRow("repositories differing in icon media type", "Repo",
        with(repo, R"("icon":{"id":"i","mediaType":"image/png"})"),
        with(repo, R"("icon":{"id":"i","mediaType":"image/jpeg"})"), false);
    equalityRow(
        "repository with and without icon", "Repo", repo, with(repo, R"("icon":{"id":"i","mediaType":"m"})"), false);
    equalityRow("member order of keys irrelevant", "OrgMember", with(member, R"("role":"owner")"),
        R"({"role":"owner","joinedAt":1,"email":"b@x","name":"Bo","orgId":"o1","userId":"u2"})", true);
    // Absent and [] stay different after reading, so a comparison must not treat an unset list as
    // an empty one.
    equalityRow("absent and empty picture lists", "User", R"({"id":"u","name":"n","email":"e"})",
        R"({"id":"u","name":"n","email":"e","avatarUrls":[]})", false);
    equalityRow("picture order matters", "User", R"({"id":"u","name":"n","email":"e","avatarUrls":["a","b"]})",
        R"({"id":"u","name":"n","email":"e","avatarUrls":["b","a"]})", false);
    // An absent role is not filled in with member; unset remains a state of its own.
    equalityRow("organisation role absent or member", "Org", org, with(org, R"("role":"member")"), false);
    equalityRow("detail role differs", "OrgDetailResponse",
        R"({"org":)" + org + R"(,"members":[],"invites":[],"role":"owner"})",
        R"({"org":)" + org + R"(,"members":[],"invites":[],"role":"member"})", false);
    // The inviter key appears on one side only. The reader ignores keys it does not declare, so
    // both texts give equal records.
    equalityRow("undeclared keys do not count", "Invite",
        R"({"id":"i","orgId":"o","email":"e","status":"pending","createdAt":1,"inviter":"u1"})",
        R"({"id":"i","orgId":"o","email":"e","status":"pending","createdAt":1})", true);
}
void TestRecordsAccounts::equality()
{
    runEqualityRow();
}

void TestRecordsAccounts::statusTests_data()
{
    // Column types must match what the rows stream in. A bare literal is stored as QString, which
    // suits the type column, while the JSON has to be wrapped in QByteArray.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("expected");

    QTest::newRow("invitation pending") << "Invite"
                                        << QByteArray(
                                               R"({"id":"i","orgId":"o","email":"e","status":"pending","createdAt":1})")
                                        << true;
    QTest::newRow("invitation accepted")
        << "Invite" << QByteArray(R"({"id":"i","orgId":"o","email":"e","status":"accepted","createdAt":1})") << false;
    // "Pending" must read without an error and still not count as pending. An invitation's status
    // is therefore looser than an organisation's, where an unknown name is refused, and the
    // comparison is case-sensitive.
    QTest::newRow("invitation Pending") << "Invite"
                                        << QByteArray(
                                               R"({"id":"i","orgId":"o","email":"e","status":"Pending","createdAt":1})")
                                        << false;
    QTest::newRow("installation active")
        << "GitHubInstallation"
        << QByteArray(R"({"installationId":1,"accountLogin":"a","status":"active","createdAt":1})") << true;
    QTest::newRow("installation suspended")
        << "GitHubInstallation"
        << QByteArray(R"({"installationId":1,"accountLogin":"a","status":"suspended","createdAt":1})") << false;
    QTest::newRow("organisation suspended") << "Org" << QByteArray(with(org, R"("status":"suspended")")) << true;
    QTest::newRow("organisation active") << "Org" << QByteArray(with(org, R"("status":"active")")) << false;
    // With no status given, an organisation counts as not suspended.
    QTest::newRow("organisation without status") << "Org" << QByteArray(org) << false;
}
// Picks the C++ type from the row's text, because read() needs it at compile time. Whatever is not
// named in a branch is read as Org, so rows for a further type need their own branch before the
// last one.
void TestRecordsAccounts::statusTests()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, json);
    bool actual = false;
    if (type == QLatin1String("Invite"))
        actual = read<Invite>(json).isPending();
    else if (type == QLatin1String("GitHubInstallation"))
        actual = read<GitHubInstallation>(json).isConnected();
    else
        actual = read<Org>(json).isSuspended();
    // Compares with the current row's expected column, which must hold the same type as actual,
    // here bool.
    QTEST(actual, "expected");
}

// The expected values are those of the registered samples, so changing a sample means changing
// them here too.
void TestRecordsAccounts::fieldValues()
{
    // Reading fills the fields the keys name (a writer with the same
    // mistake would hide a swap from the round trip).
    const auto me = read<MeResponse>(sample("MeResponse"));
    QCOMPARE(me.user.email, QStringLiteral("ada@example.com"));
    // Reaches through an optional, so the sample has to include a picture list.
    QCOMPARE(me.user.avatarUrls->size(), 2);
    QCOMPARE(me.orgs.size(), 2);
    QCOMPARE(me.orgs[0].mergeMethod, PullRequestMergeMethod::rebase);
    QCOMPARE(me.orgs[0].role, OrgRole::owner);
    QCOMPARE(me.orgs[0].autoArchiveMergedPullRequests, false);
    QVERIFY(!me.orgs[1].status);
    // Modifier order counts, since lists compare element by element. The extra parentheses keep
    // the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(me.keyboardShortcuts->bindings.value(QStringLiteral("app.newChat")).modifiers,
        (QList<ZelmorShortcutBinding::Modifier> {
            ZelmorShortcutBinding::Modifier::command, ZelmorShortcutBinding::Modifier::shift }));

    const auto option = read<GitHubRepoOption>(sample("GitHubRepoOption"));
    QVERIFY(option.isPrivate);
    QCOMPARE(option.defaultBranch, QStringLiteral("trunk"));
    QCOMPARE(option.icon->mediaType, QStringLiteral("image/png"));

    const auto detail = read<OrgDetailResponse>(sample("OrgDetailResponse"));
    QCOMPARE(detail.role, OrgRole::member);
    // id() is a call, not a field: the member JSON in this file has userId and orgId but no id
    // key.
    QCOMPARE(detail.members[0].id(), QStringLiteral("u2"));
    QCOMPARE(detail.invites[0].token, QStringLiteral("tok"));

    // Pins both the set of cases and their order, so adding or reordering a merge method fails
    // here until this list is updated.
    QCOMPARE(allCases<PullRequestMergeMethod>(),
        (QList<PullRequestMergeMethod> {
            PullRequestMergeMethod::squash, PullRequestMergeMethod::merge, PullRequestMergeMethod::rebase }));
}

// The moc output included next is needed because a class with Q_OBJECT is defined in this source
// file, and it must come after the class definition.
ZELMOR_REGISTER_GUILESS_TEST(TestRecordsAccounts)
#include "tst_RecordsAccounts.moc"
