#pragma once

#include "app/AppModel.h"
#include "app/ModelValueTypes.h"
#include "app/Published.h"
#include "core/KeyedTask.h"
#include "models/HomeStatsResponse.h"
#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/Repo.h"
#include "models/WorkerInfo.h"

#include <QList>
#include <QMap>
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

    // The guard of fetched lists: a local change counter, and per record the
    // counter's value right after the record last changed locally.
    quint64 realtimeRevision = 0;
    QMap<QString, quint64> repoRevisions;
    QMap<QString, quint64> workerRevisions;
    QMap<QString, quint64> worktreeRevisions;
    // When the lists were last applied from a complete shell load (ms since the epoch).
    std::optional<qint64> listsFreshAt;
    // The newest reconciliation of the lists; an older run applies nothing.
    QUuid realtimeReconciliationID;
    // The running refresh of the organisation detail, under a key of its own per start.
    KeyedTask<quint64> orgDetailRefresh;
    quint64 orgDetailRefreshCount = 0;
    // When an activation last reconciled the lists (ms since the epoch).
    std::optional<qint64> lastActivationReconcileAt;
};

} // namespace zelmor
