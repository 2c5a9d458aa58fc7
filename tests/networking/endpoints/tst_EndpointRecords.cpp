// Reading and writing the records that the pull-request, automation,
// assistant, token, channel and local-session operations send and receive:
// JSON in, the record or the error (kind and key) out, the keys written, and
// the written form read back to an equal record that hashes alike.

#include "EndpointRecordSamples.h"
#include "models/ApiToken.h"
#include "models/AssistantState.h"
#include "models/Automation.h"
#include "models/ChannelInstallation.h"
#include "models/LocalSessionTicket.h"
#include "models/PrWorkspace.h"
#include "tst_Endpoints.h"

#include <QtTest>

#include <concepts>
#include <functional>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Erases the record type behind two callables, so that a data row can name its record with a plain
// string and one test body can serve them all. Both callables take the parsed input rather than
// text, and both let a DecodingError pass through to the caller.
struct RecordKind {
    // Reads the JSON and writes the record again; throws DecodingError.
    std::function<QJsonValue(const QJsonValue&)> readAndWrite;
    // Reads the JSON twice, once more from its written form: empty when both
    // records are equal and hash alike, otherwise what differed.
    std::function<QString(const QJsonValue&)> roundTripProblem;
};

// Builds the two callables for one record type. T has to be readable with decodeJson, writable
// with encodeJson, comparable with == and hashable by a qHash that takes a seed; a type lacking
// one of these fails to compile where it is added to the table.
template <typename T> RecordKind kindOf()
{
    RecordKind kind;
    // Decoding runs first, so input that the record rejects throws out of the callable before
    // anything is written.
    kind.readAndWrite = [](const QJsonValue& json) { return encodeJson(decodeJson<T>(json)); };
    kind.roundTripProblem = [](const QJsonValue& json) -> QString {
        const T first = decodeJson<T>(json);
        // The second record comes from the written form, not from the input again. A field that is
        // read but lost or changed in writing therefore shows up as a difference between the two,
        // as long as == looks at that field.
        const T second = decodeJson<T>(encodeJson(first));
        if (!(first == second))
            return QStringLiteral("the record read back is not equal");
        // Both hashes use the same seed, since different seeds may give different hashes even for
        // equal records. Equality is tested first, so reaching this message means two equal
        // records hash differently, which would break their use as keys in a QHash or QSet.
        if (qHash(first, 7) != qHash(second, 7))
            return QStringLiteral("the record read back hashes differently");
        return {};
    };
    return kind;
}

