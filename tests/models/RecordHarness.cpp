/*
 * Keeps a table of codecs, keyed by record type name, and checks data-driven test rows against it.
 * The JSON texts below and the fixture builders supply the samples, and the table is built from
 * them on the first lookup. A test adds the columns, then rows whose values follow the same order;
 * a run function fetches the current row, finds its codec and checks the written form, the
 * expected DecodingError or equality. Failures are reported through the QtTest macros. The text
 * helpers at the end derive variants of the samples.
 */
#include "RecordHarness.h"

#include "RecordFixtures.h"
#include "models/AgentEvent.h"
#include "models/AttachmentRef.h"
#include "models/Chat.h"
#include "models/ChatDetailResponse.h"
#include "models/ChatEvent.h"
#include "models/ChatEventsCoverage.h"
#include "models/ChatEventsPage.h"
#include "models/DirectTransportDescriptor.h"
#include "models/DirectoryListingResponse.h"
#include "models/FileContentResponse.h"
#include "models/GitHubInstallation.h"
#include "models/HomeStatsResponse.h"
#include "models/IntegrationConnection.h"
#include "models/Job.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/LocalApiAdvertisement.h"
#include "models/LoopbackTransportDescriptor.h"
#include "models/MeResponse.h"
#include "models/OrgDetailResponse.h"
#include "models/PresenceUser.h"
#include "models/PromptSettingsResponse.h"
#include "models/ProviderAccountUsage.h"
#include "models/ProviderSelection.h"
#include "models/ProviderStatusInfo.h"
#include "models/PullRequestStatus.h"
#include "models/RegisteredDeviceResponse.h"
#include "models/SnapshotDiffResponse.h"
#include "models/SnapshotSummary.h"
#include "models/TerminalResizeLease.h"
#include "models/UserPreferences.h"
#include "models/WorkerCapabilities.h"
#include "models/WorkerDeliveryStall.h"
#include "models/WorkerInfo.h"
#include "models/WorktreeDetailResponse.h"
#include "models/WorktreeScript.h"

#include <QTest>

#include <concepts>

