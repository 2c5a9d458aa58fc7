// The window's first frame at launch: the launch's answer rather than the
// launching screen it replaces, unless the keychain keeps the answer waiting.

#include "BlockingCredentialStore.h"
#include "DemoAppInputs.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/signin/ui/SignInView.h"
#include "shell/AppRootView.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

class TestShellLaunch : public QObject {
    Q_OBJECT

private slots:
    void firstFrameIsTheLaunchAnswer_data()
    {
        QTest::addColumn<bool>("keychainWaits");
        QTest::addColumn<QList<int>>("painted");
        QTest::newRow("the keychain answers at once") << false << QList<int> { int(AppPhase::signedOut) };
        QTest::newRow("the keychain keeps the answer waiting")
            << true << QList<int> { int(AppPhase::launching), int(AppPhase::signedOut) };
    }

    void firstFrameIsTheLaunchAnswer()
    {
        QFETCH(bool, keychainWaits);
        QFETCH(QList<int>, painted);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        ZelmorApplication::Inputs inputs = demoAppInputs(cache.path());
        inputs.model.arguments = QStringList { QStringLiteral("zelmor") };
        auto keychain = std::make_shared<BlockingCredentialStore>();
        keychain->holdReads = keychainWaits;
        inputs.model.credentialStore = keychain;
        ZelmorApplication app(std::move(inputs));
        QList<int> frames;
        connect(app.root(), &AppRootView::phaseScreenPainted, this, [&](AppPhase phase) { frames.append(int(phase)); });

        app.show();
        if (keychainWaits) {
            // A keychain asking to be unlocked: the launching screen shows
            // after a short wait, and the sign-in once the keychain answers.
            QVERIFY(keychain->entered.tryAcquire(1, 5000));
            QTRY_COMPARE(frames, QList<int> { int(AppPhase::launching) });
            QVERIFY(app.window().isVisible());
            keychain->release.release();
        }
        QTRY_COMPARE(frames.size(), painted.size());
        QCOMPARE(frames, painted);
        QCOMPARE(int(app.model().phase()), int(AppPhase::signedOut));
        QVERIFY(app.window().isVisible());
        QCOMPARE(keychain->unreleased.load(), 0);
        // One sign-in screen, the one on screen, whether or not it was built
        // ahead while the launch waited.
        const QList<SignInView*> signIns = app.window().findChildren<SignInView*>();
        QCOMPARE(signIns.size(), 1);
        QVERIFY(signIns.first()->isVisible());
        QCOMPARE(app.root()->phaseScreen(), signIns.first());
    }

    // The demo has no keychain to wait for: the window's first frame is
    // already the workspace, never the launching screen before it.
    void theDemosFirstFrameIsTheWorkspace()
    {
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        ZelmorApplication app(demoAppInputs(cache.path()));
        QList<int> frames;
        connect(app.root(), &AppRootView::phaseScreenPainted, this, [&](AppPhase phase) { frames.append(int(phase)); });

        app.show();
        QVERIFY(app.window().isVisible());
        QCOMPARE(int(app.model().phase()), int(AppPhase::workspace));
        QTRY_VERIFY(!frames.isEmpty());
        QCOMPARE(frames, QList<int> { int(AppPhase::workspace) });
    }
};

ZELMOR_REGISTER_TEST(TestShellLaunch)
#include "tst_ShellLaunch.moc"
