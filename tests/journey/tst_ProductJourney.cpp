// The whole product in one working session, in the real window against the
// fake service: sign in, open Home, create a task from a branch with a prompt
// and a file (its creation's reply lost on the way), watch its agent answer
// across a dropped connection, open its files, a diff and discard a change,
// open a terminal that outlives a dropped connection, run the task's script
// and open a browser tab,
// create and merge the pull request, ask the assistant, create an automation
// from a starter and run it now, change settings, and sign out leaving
// nothing of the session behind. Each step leaves a screenshot, light and
// dark, in the build folder's "screenshots/product-journey".
//
// The journey is a list of steps run in order on one shared world; a step is
// a member function of `ProductJourney`, so a new one is written beside the
// others and called at its place in the list.

#include "../features/files/FakeFilesRoutes.h"
#include "../features/pullrequests/PullRequestsFixture.h"
#include "FakeAssistantRoutes.h"
#include "FakeLocalWorker.h"
#include "FakeRealtimePeer.h"
#include "FakeService.h"
#include "FakeTaskRoutes.h"
#include "FakeTerminalRelay.h"
#include "LocalMachineFixture.h"
#include "ModelTestDoubles.h"
#include "ScriptedAgent.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "features/assistant/AssistantStore.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/assistant/ui/AssistantPopupOverlay.h"
#include "features/assistant/ui/AssistantViews.h"
#include "features/automations/AutomationScheduleDraft.h"
#include "features/automations/ui/AutomationDetailView.h"
#include "features/automations/ui/AutomationEditor.h"
#include "features/automations/ui/AutomationPickerPanels.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/browser/BrowserArea.h"
#include "features/browser/BrowserPage.h"
#include "features/browser/ui/WorkspaceBrowserView.h"
#include "features/composer/ui/ComposerAttachmentTray.h"
#include "features/composer/ui/ComposerAttachmentTrayView.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/HighlightedFileView.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/files/ui/WorkspaceFileBrowser.h"
#include "features/home/ui/HomeTaskRow.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/pullrequests/ui/PrActionSplitButton.h"
#include "features/pullrequests/ui/PrStatusRowView.h"
#include "features/pullrequests/ui/PrWorkspaceView.h"
#include "features/settings/ui/SettingsPanes.h"
#include "features/settings/ui/SettingsScreen.h"
#include "features/sidebar/ui/OrgAccountMenu.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/signin/ui/SignInView.h"
#include "features/tasks/ui/CreateTaskModalOverlay.h"
#include "features/tasks/ui/CreateTaskSheet.h"
#include "features/tasks/ui/TaskStartPanelView.h"
#include "features/tasks/ui/TaskStartPicker.h"
#include "features/terminals/DirectTerminalTransport.h"
#include "features/terminals/TerminalWorkspaceSession.h"
#include "features/terminals/TerminalsArea.h"
#include "features/terminals/ui/TerminalInspectorSection.h"
#include "features/terminals/ui/TerminalSessionPane.h"
#include "features/terminals/ui/TerminalTabButton.h"
#include "features/terminals/ui/TerminalView.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/ui/InspectorTabButton.h"
#include "features/workspace/ui/InspectorView.h"
#include "features/workspace/ui/WorkspaceNewTabMenu.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/ChatEventsPage.h"
#include "models/WorktreeDetailResponse.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "networking/OrganizationBodies.h"
#include "shell/AppRootView.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebSocket>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