namespace zelmor::test {

namespace {

// Samples, built from their parts so that nested records share one text.
const QByteArray window = R"({"usedFraction":0.5,"resetsAt":1700000000000,"windowMinutes":300})";
// The window lengths are in minutes: 10080 is seven days of 1440, and the 300 above is five hours.
const QByteArray scopedWindow
    = R"({"label":"Opus","usedFraction":0.75,"resetsAt":1700000600000,"windowMinutes":10080})";
// These texts are joined when the file's statics are initialised, which happens from top to
// bottom. A part must therefore be defined above the text that uses it; here that is the two
// windows. The weekly window has a fraction alone, so one record holds full and sparse windows
// together.
const QByteArray usage = R"({"observedAt":1700000000000,"session":)" + window
    + R"(,"weekly":{"usedFraction":0.25},"scoped":[)" + scopedWindow + R"(],"planName":"Max"})";
const QByteArray binding = R"({"key":"k","modifiers":["command","shift"]})";
// The second binding has an empty modifier list, which is not the same as a missing one.
const QByteArray shortcuts = R"({"bindings":{"app.newChat":)" + binding
    + R"(,"app.find":{"key":"f","modifiers":[]}},"updatedAt":1700000000000})";
const QByteArray preferences = R"({"defaultProviderId":"claude","defaultModel":"opus","defaultReasoningEffort":"high",)"
                               R"("submitShortcut":"modEnter","whileWorking":"queue","updatedAt":1700000000000})";
const QByteArray promptValue = R"({"prompt":"Be brief.","updatedAt":1700000000000})";
// Mixes the forms a prompt value can take: with a prompt and a time, with a prompt alone, and
// empty.
const QByteArray promptLayer = R"({"workspace":)" + promptValue
    + R"(,"taskIdentity":{},"commitMessage":{"prompt":"Imperative."},)"
      R"("pullRequest":{},"review":{"prompt":"Be strict."}})";
// The review prompt is left out altogether, while the other four are present as empty objects.
const QByteArray minimalPromptLayer = R"({"workspace":{},"taskIdentity":{},"commitMessage":{},"pullRequest":{}})";
const QByteArray effective = R"({"prompt":"Be brief.","source":"user"})";
const QByteArray effectiveLayer = R"({"workspace":)" + effective + R"(,"taskIdentity":)" + effective
    + R"(,"commitMessage":)" + effective + R"(,"pullRequest":)" + effective
    + R"(,"review":{"prompt":"","source":"builtIn"}})";
const QByteArray minimalEffectiveLayer = R"({"workspace":)" + effective + R"(,"taskIdentity":)" + effective
    + R"(,"commitMessage":)" + effective + R"(,"pullRequest":)" + effective + "}";
// The built-in prompts are plain strings keyed by kind, unlike the layers, which hold objects.
// Rich and minimal layers alternate, so a reader that swapped two neighbouring layers would give
// another text.
const QByteArray promptSettings = R"({"builtIn":{"workspace":"Built in.","review":"Review."},"platform":)" + promptLayer
    + R"(,"organization":)" + minimalPromptLayer + R"(,"user":)" + promptLayer + R"(,"repository":)"
    + minimalPromptLayer + R"(,"effective":)" + effectiveLayer + "}";
const QByteArray user
    = R"({"id":"u1","name":"Ada","email":"ada@example.com","image":"https://img.example.com/u1.png",)"
      R"("avatarUrls":["https://a.example.com/1","https://a.example.com/2"],"twoFactorEnabled":true})";
const QByteArray org
    = R"({"image":"https://img.example.com/o1.png","id":"o1","name":"Acme","slug":"acme","status":"active",)"
      R"("mergeMethod":"rebase","autoArchiveMergedPullRequests":false,"createdAt":1600000000000,"role":"owner"})";
const QByteArray minimalOrg = R"({"id":"o1","name":"Acme","slug":"acme","createdAt":1600000000000})";
// An empty avatar list stands here, where the user above has two entries and the minimal samples
// have no such member.
const QByteArray member
    = R"({"image":"https://img.example.com/u2.png","avatarUrls":[],"userId":"u2","orgId":"o1","role":"member",)"
      R"("name":"Bo","email":"bo@example.com","joinedAt":1600000000001})";
const QByteArray invite
    = R"({"id":"i1","orgId":"o1","email":"cy@example.com","token":"tok","status":"pending","createdAt":1600000000002})";
const QByteArray icon = R"({"id":"img1","mediaType":"image/png"})";
const QByteArray repo
    = R"({"id":"r1","orgId":"o1","name":"web","gitUrl":"git@github.com:acme/web.git","defaultBranch":"main",)"
      R"("auth":"github-app","githubRepoId":42,"githubFullName":"acme/web","icon":)"
    + icon + R"(,"mergeMethod":"squash","createdAt":1600000000003})";
const QByteArray installation
    = R"({"installationId":7,"accountLogin":"acme","status":"active","createdAt":1600000000004})";
const QByteArray repoOption = R"({"githubRepoId":43,"fullName":"acme/api","private":true,"defaultBranch":"trunk",)"
                              R"("ownerAvatarUrl":"https://a.example.com/acme","icon":)"
    + icon + "}";
// Shared by the task defaults, the chat and the job, so editing it changes the samples of each of
// them and of the records that nest them.
const QByteArray selection
    = R"({"providerId":"claude","model":"opus","reasoningEffort":"high","fastMode":false,"planMode":true})";
const QByteArray taskDefaults = R"({"repoId":"r1","baseBranch":"main","provider":)" + selection
    + R"(,"routing":{"mode":"cluster","clusterId":"c1"}})";
const QByteArray connection
    = R"({"id":"ic1","provider":"linear","status":"active","externalTenantId":"t1","externalTenantName":"Acme",)"
      R"("externalTenantUrl":"https://linear.app/acme","scopes":["read","write"],"defaults":)"
    + taskDefaults + R"(,"createdAt":1600000000005,"updatedAt":1600000000006})";
const QByteArray diffStat = R"({"files":3,"additions":10,"deletions":4})";
// Holds the members the minimal form below leaves out: the source worktree, the source, the
// archive time and the snapshot id.
const QByteArray worktree
    = R"({"id":"w1","repoId":"r1","orgId":"o1","workerId":"k1","name":"Fix login","branch":"fix-login",)"
      R"("baseBranch":"main","sourceWorktreeId":"w0","source":{"kind":"linear","label":"ENG-1","url":"https://linear.app/i/1"},)"
      R"("status":"ready","archivedAt":1600000000007,"createdBy":"u1","createdAt":1600000000008,"diffStat":)"
    + diffStat + R"(,"snapshotId":"s1"})";
const QByteArray minimalWorktree
    = R"({"id":"w1","repoId":"r1","orgId":"o1","workerId":"k1","name":"Fix login","branch":"fix-login",)"
      R"("baseBranch":"main","status":"provisioning","createdBy":"u1","createdAt":1600000000008,)"
      R"("diffStat":{"files":0,"additions":0,"deletions":0}})";
// The participants are not in alphabetical order, so a row that expects its input back shows
// whether the order is kept.
const QByteArray chat = R"({"id":"c1","worktreeId":"w1","orgId":"o1","title":"Login","provider":)" + selection
    + R"(,"sourceChatId":"c0","status":"running","createdBy":"u1","createdAt":1600000000009,"lastEventAt":1600000000010,)"
      R"("participantIds":["u2","u1"]})";
const QByteArray minimalChat
    = R"({"id":"c1","worktreeId":"w1","orgId":"o1","title":"Login","provider":{"providerId":"codex"},)"
      R"("status":"idle","createdBy":"u1","createdAt":1600000000009})";
const QByteArray job = R"({"id":"j1","chatId":"c1","workerId":"k1","orgId":"o1","status":"canceled","provider":)"
    + selection + R"(,"agentSessionId":"as1","error":"Stopped.","createdAt":1600000000011,"finishedAt":1600000000012})";
const QByteArray prInfo
    = R"({"number":12,"url":"https://github.com/acme/web/pull/12","state":"open","createdBy":"u1","createdAt":1600000000013})";
const QByteArray check
    = R"({"name":"build","status":"completed","conclusion":"success","url":"https://ci.example.com/1"})";
// The second check has neither a conclusion nor a URL, so one list holds both a full and a sparse
// element.
const QByteArray prStatus
    = R"({"number":12,"url":"https://github.com/acme/web/pull/12","title":"Fix login","body":"Details.",)"
      R"("state":"open","draft":false,"headSha":"abc123","mergeState":"ready","checks":[)"
    + check + R"(,{"name":"lint","status":"queued"}],"checksAvailable":true,"checkedAt":1600000000014})";
const QByteArray fileSummary
    = R"({"path":"src/new.cpp","oldPath":"src/old.cpp","status":"renamed","additions":5,"deletions":1,)"
      R"("conflicted":true,"diffBytes":120,"diffHash":"h1","diffTruncated":false})";
// In a raw string the backslash and the n stay two characters, which JSON then reads as a line
// break. An ordinary literal would put a real line break inside the JSON string, which JSON
// doesn't allow.
const QByteArray fileChange
    = R"({"path":"src/new.cpp","oldPath":"src/old.cpp","status":"renamed","additions":5,"deletions":1,)"
      R"("diff":"@@ -1 +1 @@\n-a\n+b\n","conflicted":false,"diffBytes":20,"diffTruncated":true})";
const QByteArray commit = R"({"sha":"abc123","subject":"Fix login","body":"Longer text.","authorName":"Ada",)"
                          R"("authorEmail":"ada@example.com","authoredAt":1600000000015})";
// The totals reuse the shared diff counts, while the branch totals are zeros, so the two can't be
// swapped unnoticed. The branch members are the ones the minimal form leaves out.
const QByteArray snapshot = R"({"id":"s1","worktreeId":"w1","branch":"fix-login","ahead":2,"behind":0,"changes":[)"
    + fileSummary + R"(],"branchChanges":[],"commits":[)" + commit + R"(],"createdAt":1600000000016,"totals":)"
    + diffStat + R"(,"branchTotals":{"files":0,"additions":0,"deletions":0},"pathsCount":120})";
const QByteArray minimalSnapshot
    = R"({"id":"s1","worktreeId":"w1","branch":"fix-login","ahead":0,"behind":0,"changes":[],)"
      R"("commits":[],"createdAt":1600000000016,"totals":{"files":0,"additions":0,"deletions":0},"pathsCount":0})";

// Chat events, agents, workers, providers, terminals and scripts, with the
// samples the fixture builders give.
void addFixtureCodecs(QMap<QString, RecordCodec>& codecs)
{
    namespace fx = fixtures;
    // Turns each fixture into compact text and registers the list under the name. The type can't
    // be deduced from the arguments, so the calls below have to spell out operator()<T>. An insert
    // under a name already in the table replaces the earlier codec.
    const auto add = [&codecs]<typename T>(const char* name, const QList<QJsonValue>& fixtures) {
        QList<QByteArray> samples;
        for (const QJsonValue& fixture : fixtures)
            samples.append(compactJsonText(fixture));
        codecs.insert(QString::fromLatin1(name), codecFor<T>(samples));
    };
    // Uses the full event in place of the short one in agentPayload(), so that the chat samples
    // reach the event's many members too.
    const QJsonObject agentEventPayload { { "kind", "agent" }, { "event", fx::agentEventFull() } };
    // Starts from the ordinary page and replaces its events with one for each kind of payload. The
    // other members, such as the coverage, stay as chatEventsPage() gives them.
    QJsonObject longPage = fx::chatEventsPage();
    QJsonArray events;
    for (const QJsonObject& payload : { fx::userMessagePayload(), fx::handoffPayload(), agentEventPayload,
             fx::jobStatusPayload(), fx::unknownPayload() })
        events.append(fx::chatEvent(payload));
    longPage.insert("events", events);

    add.operator()<ChatEventsPage>("ChatEventsPage", { longPage });
    // These two payloads and the three of the next entry together make up the five kinds the
    // fixtures have.
    add.operator()<ChatEvent>(
        "ChatEvent", { fx::chatEvent(fx::userMessagePayload()), fx::chatEvent(agentEventPayload) });
    add.operator()<ChatEvent::Payload>(
        "ChatEvent::Payload", { fx::handoffPayload(), fx::jobStatusPayload(), fx::unknownPayload() });
    add.operator()<ChatEventsCoverage>("ChatEventsCoverage", { QJsonObject { { "fromSeq", 1 }, { "throughSeq", 2 } } });
    add.operator()<ChatDetailResponse>("ChatDetailResponse", { fx::chatDetail() });
    add.operator()<PresenceUser>("PresenceUser", { fx::presenceUser() });
    add.operator()<AgentEvent>("AgentEvent", { fx::agentEventFull() });
    add.operator()<BackgroundTask>("BackgroundTask", { fx::backgroundTask() });
    add.operator()<TokenUsage>("TokenUsage", { fx::tokenUsage() });
    add.operator()<AttachmentRef>("AttachmentRef", { fx::attachment() });
    add.operator()<WorkerInfo>("WorkerInfo", { fx::worker() });
    add.operator()<WorkerCapabilities>("WorkerCapabilities", { fx::workerCapabilities() });
    add.operator()<WorkerCapabilities::Terminal>("WorkerCapabilities::Terminal", { fx::terminalFlags() });
    add.operator()<WorkerDeliveryStall>("WorkerDeliveryStall", { fx::deliveryStall() });
    add.operator()<DirectTransportDescriptor>("DirectTransportDescriptor", { fx::directTransport() });
    add.operator()<LoopbackTransportDescriptor>("LoopbackTransportDescriptor", { fx::loopbackTransport() });
    add.operator()<ProviderStatusInfo>("ProviderStatusInfo", { fx::providerStatus() });
    add.operator()<ProviderFeatures>("ProviderFeatures", { fx::providerFeatures() });
    add.operator()<ProviderModelInfo>("ProviderModelInfo", { fx::providerModel("m", true) });
    add.operator()<ProviderSelection>("ProviderSelection", { fx::providerSelection() });
    // This record is a bare JSON string rather than an object, so the sample text is just the
    // quoted word.
    add.operator()<ProviderID>("ProviderID", { QJsonValue("claude") });
    add.operator()<TerminalResizeLease>("TerminalResizeLease", { fx::resizeLease() });
    add.operator()<WorktreeScript>("WorktreeScript", { fx::worktreeScript() });
    // Takes arbitrary JSON, so the full event serves as a sample with nested lists, objects,
    // numbers, flags and a null.
    add.operator()<JSONValue>("JSONValue", { fx::agentEventFull() });
}

// Gives each type added here two samples in a fixed order: the rich one first, then the minimal
// one. sample() picks by that position, so swapping the arguments would swap what tests get.
QMap<QString, RecordCodec> buildCodecs()
{
    QMap<QString, RecordCodec> codecs;
    const auto add = [&codecs]<typename T>(const char* name, const QByteArray& rich, const QByteArray& minimal) {
        codecs.insert(QString::fromLatin1(name), codecFor<T>({ rich, minimal }));
    };

    // The minimal form writes the fraction as the whole number 1 where the rich one has 0.5, so
    // both ways of writing a number are read.
    add.operator()<ProviderUsageWindow>("ProviderUsageWindow", window, R"({"usedFraction":1})");
    add.operator()<ProviderScopedUsageWindow>(
        "ProviderScopedUsageWindow", scopedWindow, R"({"label":"x","usedFraction":0})");
    add.operator()<ProviderAccountUsage>("ProviderAccountUsage", usage, R"({"observedAt":0})");
    add.operator()<ZelmorShortcutBinding>("ZelmorShortcutBinding", binding, R"({"key":"","modifiers":[]})");
    add.operator()<LocalApiAdvertisement>(
        "LocalApiAdvertisement", R"({"version":1,"basePath":"/api/local"})", R"({"version":2,"basePath":""})");
    // An empty object is the whole minimal sample: preferences read with no member present.
    add.operator()<UserPreferences>("UserPreferences", preferences, "{}");
    add.operator()<UserPreferencesResponse>(
        "UserPreferencesResponse", R"({"preferences":)" + preferences + "}", R"({"preferences":{}})");
    add.operator()<KeyboardShortcutPreferences>(
        "KeyboardShortcutPreferences", shortcuts, R"({"bindings":{},"updatedAt":0})");
    add.operator()<KeyboardShortcutPreferencesResponse>("KeyboardShortcutPreferencesResponse",
        R"({"keyboardShortcuts":)" + shortcuts + "}", R"({"keyboardShortcuts":{"bindings":{},"updatedAt":0}})");
    // A single string has no sparse form, so the two samples are two different kinds. The quotes
    // inside the raw literals belong to the JSON.
    add.operator()<PromptKind>("PromptKind", R"("taskIdentity")", R"("review")");
    add.operator()<PromptValue>("PromptValue", promptValue, "{}");
    add.operator()<PromptLayer>("PromptLayer", promptLayer, minimalPromptLayer);
    add.operator()<EffectivePrompt>("EffectivePrompt", effective, R"({"prompt":"","source":""})");
    add.operator()<EffectivePromptLayer>("EffectivePromptLayer", effectiveLayer, minimalEffectiveLayer);
    // Besides using minimal layers, this form leaves out the repository layer and has no built-in
    // prompts.
    add.operator()<PromptSettingsResponse>("PromptSettingsResponse", promptSettings,
        R"({"builtIn":{},"platform":)" + minimalPromptLayer + R"(,"organization":)" + minimalPromptLayer + R"(,"user":)"
            + minimalPromptLayer + R"(,"effective":)" + minimalEffectiveLayer + "}");

    add.operator()<User>("User", user, R"({"id":"u1","name":"Ada","email":"ada@example.com"})");
    add.operator()<Org>("Org", org, minimalOrg);
    add.operator()<OrgResponse>("OrgResponse", R"({"org":)" + org + "}", R"({"org":)" + minimalOrg + "}");
    add.operator()<OrgMember>("OrgMember", member,
        R"({"userId":"u2","orgId":"o1","role":"owner","name":"Bo","email":"bo@example.com","joinedAt":0})");
    add.operator()<Invite>(
        "Invite", invite, R"({"id":"i1","orgId":"o1","email":"cy@example.com","status":"accepted","createdAt":0})");
    add.operator()<RepoIcon>("RepoIcon", icon, R"({"id":"","mediaType":""})");
    // The minimal repository drops the GitHub members, the icon and the merge method, and uses
    // another kind of authentication.
    add.operator()<Repo>("Repo", repo,
        R"({"id":"r1","orgId":"o1","name":"web","gitUrl":"https://example.com/web.git","defaultBranch":"main",)"
        R"("auth":"token","createdAt":0})");
    add.operator()<GitHubInstallation>("GitHubInstallation", installation,
        R"({"installationId":0,"accountLogin":"","status":"suspended","createdAt":0})");
    add.operator()<GitHubStatusResponse>("GitHubStatusResponse",
        R"({"installation":)" + installation + R"(,"installUrl":"https://github.com/apps/z"})",
        R"({"installUrl":"https://github.com/apps/z"})");
    add.operator()<GitHubRepoOption>("GitHubRepoOption", repoOption,
        R"({"githubRepoId":43,"fullName":"acme/api","private":false,"defaultBranch":"main"})");
    add.operator()<GitHubReposResponse>("GitHubReposResponse", R"({"repos":[)" + repoOption + "]}", R"({"repos":[]})");
    // The list holds a rich and a minimal organisation side by side, so absent members are met
    // inside a list as well as at the top.
    add.operator()<MeResponse>("MeResponse",
        R"({"user":)" + user + R"(,"orgs":[)" + org + "," + minimalOrg + R"(],"preferences":)" + preferences
            + R"(,"keyboardShortcuts":)" + shortcuts + "}",
        R"({"user":{"id":"u1","name":"Ada","email":"ada@example.com"},"orgs":[]})");
    add.operator()<OrgDetailResponse>("OrgDetailResponse",
        R"({"org":)" + org + R"(,"members":[)" + member + R"(],"invites":[)" + invite + R"(],"role":"member"})",
        R"({"org":)" + minimalOrg + R"(,"members":[],"invites":[],"role":"owner"})");
    add.operator()<HomeStatsResponse>("HomeStatsResponse",
        R"({"activeTasks":3,"mergedPullRequests":9,"tokensLast7Days":1234567,"tasksLast7Days":11})",
        R"({"activeTasks":0,"mergedPullRequests":0,"tokensLast7Days":0,"tasksLast7Days":0})");
    // With one flag as its single member, the record has no sparse form; the samples cover both
    // values instead.
    add.operator()<RegisteredDeviceResponse>(
        "RegisteredDeviceResponse", R"({"registered":true})", R"({"registered":false})");

    // Both samples use the automatic mode. The cluster mode is covered by the task defaults, whose
    // routing names a cluster.
    add.operator()<IntegrationRouting>(
        "IntegrationRouting", R"({"mode":"auto","preferredWorkerId":"k1"})", R"({"mode":"auto"})");
    add.operator()<IntegrationTaskDefaults>("IntegrationTaskDefaults", taskDefaults, R"({"routing":{"mode":"auto"}})");
    add.operator()<IntegrationConnection>("IntegrationConnection", connection,
        R"({"id":"ic1","provider":"linear","status":"error","externalTenantId":"t1",)"
        R"("scopes":[],"defaults":{"routing":{"mode":"auto"}},"createdAt":0,"updatedAt":0})");
    add.operator()<IntegrationStatusResponse>("IntegrationStatusResponse",
        R"({"configured":true,"connection":)" + connection + R"(,"connectUrl":"https://example.com/connect"})",
        R"({"configured":false})");

    // The second kind is an arbitrary word, so the reader has to accept kinds beyond the one in
    // the rich sample.
    add.operator()<TaskSource>("TaskSource", R"({"kind":"linear","label":"ENG-1","url":"https://linear.app/i/1"})",
        R"({"kind":"anything","label":""})");
    add.operator()<Worktree>("Worktree", worktree, minimalWorktree);
    add.operator()<Chat>("Chat", chat, minimalChat);
    // The minimal provider has an empty id, which has to read as present and empty, not as
    // missing.
    add.operator()<Job>("Job", job,
        R"({"id":"j1","chatId":"c1","workerId":"k1","orgId":"o1","status":"queued",)"
        R"("provider":{"providerId":""},"createdAt":0})");
    add.operator()<WorktreeDetailResponse>("WorktreeDetailResponse",
        R"({"worktree":)" + worktree + R"(,"chats":[)" + chat + "," + minimalChat
            + R"(],"latestSnapshotId":"s1","pullRequest":)" + prInfo + "}",
        R"({"worktree":)" + minimalWorktree + R"(,"chats":[]})");
    add.operator()<WorktreeMutationResponse>(
        "WorktreeMutationResponse", R"({"worktree":)" + worktree + "}", R"({"worktree":)" + minimalWorktree + "}");

    add.operator()<PullRequestInfo>(
        "PullRequestInfo", prInfo, R"({"number":0,"url":"","state":"merged","createdBy":"","createdAt":0})");
    add.operator()<PullRequestCheck>("PullRequestCheck", check, R"({"name":"build","status":"waiting"})");
    add.operator()<PullRequestStatus>("PullRequestStatus", prStatus,
        R"({"number":1,"url":"u","title":"t","state":"closed","draft":true,"headSha":"",)"
        R"("mergeState":"checking","checks":[],"checksAvailable":false,"checkedAt":0})");
    add.operator()<MergePullRequestResponse>("MergePullRequestResponse",
        R"({"merged":true,"message":"Merged.","sha":"def456"})", R"({"merged":false,"message":"Blocked."})");

    add.operator()<DiffStat>("DiffStat", diffStat, R"({"files":0,"additions":0,"deletions":0})");
    add.operator()<SnapshotFileSummary>("SnapshotFileSummary", fileSummary,
        R"({"path":"a","status":"added","additions":1,"deletions":0,"diffBytes":0,"diffHash":""})");
    add.operator()<FileChange>(
        "FileChange", fileChange, R"({"path":"a","status":"untracked","additions":0,"deletions":0})");
    add.operator()<GitCommit>(
        "GitCommit", commit, R"({"sha":"a","subject":"s","authorName":"n","authorEmail":"e","authoredAt":0})");
    add.operator()<SnapshotSummary>("SnapshotSummary", snapshot, minimalSnapshot);
    // The minimal form has no diff text but still says it was truncated, so the reader can't take
    // the one from the other.
    add.operator()<SnapshotDiffResponse>("SnapshotDiffResponse",
        R"({"snapshotId":"s1","path":"src/a.cpp","scope":"branch","diff":"@@ -1 +1 @@\n-a\n+b\n",)"
        R"("diffHash":"h1","truncated":false})",
        R"({"snapshotId":"s1","path":"a","scope":"changes","diffHash":"","truncated":true})");
    add.operator()<SnapshotPathsResponse>("SnapshotPathsResponse", R"({"paths":["a","src/b.cpp"]})", R"({"paths":[]})");
    add.operator()<DiscardChangesResponse>("DiscardChangesResponse", R"({"discarded":4})", R"({"discarded":0})");

    // The minimal form has no content, media type or error, while the path and the binary flag
    // remain.
    add.operator()<FileContentResponse>("FileContentResponse",
        R"({"path":"logo.png","content":"iVBORw0KGgo=","binary":true,"mediaType":"image/png",)"
        R"("error":"Too large."})",
        R"({"path":"a.txt","binary":false})");
    add.operator()<DirectoryEntry>(
        "DirectoryEntry", R"({"name":"src","directory":true})", R"({"name":"","directory":false})");
    add.operator()<DirectoryListingResponse>("DirectoryListingResponse",
        R"({"path":"src","entries":[{"name":"a.cpp","directory":false},)"
        R"({"name":"b","directory":true}],"truncated":true,"error":"Denied."})",
        R"({"path":"","entries":[],"truncated":false})");

    // Adds the remaining types to the same map. The names don't overlap with those above; if one
    // did, the entry from here would win.
    addFixtureCodecs(codecs);
    return codecs;
}

} // namespace

// Builds the table on the first call and then returns the same one. The first call must come after
// this file's statics are initialised, as the texts would be unset before that; calls made from a
// running test are late enough. Iteration is in name order, which the sharing out of the fuzz runs
// relies on.
const QMap<QString, RecordCodec>& recordCodecs()
{
    static const QMap<QString, RecordCodec> codecs = buildCodecs();
    return codecs;
}

namespace harness {

// Turns the results of a round trip into a message, empty when there is nothing to report. The
// checks go from the most telling to the least: differing texts can be shown, while the other two
// give a bare statement.
QString roundTripProblemOf(const QByteArray& written, const QByteArray& rewritten, bool equal, bool hashedAlike)
{
    // Both texts go into one arg() call, which fills the places in a single pass. Chained calls
    // could replace a "%2" that happens to stand in the first text.
    if (rewritten != written)
        return QStringLiteral("written again differently: %1 then %2")
            .arg(QString::fromUtf8(written), QString::fromUtf8(rewritten));
    if (!equal)
        return QStringLiteral("the record read back is not equal");
    // Equal records must hash alike, or a hashed container would fail to find one by an equal key.
    if (!hashedAlike)
        return QStringLiteral("the record read back hashes differently");
    return {};
}

} // namespace harness

// Gives the words used in failure messages and, through errorKindNamed(), in the rows. The switch
// has no default, so a compiler that warns about unhandled enumerators can point out a new kind.
QString errorKindName(DecodingError::Kind kind)
{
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
    // Reached for a number that is none of the listed kinds, which a cast from a row's int can
    // produce.
    return {};
}

namespace {

// The columns shared by both table forms. The rows stream their values by position, so a change of
// order here has to be made in each row function too.
void addRowColumns()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("errorKind"); // -1: reads
    QTest::addColumn<QString>("errorPath");
    QTest::addColumn<QByteArray>("written"); // null: only the keys are checked
    QTest::addColumn<QStringList>("writtenKeys");
}

// Searches the kinds for the one with this name, so the names are written down in errorKindName()
// alone. A misspelt name ends the program while the rows are being added, rather than giving a row
// that checks the wrong thing.
int errorKindNamed(const char* name)
{
    for (const DecodingError::Kind kind : { DecodingError::Kind::keyNotFound, DecodingError::Kind::valueNotFound,
             DecodingError::Kind::typeMismatch, DecodingError::Kind::dataCorrupted }) {
        if (errorKindName(kind) == QLatin1String(name))
            return int(kind);
    }
    qFatal("no error kind is named %s", name);
}

// Sorted so that comparing with another sorted list ignores the order in which keys were given.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

// For tables that mix record types: the type comes first, and runReadRow() uses it to find the
// codec.
void addReadColumns()
{
    QTest::addColumn<QString>("type");
    addRowColumns();
}

// For tables about one record type. There is no type column, so the test passes the codec to
// runRecordRow() itself.
void addRecordColumns()
{
    addRowColumns();
}

// Adds a row that must read. The written form may be "=", meaning the same as the input. It must
// not be a null array, since that switches the row to checking keys, and the key list here is
// empty.
void readsRow(const char* name, const QString& type, const QByteArray& json, const QByteArray& written)
{
    QTest::newRow(name) << type << json << -1 << QString() << written << QStringList();
}

// The kind is the enumerator's number and must not be negative, because -1 marks a row that reads.
// The written form is left null, as it isn't looked at when an error is expected.
void failsRow(const char* name, const QString& type, const QByteArray& json, int kind, const QString& path)
{
    QTest::newRow(name) << type << json << kind << path << QByteArray() << QStringList();
}

// For tables without a type column. The null written form makes the run compare the output's
// top-level keys and not their values.
void readsKeysRow(const char* name, const QByteArray& json, const QStringList& keys)
{
    QTest::newRow(name) << json << -1 << QString() << QByteArray() << keys;
}

// Takes the kind by name and has no type, so it belongs to tables made with addRecordColumns();
// the overload above goes with addReadColumns().
void failsRow(const char* name, const QByteArray& json, const char* kind, const char* path)
{
    QTest::newRow(name) << json << errorKindNamed(kind) << QString::fromLatin1(path) << QByteArray() << QStringList();
}

void runReadRow()
{
    QFETCH(QString, type);
    // Looking up an unknown name in a const map gives a default codec and no error, so the name is
    // checked first to get a clear message. The result of runRecordRow() can be dropped, since
    // QtTest has recorded any failure by then.
    QVERIFY2(recordCodecs().contains(type), qPrintable(QStringLiteral("no reader for ") + type));
    runRecordRow(recordCodecs()[type]);
}

// Checks the current row against the codec and returns whether it passed, so that a caller can
// stop after a failure. A row with a kind of 0 or more expects an error; the others expect a
// written form or a set of keys, and a round trip without a problem.
bool runRecordRow(const RecordCodec& codec)
{
    QFETCH(QByteArray, json);
    QFETCH(int, errorKind);
    QFETCH(QString, errorPath);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, writtenKeys);

