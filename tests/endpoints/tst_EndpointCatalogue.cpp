// Every endpoint operation of the REST client against the fake service: the
// method, path, query, body and time-out it sends, and what it makes of the
// reply.

#include "EndpointTestSupport.h"
#include "networking/APIClient.h"
#include "tst_Endpoints.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// What an operation returned, as JSON: undefined for nothing, null for none.
template <typename T>
QCoro::Task<QJsonValue> resultJson(QCoro::Task<T> task)
{
    // The task is a parameter by value, so it lives in this coroutine's own frame for as long as
    // it is awaited.
    const T value = co_await std::move(task);
    co_return encodeJson(value);
}

// For an operation that may return nothing, overload resolution picks this more specialised
// template. An empty optional becomes JSON null, which the tests can tell from the undefined value
// of an operation without a result.
template <typename T>
QCoro::Task<QJsonValue> resultJson(QCoro::Task<std::optional<T>> task)
{
    const std::optional<T> value = co_await std::move(task);
    co_return value ? encodeJson(*value) : QJsonValue(QJsonValue::Null);
}

// Task<> carries no value, so the general template could not store one. This plain overload is
// preferred to it.
QCoro::Task<QJsonValue> resultJson(QCoro::Task<> task)
{
    co_await std::move(task);
    // Undefined is also the default of EndpointCase::result, so a row for an operation that
    // returns nothing need not give a result.
    co_return QJsonValue(QJsonValue::Undefined);
}

// A reply of type `T` that its reader accepts.
template <typename T>
QJsonObject sample()
{
    // The reply comes from the type's own writer applied to a default value, so the test data
    // follows when a field is added to the type.
    return T{}.toJson();
}

// The JSON of `json` read as `T`: what an operation that returns the reply
// whole must give back.
template <typename T>
QJsonValue decoded(const QJsonValue& json)
{
    // Runs the expected value through the same reader and writer as the actual one. Fields that T
    // does not keep or fills in by itself then look alike on both sides, which comparing with the
    // raw reply would not ensure.
    return encodeJson(decodeJson<T>(json));
}

QJsonObject okJson(bool ok)
{
    return QJsonObject{{QStringLiteral("ok"), ok}};
}

// One row of the catalogue: the call to make, the request it must send, the reply it gets and what
// must come of it. The rows fill the members by position, so their order is part of how the table
// is written, and a row may stop early and take the defaults for the rest.
struct EndpointCase {
    // Wraps the operation and turns its result into JSON, so operations with different return
    // types fit in one column. The client is passed by reference and must live until the task is
    // done.
    std::function<QCoro::Task<QJsonValue>(const APIClient&)> call;
    QByteArray method;
    QByteArray path;  // as sent
    QByteArray query; // as sent, without "?"
    // A "{}" in this place of a row means no body at all. It is not a body holding JSON null,
    // which would be sent with a content type.
    std::optional<QJsonValue> body; // none: no body and no "Content-Type"
    double timeout = 35;
    FakeReply reply = FakeReply::json(QJsonObject{});
    // Looked at only when the call succeeds. The rows that expect an error put "{}" here just to
    // reach the next member.
    QJsonValue result = QJsonValue(QJsonValue::Undefined);
    QString error = QStringLiteral("none");
};

// The stream operator of a test row cannot take a braced list. The typed parameter here lets each
// row be written as one and converted to an EndpointCase.
void addCase(const char* name, const EndpointCase& endpoint)
{
    QTest::newRow(name) << endpoint;
}

} // namespace

// Lets Qt Test store the struct in a data column. The macro has to stand outside any namespace and
// before the first use of the type as a column.
Q_DECLARE_METATYPE(EndpointCase)

