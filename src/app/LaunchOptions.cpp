#include "app/LaunchOptions.h"

namespace zelmor {

namespace {

// The word after the first "--demo-phase" (the first argument is the program itself).
std::optional<QString> demoPhaseWord(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--demo-phase"), 1);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

} // namespace

LaunchOptions LaunchOptions::parse(const QStringList& arguments, const QProcessEnvironment& environment)
{
    LaunchOptions options;
    const QStringList given = arguments.mid(1);
    options.demoData = given.contains(QStringLiteral("--demo-data"))
        || environment.value(QStringLiteral("ZELMOR_DEMO")) == QLatin1String("1");
    options.uiTesting = given.contains(QStringLiteral("--ui-testing"));
    options.demoStreamStress = given.contains(QStringLiteral("--demo-stream-stress"));
    options.demoPhase = demoPhaseWord(arguments);
    return options;
}

std::optional<AppPhase> demoLaunchPhase(const QStringList& arguments)
{
    const std::optional<QString> word = demoPhaseWord(arguments);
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
