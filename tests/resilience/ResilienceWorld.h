/*
 * Builds the scene in which a test can launch, quit and relaunch the app. ResilienceService
 * scripts the replies and owns the realtime peer and the agent; ResilienceComputer holds the
 * stores and hands the same ones to each app it launches. A test makes both, launches, calls
 * signInAndOpenTheChat to reach a known state, disturbs something, and ends the run with quitApp
 * before launching again. The pieces are joined by fixed ids such as "u1", "o1" and "t1", which
 * must agree between the builders, the routes and the waits.
 */
#pragma once

// The whole app against a fake service that misbehaves as real networks and
// servers do: organisation "o1" with one repository, a task "t1" holding the
// chat "c1" (its history and agent scripted), a computer whose keychain,
// settings and cache folder outlive each run of the app, and short pauses
// for the session load's retries.

#include "FakeRealtimePeer.h"
#include "FakeService.h"
#include "ModelTestDoubles.h"
#include "ScriptedAgent.h"
#include "app/AppModel.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/WorktreeDetailResponse.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "networking/OrganizationBodies.h"
#include "shell/AppRootView.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QTemporaryDir>
#include <QtTest>

namespace zelmor::test {

// Serves both the list of worktrees and the detail reply, so the two can't disagree. Its
// repository, organisation and worker ids must match the ones ResilienceService sets up.
inline Worktree resilienceTask()
{
    Worktree value;
    value.id = QStringLiteral("t1");
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    value.name = QStringLiteral("Resilience");
    value.branch = QStringLiteral("zelmor/t1");
    value.workerId = QStringLiteral("w1");
    value.status = WorktreeStatus::ready;
    value.createdAt = 2000;
    return value;
}

// The provider id must equal that of the provider offered by worker "w1", or the chat has nobody
// to answer it.
inline Chat resilienceChat()
{
    Chat value;
    value.id = QStringLiteral("c1");
    value.worktreeId = QStringLiteral("t1");
    value.orgId = QStringLiteral("o1");
    value.title = QStringLiteral("Resilience");
    value.provider.providerId.rawValue = QStringLiteral("claude");
    value.createdBy = QStringLiteral("u1");
    value.createdAt = 1500;
    return value;
}

inline ChatEvent resilienceEvent(qint64 seq, const QString& text)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = QStringLiteral("c1");
    // Each number is one second later than the one before, so order by time and order by number
    // agree: event 1 is at 1,700,000,001,000.
    event.ts = 1'700'000'000'000 + seq * 1000;
    event.turnId = QStringLiteral("turn-1");
    event.userId = QStringLiteral("u1");
    event.payload = ChatEvent::Payload::UserMessage { text, {}, std::nullopt };
    return event;
}

