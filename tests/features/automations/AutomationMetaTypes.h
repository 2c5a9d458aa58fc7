#pragma once

// The value types the automations' test tables carry.

#include "models/Automation.h"

#include <QMetaType>

Q_DECLARE_METATYPE(zelmor::AutomationScheduleKind)
Q_DECLARE_METATYPE(zelmor::AutomationScope)
