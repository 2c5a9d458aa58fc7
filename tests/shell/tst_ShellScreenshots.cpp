/*
 * Renders each app phase in both appearances through a data-driven Qt test, where the data method
 * supplies the rows and the test body builds a fresh model, window and root view for each. The
 * phase is set on the model, the window is grabbed into an image, and the image is saved and then
 * sampled for a second colour. The appearance is shared by the whole process, so a row sets it
 * before it builds any widget.
 */
#include "ModelTestDoubles.h"
#include "ShellTestTypes.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "design_system/ZelmorPalette.h"
#include "shell/AppRootView.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/CommandShortcuts.h"

#include <QDir>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

// Pictures of every phase screen, light and dark, written to the build folder
// to be looked at; each must show more than a blank canvas.
class tst_ShellScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void phaseScreens_data()
    {
        QTest::addColumn<AppPhase>("phase");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        const QList<QPair<AppPhase, QString>> phases { { AppPhase::launching, "launching" },
            { AppPhase::signedOut, "sign-in" }, { AppPhase::twoFactor, "two-factor" },
            { AppPhase::onboarding, "onboarding" }, { AppPhase::workspace, "workspace" },
            { AppPhase::offline, "offline" } };
        for (const auto& [phase, name] : phases) {
            for (const bool dark : { false, true }) {
                // The row name is also the picture's file name: signedOut in dark gives
                // "sign-in-dark", saved as sign-in-dark.png. Six phases in two appearances make
                // twelve rows.
                const QString row = name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
                QTest::newRow(qPrintable(row)) << phase << row << dark;
            }
        }
    }

    void phaseScreens()
    {
        QFETCH(AppPhase, phase);
        QFETCH(QString, name);
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        ModelFixture fixture;
        auto model = fixture.makeModel();
        CommandShortcutSource shortcuts;
        QWidget window;
        window.resize(1440, 900);
        ZelmorAppearance::shared().applyTo(&window);
        // Declared after the window, its parent, so it is destroyed first and leaves the window's
        // children; the other way round the window would delete an object on the stack.
        AppRootView root({ model.get(), fixture.defaults.get(), &shortcuts, nullptr }, &window);
        // The window has no layout, so the root view is sized by hand.
        root.resize(window.size());
        model->setPhase(phase);
        if (phase == AppPhase::workspace) {
            model->setNoticeMessage(QStringLiteral("Could not push feat/x: permission denied."));
            model->markEventCacheDegraded(QStringLiteral("The cache folder is read-only."));
        }
        QImage image;
        if (phase == AppPhase::launching) {
            // Showing the root view starts the launch, which leaves this phase
            // at once here: the launching screen is rendered without being shown.
            image = window.grab().toImage();
            QCOMPARE(model->phase(), AppPhase::launching);
        } else {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (phase == AppPhase::workspace)
                root.commandPalette()->presentCommandPalette();
            // Runs the event loop for 50 ms, so queued work and repaints are handled before the
            // grab.
            QTest::qWait(50);
            image = window.grab().toImage();
        }
        // Saving does not create folders; mkpath also succeeds when the folder is already there.
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
        QVERIFY(image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
        // More than one colour: something was drawn on the canvas.
        const QRgb corner = image.pixel(2, image.height() - 3);
        bool drawn = false;
        // Samples every seventh pixel both ways, and the first that differs from the corner ends
        // both loops.
        for (int y = 0; y < image.height() && !drawn; y += 7) {
            for (int x = 0; x < image.width() && !drawn; x += 7)
                drawn = image.pixel(x, y) != corner;
        }
        QVERIFY(drawn);
    }
};

ZELMOR_REGISTER_TEST(tst_ShellScreenshots)
#include "tst_ShellScreenshots.moc"
