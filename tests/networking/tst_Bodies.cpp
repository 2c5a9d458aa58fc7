// The request bodies and reply records declared beside the REST client: the
// exact key set each body writes (including the three that write null to
// clear a setting) and what each reply accepts or refuses.

#include "ClientHarness.h"
#include "FakeService.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "models/IntegrationConnection.h"
#include "networking/ChatBodies.h"
#include "networking/DeviceRecords.h"
#include "networking/NetworkTransport.h"
#include "networking/OrganizationBodies.h"
#include "networking/PickerOptions.h"
#include "networking/SettingsBodies.h"
#include "networking/TaskBodies.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Text that does not parse gives an empty object, not an error, because fromJson returns a null
// document. A typo in a literal therefore shows up where a filled object is expected, but in a row
// that expects a refusal it would pass for the wrong reason.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Sets nothing but the provider id. The expected JSON in writtenBodies_data is
// `{"providerId":"claude"}`, so the members left at their defaults must write no key.
ProviderSelection claude()
{
    ProviderSelection selection;
    selection.providerId = ProviderID::fromJson(QJsonValue(QStringLiteral("claude")));
    return selection;
}

// Serves both as input to the bodies and, through its own toJson, as the expected value. The rows
// using it check where the attachment is placed in a body, not which keys the attachment itself
// writes.
AttachmentRef attachment()
{
    AttachmentRef ref;
    ref.id = QStringLiteral("a1");
    ref.mediaType = QStringLiteral("image/png");
    ref.size = 10;
    return ref;
}

// JSON of records that replies embed, as their own writers produce them.
template <typename T> QJsonValue fixture()
{
    // A default-constructed record, written out. Rows that embed one and expect success rely on
    // the record's fromJson accepting its own defaults, such as empty strings.
    return T {}.toJson();
}

