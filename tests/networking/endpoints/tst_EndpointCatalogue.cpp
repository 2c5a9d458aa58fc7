// Every endpoint operation of the REST client against the fake service: the
// method, path, query, body and time-out it sends, and what it makes of the
// reply.

#include "EndpointRecordSamples.h"
#include "EndpointTestSupport.h"
#include "TestRegistry.h"
#include "core/CancellableSleep.h"
#include "models/MeResponse.h"
#include "models/RegisteredDeviceResponse.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"
#include "networking/TaskBodies.h"
#include "tst_Endpoints.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// What an operation returned, as JSON: undefined for nothing, null for none.
template <typename T> QCoro::Task<QJsonValue> resultJson(QCoro::Task<T> task)
{
    // The task is taken by value, so it lives in this coroutine until the result is there. An
    // exception from the operation passes through the co_await into the returned task, where the
    // test picks it up as the outcome's error.
    const T value = co_await std::move(task);
    co_return encodeJson(value);
}

// More specialised than the overload above, so overload resolution picks it whenever the operation
// returns an optional. An empty optional becomes a JSON null, which stays distinct from the
// Undefined of an operation that returns nothing.
template <typename T> QCoro::Task<QJsonValue> resultJson(QCoro::Task<std::optional<T>> task)
{
    const std::optional<T> value = co_await std::move(task);
    co_return value ? encodeJson(*value) : QJsonValue(QJsonValue::Null);
}

// Takes the operations without a value; the general template could not, since it would have to
// declare a variable of type void. Undefined is also the default of EndpointCase::result, so rows
// for such operations can leave the result out.
QCoro::Task<QJsonValue> resultJson(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return QJsonValue(QJsonValue::Undefined);
}

// A reply of type `T` that its reader accepts.
template <typename T> QJsonObject sample()
{
    // Writes a default-constructed record, so the text follows the model when fields are added. It
    // needs a default constructor, and the default values have to pass the reader of the same
    // type.
    return T {}.toJson();
}

// The JSON of `json` read as `T`: what an operation that returns the reply
// whole must give back.
template <typename T> QJsonValue decoded(const QJsonValue& json)
{
    // Reading and writing again applies the same conversions that resultJson and the client apply
    // to the real reply. Keys that the model does not keep and defaults that it fills in therefore
    // appear equally on both sides and cause no difference.
    return encodeJson(decodeJson<T>(json));
}

// Several operations answer with this single flag. Rows use it with false as well as true, to show
// that the value of the flag does not decide between success and failure.
QJsonObject okJson(bool ok)
{
    return QJsonObject { { QStringLiteral("ok"), ok } };
}

// One row of the table: what to call, what has to be sent, what the service answers and what has
// to come out. Rows fill it by position in braces, so a new member belongs at the end, with a
// default; inserted further up it would shift the values of the existing rows.
struct EndpointCase {
    // Runs after the data function has returned, so a row's lambda has to capture request bodies
    // and texts by value, not by reference.
    std::function<QCoro::Task<QJsonValue>(const APIClient&)> call;
    QByteArray method;
    // Compared byte for byte with the undecoded path, so percent-encoding counts: %2F and a plain
    // slash are different here.
    QByteArray path; // as sent
    // Compared as raw text as well, so the order of the parameters is part of the expectation.
    QByteArray query; // as sent, without "?"
    // An empty pair of braces in a row means no body at all. A body that is an empty object would
    // have to be given as a QJsonObject.
    std::optional<QJsonValue> body; // none: no body and no "Content-Type"
    // In seconds, as the transport was handed it. Rows that give a later member by position have
    // to repeat the 35, because positional values cannot skip one.
    double timeout = 35;
    // An empty object is enough for operations that need nothing from the reply. Operations that
    // require a key fail on it with a decoding error, which some rows use.
    FakeReply reply = FakeReply::json(QJsonObject {});
    // Compared only when the call succeeds. Rows that expect an error pass empty braces here,
    // which gives a null and not Undefined; that has no effect, since catalogue() skips the
    // comparison for them.
    QJsonValue result = QJsonValue(QJsonValue::Undefined);
    // The text that describe() makes of the error, for example "http 503 Busy -", where the dash
    // stands for a reply without an error code.
    QString error = QStringLiteral("none");
    // Zero is for calls that have to fail before anything is sent; catalogue() then stops after
    // the count and does not look at the request fields of the row.
    int requests = 1; // how many reach the service
    bool deviceProof = false; // whether the client holds a device proof
};

// Taking the record by reference to const lets the callers write a row as a plain braced list,
// which is converted here. QTest::newRow needs a current table with a column of exactly this type,
// so addColumn has to come first.
void addCase(const char* name, const EndpointCase& endpoint)
{
    QTest::newRow(name) << endpoint;
}

} // namespace

// Lets Qt Test store the record in a column and hand it back through QFETCH. The macro specialises
// a Qt template, so it has to stand at global scope, outside the anonymous namespace that holds
// the type.
Q_DECLARE_METATYPE(EndpointCase)

