#pragma once

#include "design_system/ZelmorPalette.h"

#include <QMetaType>

// The appearance as a QtTest data column.
Q_DECLARE_METATYPE(zelmor::Appearance)