// The lookup from the type string in a data row to its callables. The key has to match the string
// passed to reads() or fails() exactly, and a record needs an entry here before a row can use it.
const QMap<QString, RecordKind>& recordKinds()
{
    // Filled by a lambda that is called on the spot, so the map is built once, on the first call,
    // and stays const afterwards.
    static const QMap<QString, RecordKind> kinds = [] {
        QMap<QString, RecordKind> map;
        map.insert("PrDraft", kindOf<PrDraft>());
        map.insert("SavePrDraftRequest", kindOf<SavePrDraftRequest>());
        map.insert("GitPreparation", kindOf<GitPreparation>());
        map.insert("PreparePrRequest", kindOf<PreparePrRequest>());
        map.insert("PreparePrResponse", kindOf<PreparePrResponse>());
        map.insert("PrCheck", kindOf<PrCheck>());
        map.insert("PrGitHub", kindOf<PrGitHub>());
        map.insert("PrOperation", kindOf<PrOperation>());
        map.insert("GitWorkspaceState", kindOf<GitWorkspaceState>());
        map.insert("RunPrActionRequest", kindOf<RunPrActionRequest>());
        map.insert("UpdatePrMetadataRequest", kindOf<UpdatePrMetadataRequest>());
        map.insert("PrWorkspace", kindOf<PrWorkspace>());
        map.insert("OrgTeam", kindOf<OrgTeam>());
        map.insert("TeamsResponse", kindOf<TeamsResponse>());
        map.insert("SaveTeamBody", kindOf<SaveTeamBody>());
        map.insert("Automation", kindOf<Automation>());
        map.insert("AutomationRun", kindOf<AutomationRun>());
        map.insert("AutomationsResponse", kindOf<AutomationsResponse>());
        map.insert("AutomationResponse", kindOf<AutomationResponse>());
        map.insert("AutomationOptionsResponse", kindOf<AutomationOptionsResponse>());
        map.insert("AutomationRunsResponse", kindOf<AutomationRunsResponse>());
        map.insert("SaveAutomationRequest", kindOf<SaveAutomationRequest>());
        map.insert("AssistantStateResponse", kindOf<AssistantStateResponse>());
        map.insert("AssistantConversation", kindOf<AssistantConversation>());
        map.insert("StartAssistantConversationResponse", kindOf<StartAssistantConversationResponse>());
        map.insert("ApiToken", kindOf<ApiToken>());
        map.insert("ApiTokensResponse", kindOf<ApiTokensResponse>());
        map.insert("CreateApiTokenResponse", kindOf<CreateApiTokenResponse>());
        map.insert("ChannelInstallationsResponse", kindOf<ChannelInstallationsResponse>());
        map.insert("ChannelIdentityLinkResponse", kindOf<ChannelIdentityLinkResponse>());
        map.insert("ChannelAccountLinkResponse", kindOf<ChannelAccountLinkResponse>());
        map.insert("StartChannelInstallRequest", kindOf<StartChannelInstallRequest>());
        map.insert("StartChannelInstallResponse", kindOf<StartChannelInstallResponse>());
        map.insert("LocalSessionTicketRequest", kindOf<LocalSessionTicketRequest>());
        map.insert("LocalSessionTicketResponse", kindOf<LocalSessionTicketResponse>());
        return map;
    }();
    return kinds;
}

// Turns the error kind into the word that the expected outcomes use, so these strings and the ones
// in the rows must stay the same.
QString kindName(DecodingError::Kind kind)
{
    // There is no default case, which lets a compiler warn when an enumerator is added but not
    // named here. A value outside the four cases falls through to the empty string, and the text
    // compared then starts with " at ".
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
        return QStringLiteral("keyNotFound");
    case DecodingError::Kind::valueNotFound:
        return QStringLiteral("valueNotFound");
    case DecodingError::Kind::typeMismatch:
        return QStringLiteral("typeMismatch");
    case DecodingError::Kind::dataCorrupted:
        return QStringLiteral("dataCorrupted");
    }
    return {};
}

// The object with the given members set (added or replaced).
QByteArray with(const QByteArray& object, const QByteArray& members)
{
    // The members come as bare JSON text without the outer braces: "gitError":5 is parsed as
    // {"gitError":5}. Only top-level keys are merged. A nested object replaces the old one whole,
    // so a row that changes one key of a schedule has to spell out the others too.
    QJsonObject result = parseJsonText(object).toObject();
    const QJsonObject changes = parseJsonText("{" + members + "}").toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        result.insert(it.key(), it.value());
    return compactJsonText(result);
}

// The object without the given key.
QByteArray without(const QByteArray& object, const QString& key)
{
    // Works on top-level keys only. Removing a key that the object does not have changes nothing,
    // so a misspelt key leaves the sample readable and the row that expects keyNotFound fails
    // instead of passing by accident.
    QJsonObject result = parseJsonText(object).toObject();
    result.remove(key);
    return compactJsonText(result);
}

// `outcome`: "ok", or the error as "<kind> at <key path>", followed by
// " (<detail>)" when the row cares about the error's own words.
// `written`: the JSON written back, "=" for the input itself.
void reads(const char* name, const char* type, const QByteArray& json, const QByteArray& written = "=")
{
    // The values must follow the order in which records_data() adds its columns: type, json,
    // outcome, written. QTest matches them by position and checks their types.
    QTest::newRow(name) << QString::fromLatin1(type) << json << QStringLiteral("ok") << written;
}

