// The demo workspace as `zelmor --demo-data` shows it, grabbed light and dark
// into $ZELMOR_SCREENSHOT_DIR (default: the build folder's
// "screenshots/demo"). scripts/demo-screenshots.sh runs it for the README.

#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/ModelAccess.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "shell/AppRootView.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

QString outputFolder()
{
    const QString chosen = qEnvironmentVariable("ZELMOR_SCREENSHOT_DIR");
    if (!chosen.isEmpty())
        return chosen;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots/demo");
}

template <typename T> T* shown(QWidget& window)
{
    for (T* widget : window.findChildren<T*>()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

class DemoScreenshotsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDemoWorkspaceLightAndDark()
    {
        QTemporaryDir cacheFolder;
        QVERIFY(cacheFolder.isValid());
        ZelmorApplication::Inputs inputs;
        inputs.model.defaults = std::make_shared<MemoryDefaultsStore>();
        inputs.model.credentialStore = std::make_shared<MemoryCredentialStore>();
        inputs.model.networkSession = std::make_shared<NetworkTransport>();
        const QString folder = cacheFolder.path();
        inputs.model.makeEventCache = [folder] { return std::make_shared<EventCache>(folder); };
        inputs.model.arguments = QStringList { QStringLiteral("zelmor"), QStringLiteral("--demo-data") };
        inputs.model.environment = QProcessEnvironment();
        ZelmorApplication app(std::move(inputs));
        QVERIFY(app.model().isDemo());
        app.window().resize(1440, 900);
        app.show();

        // The workspace with a task open: its transcript and the composer.
        QTRY_COMPARE_WITH_TIMEOUT(app.model().phase(), AppPhase::workspace, 10000);
        SidebarProjectList* sidebar = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sidebar = shown<SidebarProjectList>(app.window())) != nullptr, 10000);
        if (!QTest::qWaitFor([&] { return app.model().selectedWorktree().has_value(); }, 2000)) {
            // Opens the first task, as a click in the sidebar would.
            for (int i = 0; i < sidebar->rows().size(); ++i) {
                if (sidebar->rows().at(i).kind == SidebarProjectList::Row::Kind::task) {
                    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->rowRect(i).center());
                    break;
                }
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(app.model().selectedWorktree().has_value(), 10000);
        ChatTranscriptView* transcript = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((transcript = shown<ChatTranscriptView>(app.window())) != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(transcript->itemCount() > 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown<ComposerView>(app.window()) != nullptr, 10000);
        transcript->flush();

        const QString out = outputFolder();
        QVERIFY(QDir().mkpath(out));
        ZelmorAppearance& appearance = ZelmorAppearance::shared();
        for (const Appearance look : { Appearance::light, Appearance::dark }) {
            appearance.setAppearanceSetting(look);
            QTest::qWait(100);
            const QString name = look == Appearance::dark ? QStringLiteral("workspace-dark.png")
                                                          : QStringLiteral("workspace-light.png");
            QVERIFY(app.window().grab().save(out + QLatin1Char('/') + name));
        }
        // And at the window's smallest size, where the panes must still not overlap.
        app.window().resize(app.window().minimumSize());
        for (const Appearance look : { Appearance::light, Appearance::dark }) {
            appearance.setAppearanceSetting(look);
            QTest::qWait(100);
            const QString name = look == Appearance::dark ? QStringLiteral("workspace-minimum-dark.png")
                                                          : QStringLiteral("workspace-minimum-light.png");
            QVERIFY(app.window().grab().save(out + QLatin1Char('/') + name));
        }
        appearance.setAppearanceSetting(std::nullopt);
    }
};

ZELMOR_REGISTER_TEST(DemoScreenshotsTest)
#include "tst_DemoScreenshots.moc"
