// The browser benchmark's subject: the app's browser tab in a window,
// loading the address given as the first argument ("--demo" as the second
// makes it a demo tab, whose website data stays in memory). Once the window
// is up it preloads the web engine module's libraries, as the app does once
// its workspace is painted, and the bare view's program has its libraries
// loaded before its window. Then it starts the clock, opens the tab the way
// the workspace does (the engine starts with the first page), loads the
// address and reports when the page is painted.

#include "BrowserBenchPage.h"
#include "features/browser/BrowserArea.h"
#include "features/browser/BrowserEngineModule.h"
#include "features/browser/BrowserPorts.h"
#include "features/browser/ui/WorkspaceBrowserView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {
class Ports final : public zelmor::BrowserPorts {
public:
    bool demo = false;
    QString originText() const override { return QStringLiteral("https://zelmor.example"); }
    std::optional<QString> userId() const override { return QStringLiteral("u1"); }
    std::optional<QString> selectedOrgId() const override { return QStringLiteral("o1"); }
    bool isDemo() const override { return demo; }
    std::optional<QString> selectedWorktreeId() const override { return QStringLiteral("w1"); }
    void showChatTab() override { }
};
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString address = arguments.value(1);
    Ports ports;
    ports.demo = arguments.value(2) == u"--demo";
    zelmor::BrowserArea area(&ports);
    const zelmor::BrowserEngineModulePreload preload = zelmor::installBrowserEngineModule(
        area, { QStringLiteral(ZELMOR_WEB_ENGINE_MODULE_PATH) }, zelmor::browserWebsiteDataRoot());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1200, 800);
    window.show();
    preload();
    QElapsedTimer clock;
    QTimer::singleShot(200, &window, [&] {
        clock.start();
        zelmor::WorkspaceBrowserSession* session = area.openWorkspaceBrowser(QStringLiteral("w1"));
        QObject::connect(session, &zelmor::WorkspaceBrowserSession::changed, session, [session, &clock] {
            static bool reported = false;
            if (reported || session->title() != zelmor::browserbench::paintedTitle)
                return;
            reported = true;
            std::fputs(zelmor::browserbench::firstPaintLine(double(clock.nsecsElapsed()) / 1e6).constData(), stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        });
        auto* view = new zelmor::WorkspaceBrowserView(session, {}, &window);
        layout->addWidget(view);
        view->show();
        session->load(address);
    });
    const int status = QApplication::exec();
    // The closed tabs' pages go before their profiles.
    area.closeWorkspaceBrowsers();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
