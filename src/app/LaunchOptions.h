#pragma once

#include "app/ModelValueTypes.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// Behaviour switches given on the command line or in the environment.
// Unknown arguments are ignored (Qt's own, such as -platform, pass through).
struct LaunchOptions {
    bool demoData = false; // "--demo-data" or ZELMOR_DEMO=1
    bool uiTesting = false; // "--ui-testing"
    bool demoStreamStress = false; // "--demo-stream-stress"
    // The argument after the first "--demo-phase" (the spaced form only).
    std::optional<QString> demoPhase;

    static LaunchOptions parse(const QStringList& arguments, const QProcessEnvironment& environment);
    bool operator==(const LaunchOptions&) const = default;
};

// The phase demo mode opens in, from the word after the first "--demo-phase":
// "signedOut", "twoFactor", "onboarding" or "offline", exactly; none for any
// other word and without the argument (the workspace then shows).
std::optional<AppPhase> demoLaunchPhase(const QStringList& arguments);

} // namespace zelmor
