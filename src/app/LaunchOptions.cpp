#include "app/LaunchOptions.h"

namespace zelmor {

LaunchOptions LaunchOptions::parse(const QStringList& arguments, const QProcessEnvironment& environment)
{
    LaunchOptions options;
    options.demoData = environment.value(QStringLiteral("ZELMOR_DEMO")) == QLatin1String("1");
    // The first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--demo-data")) {
            options.demoData = true;
        } else if (argument == QLatin1String("--ui-testing")) {
            options.uiTesting = true;
        } else if (argument == QLatin1String("--demo-stream-stress")) {
            options.demoStreamStress = true;
        } else if (argument == QLatin1String("--demo-phase")) {
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1String("--")))
                options.demoPhase = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--demo-phase="))) {
            options.demoPhase = argument.mid(int(sizeof("--demo-phase=")) - 1);
        }
    }
    return options;
}

} // namespace zelmor
