// The first whole journey, in the real window against the fake service:
// sign in (with a second factor), land in the organisation's workspace, open
// a task and read its chat, send a message with a file, watch the answer
// stream in across a dropped connection, quit, relaunch into the same
// workspace from the cache before the service answers, catch up with what
// another member wrote to the chat meanwhile, and sign out leaving no session
// behind. Each step leaves a screenshot, light and dark, in the
// build folder's "screenshots/journey".

#include "FakeRealtimePeer.h"
#include "FakeService.h"
#include "ModelTestDoubles.h"
#include "ScriptedAgent.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/ModelDefaultsKeys.h"
#include "app/PendingRoutesArea.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/signin/ui/SignInView.h"
#include "features/signin/ui/TwoFactorView.h"
#include "features/workspace/SavedShellArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/WorktreeDetailResponse.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "networking/OrganizationBodies.h"
#include "platform/SingleInstance.h"
#include "shell/AppRootView.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Fixture ids have to agree across the document: "o1" here is also the organisation in the /api/me
// reply and in the /api/orgs/o1 routes, so a change to one means a change to all of them.
Repo repo(const QString& id, const QString& name)
{
    Repo value;
    value.id = id;
    value.orgId = QStringLiteral("o1");
    value.name = name;
    return value;
}

// Builds a ready task of repository "r1" on worker "w1", the ids that the repos and workers routes
// serve. The branch is derived from the id: "t1" gives "zelmor/t1".
Worktree task(const QString& id, const QString& name, qint64 createdAt)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    value.name = name;
    value.branch = QStringLiteral("zelmor/") + id;
    value.workerId = QStringLiteral("w1");
    value.status = WorktreeStatus::ready;
    value.createdAt = createdAt;
    return value;
}

// An online worker on which Claude is ready.
WorkerInfo worker()
{
    ProviderStatusInfo claude;
    // The same provider id as in chat(), so the chat's provider is one that the worker reports as
    // ready.
    claude.providerId.rawValue = QStringLiteral("claude");
    claude.displayName = QStringLiteral("Claude");
    claude.readiness = QStringLiteral("ready");
    claude.reason = QStringLiteral("ready");
    WorkerCapabilities capabilities;
    capabilities.providers = { claude };
    WorkerInfo value;
    value.id = QStringLiteral("w1");
    value.orgId = QStringLiteral("o1");
    value.name = QStringLiteral("builder");
    value.status = WorkerStatus::online;
    value.capabilities = capabilities;
    value.createdAt = 500;
    return value;
}

// The caller names the task the chat belongs to; the creator is "u1", the user that /api/me
// reports as signed in.
Chat chat(const QString& id, const QString& worktreeId, const QString& title)
{
    Chat value;
    value.id = id;
    value.worktreeId = worktreeId;
    value.orgId = QStringLiteral("o1");
    value.title = title;
    value.provider.providerId.rawValue = QStringLiteral("claude");
    value.createdBy = QStringLiteral("u1");
    value.createdAt = 1500;
    return value;
}

// Makes one event of chat "c1" in the turn "turn-1". A user message carries the id of the user who
// wrote it, and any other payload carries a job id instead.
ChatEvent historyEvent(qint64 seq, ChatEvent::Payload payload)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = QStringLiteral("c1");
    // Events lie one second apart in sequence order: seq 1 gets 1'700'000'001'000 and seq 3 gets
    // 1'700'000'003'000.
    event.ts = 1'700'000'000'000 + seq * 1000;
    event.turnId = QStringLiteral("turn-1");
    // The payload is examined before it is moved into the event below; after that move its content
    // can no longer be relied on.
    if (payload.userMessage())
        event.userId = QStringLiteral("u1");
    else
        event.jobId = QStringLiteral("job-1");
    event.payload = std::move(payload);
    return event;
}

// The result converts to a ChatEvent::Payload when it is passed to historyEvent(). Events without
// text, such as "turn.completed", leave the optional empty.
AgentEvent agentEvent(const QString& type, const std::optional<QString>& text = std::nullopt)
{
    AgentEvent event;
    event.type = type;
    event.text = text;
    return event;
}

// The chat's history: one question and its answer, with Markdown and code.
const QString historyQuestion = QStringLiteral("How do the answers reach the window?");
// The last sentence has no Markdown marks, so a test can look for it word for word in what the
// transcript reads out.
const QString historyAnswer = QStringLiteral("Over the organisation's **websocket**, as events:\n\n"
                                             "```cpp\nclient->subscribe(chatId, afterSeq);\n```\n\n"
                                             "Each event carries its sequence number.");

