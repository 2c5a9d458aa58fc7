#pragma once

// The periodic reload of the automations screen and of a run history: sleep,
// then load, until cancelled. A loop that wakes cancelled ends without loading.

#include "core/Cancellation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace zelmor {

QCoro::Task<> runAutomationRefreshLoop(
    std::chrono::milliseconds interval, CancellationToken token, std::function<QCoro::Task<>()> load);

// Whether the process was started for user-interface tests (no periodic reloads then).
bool isAutomationUiTestingLaunch();

} // namespace zelmor
