// The window's first frame at launch: the launch's answer rather than the
// launching screen it replaces, unless the keychain keeps the answer waiting.

#include "BlockingCredentialStore.h"
#include "DemoAppInputs.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/signin/ui/SignInView.h"
#include "shell/AppRootView.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {
// The classes of the sign-in screen's widgets painted while it is installed.
class SignInPaints : public QObject {
public:
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            for (QObject* up = watched; up; up = up->parent()) {
                if (qobject_cast<SignInView*>(up)) {
                    painted.append(QString::fromLatin1(watched->metaObject()->className()));
                    break;
                }
            }
        }
        return false;
    }
};
// A launch without demo data or a stored session: it ends on the sign-in,
// once `keychain` answers the token read.
ZelmorApplication::Inputs signedOutInputs(const QString& cachePath, std::shared_ptr<BlockingCredentialStore> keychain)
{
    ZelmorApplication::Inputs inputs = demoAppInputs(cachePath);
    inputs.model.arguments = QStringList { QStringLiteral("zelmor") };
    inputs.model.credentialStore = std::move(keychain);
    return inputs;
}

// The app's windows that exist now, shown or not.
int mainWindowCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<MainWindow*>(widget) ? 1 : 0;
    return count;
}
} // namespace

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
        auto keychain = std::make_shared<BlockingCredentialStore>();
        keychain->holdReads = keychainWaits;
        ZelmorApplication::Inputs inputs = signedOutInputs(cache.path(), keychain);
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

    // The sign-in screen is laid out at the window's size before the window
    // is shown, whether it was built ahead while the launch waited or once
    // the launch answered: its first frame fills the page once (its canvas,
    // not the page under it as well) and shows no scroll bar for content
    // that fits.
    void theSignInsFirstFrameIsLaidOutAtTheWindowsSize_data()
    {
        QTest::addColumn<bool>("keychainWaits");
        QTest::newRow("the keychain answers at once") << false;
        QTest::newRow("the keychain keeps the answer waiting") << true;
    }

    void theSignInsFirstFrameIsLaidOutAtTheWindowsSize()
    {
        QFETCH(bool, keychainWaits);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        auto keychain = std::make_shared<BlockingCredentialStore>();
        keychain->holdReads = keychainWaits;
        ZelmorApplication::Inputs inputs = signedOutInputs(cache.path(), keychain);
        ZelmorApplication app(std::move(inputs));
        SignInPaints paints;
        qApp->installEventFilter(&paints);
        bool firstFrame = false;
        connect(app.root(), &AppRootView::phaseScreenPainted, this, [&](AppPhase phase) {
            if (phase != AppPhase::signedOut || firstFrame)
                return;
            firstFrame = true;
            qApp->removeEventFilter(&paints);
        });

        app.show();
        if (keychainWaits) {
            QVERIFY(keychain->entered.tryAcquire(1, 5000));
            keychain->release.release();
        }
        QTRY_VERIFY(firstFrame);
        QVERIFY2(!paints.painted.contains(QStringLiteral("QScrollBar")), qPrintable(paints.painted.join(u' ')));
        QVERIFY2(
            !paints.painted.contains(QStringLiteral("zelmor::AuthCardPage")), qPrintable(paints.painted.join(u' ')));
        QVERIFY(paints.painted.contains(QStringLiteral("zelmor::AuthPrimaryButton")));
    }

    // The wait before the window (for the font configuration) comes once the
    // model has started its keychain read and before the window's first
    // widget: the read runs during the wait rather than after it.
    void theKeychainReadRunsDuringTheWaitBeforeTheWindow()
    {
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        auto keychain = std::make_shared<BlockingCredentialStore>();
        keychain->holdReads = true;
        ZelmorApplication::Inputs inputs = signedOutInputs(cache.path(), keychain);
        const int windowsBefore = mainWindowCount();
        int waits = 0;
        bool readRunning = false;
        bool windowBuilt = true;
        inputs.beforeWindow = [&] {
            ++waits;
            readRunning = keychain->entered.tryAcquire(1, 5000);
            windowBuilt = mainWindowCount() > windowsBefore;
            keychain->release.release();
        };
        ZelmorApplication app(std::move(inputs));
        QCOMPARE(waits, 1);
        QVERIFY(readRunning);
        QVERIFY(!windowBuilt);
        QCOMPARE(mainWindowCount(), windowsBefore + 1);

        app.show();
        QTRY_COMPARE(int(app.model().phase()), int(AppPhase::signedOut));
        QTRY_VERIFY(app.window().isVisible());
        QCOMPARE(keychain->unreleased.load(), 0);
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

    // Home is hidden behind the demo's open task in the first frame: it is
    // built only once the user opens it, and then shows at the page's size.
    void theDemosHomeIsBuiltWhenFirstOpened()
    {
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        ZelmorApplication app(demoAppInputs(cache.path()));
        bool firstFrame = false;
        connect(app.root(), &AppRootView::phaseScreenPainted, this, [&] { firstFrame = true; });
        app.show();
        QTRY_VERIFY(firstFrame);
        QVERIFY(app.window().findChildren<WorktreeOverviewView*>().isEmpty());

        auto* sidebar = app.window().findChild<WorkspaceSidebar*>();
        QVERIFY(sidebar);
        sidebar->homeRow()->click();
        WorktreeOverviewView* home = nullptr;
        QTRY_VERIFY((home = app.window().findChild<WorktreeOverviewView*>()) && home->isVisible());
        QCOMPARE(app.window().findChildren<WorktreeOverviewView*>().size(), 1);
        QCOMPARE(home->size(), home->parentWidget()->size());
    }
};

ZELMOR_REGISTER_TEST(TestShellLaunch)
#include "tst_ShellLaunch.moc"
