#pragma once

#include "design_system/ZelmorPalette.h"

#include <QMetaType>

// Design types as QtTest data columns.
Q_DECLARE_METATYPE(const zelmor::ZelmorColor*)
