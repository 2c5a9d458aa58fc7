#pragma once

// The automations and runs demo mode shows.

#include "models/Automation.h"

namespace zelmor {

QList<Automation> demoAutomations(const QString& orgId);
QList<AutomationRun> demoAutomationRuns(const QString& automationId);

} // namespace zelmor
