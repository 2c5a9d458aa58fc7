#pragma once

// The automations and runs demo mode shows.

#include "models/Automation.h"

namespace zelmor {

// The first start of `schedule` strictly after `afterMs` (ms since 1970),
// reckoned in the schedule's time zone (as the editor reads it, the
// system's when it names none known):
// hourly at its minute of every hour, daily at its time, weekly at its time
// on its days. The service tells the next run of real automations; demo
// data works it out with this.
qint64 nextScheduledRun(const AutomationSchedule& schedule, qint64 afterMs);

// The demo's automations; the next run of each enabled one follows its
// schedule from `nowMs`, the app's clock.
QList<Automation> demoAutomations(const QString& orgId, qint64 nowMs);
QList<AutomationRun> demoAutomationRuns(const QString& automationId);

} // namespace zelmor