    bool passed = false;
    // The QtTest macros leave the enclosing function with a plain return, which a function
    // returning bool can't have. Inside this lambda they leave just the lambda, and the flag stays
    // false.
    [&] {
        QJsonValue input;
        // The input has to be well-formed JSON even in a row that expects an error: a parsing
        // failure is reported as a bad fixture and doesn't count as the expected one.
        try {
            input = parseJsonText(json);
        } catch (const DecodingError& error) {
            QFAIL(qPrintable(QStringLiteral("the fixture is not JSON: ") + error.description()));
        }

        // The read must throw a DecodingError of the right kind and at the right path. If it
        // succeeds, the message shows what was read.
        if (errorKind >= 0) {
            try {
                const QJsonValue output = codec.readAndWrite(input);
                QFAIL(qPrintable(QStringLiteral("read as ") + QString::fromUtf8(compactJsonText(output))));
            } catch (const DecodingError& error) {
                // Compares names instead of numbers, so a mismatch prints words such as
                // keyNotFound.
                QCOMPARE(errorKindName(error.kind()), errorKindName(DecodingError::Kind(errorKind)));
                QCOMPARE(error.path(), errorPath);
            }
            passed = true;
            return;
        }

        QJsonValue output;
        try {
            output = codec.readAndWrite(input);
        } catch (const DecodingError& error) {
            QFAIL(qPrintable(QStringLiteral("unexpected failure: ") + error.description()));
        }
        // A null array means no written form was given, which differs from an empty one. An output
        // that isn't an object has no keys and so matches an empty list alone.
        if (written.isNull()) {
            QStringList expected = writtenKeys;
            expected.sort();
            QCOMPARE(sortedKeys(output.toObject()), expected);
        } else {
            QJsonValue expectedOutput;
            try {
                // With "=" the parsed input itself is the expected form, so the row doesn't have
                // to repeat its JSON.
                expectedOutput = written == "=" ? input : parseJsonText(written);
            } catch (const DecodingError& error) {
                QFAIL(qPrintable(QStringLiteral("the expected form is not JSON: ") + error.description()));
            }
            // Both sides go through the same compact writer, so spacing in the row's text makes no
            // difference and a mismatch prints as readable JSON.
            QCOMPARE(QString::fromUtf8(compactJsonText(output)), QString::fromUtf8(compactJsonText(expectedOutput)));
        }
        // A matching text doesn't show that the record compares equal or hashes alike after being
        // read back, so the codec's round trip is checked as well.
        const QString problem = codec.roundTripProblem(input);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Reached after the last check, so an early return from one of the macros can't count as a
        // pass.
        passed = true;
    }();
    return passed;
}

// The order is the one equalityRow() streams its values in: type, two texts, then the expected
// result.
void addEqualityColumns()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("equal");
}

