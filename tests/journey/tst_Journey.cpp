// The first whole journey, in the real window against the fake service:
// sign in, land in the organisation's workspace, open a task, quit, relaunch
// into the same workspace from the cache before the service answers, and
// sign out leaving no session behind.

#include "FakeRealtimePeer.h"
#include "FakeService.h"
#include "ModelTestDoubles.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ui/AppRootView.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ZelmorApplication.h"
#include "auth/ui/SignInView.h"
#include "design_system/ZelmorButtons.h"
#include "features/sidebar/SidebarProjectList.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "networking/OrganizationBodies.h"

#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

Repo repo(const QString& id, const QString& name)
{
    Repo value;
    value.id = id;
    value.orgId = QStringLiteral("o1");
    value.name = name;
    return value;
}

Worktree task(const QString& id, const QString& name, qint64 createdAt)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    value.name = name;
    value.branch = QStringLiteral("zelmor/") + id;
    value.status = WorktreeStatus::ready;
    value.createdAt = createdAt;
    return value;
}

// The service of one organisation, "o1", with a repository of two tasks.
struct JourneyService {
    JourneyService()
    {
        QVERIFY(service.start());
        peer = std::make_unique<FakeRealtimePeer>(service);
        peer->onConnect = [this](QWebSocket*) { peer->sendJson(FakeRealtimePeer::protocolReady()); };

        service.route("POST", QStringLiteral("/api/auth/sign-in/email"),
            FakeReply::json(QJsonObject {}).withHeader("set-auth-token", "token-1"));
        service.route("POST", QStringLiteral("/api/auth/sign-out"), FakeReply::json(QJsonObject {}));
        service.route("GET", QStringLiteral("/api/native/device-proof/session"),
            FakeReply::json(QJsonObject { { QStringLiteral("sessionBinding"), QString(64, QLatin1Char('a')) } }));
        service.route("POST", QStringLiteral("/api/native/device-proof/enroll"), [](const RecordedRequest& request) {
            return FakeReply::json(
                QJsonObject { { QStringLiteral("deviceId"), request.json()[QStringLiteral("deviceId")].toString() },
                    { QStringLiteral("thumbprint"), QStringLiteral("tp") } });
        });
        service.route("GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { "o1" })));

        OrgDetailResponse detail;
        detail.org.id = QStringLiteral("o1");
        detail.org.name = QStringLiteral("Org o1");
        service.route("GET", QStringLiteral("/api/orgs/o1"), FakeReply::json(detail.toJson()));
        service.route("GET", QStringLiteral("/api/orgs/o1/repos"),
            FakeReply::json(ReposResponse { { repo(QStringLiteral("r1"), QStringLiteral("desktop")) } }.toJson()));
        service.route("GET", QStringLiteral("/api/orgs/o1/workers"), FakeReply::json(WorkersResponse {}.toJson()));
        service.route(
            "GET", QStringLiteral("/api/repos/r1/worktrees"), FakeReply::json(WorktreesResponse { tasks }.toJson()));
    }

    const QList<Worktree> tasks { task(QStringLiteral("t1"), QStringLiteral("Streaming answers"), 2000),
        task(QStringLiteral("t2"), QStringLiteral("Sign-in screen"), 1000) };
    FakeService service;
    std::unique_ptr<FakeRealtimePeer> peer;
};

// What outlives one run of the app on this computer.
struct Computer {
    Computer() { QVERIFY(cacheFolder.isValid()); }