void TestEndpoints::catalogue_data()
{
    QTest::addColumn<EndpointCase>("endpoint");

    // Account and device

    addCase("revokeNativeDevice, empty reply",
            {[](const APIClient& api) { return resultJson(api.revokeNativeDevice("d1")); }, "DELETE",
             "/api/native/devices/d1", "", {}, 35, FakeReply::empty(204)});
    // An empty object is as good as an empty reply for operations that return nothing and do not
    // ask for an "ok".
    addCase("deleteDirectTicket, reply {}",
            {[](const APIClient& api) { return resultJson(api.deleteDirectTicket("t1")); }, "DELETE",
             "/api/direct/tickets/t1", "", {}, 35, FakeReply::json(QJsonObject{})});
    {
        // One field is set to a value of its own, so returning default preferences in place of
        // those in the reply would be noticed. The service wraps them in a "preferences" object,
        // and the operation must hand back only the inside.
        QJsonObject preferences = sample<UserPreferences>();
        preferences.insert(QStringLiteral("defaultModel"), QStringLiteral("large"));
        addCase("fetchPreferences returns the preferences",
                {[](const APIClient& api) { return resultJson(api.fetchPreferences()); }, "GET", "/api/me/preferences",
                 "", {}, 35, FakeReply::json(QJsonObject{{"preferences", preferences}}),
                 decoded<UserPreferences>(preferences)});
    }
    {
        const QJsonObject reply = sample<PromptSettingsResponse>();
        addCase("fetchPromptSettings without a repository",
                {[](const APIClient& api) { return resultJson(api.fetchPromptSettings("o1")); }, "GET",
                 "/api/orgs/o1/prompts", "", {}, 35, FakeReply::json(reply), decoded<PromptSettingsResponse>(reply)});
        // A plus sign in a query is read as a space by many services, so "r+1" has to go out as
        // "r%2B1".
        addCase("fetchPromptSettings for a repository",
                {[](const APIClient& api) { return resultJson(api.fetchPromptSettings("o1", QStringLiteral("r+1"))); },
                 "GET", "/api/orgs/o1/prompts", "repoId=r%2B1", {}, 35, FakeReply::json(reply),
                 decoded<PromptSettingsResponse>(reply)});
    }

    // Chats, events and messages

    {
        const QJsonObject detail = sample<ChatDetailResponse>();
        addCase("fetchChatDetail",
                {[](const APIClient& api) { return resultJson(api.fetchChatDetail("c1")); }, "GET", "/api/chats/c1", "",
                 {}, 35, FakeReply::json(detail), decoded<ChatDetailResponse>(detail)});
        const QJsonObject page = sample<ChatEventsPage>();
        // The query is compared as raw bytes, so the order of the parameters counts as well as
        // their values.
        addCase("fetchEventsAfter: afterSeq, then limit",
                {[](const APIClient& api) { return resultJson(api.fetchEventsAfter("c1", 42, 1000)); }, "GET",
                 "/api/chats/c1/events", "afterSeq=42&limit=1000", {}, 35, FakeReply::json(page),
                 decoded<ChatEventsPage>(page)});
        addCase("fetchEventsTail: tailTurns alone",
                {[](const APIClient& api) { return resultJson(api.fetchEventsTail("c1", 10)); }, "GET",
                 "/api/chats/c1/events", "tailTurns=10", {}, 35, FakeReply::json(page), decoded<ChatEventsPage>(page)});
        // Zero is a real sequence number here and must be sent, not left out as if no value had
        // been given.
        addCase("fetchEventsBefore: beforeSeq, then turns",
                {[](const APIClient& api) { return resultJson(api.fetchEventsBefore("c1", 0, 20)); }, "GET",
                 "/api/chats/c1/events", "beforeSeq=0&turns=20", {}, 35, FakeReply::json(page),
                 decoded<ChatEventsPage>(page)});
        addCase("fetchEventsBefore keeps a minus sign",
                {[](const APIClient& api) { return resultJson(api.fetchEventsBefore("c1", -5, 20)); }, "GET",
                 "/api/chats/c1/events", "beforeSeq=-5&turns=20", {}, 35, FakeReply::json(page),
                 decoded<ChatEventsPage>(page)});
    }
    // Only the presence of "ok" is required. Its value false does not make the operation fail.
    addCase("withdrawMessage, ok false is a success",
            {[](const APIClient& api) { return resultJson(api.withdrawMessage("c1", "t1")); }, "DELETE",
             "/api/chats/c1/turns/t1/message", "", {}, 35, FakeReply::json(okJson(false))});
    // Success needs an "ok" in the reply, so an empty body ends as a decoding error even though
    // the status is 200. Compare revokeNativeDevice above, which accepts an empty reply.
    addCase("withdrawMessage, empty 2xx reply lacks ok",
            {[](const APIClient& api) { return resultJson(api.withdrawMessage("c1", "t1")); }, "DELETE",
             "/api/chats/c1/turns/t1/message", "", {}, 35, FakeReply::empty(200), {}, "decoding"});
    addCase("sendMessageNow posts without a body",
            {[](const APIClient& api) { return resultJson(api.sendMessageNow("c1", "t1")); }, "POST",
             "/api/chats/c1/turns/t1/send-now", "", {}, 35, FakeReply::json(okJson(true))});

    // Worktrees, snapshots and files

    {
        const QJsonObject detail = sample<WorktreeDetailResponse>();
        addCase("fetchWorktreeDetail",
                {[](const APIClient& api) { return resultJson(api.fetchWorktreeDetail("w1")); }, "GET",
                 "/api/worktrees/w1", "", {}, 35, FakeReply::json(detail), decoded<WorktreeDetailResponse>(detail)});
        const QJsonObject mutation = sample<WorktreeMutationResponse>();
        addCase("archiveWorktree posts without a body",
                {[](const APIClient& api) { return resultJson(api.archiveWorktree("w1")); }, "POST",
                 "/api/worktrees/w1/archive", "", {}, 35, FakeReply::json(mutation),
                 decoded<WorktreeMutationResponse>(mutation)});
        addCase("restoreWorktree posts without a body",
                {[](const APIClient& api) { return resultJson(api.restoreWorktree("w1")); }, "POST",
                 "/api/worktrees/w1/restore", "", {}, 35, FakeReply::json(mutation),
                 decoded<WorktreeMutationResponse>(mutation)});
    }
    {
        const QJsonObject summary = sample<SnapshotSummary>();
        addCase("fetchSnapshotSummary, a summary",
                {[](const APIClient& api) { return resultJson(api.fetchSnapshotSummary("w1")); }, "GET",
                 "/api/worktrees/w1/snapshot", "view=summary", {}, 35, FakeReply::json(summary),
                 decoded<SnapshotSummary>(summary)});
        // The body is the JSON word null. It is a valid answer that means there is no snapshot, so
        // the call succeeds with an empty optional.
        addCase("fetchSnapshotSummary, null is no snapshot",
                {[](const APIClient& api) { return resultJson(api.fetchSnapshotSummary("w1")); }, "GET",
                 "/api/worktrees/w1/snapshot", "view=summary", {}, 35, FakeReply::text("null", 200, "application/json"),
                 QJsonValue(QJsonValue::Null)});
        // No body at all is not the same as null. It cannot be read as JSON, so the call must fail
        // and not report that there is no snapshot.
        addCase("fetchSnapshotSummary, an empty body does not read",
                {[](const APIClient& api) { return resultJson(api.fetchSnapshotSummary("w1")); }, "GET",
                 "/api/worktrees/w1/snapshot", "view=summary", {}, 35, FakeReply::empty(200), {}, "decoding"});
    }
    {
        const QJsonObject diff = sample<SnapshotDiffResponse>();
        // The slash and the space in the file path are escaped: "src/a b.txt" becomes
        // "src%2Fa%20b.txt", with the space as %20 and not as a plus sign.
        addCase("fetchSnapshotDiff of the branch: path before scope",
                {[](const APIClient& api) {
                     return resultJson(api.fetchSnapshotDiff("s1", "src/a b.txt", SnapshotDiffScope::branch));
                 },
                 "GET", "/api/snapshots/s1/diff", "path=src%2Fa%20b.txt&scope=branch", {}, 35, FakeReply::json(diff),
                 decoded<SnapshotDiffResponse>(diff)});
        addCase("fetchSnapshotDiff of the changes",
                {[](const APIClient& api) {
                     return resultJson(api.fetchSnapshotDiff("s1", "main.c", SnapshotDiffScope::changes));
                 },
                 "GET", "/api/snapshots/s1/diff", "path=main.c&scope=changes", {}, 35, FakeReply::json(diff),
                 decoded<SnapshotDiffResponse>(diff)});
        const QJsonObject paths{{"paths", QJsonArray{"a.txt", "b/c.txt"}}};
        addCase("fetchSnapshotPaths",
                {[](const APIClient& api) { return resultJson(api.fetchSnapshotPaths("s1")); }, "GET",
                 "/api/snapshots/s1/paths", "", {}, 35, FakeReply::json(paths), decoded<SnapshotPathsResponse>(paths)});
    }
    {
        // The service answers with status 200 and an "error" field inside the file reply. The
        // operation must return this to its caller as data and not turn it into a failure of the
        // request.
        QJsonObject file = sample<FileContentResponse>();
        file.insert(QStringLiteral("error"), QStringLiteral("File is too large"));
        addCase("fetchFile returns a reply that reports an error",
                {[](const APIClient& api) { return resultJson(api.fetchFile("w1", "docs/C++ notes.md")); }, "GET",
                 "/api/worktrees/w1/file", "path=docs%2FC%2B%2B%20notes.md", {}, 35, FakeReply::json(file),
                 decoded<FileContentResponse>(file)});
        const QJsonObject listing = sample<DirectoryListingResponse>();
        addCase("fetchDirectory",
                {[](const APIClient& api) { return resultJson(api.fetchDirectory("w1", "src")); }, "GET",
                 "/api/worktrees/w1/dir", "path=src", {}, 35, FakeReply::json(listing),
                 decoded<DirectoryListingResponse>(listing)});
    }

    // Repositories, workers and task sources

    addCase("refreshWorkerUsage, empty reply",
            {[](const APIClient& api) { return resultJson(api.refreshWorkerUsage("o1", "k1")); }, "POST",
             "/api/orgs/o1/workers/k1/usage/refresh", "", {}, 35, FakeReply::empty(204)});
    addCase("deleteWorker, reply {}",
            {[](const APIClient& api) { return resultJson(api.deleteWorker("o1", "k1")); }, "DELETE",
             "/api/orgs/o1/workers/k1", "", {}, 35, FakeReply::json(QJsonObject{})});
    {
        const QJsonObject status = sample<GitHubStatusResponse>();
        // The parameter does not come from the caller, who passes only the organisation. The
        // operation adds it by itself.
        addCase("fetchGitHubStatus always says it is the native client",
                {[](const APIClient& api) { return resultJson(api.fetchGitHubStatus("o1")); }, "GET",
                 "/api/orgs/o1/github", "client=native", {}, 35, FakeReply::json(status),
                 decoded<GitHubStatusResponse>(status)});
        const QJsonObject repos{{"repos", QJsonArray{sample<GitHubRepoOption>()}}};
        addCase("fetchGitHubRepos",
                {[](const APIClient& api) { return resultJson(api.fetchGitHubRepos("o1")); }, "GET",
                 "/api/orgs/o1/github/repos", "", {}, 35, FakeReply::json(repos), decoded<GitHubReposResponse>(repos)});
    }

    // Automations

    addCase("deleteAutomation, ok false is a success",
            {[](const APIClient& api) { return resultJson(api.deleteAutomation("o1", "a1")); }, "DELETE",
             "/api/orgs/o1/automations/a1", "", {}, 35, FakeReply::json(okJson(false))});
    // Here an empty object is not enough, unlike for deleteWorker: the reply has to carry an "ok",
    // whatever its value.
    addCase("deleteAutomation, reply {} lacks ok",
            {[](const APIClient& api) { return resultJson(api.deleteAutomation("o1", "a1")); }, "DELETE",
             "/api/orgs/o1/automations/a1", "", {}, 35, FakeReply::json(QJsonObject{}), {}, "decoding"});

    // Organisations, invitations, teams and tokens

    {
        const QJsonObject detail = sample<OrgDetailResponse>();
        // The path ends with the id. A trailing slash would fail the comparison.
        addCase("fetchOrgDetail: nothing after the id",
                {[](const APIClient& api) { return resultJson(api.fetchOrgDetail("o1")); }, "GET", "/api/orgs/o1", "",
                 {}, 35, FakeReply::json(detail), decoded<OrgDetailResponse>(detail)});
        const QJsonObject stats = sample<HomeStatsResponse>();
        addCase("fetchHomeStats",
                {[](const APIClient& api) { return resultJson(api.fetchHomeStats("o1")); }, "GET",
                 "/api/orgs/o1/home-stats", "", {}, 35, FakeReply::json(stats), decoded<HomeStatsResponse>(stats)});
    }
    addCase("revokeApiToken, empty reply",
            {[](const APIClient& api) { return resultJson(api.revokeApiToken("o1", "k1")); }, "DELETE",
             "/api/orgs/o1/tokens/k1", "", {}, 35, FakeReply::empty(204)});

    // Pull requests

    {
        const QJsonObject status = sample<PullRequestStatus>();
        addCase("fetchPullRequestStatus",
                {[](const APIClient& api) { return resultJson(api.fetchPullRequestStatus("w1")); }, "GET",
                 "/api/worktrees/w1/pull-request/status", "", {}, 35, FakeReply::json(status),
                 decoded<PullRequestStatus>(status)});
    }

    // Integrations and chat channels

    {
        const QJsonObject status = sample<IntegrationStatusResponse>();
        addCase("fetchIntegration always says it is the native client",
                {[](const APIClient& api) { return resultJson(api.fetchIntegration("o1", "linear")); }, "GET",
                 "/api/orgs/o1/integrations/linear", "client=native", {}, 35, FakeReply::json(status),
                 decoded<IntegrationStatusResponse>(status)});
    }
    // Shares its path with fetchIntegration but must not carry over that operation's
    // "client=native".
    addCase("deleteIntegration: same path, no query",
            {[](const APIClient& api) { return resultJson(api.deleteIntegration("o1", "linear")); }, "DELETE",
             "/api/orgs/o1/integrations/linear", "", {}, 35, FakeReply::json(QJsonObject{})});

    // Assistant and push devices

    addCase("unregisterPushDevice",
            {[](const APIClient& api) { return resultJson(api.unregisterPushDevice("abc123")); }, "DELETE",
             "/api/push/devices/abc123", "", {}, 35, FakeReply::empty(204)});
    // Archiving a conversation is sent as a DELETE on the conversation itself, whereas
    // archiveWorktree posts to a path ending in "/archive".
    addCase("archiveAssistantConversation, reply {}",
            {[](const APIClient& api) { return resultJson(api.archiveAssistantConversation("o1", "c1")); }, "DELETE",
             "/api/orgs/o1/assistant/conversations/c1", "", {}, 35, FakeReply::json(QJsonObject{})});
}

