#pragma once

#include "app/AppModel.h"
#include "app/ModelValueTypes.h"
#include "app/Published.h"
#include "models/HomeStatsResponse.h"
#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/Repo.h"
#include "models/WorkerInfo.h"

#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class RealtimeConnection;

// The session's organisations, the selected one with its detail, its
// repositories and workers, the freshness of its shell and its realtime client.
class OrganisationArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<QList<Org>> orgs { this, &AppModel::orgsChanged };
    Published<std::optional<Org>> selectedOrg { this, &AppModel::selectedOrgChanged };
    Published<std::optional<OrgDetailResponse>> orgDetail { this, &AppModel::orgDetailChanged };
    Published<std::optional<HomeStatsResponse>> homeStats { this, &AppModel::homeStatsChanged };
    Published<QList<Repo>> repos { this, &AppModel::reposChanged };
    Published<QList<WorkerInfo>> workers { this, &AppModel::workersChanged };
    // Whether the shell on screen is a saved one, being brought up to date, or live.
    Published<WorkspaceFreshness> workspaceFreshness { this, &AppModel::workspaceFreshnessChanged,
        WorkspaceFreshness::live };

    // The organisation whose saved shell is on screen, until the session load replaces it.
    std::optional<QString> restoredShellOrgId;
    // Guards the answers of organisation requests: one begun under another id is dropped.
    QUuid orgRequestID = QUuid::createUuid();
    std::shared_ptr<RealtimeConnection> realtime;
    // When the organisation's lists were last fresh, and when an activation last reconciled them.
    std::optional<qint64> listsFreshAt;
    std::optional<qint64> lastActivationReconcileAt;
};

} // namespace zelmor