    std::unique_ptr<ZelmorApplication> launch(JourneyService& world)
    {
        ZelmorApplication::Inputs inputs;
        inputs.model.defaults = defaults;
        inputs.model.credentialStore = credentials;
        inputs.model.origin = *ServerOrigin::fromText(world.service.baseUrl().toString());
        inputs.model.networkSession = std::make_shared<NetworkTransport>();
        const QString folder = cacheFolder.path();
        inputs.model.makeEventCache = [folder] { return std::make_shared<EventCache>(folder); };
        inputs.model.isDemo = false;
        inputs.model.arguments = QStringList { QStringLiteral("zelmor") };
        inputs.model.environment = QProcessEnvironment();
        inputs.model.shellSaveDelay = std::chrono::milliseconds(50);
        auto app = std::make_unique<ZelmorApplication>(std::move(inputs));
        app->window().resize(1440, 900);
        app->show();
        return app;
    }

    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    QTemporaryDir cacheFolder;
};

void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

// Stops the realtime connection before the app goes, so its loop ends with it.
void quit(std::unique_ptr<ZelmorApplication>& app)
{
    if (const auto realtime = ModelAccess::organisation(app->model()).realtime) {
        QCoro::Task<> stop = realtime->stop();
        QCoro::waitFor(std::move(stop));
    }
    app.reset();
    QTest::qWait(50);
}

} // namespace

class JourneyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signInOpenATaskRelaunchFromTheCacheAndSignOut()
    {
        JourneyService world;
        Computer computer;

        // A first launch: nobody is signed in.
        auto app = computer.launch(world);
        AppModel& model = app->model();
        QTRY_COMPARE(model.phase(), AppPhase::signedOut);
        SignInView* signIn = nullptr;
        QTRY_VERIFY((signIn = app->window().findChild<SignInView*>()) && signIn->isVisible());

        type(signIn->emailField(), QStringLiteral("ada@example.com"));
        type(signIn->passwordField(), QStringLiteral("correct horse"));
        QTest::keyClick(signIn->passwordField(), Qt::Key_Return);

        // The organisation's workspace, live, with the realtime connection up.
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::workspace, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(model.selectedOrg()->id, QStringLiteral("o1"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(model.worktrees().size(), 2, 10000);
        QVERIFY(world.peer->waitForConnections(1, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(model.connection(), ConnectionState::connected, 10000);
        const QList<RecordedRequest> signIns
            = world.service.requests("POST", QStringLiteral("/api/auth/sign-in/email"));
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
        QTRY_COMPARE(model.selectedWorktree()->id, QStringLiteral("t1"));

        // The shell is saved shortly after; then the app quits.
        auto cache = std::make_shared<EventCache>(computer.cacheFolder.path());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto loaded = QCoro::waitFor(cache->loadShellSnapshot(QStringLiteral("u1")));
                return loaded && loaded->selectedWorktreeId == QStringLiteral("t1");
            }(),
            5000);
        cache.reset();
        quit(app);

        // The relaunch shows the same workspace from the cache while the
        // service has not answered yet.
        world.service.route(
            "GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { "o1" })).withDelay(1500));
        app = computer.launch(world);
        AppModel& relaunched = app->model();
        QTRY_COMPARE_WITH_TIMEOUT(relaunched.phase(), AppPhase::workspace, 1000);
        QCOMPARE(relaunched.workspaceFreshness(), WorkspaceFreshness::cached);
        QCOMPARE(relaunched.worktrees().size(), 2);
        QCOMPARE(relaunched.selectedWorktree()->id, QStringLiteral("t1"));
        // ... and then catches up with the service.
        QTRY_COMPARE_WITH_TIMEOUT(relaunched.workspaceFreshness(), WorkspaceFreshness::live, 10000);

        // Signing out leaves no credential and no saved shell behind.
        QCoro::Task<> signingOut = relaunched.signOut();
        QCoro::waitFor(std::move(signingOut));
        QTRY_COMPARE(relaunched.phase(), AppPhase::signedOut);
        QVERIFY2(computer.credentials->items().isEmpty(), qPrintable(computer.credentials->items().keys().join(", ")));
        quit(app);
        auto after = std::make_shared<EventCache>(computer.cacheFolder.path());
        QVERIFY(!QCoro::waitFor(after->loadShellSnapshot(QStringLiteral("u1"))));
    }
};

QTEST_MAIN(JourneyTest)
#include "tst_Journey.moc"