void TestEndpoints::catalogue_data()
{
    // The type and the name have to match the QFETCH in catalogue(); a different name would only
    // be noticed when the test runs.
    QTest::addColumn<EndpointCase>("endpoint");

    // Account and device

    {
        // 16 digits repeated four times give the 64 characters that the operation accepts.
        const QString binding = QStringLiteral("0123456789abcdef").repeated(4);
        // The five rows differ only in the text of the binding and in the outcome. The reply is
        // well-formed JSON with the key present in each of them, so the refusals below are
        // invalidResponse, raised by a check of the text, and not decoding.
        const auto bindingCase = [](const QString& text, const QJsonValue& result, const QString& error) {
            return EndpointCase { [](const APIClient& api) { return resultJson(api.fetchDeviceProofSessionBinding()); },
                "GET", "/api/native/device-proof/session", "", {}, 35,
                FakeReply::json(QJsonObject { { "sessionBinding", text } }), result, error };
        };
        addCase("fetchDeviceProofSessionBinding, 64 lower-case hex digits", bindingCase(binding, binding, "none"));
        // Replacing the first character keeps the length at 64, so the upper-case letter is the
        // only thing that can cause the refusal.
        addCase("fetchDeviceProofSessionBinding, an upper-case digit",
            bindingCase(QStringLiteral("A") + binding.mid(1), {}, "invalidResponse"));
        // One digit short and, in the next row, one too many: the length has to be exactly 64, not
        // at least or at most.
        addCase("fetchDeviceProofSessionBinding, 63 digits", bindingCase(binding.left(63), {}, "invalidResponse"));
        addCase("fetchDeviceProofSessionBinding, 65 digits", bindingCase(binding + "0", {}, "invalidResponse"));
        addCase("fetchDeviceProofSessionBinding, empty", bindingCase(QString(), {}, "invalidResponse"));
    }
    {
        // This is the body expected from the client, so it has to match the device id, name and
        // public key that FakeDeviceProof supplies.
        const QJsonObject enrolment { { "deviceId", "device-1" }, { "deviceName", "Test Computer" },
            { "publicKey", QJsonObject { { "kty", "EC" }, { "crv", "P-256" }, { "x", "x" }, { "y", "y" } } } };
        EndpointCase enrol { [](const APIClient& api) { return resultJson(api.enrollDeviceProof()); }, "POST",
            "/api/native/device-proof/enroll", "", enrolment, 35,
            FakeReply::json(QJsonObject { { "deviceId", "device-1" }, { "thumbprint", "any" } }) };
        // Makes catalogue() put a FakeDeviceProof into the fixture; enrolment takes the device's
        // details from it.
        enrol.deviceProof = true;
        addCase("enrollDeviceProof, the reply names this device", enrol);
        // The record is changed in place from row to row, and each addCase stores a copy, so the
        // order of these assignments matters. Here the request is the same as before and still
        // goes out once; the call fails because the reply says device-2 while device-1 was sent.
        enrol.reply = FakeReply::json(QJsonObject { { "deviceId", "device-2" }, { "thumbprint", "any" } });
        enrol.error = QStringLiteral("invalidResponse");
        addCase("enrollDeviceProof, the reply names another device", enrol);
        enrol.deviceProof = false;
        enrol.error = QStringLiteral("missingCredentials");
        // Without a proof there is nothing to enrol, and the call ends before the transport is
        // used. The reply, the path and the body left over from the rows above are not looked at.
        enrol.requests = 0;
        addCase("enrollDeviceProof without a device proof sends nothing", enrol);
    }
    {
        const QJsonObject preferences = sample<UserPreferences>();
        // An unset preference travels as an explicit null. Leaving the key out would give a
        // different JSON object and fail the comparison. The reply wraps the record in a
        // preferences key, and the operation returns what is inside it.
        addCase("updatePreferences with nothing set: three nulls",
            { [](const APIClient& api) { return resultJson(api.updatePreferences(UpdateUserPreferencesBody {})); },
                "PUT", "/api/me/preferences", "",
                QJsonObject { { "defaultProviderId", QJsonValue::Null }, { "defaultModel", QJsonValue::Null },
                    { "defaultReasoningEffort", QJsonValue::Null } },
                35, FakeReply::json(QJsonObject { { "preferences", preferences } }),
                decoded<UserPreferences>(preferences) });
        const QJsonObject shortcuts = sample<KeyboardShortcutPreferences>();
        // The map becomes an object keyed by command, and the modifiers become an array of names.
        // The key and the modifier in the call and in the expected body have to be changed
        // together.
        addCase("updateKeyboardShortcuts sends the bindings by command",
            { [](const APIClient& api) {
                 return resultJson(api.updateKeyboardShortcuts({ { "zelmorapp.newChat",
                     ZelmorShortcutBinding { "n", { ZelmorShortcutBinding::Modifier::command } } } }));
             },
                "PUT", "/api/me/keyboard-shortcuts", "",
                QJsonObject { { "bindings",
                    QJsonObject { { "zelmorapp.newChat",
                        QJsonObject { { "key", "n" }, { "modifiers", QJsonArray { "command" } } } } } } },
                35, FakeReply::json(QJsonObject { { "keyboardShortcuts", shortcuts } }),
                decoded<KeyboardShortcutPreferences>(shortcuts) });
    }

    // A 204 without any body counts as success, because the operation has nothing to read from it.
    // The next row shows that an empty object is accepted just the same.
    addCase("revokeNativeDevice, empty reply",
        { [](const APIClient& api) { return resultJson(api.revokeNativeDevice("d1")); }, "DELETE",
            "/api/native/devices/d1", "", {}, 35, FakeReply::empty(204) });
    addCase("deleteDirectTicket, reply {}",
        { [](const APIClient& api) { return resultJson(api.deleteDirectTicket("t1")); }, "DELETE",
            "/api/direct/tickets/t1", "", {}, 35, FakeReply::json(QJsonObject {}) });
    {
        QJsonObject preferences = sample<UserPreferences>();
        // Gives the reply a value that a default record does not have, so an operation that
        // returned default preferences in place of the received ones would fail the comparison.
        preferences.insert(QStringLiteral("defaultModel"), QStringLiteral("large"));
        addCase("fetchPreferences returns the preferences",
            { [](const APIClient& api) { return resultJson(api.fetchPreferences()); }, "GET", "/api/me/preferences", "",
                {}, 35, FakeReply::json(QJsonObject { { "preferences", preferences } }),
                decoded<UserPreferences>(preferences) });
    }
    {
        const QJsonObject reply = sample<PromptSettingsResponse>();
        // The repository argument is optional; without it the query is empty, not a repoId with an
        // empty value.
        addCase("fetchPromptSettings without a repository",
            { [](const APIClient& api) { return resultJson(api.fetchPromptSettings("o1")); }, "GET",
                "/api/orgs/o1/prompts", "", {}, 35, FakeReply::json(reply), decoded<PromptSettingsResponse>(reply) });
        // The plus in the id has to arrive as %2B, since many services read a bare plus in a query
        // as a space.
        addCase("fetchPromptSettings for a repository",
            { [](const APIClient& api) { return resultJson(api.fetchPromptSettings("o1", QStringLiteral("r+1"))); },
                "GET", "/api/orgs/o1/prompts", "repoId=r%2B1", {}, 35, FakeReply::json(reply),
                decoded<PromptSettingsResponse>(reply) });
    }

    // Chats, events and messages

    {
        // The call sends an empty title and the service answers with another one. The result has
        // to be the answer, so the client may not echo what it sent.
        QJsonObject chat = sample<Chat>();
        chat.insert(QStringLiteral("title"), QStringLiteral("Named by the service"));
        addCase("renameChat returns the chat the service sent back",
            { [](const APIClient& api) { return resultJson(api.renameChat("c1", "")); }, "PATCH", "/api/chats/c1", "",
                QJsonObject { { "title", "" } }, 35, FakeReply::json(QJsonObject { { "chat", chat } }),
                decoded<Chat>(chat) });
    }
    // The operation needs the ok key in the reply but does not act on its value, so false ends as
    // normally as true would. The result stays Undefined because nothing is returned to the
    // caller.
    addCase("cancelChat, ok false is a success",
        { [](const APIClient& api) { return resultJson(api.cancelChat("c1", "j1")); }, "POST", "/api/chats/c1/cancel",
            "", QJsonObject { { "jobId", "j1" } }, 35, FakeReply::json(okJson(false)) });
    // Unlike the operations that take an empty reply, this one reads an object with ok. A 200 with
    // no body therefore fails as decoding, even though the status says success.
    addCase("cancelChat, an empty 2xx reply lacks ok",
        { [](const APIClient& api) { return resultJson(api.cancelChat("c1", "j1")); }, "POST", "/api/chats/c1/cancel",
            "", QJsonObject { { "jobId", "j1" } }, 35, FakeReply::empty(200), {}, "decoding" });
    addCase("reviseMessage",
        { [](const APIClient& api) { return resultJson(api.reviseMessage("c1", "t1", "New text")); }, "PATCH",
            "/api/chats/c1/turns/t1/message", "", QJsonObject { { "text", "New text" } }, 35,
            FakeReply::json(okJson(true)) });

    {
        const QJsonObject detail = sample<ChatDetailResponse>();
        addCase("fetchChatDetail",
            { [](const APIClient& api) { return resultJson(api.fetchChatDetail("c1")); }, "GET", "/api/chats/c1", "",
                {}, 35, FakeReply::json(detail), decoded<ChatDetailResponse>(detail) });
        // One default page serves the four rows that follow, because they differ in the query and
        // not in how the reply is read.
        const QJsonObject page = sample<ChatEventsPage>();
        // The expected query is raw text, so limit before afterSeq would fail although a service
        // might treat both alike.
        addCase("fetchEventsAfter: afterSeq, then limit",
            { [](const APIClient& api) { return resultJson(api.fetchEventsAfter("c1", 42, 1000)); }, "GET",
                "/api/chats/c1/events", "afterSeq=42&limit=1000", {}, 35, FakeReply::json(page),
                decoded<ChatEventsPage>(page) });
        addCase("fetchEventsTail: tailTurns alone",
            { [](const APIClient& api) { return resultJson(api.fetchEventsTail("c1", 10)); }, "GET",
                "/api/chats/c1/events", "tailTurns=10", {}, 35, FakeReply::json(page), decoded<ChatEventsPage>(page) });
        // A sequence number of 0 is a real value and has to be sent; treating it as not given
        // would drop beforeSeq from the query.
        addCase("fetchEventsBefore: beforeSeq, then turns",
            { [](const APIClient& api) { return resultJson(api.fetchEventsBefore("c1", 0, 20)); }, "GET",
                "/api/chats/c1/events", "beforeSeq=0&turns=20", {}, 35, FakeReply::json(page),
                decoded<ChatEventsPage>(page) });
        // The number goes out as it was passed: -5 is neither clamped to 0 nor percent-encoded.
        addCase("fetchEventsBefore keeps a minus sign",
            { [](const APIClient& api) { return resultJson(api.fetchEventsBefore("c1", -5, 20)); }, "GET",
                "/api/chats/c1/events", "beforeSeq=-5&turns=20", {}, 35, FakeReply::json(page),
                decoded<ChatEventsPage>(page) });
    }
    // Follows the rule of cancelChat: ok has to be present, but false is no failure. The next row
    // takes the key away with an empty body and gets a decoding error.
    addCase("withdrawMessage, ok false is a success",
        { [](const APIClient& api) { return resultJson(api.withdrawMessage("c1", "t1")); }, "DELETE",
            "/api/chats/c1/turns/t1/message", "", {}, 35, FakeReply::json(okJson(false)) });
    addCase("withdrawMessage, empty 2xx reply lacks ok",
        { [](const APIClient& api) { return resultJson(api.withdrawMessage("c1", "t1")); }, "DELETE",
            "/api/chats/c1/turns/t1/message", "", {}, 35, FakeReply::empty(200), {}, "decoding" });
    // A POST without a body also has to go out without a Content-Type header; catalogue() checks
    // both when the row gives no body.
    addCase("sendMessageNow posts without a body",
        { [](const APIClient& api) { return resultJson(api.sendMessageNow("c1", "t1")); }, "POST",
            "/api/chats/c1/turns/t1/send-now", "", {}, 35, FakeReply::json(okJson(true)) });

    // Worktrees, snapshots and files

    {
        const QJsonObject mutation = sample<WorktreeMutationResponse>();
        // The expected body has the name as its only key, so an additional field, even a null one,
        // would fail the comparison.
        addCase("renameWorktree sends the name alone",
            { [](const APIClient& api) { return resultJson(api.renameWorktree("w1", "feature")); }, "PATCH",
                "/api/worktrees/w1", "", QJsonObject { { "name", "feature" } }, 35, FakeReply::json(mutation),
                decoded<WorktreeMutationResponse>(mutation) });
        const QJsonObject discarded { { "discarded", 2 } };
        // The time-out is 150 seconds in place of the usual 35. The key given by the caller
        // travels in the body as clientRequestId, which lets a repeated request be recognised as
        // the same one.
        addCase("discardChanges: 150 s, paths and key",
            { [](const APIClient& api) {
                 return resultJson(api.discardChanges("w1", { "a.txt", "b/c.txt" }, "key-1"));
             },
                "POST", "/api/worktrees/w1/discard", "",
                QJsonObject { { "paths", QJsonArray { "a.txt", "b/c.txt" } }, { "clientRequestId", "key-1" } }, 150,
                FakeReply::json(discarded), decoded<DiscardChangesResponse>(discarded) });
    }

    {
        const QJsonObject detail = sample<WorktreeDetailResponse>();
        addCase("fetchWorktreeDetail",
            { [](const APIClient& api) { return resultJson(api.fetchWorktreeDetail("w1")); }, "GET",
                "/api/worktrees/w1", "", {}, 35, FakeReply::json(detail), decoded<WorktreeDetailResponse>(detail) });
        // Archiving and restoring answer with the same kind of record, so both rows share this
        // one; they differ in the last segment of the path.
        const QJsonObject mutation = sample<WorktreeMutationResponse>();
        addCase("archiveWorktree posts without a body",
            { [](const APIClient& api) { return resultJson(api.archiveWorktree("w1")); }, "POST",
                "/api/worktrees/w1/archive", "", {}, 35, FakeReply::json(mutation),
                decoded<WorktreeMutationResponse>(mutation) });
        addCase("restoreWorktree posts without a body",
            { [](const APIClient& api) { return resultJson(api.restoreWorktree("w1")); }, "POST",
                "/api/worktrees/w1/restore", "", {}, 35, FakeReply::json(mutation),
                decoded<WorktreeMutationResponse>(mutation) });
    }
    {
        // These three rows set apart what can come back with a 200: a record, the JSON literal
        // null and no text at all.
        const QJsonObject summary = sample<SnapshotSummary>();
        addCase("fetchSnapshotSummary, a summary",
            { [](const APIClient& api) { return resultJson(api.fetchSnapshotSummary("w1")); }, "GET",
                "/api/worktrees/w1/snapshot", "view=summary", {}, 35, FakeReply::json(summary),
                decoded<SnapshotSummary>(summary) });
        // The literal null is a valid answer and gives an empty optional, which resultJson turns
        // into a JSON null.
        addCase("fetchSnapshotSummary, null is no snapshot",
            { [](const APIClient& api) { return resultJson(api.fetchSnapshotSummary("w1")); }, "GET",
                "/api/worktrees/w1/snapshot", "view=summary", {}, 35, FakeReply::text("null", 200, "application/json"),
                QJsonValue(QJsonValue::Null) });
        // An empty body is not JSON, so it may not pass for the absence of a snapshot; the caller
        // gets a decoding error.
        addCase("fetchSnapshotSummary, an empty body does not read",
            { [](const APIClient& api) { return resultJson(api.fetchSnapshotSummary("w1")); }, "GET",
                "/api/worktrees/w1/snapshot", "view=summary", {}, 35, FakeReply::empty(200), {}, "decoding" });
    }
    {
        const QJsonObject diff = sample<SnapshotDiffResponse>();
        // In the value of path the slash becomes %2F and the space %20, so src/a b.txt is sent as
        // src%2Fa%20b.txt. The path comes first and the scope second, which the raw comparison
        // enforces.
        addCase("fetchSnapshotDiff of the branch: path before scope",
            { [](const APIClient& api) {
                 return resultJson(api.fetchSnapshotDiff("s1", "src/a b.txt", SnapshotDiffScope::branch));
             },
                "GET", "/api/snapshots/s1/diff", "path=src%2Fa%20b.txt&scope=branch", {}, 35, FakeReply::json(diff),
                decoded<SnapshotDiffResponse>(diff) });
        addCase("fetchSnapshotDiff of the changes",
            { [](const APIClient& api) {
                 return resultJson(api.fetchSnapshotDiff("s1", "main.c", SnapshotDiffScope::changes));
             },
                "GET", "/api/snapshots/s1/diff", "path=main.c&scope=changes", {}, 35, FakeReply::json(diff),
                decoded<SnapshotDiffResponse>(diff) });
        const QJsonObject paths { { "paths", QJsonArray { "a.txt", "b/c.txt" } } };
        addCase("fetchSnapshotPaths",
            { [](const APIClient& api) { return resultJson(api.fetchSnapshotPaths("s1")); }, "GET",
                "/api/snapshots/s1/paths", "", {}, 35, FakeReply::json(paths), decoded<SnapshotPathsResponse>(paths) });
    }
    {
        // Parsed from the shared text and not taken from sample(), so the reply has real values
        // under its keys.
        const QJsonValue ticket = parseJsonText(samples::ticket);
        // The escape %20 in the audience has to survive: decoding it to a space would change the
        // text that names the address. The audience in the reply has no query while the one sent
        // does, so this call also shows that the two are not required to be equal.
        addCase("requestLocalSessionTicket sends the audience as its absolute text",
            { [](const APIClient& api) {
                 return resultJson(api.requestLocalSessionTicket(
                     "k1", QUrl(QStringLiteral("ws://127.0.0.1:7777/api/local?x=a%20b"))));
             },
                "POST", "/api/direct/local-session", "",
                QJsonObject { { "workerId", "k1" }, { "audience", "ws://127.0.0.1:7777/api/local?x=a%20b" } }, 35,
                FakeReply::json(ticket), decoded<LocalSessionTicketResponse>(ticket) });
        // The reply holds a ticket, an expiry and an audience but no workerThumbprint. The key is
        // required, so the call fails in place of returning a ticket with a blank one.
        addCase("requestLocalSessionTicket, a reply without the thumbprint",
            { [](const APIClient& api) {
                 return resultJson(api.requestLocalSessionTicket("k1", QUrl(QStringLiteral("ws://127.0.0.1:1/"))));
             },
                "POST", "/api/direct/local-session", "",
                QJsonObject { { "workerId", "k1" }, { "audience", "ws://127.0.0.1:1/" } }, 35,
                FakeReply::json(parseJsonText(R"({"ticket":"t","expiresAt":1,"audience":"a"})")), {}, "decoding" });
    }
    {
        QJsonObject file = sample<FileContentResponse>();
        // An error reported inside a 200 reply is part of the record. The operation hands it to
        // the caller and does not throw, so callers have to look at the field themselves.
        file.insert(QStringLiteral("error"), QStringLiteral("File is too large"));
        addCase("fetchFile returns a reply that reports an error",
            { [](const APIClient& api) { return resultJson(api.fetchFile("w1", "docs/C++ notes.md")); }, "GET",
                "/api/worktrees/w1/file", "path=docs%2FC%2B%2B%20notes.md", {}, 35, FakeReply::json(file),
                decoded<FileContentResponse>(file) });
        const QJsonObject listing = sample<DirectoryListingResponse>();
        addCase("fetchDirectory",
            { [](const APIClient& api) { return resultJson(api.fetchDirectory("w1", "src")); }, "GET",
                "/api/worktrees/w1/dir", "path=src", {}, 35, FakeReply::json(listing),
                decoded<DirectoryListingResponse>(listing) });
    }

    // Repositories, workers and task sources

    {
        const QJsonObject repos = sample<ReposResponse>();
        addCase("fetchRepos",
            { [](const APIClient& api) { return resultJson(api.fetchRepos("o1")); }, "GET", "/api/orgs/o1/repos", "",
                {}, 35, FakeReply::json(repos), decoded<ReposResponse>(repos) });
        // The list is sent as given, with r2 twice. Removing duplicates or sorting is not done on
        // the client.
        addCase("reorderRepos keeps the order and duplicates",
            { [](const APIClient& api) {
                 return resultJson(api.reorderRepos("o1", { "r2", "r1", "r2" }));
             },
                "PUT", "/api/orgs/o1/repos/order", "", QJsonObject { { "repoIds", QJsonArray { "r2", "r1", "r2" } } },
                35, FakeReply::json(repos), decoded<ReposResponse>(repos) });
        const QJsonObject repo = sample<RepoResponse>();
        // An absent merge method is sent as null, so the key is in the body in both rows.
        addCase("updateRepoWorkflowSettings without a merge method sends null",
            { [](const APIClient& api) { return resultJson(api.updateRepoWorkflowSettings("o1", "r1", std::nullopt)); },
                "PUT", "/api/orgs/o1/repos/r1/settings", "", QJsonObject { { "mergeMethod", QJsonValue::Null } }, 35,
                FakeReply::json(repo), decoded<RepoResponse>(repo) });
        addCase("updateRepoWorkflowSettings with squash",
            { [](const APIClient& api) {
                 return resultJson(api.updateRepoWorkflowSettings("o1", "r1", PullRequestMergeMethod::squash));
             },
                "PUT", "/api/orgs/o1/repos/r1/settings", "", QJsonObject { { "mergeMethod", "squash" } }, 35,
                FakeReply::json(repo), decoded<RepoResponse>(repo) });
        // Makes a row from a full repository name and the short name expected in the body. The id
        // 3000000123 is above 2147483647, the largest signed 32-bit number, so it would be damaged
        // if it passed through an int on its way into the JSON.
        const auto createRepoCase = [repo](const QString& fullName, const QString& name) {
            return EndpointCase { [fullName](const APIClient& api) {
                                     GitHubRepoOption option;
                                     option.githubRepoId = 3'000'000'123;
                                     option.fullName = fullName;
                                     return resultJson(api.createRepo("o1", option, "key-1"));
                                 },
                "POST", "/api/orgs/o1/repos", "",
                QJsonObject {
                    { "name", name }, { "githubRepoId", qint64(3'000'000'123) }, { "clientRequestId", "key-1" } },
                35, FakeReply::json(repo), decoded<RepoResponse>(repo) };
        };
        // The name is the last part between slashes: octo/widgets gives widgets.
        addCase("createRepo: owner and name give the name", createRepoCase("octo/widgets", "widgets"));
        addCase("createRepo: a name without a slash stays whole", createRepoCase("widgets", "widgets"));
        // Empty parts do not count, so the text after the final slash is passed over and widgets
        // is found again.
        addCase("createRepo: a trailing slash is skipped", createRepoCase("octo/widgets/", "widgets"));
        addCase("createRepo: an empty full name gives an empty name", createRepoCase("", ""));
        // With slashes only there is no non-empty part to take, and the whole text is used as the
        // name.
        addCase("createRepo: slashes only stay whole", createRepoCase("//", "//"));
        const QJsonObject worktrees = sample<WorktreesResponse>();
        addCase("fetchWorktrees",
            { [](const APIClient& api) { return resultJson(api.fetchWorktrees("r1")); }, "GET",
                "/api/repos/r1/worktrees", "", {}, 35, FakeReply::json(worktrees),
                decoded<WorktreesResponse>(worktrees) });
        const QJsonObject branches { { "branches", QJsonArray { "main", "dev" } }, { "defaultBranch", "main" } };
        addCase("fetchBranches",
            { [](const APIClient& api) { return resultJson(api.fetchBranches("r1")); }, "GET", "/api/repos/r1/branches",
                "", {}, 35, FakeReply::json(branches), decoded<RepoBranchesResponse>(branches) });
        const QJsonObject pulls = sample<RepoPullRequestsResponse>();
        addCase("fetchRepoPullRequests",
            { [](const APIClient& api) { return resultJson(api.fetchRepoPullRequests("r1")); }, "GET",
                "/api/repos/r1/pull-requests", "", {}, 35, FakeReply::json(pulls),
                decoded<RepoPullRequestsResponse>(pulls) });
        const QJsonObject issues = sample<LinearIssuesResponse>();
        // Pairs a search text with the raw query it has to produce. The text is captured by value
        // because the call runs long after this function has returned.
        const auto linearCase = [issues](std::optional<QString> text, const QByteArray& query) {
            return EndpointCase { [text](
                                      const APIClient& api) { return resultJson(api.fetchLinearIssues("o1", text)); },
                "GET", "/api/orgs/o1/linear/issues", query, {}, 35, FakeReply::json(issues),
                decoded<LinearIssuesResponse>(issues) };
        };
        addCase("fetchLinearIssues without a search", linearCase(std::nullopt, ""));
        // Trimming leaves nothing here, and the parameter is then dropped altogether, as if no
        // search had been given; a query of the form query= would fail the row.
        addCase("fetchLinearIssues with white space only", linearCase(QStringLiteral(" \n\t "), ""));
        // White space is removed at the ends only: the line break goes, while the space between
        // the words stays and becomes %20.
        addCase("fetchLinearIssues trims the search", linearCase(QStringLiteral(" fix login\n"), "query=fix%20login"));
        addCase("fetchLinearIssues sends a plus as %2B", linearCase(QStringLiteral("C++"), "query=C%2B%2B"));
        const QJsonObject workers = sample<WorkersResponse>();
        addCase("fetchWorkers",
            { [](const APIClient& api) { return resultJson(api.fetchWorkers("o1")); }, "GET", "/api/orgs/o1/workers",
                "", {}, 35, FakeReply::json(workers), decoded<WorkersResponse>(workers) });
    }

    // Like the other operations without a result, this accepts a 204 with no body; the row after
    // it does the same with an empty object.
    addCase("refreshWorkerUsage, empty reply",
        { [](const APIClient& api) { return resultJson(api.refreshWorkerUsage("o1", "k1")); }, "POST",
            "/api/orgs/o1/workers/k1/usage/refresh", "", {}, 35, FakeReply::empty(204) });
    addCase("deleteWorker, reply {}",
        { [](const APIClient& api) { return resultJson(api.deleteWorker("o1", "k1")); }, "DELETE",
            "/api/orgs/o1/workers/k1", "", {}, 35, FakeReply::json(QJsonObject {}) });
    {
        const QJsonObject status = sample<GitHubStatusResponse>();
        // The client parameter is fixed by the operation; the call has no argument for it, so it
        // cannot be left out by mistake.
        addCase("fetchGitHubStatus always says it is the native client",
            { [](const APIClient& api) { return resultJson(api.fetchGitHubStatus("o1")); }, "GET",
                "/api/orgs/o1/github", "client=native", {}, 35, FakeReply::json(status),
                decoded<GitHubStatusResponse>(status) });
        const QJsonObject repos { { "repos", QJsonArray { sample<GitHubRepoOption>() } } };
        addCase("fetchGitHubRepos",
            { [](const APIClient& api) { return resultJson(api.fetchGitHubRepos("o1")); }, "GET",
                "/api/orgs/o1/github/repos", "", {}, 35, FakeReply::json(repos), decoded<GitHubReposResponse>(repos) });
    }

    // Automations

    {
        // The replies are spliced together as text and then parsed. The samples are bare objects,
        // so the key around them and the list brackets have to be supplied here.
        const QJsonValue one = parseJsonText(R"({"automation":)" + samples::automation + "}");
        // Holds a run with its optional keys and one without them, so both shapes have to be
        // readable within one list.
        const QJsonValue runs = parseJsonText(R"({"runs":[)" + samples::run + "," + samples::minimalRun + "]}");
        const QJsonValue list = parseJsonText(R"({"automations":[)" + samples::minimalAutomation + "]}");
        const QJsonValue options = parseJsonText(R"({"teams":[)" + samples::team + "]}");
        // The switch called enabled is not set here, yet the expected body has it as true, so the
        // row also fixes the default of the request.
        SaveAutomationRequest save;
        save.name = QStringLiteral("Nightly");
        save.prompt = QStringLiteral("Triage.");
        save.repoIds = { QStringLiteral("r1") };
        save.scope = AutomationScope::org;
        save.provider.providerId = ProviderID { QStringLiteral("claude") };
        save.schedule
            = AutomationSchedule { AutomationScheduleKind::hourly, QStringLiteral("00:15"), {}, QStringLiteral("UTC") };
        // Two kinds of absence meet in this body. The team and the cluster are written as nulls,
        // while a provider without a model simply has no model key.
        const QJsonObject saveJson { { "name", "Nightly" }, { "prompt", "Triage." }, { "repoIds", QJsonArray { "r1" } },
            { "scope", "org" }, { "teamId", QJsonValue::Null }, { "clusterId", QJsonValue::Null },
            { "provider", QJsonObject { { "providerId", "claude" } } },
            { "schedule",
                QJsonObject { { "kind", "hourly" }, { "time", "00:15" }, { "daysOfWeek", QJsonArray {} },
                    { "timezone", "UTC" } } },
            { "enabled", true } };
        addCase("fetchAutomations",
            { [](const APIClient& api) { return resultJson(api.fetchAutomations("o1")); }, "GET",
                "/api/orgs/o1/automations", "", {}, 35, FakeReply::json(list), decoded<AutomationsResponse>(list) });
        // The list is required. An object without it is a decoding error and may not be taken for
        // an organisation that has no automations.
        addCase("fetchAutomations, reply {} lacks automations",
            { [](const APIClient& api) { return resultJson(api.fetchAutomations("o1")); }, "GET",
                "/api/orgs/o1/automations", "", {}, 35, FakeReply::json(QJsonObject {}), {}, "decoding" });
        addCase("fetchAutomationOptions",
            { [](const APIClient& api) { return resultJson(api.fetchAutomationOptions("o1")); }, "GET",
                "/api/orgs/o1/automations/options", "", {}, 35, FakeReply::json(options),
                decoded<AutomationOptionsResponse>(options) });
        addCase("createAutomation without team and cluster sends both nulls",
            { [save](const APIClient& api) { return resultJson(api.createAutomation("o1", save)); }, "POST",
                "/api/orgs/o1/automations", "", saveJson, 35, FakeReply::json(one), decoded<AutomationResponse>(one) });
        // A copy of the request above and, next to it, a copy of its JSON, changed in the same
        // three places: scope, teamId and enabled. The cluster stays unset and so is still sent as
        // a null.
        SaveAutomationRequest teamSave = save;
        teamSave.scope = AutomationScope::team;
        teamSave.teamId = QStringLiteral("tm1");
        teamSave.enabled = false;
        QJsonObject teamSaveJson = saveJson;
        teamSaveJson.insert(QStringLiteral("scope"), QStringLiteral("team"));
        teamSaveJson.insert(QStringLiteral("teamId"), QStringLiteral("tm1"));
        teamSaveJson.insert(QStringLiteral("enabled"), false);
        // An update replaces the record, so unchanged fields are sent as well. The row after it
        // uses PATCH on a path of its own to change the switch alone.
        addCase("updateAutomation sends the full record with PUT",
            { [teamSave](const APIClient& api) { return resultJson(api.updateAutomation("o1", "a1", teamSave)); },
                "PUT", "/api/orgs/o1/automations/a1", "", teamSaveJson, 35, FakeReply::json(one),
                decoded<AutomationResponse>(one) });
        // The false has to be in the body explicitly; a writer that left out false values would
        // send an empty object.
        addCase("setAutomationEnabled false sends only the switch",
            { [](const APIClient& api) { return resultJson(api.setAutomationEnabled("o1", "a1", false)); }, "PATCH",
                "/api/orgs/o1/automations/a1/enabled", "", QJsonObject { { "enabled", false } }, 35,
                FakeReply::json(one), decoded<AutomationResponse>(one) });
        addCase("runAutomation posts no body",
            { [](const APIClient& api) { return resultJson(api.runAutomation("o1", "a1")); }, "POST",
                "/api/orgs/o1/automations/a1/run", "", {}, 35, FakeReply::json(runs),
                decoded<AutomationRunsResponse>(runs) });
        addCase("fetchAutomationRuns",
            { [](const APIClient& api) { return resultJson(api.fetchAutomationRuns("o1", "a1")); }, "GET",
                "/api/orgs/o1/automations/a1/runs", "", {}, 35, FakeReply::json(runs),
                decoded<AutomationRunsResponse>(runs) });
    }
    // As with the chat operations, ok has to be there but its value is not judged. The row below
    // sends an object without the key and expects the decoding error.
    addCase("deleteAutomation, ok false is a success",
        { [](const APIClient& api) { return resultJson(api.deleteAutomation("o1", "a1")); }, "DELETE",
            "/api/orgs/o1/automations/a1", "", {}, 35, FakeReply::json(okJson(false)) });
    addCase("deleteAutomation, reply {} lacks ok",
        { [](const APIClient& api) { return resultJson(api.deleteAutomation("o1", "a1")); }, "DELETE",
            "/api/orgs/o1/automations/a1", "", {}, 35, FakeReply::json(QJsonObject {}), {}, "decoding" });

    // Organisations, invitations, teams and tokens

    {
        const QJsonObject org = sample<OrgResponse>();
        // Both settings are sent together, and the false of the second one is written out and not
        // dropped.
        addCase("updateOrgWorkflowSettings sends both settings",
            { [](const APIClient& api) {
                 return resultJson(api.updateOrgWorkflowSettings("o1", PullRequestMergeMethod::rebase, false));
             },
                "PUT", "/api/orgs/o1/settings", "",
                QJsonObject { { "mergeMethod", "rebase" }, { "autoArchiveMergedPullRequests", false } }, 35,
                FakeReply::json(org), decoded<OrgResponse>(org) });
        addCase("createOrg",
            { [](const APIClient& api) { return resultJson(api.createOrg("Acme")); }, "POST", "/api/orgs", "",
                QJsonObject { { "name", "Acme" } }, 35, FakeReply::json(org), decoded<OrgResponse>(org) });
        const QJsonObject invite = sample<InviteResponse>();
        // The spaces at the ends and the capital letters have to arrive as typed. This is the
        // opposite of the issue search above, which trims its text, so the two must not share a
        // clean-up step.
        addCase("createInvite sends the address unchanged",
            { [](const APIClient& api) { return resultJson(api.createInvite("o1", " Ann@Example.COM ")); }, "POST",
                "/api/orgs/o1/invites", "", QJsonObject { { "email", " Ann@Example.COM " } }, 35,
                FakeReply::json(invite), decoded<InviteResponse>(invite) });
        // The token in the body is the only thing that identifies the invitation; the caller
        // learns which organisation it joined from the reply.
        addCase("acceptInvite names no organisation",
            { [](const APIClient& api) { return resultJson(api.acceptInvite("invite-token")); }, "POST",
                "/api/invites/accept", "", QJsonObject { { "token", "invite-token" } }, 35, FakeReply::json(org),
                decoded<OrgResponse>(org) });
    }

    {
        const QJsonObject detail = sample<OrgDetailResponse>();
        // The path ends at the id, without a trailing slash, which the comparison of the raw path
        // would show.
        addCase("fetchOrgDetail: nothing after the id",
            { [](const APIClient& api) { return resultJson(api.fetchOrgDetail("o1")); }, "GET", "/api/orgs/o1", "", {},
                35, FakeReply::json(detail), decoded<OrgDetailResponse>(detail) });
        const QJsonObject stats = sample<HomeStatsResponse>();
        addCase("fetchHomeStats",
            { [](const APIClient& api) { return resultJson(api.fetchHomeStats("o1")); }, "GET",
                "/api/orgs/o1/home-stats", "", {}, 35, FakeReply::json(stats), decoded<HomeStatsResponse>(stats) });
    }
    {
        const QJsonValue tokens
            = parseJsonText(R"({"tokens":[)" + samples::apiToken + "," + samples::minimalApiToken + "]}");
        addCase("fetchApiTokens",
            { [](const APIClient& api) { return resultJson(api.fetchApiTokens("o1")); }, "GET", "/api/orgs/o1/tokens",
                "", {}, 35, FakeReply::json(tokens), decoded<ApiTokensResponse>(tokens) });
        // One entry with the kind robot makes the whole list fail. The reader does not skip the
        // entry or replace the kind, so the caller gets no partial list.
        addCase("fetchApiTokens, a token of an unknown kind fails the list",
            { [](const APIClient& api) { return resultJson(api.fetchApiTokens("o1")); }, "GET", "/api/orgs/o1/tokens",
                "", {}, 35,
                FakeReply::json(parseJsonText(R"({"tokens":[{"id":"t","orgId":"o","userId":"u","kind":"robot",)"
                                              R"("name":"n","prefix":"p","scopes":[],"createdAt":1}]})")),
                {}, "decoding" });
    }
    addCase("revokeApiToken, empty reply",
        { [](const APIClient& api) { return resultJson(api.revokeApiToken("o1", "k1")); }, "DELETE",
            "/api/orgs/o1/tokens/k1", "", {}, 35, FakeReply::empty(204) });

    // Pull requests

    {
        const QJsonObject status = sample<PullRequestStatus>();
        addCase("fetchPullRequestStatus",
            { [](const APIClient& api) { return resultJson(api.fetchPullRequestStatus("w1")); }, "GET",
                "/api/worktrees/w1/pull-request/status", "", {}, 35, FakeReply::json(status),
                decoded<PullRequestStatus>(status) });
    }
    {
        const QJsonValue workspace = parseJsonText(samples::prWorkspace);
        // Builds the row from the flag, the query expected for it, the reply and the outcome. The
        // time-out is 150 seconds although this is a GET.
        const auto workspaceCase = [](bool refresh, const QByteArray& query, const QJsonValue& reply,
                                       const QJsonValue& result, const QString& error) {
            return EndpointCase { [refresh](
                                      const APIClient& api) { return resultJson(api.fetchPrWorkspace("w1", refresh)); },
                "GET", "/api/worktrees/w1/pr", query, {}, 150, FakeReply::json(reply), result, error };
        };
        // Both values of the flag are sent, so the query is never empty for this operation.
        addCase("fetchPrWorkspace without refresh still sends the flag",
            workspaceCase(false, "refresh=false", workspace, decoded<PrWorkspace>(workspace), "none"));
        addCase("fetchPrWorkspace with refresh",
            workspaceCase(true, "refresh=true", workspace, decoded<PrWorkspace>(workspace), "none"));
        // Removing the key is different from setting it to null: emptyPrWorkspace in the samples
        // has gitError as a null, whereas a reply without the key at all is refused as unreadable.
        QJsonObject withoutGitError = workspace.toObject();
        withoutGitError.remove(QStringLiteral("gitError"));
        addCase("fetchPrWorkspace, a reply without the gitError key",
            workspaceCase(false, "refresh=false", withoutGitError, {}, "decoding"));
    }
    {
        SavePrDraftRequest draft;
        draft.expectedRevision = 3;
        draft.title = QStringLiteral("Fix login");
        draft.baseBranch = QStringLiteral("main");
        const QJsonValue saved = parseJsonText(samples::prDraft);
        // The two fields about a preparation are sent as nulls when they are unset, and the empty
        // body and commit message as empty strings. Fields left alone in the request therefore
        // appear here with their defaults.
        addCase("savePrDraft without preparation sends both nulls",
            { [draft](const APIClient& api) { return resultJson(api.savePrDraft("w1", draft)); }, "PUT",
                "/api/worktrees/w1/pr/draft", "",
                QJsonObject { { "expectedRevision", 3 }, { "title", "Fix login" }, { "body", "" },
                    { "baseBranch", "main" }, { "isDraft", false }, { "commitMessage", "" },
                    { "preparationId", QJsonValue::Null }, { "sourceHeadSha", QJsonValue::Null },
                    { "generated", false } },
                35, FakeReply::json(saved), decoded<PrDraft>(saved) });
        // This save is not repeated after a 503. The row leaves the number of requests at 1, so a
        // retry would fail the count; the message Busy comes from the error key of the reply.
        addCase("savePrDraft answered 503 is sent once",
            { [draft](const APIClient& api) { return resultJson(api.savePrDraft("w1", draft)); }, "PUT",
                "/api/worktrees/w1/pr/draft", "", draft.toJson(), 35,
                FakeReply::json(QJsonObject { { "error", "Busy" } }, 503), {}, "http 503 Busy -" });
    }
    {
        PreparePrRequest preparation;
        preparation.baseBranch = QStringLiteral("main");
        preparation.generate = true;
        preparation.refresh = false;
        const QJsonValue prepared = parseJsonText(samples::preparePrResponse);
        // Unlike the draft above, this request leaves unset options out in place of sending nulls.
        // The refresh flag is set to false by hand and is therefore present.
        addCase("preparePr without provider leaves the absent options out",
            { [preparation](const APIClient& api) { return resultJson(api.preparePr("w1", preparation)); }, "POST",
                "/api/worktrees/w1/pr/prepare", "",
                QJsonObject { { "baseBranch", "main" }, { "generate", true }, { "refresh", false } }, 150,
                FakeReply::json(prepared), decoded<PreparePrResponse>(prepared) });
    }
    {
        // Filled by position: operation id, action, preparation id, draft revision. The missing
        // preparation in third place is what the row is about.
        const RunPrActionRequest action { QStringLiteral("OP-1"), QStringLiteral("commit-push"), std::nullopt, 4 };
        const QJsonValue operation = parseJsonText(samples::prOperation);
        addCase("runPrAction without preparation sends a null",
            { [action](const APIClient& api) { return resultJson(api.runPrAction("w1", action)); }, "POST",
                "/api/worktrees/w1/pr/action", "",
                QJsonObject { { "operationId", "OP-1" }, { "action", "commit-push" },
                    { "preparationId", QJsonValue::Null }, { "draftRevision", 4 } },
                150, FakeReply::json(operation), decoded<PrOperation>(operation) });
        const UpdatePrMetadataRequest update { QStringLiteral("OP-2"), 4, QStringLiteral("m7") };
        const QJsonValue github = parseJsonText(samples::prGitHub);
        // Shares its path with fetchPrWorkspace and differs by the method and by having no refresh
        // parameter. The reply is the GitHub part alone, not a whole workspace.
        addCase("updatePrMetadata: PATCH on the workspace path, no query",
            { [update](const APIClient& api) { return resultJson(api.updatePrMetadata("w1", update)); }, "PATCH",
                "/api/worktrees/w1/pr", "",
                QJsonObject { { "operationId", "OP-2" }, { "draftRevision", 4 }, { "expectedMetadataRevision", "m7" } },
                150, FakeReply::json(github), decoded<PrGitHub>(github) });
    }

    // Integrations and chat channels

    {
        const QJsonObject status = sample<IntegrationStatusResponse>();
        const QJsonObject defaults = sample<IntegrationTaskDefaults>();
        // The default record is decoded for the argument and used as it is for the expected body,
        // so it has to come out of a round trip through the model unchanged.
        addCase("updateIntegration: same path, no query, the defaults",
            { [defaults](const APIClient& api) {
                 return resultJson(
                     api.updateIntegration("o1", "linear", decodeJson<IntegrationTaskDefaults>(defaults)));
             },
                "PUT", "/api/orgs/o1/integrations/linear", "", QJsonObject { { "defaults", defaults } }, 35,
                FakeReply::json(status), decoded<IntegrationStatusResponse>(status) });
    }

    {
        const QJsonObject status = sample<IntegrationStatusResponse>();
        // Reading names the client in the query, while the update above and the removal below use
        // the same path without it. An addition to the common path would break those two.
        addCase("fetchIntegration always says it is the native client",
            { [](const APIClient& api) { return resultJson(api.fetchIntegration("o1", "linear")); }, "GET",
                "/api/orgs/o1/integrations/linear", "client=native", {}, 35, FakeReply::json(status),
                decoded<IntegrationStatusResponse>(status) });
    }
    addCase("deleteIntegration: same path, no query",
        { [](const APIClient& api) { return resultJson(api.deleteIntegration("o1", "linear")); }, "DELETE",
            "/api/orgs/o1/integrations/linear", "", {}, 35, FakeReply::json(QJsonObject {}) });
    {
        const QJsonValue installations
            = parseJsonText(R"({"installations":[)" + samples::installation + R"(],"configured":["slack","teams"]})");
        addCase("fetchChannelInstallations",
            { [](const APIClient& api) { return resultJson(api.fetchChannelInstallations("o1")); }, "GET",
                "/api/orgs/o1/channels", "", {}, 35, FakeReply::json(installations),
                decoded<ChannelInstallationsResponse>(installations) });
        // The list of installations is there and empty; what is missing is configured, and this
        // alone makes the reply unreadable.
        addCase("fetchChannelInstallations, a reply without configured",
            { [](const APIClient& api) { return resultJson(api.fetchChannelInstallations("o1")); }, "GET",
                "/api/orgs/o1/channels", "", {}, 35,
                FakeReply::json(QJsonObject { { "installations", QJsonArray {} } }), {}, "decoding" });
        const QJsonObject link { { "url", "https://teams.example.com/install?state=s1" } };
        // The provider appears in the path and is not repeated in the body, which holds nothing
        // but the kind of client.
        addCase("startChannelInstall for Microsoft Teams sends only the client",
            { [](const APIClient& api) { return resultJson(api.startChannelInstall("o1", ChannelProvider::teams())); },
                "POST", "/api/orgs/o1/channels/teams/install", "", QJsonObject { { "client", "native" } }, 35,
                FakeReply::json(link), decoded<StartChannelInstallResponse>(link) });
        addCase("deleteChannelInstallation for Slack names the provider, empty reply",
            { [](const APIClient& api) {
                 return resultJson(api.deleteChannelInstallation("o1", ChannelProvider::slack()));
             },
                "DELETE", "/api/orgs/o1/channels/slack", "", {}, 35, FakeReply::empty(204) });
        addCase("deleteChannelInstallation, reply {}",
            { [](const APIClient& api) {
                 return resultJson(api.deleteChannelInstallation("o1", ChannelProvider::slack()));
             },
                "DELETE", "/api/orgs/o1/channels/slack", "", {}, 35, FakeReply::json(QJsonObject {}) });
        const QJsonObject linked { { "linked", true }, { "provider", "slack" }, { "requeued", 2 } };
        // The code is carried by the path, so there is no body and no Content-Type either.
        addCase("linkChannelAccount posts no body",
            { [](const APIClient& api) { return resultJson(api.linkChannelAccount("code-1")); }, "POST",
                "/api/channels/link/code-1", "", {}, 35, FakeReply::json(linked),
                decoded<ChannelAccountLinkResponse>(linked) });
    }

    // Assistant and push devices

    addCase("registerPushDevice, registered false is a success",
        { [](const APIClient& api) { return resultJson(api.registerPushDevice("abc123", "apns-macos", "o1")); }, "POST",
            "/api/push/devices", "",
            QJsonObject { { "deviceToken", "abc123" }, { "platform", "apns-macos" }, { "orgId", "o1" } }, 35,
            FakeReply::json(QJsonObject { { "registered", false } }) });
    // The pair to the row above: registered may be false, but it has to be there.
    addCase("registerPushDevice, a reply without registered fails",
        { [](const APIClient& api) { return resultJson(api.registerPushDevice("abc123", "apns-macos", "o1")); }, "POST",
            "/api/push/devices", "",
            QJsonObject { { "deviceToken", "abc123" }, { "platform", "apns-macos" }, { "orgId", "o1" } }, 35,
            FakeReply::json(QJsonObject {}), {}, "decoding" });

    addCase("unregisterPushDevice",
        { [](const APIClient& api) { return resultJson(api.unregisterPushDevice("abc123")); }, "DELETE",
            "/api/push/devices/abc123", "", {}, 35, FakeReply::empty(204) });
    addCase("archiveAssistantConversation, reply {}",
        { [](const APIClient& api) { return resultJson(api.archiveAssistantConversation("o1", "c1")); }, "DELETE",
            "/api/orgs/o1/assistant/conversations/c1", "", {}, 35, FakeReply::json(QJsonObject {}) });
    {
        const QJsonValue state = parseJsonText(samples::assistantState);
        addCase("fetchAssistantState",
            { [](const APIClient& api) { return resultJson(api.fetchAssistantState("o1")); }, "GET",
                "/api/orgs/o1/assistant", "", {}, 35, FakeReply::json(state), decoded<AssistantStateResponse>(state) });
        // Shares the reply of fetchAssistantState but is given 90 seconds in place of 35.
        addCase("resetAssistant: no body, 90 s",
            { [](const APIClient& api) { return resultJson(api.resetAssistant("o1")); }, "POST",
                "/api/orgs/o1/assistant/reset", "", {}, 90, FakeReply::json(state),
                decoded<AssistantStateResponse>(state) });
        // An empty list of conversations is fine on its own; without available the state cannot be
        // read.
        addCase("resetAssistant, a reply without available",
            { [](const APIClient& api) { return resultJson(api.resetAssistant("o1")); }, "POST",
                "/api/orgs/o1/assistant/reset", "", {}, 90,
                FakeReply::json(QJsonObject { { "conversations", QJsonArray {} } }), {}, "decoding" });
    }
}

// The requests that the app model, the pull-request editor and the direct
// terminal transport build themselves from the catalogue.
void TestEndpoints::callerBuiltRequests_data()
{
    // Uses the same column type and name as catalogue_data(), which is what lets both tables run
    // through one test body.
    QTest::addColumn<EndpointCase>("endpoint");

    {
        // These rows name the reply type themselves through send(). The result is the whole reply
        // with its outer key, whereas operations such as updateKeyboardShortcuts hand back only
        // the record inside.
        const QJsonObject me = sample<MeResponse>();
        addCase("the signed-in user",
            { [](const APIClient& api) { return resultJson(api.send<MeResponse>(endpoints::me())); }, "GET", "/api/me",
                "", {}, 35, FakeReply::json(me), decoded<MeResponse>(me) });
        const QJsonObject shortcuts { { "keyboardShortcuts", sample<KeyboardShortcutPreferences>() } };
        addCase("the keyboard-shortcut preferences",
            { [](const APIClient& api) {
                 return resultJson(
                     api.send<KeyboardShortcutPreferencesResponse>(endpoints::keyboardShortcutPreferences()));
             },
                "GET", "/api/me/keyboard-shortcuts", "", {}, 35, FakeReply::json(shortcuts),
                decoded<KeyboardShortcutPreferencesResponse>(shortcuts) });
        const QJsonObject devices = sample<NativeDevicesResponse>();
        addCase("the trusted devices",
            { [](const APIClient& api) {
                 return resultJson(api.send<NativeDevicesResponse>(endpoints::nativeDevices()));
             },
                "GET", "/api/native/devices", "", {}, 35, FakeReply::json(devices),
                decoded<NativeDevicesResponse>(devices) });
    }
    // A body without a prompt is sent as a null. The ok of false is returned as a value here,
    // since the caller asked for the whole reply, so it has to compare as false and is not
    // swallowed.
    addCase("a prompt at user scope",
        { [](const APIClient& api) {
             return resultJson(api.send<OKResponse>(endpoints::saveUserPrompt("commitMessage"), UpdatePromptBody {}));
         },
            "PUT", "/api/me/prompts/commitMessage", "", QJsonObject { { "prompt", QJsonValue::Null } }, 35,
            FakeReply::json(okJson(false)), decoded<OKResponse>(okJson(false)) });
    // A QString() inside the body is a prompt that is set and empty, and goes out as an empty
    // string. Together with the row above it keeps an unset prompt and an empty one apart.
    addCase("a prompt at organisation scope",
        { [](const APIClient& api) {
             return resultJson(
                 api.send<OKResponse>(endpoints::saveOrgPrompt("o1", "commitMessage"), UpdatePromptBody { QString() }));
         },
            "PUT", "/api/orgs/o1/prompts/commitMessage", "", QJsonObject { { "prompt", "" } }, 35,
            FakeReply::json(okJson(true)), decoded<OKResponse>(okJson(true)) });
    addCase("a prompt at repository scope",
        { [](const APIClient& api) {
             return resultJson(api.send<OKResponse>(
                 endpoints::saveRepoPrompt("o1", "r1", "review"), UpdatePromptBody { QStringLiteral("Be brief.") }));
         },
            "PUT", "/api/orgs/o1/repos/r1/prompts/review", "", QJsonObject { { "prompt", "Be brief." } }, 35,
            FakeReply::json(okJson(true)), decoded<OKResponse>(okJson(true)) });
    {
        // The expected body is produced by the same toJson() as the sent one, so this row checks
        // that the body goes out unaltered and not how its fields are named.
        DirectTicketRequestBody ticketBody;
        ticketBody.workerId = QStringLiteral("k1");
        ticketBody.scope.kind = QStringLiteral("terminal");
        QJsonObject ticket = sample<DirectTerminalTicket>();
        ticket.insert(QStringLiteral("audience"), QStringLiteral("wss://worker.example/direct"));
        addCase("a direct terminal ticket",
            { [ticketBody](const APIClient& api) {
                 return resultJson(api.send<DirectTerminalTicket>(endpoints::directTicket(), ticketBody));
             },
                "POST", "/api/direct/tickets", "", ticketBody.toJson(), 35, FakeReply::json(ticket),
                decoded<DirectTerminalTicket>(ticket) });
    }

    {
        const QJsonValue teams = parseJsonText(R"({"teams":[)" + samples::team + "]}");
        const QJsonValue team = parseJsonText(R"({"team":)" + samples::team + "}");
        // Filled by position: name, access, members, repositories. The last two are lists of the
        // same type, and their different contents would reveal a swap.
        const SaveTeamBody body { QStringLiteral("Web"), QStringLiteral("selected"), { QStringLiteral("u1") },
            { QStringLiteral("r1"), QStringLiteral("r2") } };
        const QJsonObject bodyJson { { "name", "Web" }, { "access", "selected" }, { "memberIds", QJsonArray { "u1" } },
            { "repoIds", QJsonArray { "r1", "r2" } } };
        addCase("the teams",
            { [](const APIClient& api) { return resultJson(api.send<TeamsResponse>(endpoints::loadTeams("o1"))); },
                "GET", "/api/orgs/o1/teams", "", {}, 35, FakeReply::json(teams), decoded<TeamsResponse>(teams) });
        // One function makes both requests: without an id it gives a POST to the collection, with
        // an id a PUT to that team. The body is the same, so the id has to come from the path.
        addCase("a new team: POST to the collection",
            { [body](const APIClient& api) {
                 return resultJson(api.send<TeamResponse>(endpoints::saveTeam("o1", std::nullopt), body));
             },
                "POST", "/api/orgs/o1/teams", "", bodyJson, 35, FakeReply::json(team), decoded<TeamResponse>(team) });
        addCase("an existing team: PUT to the team, the same body",
            { [body](const APIClient& api) {
                 return resultJson(api.send<TeamResponse>(endpoints::saveTeam("o1", QStringLiteral("tm1")), body));
             },
                "PUT", "/api/orgs/o1/teams/tm1", "", bodyJson, 35, FakeReply::json(team),
                decoded<TeamResponse>(team) });
        // EmptyResponse is a value, so the result here is its JSON and not the Undefined of the
        // operations that return nothing; that is why the row gives one.
        addCase("a team removed, reply {}",
            { [](const APIClient& api) {
                 return resultJson(api.send<EmptyResponse>(endpoints::deleteTeam("o1", "tm1")));
             },
                "DELETE", "/api/orgs/o1/teams/tm1", "", {}, 35, FakeReply::json(QJsonObject {}),
                decoded<EmptyResponse>(QJsonObject {}) });
    }

    // Retried mutations under their key.
    {
        // The requests from here to the conversation carry a clientRequestId. The service answers
        // the first attempt, so one request is expected; repeating after a failure is the subject
        // of catalogueMutationsRepeatOnlyWhenRetried().
        SendMessageBody message;
        message.text = QStringLiteral("Hello");
        message.clientRequestId = QStringLiteral("key-1");
        const QJsonObject sent { { "ok", true } };
        addCase("a message",
            { [message](const APIClient& api) {
                 return resultJson(api.performIdempotent<SendMessageResponse>(endpoints::sendMessage("c1"), message));
             },
                "POST", "/api/chats/c1/messages", "", message.toJson(), 35, FakeReply::json(sent),
                decoded<SendMessageResponse>(sent) });
    }
    {
        CreateChatBody chat;
        chat.prompt = QStringLiteral("Start");
        chat.clientRequestId = QStringLiteral("key-2");
        const QJsonObject created = sample<ChatResponse>();
        addCase("a chat",
            { [chat](const APIClient& api) {
                 return resultJson(api.performIdempotent<ChatResponse>(endpoints::createChat("w1"), chat));
             },
                "POST", "/api/worktrees/w1/chats", "", chat.toJson(), 35, FakeReply::json(created),
                decoded<ChatResponse>(created) });
    }
    {
        HandoffChatBody handoff;
        handoff.clientRequestId = QStringLiteral("key-3");
        const QJsonObject handedOff = sample<HandoffChatResponse>();
        // The path says handoff for the chat, where other paths under it, such as messages and
        // events, use a plural.
        addCase("a hand-off: the segment is singular",
            { [handoff](const APIClient& api) {
                 return resultJson(api.performIdempotent<HandoffChatResponse>(endpoints::handoffChat("c1"), handoff));
             },
                "POST", "/api/chats/c1/handoff", "", handoff.toJson(), 35, FakeReply::json(handedOff),
                decoded<HandoffChatResponse>(handedOff) });
    }
    {
        CreateTaskBody task;
        task.prompt = QStringLiteral("Fix the login");
        task.clientRequestId = QStringLiteral("key-4");
        const QJsonObject created = sample<CreateTaskResponse>();
        addCase("a task",
            { [task](const APIClient& api) {
                 return resultJson(api.performIdempotent<CreateTaskResponse>(endpoints::createTask("r1"), task));
             },
                "POST", "/api/repos/r1/tasks", "", task.toJson(), 35, FakeReply::json(created),
                decoded<CreateTaskResponse>(created) });
    }
    {
        RegisterWorkerBody worker;
        worker.name = QStringLiteral("build box");
        worker.clientRequestId = QStringLiteral("key-5");
        const QJsonObject registered = sample<WorkerRegistrationResponse>();
        addCase("a worker",
            { [worker](const APIClient& api) {
                 return resultJson(
                     api.performIdempotent<WorkerRegistrationResponse>(endpoints::registerWorker("o1"), worker));
             },
                "POST", "/api/orgs/o1/workers", "", worker.toJson(), 35, FakeReply::json(registered),
                decoded<WorkerRegistrationResponse>(registered) });
    }
    {
        MergePullRequestBody merge;
        merge.clientRequestId = QStringLiteral("key-6");
        merge.expectedHeadSha = QStringLiteral("abc123");
        // The sha is a null in a successful reply, so the reader has to accept a merge without
        // one.
        const QJsonObject merged { { "merged", true }, { "message", "Merged" }, { "sha", QJsonValue::Null } };
        // The body is written out here and not taken from toJson(), because the point is which
        // keys are missing: an unset force option may not appear, not even as a null or a false.
        addCase("a merge: 150 s, no force key",
            { [merge](const APIClient& api) {
                 return resultJson(
                     api.performIdempotent<MergePullRequestResponse>(endpoints::mergePullRequest("w1"), merge));
             },
                "POST", "/api/worktrees/w1/pull-request/merge", "",
                QJsonObject { { "clientRequestId", "key-6" }, { "expectedHeadSha", "abc123" } }, 150,
                FakeReply::json(merged), decoded<MergePullRequestResponse>(merged) });
    }
    {
        StartAssistantConversationBody start;
        start.prompt = QStringLiteral("What failed last night?");
        start.clientRequestId = QStringLiteral("key-7");
        const QJsonValue started = parseJsonText(samples::startedConversation);
        // Has 90 seconds, as resetAssistant does. The reply nests a session, a conversation, a
        // chat and a job, and all four come back in the result.
        addCase("an assistant conversation: 90 s",
            { [start](const APIClient& api) {
                 return resultJson(api.performIdempotent<StartAssistantConversationResponse>(
                     endpoints::startAssistantConversation("o1"), start));
             },
                "POST", "/api/orgs/o1/assistant/conversations", "",
                QJsonObject { { "prompt", "What failed last night?" }, { "clientRequestId", "key-7" } }, 90,
                FakeReply::json(started), decoded<StartAssistantConversationResponse>(started) });
    }
    {
        CreateApiTokenBody token;
        token.name = QStringLiteral("CI");
        token.scopes = { QStringLiteral("tasks:write"), QStringLiteral("tasks:read") };
        token.clientRequestId = QStringLiteral("key-8");
        const QJsonValue created = parseJsonText(R"({"token":)" + samples::minimalApiToken + R"(,"secret":"s3cret"})");
        // The scopes are given as write before read and have to stay that way, so they may not be
        // sorted. Although the body carries a clientRequestId, the request goes through send() and
        // not performIdempotent().
        addCase("an API token: scopes in the order given, no lifetime",
            { [token](const APIClient& api) {
                 return resultJson(api.send<CreateApiTokenResponse>(endpoints::createApiToken("o1"), token));
             },
                "POST", "/api/orgs/o1/tokens", "",
                QJsonObject { { "name", "CI" }, { "scopes", QJsonArray { "tasks:write", "tasks:read" } },
                    { "clientRequestId", "key-8" } },
                35, FakeReply::json(created), decoded<CreateApiTokenResponse>(created) });
    }
    {
        const QJsonValue identity = parseJsonText(R"({"link":)" + samples::identityLink + "}");
        // The path takes the provider's raw text, while startChannelInstall takes the provider
        // object; the segment is slack in either way of naming it.
        addCase("a channel identity",
            { [](const APIClient& api) {
                 return resultJson(api.send<ChannelIdentityLinkResponse>(
                     endpoints::channelIdentity("o1", ChannelProvider::slack().rawValue)));
             },
                "GET", "/api/orgs/o1/channels/slack/identity", "", {}, 35, FakeReply::json(identity),
                decoded<ChannelIdentityLinkResponse>(identity) });
    }
}

// Qt Test pairs a test with the data function of the same name plus _data, so this slot exists to
// run the second table. QFETCH inside catalogue() reads the row that is current at that moment,
// whichever table it comes from.
void TestEndpoints::callerBuiltRequests()
{
    catalogue();
}

// Runs one row from call to comparison. The outcome is checked first, then the number of requests,
// then the last request as the service received it, and finally what the transport was handed.
void TestEndpoints::catalogue()
{
    QFETCH(EndpointCase, endpoint);

    // A fresh fixture per row keeps the recorded requests and the token of one row out of the
    // next.
    ClientFixture fixture;
    QVERIFY(fixture.started);
    // The fallback answers whatever path is asked for, so a wrong address does not end in a
    // confusing error from the service; it shows up below in the comparison of the path.
    fixture.service.setFallback([reply = endpoint.reply](const RecordedRequest&) { return reply; });
    // Has to happen before client() is called, because that copies the proof into the
    // configuration; setting it later would not reach the client.
    if (endpoint.deviceProof)
        fixture.deviceProof = std::make_shared<FakeDeviceProof>();

    // Kept in a variable so that it outlives the task, which works on a reference to it.
    const APIClient client = fixture.client();
    // Turns the task into either a value or a captured exception, so that an expected failure can
    // be compared like any other result.
    const auto outcome = settle(endpoint.call(client));

    // Compared before the value is touched. A call that failed has no value to dereference, and
    // the text tells which error came in place of the expected one.
    QCOMPARE(describe(outcome.error), endpoint.error);
    if (!outcome.error)
        QCOMPARE(*outcome.value, endpoint.result);
    // Counted at the service, so a request repeated by the client is noticed even when the final
    // result is right.
    QCOMPARE(fixture.service.requests().size(), endpoint.requests);
    // Leaves before lastRequest(), since there is none to ask for when nothing was sent.
    if (endpoint.requests == 0)
        return;
    const RecordedRequest request = fixture.service.lastRequest();
    QCOMPARE(request.method, endpoint.method);
    QCOMPARE(request.rawPath, endpoint.path);
    QCOMPARE(request.rawQuery, endpoint.query);
    // The fixture hands out token-1 unless a test changes it, and the rows here do not.
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    // A body and its content type go together: without a body the header has to be absent too, not
    // merely empty.
    if (!endpoint.body) {
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.hasHeader("Content-Type"));
    } else {
        // Compares parsed JSON, so the order of keys in the text does not matter, while a missing,
        // additional or null key does.
        QCOMPARE(request.json(), *endpoint.body);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }
    // The transport keeps a copy of each send, which also covers attempts that might not have
    // reached the service.
    QCOMPARE(fixture.transport->sent.size(), 1);
    // A time-out cannot be seen in the received request, so it is read from the copy that the
    // transport kept.
    QCOMPARE(fixture.transport->sent.first().timeoutSeconds, endpoint.timeout);
}

void TestEndpoints::pullRequestMutationsRepeatTheSameBody_data()
{
    // The column type has to be exactly the std::function that the rows deduce from their lambdas.
    // The sleep is a parameter of the call so that the test can replace the real pause between
    // attempts.
    QTest::addColumn<std::function<QCoro::Task<QJsonValue>(const APIClient&, RetrySleep)>>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("reply");

    // The test compares the result with this text as parsed and not with decoded(). The sample
    // therefore has to hold exactly the keys that the model writes back, with the same values.
    const QJsonValue operation = parseJsonText(samples::prOperation);
    QTest::newRow("an action") << std::function([](const APIClient& api, RetrySleep sleep) {
        // The braces fill the request by position. The operation id OP-1 is part of the body, so
        // the repeat has to carry it again.
        return resultJson(api.runPrAction(
            "w1", { QStringLiteral("OP-1"), QStringLiteral("push"), QStringLiteral("p1"), 2 }, {}, std::move(sleep)));
    }) << QByteArray("POST") << QStringLiteral("/api/worktrees/w1/pr/action")
                               << operation;
    const QJsonValue github = parseJsonText(samples::prGitHub);
    // Covers the second of the two operations, with PATCH as its method; the test body is the same
    // for both rows.
    QTest::newRow("a metadata update") << std::function([](const APIClient& api, RetrySleep sleep) {
        return resultJson(
            api.updatePrMetadata("w1", { QStringLiteral("OP-2"), 2, QStringLiteral("m1") }, {}, std::move(sleep)));
    }) << QByteArray("PATCH") << QStringLiteral("/api/worktrees/w1/pr")
                                       << github;
}

// An uncertain outcome is sent again with the same body, the same operation
// id included, and the second reply is the result.
void TestEndpoints::pullRequestMutationsRepeatTheSameBody()
{
    QFETCH(std::function<QCoro::Task<QJsonValue>(const APIClient&, RetrySleep)>, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonValue, reply);

    ClientFixture fixture;
    QVERIFY(fixture.started);
    // The first request gets a 503, which leaves open whether the change was made, and the second
    // gets the real reply. Method and path are given here, so a request to another address would
    // not receive these answers.
    fixture.service.routeSequence(
        method, path, { FakeReply::json(QJsonObject { { "error", "Unavailable" } }, 503), FakeReply::json(reply) });
    QList<std::chrono::milliseconds> pauses;
    // Stands in for the pause: it notes the length and finishes at once, so the test does not
    // wait. It writes to a local by reference, which is fine because settle() has finished the
    // call before the function ends.
    RetrySleep sleep = [&pauses](std::chrono::milliseconds duration, CancellationToken) -> QCoro::Task<> {
        pauses.append(duration);
        co_return;
    };

    // The client is a temporary that lives until the end of this full expression. The task is
    // settled inside the same expression, so its reference to the client stays valid; splitting
    // the line in two would need a named client.
    const auto outcome = settle(call(fixture.client(), sleep));

    // Stops here on a failure and names the error, before the value is dereferenced.
    QVERIFY2(!outcome.error, qPrintable(describe(outcome.error)));
    QCOMPARE(*outcome.value, reply);
    const QList<RecordedRequest> requests = fixture.service.requests();
    QCOMPARE(requests.size(), 2);
    // Compares the bytes and not the parsed JSON, so the repeat has to be identical down to the
    // order of keys and the operation id.
    QCOMPARE(requests.at(1).body, requests.at(0).body);
    // One pause of 250 milliseconds between the two attempts. A list is compared, so an additional
    // pause or a different length fails as well.
    QCOMPARE(pauses, (QList<std::chrono::milliseconds> { std::chrono::milliseconds(250) }));
    // The repeat has to keep the long time-out; falling back to 35 seconds on the second attempt
    // would fail here.
    for (const HttpRequest& sent : fixture.transport->sent)
        QCOMPARE(sent.timeoutSeconds, 150.0);
}

void TestEndpoints::identifiersStayOneSegment_data()
{
    QTest::addColumn<std::function<QCoro::Task<QJsonValue>(const APIClient&)>>("call");
    QTest::addColumn<QByteArray>("path");

    // Each row puts characters with a meaning in URLs into an id. Here the slash has to become
    // %2F; left as it is, it would turn one segment into two and address something else.
    QTest::newRow("a device id with a slash")
        << std::function([](const APIClient& api) { return resultJson(api.revokeNativeDevice("a/b")); })
        << QByteArray("/api/native/devices/a%2Fb");
    // A bare question mark would start the query and a bare hash the fragment, cutting /archive
    // off the path. They are sent as %3F and %23.
    QTest::newRow("a worktree id with a slash, a question mark and a hash")
        << std::function([](const APIClient& api) { return resultJson(api.archiveWorktree("w/1?x#y")); })
        << QByteArray("/api/worktrees/w%2F1%3Fx%23y/archive");
    // The dots may stay because the segment is not made of dots alone: with its slash encoded,
    // ../k becomes ..%2Fk and is no step up in the path.
    QTest::newRow("an organisation and a worker with spaces and dots")
        << std::function([](const APIClient& api) { return resultJson(api.deleteWorker("my org", "../k")); })
        << QByteArray("/api/orgs/my%20org/workers/..%2Fk");
    // The id is treated as plain text even if it looks encoded. Its percent sign becomes %25, so
    // a%2Fb is sent as a%252Fb and the service decodes it back to the original id.
    QTest::newRow("a push token with a percent sign")
        << std::function([](const APIClient& api) { return resultJson(api.unregisterPushDevice("a%2Fb")); })
        << QByteArray("/api/push/devices/a%252Fb");
    QTest::newRow("a channel link code with a slash")
        << std::function([](const APIClient& api) { return resultJson(api.linkChannelAccount("a/b")); })
        << QByteArray("/api/channels/link/a%2Fb");
    // This operation adds a query, which is not part of the raw path, so only the path is given
    // here.
    QTest::newRow("a worktree id with a slash in the pull-request workspace path")
        << std::function([](const APIClient& api) { return resultJson(api.fetchPrWorkspace("w/1", false)); })
        << QByteArray("/api/worktrees/w%2F1/pr");
}

void TestEndpoints::identifiersStayOneSegment()
{
    QFETCH(std::function<QCoro::Task<QJsonValue>(const APIClient&)>, call);
    QFETCH(QByteArray, path);

    ClientFixture fixture;
    QVERIFY(fixture.started);
    // One empty reply for all rows. It does not suit operations that read a record, such as
    // fetchPrWorkspace, and their calls may end in an error.
    fixture.service.setFallback([](const RecordedRequest&) { return FakeReply::empty(204); });

    // The outcome is dropped for that reason; the address of the request is what this test is
    // about.
    settle(call(fixture.client()));

    // Makes sure that a request exists before the last one is read.
    QCOMPARE(fixture.service.requests().size(), 1);
    QCOMPARE(fixture.service.lastRequest().rawPath, path);
}

void TestEndpoints::unusableIdentifiersSendNothing_data()
{
    // The ids in these rows cannot be repaired by encoding. An empty one would leave a gap in the
    // path, and segments of one or two dots are removed when a URL is normalised, so the request
    // could end up at another resource.
    QTest::addColumn<std::function<QCoro::Task<QJsonValue>(const APIClient&)>>("call");

    QTest::newRow("an empty chat id") << std::function(
        [](const APIClient& api) { return resultJson(api.withdrawMessage("", "t1")); });
    QTest::newRow("a worktree id of one dot")
        << std::function([](const APIClient& api) { return resultJson(api.fetchWorktreeDetail(".")); });
    // With the two dots resolved, a DELETE for one automation would point at a path further up,
    // which is why the call has to refuse it.
    QTest::newRow("an automation id of two dots")
        << std::function([](const APIClient& api) { return resultJson(api.deleteAutomation("o1", "..")); });
    // A download does not give a record to turn into JSON. Its result is discarded, so that the
    // row still fits the common type of the column.
    QTest::newRow("an attachment id of two dots") << std::function(
        [](const APIClient& api) { return resultJson(endpointTasks::discard(api.downloadAttachment("o1", ".."))); });
    QTest::newRow("an empty repository id for an icon") << std::function(
        [](const APIClient& api) { return resultJson(endpointTasks::discard(api.downloadRepoIcon("o1", ""))); });
    // The bytes are no real picture, which does not matter, because the call has to fail on the
    // organisation id before the data is used.
    QTest::newRow("an organisation id of one dot for a picture") << std::function([](const APIClient& api) {
        return resultJson(api.setIdentityImage(QByteArray("png"), QStringLiteral("image/png"), QStringLiteral(".")));
    });
}

void TestEndpoints::unusableIdentifiersSendNothing()
{
    QFETCH(std::function<QCoro::Task<QJsonValue>(const APIClient&)>, call);

    ClientFixture fixture;
    QVERIFY(fixture.started);

    // No reply has been set up on the service, since none of these calls should get that far.
    const auto outcome = settle(call(fixture.client()));

    // The error is called invalidResponse although no response was involved; callers cannot tell
    // from the kind alone that nothing was sent.
    QCOMPARE(describe(outcome.error), QStringLiteral("invalidResponse"));
    // Looks at the transport and not at the service, so an attempt that failed on its way would be
    // caught too.
    QVERIFY(fixture.transport->sent.isEmpty());
}

void TestEndpoints::queryValuesReachTheServiceIntact_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("slash, space and plus") << QStringLiteral("src/C++ notes/a b+c.md");
    // Unencoded, the ampersand would start a second parameter and the hash would end the query, so
    // the service would see only the beginning of the name.
    QTest::newRow("ampersand, equals and hash") << QStringLiteral("a&b=c#d.txt");
    // The percent sign is followed by a space and not by two hex digits, so it only survives if it
    // is encoded itself. The accented letter has to go through UTF-8 and back.
    QTest::newRow("percent and non-ASCII") << QStringLiteral("100% café.txt");
}

// Checks the meaning of the query and not its spelling: whatever the escapes look like, decoding
// has to give back the path that was passed in.
void TestEndpoints::queryValuesReachTheServiceIntact()
{
    QFETCH(QString, path);

    ClientFixture fixture;
    QVERIFY(fixture.started);
    fixture.service.setFallback([](const RecordedRequest&) { return FakeReply::json(sample<FileContentResponse>()); });

    const auto outcome = settle(fixture.client().fetchFile("w1", path));

    QVERIFY2(!outcome.error, qPrintable(describe(outcome.error)));
    const RecordedRequest request = fixture.service.lastRequest();
    // Needed besides the comparison below, because QUrlQuery leaves a bare plus alone when it
    // decodes. A plus sent as it is would pass there, yet other services would read it as a space.
    QVERIFY(!request.rawQuery.contains('+'));
    // Comparing the complete list also shows that the value was not split into further parameters.
    QCOMPARE(request.query.queryItems(QUrl::FullyDecoded),
        (QList<std::pair<QString, QString>> { { QStringLiteral("path"), path } }));
}

namespace {

// Yields a proof after 50 milliseconds, which is long enough for a request that does not wait to
// leave without it. It returns the interface type, as the pending provider in the configuration
// requires.
QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> proofReadySoon()
{
    co_await sleepFor(std::chrono::milliseconds(50));
    co_return std::make_shared<FakeDeviceProof>();
}

} // namespace

// Asking for the session binding has to work while the device proof is still being prepared,
// whereas other operations wait for it. The test makes one call of each kind with the same client
// and compares their headers.
void TestEndpoints::sessionBindingDoesNotWaitForAPendingProof()
{
    ClientFixture fixture;
    QVERIFY(fixture.started);
    // Only the pending proof is set; the finished one stays empty, so a device header can come
    // from nowhere but the wait. Like the finished proof, it has to be in place before client()
    // copies it.
    fixture.pendingDeviceProof = [] { return proofReadySoon(); };
    // Two characters repeated 32 times give the 64 lower-case hex digits that the operation
    // insists on; anything else would fail the call before the headers are compared.
    fixture.service.route("GET", QStringLiteral("/api/native/device-proof/session"),
        FakeReply::json(QJsonObject { { "sessionBinding", QStringLiteral("ab").repeated(32) } }));
    fixture.service.route("GET", QStringLiteral("/api/me/preferences"),
        FakeReply::json(QJsonObject { { "preferences", sample<UserPreferences>() } }));
    const APIClient client = fixture.client();

    // The calls run one after the other, so the binding request is the first in the record and the
    // preferences request the second. The checks below rely on this order.
    const auto binding = settle(client.fetchDeviceProofSessionBinding());
    const auto preferences = settle(client.fetchPreferences());

    QVERIFY2(!binding.error, qPrintable(describe(binding.error)));
    QVERIFY2(!preferences.error, qPrintable(describe(preferences.error)));
    const QList<RecordedRequest> requests = fixture.service.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer token-1"));
    // Had the request waited for the proof, these headers would be there. The bearer token is sent
    // all the same, so the request is still an authenticated one.
    QVERIFY(!requests.at(0).hasHeader("X-Zelmor-Device-Id"));
    QVERIFY(!requests.at(0).hasHeader("DPoP"));
    // Any other operation waits for the proof being prepared.
    QCOMPARE(requests.at(1).header("X-Zelmor-Device-Id"), QByteArray("device-1"));
}

// Registers the class with the test runner. The members defined below belong to it as well, since
// they are declared in the class and not here.
ZELMOR_REGISTER_GUILESS_TEST(TestEndpoints)

void TestEndpoints::catalogueMutationsRepeatOnlyWhenRetried_data()
{
    // The same call type as for the pull-request mutations, but the rows go through
    // endpointTasks::send() with a catalogue entry, so it is the entry that decides about a retry.
    QTest::addColumn<std::function<QCoro::Task<QJsonValue>(const APIClient&, RetrySleep)>>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // The rows wrap their replies in QJsonValue because a QJsonObject is a different type, and Qt
    // Test insists on the exact type of the column.
    QTest::addColumn<QJsonValue>("reply");
    // Splits the expectations: true for two requests and a success, false for one request and the
    // error of the first reply.
    QTest::addColumn<bool>("retried");

    using Call = std::function<QCoro::Task<QJsonValue>(const APIClient&, RetrySleep)>;
    {
        // The rows marked true carry a clientRequestId in the body. It is set once, before the
        // first attempt, so the repeat can send the same key.
        SendMessageBody message;
        message.text = QStringLiteral("Hello");
        message.clientRequestId = QStringLiteral("key-1");
        QTest::newRow("a message") << Call([message](const APIClient& api, RetrySleep sleep) {
            return resultJson(endpointTasks::send(api, endpoints::sendMessage("c1"), message, {}, std::move(sleep)));
        }) << QByteArray("POST") << QStringLiteral("/api/chats/c1/messages")
                                   << QJsonValue(QJsonObject { { "ok", true } }) << true;
    }
    {
        CreateChatBody chat;
        chat.prompt = QStringLiteral("Start");
        chat.clientRequestId = QStringLiteral("key-2");
        QTest::newRow("a chat") << Call([chat](const APIClient& api, RetrySleep sleep) {
            return resultJson(endpointTasks::send(api, endpoints::createChat("w1"), chat, {}, std::move(sleep)));
        }) << QByteArray("POST") << QStringLiteral("/api/worktrees/w1/chats")
                                << QJsonValue(sample<ChatResponse>()) << true;
    }
    {
        CreateTaskBody task;
        task.prompt = QStringLiteral("Fix the login");
        task.clientRequestId = QStringLiteral("key-4");
        QTest::newRow("a task") << Call([task](const APIClient& api, RetrySleep sleep) {
            return resultJson(endpointTasks::send(api, endpoints::createTask("r1"), task, {}, std::move(sleep)));
        }) << QByteArray("POST") << QStringLiteral("/api/repos/r1/tasks")
                                << QJsonValue(sample<CreateTaskResponse>()) << true;
    }
    {
        // The expected head commit is part of the body and has to be the same in the repeat, just
        // like the key.
        MergePullRequestBody merge;
        merge.clientRequestId = QStringLiteral("key-6");
        merge.expectedHeadSha = QStringLiteral("abc123");
        QTest::newRow("a merge") << Call([merge](const APIClient& api, RetrySleep sleep) {
            return resultJson(endpointTasks::send(api, endpoints::mergePullRequest("w1"), merge, {}, std::move(sleep)));
        }) << QByteArray("POST") << QStringLiteral("/api/worktrees/w1/pull-request/merge")
                                 << QJsonValue(QJsonObject {
                                        { "merged", true }, { "message", "Merged" }, { "sha", QJsonValue::Null } })
                                 << true;
    }
    {
        // Filled by position: the list of paths, then the key.
        DiscardChangesBody discard { { QStringLiteral("a.txt") }, QStringLiteral("key-9") };
        QTest::newRow("a discard") << Call([discard](const APIClient& api, RetrySleep sleep) {
            return resultJson(endpointTasks::send(api, endpoints::discardChanges("w1"), discard, {}, std::move(sleep)));
        }) << QByteArray("POST") << QStringLiteral("/api/worktrees/w1/discard")
                                   << QJsonValue(sample<DiscardChangesResponse>()) << true;
    }
    // A key in the body alone does not make a mutation retried.
    {
        CreateApiTokenBody token;
        token.name = QStringLiteral("CI");
        token.clientRequestId = QStringLiteral("key-8");
        // The reply in this row stands second in the sequence and is not reached, because the call
        // ends with the 503. An empty object is therefore enough, although it would not read as a
        // created token.
        QTest::newRow("an API token is sent once") << Call([token](const APIClient& api, RetrySleep sleep) {
            return resultJson(endpointTasks::send(api, endpoints::createApiToken("o1"), token, {}, std::move(sleep)));
        }) << QByteArray("POST") << QStringLiteral("/api/orgs/o1/tokens")
                                                   << QJsonValue(QJsonObject {}) << false;
    }
    // Has no key at all, so nothing would mark a second rename as a repeat of the first.
    QTest::newRow("a rename is sent once") << Call([](const APIClient& api, RetrySleep sleep) {
        return resultJson(endpointTasks::send(
            api, endpoints::renameWorktree("w1"), UpdateWorktreeBody { QStringLiteral("n") }, {}, std::move(sleep)));
    }) << QByteArray("PATCH") << QStringLiteral("/api/worktrees/w1")
                                           << QJsonValue(QJsonObject {}) << false;
}

// A catalogue entry marked as retried sends the same body again after an
// uncertain failure; any other mutation is sent once and fails.
void TestEndpoints::catalogueMutationsRepeatOnlyWhenRetried()
{
    QFETCH(std::function<QCoro::Task<QJsonValue>(const APIClient&, RetrySleep)>, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonValue, reply);
    QFETCH(bool, retried);

    ClientFixture fixture;
    QVERIFY(fixture.started);
    // Both kinds of row get the same two replies. Whether the second one is used depends on the
    // client alone, which is what the test wants to see.
    fixture.service.routeSequence(
        method, path, { FakeReply::json(QJsonObject { { "error", "Unavailable" } }, 503), FakeReply::json(reply) });
    int pauses = 0;
    // Counts the pauses without waiting. The length is not looked at here; the test of the
    // pull-request mutations covers it.
    RetrySleep sleep = [&pauses](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<> {
        ++pauses;
        co_return;
    };

    // The temporary client lives until settle() has returned, so the call may keep using it across
    // both attempts.
    const auto outcome = settle(call(fixture.client(), sleep));

    const QList<RecordedRequest> requests = fixture.service.requests();
    // With a retry the call succeeds on the second reply. The bodies are compared as bytes, so a
    // key generated anew for the repeat would fail, and exactly one pause lies between the
    // attempts.
    if (retried) {
        QVERIFY2(!outcome.error, qPrintable(describe(outcome.error)));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).body, requests.at(0).body);
        QCOMPARE(pauses, 1);
    } else {
        // Without a retry the first reply is final: status 503, the message from its error key and
        // a dash for the missing code. There is one request and no pause, so the client did not
        // even prepare for a second attempt.
        QCOMPARE(describe(outcome.error), QStringLiteral("http 503 Unavailable -"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(pauses, 0);
    }
}
