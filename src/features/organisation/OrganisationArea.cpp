// Organisation selection, the shell load and the merge of fetched lists.

#include "features/organisation/OrganisationArea.h"

#include "app/ModelErrors.h"
#include "app/OrgShellFetch.h"
#include "app/SharedTask.h"
#include "core/Cancellation.h"
#include "networking/APIClient.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace zelmor {

// Holds the session's organisations and the state of the selected one, and brings that state in
// line with the service. A switch empties the state first and then fills it from a shell load,
// while a refresh keeps the lists on screen and merges the answer into them. Three marks taken
// before a wait decide afterwards whether a load still counts: the session's epoch, orgRequestID
// and the selected organisation's id. The merge also needs realtimeRevision as it stood before the
// fetch, so bumpRevision has to be called for a local change that a running fetch must not undo.
OrganisationArea::OrganisationArea(OrganisationPorts* ports, QObject* parent)
    : OrganisationModelHooks(parent)
    , m_ports(ports)
{ }

OrganisationArea::~OrganisationArea() = default;

// ---- published fields ------------------------------------------------------------------

void OrganisationArea::setOrgs(QList<Org> orgs)
{
    // The value is stored before the signal, so a slot that reads orgs() gets the new list. An
    // equal value is signalled too; a caller that wants silence then compares first, as applyRepos
    // does for its list.
    m_session.orgs = std::move(orgs);
    Q_EMIT orgsChanged();
}

void OrganisationArea::setSelectedOrg(std::optional<Org> org)
{
    m_session.selectedOrg = std::move(org);
    Q_EMIT selectedOrgChanged();
}

void OrganisationArea::setOrgDetail(std::optional<OrgDetailResponse> detail)
{
    m_session.org.orgDetail = std::move(detail);
    Q_EMIT orgDetailChanged();
}

void OrganisationArea::setHomeStats(std::optional<HomeStatsResponse> stats)
{
    m_session.org.homeStats = std::move(stats);
    Q_EMIT homeStatsChanged();
}

void OrganisationArea::setRepos(QList<Repo> repos)
{
    m_session.org.repos = std::move(repos);
    Q_EMIT reposChanged();
}

void OrganisationArea::setWorkers(QList<WorkerInfo> workers)
{
    m_session.org.workers = std::move(workers);
    Q_EMIT workersChanged();
}

void OrganisationArea::setWorkspaceFreshness(WorkspaceFreshness freshness)
{
    m_session.org.workspaceFreshness = freshness;
    Q_EMIT workspaceFreshnessChanged();
}

void OrganisationArea::setRestoredShellOrgId(std::optional<QString> orgId)
{
    m_session.org.restoredShellOrgId = std::move(orgId);
}

void OrganisationArea::announceOrganisationState()
{
    Q_EMIT orgDetailChanged();
    Q_EMIT homeStatsChanged();
    Q_EMIT reposChanged();
    Q_EMIT workersChanged();
    Q_EMIT workspaceFreshnessChanged();
}

// The counter and the record revisions start again from zero with a new state, so a startRevision
// taken from the old one means nothing here. Shell loads begun before the switch are kept out by
// the request id, which selectOrg renews first.
void OrganisationArea::replaceOrganisationState(OrganisationState state)
{
    m_session.org = std::move(state);
    announceOrganisationState();
}

// The fresh SessionState brings a new orgRequestID, so a shell load still under way fails
// isCurrentLoad when it returns. The signals go out after the whole value is in place, so no slot
// sees half of the old session.
void OrganisationArea::resetSession()
{
    m_session = SessionState();
    Q_EMIT orgsChanged();
    Q_EMIT selectedOrgChanged();
    announceOrganisationState();
}

// ---- organisation sync -----------------------------------------------------------------

bool OrganisationArea::isCurrentLoad(quint64 epoch, const QUuid& requestId, const QString& orgId) const
{
    return m_ports->epoch() == epoch && m_session.orgRequestID == requestId && m_session.selectedOrg
        && m_session.selectedOrg->id == orgId;
}