// Runs one row against a service of its own, so the counts of requests start at zero. It checks
// the outcome first, then the request as the service received it, and last what only the transport
// knows.
void TestEndpoints::catalogue()
{
    QFETCH(EndpointCase, endpoint);

    ClientFixture fixture;
    QVERIFY(fixture.started);
    // The service gives this reply to whatever request arrives. A wrong path or method then shows
    // up as a clear difference in the checks below and not as an error about an unknown route.
    fixture.service.setFallback([reply = endpoint.reply](const RecordedRequest&) { return reply; });

    // The client gets a name so that it outlives the task, which refers to it until settle() has
    // the outcome.
    const APIClient client = fixture.client();
    const auto outcome = settle(endpoint.call(client));

    QCOMPARE(describe(outcome.error), endpoint.error);
    // The value may be read only when there is no error, since a failed call has none to give.
    if (!outcome.error)
        QCOMPARE(*outcome.value, endpoint.result);
    // Exactly one request, also for rows that end in a decoding error: a reply that cannot be read
    // must not be asked for again.
    QCOMPARE(fixture.service.requests().size(), 1);
    const RecordedRequest request = fixture.service.lastRequest();
    QCOMPARE(request.method, endpoint.method);
    // Compared in the escaped form in which it was sent, since decoding first would hide a missing
    // or doubled escape.
    QCOMPARE(request.rawPath, endpoint.path);
    QCOMPARE(request.rawQuery, endpoint.query);
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    if (!endpoint.body) {
        // An operation without a body must not announce a content type either, which is why the
        // header is checked along with the body.
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.hasHeader("Content-Type"));
    } else {
        QCOMPARE(request.json(), *endpoint.body);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }
    QCOMPARE(fixture.transport->sent.size(), 1);
    // The time-out is a setting of the client that never reaches the service, so it is read from
    // what was handed to the transport.
    QCOMPARE(fixture.transport->sent.first().timeoutSeconds, endpoint.timeout);
}

