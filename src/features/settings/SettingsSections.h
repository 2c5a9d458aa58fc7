#pragma once

#include "app/ModelValueTypes.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// One page of the settings screen as the sidebar lists it.
struct SettingsSectionInfo {
    MacSettingsSection section;
    QString rawValue;
    QString title;
    QString symbol;
};

// The twelve pages, in the sidebar's order.
const QList<SettingsSectionInfo>& settingsSections();
const SettingsSectionInfo& settingsSectionInfo(MacSettingsSection section);
std::optional<MacSettingsSection> settingsSectionFromRaw(const QString& rawValue);

} // namespace zelmor