// Named, as the folder's tests are compiled together and the first journey
// has helpers of the same names.
namespace productjourney {

// Upper bound in milliseconds for a single wait, so 15 seconds. The QTRY macros poll and go on as
// soon as their condition holds, so a larger value slows down failures only and not a run that
// passes.
constexpr int patience = 15000;

// The fixtures take these ids from here, but most routes of JourneyService spell "/api/orgs/o1"
// and "/api/repos/r1" out in full. Changing a value here means changing those paths, and the steps
// that look requests up by them, together.
const QString orgId = QStringLiteral("o1");
const QString repoId = QStringLiteral("r1");
// What the new task's chat is called by the fake task service.
const QString newTaskId = QStringLiteral("wt-1");
// Follows the same rule as the chats of the earlier tasks, which are "chat-" plus the task's id.
// The agent, the detail route and the history routes must agree on it, or the transcript would ask
// for a chat that is not served.
const QString newChatId = QStringLiteral("chat-wt-1");
// The prompt does several jobs: it is typed into the sheet, becomes the new task's name in the
// sidebar, appears as the first message in the transcript and is the pull request's first title.
// Steps look it up by its whole text and expect it once in each place.
const QString taskPrompt = QStringLiteral("Make the release notes list every merged change");
// The end of the agent's answer, which links a file of the task at a line.
const QString answerEnd = QStringLiteral("and the changelog.");
// The new task's project script, and what a run of it prints.
const QString notesScriptName = QStringLiteral("Release notes");
// Lines end in "\r\n" because this is raw terminal output: without the carriage return the second
// line would start under the end of the first. A step counts each of the two lines on screen and
// expects exactly one of each.
const QByteArray notesScriptOutput = "Collected 12 merged changes\r\nWrote docs/RELEASE.md\r\n";

// The files of the new task: the worker changed two of them.
const QString notesScript = QStringLiteral("import { merged } from './git';\n\n"
                                           "export function notes(): string[] {\n"
                                           "    return merged().map((change) => `- ${change.title}`);\n}\n");
// Has two added lines and one removed line, the same numbers that snapshot() reports for
// docs/RELEASE.md. Change both together, so that the list of changes and the diff tell the same
// story.
const QString releaseDiff = QStringLiteral("@@ -1,3 +1,4 @@\n # Release notes\n-Nothing yet.\n+Every merged change, "
                                           "newest first.\n+\n");

// Builds one entry of a snapshot's list of changes. The hash is "hash-" plus the path, the same
// value the diff route answers with, so the entry and its diff agree on the content they describe.
SnapshotFileSummary changedFile(const QString& path, FileChangeStatus status, qint64 additions, qint64 deletions)
{
    SnapshotFileSummary value;
    value.path = path;
    value.status = status;
    value.additions = additions;
    value.deletions = deletions;
    value.diffHash = QStringLiteral("hash-") + path;
    return value;
}

// The one repository of the organisation. Its name is also what the automation step types to
// search for it, so it must stay something that can be found by typing.
Repo repo()
{
    Repo value;
    value.id = repoId;
    value.orgId = orgId;
    value.name = QStringLiteral("desktop");
    value.defaultBranch = QStringLiteral("main");
    return value;
}

// A task that is already set up, on worker "w1", the id that worker() carries. The branch is
// "zelmor/" plus the id, for example "zelmor/wt-1"; snapshot() and pullRequest() build the same
// text on their own and must follow if this changes. The creation time matters too, as the screens
// are expected to list newer tasks first.
Worktree task(const QString& id, const QString& name, qint64 createdAt)
{
    Worktree value;
    value.id = id;
    value.repoId = repoId;
    value.orgId = orgId;
    value.name = name;
    value.branch = QStringLiteral("zelmor/") + id;
    value.baseBranch = QStringLiteral("main");
    value.workerId = QStringLiteral("w1");
    value.status = WorktreeStatus::ready;
    value.createdBy = QStringLiteral("u1");
    value.createdAt = createdAt;
    return value;
}

// An online worker on which Claude and Codex are ready.
WorkerInfo worker()
{
    // Both providers have to be ready: the tasks' chats run on the first, and the settings step
    // later picks the second as the default agent from the same list.
    ProviderStatusInfo claude;
    claude.providerId.rawValue = QStringLiteral("claude");
    claude.displayName = QStringLiteral("Claude");
    claude.readiness = QStringLiteral("ready");
    claude.reason = QStringLiteral("ready");
    ProviderStatusInfo codex;
    codex.providerId.rawValue = QStringLiteral("codex");
    codex.displayName = QStringLiteral("Codex");
    codex.readiness = QStringLiteral("ready");
    codex.reason = QStringLiteral("ready");
    WorkerCapabilities capabilities;
    capabilities.providers = { claude, codex };
    capabilities.gitCredentialHelper = true;
    // Without project scripts among the worker's capabilities the script step has no basis: it
    // expects a run control in the terminal section and a "script.refresh" frame sent by the app
    // before anything is clicked.
    capabilities.projectScripts = true;
    // A current worker's shells: created once, attached again after a drop.
    WorkerCapabilities::Terminal terminal;
    terminal.lifecycleV2 = true;
    terminal.binaryFramesV1 = true;
    terminal.ansiSnapshotV1 = true;
    terminal.ackCreditV1 = true;
    terminal.resizeLeaseV1 = true;
    terminal.encryptedHistoryV1 = true;
    capabilities.terminal = terminal;
    WorkerInfo value;
    value.id = QStringLiteral("w1");
    value.orgId = orgId;
    value.name = QStringLiteral("builder");
    value.status = WorkerStatus::online;
    value.capabilities = capabilities;
    value.createdAt = 500;
    return value;
}

// The only chat of a task. It takes its title, author and time from the task, so the two cannot
// disagree, while the chat's id is passed in because the routes need to know it as well.
Chat chatOf(const Worktree& worktree, const QString& chatId)
{
    Chat value;
    value.id = chatId;
    value.worktreeId = worktree.id;
    value.orgId = orgId;
    value.title = worktree.name;
    value.provider.providerId.rawValue = QStringLiteral("claude");
    value.createdBy = QStringLiteral("u1");
    value.createdAt = worktree.createdAt;
    return value;
}

// The service of one organisation, "o1", with one repository of two tasks;
// tasks created through it join the repository's list, ready, each with
// its chat.
struct JourneyService {
    // Sets the whole service up before the app starts. The order matters in places: the service
    // must be listening before the fakes attach to it, the new task's routes are laid in two
    // layers with the later one on top, and the websocket handlers can be joined only after each
    // fake has been made.
    JourneyService()
    {
        QVERIFY(service.start());
        service.setRefusesReusedProofs(true);
        peer = std::make_unique<FakeRealtimePeer>(service);
        peer->onConnect = [this](QWebSocket*) { peer->sendJson(FakeRealtimePeer::protocolReady()); };

        // The session token travels in the "set-auth-token" header and the body is empty. Signing
        // in must end with something in the credential store, which signIn() checks and signOut()
        // expects to be gone.
        service.route("POST", QStringLiteral("/api/auth/sign-in/email"),
            FakeReply::json(QJsonObject {}).withHeader("set-auth-token", "token-1"));
        service.route("POST", QStringLiteral("/api/auth/sign-out"), FakeReply::json(QJsonObject {}));
        service.route("GET", QStringLiteral("/api/native/device-proof/session"),
            FakeReply::json(QJsonObject { { QStringLiteral("sessionBinding"), QString(64, QLatin1Char('a')) } }));
        // The device id is chosen by the app, so it cannot be fixed here. It is read from the
        // request and sent back, which makes the answer match whatever device enrols.
        service.route("POST", QStringLiteral("/api/native/device-proof/enroll"), [](const RecordedRequest& request) {
            return FakeReply::json(
                QJsonObject { { QStringLiteral("deviceId"), request.json()[QStringLiteral("deviceId")].toString() },
                    { QStringLiteral("thumbprint"), QStringLiteral("tp") } });
        });
        service.route("GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { "o1" })));

        OrgDetailResponse detail;
        detail.org.id = orgId;
        detail.org.name = QStringLiteral("Acme");
        service.route("GET", QStringLiteral("/api/orgs/o1"), FakeReply::json(detail.toJson()));
        service.route(
            "GET", QStringLiteral("/api/orgs/o1/repos"), FakeReply::json(ReposResponse { { repo() } }.toJson()));
        // Answered by a function and not by a fixed reply, because the list changes during the
        // session: allTasks() is worked out anew for each request and includes the new task from
        // the moment it has been created.
        service.route("GET", QStringLiteral("/api/repos/r1/worktrees"),
            [this](const RecordedRequest&) { return FakeReply::json(WorktreesResponse { allTasks() }.toJson()); });
        service.route(
            "GET", QStringLiteral("/api/orgs/o1/workers"), FakeReply::json(WorkersResponse { { worker() } }.toJson()));
        // Each earlier task gets its detail, an empty snapshot and an empty chat history. The next
        // call does the same for the task that does not exist yet, so that its detail can be
        // answered as soon as the app opens it.
        for (const Worktree& existing : tasks)
            routeTask(existing, QStringLiteral("chat-") + existing.id);
        routeTask(createdTask(), newChatId);
        service.route("GET", QStringLiteral("/api/orgs/o1/home-stats"),
            FakeReply::json(
                QJsonObject { { QStringLiteral("activeTasks"), 2 }, { QStringLiteral("mergedPullRequests"), 0 },
                    { QStringLiteral("tokensLast7Days"), 0 }, { QStringLiteral("tasksLast7Days"), 2 } }));
        // The answer describes what was really uploaded: media type from the header, size from the
        // body and name from the query. Only the id is fixed, as "att-1". The create step then
        // finds this id and the dropped file's name in the creation request, which shows that the
        // upload's reference was passed on.
        service.route("POST", QStringLiteral("/api/orgs/o1/attachments"), [](const RecordedRequest& request) {
            AttachmentRef reference;
            reference.id = QStringLiteral("att-1");
            reference.mediaType = QString::fromUtf8(request.header("content-type"));
            reference.size = request.body.size();
            reference.name = request.query.queryItemValue(QStringLiteral("name"));
            return FakeReply::json(QJsonObject { { QStringLiteral("attachment"), reference.toJson() } });
        });

        // Must come after routeTask() for the new task. That call has registered an empty snapshot
        // under the same path, and this one registers it again with the two changed files. The
        // other way round, the Changes tab would stay empty.
        routeFiles();
        routePullRequest();
        service.route("GET", QStringLiteral("/api/me/preferences"), [this](const RecordedRequest&) {
            return FakeReply::json(QJsonObject { { QStringLiteral("preferences"), preferences } });
        });
        service.route("PUT", QStringLiteral("/api/me/preferences"), [this](const RecordedRequest& request) {
            const QJsonObject body = request.json().toObject();
            // Merges the request into what is stored, key by key, so a request that carries one
            // setting leaves the others alone. Sending only "defaultProviderId" with "codex" to an
            // empty store leaves that key plus "updatedAt" 6000, and the next read returns both.
            for (auto it = body.begin(); it != body.end(); ++it)
                preferences.insert(it.key(), it.value());
            preferences.insert(QStringLiteral("updatedAt"), 6000);
            return FakeReply::json(QJsonObject { { QStringLiteral("preferences"), preferences } });
        });
        taskRoutes.install(service);
        routeAutomations();
        // Only one of these names contains "release". The create step types that word into the
        // picker's search and waits for exactly one row, so another branch with the word in its
        // name would break it.
        FakeTaskRoutes::routeBranches(
            service, repoId, { QStringLiteral("main"), QStringLiteral("release/2.4"), QStringLiteral("develop") });

        agent = std::make_unique<ScriptedAgent>(service, *peer, newChatId);
        // The service holds one websocket handler at a time, while three fakes need to see the
        // frames. So the handler is read back after each fake is made and before the next one is,
        // and all three are kept for the joined handler set further down.
        const FakeService::WebSocketHandler agentFrames = service.webSocketHandler();
        // The worker's shells share the organisation's websocket; the relay
        // greets each connection (with terminal support) in the peer's place.
        peer->onConnect = nullptr;
        relay = std::make_unique<FakeTerminalRelay>(service);
        FakeTerminalRelay::Script notes;
        notes.worktreeId = newTaskId;
        // The id the app must send to run the script. It also shows up in the id of the run's
        // terminal, "term_script_notes", which runAScript() compares.
        notes.id = QStringLiteral("notes");
        notes.name = notesScriptName;
        notes.icon = QStringLiteral("book");
        // The run control in the terminal section is expected to name this script straight away,
        // without anyone choosing it first, so it is marked as the default one.
        notes.isDefault = true;
        notes.output = notesScriptOutput;
        relay->addScript(notes);
        const FakeService::WebSocketHandler relayFrames = service.webSocketHandler();
        assistant = std::make_unique<FakeAssistantRoutes>(service);
        assistant->answerPieces = { QStringLiteral("The task "), QStringLiteral("made the release notes list "),
            QStringLiteral("every merged change.") };
        const FakeService::WebSocketHandler assistantFrames = service.webSocketHandler();
        // Hands every text frame to the agent, the terminal relay and the assistant in turn, on
        // the one websocket they share. Each of them picks out the frames meant for it. A fake
        // that installs a handler of its own after this point has to be joined in here as well, or
        // the others go silent.
        service.setWebSocketHandler(
            [agentFrames, relayFrames, assistantFrames](QWebSocket* socket, const QString& text) {
                agentFrames(socket, text);
                relayFrames(socket, text);
                assistantFrames(socket, text);
            });
        agent->answerPieces = { QStringLiteral("The notes "), QStringLiteral("now list "),
            QStringLiteral("every merged change, newest first: see "),
            QStringLiteral("[the script](scripts/notes.ts:3) "), QStringLiteral("and the "),
            QStringLiteral("changelog.") };
    }

    // The new task as the service keeps it once its worker has set it up.
    static Worktree createdTask()
    {
        // Created at 3000, later than the earlier tasks at 2000 and 1000, which makes it the
        // newest. The function is static and has no state, so the list, the detail route and the
        // update pushed over the websocket all describe the same task.
        Worktree value = task(newTaskId, taskPrompt, 3000);
        return value;
    }

    // The tasks as the service would list them now. Before the creation that is t1 and t2;
    // afterwards it is wt-1, t1 and t2, with the new one in front because it is the newest.
    QList<Worktree> allTasks() const
    {
        QList<Worktree> all = tasks;
        if (!taskRoutes.created().isEmpty())
            all.prepend(createdTask());
        return all;
    }

    // The new task's files, its snapshot of two changed files (one fewer
    // after a discard), their diffs and the discard itself.
    void routeFiles()
    {
        // The contents here are those before and after the discard alike: only the snapshot and
        // its id change with it, while the plain files stay as they are.
        FakeFilesRoutes files;
        files.worktreeId = newTaskId;
        files.files = { { QStringLiteral("README.md"), QStringLiteral("# Desktop\n\nRelease notes live in docs.\n") },
            { QStringLiteral("scripts/notes.ts"), notesScript },
            { QStringLiteral("docs/RELEASE.md"), QStringLiteral("# Release notes\nNothing yet.\n") } };
        // Each key is a folder's path, with the empty text for the root, and a trailing slash
        // marks an entry that is itself a folder. So "docs/" under the root opens as "docs", which
        // needs an entry of its own in this map.
        files.folders
            = { { QString(), { QStringLiteral("docs/"), QStringLiteral("scripts/"), QStringLiteral("README.md") } },
                  { QStringLiteral("docs"), { QStringLiteral("RELEASE.md") } },
                  { QStringLiteral("scripts"), { QStringLiteral("notes.ts") } } };
        files.install(service);
        // Path lists are asked for by snapshot id, and the id changes from "s1" to "s2" once
        // something is discarded. Both are served, or the file list would have nothing to show
        // after the discard.
        FakeFilesRoutes::routePaths(service, QStringLiteral("s1"),
            { QStringLiteral("README.md"), QStringLiteral("docs/RELEASE.md"), QStringLiteral("scripts/notes.ts") });
        FakeFilesRoutes::routePaths(service, QStringLiteral("s2"),
            { QStringLiteral("README.md"), QStringLiteral("docs/RELEASE.md"), QStringLiteral("scripts/notes.ts") });
        service.route("GET", QStringLiteral("/api/worktrees/") + newTaskId + QStringLiteral("/snapshot"),
            [this](const RecordedRequest&) { return FakeReply::json(snapshot().toJson()); });
        // One diff route for each of the two snapshot ids. The id is captured by value, since the
        // loop variable is gone by the time a request arrives.
        for (const QString& id : { QStringLiteral("s1"), QStringLiteral("s2") }) {
            service.route("GET", QStringLiteral("/api/snapshots/") + id + QStringLiteral("/diff"),
                [id](const RecordedRequest& request) {
                    SnapshotDiffResponse reply;
                    reply.snapshotId = id;
                    // Decoded in full, so that a percent-encoded slash or dot in the query cannot
                    // make the comparison with "docs/RELEASE.md" below fail.
                    reply.path = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
                    // The plus signs bind tighter than the question mark, so the modified file
                    // gets releaseDiff alone and every other path gets the built text. That text
                    // presents the script as an added file: a "+" goes ahead of its first line and
                    // after each line break, under a header that counts five new lines.
                    reply.diff = reply.path == QLatin1String("docs/RELEASE.md") ? releaseDiff
                                                                                : QStringLiteral("@@ -0,0 +1,5 @@\n+")
                            + QString(notesScript).replace(u'\n', QStringLiteral("\n+"));
                    reply.diffHash = QStringLiteral("hash-") + reply.path;
                    return FakeReply::json(reply.toJson());
                });
        }
        service.route("POST", QStringLiteral("/api/worktrees/") + newTaskId + QStringLiteral("/discard"),
            [this](const RecordedRequest& request) {
                // A discard only remembers the paths. The effect shows through snapshot(), which
                // from then on leaves them out and carries another id. Since the paths are kept in
                // a set, discarding the same one twice changes nothing more.
                for (const QJsonValue path : request.json()[QStringLiteral("paths")].toArray())
                    discarded.insert(path.toString());
                return FakeReply::json(DiscardChangesResponse { 1 }.toJson());
            });
    }

    // The new task's pull request: a draft until "create" makes it, open and
    // ready to merge until merged.
    void routePullRequest()
    {
        const QString base = QStringLiteral("/api/worktrees/") + newTaskId;
        // Built anew for each request from the fields below, so the app sees a draft, an open or a
        // merged pull request depending on what has been posted before.
        service.route("GET", base + QStringLiteral("/pr"),
            [this](const RecordedRequest&) { return FakeReply::json(pullRequest().toJson()); });
        service.route("PUT", base + QStringLiteral("/pr/draft"), [this](const RecordedRequest& request) {
            const QJsonObject body = request.json().toObject();
            // The revision starts at 1 and grows by one with each save, so the first save answers
            // with revision 2. The stored title and text are what pullRequest() shows afterwards,
            // both as the draft and on the created pull request.
            prDraftRevision += 1;
            prTitle = body.value(QStringLiteral("title")).toString();
            prBody = body.value(QStringLiteral("body")).toString();
            return FakeReply::json(pullRequest().draft->toJson());
        });
        service.route("POST", base + QStringLiteral("/pr/prepare"), [](const RecordedRequest&) {
            PreparePrResponse answer;
            answer.preparation.id = QStringLiteral("prep1");
            answer.preparation.headSha = QStringLiteral("h1");
            answer.generated = false;
            answer.providerId = QStringLiteral("claude");
            return FakeReply::json(answer.toJson());
        });
        service.route("POST", base + QStringLiteral("/pr/action"), [this](const RecordedRequest& request) {
            const QJsonObject body = request.json().toObject();
            // Only "create" changes any state, but every action is answered as completed at once.
            // The operation id and the draft revision are taken from the request, so the app can
            // match the answer to the operation it started.
            if (body.value(QStringLiteral("action")).toString() == QLatin1String("create"))
                prCreated = true;
            PrOperation op = prOperation(body.value(QStringLiteral("operationId")).toString(),
                body.value(QStringLiteral("action")).toString(), QStringLiteral("completed"));
            op.draftRevision = body.value(QStringLiteral("draftRevision")).toInteger();
            return FakeReply::json(op.toJson());
        });
        service.route("POST", base + QStringLiteral("/pull-request/merge"), [this](const RecordedRequest&) {
            prMerged = true;
            return FakeReply::json(QJsonObject { { QStringLiteral("merged"), true } });
        });
    }

    // Lays the journey's state over the shared fixture. The draft and a clean branch are there
    // from the start, the pull request appears once created, and the merged state is looked at
    // only inside that case. A merge that was recorded without a creation would therefore not
    // show.
    PrWorkspace pullRequest() const
    {
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(prDraftRevision, prTitle, prBody);
        workspace.git = cleanGit();
        workspace.git->branch = QStringLiteral("zelmor/") + newTaskId;
        if (prCreated) {
            workspace.github = openPullRequest();
            workspace.github->status.title = prTitle;
            workspace.github->status.body = prBody;
            workspace.github->headBranch = workspace.git->branch;
            if (prMerged) {
                workspace.github->status.state = QStringLiteral("merged");
                workspace.github->status.mergeState = PullRequestMergeState::merged;
            }
        }
        return workspace;
    }

    // The organisation's automations: none until one is created; running
    // one now records a run.
    void routeAutomations()
    {
        service.route("GET", QStringLiteral("/api/orgs/o1/automations"), [this](const RecordedRequest&) {
            return FakeReply::json(QJsonObject { { QStringLiteral("automations"), automations } });
        });
        service.route("GET", QStringLiteral("/api/orgs/o1/automations/options"),
            FakeReply::json(QJsonObject { { QStringLiteral("teams"), QJsonArray {} } }));
        service.route("POST", QStringLiteral("/api/orgs/o1/automations"), [this](const RecordedRequest& request) {
            // The request's own body becomes the stored automation, so the list returns exactly
            // what the editor sent. The request id is dropped, as it belongs to the request and
            // not to the automation, and the fields that a service adds itself are filled in.
            QJsonObject automation = request.json().toObject();
            automation.remove(QStringLiteral("clientRequestId"));
            automation.insert(QStringLiteral("id"), QStringLiteral("au1"));
            automation.insert(QStringLiteral("orgId"), orgId);
            automation.insert(QStringLiteral("createdBy"), QStringLiteral("u1"));
            automation.insert(QStringLiteral("createdAt"), 4000);
            automation.insert(QStringLiteral("updatedAt"), 4000);
            automation.insert(QStringLiteral("canManage"), true);
            // A value sent by the editor wins; the automation counts as enabled only when the
            // request says nothing about it.
            if (!automation.contains(QStringLiteral("enabled")))
                automation.insert(QStringLiteral("enabled"), true);
            // Replaces the list instead of adding to it, so there is one automation at most, and
            // its fixed id "au1" stays unique. The run routes below are registered for that id
            // alone.
            automations = { automation };
            return FakeReply::json(QJsonObject { { QStringLiteral("automation"), automation } });
        });
        service.route("POST", QStringLiteral("/api/orgs/o1/automations/au1/run"), [this](const RecordedRequest&) {
            // Each run request replaces the list with one queued run. The detail view reads it
            // back from the route below, and the step expects one occurrence there.
            runs = { QJsonObject { { QStringLiteral("id"), QStringLiteral("run1") },
                { QStringLiteral("automationId"), QStringLiteral("au1") }, { QStringLiteral("repoId"), repoId },
                { QStringLiteral("trigger"), QStringLiteral("manual") }, { QStringLiteral("scheduledFor"), 5000 },
                { QStringLiteral("createdAt"), 5000 }, { QStringLiteral("status"), QStringLiteral("queued") } } };
            return FakeReply::json(QJsonObject { { QStringLiteral("runs"), runs } });
        });
        service.route("GET", QStringLiteral("/api/orgs/o1/automations/au1/runs"), [this](const RecordedRequest&) {
            return FakeReply::json(QJsonObject { { QStringLiteral("runs"), runs } });
        });
    }

    // The snapshot as it stands after the discards so far. With none it is "s1" with 2 files, 7
    // additions and 1 deletion. Once docs/RELEASE.md is discarded it is "s2" with 1 file, 5
    // additions and no deletions. Totals are summed over the files that are left, so they always
    // agree with the list.
    SnapshotSummary snapshot() const
    {
        SnapshotSummary value;
        // The id has to change with the content, because paths and diffs are requested by snapshot
        // id.
        value.id = discarded.isEmpty() ? QStringLiteral("s1") : QStringLiteral("s2");
        value.worktreeId = newTaskId;
        value.branch = QStringLiteral("zelmor/") + newTaskId;
        value.createdAt = 3000;
        value.pathsCount = 3;
        for (const SnapshotFileSummary& file :
            { changedFile(QStringLiteral("docs/RELEASE.md"), FileChangeStatus::modified, 2, 1),
                changedFile(QStringLiteral("scripts/notes.ts"), FileChangeStatus::added, 5, 0) }) {
            if (discarded.contains(file.path))
                continue;
            value.changes << file;
            value.totals.files += 1;
            value.totals.additions += file.additions;
            value.totals.deletions += file.deletions;
        }
        return value;
    }

    // Registers what the app asks for when it opens a task. The detail is a fixed reply made here
    // from the given task, so a later change to the task would not be seen through this route.
    void routeTask(const Worktree& worktree, const QString& chatId)
    {
        WorktreeDetailResponse detail;
        detail.worktree = worktree;
        detail.chats = { chatOf(worktree, chatId) };
        service.route("GET", QStringLiteral("/api/worktrees/") + worktree.id, FakeReply::json(detail.toJson()));
        service.route("GET", QStringLiteral("/api/worktrees/") + worktree.id + QStringLiteral("/snapshot"),
            FakeReply::json(QJsonValue()));
        // The chats of earlier tasks have no history yet; the new task's
        // agent serves its own.
        if (chatId != newChatId)
            service.route("GET", QStringLiteral("/api/chats/") + chatId + QStringLiteral("/events"),
                FakeReply::json(ChatEventsPage {}.toJson()));
    }

    // Newest first, which is the order the Home step compares against. The first one, "t1", is
    // also the task the local worker test opens and serves files for.
    const QList<Worktree> tasks { task(QStringLiteral("t1"), QStringLiteral("Streaming answers"), 2000),
        task(QStringLiteral("t2"), QStringLiteral("Sign-in screen"), 1000) };
    // Members are destroyed from the last to the first, so the fakes below go before the service
    // and the peer they were built on. Keep the service above them.
    FakeService service;
    std::unique_ptr<FakeRealtimePeer> peer;
    FakeTaskRoutes taskRoutes;
    std::unique_ptr<ScriptedAgent> agent;
    std::unique_ptr<FakeTerminalRelay> relay;
    std::unique_ptr<FakeAssistantRoutes> assistant;
    QSet<QString> discarded;
    // The draft before anyone edits it: revision 1, with the prompt as its title. The pull request
    // step first waits for this title to show in the field before it types another.
    qint64 prDraftRevision = 1;
    QString prTitle = taskPrompt;
    QString prBody = QStringLiteral("Lists every merged change, newest first.");
    bool prCreated = false;
    bool prMerged = false;
    QJsonObject preferences;
    QJsonArray automations;
    QJsonArray runs;
};

// What outlives one run of the app on this computer.
struct Computer {
    Computer() { QVERIFY(cacheFolder.isValid()); }
    // The appearance is shared by the whole process and was given a plain pointer to this object's
    // defaults in launch(). It is cleared here, while the store still exists; otherwise the next
    // test would read settings through a dangling pointer.
    ~Computer() { ZelmorAppearance::shared().setDefaultsStore(nullptr); }

