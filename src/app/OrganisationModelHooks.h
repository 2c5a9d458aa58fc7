#pragma once

#include "app/ModelPorts.h"
#include "app/ModelValueTypes.h"
#include "models/HomeStatsResponse.h"
#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/Repo.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

// What the model's core calls of the organisation feature: the session load,
// the saved shell, activation, realtime and the end of a session read and
// change the organisation's state through it. The feature's area implements
// it and registers on the model, first of all areas.
class OrganisationModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Which revision-guarded list a local change concerns.
    enum class RevisionList { repos, workers, worktrees };

    // The published fields.
    virtual const QList<Org>& orgs() const = 0;
    virtual const std::optional<Org>& selectedOrg() const = 0;
    virtual const std::optional<OrgDetailResponse>& orgDetail() const = 0;
    virtual const QList<Repo>& repos() const = 0;
    virtual const QList<WorkerInfo>& workers() const = 0;
    virtual const WorkspaceFreshness& workspaceFreshness() const = 0;

    // Writes of the core: the session load, the saved shell, demo data and
    // realtime updates. Each publishes its field.
    virtual void setOrgs(QList<Org> orgs) = 0;
    virtual void setSelectedOrg(std::optional<Org> org) = 0;
    virtual void setOrgDetail(std::optional<OrgDetailResponse> detail) = 0;
    virtual void setHomeStats(std::optional<HomeStatsResponse> stats) = 0;
    virtual void setRepos(QList<Repo> repos) = 0;
    virtual void setWorkers(QList<WorkerInfo> workers) = 0;
    virtual void setWorkspaceFreshness(WorkspaceFreshness freshness) = 0;

    // The organisation whose saved shell is on screen, until the session load replaces it.
    virtual const std::optional<QString>& restoredShellOrgId() const = 0;
    virtual void setRestoredShellOrgId(std::optional<QString> orgId) = 0;

    // The local change counter the revision guard measures fetched lists against.
    virtual quint64 realtimeRevision() const = 0;
    virtual void bumpRevision(const QString& id, RevisionList list) = 0;
    virtual void applyRepos(const QList<Repo>& fetched, quint64 startRevision) = 0;
    virtual void applyWorkers(const QList<WorkerInfo>& fetched, quint64 startRevision) = 0;
    virtual void applyWorktrees(const QList<Worktree>& fetched, quint64 startRevision) = 0;

    // The organisation switch and the shell reload (see the area).
    virtual QCoro::Task<bool> selectOrg(
        Org org, std::optional<quint64> epoch = std::nullopt, std::shared_ptr<OrgShellPrefetch> prefetch = {})
        = 0;
    virtual QCoro::Task<bool> refreshOrgShell(Org org, quint64 epoch, std::shared_ptr<OrgShellPrefetch> prefetch = {})
        = 0;

    // The session's state was replaced with an empty one: every organisation
    // field starts again from its initial value.
    virtual void resetSession() = 0;
};

} // namespace zelmor
