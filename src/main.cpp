#include "app/LaunchOptions.h"
#include "app/ui/MainWindow.h"
#include "core/SettingsDefaultsStore.h"
#include "design_system/ZelmorPalette.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zelmor"));
    QApplication::setApplicationName(QStringLiteral("Zelmor"));
    QApplication::setApplicationVersion(QStringLiteral(ZELMOR_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    const auto options
        = zelmor::LaunchOptions::parse(QApplication::arguments(), QProcessEnvironment::systemEnvironment());
    Q_UNUSED(options);

    // Light or dark follows the "ZelmorAppearance" setting, else the system.
    zelmor::SettingsDefaultsStore defaults;
    zelmor::ZelmorAppearance::shared().setDefaultsStore(&defaults);

    zelmor::MainWindow window;
    zelmor::ZelmorAppearance::shared().applyTo(&window);
    window.show();
    return QApplication::exec();
}