struct ResilienceService {
    ResilienceService()
    {
        // A failed QVERIFY leaves the constructor here, so the peer and the agent are then null
        // and the test counts as failed.
        QVERIFY(service.start());
        service.setRefusesReusedProofs(true);
        peer = std::make_unique<FakeRealtimePeer>(service);
        // The handler keeps a pointer to this object, so the object has to stay where it was
        // built.
        peer->onConnect = [this](QWebSocket*) { peer->sendJson(FakeRealtimePeer::protocolReady()); };

        // The body is empty; the token travels in the response header.
        service.route("POST", QStringLiteral("/api/auth/sign-in/email"),
            FakeReply::json(QJsonObject {}).withHeader("set-auth-token", "token-1"));
        service.route("POST", QStringLiteral("/api/auth/sign-out"), FakeReply::json(QJsonObject {}));
        service.route("GET", QStringLiteral("/api/native/device-proof/session"),
            FakeReply::json(QJsonObject { { QStringLiteral("sessionBinding"), QString(64, QLatin1Char('a')) } }));
        // The app chooses its own device id, so the reply can't be fixed beforehand and repeats
        // the id from the request.
        service.route("POST", QStringLiteral("/api/native/device-proof/enroll"), [](const RecordedRequest& request) {
            return FakeReply::json(
                QJsonObject { { QStringLiteral("deviceId"), request.json()[QStringLiteral("deviceId")].toString() },
                    { QStringLiteral("thumbprint"), QStringLiteral("tp") } });
        });
        service.route("GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { "o1" })));

        // The replies are built from the app's own response types, so a renamed field changes both
        // sides together.
        OrgDetailResponse detail;
        detail.org.id = QStringLiteral("o1");
        detail.org.name = QStringLiteral("Org o1");
        service.route("GET", QStringLiteral("/api/orgs/o1"), FakeReply::json(detail.toJson()));
        Repo repo;
        repo.id = QStringLiteral("r1");
        repo.orgId = QStringLiteral("o1");
        repo.name = QStringLiteral("desktop");
        service.route(
            "GET", QStringLiteral("/api/orgs/o1/repos"), FakeReply::json(ReposResponse { { repo } }.toJson()));
        service.route("GET", QStringLiteral("/api/repos/r1/worktrees"),
            FakeReply::json(WorktreesResponse { { resilienceTask() } }.toJson()));
        // An online worker on which Claude is ready, so that the chat can be written to.
        ProviderStatusInfo claude;
        claude.providerId.rawValue = QStringLiteral("claude");
        claude.displayName = QStringLiteral("Claude");
        claude.readiness = QStringLiteral("ready");
        claude.reason = QStringLiteral("ready");
        WorkerInfo worker;
        worker.id = QStringLiteral("w1");
        worker.orgId = QStringLiteral("o1");
        worker.name = QStringLiteral("builder");
        worker.status = WorkerStatus::online;
        WorkerCapabilities capabilities;
        capabilities.providers = { claude };
        worker.capabilities = capabilities;
        worker.createdAt = 500;
        service.route(
            "GET", QStringLiteral("/api/orgs/o1/workers"), FakeReply::json(WorkersResponse { { worker } }.toJson()));
        WorktreeDetailResponse worktree;
        worktree.worktree = resilienceTask();
        worktree.chats = { resilienceChat() };
        service.route("GET", QStringLiteral("/api/worktrees/t1"), FakeReply::json(worktree.toJson()));
        // The answer is a JSON null with a normal status, unlike the 404 of the fallback.
        service.route("GET", QStringLiteral("/api/worktrees/t1/snapshot"), FakeReply::json(QJsonValue()));
        // The task's folders are empty.
        service.route("GET", QStringLiteral("/api/worktrees/t1/dir"), [](const RecordedRequest& request) {
            // The requested path is sent back, so one route answers for every folder.
            return FakeReply::json(
                QJsonObject { { QStringLiteral("path"), request.query.queryItemValue(QStringLiteral("path")) },
                    { QStringLiteral("entries"), QJsonArray {} }, { QStringLiteral("truncated"), false } });
        });
        // A request with no route gets an answer at once instead of leaving the app waiting.
        service.setFallback([](const RecordedRequest&) {
            return FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("missing") } }, 404);
        });

        agent = std::make_unique<ScriptedAgent>(service, *peer, QStringLiteral("c1"));
        // The history must not be empty, because signInAndOpenTheChat waits until the chat has an
        // event.
        agent->seed({ resilienceEvent(1, QStringLiteral("First question")) });
        agent->answerPieces = { QStringLiteral("Answered.") };
    }

    // The order matters: members are destroyed from last to first, so the agent goes before the
    // peer and the service it was given.
    FakeService service;
    std::unique_ptr<FakeRealtimePeer> peer;
    std::unique_ptr<ScriptedAgent> agent;
};

// What outlives one run of the app on this computer.
struct ResilienceComputer {
    ResilienceComputer() { QVERIFY(cacheFolder.isValid()); }

    std::unique_ptr<ZelmorApplication> launch(ResilienceService& world) { return launch(world.service.baseUrl()); }

    // Taking a bare address lets a test launch the app against something other than the fake
    // service.
    std::unique_ptr<ZelmorApplication> launch(const QUrl& service)
    {
        ZelmorApplication::Inputs inputs;
        // Both stores are shared and not copied, so a second launch finds what the first one left
        // in them.
        inputs.model.defaults = defaults;
        inputs.model.credentialStore = credentials;
        // The address must be a valid origin, as the result is used without a check.
        inputs.model.origin = *ServerOrigin::fromText(service.toString());
        // Each run gets its own transport, so no open connection passes from one run to the next.
        inputs.model.networkSession = std::make_shared<NetworkTransport>();
        const QString folder = cacheFolder.path();
        // The path is copied into the function, which may be called later. Each run opens its own
        // cache on the same folder, so cached data passes between runs through the disk alone.
        inputs.model.makeEventCache = [folder] { return std::make_shared<EventCache>(folder); };
        inputs.model.isDemo = false;
        inputs.model.arguments = QStringList { QStringLiteral("zelmor") };
        // An empty environment and a fixed argument list keep the settings of the machine running
        // the tests out of the app.
        inputs.model.environment = QProcessEnvironment();
        // Read at launch, so a test that wants another delay has to change it beforehand.
        inputs.model.sessionRetryDelay = sessionRetryDelay;
        auto app = std::make_unique<ZelmorApplication>(std::move(inputs));
        // A short delay gets the shell to disk soon after a change, well within the wait in
        // signInAndOpenTheChat.
        app->model().area<SavedShellArea>().setSaveDelay(std::chrono::milliseconds(50));
        app->window().resize(1200, 800);
        app->show();
        return app;
    }

