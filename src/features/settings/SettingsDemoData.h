#pragma once

#include "models/ApiToken.h"
#include "models/OrgTeam.h"
#include "networking/DeviceRecords.h"

#include <QList>

namespace zelmor {

// What the settings screen shows on demo data.
QList<NativeDeviceInfo> settingsDemoDevices(qint64 now);
QList<ApiToken> settingsDemoTokens(const QString& orgId, qint64 now);
QList<OrgTeam> settingsDemoTeams(
    const QString& orgId, const QStringList& memberIds, const QStringList& repoIds, qint64 now);

} // namespace zelmor