    // Starts the app on what this computer keeps: defaults, stored credentials and the cache
    // folder. Calling it again after the first app has quit is a restart, and the second app finds
    // the session of the first. Two apps must not run at once, as they would share the cache and
    // the global appearance.
    std::unique_ptr<ZelmorApplication> launch(JourneyService& world)
    {
        ZelmorApplication::Inputs inputs;
        inputs.model.defaults = defaults;
        inputs.model.credentialStore = credentials;
        inputs.model.origin = *ServerOrigin::fromText(world.service.baseUrl().toString());
        inputs.model.networkSession = std::make_shared<NetworkTransport>();
        const QString folder = cacheFolder.path();
        // The folder's path is captured as text, so the factory does not depend on this object
        // when the app calls it. Each launch opens its cache in the same folder.
        inputs.model.makeEventCache = [folder] { return std::make_shared<EventCache>(folder); };
        inputs.model.isDemo = false;
        // Fixed arguments and an empty environment keep the run from depending on how and where
        // the test program was started.
        inputs.model.arguments = QStringList { QStringLiteral("zelmor") };
        inputs.model.environment = QProcessEnvironment();
        // As the program's start does: the appearance is read from the defaults.
        ZelmorAppearance::shared().setDefaultsStore(defaults.get());
        auto app = std::make_unique<ZelmorApplication>(std::move(inputs));
        // A short delay, so that the shell's state is written while the steps are still running.
        // signOut() later checks that no such snapshot is left for the user.
        app->model().area<SavedShellArea>().setSaveDelay(std::chrono::milliseconds(50));
        // Has to happen before the window is shown and any tab can be opened, since the page
        // factory decides what a new tab is made of.
        installWebsiteData(app->model().area<BrowserArea>());
        // A fixed size keeps the screenshots comparable between runs and leaves room for the
        // sidebar, the centre and the inspector side by side, which the steps look for as visible
        // widgets.
        app->window().resize(1440, 900);
        app->show();
        return app;
    }

    // The web engine does not run in the sanitized build: each tab's page
    // stands in for it and keeps its website data (a cookie) in the folder
    // of its data store, the engine's layout, which erasing removes.
    class WebsiteDataPage final : public BrowserPage {
    public:
        // Loading does nothing: the website data is written when the page is made, not when an
        // address is opened. The page also has no widget of its own, so the browser view shows its
        // address bar around an empty area.
        void load(const QUrl&) override { }
        void goBack() override { }
        void goForward() override { }
        void reload() override { }
        void stop() override { }
        void cancelDownload(quint64) override { }
        void detach() override { }
        QObject* view() const override { return nullptr; }
    };
    QString websiteDataFolder() const { return cacheFolder.filePath(QStringLiteral("website-data")); }
    // Replaces the two places where the browser area would touch the web engine, making a page and
    // erasing website data. Both work on the same root folder, and both capture its path by value
    // instead of this object.
    void installWebsiteData(BrowserArea& browsers)
    {
        const QString root = websiteDataFolder();
        browsers.setPageFactory([root](WorkspaceBrowserSession& session) -> std::unique_ptr<BrowserPage> {
            // One folder for each data store, named after its identifier without braces. Tabs that
            // share a store share the folder, which is why the browser step counts folders to see
            // that one store was created.
            const QString store = root + QLatin1Char('/') + session.dataStoreIdentifier.toString(QUuid::WithoutBraces);
            QDir().mkpath(store);
            QFile cookies(store + QStringLiteral("/Cookies"));
            if (cookies.open(QIODevice::WriteOnly))
                cookies.write("session=signed-in\n");
            return std::make_unique<WebsiteDataPage>();
        });
        // Removes the root as a whole, so that afterwards even the folder is gone. signOut()
        // checks just that, and the check also holds when no tab was ever opened and the folder
        // was never made.
        browsers.setWebsiteDataEraser([root] { QDir(root).removeRecursively(); });
    }

