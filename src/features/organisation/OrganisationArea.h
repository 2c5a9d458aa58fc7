#pragma once

#include "app/ModelValueTypes.h"
#include "app/OrganisationModelHooks.h"
#include "features/organisation/OrganisationPorts.h"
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

class AppModel;

// The session's organisations, the selected one with its detail, its
// repositories and workers and the freshness of its shell; the switch
// between organisations, the shell load and the merge of fetched lists under
// the revision guard. Lives on the GUI thread.
//
// What belongs to the selected organisation is one value, replaced whole on a
// switch; what belongs to the session (with it) is one value replaced whole
// when the session ends.
class OrganisationArea final : public OrganisationModelHooks {
    Q_OBJECT
public:
    explicit OrganisationArea(OrganisationPorts* ports, QObject* parent = nullptr);
    ~OrganisationArea() override;

    // ---- published fields ----
    const QList<Org>& orgs() const override { return m_session.orgs; }
    const std::optional<Org>& selectedOrg() const override { return m_session.selectedOrg; }
    const std::optional<OrgDetailResponse>& orgDetail() const override { return m_session.org.orgDetail; }
    const std::optional<HomeStatsResponse>& homeStats() const { return m_session.org.homeStats; }
    const QList<Repo>& repos() const override { return m_session.org.repos; }
    const QList<WorkerInfo>& workers() const override { return m_session.org.workers; }
    // Whether the shell on screen is a saved one, being brought up to date, or live.
    const WorkspaceFreshness& workspaceFreshness() const override { return m_session.org.workspaceFreshness; }

    void setOrgs(QList<Org> orgs) override;
    void setSelectedOrg(std::optional<Org> org) override;
    void setOrgDetail(std::optional<OrgDetailResponse> detail) override;
    void setHomeStats(std::optional<HomeStatsResponse> stats) override;
    void setRepos(QList<Repo> repos) override;
    void setWorkers(QList<WorkerInfo> workers) override;
    void setWorkspaceFreshness(WorkspaceFreshness freshness) override;

    const std::optional<QString>& restoredShellOrgId() const override { return m_session.org.restoredShellOrgId; }
    void setRestoredShellOrgId(std::optional<QString> orgId) override;

    // ---- organisation sync ----
    // Makes `org` current: what belonged to the organisation on screen is
    // replaced whole, the shell loads (or `prefetch` is awaited), is
    // published, realtime connects and push registers. No epoch: the one
    // current at the call. Returns whether the shell was applied (always
    // true in demo mode).
    QCoro::Task<bool> selectOrg(
        Org org, std::optional<quint64> epoch = std::nullopt, std::shared_ptr<OrgShellPrefetch> prefetch = {}) override;
    // Reloads the shell of the selected organisation and merges its lists
    // under the revision guard.
    QCoro::Task<bool> refreshOrgShell(Org org, quint64 epoch, std::shared_ptr<OrgShellPrefetch> prefetch = {}) override;

    // Marks a record as changed locally: the counter moves on and the
    // record's revision takes its new value.
    void bumpRevision(const QString& id, RevisionList list) override;
    quint64 realtimeRevision() const override { return m_session.org.realtimeRevision; }
    // The counter's value right after the record last changed locally; 0 when it never did.
    quint64 revisionOf(const QString& id, RevisionList list) const;
    // Merge a fetched list begun at `startRevision` into the published one;
    // records changed locally since then keep their local state.
    void applyRepos(const QList<Repo>& fetched, quint64 startRevision) override;
    void applyWorkers(const QList<WorkerInfo>& fetched, quint64 startRevision) override;
    void applyWorktrees(const QList<Worktree>& fetched, quint64 startRevision) override;

    void resetSession() override;

Q_SIGNALS:
    void orgsChanged();
    void selectedOrgChanged();
    void orgDetailChanged();
    void homeStatsChanged();
    void reposChanged();
    void workersChanged();
    void workspaceFreshnessChanged();

private:
    // What belongs to the selected organisation.
    struct OrganisationState {
        std::optional<OrgDetailResponse> orgDetail;
        std::optional<HomeStatsResponse> homeStats;
        QList<Repo> repos;
        QList<WorkerInfo> workers;
        WorkspaceFreshness workspaceFreshness = WorkspaceFreshness::live;
        // The organisation whose saved shell is on screen, until the session load replaces it.
        std::optional<QString> restoredShellOrgId;
        // The guard of fetched lists: a local change counter, and per record
        // the counter's value right after the record last changed locally.
        quint64 realtimeRevision = 0;
        QMap<QString, quint64> repoRevisions;
        QMap<QString, quint64> workerRevisions;
        QMap<QString, quint64> worktreeRevisions;
    };
    // What belongs to the session.
    struct SessionState {
        QList<Org> orgs;
        std::optional<Org> selectedOrg;
        // Guards the answers of organisation requests: one begun under another id is dropped.
        QUuid orgRequestID = QUuid::createUuid();
        OrganisationState org;
    };

    // Replaces the organisation's state whole and announces its fields.
    void replaceOrganisationState(OrganisationState state);
    void announceOrganisationState();
    // The failure of a shell load counts only while its session, its request
    // id and its organisation are all still current. Returns whether it was applied.
    QCoro::Task<bool> applyShellFailure(std::exception_ptr error, quint64 epoch, QUuid requestId, QString orgId);
    bool isCurrentLoad(quint64 epoch, const QUuid& requestId, const QString& orgId) const;
    void startHomeStatsTask(const QString& orgId, quint64 epoch);

    std::unique_ptr<OrganisationPorts> m_ports;
    SessionState m_session;
};

// The area over a model (the adapter lives beside it).
std::unique_ptr<OrganisationArea> makeOrganisationArea(AppModel& model);

} // namespace zelmor