// The service of one organisation, "o1", with a repository of two tasks.
struct JourneyService {
    // Sets up a complete service before any app is launched. A test then replaces single routes or
    // sets the agent's switches, and has to do so before the step that depends on them.
    JourneyService()
    {
        QVERIFY(service.start());
        // As the real service: a device proof is accepted once.
        service.setRefusesReusedProofs(true);
        peer = std::make_unique<FakeRealtimePeer>(service);
        // The lambda captures this object, so a JourneyService has to stay where it was built for
        // as long as its peer can take connections.
        peer->onConnect = [this](QWebSocket*) { peer->sendJson(FakeRealtimePeer::protocolReady()); };

        // The session token travels in the "set-auth-token" header and the body is empty. The
        // two-factor test replaces this route with one that gives no token and hands out the same
        // token after the code.
        service.route("POST", QStringLiteral("/api/auth/sign-in/email"),
            FakeReply::json(QJsonObject {}).withHeader("set-auth-token", "token-1"));
        service.route("POST", QStringLiteral("/api/auth/sign-out"), FakeReply::json(QJsonObject {}));
        service.route("GET", QStringLiteral("/api/native/device-proof/session"),
            FakeReply::json(QJsonObject { { QStringLiteral("sessionBinding"), QString(64, QLatin1Char('a')) } }));
        // The device id is chosen by the app and not known here, so the reply repeats the one from
        // the request.
        service.route("POST", QStringLiteral("/api/native/device-proof/enroll"), [](const RecordedRequest& request) {
            return FakeReply::json(
                QJsonObject { { QStringLiteral("deviceId"), request.json()[QStringLiteral("deviceId")].toString() },
                    { QStringLiteral("thumbprint"), QStringLiteral("tp") } });
        });
        // The user id "u1" is also the key under which the tests look up the saved shell in the
        // cache.
        service.route("GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { "o1" })));

        OrgDetailResponse detail;
        detail.org.id = QStringLiteral("o1");
        detail.org.name = QStringLiteral("Org o1");
        service.route("GET", QStringLiteral("/api/orgs/o1"), FakeReply::json(detail.toJson()));
        // The repository's id has to be "r1", because task() puts both tasks in it.
        service.route("GET", QStringLiteral("/api/orgs/o1/repos"),
            FakeReply::json(ReposResponse { { repo(QStringLiteral("r1"), QStringLiteral("desktop")) } }.toJson()));
        service.route(
            "GET", QStringLiteral("/api/repos/r1/worktrees"), FakeReply::json(WorktreesResponse { tasks }.toJson()));
        service.route(
            "GET", QStringLiteral("/api/orgs/o1/workers"), FakeReply::json(WorkersResponse { { worker() } }.toJson()));
        // Registers the routes of each task under its own id, for example /api/worktrees/t1,
        // /api/worktrees/t1/snapshot and /api/worktrees/t1/dir. Only "t1" is given a chat, and it
        // is "c1", the one the scripted agent serves.
        for (const Worktree& task : tasks) {
            WorktreeDetailResponse detail;
            detail.worktree = task;
            if (task.id == QStringLiteral("t1"))
                detail.chats = { chat(QStringLiteral("c1"), task.id, QStringLiteral("Streaming")) };
            service.route("GET", QStringLiteral("/api/worktrees/") + task.id, FakeReply::json(detail.toJson()));
            // No snapshot yet: the service answers null.
            service.route("GET", QStringLiteral("/api/worktrees/") + task.id + QStringLiteral("/snapshot"),
                FakeReply::json(QJsonValue()));
            // Every folder of the task is empty.
            service.route("GET", QStringLiteral("/api/worktrees/") + task.id + QStringLiteral("/dir"),
                [](const RecordedRequest& request) {
                    // The requested path is repeated from the query, so one handler can answer for
                    // whichever folder is asked about.
                    return FakeReply::json(
                        QJsonObject { { QStringLiteral("path"), request.query.queryItemValue(QStringLiteral("path")) },
                            { QStringLiteral("entries"), QJsonArray {} }, { QStringLiteral("truncated"), false } });
                });
        }
        service.route("GET", QStringLiteral("/api/orgs/o1/home-stats"),
            FakeReply::json(
                QJsonObject { { QStringLiteral("activeTasks"), 1 }, { QStringLiteral("mergedPullRequests"), 0 },
                    { QStringLiteral("tokensLast7Days"), 0 }, { QStringLiteral("tasksLast7Days"), 1 } }));
        // The upload's parts come from three places: the file's bytes are the body, its type is
        // the content-type header and its name is in the query. The id is fixed, so a second
        // upload in the same test would get "att-1" too.
        service.route("POST", QStringLiteral("/api/orgs/o1/attachments"), [](const RecordedRequest& request) {
            AttachmentRef reference;
            reference.id = QStringLiteral("att-1");
            reference.mediaType = QString::fromUtf8(request.header("content-type"));
            reference.size = request.body.size();
            reference.name = request.query.queryItemValue(QStringLiteral("name"));
            return FakeReply::json(QJsonObject { { QStringLiteral("attachment"), reference.toJson() } });
        });

        // The agent works through the service and the peer, so both have to exist before it is
        // made.
        agent = std::make_unique<ScriptedAgent>(service, *peer, QStringLiteral("c1"));
        // The seeded events form one finished turn: question, answer, completion. Numbering starts
        // at 1 without a gap, as eventsAreWhole() demands, and a sequence number of 4 or more
        // therefore belongs to something that happened during the test.
        agent->seed({ historyEvent(1, ChatEvent::Payload::UserMessage { historyQuestion, {}, std::nullopt }),
            historyEvent(2, agentEvent(QStringLiteral("text.done"), historyAnswer)),
            historyEvent(3, agentEvent(QStringLiteral("turn.completed"))) });
        // The spaces belong to the pieces, so joining them gives "Streaming answers arrive piece
        // by piece." A hold after piece 2 leaves "Streaming answers" on show, which the reconnect
        // test looks for.
        agent->answerPieces = { QStringLiteral("Streaming "), QStringLiteral("answers "), QStringLiteral("arrive "),
            QStringLiteral("piece "), QStringLiteral("by "), QStringLiteral("piece.") };
    }

    // Members are initialised in the order they are declared, and the constructor's body reads
    // this list for its routes. The first task is the one the tests open; the second shows that
    // the list holds more than the selected task.
    const QList<Worktree> tasks { task(QStringLiteral("t1"), QStringLiteral("Streaming answers"), 2000),
        task(QStringLiteral("t2"), QStringLiteral("Sign-in screen"), 1000) };
    FakeService service;
    // The agent was given references to the service and the peer, and the peer one to the service.
    // Destruction runs from the last member to the first, so agent, peer and service go in that
    // order; keep the declarations this way round.
    std::unique_ptr<FakeRealtimePeer> peer;
    std::unique_ptr<ScriptedAgent> agent;
};

// What outlives one run of the app on this computer.
struct Computer {
    Computer() { QVERIFY(cacheFolder.isValid()); }