    // Held by shared pointers because the app gets them as well and the steps look into them
    // directly, for example to see that the credentials are empty after signing out or that a
    // setting was saved.
    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    QTemporaryDir cacheFolder;
};

// The first visible widget of a type under `root`.
template <typename T> T* visible(QWidget* root)
{
    // Searches all levels below the root and skips hidden widgets, since a screen may stay in the
    // tree after it was left. Being visible in Qt includes every parent being shown. A null result
    // means "not on screen", which steps use both to wait for something and to see that it has
    // gone.
    for (T* widget : root->findChildren<T*>()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Whether a visible control under `root` carries an accessible name containing `text`.
bool namesControl(QWidget* root, const QString& text)
{
    // The match is on part of the name and respects case, so a control that reads a file's name
    // along with its size or state is still found by the file's name.
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(),
        [&](QWidget* child) { return child->isVisible() && child->accessibleName().contains(text); });
}

// Drags local files over a widget and drops them there, as a file manager
// would; false when the drop was refused.
bool dropFiles(QWidget* target, const QList<QUrl>& files)
{
    // The events are sent straight to the widget, without a real drag by the window system. The
    // mime data lives on the stack and is only pointed to by both events, so it must outlast them,
    // which works because sendEvent() returns after the event has been handled.
    QMimeData data;
    data.setUrls(files);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // As in a real drag, a widget that does not accept the entering drag never gets the drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Takes the focus first, as a user would by clicking the field. Typing goes in at the cursor and
// adds to what is there; a field that already holds text has to be selected beforehand, as the
// pull request step does with the title.
void type(QWidget* field, const QString& text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

// The files of the task the worker on this computer holds, served alike by
// the worker's loopback API and by the service: where a read went shows in
// what each of them recorded, not on screen.
struct TaskFilesOnBothSides {
    // The same three files for both sides, so the text on screen is right whichever side answered.
    // Tests compare the shown text with these values and then count requests to learn where it
    // came from.
    QMap<QString, QString> files { { QStringLiteral("README.md"),
                                       QStringLiteral("# Desktop\n\nRelease notes live in docs.\n") },
        { QStringLiteral("docs/RELEASE.md"), QStringLiteral("# Release notes\nNothing yet.\n") },
        { QStringLiteral("scripts/notes.ts"), notesScript } };
    QMap<QString, QStringList> folders {
        { QString(), { QStringLiteral("docs/"), QStringLiteral("scripts/"), QStringLiteral("README.md") } },
        { QStringLiteral("docs"), { QStringLiteral("RELEASE.md") } },
        { QStringLiteral("scripts"), { QStringLiteral("notes.ts") } }
    };

    // Gives the service its routes and the local worker its entries from the same two maps. The
    // two sides take folders in different forms, so the names are converted for the worker only.
    void install(const QString& worktreeId, FakeLocalWorker& local, FakeService& service) const
    {
        FakeFilesRoutes routes;
        routes.worktreeId = worktreeId;
        routes.files = files;
        routes.folders = folders;
        routes.install(service);
        for (auto file = files.begin(); file != files.end(); ++file)
            local.setFile(worktreeId, file.key(), file.value());
        for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
            QJsonArray entries;
            for (const QString& name : folder.value()) {
                // The trailing slash that marks a folder becomes a flag and is cut off: "docs/"
                // turns into the name "docs" with "directory" true, while "README.md" keeps its
                // name with the flag false.
                const bool directory = name.endsWith(QLatin1Char('/'));
                entries.append(QJsonObject { { QStringLiteral("name"), directory ? name.chopped(1) : name },
                    { QStringLiteral("directory"), directory } });
            }
            local.setDirectory(worktreeId, folder.key(), entries);
        }
    }
};

// The terminal socket of the worker on this computer, on the port of its
// loopback API: it admits a client whose "direct.hello" carries a ticket the
// service minted for it, hands what is typed to the worker's shell (the
// relay's scripted one, whose output the relay carries) and acknowledges
// each input. It goes away and comes back with the worker.
class LocalDirectTerminal {
public:
    // Puts itself behind the worker's existing websocket handler: each frame goes to the worker's
    // own handler first and then to onMessage(). That way feed frames and terminal frames can
    // share one port. The handler holds a pointer to this object, which is why copying is ruled
    // out below.
    explicit LocalDirectTerminal(FakeLocalWorker& local)
        : m_local(local)
    {
        const FakeService::WebSocketHandler localFrames = local.http().webSocketHandler();
        local.http().setWebSocketHandler([this, localFrames](QWebSocket* socket, const QString& text) {
            localFrames(socket, text);
            onMessage(socket, text);
        });
    }
    LocalDirectTerminal(const LocalDirectTerminal&) = delete;
    LocalDirectTerminal& operator=(const LocalDirectTerminal&) = delete;

    // The worker's loopback transport, ready for terminals.
    void advertise(WorkerInfo& worker) const
    {
        // The worker passed in must already have capabilities with a loopback transport, as
        // neither is checked before it is used. The list of features is replaced, not extended.
        worker.capabilities->loopbackTransport->features = { QStringLiteral("terminal") };
    }

    // The service's answer to a ticket request for one of the worker's terminals.
    QJsonObject mintTicket(const RecordedRequest& request)
    {
        // Ties a new ticket to the terminal named in the request's scope and remembers the pair
        // until a client presents it. The scope goes back unchanged, along with the worker's
        // address and thumbprint, and the ticket is said to expire 600,000 ms, or ten minutes,
        // from now.
        const QJsonObject body = request.json().toObject();
        const QString ticket = QStringLiteral("direct-ticket-") + QString::number(m_tickets.size() + 1);
        const QString terminalId
            = body.value(QStringLiteral("scope")).toObject().value(QStringLiteral("terminalId")).toString();
        m_tickets.insert(ticket, terminalId);
        return QJsonObject { { QStringLiteral("ticketId"), ticket + QStringLiteral("-id") },
            { QStringLiteral("ticket"), ticket },
            { QStringLiteral("expiresAt"), QDateTime::currentMSecsSinceEpoch() + 600'000 },
            { QStringLiteral("audience"), m_local.audience().toString() },
            { QStringLiteral("workerThumbprint"), FakeLocalWorker::thumbprint() },
            { QStringLiteral("scope"), body.value(QStringLiteral("scope")) } };
    }

    // Counts admitted greetings only, over the whole life of this object. The test reads 1 after
    // the first connection and 2 once the terminal has come back to the worker.
    int hellosAccepted() const { return m_accepted; }
    // What was typed over the worker's own socket, in arrival order.
    QString typed() const { return m_typed; }

    // Set by the test once the world with its relay exists. The relay is destroyed before this
    // object, and the pointer then turns null by itself, so input arriving after that is still
    // acknowledged but goes nowhere.
    QPointer<FakeTerminalRelay> shell;

private:
    static void send(QWebSocket* socket, const QJsonObject& frame)
    {
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    // Knows two kinds of frame. A greeting binds the socket to a terminal, and input is taken only
    // from a socket that was bound. Anything else is ignored here, as it belongs to the worker's
    // own handler, which has seen it already.
    void onMessage(QWebSocket* socket, const QString& text)
    {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = frame.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("direct.hello")) {
            const QString ticket = frame.value(QStringLiteral("ticket")).toString();
            const bool admitted = m_tickets.contains(ticket);
            // Taking the ticket out of the table makes it good for one greeting, so a client that
            // connects again needs a new one. A refused client still gets an answer, with
            // "accepted" false, but no channel, and its input is dropped.
            if (admitted) {
                m_channels.insert(socket, m_tickets.take(ticket));
                ++m_accepted;
            }
            send(socket,
                { { QStringLiteral("type"), QStringLiteral("direct.hello.result") },
                    { QStringLiteral("accepted"), admitted }, { QStringLiteral("version"), 1 },
                    { QStringLiteral("feature"), QStringLiteral("terminal") },
                    { QStringLiteral("expiresAt"), QDateTime::currentMSecsSinceEpoch() + 600'000 } });
        } else if (type == QLatin1String("terminal.input") && m_channels.contains(socket)) {
            const QString terminalId = m_channels.value(socket);
            const QString data = frame.value(QStringLiteral("data")).toString();
            // What was typed is recorded here and acknowledged by its sequence number before the
            // shell gets it. The relay's own count of inputs stays as it was, which lets the test
            // tell the two ways apart.
            m_typed += data;
            send(socket,
                { { QStringLiteral("type"), QStringLiteral("direct.ack") }, { QStringLiteral("channelId"), terminalId },
                    { QStringLiteral("acknowledgedSequence"), frame.value(QStringLiteral("sequence")) } });
            if (shell)
                shell->typeInto(terminalId, data);
        }
    }

    FakeLocalWorker& m_local;
    QHash<QString, QString> m_tickets; // ticket → terminal id
    QHash<QWebSocket*, QString> m_channels;
    QString m_typed;
    int m_accepted = 0;
};

// One user's session, step by step, on one world.
class ProductJourney {
public:
    // The world and the computer are members declared above the app, so both are complete when the
    // app starts and asks the service for the first time.
    ProductJourney() { app = computer.launch(world); }
    ~ProductJourney()
    {
        // The app goes first, while the service it talks to still exists, and the short wait lets
        // the event loop finish what its closing set off. After signOut() the pointer is already
        // empty and this does nothing.
        app.reset();
        QTest::qWait(50);
    }
    ProductJourney(const ProductJourney&) = delete;
    ProductJourney& operator=(const ProductJourney&) = delete;

    // Looks the app up at each call, because launchWhileTheServiceIsDown() replaces it. Do not
    // keep the reference across a restart, and do not call this after signOut(), which leaves no
    // app behind.
    AppModel& model() { return app->model(); }
    QWidget& window() { return app->window(); }

    // The window as it looks now, light and dark, saved as
    // "screenshots/product-journey/<step>-light.png" and "-dark.png".
    static QString screenshotFolder()
    {
        // The path is relative to the test program, two folders up from it, so it does not depend
        // on the folder the tests are started from. The folder is made if it is not there yet.
        const QString folder
            = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots/product-journey");
        QDir().mkpath(folder);
        return folder;
    }

    // Switches the shared appearance, gives the window 30 ms to restyle and repaint, and saves
    // what it shows. This changes the app's state for a moment, so the settings step, which tests
    // the appearance itself, saves its pictures directly instead.
    void screenshot(const QString& step)
    {
        const QString folder = screenshotFolder();
        ZelmorAppearance& appearance = ZelmorAppearance::shared();
        const std::optional<Appearance> before = appearance.appearanceSetting();
        for (const Appearance look : { Appearance::light, Appearance::dark }) {
            appearance.setAppearanceSetting(look);
            QTest::qWait(30);
            const QString name
                = step + (look == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            QVERIFY(window().grab().save(folder + QLatin1Char('/') + name));
        }
        // Puts back what was set before, including "nothing set". The settings step later expects
        // the light look before it clicks "Dark", which would fail if the last picture's dark
        // setting stayed.
        appearance.setAppearanceSetting(before);
    }

    // What a screen reader reads of each row of the shown transcript.
    QStringList transcriptRows()
    {
        QStringList rows;
        if (ChatTranscriptView* view = visible<ChatTranscriptView>(&window())) {
            // Applies pending updates to the transcript before reading it, so the rows match what
            // has arrived. Without a visible transcript the list stays empty and the counts made
            // from it are 0.
            view->flush();
            for (qsizetype i = 0; i < view->itemCount(); ++i)
                rows << view->accessibleTextOf(i);
        }
        return rows;
    }
    qsizetype transcriptRowsWith(const QString& text)
    {
        // Counts rows, not occurrences: a text found twice in one row counts once. Steps compare
        // with 1, which catches a message that is missing as well as one that was shown again
        // after a reconnect.
        const QStringList rows = transcriptRows();
        return std::count_if(rows.begin(), rows.end(), [&](const QString& row) { return row.contains(text); });
    }

    // The names of the tasks the sidebar lists.
    QStringList sidebarTasks()
    {
        // Goes by the rows the list draws, as these are not widgets of their own. Only rows of the
        // task kind are taken; project rows would otherwise add to the counts that steps wait for.
        QStringList names;
        if (SidebarProjectList* list = visible<SidebarProjectList>(&window())) {
            for (const SidebarProjectList::Row& row : list->rows()) {
                if (row.kind == SidebarProjectList::Row::Kind::task)
                    names << row.worktree.name;
            }
        }
        return names;
    }

    // The task titles the Home screen lists.
    QStringList homeRows()
    {
        // Reads the accessible names of the visible rows in the order Qt keeps them as children.
        // The Home step compares the whole list, so both the names and their order have to match.
        QStringList names;
        if (WorktreeOverviewView* home = visible<WorktreeOverviewView>(&window())) {
            for (HomeTaskRow* row : home->findChildren<HomeTaskRow*>()) {
                if (row->isVisible())
                    names << row->accessibleName();
            }
        }
        return names;
    }

    // The index of the transcript's row that reads `text`, or -1.
    qsizetype transcriptRowWith(const QString& text)
    {
        const QStringList rows = transcriptRows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i).contains(text))
                return i;
        }
        return -1;
    }

    // Moves the pointer over a transcript row until it turns into a hand
    // over a link, and clicks there; false when the row shows no link.
    bool clickLinkInRow(qsizetype index)
    {
        ChatTranscriptView* view = visible<ChatTranscriptView>(&window());
        if (!view)
            return false;
        const QRect row = view->accessibleRectOf(index).intersected(view->viewport()->rect());
        for (int y = row.top() + 2; y < row.bottom(); y += 4) {
            for (int x = row.left() + 2; x < row.right(); x += 6) {
                QTest::mouseMove(view->viewport(), QPoint(x, y));
                if (view->viewport()->cursor().shape() == Qt::PointingHandCursor) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(x, y));
                    return true;
                }
            }
        }
        return false;
    }

    // Looked up again at each use and null while no inspector is shown, so steps wait for it
    // before they click one of its tabs.
    WorkspaceInspector* inspector() { return visible<WorkspaceInspector>(&window()); }

    // The shown file, if any.
    HighlightedFileView* shownFile() { return visible<HighlightedFileView>(&window()); }

    // Clicks the row of a list view that shows `text`.
    static bool clickListRow(QListView* list, const QString& text, bool twice = false)
    {
        // Takes the first row whose shown or accessible text equals the wanted one in full. It
        // returns false while there is no such row, so it can stand inside a waiting check until
        // the data has arrived.
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() != text && index.data(Qt::AccessibleTextRole).toString() != text)
                continue;
            // Scrolling comes first: the rectangle of a row outside the view lies outside the
            // viewport, and a click at its centre would miss.
            list->scrollTo(index);
            const QPoint centre = list->visualRect(index).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
            if (twice)
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
            return true;
        }
        return false;
    }

    // ---- the steps ------------------------------------------------------------------------------

    void signIn()
    {
        SignInView* view = nullptr;
        // The assignment sits inside the waiting condition, so the lookup is repeated until the
        // screen is there and the pointer remains for the lines that follow. The other steps wait
        // for their widgets in the same way.
        QTRY_VERIFY_WITH_TIMEOUT((view = visible<SignInView>(&window())) != nullptr, patience);
        screenshot(QStringLiteral("01-sign-in"));
        type(view->emailField(), QStringLiteral("ada@example.com"));
        type(view->passwordField(), QStringLiteral("correct horse"));
        QTest::keyClick(view->passwordField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(model().phase(), AppPhase::workspace, patience);
        // Three separate signs of being signed in: the app has changed to the workspace, the
        // service has seen a websocket connection, and the app itself counts that connection as
        // up, which it does only after the greeting. Later steps push updates over it and need all
        // three.
        QVERIFY(world.peer->waitForConnections(1, patience));
        QTRY_COMPARE_WITH_TIMEOUT(model().area<RealtimeArea>().connection(), ConnectionState::connected, patience);
        // One request and no more, so pressing Return submitted the form once.
        QCOMPARE(world.service.requests("POST", QStringLiteral("/api/auth/sign-in/email")).size(), 1);
        // Makes the opposite check in signOut() meaningful: there was something stored that had to
        // be removed.
        QVERIFY(!computer.credentials->items().isEmpty());
    }

    void openHome()
    {
        WorkspaceSidebar* sidebar = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sidebar = visible<WorkspaceSidebar>(&window())) != nullptr, patience);
        // Waits until both tasks are loaded before leaving for Home, so that the list there has
        // something to show and a wrong row is not put down to slow loading.
        QTRY_VERIFY_WITH_TIMEOUT(sidebarTasks().size() == 2, patience);
        QTest::mouseClick(sidebar->homeRow(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visible<WorktreeOverviewView>(&window()) != nullptr, patience);
        // Home means that no task is selected; the worktrees area must agree with what is on
        // screen.
        QVERIFY(!model().area<WorktreesArea>().selectedWorktree());
        // Newest first: created at 2000 and at 1000. The list is compared as a whole, so an extra
        // row would fail too.
        QTRY_COMPARE_WITH_TIMEOUT(homeRows(),
            QStringList({ QStringLiteral("Streaming answers"), QStringLiteral("Sign-in screen") }), patience);
        screenshot(QStringLiteral("02-home"));
    }

    void createTaskFromABranch()
    {
        // Both settings have to be in place before they are needed: the first creation request
        // must lose its reply, and the agent, started in the next step, must stop after its second
        // piece of the answer.
        world.taskRoutes.script().loseFirstReply = true;
        world.agent->holdAfterPiece = 2;

        // New task, from the sidebar's button.
        WorkspaceSidebar* sidebar = visible<WorkspaceSidebar>(&window());
        QVERIFY(sidebar);
        auto* newTask = sidebar->findChild<QAbstractButton*>(QStringLiteral("New task"));
        QVERIFY(newTask);
        QTest::mouseClick(newTask, Qt::LeftButton);
        CreateTaskSheet* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = visible<CreateTaskSheet>(&window())) != nullptr, patience);
        // Nobody chooses a repository here. The sheet is expected to start with the only one there
        // is, and the branches offered below belong to it.
        QTRY_COMPARE_WITH_TIMEOUT(sheet->form().repoId, repoId, patience);