void TestEndpoints::identifiersStayOneSegment_data()
{
    QTest::addColumn<std::function<QCoro::Task<QJsonValue>(const APIClient&)>>("call");
    QTest::addColumn<QByteArray>("path");

    // The std::function type is deduced from the lambda and has to match the column type exactly,
    // because Qt Test does not convert row data. That is why each lambda returns the task of
    // resultJson().
    QTest::newRow("a device id with a slash")
        << std::function([](const APIClient& api) { return resultJson(api.revokeNativeDevice("a/b")); })
        << QByteArray("/api/native/devices/a%2Fb");
    // Unescaped, the question mark would begin the query and the hash a fragment, and "/archive"
    // would no longer be part of the path. The three characters become %3F, %23 and, for the
    // slash, %2F.
    QTest::newRow("a worktree id with a slash, a question mark and a hash")
        << std::function([](const APIClient& api) { return resultJson(api.archiveWorktree("w/1?x#y")); })
        << QByteArray("/api/worktrees/w%2F1%3Fx%23y/archive");
    // The two dots stay as they are. With the slash after them escaped, "..%2Fk" is one segment
    // and does not lead up to the parent path.
    QTest::newRow("an organisation and a worker with spaces and dots")
        << std::function([](const APIClient& api) { return resultJson(api.deleteWorker("my org", "../k")); })
        << QByteArray("/api/orgs/my%20org/workers/..%2Fk");
    // The percent sign is itself escaped, so "a%2Fb" goes out as "a%252Fb", and decoding it once
    // gives back the token and not "a/b".
    QTest::newRow("a push token with a percent sign")
        << std::function([](const APIClient& api) { return resultJson(api.unregisterPushDevice("a%2Fb")); })
        << QByteArray("/api/push/devices/a%252Fb");
}