    // Starts the app as a new process on the same computer would. Defaults, credentials and the
    // cache folder carry over from the previous launch, while the network session and the
    // EventCache object are made anew.
    std::unique_ptr<ZelmorApplication> launch(JourneyService& world)
    {
        ZelmorApplication::Inputs inputs;
        inputs.model.defaults = defaults;
        inputs.model.credentialStore = credentials;
        // The app is pointed at the fake service's own address, so the service has to be running
        // by now; JourneyService starts it in its constructor.
        inputs.model.origin = *ServerOrigin::fromText(world.service.baseUrl().toString());
        inputs.model.networkSession = std::make_shared<NetworkTransport>();
        // The path is copied into the factory, which therefore does not depend on this Computer
        // when it is called.
        const QString folder = cacheFolder.path();
        inputs.model.makeEventCache = [folder] { return std::make_shared<EventCache>(folder); };
        inputs.model.isDemo = false;
        // Fixed arguments and an empty environment keep the result from depending on how the test
        // program itself was started.
        inputs.model.arguments = QStringList { QStringLiteral("zelmor") };
        inputs.model.environment = QProcessEnvironment();
        auto app = std::make_unique<ZelmorApplication>(std::move(inputs));
        // The shell is saved some time after a change. A delay of 50 ms keeps the wait for the
        // saved selection short in the relaunch test.
        app->model().area<SavedShellArea>().setSaveDelay(std::chrono::milliseconds(50));
        // The size is set before the window is shown, so it is laid out at 1440 by 900 from the
        // start and the pictures have the same dimensions from run to run.
        app->window().resize(1440, 900);
        app->show();
        return app;
    }

    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    // Shared with the launched app, so a test can look at what is stored after a sign-out, and a
    // second launch finds the credential left by the first.
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    // The folder is removed together with this object. The tests declare the Computer before the
    // app, so the app is destroyed first and does not lose its cache while running.
    QTemporaryDir cacheFolder;
};

// Sends key events rather than setting the text, so the field reacts as it would to a person
// typing.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

// Stops the realtime connection before the app goes, so its loop ends with it.
void quit(std::unique_ptr<ZelmorApplication>& app)
{
    // The client is copied out of the state first, then stop() is run to its end with the event
    // loop turning. Without a client there is nothing to stop and the app is destroyed straight
    // away.
    if (const auto realtime = app->model().area<RealtimeArea>().realtimeState().client) {
        QCoro::Task<> stop = realtime->stop();
        QCoro::waitFor(std::move(stop));
    }
    // References into the app, such as an AppModel& taken earlier, are dead from here on; the
    // relaunch test binds a new one.
    app.reset();
    // Turning the event loop once more gives queued events and deferred deletions a chance to run
    // before the next launch.
    QTest::qWait(50);
}

// The window as it looks now, light and dark, saved as
// "screenshots/journey/<step>-light.png" and "-dark.png" in the build folder.
void screenshot(ZelmorApplication& app, const QString& step)
{
    // The folder is found from the test program's own place, two levels up. The chat account link
    // test spells out the same path for its second picture, so the two have to change together.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots/journey");
    QDir().mkpath(folder);
    ZelmorAppearance& appearance = ZelmorAppearance::shared();
    // The setting is optional, and an unset value is put back as unset at the end.
    const std::optional<Appearance> before = appearance.appearanceSetting();
    for (const Appearance look : { Appearance::light, Appearance::dark }) {
        appearance.setAppearanceSetting(look);
        // Gives the widgets time to take on the new colours and repaint before the window is
        // grabbed.
        QTest::qWait(30);
        const QString name
            = step + (look == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        QVERIFY(app.window().grab().save(folder + QLatin1Char('/') + name));
    }
    // The appearance object is shared by the whole process, so a look left in place would carry
    // over into the tests that follow.
    appearance.setAppearanceSetting(before);
}

// The shown window's transcript.
ChatTranscriptView* transcriptOf(ZelmorApplication& app)
{
    // The window may hold more than one transcript, so the first visible one is taken. The result
    // is null while none is shown.
    for (ChatTranscriptView* view : app.window().findChildren<ChatTranscriptView*>()) {
        if (view->isVisible())
            return view;
    }
    return nullptr;
}

// What a screen reader reads of each row of the transcript.
QStringList rowsOf(ZelmorApplication& app)
{
    // Without a visible transcript the list stays empty, so rowsWith() gives 0 and a retrying
    // check simply goes on waiting.
    QStringList rows;
    if (ChatTranscriptView* view = transcriptOf(app)) {
        view->flush();
        for (qsizetype i = 0; i < view->itemCount(); ++i)
            rows << view->accessibleTextOf(i);
    }
    return rows;
}

// How many rows of the transcript read `text`.
qsizetype rowsWith(ZelmorApplication& app, const QString& text)
{
    // Kept in a local so that both iterators come from the same list; calling rowsOf() twice would
    // pair iterators of two different lists. The match is case-sensitive and counts rows, not
    // occurrences, so comparing with 1 catches a missing row and a doubled one alike.
    const QStringList rows = rowsOf(app);
    return std::count_if(rows.begin(), rows.end(), [&](const QString& row) { return row.contains(text); });
}

// Whether a control under `root` carries an accessible name containing `text`.
bool namesControl(QWidget* root, const QString& text)
{
    // Looks at descendants at any depth but not at `root` itself, and passes over hidden ones.
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(),
        [&](QWidget* child) { return child->isVisible() && child->accessibleName().contains(text); });
}

// Signs in by typing into the sign-in screen and waits for the live
// workspace with its realtime connection up.
void signIn(ZelmorApplication& app, JourneyService& world)
{
    // Expects a world with the one-step sign-in route and no earlier connection. The two-factor
    // test replaces that route and therefore types its way in by itself.
    SignInView* view = nullptr;
    // The view is looked up again on each try, because it may not exist yet when the app has just
    // been launched.
    QTRY_VERIFY((view = app.window().findChild<SignInView*>()) && view->isVisible());
    type(view->emailField(), QStringLiteral("ada@example.com"));
    type(view->passwordField(), QStringLiteral("correct horse"));
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(app.model().phase(), AppPhase::workspace, 10000);
    // The connection is checked from both ends: first that the service has accepted one, then that
    // the app itself counts as connected.
    QVERIFY(world.peer->waitForConnections(1, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(app.model().area<RealtimeArea>().connection(), ConnectionState::connected, 10000);
}

// Gives the first visible composer, or null while there is none, so callers retry until it
// appears.
ComposerView* composerOf(ZelmorApplication& app)
{
    for (ComposerView* view : app.window().findChildren<ComposerView*>()) {
        if (view->isVisible())
            return view;
    }
    return nullptr;
}

// Drops local files on the composer's card, as a file manager would.
bool dropFiles(ComposerView* composer, const QList<QUrl>& files)
{
    QWidget* target = nullptr;
    for (QWidget* child : composer->findChildren<QWidget*>()) {
        // The card is recognised as the first child that accepts drops and is neither the editor
        // nor inside it. A drop on the editor would test the text field's own handling instead.
        if (child->acceptDrops() && child != composer->editor() && !composer->editor()->isAncestorOf(child)) {
            target = child;
            break;
        }
    }
    if (!target)
        return false;
    // The events hold a pointer to this data and do not own it, so it has to outlive both
    // sendEvent() calls.
    QMimeData data;
    data.setUrls(files);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // As in a real drag, a target that refuses the enter event gets no drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // True means that the drop was taken, not that the upload is done; the caller waits for the
    // request at the service.
    return drop.isAccepted();
}

// Clicks the task's row in the sidebar.
void clickTask(ZelmorApplication& app, const QString& taskId)
{
    SidebarProjectList* sidebar = nullptr;
    QTRY_VERIFY((sidebar = app.window().findChild<SidebarProjectList*>()) && sidebar->isVisible());
    int taskRow = -1;
    // The sidebar fills once the repositories and tasks have loaded, so the search is repeated
    // until the row is there. The kind is compared first, as a row that is not a task cannot be
    // the one sought.
    QTRY_VERIFY([&] {
        for (int i = 0; i < sidebar->rows().size(); ++i) {
            if (sidebar->rows().at(i).kind == SidebarProjectList::Row::Kind::task
                && sidebar->rows().at(i).worktree.id == taskId)
                taskRow = i;
        }
        return taskRow >= 0;
    }());
    // The click goes to the viewport, because that is the widget in which a scroll area receives
    // its mouse events.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->rowRect(taskRow).center());
    QTRY_COMPARE(app.model().area<WorktreesArea>().selectedWorktree()->id, taskId);
}

// The chat's events in the model have the sequence numbers 1, 2, … `latest`:
// none missing and none twice.
bool eventsAreWhole(AppModel& model, const QString& chatId, qint64 latest)
{
    // A chat the model does not know gives an empty list, which is whole only if `latest` is 0.
    const QList<ChatEvent> events = model.area<ChatsArea>().eventsByChat().value(chatId);
    if (events.size() != latest)
        return false;
    for (qsizetype i = 0; i < events.size(); ++i) {
        // Index 0 has to hold seq 1, index 1 seq 2 and so on. With `latest` 3, the list 1, 2, 2
        // passes the size check and fails here at index 2, as does 1, 3, 2 at index 1, so the
        // order is checked too.
        if (events.at(i).seq != i + 1)
            return false;
    }
    return true;
}

} // namespace

// Each test builds a service and a computer of its own, so no session, cache or chat carries over
// from one to the next. What they do share is the process, with its appearance setting, and the
// screenshot folder.
class JourneyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two launches on one Computer: the first fills the credential store and the cache, the second
    // has to live off them while the service is slow, and signing out has to empty both.
    void signInOpenATaskRelaunchFromTheCacheAndSignOut()
    {
        // The service, the computer and the app are declared in this order so that they go in
        // reverse: the app must not outlive the service it talks to or the folder it caches in.
        JourneyService world;
        Computer computer;

        // A first launch: nobody is signed in.
        auto app = computer.launch(world);
        AppModel& model = app->model();
        QTRY_COMPARE(model.phase(), AppPhase::signedOut);
        // This local hides the signIn() helper for the rest of the function, so the steps are
        // written out here.
        SignInView* signIn = nullptr;
        QTRY_VERIFY((signIn = app->window().findChild<SignInView*>()) && signIn->isVisible());

        type(signIn->emailField(), QStringLiteral("ada@example.com"));
        type(signIn->passwordField(), QStringLiteral("correct horse"));
        QTest::keyClick(signIn->passwordField(), Qt::Key_Return);

        // The organisation's workspace, live, with the realtime connection up.
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::workspace, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(model.area<OrganisationArea>().selectedOrg()->id, QStringLiteral("o1"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(model.area<WorktreesArea>().worktrees().size(), 2, 10000);
        QVERIFY(world.peer->waitForConnections(1, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(model.area<RealtimeArea>().connection(), ConnectionState::connected, 10000);
        const QList<RecordedRequest> signIns
            = world.service.requests("POST", QStringLiteral("/api/auth/sign-in/email"));
        // Exactly one request: a Return that submitted the form twice would fail here.
        QCOMPARE(signIns.size(), 1);
        QCOMPARE(signIns.first().json()[QStringLiteral("email")].toString(), QStringLiteral("ada@example.com"));

        // The sidebar lists the repository and its tasks; a click opens one.
        SidebarProjectList* sidebar = nullptr;
        QTRY_VERIFY((sidebar = app->window().findChild<SidebarProjectList*>()) && sidebar->isVisible());
        int taskRow = -1;
        QTRY_VERIFY([&] {
            for (int i = 0; i < sidebar->rows().size(); ++i) {
                if (sidebar->rows().at(i).kind == SidebarProjectList::Row::Kind::task
                    && sidebar->rows().at(i).worktree.id == QStringLiteral("t1"))
                    taskRow = i;
            }
            return taskRow >= 0;
        }());
        const QRect row = sidebar->rowRect(taskRow);
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, row.center());
        QTRY_COMPARE(model.area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("t1"));

        // The shell is saved shortly after; then the app quits.
        auto cache = std::make_shared<EventCache>(computer.cacheFolder.path());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // A second EventCache on the app's folder reads what has really been stored. It
                // yields nothing until a shell has been saved for "u1", so the check is repeated.
                // The chat was never clicked: "c1" has to be selected by opening its task.
                auto loaded = QCoro::waitFor(cache->loadShellSnapshot(QStringLiteral("u1")));
                return loaded && loaded->selectedWorktreeId == QStringLiteral("t1")
                    && loaded->selectedChatId == QStringLiteral("c1");
            }(),
            5000);
        // Lets go of this second cache before the app quits and the relaunch opens the folder
        // again.
        cache.reset();
        quit(app);

        // Another member writes to the task's chat while the app is closed.
        const QString writtenMeanwhile = QStringLiteral("Written while the app was closed");
        // Written after the quit and before the relaunch, so the cache cannot contain it; if it
        // appears later, it came from the service.
        world.agent->writeAsAnotherMember(writtenMeanwhile);

        // The relaunch shows the same workspace from the cache while the
        // service has not answered yet.
        world.service.route(
            "GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { "o1" })).withDelay(1500));
        app = computer.launch(world);
        AppModel& relaunched = app->model();
        // The /api/me reply is held back for 1500 ms and this wait ends after 1000 ms, so the
        // workspace has to come from the cache. No one signs in here: the stored credential
        // carries over.
        QTRY_COMPARE_WITH_TIMEOUT(relaunched.phase(), AppPhase::workspace, 1000);
        // These comparisons do not retry. They have to hold at once, while the workspace still
        // counts as cached, because waiting would let the live data in.
        QCOMPARE(relaunched.area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::cached);
        QCOMPARE(relaunched.area<WorktreesArea>().worktrees().size(), 2);
        QCOMPARE(relaunched.area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("t1"));
        // ... and then catches up with the service, the chat with what was
        // written while it was closed, followed live again.
        QTRY_COMPARE_WITH_TIMEOUT(
            relaunched.area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::live, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(relaunched.area<WorktreesArea>().selectedChat()
                && relaunched.area<WorktreesArea>().selectedChat()->id == QStringLiteral("c1"),
            10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowsWith(*app, writtenMeanwhile), 1, 10000);
        // The message can be on show while an older event is still absent, so the numbering is
        // checked as well. latestSeq() is read again on each try.
        QTRY_VERIFY_WITH_TIMEOUT(eventsAreWhole(relaunched, QStringLiteral("c1"), world.agent->latestSeq()), 10000);
        const QString writtenLive = QStringLiteral("Written while the app is open again");
        // The earlier message could have come from loading the history alone. This one is written
        // after the catch-up, so it shows that the chat is being followed again.
        world.agent->writeAsAnotherMember(writtenLive);
        QTRY_COMPARE_WITH_TIMEOUT(rowsWith(*app, writtenLive), 1, 10000);
        QCOMPARE(relaunched.phase(), AppPhase::workspace);

        // Signing out leaves no credential and no saved shell behind.
        QCoro::Task<> signingOut = relaunched.signOut();
        QCoro::waitFor(std::move(signingOut));
        QTRY_COMPARE(relaunched.phase(), AppPhase::signedOut);
        // On failure the message lists the keys that were left behind.
        QVERIFY2(computer.credentials->items().isEmpty(), qPrintable(computer.credentials->items().keys().join(", ")));
        quit(app);
        // The cache is read after the app has gone, so a delayed save that wrote the shell back
        // after the sign-out would be found too.
        auto after = std::make_shared<EventCache>(computer.cacheFolder.path());
        QVERIFY(!QCoro::waitFor(after->loadShellSnapshot(QStringLiteral("u1"))));
    }

    // Two-factor sign-in, the chat from history, a message with a file sent
    // with the submit key, and its answer streamed in across a dropped link.
    void signInReadTheChatSendAFileAndWatchTheAnswerThroughAReconnect()
    {
        JourneyService world;
        // Replaces the route from the constructor. The password now earns no token, only the
        // demand for a second factor, and the token comes with the verified code.
        world.service.route("POST", QStringLiteral("/api/auth/sign-in/email"),
            FakeReply::json(QJsonObject { { QStringLiteral("twoFactorRedirect"), true } }));
        world.service.route("POST", QStringLiteral("/api/auth/two-factor/verify-totp"),
            FakeReply::json(QJsonObject { { QStringLiteral("status"), true } })
                .withHeader("set-auth-token", "token-1"));
        // Makes the agent pause after "Streaming answers ", so the half-finished answer can be
        // examined without racing against the rest.
        world.agent->holdAfterPiece = 2;
        Computer computer;
        auto app = computer.launch(world);
        AppModel& model = app->model();

        // The password, then the authenticator's code.
        SignInView* signInView = nullptr;
        QTRY_VERIFY((signInView = app->window().findChild<SignInView*>()) && signInView->isVisible());
        screenshot(*app, QStringLiteral("01-sign-in"));
        type(signInView->emailField(), QStringLiteral("ada@example.com"));
        type(signInView->passwordField(), QStringLiteral("correct horse"));
        QTest::keyClick(signInView->passwordField(), Qt::Key_Return);
        TwoFactorView* twoFactor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (twoFactor = app->window().findChild<TwoFactorView*>()) && twoFactor->isVisible(), 10000);
        QCOMPARE(model.phase(), AppPhase::twoFactor);
        screenshot(*app, QStringLiteral("02-two-factor"));
        type(twoFactor->codeField(), QStringLiteral("123456"));
        QTest::keyClick(twoFactor->codeField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::workspace, 10000);
        const QList<RecordedRequest> verifications
            = world.service.requests("POST", QStringLiteral("/api/auth/two-factor/verify-totp"));
        // Six digits and a Return have to lead to one verification, with the whole code in it.
        QCOMPARE(verifications.size(), 1);
        QCOMPARE(verifications.first().json()[QStringLiteral("code")].toString(), QStringLiteral("123456"));
        QVERIFY(world.peer->waitForConnections(1, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(model.area<RealtimeArea>().connection(), ConnectionState::connected, 10000);

        // The task's chat, read from history, and followed live.
        clickTask(*app, QStringLiteral("t1"));
        QTRY_VERIFY_WITH_TIMEOUT(transcriptOf(*app) != nullptr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowsWith(*app, historyQuestion), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowsWith(*app, QStringLiteral("Each event carries its sequence number.")), 1, 10000);
        // The two checks tell the sources apart: the old events were fetched over HTTP, and the
        // chat was also subscribed to for what comes next.
        QVERIFY(!world.service.requests("GET", world.agent->eventsPath()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!world.agent->subscriptions().isEmpty(), 10000);
        screenshot(*app, QStringLiteral("03-history"));

        // A file dropped on the composer is uploaded and shown in its tray.
        ComposerView* composer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((composer = composerOf(*app)) != nullptr, 10000);
        QTemporaryDir files;
        QVERIFY(files.isValid());
        QFile notes(files.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Stream the answer; keep every event once.\n");
        // Closing writes the buffered text to disk, so the upload finds the complete file when it
        // is dropped.
        notes.close();
        QVERIFY(dropFiles(composer, { QUrl::fromLocalFile(notes.fileName()) }));
        QTRY_COMPARE_WITH_TIMEOUT(
            world.service.requests("POST", QStringLiteral("/api/orgs/o1/attachments")).size(), 1, 10000);
        QTRY_VERIFY(namesControl(composer, QStringLiteral("notes.txt")));

        // Typed, then sent with Return.
        const QString message = QStringLiteral("Please explain the streaming");
        composer->editor()->setFocus();
        QTest::keyClicks(composer->editor(), message);
        // The draft holds text and a file by now; Return is pressed only once the composer reports
        // that it can send.
        QTRY_VERIFY_WITH_TIMEOUT(!composer->isSendDisabled(), 10000);
        screenshot(*app, QStringLiteral("04-composer"));
        QTest::keyClick(composer->editor(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(world.agent->appliedMessages().size(), 1, 10000);
        const ChatEvent::Payload::UserMessage sent = world.agent->appliedMessages().first();
        QCOMPARE(sent.text, message);
        QCOMPARE(sent.attachments.size(), 1);
        // "att-1" is the id that the upload route gave out, so the message refers to the uploaded
        // file and not to a local one.
        QCOMPARE(sent.attachments.first().id, QStringLiteral("att-1"));
        QCOMPARE(sent.attachments.first().name, std::optional<QString>(QStringLiteral("notes.txt")));
        QTRY_COMPARE(composer->draft(), QString());

        // The answer grows as its pieces arrive.
        QTRY_VERIFY_WITH_TIMEOUT(world.agent->isHolding(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowsWith(*app, QStringLiteral("Streaming answers")), 1, 10000);
        // The complete answer must not be on show yet; together with the partial row above this
        // proves that the text grows. The user's own message does not count as a match, as it
        // writes "streaming" in lower case.
        QCOMPARE(rowsWith(*app, world.agent->answerText()), 0);
        QTRY_COMPARE(rowsWith(*app, message), 1);
        screenshot(*app, QStringLiteral("05-streaming"));

        // The link drops mid-answer; the agent goes on; the app reconnects and
        // catches up with what it missed.
        const int connections = world.peer->connectionCount();
        // The link goes down before the agent goes on. The other four pieces therefore cannot
        // arrive over the old connection and have to be caught up with or come over the new one.
        world.agent->dropLink();
        world.agent->resume();
        QVERIFY(world.peer->waitForConnections(connections + 1, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!world.agent->isAnswering(), 10000);
        // One row with the complete text: a lost piece would give 0, and an answer started afresh
        // after the reconnect could give 2.
        QTRY_COMPARE_WITH_TIMEOUT(rowsWith(*app, world.agent->answerText()), 1, 10000);
        QCOMPARE(rowsWith(*app, message), 1);
        QCOMPARE(rowsWith(*app, historyQuestion), 1);
        QTRY_VERIFY_WITH_TIMEOUT(eventsAreWhole(model, QStringLiteral("c1"), world.agent->latestSeq()), 10000);
        QVERIFY(world.agent->subscriptions().size() >= 2);
        // A subscription names the sequence number it continues after. The history ends at 3, so 4
        // or more means the app resumed from what it had received live instead of starting over,
        // and less than the latest means that there was something left to catch up with.
        QVERIFY(world.agent->subscriptions().last() >= 4);
        QVERIFY(world.agent->subscriptions().last() < world.agent->latestSeq());
        // A dropped link that mends itself must leave no notice for the user.
        QVERIFY2(!model.notice(), qPrintable(model.notice() ? model.notice()->message : QString()));
        // The painted answer ends its reveal before the picture is taken.
        QTRY_VERIFY_WITH_TIMEOUT(transcriptOf(*app) && !transcriptOf(*app)->isRevealing(), 10000);
        screenshot(*app, QStringLiteral("06-answered"));
        quit(app);
    }

    // The link drops mid-answer and the reply to the send is lost: the
    // retried send is applied once and shown once.
    void aLostReplyAndADroppedLinkLeaveOneMessageAndOneAnswer()
    {
        JourneyService world;
        // The agent applies the first send but its reply does not reach the app, which is left not
        // knowing whether the message arrived.
        world.agent->lostReplies = 1;
        world.agent->holdAfterPiece = 1;
        Computer computer;
        auto app = computer.launch(world);
        AppModel& model = app->model();
        signIn(*app, world);
        clickTask(*app, QStringLiteral("t1"));
        QTRY_COMPARE_WITH_TIMEOUT(rowsWith(*app, historyQuestion), 1, 10000);
        // The subscription has to be in place before the message goes out, so that the answer
        // comes in live and is then cut off by the drop.
        QTRY_VERIFY_WITH_TIMEOUT(!world.agent->subscriptions().isEmpty(), 10000);

        ComposerView* composer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((composer = composerOf(*app)) != nullptr, 10000);
        const QString message = QStringLiteral("Only once, please");
        composer->editor()->setFocus();
        QTest::keyClicks(composer->editor(), message);
        QTRY_VERIFY_WITH_TIMEOUT(!composer->isSendDisabled(), 10000);
        QTest::keyClick(composer->editor(), Qt::Key_Return);

        // The send reached the service, its reply was lost, and it went again
        // under the same request id.
        QTRY_VERIFY_WITH_TIMEOUT(world.service.requests("POST", world.agent->messagesPath()).size() >= 2, 10000);
        // Collects the request ids of all sends so far. A retry under a new id would make the set
        // larger than 1, and the service could not tell it from a second message.
        QSet<QString> ids;
        for (const RecordedRequest& post : world.service.requests("POST", world.agent->messagesPath()))
            ids.insert(post.json()[QStringLiteral("clientRequestId")].toString());
        QCOMPARE(ids.size(), 1);
        // At least two requests came in, yet one message was applied.
        QCOMPARE(world.agent->appliedMessages().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(world.agent->isHolding(), 10000);
        screenshot(*app, QStringLiteral("07-lost-reply"));

        const int connections = world.peer->connectionCount();
        world.agent->dropLink();
        world.agent->resume();
        QVERIFY(world.peer->waitForConnections(connections + 1, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!world.agent->isAnswering(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowsWith(*app, world.agent->answerText()), 1, 10000);
        // The row shown for the pending send and the message's own event have to end up as one
        // row, not two.
        QTRY_COMPARE(rowsWith(*app, message), 1);
        QCOMPARE(world.agent->appliedMessages().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(eventsAreWhole(model, QStringLiteral("c1"), world.agent->latestSeq()), 10000);
        // An empty list counts as none failed, so a send that has been settled and removed passes,
        // as does one still listed in another state.
        const auto noneFailed = [&] {
            const QList<PendingSend> pending = model.area<ChatHistoryArea>().pendingSends(QStringLiteral("c1"));
            return std::none_of(pending.begin(), pending.end(),
                [](const PendingSend& send) { return send.state.kind() == PendingSend::State::Kind::failed; });
        };
        QTRY_VERIFY(noneFailed());
        QVERIFY2(!model.notice(), qPrintable(model.notice() ? model.notice()->message : QString()));
        screenshot(*app, QStringLiteral("08-answered-once"));
        quit(app);
    }

    // A link that would link a chat account to the user asks first, however
    // it reaches the app: handed over by a later launch, given to the first
    // launch, or opened by the desktop. Cancel sends nothing and keeps no
    // code; Ok links the account once, with the code as one path segment.
    void aChatAccountLinkAsksFirstHoweverItArrives_data()
    {
        // Three ways of arriving times two answers gives six runs, named for example "the desktop,
        // Ok". The test compares `way` with these texts word for word, so a change here needs the
        // same change there.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("yes");
        for (const char* way : { "a later launch", "the first launch", "the desktop" }) {
            QTest::addRow("%s, Cancel", way) << QString::fromLatin1(way) << false;
            QTest::addRow("%s, Ok", way) << QString::fromLatin1(way) << true;
        }
    }

    void aChatAccountLinkAsksFirstHoweverItArrives()
    {
        QFETCH(QString, way);
        QFETCH(bool, yes);
        JourneyService world;
        // The path as it reads once decoded. The link carries the code as "L%2F..%2Fx", which
        // decodes to "L/../x"; put into the request unescaped, its slashes would split it into
        // several segments and the ".." could lead to another path.
        const QString linkPath = QStringLiteral("/api/channels/link/L/../x");
        world.service.route("POST", linkPath,
            FakeReply::json(QJsonObject { { QStringLiteral("linked"), true },
                { QStringLiteral("provider"), QStringLiteral("slack") }, { QStringLiteral("requeued"), 0 } }));
        world.service.route("GET", QStringLiteral("/api/orgs/o1/channels"),
            FakeReply::json(QJsonObject {
                { QStringLiteral("installations"), QJsonArray {} }, { QStringLiteral("configured"), QJsonArray {} } }));
        const QString link = world.service.url(QStringLiteral("/settings?link=L%2F..%2Fx")).toString();
        // Asks the service again on each call, so it always gives the requests made up to that
        // moment.
        const auto links = [&] { return world.service.requests("POST", linkPath); };

        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // The socket lies in a folder of its own, so this run cannot meet another running
        // instance.
        const QString socket = runtime.filePath(QStringLiteral("instance"));
        SingleInstance instance(socket);
        // The first claim on the socket succeeds and makes this the running instance; the later
        // one below has to fail for its link to be handed over.
        QVERIFY(instance.claim({}));

        Computer computer;
        auto app = computer.launch(world);
        // Connected before a later launch is played out, so the link handed over has someone to
        // receive it.
        app->takeHandOvers(instance);
        AppModel& model = app->model();
        if (way == QLatin1String("the first launch")) {
            // As the program does with its own arguments, right after showing
            // the window: the link waits for a sign-in and says so.
            app->openLinks({ QStringLiteral("--verbose"), link });
            QTRY_COMPARE(model.deepLinkNotice(),
                std::optional<QString>(QStringLiteral("Sign in to finish linking your chat account.")));
            // Nobody is signed in, so there is no account to ask about yet. The link is kept, and
            // the question comes after the sign-in below.
            QVERIFY(!app->root()->chatAccountLinkAlert());
        }
        signIn(*app, world);
        if (way == QLatin1String("a later launch")) {
            SingleInstance later(socket);
            // A false result means that another instance holds the socket; the link goes to that
            // one, as it would from a second start of the program.
            QVERIFY(!later.claim({ link }, 200));
        } else if (way == QLatin1String("the desktop")) {
            // Qt reports a link opened by the desktop as this event on the application object, so
            // it is sent there and not to the window.
            QFileOpenEvent opened { QUrl(link) };
            QCoreApplication::sendEvent(qApp, &opened);
        }

        QMessageBox* alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (alert = qobject_cast<QMessageBox*>(app->root()->chatAccountLinkAlert())) && alert->isVisible(), 10000);
        QVERIFY(!alert->informativeText().isEmpty());
        // With Cancel as the default, a stray Return declines the link.
        QCOMPARE(alert->defaultButton(), alert->button(QMessageBox::Cancel));
        // Merely receiving the link must send nothing, and the code has already left the pending
        // routes by the time the question is on show.
        QCOMPARE(links().size(), 0);
        QVERIFY(!model.pendingRoutes().channelLinkToken);
        screenshot(*app, QStringLiteral("09-chat-account-link"));
        // The question is a window of its own over the main one.
        QVERIFY(alert->grab().save(QCoreApplication::applicationDirPath()
            + QStringLiteral("/../../screenshots/journey/09-chat-account-link-question.png")));

        alert->button(yes ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        // The box may be gone after the click, so the root view is asked and `alert` is not
        // touched again.
        QTRY_VERIFY(!app->root()->chatAccountLinkAlert());
        if (yes) {
            QTRY_COMPARE_WITH_TIMEOUT(model.deepLinkNotice(),
                std::optional<QString>(QStringLiteral("Slack is linked to your Zelmor account.")), 10000);
            QCOMPARE(links().size(), 1);
            // The raw path shows what was really sent: the slashes are still "%2F", so the code
            // stayed a single segment.
            QCOMPARE(links().first().rawPath, QByteArray("/api/channels/link/L%2F..%2Fx"));
            QVERIFY(!world.service.requests("GET", QStringLiteral("/api/orgs/o1/channels")).isEmpty());
        } else {
            // A request made after the answer reaches the service after
            // anything the answer started would have.
            const auto channelLoads
                = [&] { return world.service.requests("GET", QStringLiteral("/api/orgs/o1/channels")).size(); };
            const qsizetype loadsBefore = channelLoads();
            QCoro::Task<> refresh = model.area<OrganizationAdminArea>().refreshChannels(false);
            QCoro::waitFor(std::move(refresh));
            // Exactly one more load proves that this later request did arrive. Without that,
            // finding no link request below would say nothing.
            QCOMPARE(channelLoads(), loadsBefore + 1);
            QCOMPARE(links().size(), 0);
            QVERIFY(!model.pendingRoutes().channelLinkToken);
            // Another notice may be on show, or none; only the one that reports success is ruled
            // out.
            QVERIFY(model.deepLinkNotice()
                != std::optional<QString>(QStringLiteral("Slack is linked to your Zelmor account.")));
        }
        quit(app);
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in a source file, not in a
// header.
ZELMOR_REGISTER_TEST(JourneyTest)
#include "tst_Journey.moc"
