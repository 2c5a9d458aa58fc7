#pragma once

#include "app/ModelValueTypes.h"

#include <QMetaType>

// Shell types as QtTest data columns.
Q_DECLARE_METATYPE(zelmor::AppPhase)
