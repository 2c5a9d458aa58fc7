#include "app/LaunchOptions.h"
#include "app/ui/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zelmor"));
    QApplication::setApplicationName(QStringLiteral("Zelmor"));
    QApplication::setApplicationVersion(QStringLiteral(ZELMOR_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    const auto options = zelmor::LaunchOptions::parse(QApplication::arguments(),
                                                      QProcessEnvironment::systemEnvironment());
    Q_UNUSED(options);

    zelmor::MainWindow window;
    window.show();
    return QApplication::exec();
}