QCoro::Task<bool> OrganisationArea::selectOrg(
    Org org, std::optional<quint64> givenEpoch, std::shared_ptr<OrgShellPrefetch> prefetch)
{
    const QPointer<OrganisationArea> self(this);
    if (!m_session.selectedOrg || m_session.selectedOrg->id != org.id)
        m_ports->closeWorkspaceBrowsers();

    if (m_ports->isDemo()) {
        m_ports->seedDemoState();
        // The lookup follows the seeding, so a seeded record wins over the one passed in; an id
        // not in the list falls back to the argument.
        Org picked = org;
        for (const Org& seeded : std::as_const(m_session.orgs)) {
            if (seeded.id == org.id) {
                picked = seeded;
                break;
            }
        }
        setSelectedOrg(picked);
        m_ports->clearWorkspaceSelection();
        m_ports->clearNavigationHistory();
        co_return true;
    }

    // An epoch from a session that has since ended stops the switch here, before the request id or
    // a published field is changed.
    const quint64 epoch = givenEpoch.value_or(m_ports->epoch());
    if (m_ports->epoch() != epoch)
        co_return false;

    const QUuid requestId = QUuid::createUuid();
    m_session.orgRequestID = requestId;
    m_ports->resetAssistant();
    m_ports->retireConnections();

    const bool wipeCache = m_ports->eventCacheNeedsWipe(org.id);
    setSelectedOrg(org);
    // Wipe the other organisation's history once the new one is selected: the
    // key follows when it is gone, and until then the cache stays out of use.
    if (wipeCache)
        m_ports->requestEventCacheWipe();
    m_ports->rememberSelectedOrg(org.id);
    m_ports->clearNavigationHistory();
    m_ports->clearWorkspaceSelection();

    // Nothing of the organisation left survives: its state is replaced whole.
    replaceOrganisationState(OrganisationState());
    m_ports->clearOrganisationContent();
    m_ports->closeOrganisationTasks();

    OrgShellLoad load;
    // co_await is not allowed inside a catch block, so the exception is kept here and dealt with
    // after the try.
    std::exception_ptr failure;
    try {
        if (prefetch) {
            load = co_await prefetch->task.result();
        } else {
            QCoro::Task<OrgShellLoad> fetch = fetchOrgShell(m_ports->api(), org.id, {});
            load = co_await std::move(fetch);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        QCoro::Task<bool> failed = applyShellFailure(failure, epoch, requestId, org.id);
        co_await std::move(failed);
        co_return false;
    }
    if (!isCurrentLoad(epoch, requestId, org.id))
        co_return false;

    // The lists were emptied before the load, so they are set outright instead of merged. They are
    // marked fresh before connectRealtime runs, so that the first protocolReady frame can do
    // without loading them again.
    setOrgDetail(load.detail);
    setRepos(load.repos);
    setWorkers(load.workers);
    m_ports->setWorktrees(load.worktrees);
    m_ports->markWorktreesLoaded();
    setWorkspaceFreshness(WorkspaceFreshness::live);
    m_ports->markListsFresh();
    m_ports->scheduleShellSave();

    QCoro::Task<> connect = m_ports->connectRealtime(org.id);
    co_await std::move(connect);
    if (!self)
        co_return false;
    startHomeStatsTask(org.id, epoch);
    QCoro::Task<> push = m_ports->registerPushDevice();
    co_await std::move(push);
    co_return true;
}

// Works on the selected organisation only and leaves its state in place: the lists stay visible as
// synchronizing until the answer is merged, and a failure that counts turns them to cached.
QCoro::Task<bool> OrganisationArea::refreshOrgShell(Org org, quint64 epoch, std::shared_ptr<OrgShellPrefetch> prefetch)
{
    const QPointer<OrganisationArea> self(this);
    if (m_ports->epoch() != epoch)
        co_return false;
    if (!m_session.selectedOrg || m_session.selectedOrg->id != org.id)
        co_return false;
    const QUuid requestId = QUuid::createUuid();
    m_session.orgRequestID = requestId;
    setWorkspaceFreshness(WorkspaceFreshness::synchronizing);
    // Taken before the request leaves, so an update that arrives during the wait gets a higher
    // number and wins the merge. With 7 here, a worker bumped to 8 keeps its local record.
    const quint64 startRevision = m_session.org.realtimeRevision;

    OrgShellLoad load;
    std::exception_ptr failure;
    try {
        if (prefetch) {
            load = co_await prefetch->task.result();
        } else {
            QStringList known;
            for (const Repo& repo : std::as_const(m_session.org.repos))
                known << repo.id;
            QCoro::Task<OrgShellLoad> fetch = fetchOrgShell(m_ports->api(), org.id, known);
            load = co_await std::move(fetch);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        QCoro::Task<bool> failed = applyShellFailure(failure, epoch, requestId, org.id);
        // False means the failure was dropped or the session ended, and then the freshness is left
        // to whatever came after. The second test of self covers the wait inside
        // applyShellFailure.
        if (co_await std::move(failed) && self)
            setWorkspaceFreshness(WorkspaceFreshness::cached);
        co_return false;
    }
    if (!isCurrentLoad(epoch, requestId, org.id))
        co_return false;

    if (m_session.selectedOrg != org)
        setSelectedOrg(org);
    setOrgDetail(load.detail);
    applyRepos(load.repos, startRevision);
    applyWorkers(load.workers, startRevision);
    applyWorktrees(load.worktrees, startRevision);
    m_ports->markWorktreesLoaded();
    m_session.org.restoredShellOrgId.reset();
    setWorkspaceFreshness(WorkspaceFreshness::live);
    m_ports->markListsFresh();
    m_ports->scheduleShellSave();

    QCoro::Task<> connect = m_ports->connectRealtime(org.id);
    co_await std::move(connect);
    if (!self)
        co_return false;
    startHomeStatsTask(org.id, epoch);
    m_ports->reselectOpenWorktree();
    QCoro::Task<> push = m_ports->registerPushDevice();
    co_await std::move(push);
    co_return true;
}

// A superseded load's failure is dropped, so it can neither show an old
// notice nor take a newer connection offline.
QCoro::Task<bool> OrganisationArea::applyShellFailure(
    std::exception_ptr error, quint64 epoch, QUuid requestId, QString orgId)
{
    const QPointer<OrganisationArea> self(this);
    if (!isCurrentLoad(epoch, requestId, orgId) || isCancellationError(error))
        co_return false;
    QCoro::Task<bool> unauthorized = m_ports->endSessionIfUnauthorized(error, epoch);
    // True from the port covers a session that ended and an epoch that moved on. The load is
    // checked once more because a newer one may have begun during this wait.
    if (co_await std::move(unauthorized) || !self || !isCurrentLoad(epoch, requestId, orgId))
        co_return false;
    m_ports->showNotice(localizedDescription(error));
    m_ports->showOffline();
    co_return true;
}

void OrganisationArea::startHomeStatsTask(const QString& orgId, quint64 epoch)
{
    // The lambda captures nothing and gets its values as parameters: those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    runDetached(
        [](QPointer<OrganisationArea> area, std::shared_ptr<const APIClient> api, QString orgId,
            quint64 epoch) -> QCoro::Task<> {
            HomeStatsResponse stats;
            try {
                QCoro::Task<HomeStatsResponse> request = api->fetchHomeStats(orgId);
                stats = co_await std::move(request);
            } catch (...) {
                co_return; // the statistics stay as they were
            }
            // No request id is compared, so statistics asked for by an earlier load of the same
            // organisation and session are still taken.
            if (!area || area->m_ports->epoch() != epoch || !area->selectedOrg() || area->selectedOrg()->id != orgId)
                co_return;
            area->setHomeStats(stats);
        }(QPointer<OrganisationArea>(this), m_ports->api(), orgId, epoch),
        "home statistics");
}

// ---- revision-guarded lists ---------------------------------------------------------

namespace {

// Strictly greater: with a start of 7, a record at 7 changed before the fetch and gives way to the
// answer, while one at 8 is kept. An id without an entry counts as unchanged.
bool newerThan(const QMap<QString, quint64>& revisions, const QString& id, quint64 startRevision)
{
    const auto it = revisions.constFind(id);
    return it != revisions.cend() && *it > startRevision;
}

template <typename Record> QSet<QString> idsOf(const QList<Record>& records)
{
    QSet<QString> ids;
    for (const Record& record : records)
        ids.insert(record.id);
    return ids;
}

} // namespace

// Counting up first makes 1 the lowest revision handed out, so 0 can stand for no change. The
// entry outlives the record, which lets a removal count as a change too.
void OrganisationArea::bumpRevision(const QString& id, RevisionList list)
{
    OrganisationState& organisation = m_session.org;
    const quint64 revision = ++organisation.realtimeRevision;
    switch (list) {
    case RevisionList::repos:
        organisation.repoRevisions.insert(id, revision);
        break;
    case RevisionList::workers:
        organisation.workerRevisions.insert(id, revision);
        break;
    case RevisionList::worktrees:
        organisation.worktreeRevisions.insert(id, revision);
        break;
    }
}

quint64 OrganisationArea::revisionOf(const QString& id, RevisionList list) const
{
    const OrganisationState& organisation = m_session.org;
    switch (list) {
    case RevisionList::repos:
        return organisation.repoRevisions.value(id);
    case RevisionList::workers:
        return organisation.workerRevisions.value(id);
    case RevisionList::worktrees:
        return organisation.worktreeRevisions.value(id);
    }
    return 0;
}

// An unmoved counter means the answer can replace the list. Otherwise the result follows the
// fetched order, with local additions at the end: from start 5, with A and B fetched and local A
// at 6 and C at 7, it becomes local A, fetched B, local C. With C at 4, C would go.
void OrganisationArea::applyRepos(const QList<Repo>& fetched, quint64 startRevision)
{
    const OrganisationState& organisation = m_session.org;
    const QList<Repo>& current = organisation.repos;
    if (organisation.realtimeRevision == startRevision) {
        if (current != fetched)
            setRepos(fetched);
        return;
    }
    QHash<QString, Repo> byId;
    for (const Repo& repo : current) {
        if (!byId.contains(repo.id))
            byId.insert(repo.id, repo);
    }
    const QSet<QString> fetchedIds = idsOf(fetched);
    QList<Repo> merged;
    merged.reserve(fetched.size());
    for (const Repo& repo : fetched) {
        const auto local = byId.constFind(repo.id);
        if (local != byId.cend() && newerThan(organisation.repoRevisions, repo.id, startRevision))
            merged.append(*local);
        else
            merged.append(repo);
    }
    for (const Repo& repo : current) {
        if (!fetchedIds.contains(repo.id) && newerThan(organisation.repoRevisions, repo.id, startRevision))
            merged.append(repo);
    }
    if (merged != current)
        setRepos(merged);
}

// Unlike applyRepos, keeps the order of the published list and appends new workers. A worker
// removed locally during the fetch stays away, because workerRemoved bumps its revision and the
// loop passes over the fetched record.
void OrganisationArea::applyWorkers(const QList<WorkerInfo>& fetched, quint64 startRevision)
{
    const OrganisationState& organisation = m_session.org;
    if (organisation.realtimeRevision == startRevision) {
        if (organisation.workers != fetched)
            setWorkers(fetched);
        return;
    }
    const QSet<QString> fetchedIds = idsOf(fetched);
    QList<WorkerInfo> workers = organisation.workers;
    workers.removeIf([&](const WorkerInfo& worker) {
        return !fetchedIds.contains(worker.id) && !newerThan(organisation.workerRevisions, worker.id, startRevision);
    });
    // Published before the loop, since each pass starts from organisation.workers; without this
    // the dropped workers would come back in that copy.
    setWorkers(workers);
    for (const WorkerInfo& worker : fetched) {
        if (newerThan(organisation.workerRevisions, worker.id, startRevision))
            continue;
        QList<WorkerInfo> next = organisation.workers;
        const auto it = std::find_if(
            next.begin(), next.end(), [&](const WorkerInfo& candidate) { return candidate.id == worker.id; });
        if (it == next.end()) {
            next.append(worker);
        } else if (*it != worker) {
            *it = worker;
        } else {
            continue;
        }
        setWorkers(next);
    }
}

// The list is kept behind the ports, so in a merge the records go in one by one through
// upsertWorktree, which also updates the selection. The revisions compared are still the ones held
// here.
void OrganisationArea::applyWorktrees(const QList<Worktree>& fetched, quint64 startRevision)
{
    const OrganisationState& organisation = m_session.org;
    if (organisation.realtimeRevision == startRevision) {
        if (m_ports->worktrees() != fetched)
            m_ports->setWorktrees(fetched);
        return;
    }
    const QSet<QString> fetchedIds = idsOf(fetched);
    QList<Worktree> worktrees = m_ports->worktrees();
    worktrees.removeIf([&](const Worktree& worktree) {
        return !fetchedIds.contains(worktree.id)
            && !newerThan(organisation.worktreeRevisions, worktree.id, startRevision);
    });
    m_ports->setWorktrees(worktrees);
    for (const Worktree& worktree : fetched) {
        if (!newerThan(organisation.worktreeRevisions, worktree.id, startRevision))
            m_ports->upsertWorktree(worktree);
    }
}

} // namespace zelmor