        // The start point: a branch found by typing in the picker's search.
        TaskStartPicker* picker = sheet->startPicker();
        // Opened with the keyboard on purpose: focus and Space, then typing and Return, so the
        // whole choice works without a mouse.
        picker->trigger()->setFocus();
        QTest::keyClick(picker->trigger(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(picker->panel() != nullptr, patience);
        // The branches come from the service, so typing starts only once rows are there. Otherwise
        // a single row could not be told apart from a list that is still loading.
        QTRY_VERIFY_WITH_TIMEOUT(!picker->panel()->rowButtons().isEmpty(), patience);
        type(picker->panel()->searchField(), QStringLiteral("release"));
        QTRY_COMPARE_WITH_TIMEOUT(picker->panel()->rowButtons().size(), 1, patience);
        QTest::keyClick(picker->panel()->searchField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(
            picker->trigger()->accessibleName(), QStringLiteral("Start from: release/2.4"), patience);

        // The prompt, a file dropped on it, then Return.
        type(sheet->promptEditor(), taskPrompt);
        // The file must be real and closed before it is dropped: closing writes the text out, and
        // the app reads it from the disk by its address. It lives in the journey's own temporary
        // folder, which lasts as long as the journey.
        QVERIFY(files.isValid());
        QFile plan(files.filePath(QStringLiteral("release-plan.md")));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        plan.write("# Release plan\n\nList every merged change, newest first.\n");
        plan.close();
        // Dropped on the viewport and not on the editor itself, since in a Qt scroll area it is
        // the viewport that receives drag and drop events.
        QVERIFY(dropFiles(sheet->promptEditor()->viewport(), { QUrl::fromLocalFile(plan.fileName()) }));
        // The upload starts with the drop, not with the creation. The button is waited for
        // afterwards, so the task is not sent before its attachment has an id.
        QTRY_COMPARE_WITH_TIMEOUT(
            world.service.requests("POST", QStringLiteral("/api/orgs/o1/attachments")).size(), 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(
            namesControl(sheet->attachmentTrayView(), QStringLiteral("release-plan.md")), patience);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->createButton()->isEnabled(), patience);
        screenshot(QStringLiteral("03-create-task"));
        QTest::keyClick(sheet->promptEditor(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(visible<CreateTaskSheet>(&window()) == nullptr, patience);

        // The reply to the creation was lost; it went again under the same
        // request id and the service made one task.
        const QString tasksPath = QStringLiteral("/api/repos/r1/tasks");
        // At least two requests: the one whose reply was lost and its repetition. The exact number
        // is left open, but all of them must carry the same request id, which the set below shows
        // by having one member. That id is what lets the service make one task out of several
        // requests.
        QTRY_VERIFY_WITH_TIMEOUT(world.service.requests("POST", tasksPath).size() >= 2, patience);
        QCOMPARE(world.taskRoutes.lostReplies(), 1);
        QSet<QString> requestIds;
        for (const RecordedRequest& post : world.service.requests("POST", tasksPath))
            requestIds.insert(post.json()[QStringLiteral("clientRequestId")].toString());
        QCOMPARE(requestIds.size(), 1);
        QCOMPARE(world.taskRoutes.created().size(), 1);
        // The first request is looked at, the one whose reply was lost. It must already be
        // complete: the prompt, the chosen branch, and the attachment by the id and name that the
        // upload answered with.
        const QJsonObject body = world.service.requests("POST", tasksPath).first().json().toObject();
        QCOMPARE(body.value(QStringLiteral("prompt")).toString(), taskPrompt);
        QCOMPARE(body.value(QStringLiteral("start")).toObject().value(QStringLiteral("branch")).toString(),
            QStringLiteral("release/2.4"));
        const QJsonArray attached = body.value(QStringLiteral("attachments")).toArray();
        QCOMPARE(attached.size(), 1);
        QCOMPARE(attached.first().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("att-1"));
        QCOMPARE(
            attached.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("release-plan.md"));

        // The worker has set the task's worktree up: the service says so.
        QJsonObject update { { QStringLiteral("kind"), QStringLiteral("worktree.updated") },
            { QStringLiteral("worktree"), JourneyService::createdTask().toJson() } };
        // Sent over the websocket as the organisation's first update. The app now hears of the
        // same task twice, through the creation's reply and through this message, and must still
        // list it once.
        world.peer->sendJson(QJsonObject { { QStringLiteral("type"), QStringLiteral("org.update") },
            { QStringLiteral("revision"), 1 }, { QStringLiteral("update"), update } });

        // The task in the sidebar, once, and opened.
        QTRY_COMPARE_WITH_TIMEOUT(sidebarTasks().count(taskPrompt), 1, patience);
        // Checks first that anything is selected, since right after the creation there may be
        // nothing yet, and reading the id of an empty selection is not allowed.
        QTRY_VERIFY_WITH_TIMEOUT(model().area<WorktreesArea>().selectedWorktree()
                && model().area<WorktreesArea>().selectedWorktree()->id == newTaskId,
            patience);
        // No message may be up after the step: the lost reply was dealt with in silence. The text
        // is read only if there is a notice, because the failure message may be built even when
        // the check passes. The same check closes most of the steps.
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
    }

    // The worker starts the agent on the prompt; its answer streams in and
    // goes on across a dropped connection, shown once.
    void watchTheAnswer()
    {
        // Plays the part of the worker. The chat shown must already be the new task's, which the
        // previous step has made sure of by waiting for it to be selected.
        world.agent->startTask(taskPrompt);
        QTRY_VERIFY_WITH_TIMEOUT(visible<ChatTranscriptView>(&window()) != nullptr, patience);
        QTRY_VERIFY_WITH_TIMEOUT(world.agent->isHolding(), patience);
        // Holding after two of six pieces gives a fixed picture of a half-finished answer: "The
        // notes " and "now list " have arrived, and the end has not. Without the hold, the answer
        // could be complete before the first check.
        QTRY_COMPARE_WITH_TIMEOUT(transcriptRowsWith(QStringLiteral("The notes now list")), 1, patience);
        QCOMPARE(transcriptRowsWith(answerEnd), 0);
        QTRY_COMPARE_WITH_TIMEOUT(transcriptRowsWith(taskPrompt), 1, patience);
        screenshot(QStringLiteral("04-streaming"));

        // Counted before the drop, so that the wait below asks for one connection more than there
        // were and cannot be satisfied by the old one.
        const int connections = world.peer->connectionCount();
        // The link is cut first and the agent goes on afterwards, so the app has to fetch what it
        // missed when it is back. Resuming first could deliver the rest over the old connection,
        // and the step would prove nothing.
        world.agent->dropLink();
        world.agent->resume();
        QVERIFY(world.peer->waitForConnections(connections + 1, patience));
        QTRY_VERIFY_WITH_TIMEOUT(!world.agent->isAnswering(), patience);
        QTRY_COMPARE_WITH_TIMEOUT(transcriptRowsWith(answerEnd), 1, patience);
        // The prompt and the beginning of the answer were on screen before the drop. Catching up
        // must complete the row that is there and not add the messages a second time.
        QCOMPARE(transcriptRowsWith(taskPrompt), 1);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        // New text is revealed bit by bit, so the transcript may still be moving after the last
        // piece came in. The next step looks for a link by its position, which must have settled
        // by then.
        QTRY_VERIFY_WITH_TIMEOUT(!visible<ChatTranscriptView>(&window())->isRevealing(), patience);
        screenshot(QStringLiteral("05-answered"));
    }

    // Where the pointer turns into a hand over a link in the transcript row
    // that reads `text`, in the viewport's coordinates.
    std::optional<QPoint> linkInRow(ChatTranscriptView* view, const QString& text)
    {
        // Brings the transcript up to date first, then walks over the rows, and searches only the
        // part of a matching row that is inside the viewport. A link that is scrolled out of sight
        // is not found, and the result is then empty.
        view->flush();
        const QStringList ids = view->itemIds();
        for (qsizetype i = 0; i < view->itemCount() && i < ids.size(); ++i) {
            if (!view->accessibleTextOf(i).contains(text))
                continue;
            const QRect rect = view->itemRect(ids.at(i)).toAlignedRect().intersected(view->viewport()->rect());
            // Tries a grid of points 4 pixels apart, starting 2 pixels inside the row: a row whose
            // top is at 100 is tried at 102, 106, 110 and so on. That is narrow enough not to step
            // over a line of text. The pointer is really moved, since the view sets its cursor in
            // answer to that movement.
            for (int y = rect.top() + 2; y < rect.bottom(); y += 4) {
                for (int x = rect.left() + 2; x < rect.right(); x += 4) {
                    QTest::mouseMove(view->viewport(), QPoint(x, y));
                    if (view->viewport()->cursor().shape() == Qt::PointingHandCursor)
                        return QPoint(x, y);
                }
            }
        }
        return std::nullopt;
    }

    // The file the answer links to opens at the linked line.
    void followTheFileLink()
    {
        ChatTranscriptView* view = visible<ChatTranscriptView>(&window());
        QVERIFY(view);
        // Searched for by the end of the answer, which is in the same row as the link. The answer
        // has one link, so the first hit is the right one.
        const std::optional<QPoint> link = linkInRow(view, answerEnd);
        QVERIFY2(link, "no link under the pointer in the answer");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, *link);
        QTRY_VERIFY_WITH_TIMEOUT(shownFile() && shownFile()->path() == QStringLiteral("scripts/notes.ts"), patience);
        QTRY_VERIFY_WITH_TIMEOUT(shownFile()->revealedLines() && shownFile()->revealedLines()->first == 3, patience);
        screenshot(QStringLiteral("06-file-link"));
    }

    // The task's files in the inspector, a file linked from the answer at
    // its line, the diff of a changed file, and one change discarded after
    // confirming.
    void openTheFilesAndDiscardAChange()
    {
        QTRY_VERIFY_WITH_TIMEOUT(inspector() != nullptr, patience);
        QTest::mouseClick(inspector()->tabButton(InspectorTab::files), Qt::LeftButton);
        WorkspaceFileBrowser* browser = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((browser = visible<WorkspaceFileBrowser>(&window())) != nullptr, patience);
        // The row is waited for and clicked in one expression, which the macro may evaluate more
        // than once. That does no harm with a file, as clicking it again only opens the same one.
        QTRY_VERIFY_WITH_TIMEOUT(clickListRow(browser->list(), QStringLiteral("README.md")), patience);
        QTRY_VERIFY_WITH_TIMEOUT(shownFile() && shownFile()->path() == QStringLiteral("README.md"), patience);
        screenshot(QStringLiteral("06-files"));

        // The changed files, a diff, and a discard.
        QTest::mouseClick(inspector()->tabButton(InspectorTab::changes), Qt::LeftButton);
        ChangesPane* changes = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((changes = visible<ChangesPane>(&window())) != nullptr, patience);
        QTRY_COMPARE_WITH_TIMEOUT(changes->list()->model()->rowCount(), 2, patience);
        QTRY_VERIFY_WITH_TIMEOUT(clickListRow(changes->list(), QStringLiteral("docs/RELEASE.md")), patience);
        WorkspaceDiffPreview* diff = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((diff = visible<WorkspaceDiffPreview>(&window())) != nullptr, patience);
        // The preview appears before its content. Waiting for the diff state makes sure that the
        // text has arrived and that the picture does not show a loading state.
        QTRY_COMPARE_WITH_TIMEOUT(diff->shown(), WorkspaceDiffPreview::Shown::diff, patience);
        screenshot(QStringLiteral("08-diff"));

        QTRY_VERIFY_WITH_TIMEOUT(diff->discardButton()->isVisible() && diff->discardButton()->isEnabled(), patience);
        QTest::mouseClick(diff->discardButton(), Qt::LeftButton);
        // Found as a child of the window while the test goes on. The question must therefore be
        // shown without blocking the click that opened it: if that click only returned once the
        // box was closed, this line would never be reached.
        QMessageBox* question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = visible<QMessageBox>(&window())) != nullptr, patience);
        screenshot(QStringLiteral("09-discard-question"));
        QAbstractButton* confirm = nullptr;
        // The button is recognised by its role and not by its label, so the wording may change,
        // but the confirming button has to keep the destructive role.
        for (QAbstractButton* button : question->buttons()) {
            if (question->buttonRole(button) == QMessageBox::DestructiveRole)
                confirm = button;
        }
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        const QString discardPath = QStringLiteral("/api/worktrees/") + newTaskId + QStringLiteral("/discard");
        QTRY_COMPARE_WITH_TIMEOUT(world.service.requests("POST", discardPath).size(), 1, patience);
        // The request must name the chosen file and nothing else; the other change has to survive.
        QCOMPARE(world.service.requests("POST", discardPath).first().json()[QStringLiteral("paths")].toArray(),
            QJsonArray { QStringLiteral("docs/RELEASE.md") });
        // Goes from 2 rows to 1 because the service now answers with snapshot "s2", which leaves
        // the discarded file out. The app has to ask for it again for this to happen.
        QTRY_COMPARE_WITH_TIMEOUT(changes->list()->model()->rowCount(), 1, patience);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("10-discarded"));
    }

    // The pull request in the inspector's Checks tab: its title edited (and
    // saved), then created and merged from the chat header's button.
    void createAndMergeThePullRequest()
    {
        QTRY_VERIFY_WITH_TIMEOUT(inspector() != nullptr, patience);
        QTest::mouseClick(inspector()->tabButton(InspectorTab::pr), Qt::LeftButton);
        PrWorkspaceView* pane = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((pane = visible<PrWorkspaceView>(&window())) != nullptr, patience);
        QTRY_COMPARE_WITH_TIMEOUT(pane->titleField()->text(), taskPrompt, patience);
        const QString title = QStringLiteral("Release notes list every merged change");
        // The title field is already filled with the prompt, so it is selected in full and the
        // typing replaces it. Otherwise the new title would be added to the old one.
        pane->titleField()->selectAll();
        type(pane->titleField(), title);
        const QString draftPath = QStringLiteral("/api/worktrees/") + newTaskId + QStringLiteral("/pr/draft");
        // Looks at what the service holds, since no button was pressed to save. It has to be
        // waited for before "Create PR" is clicked, so that the pull request is created with the
        // new title.
        QTRY_COMPARE_WITH_TIMEOUT(world.prTitle, title, patience);
        screenshot(QStringLiteral("11-pull-request"));

        // The rows' actions, where the Checks tab draws them.
        PrStatusSections* rows = pane->sectionsWidget();
        // The actions are drawn by the sections widget and are not buttons of their own. The
        // widget tells where it has drawn one, and an empty rectangle means that the action is not
        // offered now.
        QRect create;
        QTRY_VERIFY_WITH_TIMEOUT(!(create = rows->actionRect(QStringLiteral("Create PR"))).isEmpty(), patience);
        QTest::mouseClick(rows, Qt::LeftButton, {}, create.center());
        const QString actionPath = QStringLiteral("/api/worktrees/") + newTaskId + QStringLiteral("/pr/action");
        QTRY_COMPARE_WITH_TIMEOUT(world.service.requests("POST", actionPath).size(), 1, patience);
        const QJsonObject action = world.service.requests("POST", actionPath).first().json().toObject();
        QCOMPARE(action.value(QStringLiteral("action")).toString(), QStringLiteral("create"));
        QRect merge;
        // "Merge" is offered only after the app has read the pull request again and found it open.
        // Waiting for its rectangle therefore covers the creation and the refresh that follows it.
        QTRY_VERIFY_WITH_TIMEOUT(!(merge = rows->actionRect(QStringLiteral("Merge"))).isEmpty(), patience);
        screenshot(QStringLiteral("12-pull-request-open"));

        QTest::mouseClick(rows, Qt::LeftButton, {}, merge.center());
        const QString mergePath = QStringLiteral("/api/worktrees/") + newTaskId + QStringLiteral("/pull-request/merge");
        QTRY_COMPARE_WITH_TIMEOUT(world.service.requests("POST", mergePath).size(), 1, patience);
        // The merge must not be forced. A request that leaves the field out passes as well, since
        // a missing value reads as false.
        QVERIFY(!world.service.requests("POST", mergePath).first().json()[QStringLiteral("force")].toBool());
        QTRY_VERIFY_WITH_TIMEOUT(rows->actionRect(QStringLiteral("Merge")).isEmpty(), patience);
        // Only asks that there was a save, as the number of saves depends on how the typing falls
        // into the delay before each one.
        QVERIFY(!world.service.requests("PUT", draftPath).isEmpty());
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("13-pull-request-merged"));
    }

