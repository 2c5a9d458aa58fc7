#include "app/AppModelShell.h"
#include "core/SettingsDefaultsStore.h"
#include "design_system/ZelmorPalette.h"
#include "features/browser/BrowserArea.h"
#include "features/browser/BrowserEngineModule.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "networking/ServerOrigin.h"
#include "platform/FontConfigWarmUp.h"
#include "platform/PushNotifications.h"
#include "platform/Signposts.h"
#include "platform/SingleInstance.h"
#include "platform/Updater.h"
#include "shell/AppRootView.h"
#include "shell/DeferredIconStyle.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // The font configuration loads on its own thread while Qt starts up.
    zelmor::FontConfigWarmUp fonts;
    // The in-app browser's engine shares the window's OpenGL contexts; its
    // module is loaded, and the engine started, only when the first browser
    // tab is shown.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setStyle(new zelmor::DeferredIconStyle);
    QApplication::setOrganizationName(QStringLiteral("Zelmor"));
    QApplication::setApplicationName(QStringLiteral("Zelmor"));
    QApplication::setApplicationVersion(QStringLiteral(ZELMOR_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    // One instance per user and service: a later launch hands its arguments
    // to the running one and ends before it opens anything.
    zelmor::SingleInstance instance(
        zelmor::SingleInstance::socketPath(QString::number(::getuid()), zelmor::ServerOrigin::shared().url));
    if (!instance.claim(QCoreApplication::arguments().mid(1)))
        return 0;

    // The long-lived objects of the run: defaults, the updater (started before
    // any window), and the application: the model, the shortcut bindings and the window.
    const auto defaults = std::make_shared<zelmor::SettingsDefaultsStore>();
    zelmor::configurePerfIntervals(*defaults);
    zelmor::Signposts::shared().begin(zelmor::Signposts::Kind::coldStartToFirstUsefulPaint, QStringLiteral("launch"));
    zelmor::ZelmorAppearance::shared().setDefaultsStore(defaults.get());
    zelmor::PushNotifications::shared().setDefaultsStore(defaults.get());

    zelmor::Updater updater(QStringLiteral(ZELMOR_VERSION));
    updater.start();

    zelmor::ZelmorApplication::Inputs inputs;
    inputs.model.defaults = defaults;
    inputs.model.networkSession = std::make_shared<zelmor::NetworkTransport>();
    // Chat history lives in the SQLite cache under the user's cache folder. It
    // opens on its own thread while the window comes up; reads and writes
    // asked for before it is open wait in its queue.
    inputs.model.makeEventCache
        = [] { return std::make_shared<zelmor::EventCache>(zelmor::EventCache::OpenInBackground {}); };
    inputs.model.deleteEventCacheFiles = [] { zelmor::EventCacheEngine::deleteDatabaseFiles(); };
    inputs.updater = &updater;
    // The window's first texts need the font configuration: take the one the
    // warm-up loaded rather than loading a second copy beside it. The model
    // is built first, so that its keychain read runs during the wait.
    inputs.beforeWindow = [&fonts] { fonts.wait(); };
    zelmor::ZelmorApplication application(std::move(inputs));
    zelmor::MainWindow& window = application.window();
    zelmor::BrowserEngineModulePreload preloadBrowserEngine;
    if (zelmor::BrowserArea* browsers = application.model().areaRegistry().find<zelmor::BrowserArea>())
        preloadBrowserEngine = zelmor::installBrowserEngineModule(*browsers,
            zelmor::browserEngineModuleCandidates(QCoreApplication::applicationDirPath()),
            zelmor::browserWebsiteDataRoot());

    QObject::connect(
        &updater, &zelmor::Updater::checked, &window, [&window](const QString& title, const QString& text) {
            QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, &window);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        });

    // The cold start ends when the first useful screen (sign-in or workspace) is painted.
    QObject::connect(application.root(), &zelmor::AppRootView::phaseScreenPainted, application.root(),
        [&preloadBrowserEngine](zelmor::AppPhase phase) {
            if (phase == zelmor::AppPhase::signedOut || phase == zelmor::AppPhase::workspace)
                zelmor::Signposts::shared().end(
                    zelmor::Signposts::Kind::coldStartToFirstUsefulPaint, QStringLiteral("launch"));
            // The workspace is up: the browser's libraries load in the
            // background, ready for its first tab.
            if (phase == zelmor::AppPhase::workspace && preloadBrowserEngine)
                preloadBrowserEngine();
            // The start-up benchmark's hook: report the first useful frame on
            // standard output, then quit.
            if (qEnvironmentVariableIsSet("ZELMOR_EXIT_AFTER_FIRST_PAINT")
                && (phase == zelmor::AppPhase::signedOut || phase == zelmor::AppPhase::workspace)) {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            }
        });

    // A later launch brings the window forward and passes on its links.
    application.takeHandOvers(instance);

    zelmor::PushNotifications::shared().configure();
    application.show();
    // Links this launch was given wait, in the root view, for the launch to
    // read the stored session.
    application.openLinks(QCoreApplication::arguments().mid(1));
    return QApplication::exec();
}
