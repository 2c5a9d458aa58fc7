#include "app/AppModel.h"
#include "app/LaunchOptions.h"
#include "app/ModelAccess.h"
#include "app/ui/AppRootView.h"
#include "app/ui/CommandShortcuts.h"
#include "app/ui/MainWindow.h"
#include "app/ui/PhaseViews.h"
#include "app/ui/QuitFlow.h"
#include "app/ui/ZelmorCommands.h"
#include "core/SettingsDefaultsStore.h"
#include "design_system/ZelmorPalette.h"
#include "features/shortcuts/KeyboardShortcutSync.h"
#include "features/shortcuts/KeyboardShortcutsView.h"
#include "features/shortcuts/ZelmorKeyboardShortcutStore.h"
#include "features/workspace/WorkspaceContainerView.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "platform/NotificationCenter.h"
#include "platform/PushNotifications.h"
#include "platform/Signposts.h"
#include "platform/Updater.h"
#include "platform/ui/SystemDesktopLauncher.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTimer>

namespace {

// Sets the phase asked for with "--demo-phase" once the demo model has
// launched, so each screen can be looked at without a service.
std::optional<zelmor::AppPhase> demoPhase(const std::optional<QString>& name)
{
    using zelmor::AppPhase;
    if (!name)
        return std::nullopt;
    const QList<QPair<QString, AppPhase>> phases { { QStringLiteral("launching"), AppPhase::launching },
        { QStringLiteral("signedOut"), AppPhase::signedOut }, { QStringLiteral("twoFactor"), AppPhase::twoFactor },
        { QStringLiteral("onboarding"), AppPhase::onboarding }, { QStringLiteral("workspace"), AppPhase::workspace },
        { QStringLiteral("offline"), AppPhase::offline } };
    for (const auto& [key, phase] : phases) {
        if (key.compare(*name, Qt::CaseInsensitive) == 0)
            return phase;
    }
    return std::nullopt;
}

// Links the desktop hands over while running.
class LinkEventFilter : public QObject {
public:
    explicit LinkEventFilter(zelmor::AppRootView* root)
        : m_root(root)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FileOpen && m_root) {
            const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
            if (!url.isLocalFile()) {
                m_root->openLink(url);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<zelmor::AppRootView> m_root;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zelmor"));
    QApplication::setApplicationName(QStringLiteral("Zelmor"));
    QApplication::setApplicationVersion(QStringLiteral(ZELMOR_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    const auto options
        = zelmor::LaunchOptions::parse(QApplication::arguments(), QProcessEnvironment::systemEnvironment());

    // The long-lived objects of the run: defaults, the updater (started before
    // any window), the model and the shortcut bindings.
    const auto defaults = std::make_shared<zelmor::SettingsDefaultsStore>();
    zelmor::Signposts::shared().setEnabled(defaults->boolValue(QStringLiteral("zelmor.perf")).value_or(false));
    zelmor::Signposts::shared().begin(zelmor::Signposts::Kind::coldStartToFirstUsefulPaint, QStringLiteral("launch"));
    zelmor::ZelmorAppearance::shared().setDefaultsStore(defaults.get());
    zelmor::PushNotifications::shared().setDefaultsStore(defaults.get());

    zelmor::Updater updater(QStringLiteral(ZELMOR_VERSION));
    updater.start();

    zelmor::AppModel::Inputs inputs;
    inputs.defaults = defaults;
    inputs.networkSession = std::make_shared<zelmor::NetworkTransport>();
    // Chat history lives in the SQLite cache under the user's cache folder.
    inputs.makeEventCache = [] { return std::make_shared<zelmor::EventCache>(); };
    inputs.deleteEventCacheFiles = [] { zelmor::EventCacheEngine::deleteDatabaseFiles(); };
    zelmor::AppModel model(std::move(inputs));
    // The user's shortcut bindings: one store for the whole run, kept in step
    // with the signed-in user's record on the service.
    zelmor::ZelmorKeyboardShortcutStore shortcutStore(defaults);
    zelmor::KeyboardShortcutSync shortcutSync(&model, &shortcutStore);
    zelmor::CommandShortcutSource shortcuts(&shortcutStore);

    // The workspace phase shows the three-pane container; the centre of a chat
    // and the inspector are plugged in by the views that draw them.
    zelmor::WorkspacePhaseView::setContentFactory([&shortcutStore](zelmor::AppModel* model, QWidget* parent) {
        zelmor::WorkspaceContent content;
        content.shortcuts = &shortcutStore;
        return new zelmor::WorkspaceContainerView(model, content, parent);
    });

    zelmor::MainWindow window;
    auto* root
        = new zelmor::AppRootView({ &model, defaults.get(), &shortcuts, &zelmor::SystemDesktopLauncher::shared(), {} });
    window.setRootView(root);
    zelmor::ZelmorAppearance::shared().applyTo(&window);

    zelmor::ZelmorCommands commands(
        { &model, root->navigationHistory(), &shortcuts, &updater, defaults.get(),
            &zelmor::SystemDesktopLauncher::shared(), {}, {}, [&window] { window.close(); } },
        window.menuBar());
    QObject::connect(
        &updater, &zelmor::Updater::checked, &window, [&window](const QString& title, const QString& text) {
            QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, &window);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        });

    zelmor::QuitFlow quitFlow(std::make_shared<zelmor::DesktopWorkerControl>(),
        { [&window](const QString& message, const QString& informative) {
             QMessageBox box(QMessageBox::Critical, QStringLiteral("Zelmor"), message, QMessageBox::NoButton, &window);
             box.setTextFormat(Qt::PlainText);
             box.setInformativeText(informative);
             box.addButton(QStringLiteral("Wait"), QMessageBox::RejectRole);
             QAbstractButton* quit
                 = box.addButton(QStringLiteral("Quit and Stop Worker"), QMessageBox::DestructiveRole);
             box.exec();
             return box.clickedButton() == quit;
         },
            [&window](const QString& message, const QString& informative) {
                QMessageBox box(QMessageBox::Critical, QStringLiteral("Zelmor"), message, QMessageBox::Ok, &window);
                box.setTextFormat(Qt::PlainText);
                box.setInformativeText(informative);
                box.exec();
            } });
    window.setQuitFlow(&quitFlow);

    LinkEventFilter links(root);
    app.installEventFilter(&links);

    // The cold start ends when the first useful screen (sign-in or workspace) is painted.
    QObject::connect(root, &zelmor::AppRootView::phaseScreenPainted, root, [](zelmor::AppPhase phase) {
        if (phase == zelmor::AppPhase::signedOut || phase == zelmor::AppPhase::workspace)
            zelmor::Signposts::shared().end(
                zelmor::Signposts::Kind::coldStartToFirstUsefulPaint, QStringLiteral("launch"));
        if (qEnvironmentVariableIsSet("ZELMOR_EXIT_AFTER_FIRST_PAINT")
            && (phase == zelmor::AppPhase::signedOut || phase == zelmor::AppPhase::workspace))
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    });

    if (const auto phase = demoPhase(options.demoPhase); phase && model.isDemo()) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&model, &zelmor::AppModel::phaseChanged, &model, [&model, phase, connection] {
            if (model.phase() != zelmor::AppPhase::workspace)
                return;
            QObject::disconnect(*connection);
            if (*phase != zelmor::AppPhase::workspace)
                zelmor::ModelAccess::signIn(model).phase.set(*phase);
        });
    }

    // "Keyboard Shortcuts…" opens the sheet over the window, with the record
    // fetched afresh from the service.
    zelmor::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("zelmorapp.command.showKeyboardShortcuts"), &window, [&](const QVariant&) {
            shortcutSync.refresh();
            zelmor::KeyboardShortcutsView sheet(&shortcutStore, zelmor::modelShortcutSaver(&model), &window);
            sheet.exec();
        });

    zelmor::PushNotifications::shared().configure();
    window.show();
    return QApplication::exec();
}