void TestEndpoints::identifiersStayOneSegment()
{
    QFETCH(std::function<QCoro::Task<QJsonValue>(const APIClient&)>, call);
    QFETCH(QByteArray, path);

    ClientFixture fixture;
    QVERIFY(fixture.started);
    fixture.service.setFallback([](const RecordedRequest&) { return FakeReply::empty(204); });

    // The outcome is ignored, because an operation that expects a body may fail on the empty reply
    // and only the path sent is of interest. The temporary client lives until the end of this
    // statement, and so throughout settle().
    settle(call(fixture.client()));

    QCOMPARE(fixture.service.requests().size(), 1);
    QCOMPARE(fixture.service.lastRequest().rawPath, path);
}

// Escaping cannot help with these ids. An empty one leaves an empty segment, and "." or ".." as a
// whole segment is removed when a URL is normalised, so the request would go to another resource.
void TestEndpoints::unusableIdentifiersSendNothing_data()
{
    QTest::addColumn<std::function<QCoro::Task<QJsonValue>(const APIClient&)>>("call");

    QTest::newRow("an empty chat id")
        << std::function([](const APIClient& api) { return resultJson(api.withdrawMessage("", "t1")); });
    QTest::newRow("a worktree id of one dot")
        << std::function([](const APIClient& api) { return resultJson(api.fetchWorktreeDetail(".")); });
    QTest::newRow("an automation id of two dots")
        << std::function([](const APIClient& api) { return resultJson(api.deleteAutomation("o1", "..")); });
}