// Reads `json` as `T`; true when it reads.
template <typename T> bool reads(const QJsonValue& json)
{
    // The value read is thrown away, as just the outcome matters here. DecodingError alone counts
    // as a refusal; an exception of another type leaves this function, so it cannot pass for an
    // expected `false`.
    try {
        T::fromJson(json);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

using Reader = std::function<bool(const QJsonValue&)>;

} // namespace

// QtTest finds the tests through the private slots, so a test declared elsewhere in the class
// would not run. A slot whose name ends in `_data` fills the table for the slot it is named after,
// which then runs once per row. Q_OBJECT in a source file also needs the .moc include at the end.
class TestBodies : public QObject {
    Q_OBJECT

private slots:
    void writtenBodies_data();
    void writtenBodies();
    void integersAreWrittenWhole();
    void nullClearingBodiesReachTheWire();
    void taskStartKey_data();
    void taskStartKey();
    void replies_data();
    void replies();
    void readingIgnoresNullOptionalsAndExtraKeys();
    void equalityAndIdentity();
    void differingNonEmpty_data();
    void differingNonEmpty();
};

// The bodies are turned into JSON while the table is built, so a row holds two finished objects
// and bodies of unrelated types can share one test function. Unless a row says otherwise, an unset
// optional leaves its key out instead of writing null.
void TestBodies::writtenBodies_data()
{
    QTest::addColumn<QJsonObject>("written");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject provider { { "providerId", "claude" } };

    QTest::newRow("start at a pull request")
        << TaskStart::pullRequest(42).toJson() << parse(R"({"kind":"pullRequest","number":42})");
    // The slash and the colon must arrive as they are: the name travels inside a JSON string, so
    // no URL escaping applies.
    QTest::newRow("start at a branch with slashes and colons")
        << TaskStart::branch(QStringLiteral("feature/a:b")).toJson()
        << parse(R"({"kind":"branch","branch":"feature/a:b"})");
    QTest::newRow("start at a Linear issue") << TaskStart::linearIssue(QStringLiteral("iss-1")).toJson()
                                             << parse(R"({"kind":"linearIssue","issueId":"iss-1"})");
    QTest::newRow("automatic routing alone")
        << TaskRoutingBody { QStringLiteral("auto"), std::nullopt, std::nullopt }.toJson()
        << parse(R"({"mode":"auto"})");

    // Members are filled by position. The three nullopts at the top level are the base branch, the
    // start and the attachments, and the last string is the client request id. In the routing the
    // second place is the preferred worker and the third the cluster.
    CreateTaskBody minimalTask { claude(), QStringLiteral("Do it"), std::nullopt, std::nullopt,
        TaskRoutingBody { QStringLiteral("auto"), QStringLiteral("w1"), std::nullopt }, std::nullopt,
        QStringLiteral("r1") };
    QTest::newRow("task without base branch, start or attachments")
        << minimalTask.toJson()
        << QJsonObject { { "provider", provider }, { "prompt", "Do it" },
               { "routing", parse(R"({"mode":"auto","preferredWorkerId":"w1"})") }, { "clientRequestId", "r1" } };
    // Starts as a copy, so the provider, prompt and request id stay the same and the rows differ
    // just in what is set below.
    CreateTaskBody fullTask = minimalTask;
    fullTask.baseBranch = QStringLiteral("main");
    fullTask.start = TaskStart::pullRequest(7);
    // Replaces the routing as a whole. Changing only its mode and cluster would keep the preferred
    // worker "w1" from the copy, and the expected object has no such key.
    fullTask.routing = TaskRoutingBody { QStringLiteral("cluster"), std::nullopt, QStringLiteral("c1") };
    fullTask.attachments = QList<AttachmentRef> { attachment() };
    QTest::newRow("task with everything")
        << fullTask.toJson()
        << QJsonObject { { "provider", provider }, { "prompt", "Do it" }, { "baseBranch", "main" },
               { "start", parse(R"({"kind":"pullRequest","number":7})") },
               { "routing", parse(R"({"mode":"cluster","clusterId":"c1"})") },
               { "attachments", QJsonArray { attachment().toJson() } }, { "clientRequestId", "r1" } };

    // Here the provider is optional and is left out, unlike in a task or a chat, where the rows
    // always pass one.
    QTest::newRow("message without provider and attachments")
        << SendMessageBody { QStringLiteral("hi"), std::nullopt, QStringLiteral("r2"), std::nullopt }.toJson()
        << parse(R"({"text":"hi","clientRequestId":"r2"})");
    QTest::newRow("message with provider and attachments") << SendMessageBody { QStringLiteral("hi"), claude(),
        QStringLiteral("r2"),
        QList<AttachmentRef> { attachment() } }.toJson()
                                                           << QJsonObject { { "text", "hi" }, { "provider", provider },
                                                                  { "clientRequestId", "r2" },
                                                                  { "attachments",
                                                                      QJsonArray { attachment().toJson() } } };
    // An empty list that is present differs from an absent one: it is written as `[]`, while the
    // nullopt in the row for the minimal task writes no key.
    QTest::newRow("chat without title, with an empty attachment list")
        << CreateChatBody { claude(), QStringLiteral("go"), std::nullopt, QStringLiteral("r3"), QList<AttachmentRef>() }
               .toJson()
        << QJsonObject { { "provider", provider }, { "prompt", "go" }, { "clientRequestId", "r3" },
               { "attachments", QJsonArray() } };
    // `reroute` is a plain value, so false is written out. Treating false as unset would drop the
    // key and fail this row.
    QTest::newRow("hand-off without prompt keeps reroute false")
        << HandoffChatBody { claude(), std::nullopt, false, QStringLiteral("r4") }.toJson()
        << QJsonObject { { "provider", provider }, { "reroute", false }, { "clientRequestId", "r4" } };
    QTest::newRow("assistant conversation without title")
        << StartAssistantConversationBody { QStringLiteral("hello"), std::nullopt, QStringLiteral("r5") }.toJson()
        << parse(R"({"prompt":"hello","clientRequestId":"r5"})");
    // Three small bodies are gathered under made-up keys so that one row covers them. The keys a,
    // b and c belong to the test, not to the bodies.
    QTest::newRow("rename, revise, cancel") << QJsonObject { { "a", UpdateChatBody { QStringLiteral("T") }.toJson() },
        { "b", ReviseMessageBody { QStringLiteral("x") }.toJson() },
        { "c", CancelChatBody { QStringLiteral("j1") }.toJson() } }
                                            << parse(R"({"a":{"title":"T"},"b":{"text":"x"},"c":{"jobId":"j1"}})");

    // Here an unset optional must write the key with null. A QJsonObject holding a null differs
    // from one without the key, so leaving `mergeMethod` out would fail the comparison.
    QTest::newRow("repository without merge method writes null")
        << RepositoryWorkflowSettingsBody { std::nullopt }.toJson() << parse(R"({"mergeMethod":null})");
    QTest::newRow("repository with squash")
        << RepositoryWorkflowSettingsBody { PullRequestMergeMethod::squash }.toJson()
        << parse(R"({"mergeMethod":"squash"})");
    // The body has two behaviours side by side: the three agent defaults are written as null when
    // unset, while the while-working choice and the submit shortcut are left out.
    QTest::newRow("preferences with nothing set write three nulls")
        << UpdateUserPreferencesBody {}.toJson()
        << parse(R"({"defaultProviderId":null,"defaultModel":null,"defaultReasoningEffort":null})");
    // Setting one unrelated preference does not hold back the nulls. A caller that wants to keep
    // the agent defaults has to fill them in, as the full row further down does.
    UpdateUserPreferencesBody queue;
    queue.whileWorking = QStringLiteral("queue");
    QTest::newRow("preferences with only while-working")
        << queue.toJson()
        << parse(
               R"({"defaultProviderId":null,"defaultModel":null,"defaultReasoningEffort":null,"whileWorking":"queue"})");
    UpdateUserPreferencesBody full;
    full.defaultProviderId = ProviderID::fromJson(QJsonValue(QStringLiteral("codex")));
    full.defaultModel = QStringLiteral("m");
    full.defaultReasoningEffort = QStringLiteral("high");
    full.submitShortcut = QStringLiteral("modEnter");
    QTest::newRow("preferences with agent defaults and submit key")
        << full.toJson()
        << parse(
               R"({"defaultProviderId":"codex","defaultModel":"m","defaultReasoningEffort":"high","submitShortcut":"modEnter"})");
    // Paired with the next row: nullopt writes null, whereas a QString that is present writes a
    // string even when it is a null QString, since JSON strings in Qt do not tell null from empty.
    QTest::newRow("prompt without text writes null")
        << UpdatePromptBody { std::nullopt }.toJson() << parse(R"({"prompt":null})");
    QTest::newRow("empty prompt stays a string")
        << UpdatePromptBody { QString() }.toJson() << parse(R"({"prompt":""})");

    // Both the cluster id and the cluster name are unset, and both keys are left out; the row
    // "worker with cluster" covers them being present.
    QTest::newRow("worker without cluster")
        << RegisterWorkerBody { QStringLiteral("mac"), std::nullopt, std::nullopt, QStringLiteral("r6") }.toJson()
        << parse(R"({"name":"mac","clientRequestId":"r6"})");
    // `force` is an optional, so not asking for it means no key at all, in contrast to the plain
    // `reroute` flag above.
    QTest::newRow("merge that does not force")
        << MergePullRequestBody { QStringLiteral("r7"), QStringLiteral("abc"), std::nullopt }.toJson()
        << parse(R"({"clientRequestId":"r7","expectedHeadSha":"abc"})");
    QTest::newRow("merge that forces")
        << MergePullRequestBody { QStringLiteral("r7"), QStringLiteral("abc"), true }.toJson()
        << parse(R"({"clientRequestId":"r7","expectedHeadSha":"abc","force":true})");
    QTest::newRow("token without expiry") << CreateApiTokenBody { QStringLiteral("ci"),
        { QStringLiteral("read"), QStringLiteral("write") }, std::nullopt, QStringLiteral("r8") }
                                                 .toJson()
                                          << parse(R"({"name":"ci","scopes":["read","write"],"clientRequestId":"r8"})");
    // With no overrides the `bindings` key still stands, holding an empty object.
    QTest::newRow("no shortcut overrides")
        << UpdateKeyboardShortcutPreferencesBody {}.toJson() << parse(R"({"bindings":{}})");
    ZelmorShortcutBinding binding;
    binding.key = QStringLiteral("k");
    // The modifiers come out as an array of names, and array order counts in the comparison:
    // command first, then shift.
    binding.modifiers = { ZelmorShortcutBinding::Modifier::command, ZelmorShortcutBinding::Modifier::shift };
    QTest::newRow("one shortcut override")
        << UpdateKeyboardShortcutPreferencesBody { { { QStringLiteral("zelmor.newChat"), binding } } }.toJson()
        << parse(R"({"bindings":{"zelmor.newChat":{"key":"k","modifiers":["command","shift"]}}})");
    // The repository ids are given as r2, r1 so that a body which sorted them would fail, for
    // their order is what is being sent. The workflow body also shows a false flag being written.
    QTest::newRow("organisation, invitation, order, workflow, worktree, discard")
        << QJsonObject { { "a", CreateOrgBody { QStringLiteral("Acme") }.toJson() },
               { "b", AcceptInviteBody { QStringLiteral("t") }.toJson() },
               { "c", ReorderReposBody { { QStringLiteral("r2"), QStringLiteral("r1") } }.toJson() },
               { "d", OrganizationWorkflowSettingsBody { PullRequestMergeMethod::rebase, false }.toJson() },
               { "e", UpdateWorktreeBody { QStringLiteral("n") }.toJson() },
               { "f", DiscardChangesBody { { QStringLiteral("a.txt") }, QStringLiteral("r9") }.toJson() } }
        << parse(R"({"a":{"name":"Acme"},"b":{"token":"t"},"c":{"repoIds":["r2","r1"]},
                     "d":{"mergeMethod":"rebase","autoArchiveMergedPullRequests":false},"e":{"name":"n"},
                     "f":{"paths":["a.txt"],"clientRequestId":"r9"}})");
    // The rule of leaving out unset optionals holds one level down as well: two of the four
    // defaults are nullopt and do not appear inside `defaults`.
    QTest::newRow("integration defaults") << UpdateIntegrationBody {
        IntegrationTaskDefaults {
            std::nullopt, QStringLiteral("main"), std::nullopt, IntegrationRouting::cluster(QStringLiteral("c1")) }
    }.toJson() << parse(R"({"defaults":{"baseBranch":"main","routing":{"mode":"cluster","clusterId":"c1"}}})");

    QTest::newRow("push registration")
        << RegisterDeviceBody { QStringLiteral("0aff"), QStringLiteral("apns-macos"), QStringLiteral("o1") }.toJson()
        << parse(R"({"deviceToken":"0aff","platform":"apns-macos","orgId":"o1"})");
    // The four strings of the key record land in order in kty, crv, x and y, nested under
    // `publicKey` instead of being spread over the body.
    QTest::newRow("proof-key enrolment")
        << EnrollDeviceProofBody { QStringLiteral("d1"), QStringLiteral("Laptop"),
               NativeDevicePublicKey {
                   QStringLiteral("EC"), QStringLiteral("P-256"), QStringLiteral("xx"), QStringLiteral("yy") } }
               .toJson()
        << parse(R"({"deviceId":"d1","deviceName":"Laptop","publicKey":{"kty":"EC","crv":"P-256","x":"xx","y":"yy"}})");
    // The audience keeps its port and path unchanged, and the scope is an object of its own with
    // the kind and the terminal id.
    QTest::newRow("ticket request always holds its scope")
        << DirectTicketRequestBody { QStringLiteral("w1"), QStringLiteral("wt1"),
               QStringLiteral("https://w.example:7443/x"),
               DirectTicketScope { QStringLiteral("terminal"), QStringLiteral("t1") } }
               .toJson()
        << parse(
               R"({"workerId":"w1","worktreeId":"wt1","audience":"https://w.example:7443/x","scope":{"kind":"terminal","terminalId":"t1"}})");
    QTest::newRow("repository connection")
        << CreateRepoBody { QStringLiteral("app"), 12, QStringLiteral("r10") }.toJson()
        << parse(R"({"name":"app","githubRepoId":12,"clientRequestId":"r10"})");
    QTest::newRow("worker with cluster")
        << RegisterWorkerBody { QStringLiteral("w"), QStringLiteral("c1"), QStringLiteral("Main"),
               QStringLiteral("r11") }
               .toJson()
        << parse(R"({"name":"w","clusterId":"c1","clusterName":"Main","clientRequestId":"r11"})");
    // The URL is held as a QUrl but written as a string, with its query intact.
    QTest::newRow("preview hand-off")
        << NativePreviewHandoff { QStringLiteral("sid"), QStringLiteral("v"), QStringLiteral("/"), 7,
               QUrl(QStringLiteral("https://p.example/a?b=1")) }
               .toJson()
        << parse(
               R"({"cookieName":"sid","cookieValue":"v","cookiePath":"/","expiresAt":7,"url":"https://p.example/a?b=1"})");
    // The reading side of this rule is in replies_data, where the same record with `protocolName`
    // in place of `protocol` is refused.
    QTest::newRow("preview service writes its protocol as protocol")
        << PreviewServiceInfo { QStringLiteral("p1"), QStringLiteral("wt1"), QStringLiteral("web"),
               QStringLiteral("http"), QStringLiteral("/p"), 5, true }
               .toJson()
        << parse(
               R"({"id":"p1","worktreeId":"wt1","name":"web","protocol":"http","basePath":"/p","expiresAt":5,"websocket":true})");
}

void TestBodies::writtenBodies()
{
    QFETCH(QJsonObject, written);
    QFETCH(QJsonObject, expected);
    // Equality of QJsonObject ignores the order of keys but not their number, so a missing key and
    // an extra one both fail. Nested objects and arrays are compared the same way, with array
    // order counting.
    QCOMPARE(written, expected);
}

void TestBodies::integersAreWrittenWhole()
{
    // The id is 2^53 + 1, the smallest positive whole number a double cannot hold; passing through
    // a double would turn ...993 into ...992. The text is examined, not the JSON object, so that
    // the step from number to digits is tested too.
    const QByteArray text = compactJsonText(
        CreateRepoBody { QStringLiteral("app"), 9'007'199'254'740'993, QStringLiteral("r") }.toJson());
    QVERIFY2(text.contains("\"githubRepoId\":9007199254740993"), text.constData());
}

// The rows above stop at toJson. This test takes a body with a null through the client and the
// network transport, since a null dropped on that way would reach the service as `{}` and clear
// nothing.
void TestBodies::nullClearingBodiesReachTheWire()
{
    FakeService service;
    QVERIFY(service.start());
    // The reply must carry `ok`, because OKResponse refuses an object without it and the request
    // would then count as failed although the body had arrived.
    service.setFallback([](const RecordedRequest&) { return FakeReply::json(QJsonObject { { "ok", true } }); });
    ClientHarness harness;
    const APIClient client = harness.client(service.baseUrl(), std::make_shared<NetworkTransport>());

    // The default body has no prompt set, which is the case that writes null. settle gives back
    // the outcome of the finished request, so the recorded request can be examined afterwards.
    QVERIFY(
        settle(client.request<OKResponse>(QStringLiteral("PUT"), "api/me/prompts/workspace", {}, UpdatePromptBody {}))
            .succeeded());
    QCOMPARE(service.lastRequest().json(), QJsonValue(parse(R"({"prompt":null})")));
    QCOMPARE(service.lastRequest().header("Content-Type"), QByteArray("application/json"));
}

// A key is the kind, a colon and the value, which keeps equal values of different kinds apart.
void TestBodies::taskStartKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("branch") << TaskStart::branch(QStringLiteral("main")).key() << "branch:main";
    // Nothing in the name is escaped, so a key may hold further colons. Here the first one ends
    // the kind and the rest, `a/b:c d`, is the branch.
    QTest::newRow("branch name unescaped") << TaskStart::branch(QStringLiteral("a/b:c d")).key() << "branch:a/b:c d";
    QTest::newRow("pull request") << TaskStart::pullRequest(42).key() << "pullRequest:42";
    // The number is printed with its sign as it stands; making a key does not check its range.
    QTest::newRow("negative pull request number") << TaskStart::pullRequest(-3).key() << "pullRequest:-3";
    QTest::newRow("Linear issue") << TaskStart::linearIssue(QStringLiteral("ENG-1")).key() << "linearIssue:ENG-1";
}

void TestBodies::taskStartKey()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(key, expected);
}

// Most rows begin with an object that reads and change one key of it, so a refusal can be traced
// to that key. When a record gains a required key, its base object here has to gain it too, or the
// refusal rows would pass for the wrong reason.
void TestBodies::replies_data()
{
    // The function that reads is itself a column, which lets a single test body check replies of
    // unrelated types.
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<bool>("readable");

    const QJsonValue worktree = fixture<Worktree>();
    const QJsonValue chat = fixture<Chat>();
    const QJsonValue job = fixture<Job>();
    // Holds what a pull request option must have and leaves out the optional author. The update
    // time has a fraction, which is allowed there but not in `number`.
    const QJsonObject option = parse(
        R"({"number":1,"title":"t","url":"u","headBranch":"h","baseBranch":"b","draft":false,"fromFork":false,"updatedAt":1.5})");
    const QJsonObject issue
        = parse(R"({"id":"i","identifier":"ENG-1","title":"t","url":"u","priority":2,"updatedAt":1})");
    const QJsonObject ticket = parse(R"({"ticketId":"k","ticket":"s","expiresAt":9,"audience":"https://w.example/x",
                                         "workerThumbprint":"tp","scope":{"kind":"terminal","terminalId":"t1"}})");
    // Takes the object by value, so the shared base stays unchanged for later rows. insert
    // replaces a key that already exists, which is how rows swap a good value for a bad one.
    const auto with = [](QJsonObject object, const char* key, const QJsonValue& value) {
        object.insert(QString::fromUtf8(key), value);
        return object;
    };
    // Also works on a copy. Removing a key that is not there does nothing, so a misspelt name
    // would leave the object readable and fail a row that expects a refusal.
    const auto without = [](QJsonObject object, const char* key) {
        object.remove(QString::fromUtf8(key));
        return object;
    };

    // The next row is its counterpart: `ok` must be present, but its value is not judged while
    // reading, so false is still a readable reply.
    QTest::newRow("ok reply without ok") << Reader(reads<OKResponse>) << QJsonValue(QJsonObject()) << false;
    QTest::newRow("ok reply saying false") << Reader(reads<OKResponse>) << QJsonValue(parse(R"({"ok":false})")) << true;
    QTest::newRow("send reply with ok only")
        << Reader(reads<SendMessageResponse>) << QJsonValue(parse(R"({"ok":true})")) << true;
    QTest::newRow("send reply without ok")
        << Reader(reads<SendMessageResponse>) << QJsonValue(parse(R"({"chatId":"c"})")) << false;

    const QJsonObject task { { "worktree", worktree }, { "chat", chat }, { "job", job } };
    QTest::newRow("task reply") << Reader(reads<CreateTaskResponse>) << QJsonValue(with(task, "extra", 1)) << true;
    QTest::newRow("task reply without its job")
        << Reader(reads<CreateTaskResponse>) << QJsonValue(without(task, "job")) << false;
    // For a required record null is no better than a missing key, unlike for optionals, where null
    // reads as absent.
    QTest::newRow("task reply with a null chat")
        << Reader(reads<CreateTaskResponse>) << QJsonValue(with(task, "chat", QJsonValue::Null)) << false;
    // Built on the task reply by adding three keys, so it holds the worktree, the chat and the job
    // as well.
    const QJsonObject handoff
        = with(with(with(task, "sourceChatId", "c0"), "importedEventCount", 12), "transcriptTruncated", false);
    QTest::newRow("hand-off reply") << Reader(reads<HandoffChatResponse>) << QJsonValue(handoff) << true;
    QTest::newRow("hand-off reply without truncation flag")
        << Reader(reads<HandoffChatResponse>) << QJsonValue(without(handoff, "transcriptTruncated")) << false;
    // Taking the worktree out of the task object leaves the chat and the job, which is enough for
    // this reply.
    QTest::newRow("chat reply") << Reader(reads<ChatResponse>) << QJsonValue(without(task, "worktree")) << true;
    QTest::newRow("upload reply") << Reader(reads<UploadAttachmentResponse>)
                                  << QJsonValue(QJsonObject { { "attachment", attachment().toJson() } }) << true;

    QTest::newRow("invitation without email flag")
        << Reader(reads<InviteResponse>)
        << QJsonValue(QJsonObject { { "invite", fixture<Invite>() }, { "token", "t" } }) << true;
    QTest::newRow("registration without token")
        << Reader(reads<WorkerRegistrationResponse>) << QJsonValue(QJsonObject { { "worker", fixture<WorkerInfo>() } })
        << false;
    // The second element is an empty object. One bad element refuses the whole list; it is not
    // skipped, so a caller does not get a shortened list without noticing.
    QTest::newRow("repositories with one bad element")
        << Reader(reads<ReposResponse>)
        << QJsonValue(QJsonObject { { "repos", QJsonArray { fixture<Repo>(), QJsonObject() } } }) << false;

    const QJsonObject device
        = parse(R"({"id":"d","name":"n","enrolledAt":1,"lastSeenAt":2,"revokedAt":null,"current":true})");
    QTest::newRow("device with null revocation") << Reader(reads<NativeDeviceInfo>) << QJsonValue(device) << true;
    QTest::newRow("device without current")
        << Reader(reads<NativeDeviceInfo>) << QJsonValue(without(device, "current")) << false;
    QTest::newRow("ticket") << Reader(reads<DirectTerminalTicket>) << QJsonValue(with(ticket, "extra", true)) << true;
    // The host contains a space and the port lies above 65535, so QUrl does not accept the text as
    // a valid URL.
    QTest::newRow("ticket whose audience is no URL")
        << Reader(reads<DirectTerminalTicket>) << QJsonValue(with(ticket, "audience", "http://exa mple.com:99999"))
        << false;
    // Strings that look like numbers are not converted: "9" is refused where 9 reads.
    QTest::newRow("ticket whose expiry is a string")
        << Reader(reads<DirectTerminalTicket>) << QJsonValue(with(ticket, "expiresAt", "9")) << false;
    QTest::newRow("ticket scope without terminal")
        << Reader(reads<DirectTerminalTicket>) << QJsonValue(with(ticket, "scope", parse(R"({"kind":"terminal"})")))
        << false;
    const QJsonObject preview = parse(
        R"({"id":"p","worktreeId":"w","name":"n","protocol":"http","basePath":"/","expiresAt":1,"websocket":false})");
    QTest::newRow("preview service") << Reader(reads<PreviewServiceInfo>) << QJsonValue(preview) << true;
    QTest::newRow("preview service with protocolName")
        << Reader(reads<PreviewServiceInfo>) << QJsonValue(with(without(preview, "protocol"), "protocolName", "http"))
        << false;

    QTest::newRow("pull request option without author")
        << Reader(reads<RepoPullRequestOption>) << QJsonValue(option) << true;
    QTest::newRow("pull request option without fromFork")
        << Reader(reads<RepoPullRequestOption>) << QJsonValue(without(option, "fromFork")) << false;
    // A fraction is refused, not cut down to 3, which would silently point at another pull
    // request.
    QTest::newRow("pull request number with a fraction")
        << Reader(reads<RepoPullRequestOption>) << QJsonValue(with(option, "number", 3.5)) << false;
    QTest::newRow("update time as a string")
        << Reader(reads<RepoPullRequestOption>) << QJsonValue(with(option, "updatedAt", "1")) << false;
    QTest::newRow("issue with null state")
        << Reader(reads<LinearIssueOption>) << QJsonValue(with(issue, "state", QJsonValue::Null)) << true;
    QTest::newRow("issue state without type")
        << Reader(reads<LinearIssueOption>) << QJsonValue(with(issue, "state", parse(R"({"name":"Todo"})"))) << false;
    QTest::newRow("issues where one lacks its priority")
        << Reader(reads<LinearIssuesResponse>)
        << QJsonValue(
               QJsonObject { { "connected", true }, { "issues", QJsonArray { issue, without(issue, "priority") } } })
        << false;
    // An empty list is a valid answer, with or without a connection; leaving out the `issues` key,
    // as in the next row, is not.
    QTest::newRow("Linear not connected, no issues")
        << Reader(reads<LinearIssuesResponse>) << QJsonValue(parse(R"({"connected":false,"issues":[]})")) << true;
    QTest::newRow("issues reply without issues")
        << Reader(reads<LinearIssuesResponse>) << QJsonValue(parse(R"({"connected":true})")) << false;
    QTest::newRow("no branches") << Reader(reads<RepoBranchesResponse>)
                                 << QJsonValue(parse(R"({"branches":[],"defaultBranch":"main"})")) << true;
    QTest::newRow("session binding") << Reader(reads<NativeSessionBindingResponse>)
                                     << QJsonValue(parse(R"({"sessionBinding":"ab"})")) << true;
    QTest::newRow("enrolment reply without thumbprint")
        << Reader(reads<EnrollDeviceProofResponse>) << QJsonValue(parse(R"({"deviceId":"d"})")) << false;
}

void TestBodies::replies()
{
    QFETCH(Reader, reader);
    QFETCH(QJsonValue, json);
    QFETCH(bool, readable);
    QCOMPARE(reader(json), readable);
}

void TestBodies::readingIgnoresNullOptionalsAndExtraKeys()
{
    // Compares two whole records, so null optionals must leave exactly the same state as absent
    // ones, and the unknown key `x` must leave no trace.
    QCOMPARE(SendMessageResponse::fromJson(parse(R"({"ok":true,"chatId":null,"reprovisioned":null,"x":1})")),
        SendMessageResponse::fromJson(parse(R"({"ok":true})")));
    const auto option = RepoPullRequestOption::fromJson(parse(
        R"({"number":1,"title":"t","url":"u","headBranch":"h","baseBranch":"b","draft":false,"fromFork":false,"updatedAt":1700000000000})"));
    // 1700000000000 is too large for 32 bits but well below 2^53, so a double holds it exactly and
    // the comparison may be strict.
    QCOMPARE(option.updatedAt, 1700000000000.0);
    QCOMPARE(option.author, std::nullopt);
    const auto ticket = DirectTerminalTicket::fromJson(
        parse(R"({"ticketId":"k","ticket":"s","expiresAt":9,"audience":"https://w.example:7443/t",
                                                                 "workerThumbprint":"tp","scope":{"kind":"terminal","terminalId":"t1"}})"));
    QCOMPARE(ticket.audience, QUrl(QStringLiteral("https://w.example:7443/t")));
    // Writes the audience back after it has been held as a QUrl: the text must be the one that was
    // read, port and path included.
    QCOMPARE(ticket.toJson().value("audience").toString(), QStringLiteral("https://w.example:7443/t"));
}

// Equality and identity answer different questions here: equality sees a change in any of the
// fields tried, while id() stays the same when the title changes.
void TestBodies::equalityAndIdentity()
{
    const auto option = RepoPullRequestOption::fromJson(parse(
        R"({"number":5,"title":"t","url":"u","headBranch":"h","baseBranch":"b","draft":false,"fromFork":false,"updatedAt":1})"));
    RepoPullRequestOption later = option;
    later.updatedAt = 2;
    QVERIFY(!(option == later));
    RepoPullRequestOption retitled = option;
    retitled.title = QStringLiteral("other");
    QVERIFY(!(option == retitled));
    QCOMPARE(option.id(), retitled.id());
    RepoPullRequestOption withAuthor = option;
    withAuthor.author = QString();
    QVERIFY(!(option == withAuthor)); // an absent author differs from any present one

    QCOMPARE(TaskStart::pullRequest(42), TaskStart::pullRequest(42));
    // Equal values must hash alike, or a lookup in a QHash or QSet could miss an entry that is
    // there.
    QCOMPARE(qHash(TaskStart::pullRequest(42)), qHash(TaskStart::pullRequest(42)));
    // The same text under two kinds must stay unequal; comparing the text alone would take a
    // branch named 42 for an issue.
    QVERIFY(!(TaskStart::branch(QStringLiteral("42")) == TaskStart::linearIssue(QStringLiteral("42"))));
}

// The first value is fixed at "c1" in the test itself, so a row gives the second value and what
// should come back. Absent, empty and equal to "c1" give nothing; "c2" comes back as it is.
void TestBodies::differingNonEmpty_data()
{
    QTest::addColumn<std::optional<QString>>("second");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>();
    QTest::newRow("the same chat") << std::optional<QString>(QStringLiteral("c1")) << std::optional<QString>();
    QTest::newRow("another chat") << std::optional<QString>(QStringLiteral("c2"))
                                  << std::optional<QString>(QStringLiteral("c2"));
}

void TestBodies::differingNonEmpty()
{
    QFETCH(std::optional<QString>, second);
    QFETCH(std::optional<QString>, expected);
    // The namespace has to be spelled out: inside this class the plain name would find the test
    // slot of the same name, which takes no arguments, and the call would not compile.
    QCOMPARE(zelmor::differingNonEmpty(QStringLiteral("c1"), second), expected);
}

ZELMOR_REGISTER_GUILESS_TEST(TestBodies)
#include "tst_Bodies.moc"