    // A terminal on the task's worker from the inspector: "ls" typed, its
    // answer on screen.
    void runATerminal()
    {
        // The inspector's terminal section sits below its tabs.
        QTRY_VERIFY_WITH_TIMEOUT(inspector() != nullptr, patience);
        TerminalInspectorSection* section = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((section = visible<TerminalInspectorSection>(&window())) != nullptr, patience);
        // The section can be on screen before its button is enabled, so the search is repeated
        // until one is found that is visible, enabled and reads "New terminal". The result of the
        // wait is ignored because the check after it reports the failure.
        QAbstractButton* open = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QAbstractButton* button : section->findChildren<QAbstractButton*>()) {
                    if (button->isVisible() && button->isEnabled()
                        && (button->accessibleName() == QStringLiteral("New terminal")
                            || button->text() == QStringLiteral("New terminal")))
                        open = button;
                }
                return open != nullptr;
            },
            patience);
        QVERIFY(open);
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(section->currentPane() != nullptr, patience);
        TerminalSessionPane* pane = section->currentPane();
        // Typing before the terminal is open could lose keys, so the status is waited for first.
        QTRY_COMPARE_WITH_TIMEOUT(pane->session()->state().status, TerminalStatus::open(), patience);
        TerminalView* view = pane->terminalView();
        QVERIFY(view);
        // The click gives the terminal the keyboard focus, as it would for a user.
        QTest::mouseClick(view, Qt::LeftButton);
        QTest::keyClicks(view, QStringLiteral("ls"));
        QTest::keyClick(view, Qt::Key_Return);
        // "README.md" is not in what was typed, so it can only have come from the shell's answer.
        // That shows the way there and back through the relay.
        QTRY_VERIFY_WITH_TIMEOUT(
            pane->session()->surface()->session()->visibleText()->contains(QLatin1String("README.md")), patience);
        QCOMPARE(world.relay->terminals().size(), 1);
        // The terminal must belong to the task that is open, not just to the worker.
        QCOMPARE(world.relay->terminals().begin()->worktreeId, newTaskId);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("14-terminal"));
    }

    // The organisation's websocket drops under the open terminal while its
    // shell goes on printing: once the connection is back the terminal is
    // attached again, shows what it missed exactly once, and takes input.
    void keepTheTerminalAcrossADrop()
    {
        TerminalInspectorSection* section = visible<TerminalInspectorSection>(&window());
        QVERIFY(section && section->currentPane());
        TerminalSessionPane* pane = section->currentPane();
        QCOMPARE(world.relay->terminals().size(), 1);
        const QString terminalId = world.relay->terminals().begin().key();
        // Reads the screen anew at each call, which the waiting checks below need, and expects a
        // surface that has text to give.
        const auto shown = [&] { return *pane->session()->surface()->session()->visibleText(); };
        // Both counts are taken before the drop. The step then asks for one more connection and
        // one more attach, so that events from the previous step cannot pass for the reconnect.
        const int attaches = int(world.relay->received(QStringLiteral("terminal.attach")).size());
        const int connections = world.peer->connectionCount();

        // The output is produced while the link is down, so it cannot arrive live and has to come
        // with the new attach.
        world.agent->dropLink();
        const QByteArray missed = "build finished: 12 files\r\n$ ";
        world.relay->emitOutput(terminalId, missed);
        QVERIFY(world.peer->waitForConnections(connections + 1, patience));
        QTRY_COMPARE_WITH_TIMEOUT(model().area<RealtimeArea>().connection(), ConnectionState::connected, patience);
        QVERIFY(world.relay->waitForReceived(QStringLiteral("terminal.attach"), attaches + 1, patience));
        QTRY_COMPARE_WITH_TIMEOUT(shown().count(QStringLiteral("build finished: 12 files")), 1, patience);
        // The answer to the first "ls" is still there once. An attach that replayed the history on
        // top of what was shown would make it two.
        QCOMPARE(shown().count(QStringLiteral("README.md")), 1);
        QCOMPARE(pane->session()->state().status, TerminalStatus::open());

        // Typing goes on where it left off.
        TerminalView* view = pane->terminalView();
        QVERIFY(view);
        QTest::mouseClick(view, Qt::LeftButton);
        QTest::keyClicks(view, QStringLiteral("ls"));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(shown().count(QStringLiteral("README.md")), 2, patience);
        // Still one terminal on the worker: the app attached to the shell it had and did not start
        // another in its place.
        QCOMPARE(world.relay->terminals().size(), 1);
        QCOMPARE(shown().count(QStringLiteral("build finished: 12 files")), 1);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("14-terminal-after-a-drop"));
    }

    // The task's project script, from the terminal section's run control:
    // its run gets a tab of its own that shows what the script printed, and
    // the control reads "Stop" while it runs and "Run" once it is done.
    void runAScript()
    {
        TerminalInspectorSection* section = visible<TerminalInspectorSection>(&window());
        QVERIFY(section);
        QAbstractButton* run = nullptr;
        // The control exists before the script is known to the app, so it is waited for until it
        // can be clicked.
        QTRY_VERIFY_WITH_TIMEOUT((run = section->findChild<QAbstractButton*>(QStringLiteral("scriptRunControl")))
                && run->isVisible() && run->isEnabled(),
            patience);
        QCOMPARE(run->accessibleName(), QStringLiteral("Run ") + notesScriptName);
        // The app asked for the project's scripts on its own, before anything was run.
        QVERIFY(!world.relay->received(QStringLiteral("script.refresh")).isEmpty());
        QTest::mouseClick(run, Qt::LeftButton);
        // One click, one run, and for the right task and script. The same button is then expected
        // to change to "Stop", so a second click would mean something else.
        QTRY_COMPARE_WITH_TIMEOUT(world.relay->received(QStringLiteral("script.run")).size(), 1, patience);
        const QJsonObject sent = world.relay->received(QStringLiteral("script.run")).first();
        QCOMPARE(sent.value(QStringLiteral("worktreeId")).toString(), newTaskId);
        QCOMPARE(sent.value(QStringLiteral("scriptId")).toString(), QStringLiteral("notes"));
        QTRY_COMPARE_WITH_TIMEOUT(run->accessibleName(), QStringLiteral("Stop ") + notesScriptName, patience);

        // The run's tab, next to the shell's (the strip makes its tabs anew
        // as the sessions change, so it is looked up each time).
        const auto scriptTab = [&]() -> TerminalTabButton* {
            for (TerminalTabButton* candidate : section->findChildren<TerminalTabButton*>()) {
                if (candidate->isVisible() && candidate->title() == notesScriptName)
                    return candidate;
            }
            return nullptr;
        };
        TerminalTabButton* tab = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tab = scriptTab()) != nullptr, patience);
        QTest::mouseClick(tab, Qt::LeftButton);
        // Selecting the tab is not enough: the current pane must be the script's before its text
        // is read, or the shell's output would be searched.
        QTRY_VERIFY_WITH_TIMEOUT(section->currentPane() && section->currentPane()->session()->isScript(), patience);
        TerminalSessionPane* pane = section->currentPane();
        const auto shown = [&] { return *pane->session()->surface()->session()->visibleText(); };
        // Counted and not just looked for, because the output can reach the pane as it is printed
        // and again with the attach, and must be shown once.
        QTRY_COMPARE_WITH_TIMEOUT(shown().count(QStringLiteral("Wrote docs/RELEASE.md")), 1, patience);
        QCOMPARE(shown().count(QStringLiteral("Collected 12 merged changes")), 1);
        // It was attached through the relay, and the script's terminal was
        // never typed into.
        const QString terminalId = QStringLiteral("term_script_notes");
        // The id is made from "term_script_" and the script's id "notes", which also shows that
        // this pane is not the shell opened earlier.
        QCOMPARE(pane->session()->state().terminalId, std::optional<QString>(terminalId));
        const QList<QJsonObject> attaches = world.relay->received(QStringLiteral("terminal.attach"));
        QVERIFY(std::any_of(attaches.begin(), attaches.end(), [&](const QJsonObject& frame) {
            return frame.value(QStringLiteral("terminalId")).toString() == terminalId;
        }));
        QCOMPARE(world.relay->terminals().value(terminalId).inputSequences.size(), 0);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("14-script-running"));

        // Ends the script with exit code 0. The tab stays and must now say "Done" in its tool tip,
        // with its output still in place, while the run control is ready for another run.
        world.relay->finishScript(QStringLiteral("notes"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(run->accessibleName(), QStringLiteral("Run ") + notesScriptName, patience);
        QTRY_VERIFY_WITH_TIMEOUT(scriptTab() && scriptTab()->toolTip().endsWith(QStringLiteral("Done")), patience);
        QCOMPARE(shown().count(QStringLiteral("Wrote docs/RELEASE.md")), 1);
        screenshot(QStringLiteral("14-script-done"));
    }

    // The assistant from the sidebar's row: a question about the task, its
    // answer streamed into the panel.
    void askTheAssistant()
    {
        // The offscreen platform has no window manager to give the window
        // back its activation after the discard question closed.
        window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        WorkspaceSidebar* sidebar = visible<WorkspaceSidebar>(&window());
        QVERIFY(sidebar);
        QAbstractButton* assistantRow = nullptr;
        // The accessible name is compared by its beginning only, as the row may read more than its
        // title. The visible text has to match in full.
        for (SidebarActionRow* row : sidebar->findChildren<SidebarActionRow*>()) {
            if (row->accessibleName().startsWith(QStringLiteral("Assistant"))
                || row->text() == QStringLiteral("Assistant"))
                assistantRow = row;
        }
        QVERIFY(assistantRow);
        QTest::mouseClick(assistantRow, Qt::LeftButton);
        AssistantPanel* panel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((panel = visible<AssistantPanel>(&window())) != nullptr, patience);
        AssistantComposer* composer = panel->composer();
        // The panel is expected to put the cursor in its field by itself. Qt reports a focused
        // widget only in the active window, which is why the window was activated first.
        QTRY_VERIFY_WITH_TIMEOUT(composer->field()->hasFocus(), patience);
        const QString question = QStringLiteral("What did the release notes task change?");
        QTest::keyClicks(composer->field(), question);
        QTRY_VERIFY_WITH_TIMEOUT(composer->sendButton()->isEnabled(), patience);
        QTest::keyClick(composer->field(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(world.assistant->conversations().size(), 1, patience);
        // The chat's id is given out by the service when the conversation starts, so it is taken
        // from there before the prompts are looked up.
        const QString chatId = world.assistant->conversations().first().chatId;
        // Compared as a whole list, so the question must have been sent exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(world.assistant->prompts(chatId), QStringList { question }, patience);
        QTRY_VERIFY_WITH_TIMEOUT(!world.assistant->isAnswering(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(panel->transcript() != nullptr, patience);
        // The conversation is named after its first question, and the panel takes that title over
        // once it knows it.
        QTRY_COMPARE_WITH_TIMEOUT(panel->title(), question, patience);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("15-assistant"));
        QTest::keyClick(composer->field(), Qt::Key_Escape);
    }

    // Settings from the account menu: the appearance switched to dark (the
    // whole window follows at once) and Codex made the default agent.
    void changeTheAppearanceAndTheDefaultAgent()
    {
        WorkspaceSidebar* sidebar = visible<WorkspaceSidebar>(&window());
        QVERIFY(sidebar);
        QTest::mouseClick(sidebar->orgMenu(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sidebar->orgMenu()->isPresented(), patience);
        QVERIFY(chooseFromMenu(sidebar->orgMenu(), QStringLiteral("settings")));
        SettingsScreen* settings = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((settings = visible<SettingsScreen>(&window())) != nullptr, patience);
        // Clicks the row of a section in the settings' own list. When there is no such row,
        // nothing is clicked, and the wait for the pane after it fails.
        const auto open = [&](MacSettingsSection section) {
            for (SettingsSectionRow* row : settings->rows()) {
                if (row->section() == section)
                    QTest::mouseClick(row, Qt::LeftButton);
            }
        };

        open(MacSettingsSection::general);
        GeneralSettingsPane* general = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((general = visible<GeneralSettingsPane>(&window())) != nullptr, patience);
        // The starting point has to be light, or the change to dark below would prove nothing. It
        // relies on screenshot() having restored the setting after each picture.
        QCOMPARE(ZelmorAppearance::shared().appearance(), Appearance::light);
        ZelmorSegmentTab* dark = nullptr;
        for (ZelmorSegmentTab* tab : general->appearanceControl()->tabs()) {
            if (tab->text() == QStringLiteral("Dark") || tab->accessibleName() == QStringLiteral("Dark"))
                dark = tab;
        }
        QVERIFY(dark);
        QTest::mouseClick(dark, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ZelmorAppearance::shared().appearance(), Appearance::dark, patience);
        // Looks at the colour the window really uses and not at the setting: a lightness below one
        // half means that the dark palette has reached it.
        QTRY_VERIFY_WITH_TIMEOUT(window().palette().color(QPalette::Window).lightnessF() < 0.5, patience);
        // The choice must also be kept on the computer, since the next launch reads the appearance
        // from these defaults.
        QCOMPARE(computer.defaults->stringValue(QStringLiteral("ZelmorAppearance")),
            std::optional<QString>(QStringLiteral("dark")));
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        // Grabbed directly. screenshot() would switch the appearance to light and back, which is
        // the very thing being tested here.
        QVERIFY(window().grab().save(screenshotFolder() + QStringLiteral("/18-settings-dark.png")));

        open(MacSettingsSection::agents);
        AgentDefaultsPane* agents = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((agents = visible<AgentDefaultsPane>(&window())) != nullptr, patience);
        QTest::mouseClick(agents->agentSelect(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(agents->agentSelect()->isPresented(), patience);
        QVERIFY(chooseFromMenu(agents->agentSelect(), QStringLiteral("codex")));
        // Exactly one save, so neither opening the pane nor an earlier step may have written the
        // preferences. The request names the new default agent under "defaultProviderId".
        QTRY_COMPARE_WITH_TIMEOUT(
            world.service.requests("PUT", QStringLiteral("/api/me/preferences")).size(), 1, patience);
        QCOMPARE(world.service.requests("PUT", QStringLiteral("/api/me/preferences"))
                     .first()
                     .json()[QStringLiteral("defaultProviderId")]
                     .toString(),
            QStringLiteral("codex"));
        QTRY_COMPARE_WITH_TIMEOUT(agents->agentSelect()->selection(), QStringLiteral("codex"), patience);
        QVERIFY(window().grab().save(screenshotFolder() + QStringLiteral("/19-settings-agent-dark.png")));

        // Back to the workspace, and to light for the steps that follow.
        QTest::mouseClick(settings->backButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visible<SettingsScreen>(&window()) == nullptr, patience);
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }

    // Chooses an option of an open menu with the arrow keys and Return.
    static bool chooseFromMenu(ZelmorMenu* menu, const QString& optionId)
    {
        // There is a panel only while the menu is open, so callers wait for the menu to be
        // presented first. A false result means that the menu was closed or does not offer the
        // option.
        ZelmorMenuPanel* panel = menu->panel();
        if (!panel)
            return false;
        // A menu with a visible search field has its keys handled there, and one without takes
        // them in the panel itself. Keys sent to the wrong one would not move the highlight.
        QWidget* keys = panel;
        if (panel->searchField() && panel->searchField()->isVisible())
            keys = panel->searchField();
        // Moves down until the wanted option is highlighted, with 12 presses at most, so an
        // unknown id ends in false and not in an endless loop. An option that is highlighted from
        // the start needs no press. A menu with more options than that would need a higher limit.
        for (int step = 0; step < 12 && panel->highlightedId() != optionId; ++step)
            QTest::keyClick(keys, Qt::Key_Down);
        if (panel->highlightedId() != optionId)
            return false;
        QTest::keyClick(keys, Qt::Key_Return);
        return true;
    }

    // An automation from a starter in the Automations section, run now.
    void createAnAutomationAndRunIt()
    {
        WorkspaceSidebar* sidebar = visible<WorkspaceSidebar>(&window());
        QVERIFY(sidebar);
        QAbstractButton* automationsRow = nullptr;
        for (SidebarActionRow* row : sidebar->findChildren<SidebarActionRow*>()) {
            if (row->accessibleName() == QStringLiteral("Automations") || row->text() == QStringLiteral("Automations"))
                automationsRow = row;
        }
        QVERIFY(automationsRow);
        QTest::mouseClick(automationsRow, Qt::LeftButton);
        AutomationsView* automations = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((automations = visible<AutomationsView>(&window())) != nullptr, patience);
        // The service has no automations yet, and the starters are looked for in this empty state.
        QTRY_COMPARE_WITH_TIMEOUT(automations->contentState(), QStringLiteral("empty"), patience);
        // Any starter would do. Its name and prompt are taken from the same list the app uses, so
        // the checks below follow when the texts change.
        const AutomationStarter starter = AutomationStarter::all().at(1);
        QAbstractButton* starterButton = nullptr;
        // The search is written as a function called on the spot, so that the waiting macro runs
        // it again each time until the button is there.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QAbstractButton* button :
                    automations->findChildren<QAbstractButton*>(QStringLiteral("automationStarter"))) {
                    if (button->isVisible() && button->accessibleName() == starter.name)
                        starterButton = button;
                }
                return starterButton != nullptr;
            }(),
            patience);
        screenshot(QStringLiteral("15-automations"));
        QTest::mouseClick(starterButton, Qt::LeftButton);
        AutomationEditorCard* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = visible<AutomationEditorCard>(&window())) != nullptr, patience);
        QCOMPARE(card->promptField()->toPlainText(), starter.prompt);
        auto* repos = card->findChild<QToolButton*>(QStringLiteral("automationRepositoryPicker"));
        QVERIFY(repos);
        // The editor may start with the only repository already chosen, and then there is nothing
        // to do. If it cannot be saved yet, the repository is picked by hand. Both ways must end
        // with the same saved repository, which is checked after saving.
        if (!card->saveEnabled()) {
            // The repository field's panel: search for the repository, tick it, close.
            QTest::mouseClick(repos, Qt::LeftButton);
            AutomationRepositoryPanel* panel = nullptr;
            // Sets the panel pointer while it waits. The picker is tested first because it is null
            // until the click has opened it.
            QTRY_VERIFY_WITH_TIMEOUT(
                card->picker() && (panel = card->picker()->findChild<AutomationRepositoryPanel*>()), patience);
            QTRY_VERIFY_WITH_TIMEOUT(panel->searchField()->hasFocus(), patience);
            QTest::keyClicks(panel->searchField(), repo().name);
            QTRY_COMPARE_WITH_TIMEOUT(panel->rows().size(), 1, patience);
            QTest::mouseClick(panel->rows().first(), Qt::LeftButton);
            // Escape has to close the picker only: the wait below asks for it to be gone, and the
            // editor is still needed for saving.
            QTest::keyClick(panel->searchField(), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!card->picker(), patience);
        }
        QTRY_VERIFY_WITH_TIMEOUT(card->saveEnabled(), patience);
        screenshot(QStringLiteral("16-automation-editor"));
        QTest::mouseClick(card->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visible<AutomationEditorCard>(&window()) == nullptr, patience);
        // One click on save must make one automation. Its body carries the starter's name and the
        // repository as a list of ids, here just "r1".
        const QList<RecordedRequest> saves = world.service.requests("POST", QStringLiteral("/api/orgs/o1/automations"));
        QCOMPARE(saves.size(), 1);
        const QJsonObject saved = saves.first().json().toObject();
        QCOMPARE(saved.value(QStringLiteral("name")).toString(), starter.name);
        QCOMPARE(saved.value(QStringLiteral("repoIds")).toArray(), QJsonArray { repoId });

        // Its detail, and Run now.
        QTRY_VERIFY_WITH_TIMEOUT(automations->detailView() && automations->detailView()->runNowButton(), patience);
        QTest::mouseClick(automations->detailView()->runNowButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(
            world.service.requests("POST", QStringLiteral("/api/orgs/o1/automations/au1/run")).size(), 1, patience);
        // The occurrence shows that the detail view took up the run, beyond the request having
        // been sent.
        QTRY_COMPARE_WITH_TIMEOUT(automations->detailView()->occurrences().size(), 1, patience);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("17-automation-run"));
    }

    // A browser tab on the task from the centre's new-tab menu, an address
    // typed; the site it shows leaves website data on this computer.
    void openABrowserTab()
    {
        // The tab is opened on the selected task, so the step makes sure first that the new task
        // is still the one on screen.
        QTRY_VERIFY_WITH_TIMEOUT(model().area<WorktreesArea>().selectedWorktree()
                && model().area<WorktreesArea>().selectedWorktree()->id == newTaskId,
            patience);
        WorkspaceNewTabMenu* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = visible<WorkspaceNewTabMenu>(&window())) != nullptr, patience);
        // Chosen through the menu's own function by the entry's name; no mouse click is sent here.
        menu->choose(QStringLiteral("Browser"));
        BrowserArea& browsers = model().area<BrowserArea>();
        // Tabs are kept by task. The new one has to be filed under the new task and also be
        // selected before its view can be expected.
        QTRY_COMPARE_WITH_TIMEOUT(browsers.browsersByWorktree().value(newTaskId).size(), 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(browsers.selectedWorkspaceBrowser() != nullptr, patience);
        WorkspaceBrowserView* view = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((view = visible<WorkspaceBrowserView>(&window())) != nullptr, patience);
        type(view->addressField(), QStringLiteral("https://example.com/release-notes"));
        QTest::keyClick(view->addressField(), Qt::Key_Return);
        // The folder is written when the tab's page is made. It is there so that signOut() has
        // website data to erase.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(computer.websiteDataFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1, patience);
        screenshot(QStringLiteral("14-browser-tab"));
    }

    // Logging out from the account menu leaves no token, no saved shell, no
    // website data and nothing of the organisation on screen.
    void signOut()
    {
        WorkspaceSidebar* sidebar = visible<WorkspaceSidebar>(&window());
        QVERIFY(sidebar);
        QTest::mouseClick(sidebar->orgMenu(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sidebar->orgMenu()->isPresented(), patience);
        // Taken with the menu open. The menu has to stay open through the change between light and
        // dark, because the next line chooses from it.
        screenshot(QStringLiteral("20-account-menu"));
        QVERIFY(chooseFromMenu(sidebar->orgMenu(), QStringLiteral("logout")));
        QTRY_COMPARE_WITH_TIMEOUT(model().phase(), AppPhase::signedOut, patience);
        QTRY_VERIFY_WITH_TIMEOUT(visible<SignInView>(&window()) != nullptr, patience);
        QVERIFY(visible<WorkspaceSidebar>(&window()) == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(
            world.service.requests("POST", QStringLiteral("/api/auth/sign-out")).size(), 1, patience);
        // No credential may be left. On failure the message lists the keys that remained, not
        // their values.
        QVERIFY2(computer.credentials->items().isEmpty(), qPrintable(computer.credentials->items().keys().join(", ")));
        // No terminal replay is left behind either.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Looks at every key in the defaults, because the rest of such a key is not fixed.
                // The removal may come a little later than the change of screen, so it is waited
                // for.
                const QStringList keys = computer.defaults->keys();
                return std::none_of(keys.begin(), keys.end(), [](const QString& key) {
                    return key.startsWith(QStringLiteral("ZelmorEncryptedTerminalSessions."));
                });
            }(),
            patience);
        // The model must be empty as well, not just the screen: no organisation, no tasks and no
        // browser tabs that a next user could come upon.
        QVERIFY(!model().area<OrganisationArea>().selectedOrg());
        QVERIFY(model().area<WorktreesArea>().worktrees().isEmpty());
        QVERIFY(model().area<BrowserArea>().browsersByWorktree().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(computer.websiteDataFolder()), patience);
        screenshot(QStringLiteral("21-signed-out"));
        // The app is closed before the cache is opened here, so that two users of the same folder
        // do not meet and late writes are done. It makes this the last step of a journey: model()
        // and window() have nothing to refer to afterwards.
        app.reset();
        QTest::qWait(50);
        auto cache = std::make_shared<EventCache>(computer.cacheFolder.path());
        // Opens the cache as a next launch would and asks for the shell of the user who signed
        // out. An empty answer means that nothing would be restored.
        QVERIFY(!QCoro::waitFor(cache->loadShellSnapshot(QStringLiteral("u1"))));
    }

    // The task's worker runs on this computer: once the task is opened the
    // app joins it over its loopback API, reads the task's files there and
    // runs its terminal over the worker's own socket. When the worker goes
    // away the app carries on through the service without a word: files not
    // read before come from the service and the terminal goes on over the
    // relay. Once the worker is back and the computer wakes, both return to it.
    void followTheWorkerOnThisComputer(FakeLocalWorker& local, LocalDirectTerminal& direct)
    {
        // The service and the worker serve the same files under different paths. Counting requests
        // on each of the four paths is how this step knows which side a file or folder was read
        // from.
        const QString taskId = world.tasks.first().id;
        const QString serviceFile = QStringLiteral("/api/worktrees/") + taskId + QStringLiteral("/file");
        const QString serviceFolder = QStringLiteral("/api/worktrees/") + taskId + QStringLiteral("/dir");
        const QString localFile = QStringLiteral("/local/worktrees/") + taskId + QStringLiteral("/file");
        const QString localFolder = QStringLiteral("/local/worktrees/") + taskId + QStringLiteral("/dir");
        const TaskFilesOnBothSides both;
        SidebarProjectList* list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = visible<SidebarProjectList>(&window())) != nullptr, patience);
        QTRY_VERIFY_WITH_TIMEOUT(sidebarTasks().size() == 2, patience);
        // The rows of the sidebar are drawn by the list and are not widgets, so the click goes to
        // the rectangle the list gives for the row.
        for (int i = 0; i < list->rows().size(); ++i) {
            if (list->rows().at(i).kind == SidebarProjectList::Row::Kind::task
                && list->rows().at(i).worktree.id == taskId)
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(i).center());
        }
        QTRY_VERIFY_WITH_TIMEOUT(model().area<WorktreesArea>().selectedWorktree()
                && model().area<WorktreesArea>().selectedWorktree()->id == taskId,
            patience);
        // One watch request reached the worker, and the app counts the task as watched locally.
        // Reading files before both hold could still go to the service and spoil the counts below.
        QTRY_COMPARE_WITH_TIMEOUT(local.framesOfType(QStringLiteral("watch.worktree")).size(), 1, patience);
        QTRY_VERIFY_WITH_TIMEOUT(model().area<LocalFeedArea>().locallyWatchedWorktrees().contains(taskId), patience);

        // The files, from the worker.
        QTRY_VERIFY_WITH_TIMEOUT(inspector() != nullptr, patience);
        QTest::mouseClick(inspector()->tabButton(InspectorTab::files), Qt::LeftButton);
        WorkspaceFileBrowser* browser = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((browser = visible<WorkspaceFileBrowser>(&window())) != nullptr, patience);
        QTRY_VERIFY_WITH_TIMEOUT(clickFileRow(browser, QStringLiteral("README.md")), patience);
        QTRY_VERIFY_WITH_TIMEOUT(
            shownText(QStringLiteral("README.md")) == both.files.value(QStringLiteral("README.md")), patience);
        // One read from the worker and none from the service: the text on screen alone could not
        // show this, as both have the same.
        QCOMPARE(local.reads(localFile), 1);
        QCOMPARE(world.service.requests("GET", serviceFile).size(), 0);
        // The root folder was listed as the task opened, before the worker
        // had let the app in: by whichever side could answer then.
        const qsizetype serviceFolders = world.service.requests("GET", serviceFolder).size();

        // A terminal, over the worker's own socket.
        TerminalSessionPane* pane = openATerminal();
        QVERIFY(pane);
        // The terminal came to the worker's socket with a ticket from the service and was
        // admitted.
        QTRY_COMPARE_WITH_TIMEOUT(direct.hellosAccepted(), 1, patience);
        const QString terminalId = pane->session()->state().terminalId.value_or(QString());
        // Looked up anew each time and possibly null, as the transport can be replaced while the
        // worker comes and goes. The waits test for that before asking for its state.
        const auto transport = [&] { return model().area<TerminalsArea>().directTerminal(terminalId); };
        // Keys typed before the transport is direct would take the relay. The step needs every one
        // of them on the worker's socket, so it waits here.
        QTRY_VERIFY_WITH_TIMEOUT(
            transport() && transport()->state() == DirectTerminalTransport::State::direct, patience);
        const auto shown = [&] { return *pane->session()->surface()->session()->visibleText(); };
        const auto relayed = [&] { return world.relay->terminals().value(terminalId).inputSequences.size(); };
        typeInto(pane, QStringLiteral("ls"));
        QTRY_COMPARE_WITH_TIMEOUT(shown().count(QStringLiteral("README.md")), 1, patience);
        // Return arrives as "\r", so the whole line is "ls\r". The relay has counted no input,
        // although the shell's output came back through it.
        QCOMPARE(direct.typed(), QStringLiteral("ls\r"));
        QCOMPARE(relayed(), 0);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("40-worker-on-this-computer"));

        // Gone.
        local.goAway();
        // Files and terminal each find out on their own that the worker is gone, so both are
        // waited for before anything is read or typed.
        QTRY_VERIFY_WITH_TIMEOUT(!model().area<LocalFeedArea>().locallyWatchedWorktrees().contains(taskId), patience);
        QTRY_VERIFY_WITH_TIMEOUT(
            transport() && transport()->state() != DirectTerminalTransport::State::direct, patience);
        // The terminal goes on over the relay, as it was.
        typeInto(pane, QStringLiteral("ls"));
        QTRY_COMPARE_WITH_TIMEOUT(shown().count(QStringLiteral("README.md")), 2, patience);
        // Three inputs through the relay, one for each key: "l", "s" and Return. What was typed on
        // the worker's socket stays as it was, so no key was sent both ways or lost between them.
        QCOMPARE(relayed(), 3);
        QCOMPARE(direct.typed(), QStringLiteral("ls\r"));
        QCOMPARE(pane->session()->state().status, TerminalStatus::open());
        // A folder and a file not read before, from the service.
        QVERIFY(clickFileRow(browser, QStringLiteral("docs")));
        QTRY_VERIFY_WITH_TIMEOUT(clickFileRow(browser, QStringLiteral("docs/RELEASE.md")), patience);
        QTRY_VERIFY_WITH_TIMEOUT(
            shownText(QStringLiteral("docs/RELEASE.md")) == both.files.value(QStringLiteral("docs/RELEASE.md")),
            patience);
        // The first file read from the service, and the only one, is the one just opened. The
        // folder count grows by one for "docs", while the worker's count stays at 1.
        QCOMPARE(world.service.requests("GET", serviceFile).size(), 1);
        QCOMPARE(world.service.requests("GET", serviceFile)
                     .first()
                     .query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded),
            QStringLiteral("docs/RELEASE.md"));
        QCOMPARE(world.service.requests("GET", serviceFolder).size(), serviceFolders + 1);
        QCOMPARE(local.reads(localFile), 1);
        // Losing the local worker is not losing the service: the app stays in the workspace, stays
        // connected and shows no message.
        QCOMPARE(model().phase(), AppPhase::workspace);
        QCOMPARE(model().area<RealtimeArea>().connection(), ConnectionState::connected);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("41-worker-away"));

        // Back: the app joins the worker again, and files and terminal return to it.
        QVERIFY(local.comeBack());
        // Plays the computer waking up, which makes the app look for the worker again. The second
        // watch request below is the sign that it has joined it.
        model().area<RealtimeArea>().handleWake();
        QTRY_COMPARE_WITH_TIMEOUT(local.framesOfType(QStringLiteral("watch.worktree")).size(), 2, patience);
        QTRY_VERIFY_WITH_TIMEOUT(model().area<LocalFeedArea>().locallyWatchedWorktrees().contains(taskId), patience);
        // The terminal tries its socket again on its own backoff, which has
        // grown while the worker was away (up to 8 s after 4 s away).
        QTRY_VERIFY_WITH_TIMEOUT(direct.hellosAccepted() == 2, 3 * patience);
        // An accepted greeting comes before the transport counts as direct, so the state is waited
        // for as well before typing.
        QTRY_VERIFY_WITH_TIMEOUT(
            transport() && transport()->state() == DirectTerminalTransport::State::direct, patience);
        typeInto(pane, QStringLiteral("ls"));
        QTRY_COMPARE_WITH_TIMEOUT(shown().count(QStringLiteral("README.md")), 3, patience);
        // The second line is added after the first on the worker's socket, and the relay's count
        // stays at 3 from the time the worker was away.
        QCOMPARE(direct.typed(), QStringLiteral("ls\rls\r"));
        QCOMPARE(relayed(), 3);
        // Taken before the folder is opened. Afterwards only a higher number is asked for, since
        // the app may list other folders again when the worker returns.
        const qsizetype folderReads = local.reads(localFolder);
        // Folders are clicked in a plain check and not in a waiting one. The waiting macro may
        // evaluate its expression more than once, and a repeated click could fold the folder up
        // again.
        QVERIFY(clickFileRow(browser, QStringLiteral("scripts")));
        QTRY_VERIFY_WITH_TIMEOUT(clickFileRow(browser, QStringLiteral("scripts/notes.ts")), patience);
        QTRY_VERIFY_WITH_TIMEOUT(shownText(QStringLiteral("scripts/notes.ts")) == notesScript, patience);
        // The second file read from the worker, after README.md. The service's counts have not
        // moved since the worker came back.
        QCOMPARE(local.reads(localFile), 2);
        QVERIFY(local.reads(localFolder) > folderReads);
        QCOMPARE(world.service.requests("GET", serviceFile).size(), 1);
        QCOMPARE(world.service.requests("GET", serviceFolder).size(), serviceFolders + 1);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("42-worker-back"));
    }

    // The text the file view shows for `path`, or nothing when it shows another file.
    QString shownText(const QString& path)
    {
        // Empty also when no file is shown, so a waiting check simply goes on until the right file
        // has its text.
        HighlightedFileView* view = shownFile();
        return view && view->path() == path ? view->toPlainText() : QString();
    }

    // Clicks the file browser's row of `path` (a file opens, a folder
    // unfolds); false while no row shows it.
    static bool clickFileRow(WorkspaceFileBrowser* browser, const QString& path)
    {
        for (int row = 0; row < browser->rows().size(); ++row) {
            // Rows of the message kind can carry a folder's path too, so they are skipped; a click
            // on one would neither open nor unfold anything.
            if (browser->rows().at(row).path != path || browser->rows().at(row).kind == FileTreeRow::Kind::message)
                continue;
            // The browser's rows and its list model are in the same order, so a row's number
            // serves for both.
            const QModelIndex index = browser->list()->model()->index(row, 0);
            browser->list()->scrollTo(index);
            QTest::mouseClick(
                browser->list()->viewport(), Qt::LeftButton, {}, browser->list()->visualRect(index).center());
            return true;
        }
        return false;
    }

    // Opens a terminal from the inspector's terminal section; its pane once open.
    TerminalSessionPane* openATerminal()
    {
        // Waits with qWaitFor() and returns null on a timeout. The QVERIFY macros leave a function
        // with a plain return, which is not possible where a value is returned, so the caller has
        // to check the result.
        TerminalInspectorSection* section = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (section = visible<TerminalInspectorSection>(&window())) != nullptr; }, patience))
            return nullptr;
        QAbstractButton* open = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QAbstractButton* button : section->findChildren<QAbstractButton*>()) {
                    if (button->isVisible() && button->isEnabled()
                        && (button->accessibleName() == QStringLiteral("New terminal")
                            || button->text() == QStringLiteral("New terminal")))
                        open = button;
                }
                return open != nullptr;
            },
            patience);
        if (!open)
            return nullptr;
        QTest::mouseClick(open, Qt::LeftButton);
        if (!QTest::qWaitFor(
                [&] {
                    // The pane exists before its terminal is open. Only an open one is returned,
                    // which is what typeInto() needs.
                    return section->currentPane()
                        && section->currentPane()->session()->state().status == TerminalStatus::open();
                },
                patience))
            return nullptr;
        return section->currentPane();
    }

    // Clicks into a terminal and types a line.
    static void typeInto(TerminalSessionPane* pane, const QString& line)
    {
        // The pane must already have its terminal view. The line is ended with Return, so "ls"
        // sends three keys in all.
        TerminalView* view = pane->terminalView();
        QTest::mouseClick(view, Qt::LeftButton);
        QTest::keyClicks(view, line);
        QTest::keyClick(view, Qt::Key_Return);
    }

    // Quits the app, as at the end of a working day; the realtime connection
    // is stopped first, so that its loop ends with the app.
    void quit()
    {
        // There is a client only once a connection was set up. It is kept in a local pointer while
        // the event loop runs here until it has stopped, so its task is not cut off by the app
        // being destroyed.
        if (const auto realtime = model().area<RealtimeArea>().realtimeState().client) {
            QCoro::Task<> stop = realtime->stop();
            QCoro::waitFor(std::move(stop));
        }
        app.reset();
        QTest::qWait(50);
    }

    // The app starts while the service cannot be reached: it keeps the
    // session and says it is offline; once the service answers again it
    // loads the organisation and connects, without asking to sign in.
    void launchWhileTheServiceIsDown()
    {
        quit();
        // Goes down only after the first app has quit, so that app does not notice, and what is
        // tested is the start and not a lost connection.
        world.service.goDown();
        const int connections = world.peer->connectionCount();
        app = computer.launch(world);
        // Two outcomes are right: the offline screen, or the workspace restored from what was
        // kept, without a live connection. Either way the session must not have been dropped.
        QTRY_VERIFY_WITH_TIMEOUT(model().phase() == AppPhase::offline
                || (model().phase() == AppPhase::workspace
                    && model().area<RealtimeArea>().connection() != ConnectionState::connected),
            patience);
        // Gives the app a moment longer to do the wrong thing. A sign-in screen that came a little
        // late would otherwise slip past the check below.
        QTest::qWait(200);
        QVERIFY(visible<SignInView>(&window()) == nullptr);
        QVERIFY(!computer.credentials->items().isEmpty());
        screenshot(QStringLiteral("30-offline-at-launch"));

        QVERIFY(world.service.comeBack());
        // From the offline screen the user asks for another try. In the workspace nothing is
        // clicked, as the app is expected to connect again by itself. Both ways meet in the checks
        // that follow.
        if (model().phase() == AppPhase::offline) {
            QAbstractButton* retry = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (QAbstractButton* button : window().findChildren<QAbstractButton*>()) {
                        if (button->isVisible() && button->text() == QStringLiteral("Try again"))
                            retry = button;
                    }
                    return retry != nullptr;
                }(),
                patience);
            QTest::mouseClick(retry, Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(model().phase(), AppPhase::workspace, patience);
        // Counted from before the restart, so this must be a connection of the new app.
        QVERIFY(world.peer->waitForConnections(connections + 1, patience));
        QTRY_COMPARE_WITH_TIMEOUT(model().area<RealtimeArea>().connection(), ConnectionState::connected, patience);
        QTRY_VERIFY_WITH_TIMEOUT(sidebarTasks().size() == 2, patience);
        QVERIFY2(!model().notice(), qPrintable(model().notice() ? model().notice()->message : QString()));
        screenshot(QStringLiteral("31-back-online"));
    }

    // The order is part of the design: the world is built first and destroyed last, then the
    // computer, the folder of dropped files and the app. Moving the app up would leave it running
    // without a service.
    JourneyService world;
    Computer computer;
    QTemporaryDir files;
    std::unique_ptr<ZelmorApplication> app;
};

} // namespace productjourney