void equalityRow(const char* name, const QString& type, const QByteArray& first, const QByteArray& second, bool equal)
{
    QTest::newRow(name) << type << first << second << equal;
}

// Reads both texts with the type's codec and compares the records in both directions, so an
// equality that depends on which side is asked fails the row.
void runEqualityRow()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, equal);
    QVERIFY2(recordCodecs().contains(type), qPrintable(QStringLiteral("no reader for ") + type));
    // Indexing a const map returns a copy, and binding it to this reference keeps the copy alive
    // until the function ends.
    const RecordCodec& codec = recordCodecs()[type];
    try {
        // A fixture that is not JSON, or does not read, fails here too.
        QCOMPARE(codec.compare(parseJsonText(first), parseJsonText(second)),
            equal ? QStringLiteral("equal") : QStringLiteral("unequal"));
        // The same pair the other way round, with the same result expected.
        QCOMPARE(codec.compare(parseJsonText(second), parseJsonText(first)),
            equal ? QStringLiteral("equal") : QStringLiteral("unequal"));
    } catch (const DecodingError& error) {
        QFAIL(qPrintable(error.description()));
    }
}

// Returns a registered sample by position: 0 for rich, 1 for minimal. That meaning holds for the
// types added in buildCodecs(). A type with fixture samples has them in the order listed there,
// and asking for the second of a type with one sample gives a null array.
QByteArray sample(const char* type, bool rich)
{
    const RecordCodec& codec = recordCodecs()[QString::fromLatin1(type)];
    return codec.samples.value(rich ? 0 : 1);
}

// Sets top-level members of a JSON text. The members come without the surrounding braces, as in
// "id":null, and several can be given with commas. A member that exists is replaced as a whole, so
// a nested object isn't merged with the old one.
QByteArray with(const QByteArray& object, const QByteArray& members)
{
    QJsonObject result = parseJsonText(object).toObject();
    const QJsonObject changes = parseJsonText("{" + members + "}").toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        result.insert(it.key(), it.value());
    return compactJsonText(result);
}

// The key is taken literally and not as a path, so "a.b" means one member of that name. If there
// is no such member, the same object comes back in compact form.
QByteArray without(const QByteArray& object, const QString& key)
{
    QJsonObject result = parseJsonText(object).toObject();
    result.remove(key);
    return compactJsonText(result);
}

} // namespace zelmor::test