// The last column stays empty because records() looks at it only after a successful read that was
// also expected to succeed.
void fails(const char* name, const char* type, const QByteArray& json, const char* outcome)
{
    QTest::newRow(name) << QString::fromLatin1(type) << json << QString::fromLatin1(outcome) << QByteArray();
}

} // namespace

// Supplies the rows for records(). Most failing rows take a sample that reads well and spoil one
// thing in it, so that the expected key path points at that one change.
void TestEndpoints::records_data()
{
    using namespace samples;
    // QTest needs the columns before the first row, and records() fetches them by these same
    // names.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QByteArray>("written");

    // Pull requests
    reads("a full workspace", "PrWorkspace", prWorkspace);
    reads("a workspace with every nullable field null is written with the nulls", "PrWorkspace", emptyPrWorkspace);
    // These seven keys may hold null, as the row above shows, but may not be absent. For "draft"
    // the expected outcome becomes "keyNotFound at draft (Missing PR workspace field)", which also
    // pins the error's own words.
    for (const char* key : { "draft", "preparation", "github", "git", "operation", "gitError", "githubError" }) {
        // The name is built anew in each pass and is gone at its end; QTest keeps its own copy of
        // the row name.
        const QByteArray name = QByteArray("a workspace without the key ") + key;
        fails(name.constData(), "PrWorkspace", without(emptyPrWorkspace, QString::fromLatin1(key)),
            qPrintable(QStringLiteral("keyNotFound at %1 (Missing PR workspace field)").arg(QLatin1String(key))));
    }
    // The empty parentheses are deliberate: they make records() append the detail, so the row
    // passes only if that detail is empty. This sets mergeMethod apart from the seven keys above,
    // whose absence has its own message.
    fails("a workspace without mergeMethod fails as any missing key", "PrWorkspace",
        without(emptyPrWorkspace, "mergeMethod"), "keyNotFound at mergeMethod ()");
    fails("a workspace whose gitError is a number", "PrWorkspace", with(emptyPrWorkspace, R"("gitError":5)"),
        "typeMismatch at gitError");
    // The error arises inside the nested draft, yet its path has to start at the workspace:
    // "draft.revision", not just "revision".
    fails("a workspace whose draft lacks its revision", "PrWorkspace",
        with(emptyPrWorkspace, R"("draft":)" + without(prDraft, "revision")), "keyNotFound at draft.revision");
    // Indexes in a path count from zero. The only change has a path but no status, which gives
    // git.changes[0].status through two nested objects and an array.
    fails("a workspace whose git state has a malformed change", "PrWorkspace",
        with(emptyPrWorkspace, R"("git":)" + with(gitState, R"("changes":[{"path":"a"}])")),
        "keyNotFound at git.changes[0].status");
    reads("a draft without preparation and source head", "PrDraft", minimalPrDraft);
    // Null and absent read as the same thing here, and neither is written. That is the opposite of
    // the workspace, whose null fields are written as nulls, hence the separate expected text.
    reads("a draft with null preparation and source head leaves them out", "PrDraft",
        with(minimalPrDraft, R"("preparationId":null,"sourceHeadSha":null)"), minimalPrDraft);
    // A number with a fraction counts as the wrong type for a whole-number field, so the value is
    // refused rather than rounded or cut to 1.
    fails("a draft whose revision is not whole", "PrDraft", with(prDraft, R"("revision":1.5)"),
        "typeMismatch at revision");
    reads("a preparation limited to paths", "GitPreparation", preparation);
    reads("a preparation of the whole tree", "GitPreparation", minimalPreparation);
    reads("a check with every field", "PrCheck", prCheck);
    reads("a check without required, conclusion and times", "PrCheck", minimalPrCheck);
    fails("a check without headSha", "PrCheck", without(minimalPrCheck, "headSha"), "keyNotFound at headSha");
    reads("the GitHub state", "PrGitHub", prGitHub);
    fails("the GitHub state without metadataRevision", "PrGitHub", without(prGitHub, "metadataRevision"),
        "keyNotFound at metadataRevision");
    // The first check is valid, so the index 1 shows that the path names the element that failed
    // and not merely the list.
    fails("the GitHub state whose second check lacks its id", "PrGitHub",
        with(prGitHub, R"("checks":[)" + prCheck + "," + without(minimalPrCheck, "id") + "]"),
        "keyNotFound at checks[1].id");
    reads("an operation that failed", "PrOperation", prOperation);
    reads("an operation without error, sha and preparation", "PrOperation", minimalPrOperation);
    fails("an operation whose pushed is a string", "PrOperation", with(minimalPrOperation, R"("pushed":"yes")"),
        "typeMismatch at pushed");
    reads("a git state mid-synchronisation", "GitWorkspaceState", gitState);
    fails("a git state whose sync lacks headBefore", "GitWorkspaceState",
        with(gitState, R"("sync":{"operationId":"o","target":"base"})"), "keyNotFound at sync.headBefore");
    reads("a preparation reply", "PreparePrResponse", preparePrResponse);
    fails("a preparation reply without templates", "PreparePrResponse", without(preparePrResponse, "templates"),
        "keyNotFound at templates");
    // The input leaves out preparationId and sourceHeadSha, but the request writes both as null.
    // The expected text is therefore given in full instead of being the input.
    reads("a draft save without preparation writes two nulls", "SavePrDraftRequest",
        R"({"expectedRevision":2,"title":"T","body":"B","baseBranch":"main","isDraft":false,"commitMessage":"C","generated":false})",
        R"({"expectedRevision":2,"title":"T","body":"B","baseBranch":"main","isDraft":false,"commitMessage":"C",)"
        R"("preparationId":null,"sourceHeadSha":null,"generated":false})");
    // Here the default expected text matters: the absent options must stay absent, unlike the
    // nulls that a draft save writes.
    reads("a preparation request with only its required keys", "PreparePrRequest",
        R"({"baseBranch":"main","generate":true})");
    reads("a preparation request with every option", "PreparePrRequest",
        R"({"baseBranch":"main","paths":["a"],"generate":true,"providerId":"claude","templatePath":"t.md",)"
        R"("refresh":true,"model":"opus","inferCommitConvention":false})");
    reads("an action without preparation writes a null", "RunPrActionRequest",
        R"({"operationId":"OP-1","action":"push","draftRevision":4})",
        R"({"operationId":"OP-1","action":"push","preparationId":null,"draftRevision":4})");
    // The other two keys are present, so the missing revision is what the error has to name.
    fails("a metadata update without its expected revision", "UpdatePrMetadataRequest",
        R"({"operationId":"OP-2","draftRevision":4})", "keyNotFound at expectedMetadataRevision");

    // Teams and automations
    reads("a team", "OrgTeam", team);
    fails("a team without createdAt", "OrgTeam", without(team, "createdAt"), "keyNotFound at createdAt");
    // A null inside a list of strings is valueNotFound, not keyNotFound or typeMismatch: the
    // position exists but holds nothing.
    fails("a team whose member list holds a null", "OrgTeam", with(team, R"("memberIds":["u1",null])"),
        "valueNotFound at memberIds[1]");
    fails("a team list without its key", "TeamsResponse", "{}", "keyNotFound at teams");
    reads("a team body with every key", "SaveTeamBody", R"({"name":"Web","access":"all","memberIds":[],"repoIds":[]})");
    reads("an automation with every field", "Automation", automation);
    reads("an automation without the optional fields writes none of them", "Automation", minimalAutomation);
    // All five optional fields are given as null and the expected text is the sample without them,
    // so reading a null must not lead to writing one.
    reads("an automation with null optional fields", "Automation",
        with(minimalAutomation,
            R"("teamId":null,"clusterId":null,"nextRunAt":null,"lastRunAt":null,"pausedReason":null)"),
        minimalAutomation);
    fails("an automation without canManage", "Automation", without(minimalAutomation, "canManage"),
        "keyNotFound at canManage");
    // The value is a string, as the field requires, but not one of the accepted words. That makes
    // it dataCorrupted, where a number in place of a string would be a type error.
    fails("an automation of an unknown scope", "Automation", with(minimalAutomation, R"("scope":"public")"),
        "dataCorrupted at scope");
    fails("an automation whose schedule lacks its time zone", "Automation",
        with(minimalAutomation, R"("schedule":{"kind":"daily","time":"09:00","daysOfWeek":[]})"),
        "keyNotFound at schedule.timezone");
    fails("an automation whose schedule kind is monthly", "Automation",
        with(minimalAutomation, R"("schedule":{"kind":"monthly","time":"09:00","daysOfWeek":[],"timezone":"UTC"})"),
        "dataCorrupted at schedule.kind");
    reads("a failed manual run", "AutomationRun", run);
    reads("a queued run without its optional fields", "AutomationRun", minimalRun);
    fails("a run of an unknown status", "AutomationRun", with(minimalRun, R"("status":"cancelled")"),
        "dataCorrupted at status");
    // An empty list is a valid answer, while the next row shows that a missing list is an error.
    // The two must not be treated alike.
    reads("an empty automation list", "AutomationsResponse", R"({"automations":[]})");
    fails("an automation list without its key", "AutomationsResponse", "{}", "keyNotFound at automations");
    // One unreadable element fails the whole list; it is not skipped to keep the good one before
    // it.
    fails("an automation list with one bad automation", "AutomationsResponse",
        R"({"automations":[)" + automation + "," + without(minimalAutomation, "id") + "]}",
        "keyNotFound at automations[1].id");
    reads("one automation", "AutomationResponse", R"({"automation":)" + automation + "}");
    fails("an automation reply without its key", "AutomationResponse", "{}", "keyNotFound at automation");
    reads("the editor's teams", "AutomationOptionsResponse", R"({"teams":[)" + team + "]}");
    fails("the editor's options without teams", "AutomationOptionsResponse", "{}", "keyNotFound at teams");
    fails("runs with one of an unknown status", "AutomationRunsResponse",
        R"({"runs":[)" + run + "," + with(minimalRun, R"("status":"done")") + "]}", "dataCorrupted at runs[1].status");
    // teamId and clusterId are absent from the input and written as null, between scope and
    // provider in the expected text. Their place is only for reading, since records() compares
    // parsed JSON.
    reads("a save without team and cluster writes both nulls", "SaveAutomationRequest",
        R"({"name":"N","prompt":"P","repoIds":["r1"],"scope":"org","provider":{"providerId":"claude"},"schedule":)"
            + schedule + R"(,"enabled":true})",
        R"({"name":"N","prompt":"P","repoIds":["r1"],"scope":"org","teamId":null,"clusterId":null,)"
        R"("provider":{"providerId":"claude"},"schedule":)"
            + schedule + R"(,"enabled":true})");

    // Assistant
    reads("an assistant state with a session", "AssistantStateResponse", assistantState);
    reads("an assistant state without session and conversations", "AssistantStateResponse",
        R"({"conversations":[],"available":true})");
    fails("an assistant state without available", "AssistantStateResponse", R"({"conversations":[]})",
        "keyNotFound at available");
    // Replaces the status inside the session and then the session inside the state, so the failure
    // lies one level down and the path has to show both keys.
    fails("an assistant state whose session is retiring", "AssistantStateResponse",
        with(assistantState, R"("session":)" + with(session, R"("status":"retiring")")),
        "dataCorrupted at session.status");
    reads("a conversation without channel and last activity", "AssistantConversation", minimalConversation);
    fails("a conversation whose channel lacks its status", "AssistantConversation",
        with(minimalConversation, R"("channel":{"provider":"teams"})"), "keyNotFound at channel.status");
    reads("a started conversation", "StartAssistantConversationResponse", startedConversation);
    fails("a started conversation without its job", "StartAssistantConversationResponse",
        without(startedConversation, "job"), "keyNotFound at job");

    // API tokens
    reads("a revoked token with every field and an unknown scope", "ApiToken", apiToken);
    // Both times are given as null and must vanish from the written token, which is then the
    // minimal sample again.
    reads("a live token without the optional times writes none of them", "ApiToken",
        with(minimalApiToken, R"("lastUsedAt":null,"expiresAt":null)"), minimalApiToken);
    fails("a token of an unknown kind", "ApiToken", with(minimalApiToken, R"("kind":"service")"),
        "dataCorrupted at kind");
    // A scope is read from a plain string. An object that wraps the string under a key is refused,
    // and the error names the element at index 0.
    fails("a token whose scopes are objects", "ApiToken", with(minimalApiToken, R"("scopes":[{"rawValue":"x"}])"),
        "typeMismatch at scopes[0]");
    fails("a token list with one of an unknown kind", "ApiTokensResponse",
        R"({"tokens":[)" + apiToken + "," + with(minimalApiToken, R"("kind":"bot")") + "]}",
        "dataCorrupted at tokens[1].kind");
    fails("a token list without its key", "ApiTokensResponse", "{}", "keyNotFound at tokens");
    // The token object and the secret sit side by side in the reply, so the secret is a key of the
    // reply and not of the token.
    reads("a created token with its secret", "CreateApiTokenResponse",
        R"({"token":)" + minimalApiToken + R"(,"secret":"zel_cd34_full"})");
    fails("a created token without the secret", "CreateApiTokenResponse", R"({"token":)" + minimalApiToken + "}",
        "keyNotFound at secret");

    // Chat channels
    reads("installations of a known and an unknown provider", "ChannelInstallationsResponse",
        R"({"installations":[)" + installation + "," + minimalInstallation + R"(],"configured":["slack","teams"]})");
    fails("installations without configured", "ChannelInstallationsResponse", R"({"installations":[]})",
        "keyNotFound at configured");
    fails("an installation of an unknown status", "ChannelInstallationsResponse",
        R"({"installations":[)" + with(minimalInstallation, R"("status":"paused")") + R"(],"configured":[]})",
        "dataCorrupted at installations[0].status");
    // An array element of the wrong type is reported with its index, just as a field is reported
    // with its key.
    fails("a configured provider that is not a string", "ChannelInstallationsResponse",
        R"({"installations":[],"configured":[1]})", "typeMismatch at configured[0]");
    reads("an identity link", "ChannelIdentityLinkResponse", R"({"link":)" + identityLink + "}");
    // Only provider and linked are present, so the other keys of a link have to be optional, and
    // none may be added in writing.
    reads("an identity link that is not linked", "ChannelIdentityLinkResponse",
        R"({"link":{"provider":"teams","linked":false}})");
    reads("an account link", "ChannelAccountLinkResponse", R"({"linked":true,"provider":"slack","requeued":0})");
    fails("an account link without requeued", "ChannelAccountLinkResponse", R"({"linked":true,"provider":"slack"})",
        "keyNotFound at requeued");
    // With its one option absent the request writes {} and not a null client.
    reads("an install start without client is an empty object", "StartChannelInstallRequest", "{}");
    reads("an install start from the native client", "StartChannelInstallRequest", R"({"client":"native"})");
    fails("an install link without url", "StartChannelInstallResponse", "{}", "keyNotFound at url");

    // Local sessions
    reads("a local session ticket", "LocalSessionTicketResponse", ticket);
    fails("a local session ticket without the thumbprint", "LocalSessionTicketResponse",
        without(ticket, "workerThumbprint"), "keyNotFound at workerThumbprint");
    // The expiry is not read from text, so a string gives a type error before its content could
    // matter.
    fails("a local session ticket whose expiry is text", "LocalSessionTicketResponse",
        with(ticket, R"("expiresAt":"soon")"), "typeMismatch at expiresAt");
    reads("a ticket request", "LocalSessionTicketRequest", R"({"workerId":"k1","audience":"ws://127.0.0.1:7777/x"})");
}

// The samples list every record's keys in field order, so the ordered text
// of what they read is the sample itself, byte for byte.
void TestEndpoints::workspaceTextKeepsTheFieldOrder_data()
{
    // QTest pairs this function with its test by the _data suffix. The samples have to be compact
    // text already, because the test compares them without parsing.
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("every field present") << samples::prWorkspace;
    QTest::newRow("every nullable field null") << samples::emptyPrWorkspace;
}

// Complements records(), which cannot notice a change of key order because it compares parsed
// objects. This test goes through the record's own fromJson and toJsonText.
void TestEndpoints::workspaceTextKeepsTheFieldOrder()
{
    QFETCH(QByteArray, json);
    const PrWorkspace workspace = PrWorkspace::fromJson(parseJsonText(json));
    // Compares raw bytes, so a swapped key, an extra space or a null left out fails here even if
    // the JSON means the same.
    QCOMPARE(workspace.toJsonText(), json);
    // Reads the ordered text back, so that the writer cannot match the sample while losing
    // something that the record compares.
    QCOMPARE(PrWorkspace::fromJson(parseJsonText(workspace.toJsonText())), workspace);
}

// Runs one row. A row passes either by reading, writing and reading back, or by throwing the
// expected error; both ways end in a comparison with the outcome column, so an unexpected success
// and an unexpected error both fail.
void TestEndpoints::records()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, json);
    QFETCH(QString, outcome);
    QFETCH(QByteArray, written);

    // Has to come before the lookup. For an unknown key the const map would give a RecordKind with
    // empty functions, and calling one throws std::bad_function_call instead of naming the
    // mistyped record.
    QVERIFY2(recordKinds().contains(type), qPrintable(type));
    // On a const QMap the index operator returns a copy; binding it to a const reference keeps
    // that copy alive until the function ends.
    const RecordKind& kind = recordKinds()[type];
    const QJsonValue input = parseJsonText(json);
    try {
        const QJsonValue output = kind.readAndWrite(input);
        // Comes before the written form is looked at. If the row expected an error, the comparison
        // fails and leaves the function here, so the empty written column of such a row is not
        // parsed.
        QCOMPARE(QStringLiteral("ok"), outcome);
        // Both sides go through the same compact writer, so spacing and key order in the row's
        // text do not count. "=" stands for the input and cannot clash with real expected text, as
        // it is not JSON.
        QCOMPARE(compactJsonText(output), compactJsonText(written == "=" ? input : parseJsonText(written)));
        // If the written form cannot be read back, this throws a DecodingError too. The handler
        // below then compares that error with "ok", and the row fails showing where the second
        // read stopped.
        const QString problem = kind.roundTripProblem(input);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    } catch (const DecodingError& error) {
        // Builds the same form as the rows use, for example "keyNotFound at checks[1].id".
        QString seen = kindName(error.kind()) + QStringLiteral(" at ") + error.path();
        // The detail is added only if the row itself has a parenthesis, so most rows need not
        // repeat the error's wording. A key path containing one would switch this on by mistake.
        if (outcome.contains(u'('))
            seen += QStringLiteral(" (") + error.detail() + u')';
        QCOMPARE(seen, outcome);
    }
}