// Runs one step and ends the test when it failed.
#define JOURNEY_STEP(call)                                                                                             \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// Each test makes a journey of its own, with a new service, computer and app, so the tests do not
// depend on each other. The steps inside one test do, which is why a test stops at its first
// failed step.
class ProductJourneyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromANewTaskToSigningOut()
    {
        productjourney::ProductJourney journey;
        // The steps build on each other. The answer needs the created task, the link needs the
        // finished answer, and the reconnect and the script need the terminal section left open.
        // signOut() has to be last, as it closes the app.
        JOURNEY_STEP(journey.signIn());
        JOURNEY_STEP(journey.openHome());
        JOURNEY_STEP(journey.createTaskFromABranch());
        JOURNEY_STEP(journey.watchTheAnswer());
        JOURNEY_STEP(journey.followTheFileLink());
        JOURNEY_STEP(journey.openTheFilesAndDiscardAChange());
        JOURNEY_STEP(journey.runATerminal());
        JOURNEY_STEP(journey.keepTheTerminalAcrossADrop());
        JOURNEY_STEP(journey.runAScript());
        JOURNEY_STEP(journey.openABrowserTab());
        JOURNEY_STEP(journey.createAndMergeThePullRequest());
        JOURNEY_STEP(journey.askTheAssistant());
        JOURNEY_STEP(journey.createAnAutomationAndRunIt());
        JOURNEY_STEP(journey.changeTheAppearanceAndTheDefaultAgent());
        JOURNEY_STEP(journey.signOut());
    }

    void theWorkerOnThisComputerGoesAwayAndComesBack()
    {
        // The host id file is written before the journey is made, because making it starts the
        // app, which has to find the id there to recognise its own computer in the worker's entry.
        LocalMachineFixture machine;
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        FakeLocalWorker local(QStringLiteral("w1"));
        QVERIFY(local.start());
        // The worker and its terminal are declared before the journey and so outlive it. The
        // routes below refer to both by reference and belong to the journey's service.
        productjourney::LocalDirectTerminal direct(local);
        productjourney::ProductJourney journey;
        direct.shell = journey.world.relay.get();
        const QString taskId = journey.world.tasks.first().id;
        // The worker lets the app have this one task only, the one whose files are installed below
        // and which the step opens.
        local.grant({ taskId });
        productjourney::TaskFilesOnBothSides().install(taskId, local, journey.world.service);
        // The service lists the task's worker as the one on this computer and
        // mints its tickets, for its loopback API and for its terminals.
        WorkerInfo here = local.worker(LocalMachineFixture::hostId());
        // The agents and terminal features are the same as those of the usual worker, so only the
        // way to reach it differs. The loopback transport must already be in the entry for
        // advertise() to add terminals to it.
        here.capabilities->providers = productjourney::worker().capabilities->providers;
        here.capabilities->terminal = productjourney::worker().capabilities->terminal;
        direct.advertise(here);
        // Replaces the list of workers registered by JourneyService. It has to be done before
        // signing in, since the app loads the workers with the organisation.
        journey.world.service.route(
            "GET", QStringLiteral("/api/orgs/o1/workers"), FakeReply::json(WorkersResponse { { here } }.toJson()));
        // Minted at each request, because the app needs a new ticket when it joins the worker
        // again after it was away.
        journey.world.service.route("POST", QStringLiteral("/api/direct/local-session"),
            [&local](const RecordedRequest&) { return FakeReply::json(local.mintTicket()); });
        journey.world.service.route("POST", QStringLiteral("/api/direct/tickets"),
            [&direct](const RecordedRequest& request) { return FakeReply::json(direct.mintTicket(request)); });
        JOURNEY_STEP(journey.signIn());
        JOURNEY_STEP(journey.followTheWorkerOnThisComputer(local, direct));
        JOURNEY_STEP(journey.signOut());
    }

    void aLaunchWhileTheServiceIsDown()
    {
        productjourney::ProductJourney journey;
        // Signing in first leaves a session, and opening Home makes sure that the tasks were
        // loaded, so the restart has something to keep. Signing out at the end shows that the
        // second app can still remove what the first one stored.
        JOURNEY_STEP(journey.signIn());
        JOURNEY_STEP(journey.openHome());
        JOURNEY_STEP(journey.launchWhileTheServiceIsDown());
        JOURNEY_STEP(journey.signOut());
    }
};

ZELMOR_REGISTER_TEST(ProductJourneyTest)
#include "tst_ProductJourney.moc"