    // The device keys this computer's keychain holds.
    QStringList deviceKeys() const
    {
        QStringList keys;
        for (const QString& account : credentials->items().keys()) {
            // The store may hold other entries too, so the prefix picks out the device keys.
            if (account.startsWith(QStringLiteral("native-device-proof|")))
                keys << account;
        }
        return keys;
    }

    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    // The folder is deleted along with this object, so the computer must outlive the apps launched
    // from it.
    QTemporaryDir cacheFolder;
    std::chrono::milliseconds sessionRetryDelay { 100 };
};

// Stops the realtime connection before the app goes, so its loop ends with it.
inline void quitApp(std::unique_ptr<ZelmorApplication>& app)
{
    // There may be no client, for example before signing in, and then there is nothing to stop.
    if (const auto realtime = app->model().area<RealtimeArea>().realtimeState().client) {
        QCoro::Task<> stop = realtime->stop();
        // Keeps the event loop running until the stop is complete; destroying the model first
        // would cut it off halfway.
        QCoro::waitFor(std::move(stop));
    }
    // The caller's own pointer is emptied, so the app can't be used by mistake afterwards.
    app.reset();
    // Lets events that are still queued, deferred deletions among them, run before the next
    // launch.
    QTest::qWait(50);
}

// Signs in through the model and opens the task "t1" with its chat, live and
// followed; waits until the saved shell names the task.
inline void signInAndOpenTheChat(ZelmorApplication& app, ResilienceService& world, ResilienceComputer& computer)
{
    AppModel& model = app.model();
    // The app must start out signed out. A wait that runs out returns from this helper alone, so
    // the calling test goes on unless it checks QTest::currentTestFailed().
    QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::signedOut, 10000);
    QCoro::Task<> signingIn = model.signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"));
    QCoro::waitFor(std::move(signingIn));
    QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::workspace, 10000);
    // The list has to be loaded before its first entry is taken below.
    QTRY_COMPARE_WITH_TIMEOUT(model.area<WorktreesArea>().worktrees().size(), 1, 10000);
    // First the service's end of the connection, then the app's own view of it: an accepted socket
    // doesn't yet mean that the app counts itself as connected.
    QVERIFY(world.peer->waitForConnections(1, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(model.area<RealtimeArea>().connection(), ConnectionState::connected, 10000);
    QCoro::Task<> selecting
        = model.area<WorktreesArea>().selectWorktree(model.area<WorktreesArea>().worktrees().first());
    QCoro::waitFor(std::move(selecting));
    QTRY_VERIFY_WITH_TIMEOUT(model.area<WorktreesArea>().selectedChat()
            && model.area<WorktreesArea>().selectedChat()->id == QStringLiteral("c1"),
        10000);
    // Waits for the subscription, so that what the agent sends from now on has a listener.
    QTRY_VERIFY_WITH_TIMEOUT(!world.agent->subscriptions().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!model.area<ChatsArea>().eventsByChat().value(QStringLiteral("c1")).isEmpty(), 10000);
    // A second cache on the same folder reads what was really written to disk, which is what a
    // relaunched app would find.
    auto cache = std::make_shared<EventCache>(computer.cacheFolder.path());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Runs anew on each attempt. No snapshot yet, or one saved before the chat was
            // selected, just means trying again.
            auto loaded = QCoro::waitFor(cache->loadShellSnapshot(QStringLiteral("u1")));
            return loaded && loaded->selectedWorktreeId == QStringLiteral("t1")
                && loaded->selectedChatId == QStringLiteral("c1");
        }(),
        10000);
}

// Whether the model holds an event of the chat "c1" with this text.
inline bool holdsMessage(AppModel& model, const QString& text)
{
    for (const ChatEvent& event : model.area<ChatsArea>().eventsByChat().value(QStringLiteral("c1"))) {
        // The text must match in full, and events of other kinds are passed over. A chat the model
        // doesn't know gives an empty list and so false.
        if (const auto* message = event.payload.userMessage(); message && message->text == text)
            return true;
    }
    return false;
}

} // namespace zelmor::test
