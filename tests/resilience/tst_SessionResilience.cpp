// The session and the history across relaunches, a service that is down at
// launch, sessions that end elsewhere, and a reply lost after the send was
// applied: the user stays signed in, the open chat catches up with what was
// written meanwhile, and no device key outlives its session.

#include "ResilienceWorld.h"
#include "TestRegistry.h"
#include "app/DeviceProofSession.h"
#include "app/ModelDefaultsKeys.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerView.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QGuiApplication>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The window is in the foreground, leaves it and comes back.
void returnToTheForeground()
{
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
}

} // namespace

class SessionResilienceTest : public QObject {
    Q_OBJECT

private slots:
    // Another member writes to the open chat while the app is closed: the
    // relaunched app shows it, followed live on the new connection.
    void relaunchedChatShowsWhatWasWrittenWhileClosed()
    {
        ResilienceService world;
        ResilienceComputer computer;
        auto app = computer.launch(world);
        signInAndOpenTheChat(*app, world, computer);
        quitApp(app);

        const QString written = QStringLiteral("Written while you were away");
        world.agent->writeAsAnotherMember(written);
        const int subscriptions = world.agent->subscriptions().size();

        app = computer.launch(world);
        AppModel& model = app->model();
        QTRY_COMPARE_WITH_TIMEOUT(model.area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::live, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.area<WorktreesArea>().selectedChat()
                && model.area<WorktreesArea>().selectedChat()->id == QStringLiteral("c1"),
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(holdsMessage(model, written), 10000);
        // The new connection follows the chat from what the app already had.
        QTRY_VERIFY_WITH_TIMEOUT(world.agent->subscriptions().size() > subscriptions, 10000);
        // And what is written next arrives live.
        const QString next = QStringLiteral("And one more, live");
        world.agent->writeAsAnotherMember(next);
        QTRY_VERIFY_WITH_TIMEOUT(holdsMessage(model, next), 10000);
        quitApp(app);
    }

    void offlineLaunchCatchesUpWhenTheServiceReturns_data()
    {
        QTest::addColumn<bool>("byActivation");
        QTest::newRow("by the periodic retry") << false;
        QTest::newRow("by the window's return to the foreground") << true;
    }

    // The service is down at launch: the saved shell shows, the session load
    // (device proof included) runs again once the service answers, and the
    // workspace becomes live with the chat's news.
    void offlineLaunchCatchesUpWhenTheServiceReturns()
    {
        QFETCH(bool, byActivation);
        ResilienceService world;
        ResilienceComputer computer;
        auto app = computer.launch(world);
        signInAndOpenTheChat(*app, world, computer);
        quitApp(app);
        const QString written = QStringLiteral("Written while the service was down for you");
        world.agent->writeAsAnotherMember(written);

        world.service.goDown();
        if (byActivation)
            computer.sessionRetryDelay = std::chrono::hours(1);
        app = computer.launch(world);
        AppModel& model = app->model();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AppPhase::workspace, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.sessionLoadOwed(), 10000);
        QCOMPARE(model.area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::cached);
        QVERIFY(!model.deviceProofs().deviceProof());

        QVERIFY(world.service.comeBack());
        if (byActivation) {
            QTest::qWait(300);
            QVERIFY(model.sessionLoadOwed());
            returnToTheForeground();
        }
        QTRY_COMPARE_WITH_TIMEOUT(model.area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::live, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(model.area<RealtimeArea>().connection(), ConnectionState::connected, 15000);
        QVERIFY(!model.sessionLoadOwed());
        QVERIFY(model.deviceProofs().deviceProof());
        QCOMPARE(model.phase(), AppPhase::workspace);
        QTRY_VERIFY_WITH_TIMEOUT(holdsMessage(model, written), 10000);
        // Every request after the return carried a device proof.
        const QList<RecordedRequest> reads = world.service.requests("GET", QStringLiteral("/api/me"));
        QVERIFY(!reads.isEmpty());
        QVERIFY(reads.last().hasHeader("DPoP"));
        quitApp(app);
    }

    // A send whose reply is lost after the service applied it goes again with
    // a new proof: applied once, shown once, and the user stays signed in.
    void lostReplyOfASendKeepsTheUserSignedIn()
    {
        ResilienceService world;
        ResilienceComputer computer;
        auto app = computer.launch(world);
        AppModel& model = app->model();
        signInAndOpenTheChat(*app, world, computer);
        world.service.loseReplies("POST", world.agent->messagesPath(), 1);

        ComposerView* composer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (ComposerView* view : app->window().findChildren<ComposerView*>()) {
                    if (view->isVisible())
                        composer = view;
                }
                return composer != nullptr;
            }(),
            10000);
        const QString message = QStringLiteral("Only once, and stay signed in");
        composer->editor()->setFocus();
        QTest::keyClicks(composer->editor(), message);
        QTRY_VERIFY_WITH_TIMEOUT(!composer->isSendDisabled(), 10000);
        QTest::keyClick(composer->editor(), Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(world.service.requests("POST", world.agent->messagesPath()).size() >= 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(world.agent->appliedMessages().size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(holdsMessage(model, message), 10000);
        QTest::qWait(200);
        QCOMPARE(model.phase(), AppPhase::workspace);
        QVERIFY(!computer.credentials->items().isEmpty());
        QVERIFY2(!model.notice(), qPrintable(model.notice() ? model.notice()->message : QString()));
        QSet<QByteArray> proofs;
        const QList<RecordedRequest> sends = world.service.requests("POST", world.agent->messagesPath());
        for (const RecordedRequest& send : sends)
            proofs.insert(send.header("DPoP"));
        QCOMPARE(proofs.size(), sends.size());
        quitApp(app);
    }

    void noDeviceKeyOutlivesTheSession_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("sign-out") << QStringLiteral("sign-out");
        QTest::newRow("session ended elsewhere while the saved shell shows") << QStringLiteral("ended elsewhere");
        QTest::newRow("sign-out while the service is down, the key never loaded") << QStringLiteral("sign-out offline");
        QTest::newRow("sign-out left unfinished, finished at the next launch") << QStringLiteral("pending sign-out");
    }

    void noDeviceKeyOutlivesTheSession()
    {
        QFETCH(QString, ending);
        ResilienceService world;
        ResilienceComputer computer;
        auto app = computer.launch(world);
        signInAndOpenTheChat(*app, world, computer);
        QCOMPARE(computer.deviceKeys().size(), 1);

        if (ending == QStringLiteral("sign-out")) {
            QCoro::Task<> signingOut = app->model().signOut();
            QCoro::waitFor(std::move(signingOut));
        } else {
            quitApp(app);
            if (ending == QStringLiteral("ended elsewhere")) {
                world.service.revokeToken("token-1");
                app = computer.launch(world);
            } else if (ending == QStringLiteral("sign-out offline")) {
                world.service.goDown();
                app = computer.launch(world);
                QTRY_VERIFY_WITH_TIMEOUT(app->model().sessionLoadOwed(), 10000);
                QVERIFY(!app->model().deviceProofs().deviceProof());
                QCoro::Task<> signingOut = app->model().signOut();
                QCoro::waitFor(std::move(signingOut));
            } else {
                computer.defaults->setValue(defaults_keys::signOutPending, true);
                app = computer.launch(world);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(app->model().phase(), AppPhase::signedOut, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(computer.deviceKeys().isEmpty(), qPrintable(computer.deviceKeys().join(", ")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!computer.defaults->value(defaults_keys::signOutPending).toBool(), 10000);
        quitApp(app);
    }
};

ZELMOR_REGISTER_TEST(SessionResilienceTest)
#include "tst_SessionResilience.moc"
