#pragma once

// The value types the assistant's test tables carry.

#include "features/assistant/AssistantStore.h"

#include <QMetaType>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(zelmor::AssistantStore::Availability)
Q_DECLARE_METATYPE(zelmor::AssistantStore::PanelState)
