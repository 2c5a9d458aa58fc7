/*
 * Turns the command line and one environment variable into switches, and the demo phase word into
 * a phase. demoLaunchPhase runs the same parser, so both agree on which word counts.
 */
#include "app/LaunchOptions.h"

namespace zelmor {

LaunchOptions LaunchOptions::parse(const QStringList& arguments, const QProcessEnvironment& environment)
{
    LaunchOptions options;
    // Needs exactly "1"; an unset variable leaves the switch off, and --demo-data can still turn
    // it on.
    options.demoData = environment.value(QStringLiteral("ZELMOR_DEMO")) == QLatin1String("1");
    bool phaseSeen = false;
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
            // Only the first occurrence counts, with the argument after it; a
            // switch there names no phase and is read as a switch.
            if (phaseSeen)
                continue;
            // Set before the next argument is checked: in "--demo-phase --ui-testing --demo-phase
            // offline" the first use names no phase and the second is skipped, so demoPhase stays
            // empty.
            phaseSeen = true;
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1String("--")))
                options.demoPhase = arguments.at(++i);
        }
    }
    return options;
}

std::optional<AppPhase> demoLaunchPhase(const QStringList& arguments)
{
    // The environment affects only demoData, which is not used here, so an empty one will do.
    const std::optional<QString> word = LaunchOptions::parse(arguments, QProcessEnvironment()).demoPhase;
    if (!word)
        return std::nullopt;
    if (*word == QLatin1String("signedOut"))
        return AppPhase::signedOut;
    if (*word == QLatin1String("twoFactor"))
        return AppPhase::twoFactor;
    if (*word == QLatin1String("onboarding"))
        return AppPhase::onboarding;
    if (*word == QLatin1String("offline"))
        return AppPhase::offline;
    return std::nullopt;
}

} // namespace zelmor