void TestEndpoints::unusableIdentifiersSendNothing()
{
    QFETCH(std::function<QCoro::Task<QJsonValue>(const APIClient&)>, call);

    ClientFixture fixture;
    // No reply is set up, since no request is expected to arrive.
    QVERIFY(fixture.started);

    const auto outcome = settle(call(fixture.client()));

    QCOMPARE(describe(outcome.error), QStringLiteral("invalidResponse"));
    // Checked at the transport and not at the service, which shows that the call stopped before
    // anything was handed over for sending.
    QVERIFY(fixture.transport->sent.isEmpty());
}

void TestEndpoints::queryValuesReachTheServiceIntact_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("slash, space and plus") << QStringLiteral("src/C++ notes/a b+c.md");
    // Left as they are, "&" would start a second parameter and "#" would end the query, so the
    // service would see only "a" as the path.
    QTest::newRow("ampersand, equals and hash") << QStringLiteral("a&b=c#d.txt");
    // The percent sign stands before a space and must not be taken for the start of an escape. The
    // accented letter is sent as its two UTF-8 bytes, %C3%A9.
    QTest::newRow("percent and non-ASCII") << QStringLiteral("100% café.txt");
}

void TestEndpoints::queryValuesReachTheServiceIntact()
{
    QFETCH(QString, path);

    ClientFixture fixture;
    QVERIFY(fixture.started);
    // The reply has to be readable as a file, because this test also requires the call to succeed.
    fixture.service.setFallback([](const RecordedRequest&) { return FakeReply::json(sample<FileContentResponse>()); });

    const auto outcome = settle(fixture.client().fetchFile("w1", path));

    QVERIFY2(!outcome.error, qPrintable(describe(outcome.error)));
    const RecordedRequest request = fixture.service.lastRequest();
    // Needed besides the comparison below: QUrlQuery leaves a plus sign as it is when decoding, so
    // an unescaped one would pass there, although many services read it as a space.
    QVERIFY(!request.rawQuery.contains('+'));
    // Comparing the whole list also shows that the value was not split and that no other parameter
    // was sent.
    QCOMPARE(request.query.queryItems(QUrl::FullyDecoded),
             (QList<std::pair<QString, QString>>{{QStringLiteral("path"), path}}));
}

// Runs the tests with a QCoreApplication, which provides the event loop that networking needs
// without requiring a display.
QTEST_GUILESS_MAIN(TestEndpoints)
