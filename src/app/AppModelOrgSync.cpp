// Organisation selection, the shell load and the merge of fetched lists.

#include "app/AppModel.h"
#include "app/ChatsServices.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "app/ModelListOrdering.h"
#include "app/WorktreeFanOut.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"

#include <QPointer>
#include <QSet>

namespace zelmor {

namespace {

// Loads an organisation's shell and merges fetched lists with local changes. fetchOrgShell gathers
// detail, repositories, workers and worktrees in parallel. selectOrg clears the previous state and
// replaces the lists outright, while refreshOrgShell keeps what is shown and merges. Both stamp
// orgRequestID and, after the fetch, compare epoch, request id and selected organisation, so the
// result of a superseded load is dropped. bumpRevision numbers changes, and the apply methods
// compare those numbers with one taken before the fetch to see which local records are newer than
// the answer. Failures go through applyShellFailure.
QCoro::Task<OrgDetailResponse> loadDetail(std::shared_ptr<const APIClient> api, QString orgId, CancellationToken cancel)
{
    QCoro::Task<OrgDetailResponse> request = api->fetchOrgDetail(orgId, cancel);
    co_return co_await std::move(request);
}

QCoro::Task<QList<Repo>> loadRepos(std::shared_ptr<const APIClient> api, QString orgId, CancellationToken cancel)
{
    QCoro::Task<ReposResponse> request = api->fetchRepos(orgId, cancel);
    ReposResponse response = co_await std::move(request);
    co_return response.repos;
}

QCoro::Task<QList<WorkerInfo>> loadWorkers(
    std::shared_ptr<const APIClient> api, QString orgId, CancellationToken cancel)
{
    QCoro::Task<WorkersResponse> request = api->fetchWorkers(orgId, cancel);
    WorkersResponse response = co_await std::move(request);
    co_return response.workers;
}

// Takes no cancellation token, unlike the loaders above, so fetchOrgShell checks its own token
// before it starts a second batch.
QCoro::Task<QMap<QString, QList<Worktree>>> loadWorktrees(std::shared_ptr<const APIClient> api, QStringList repoIds)
{
    QCoro::Task<QMap<QString, QList<Worktree>>> request = fetchWorktreesByRepo(std::move(api), std::move(repoIds));
    co_return co_await std::move(request);
}

// Waits for a shared task's end and drops its outcome.
template <typename T> QCoro::Task<> settleQuietly(SharedTask<T> task)
{
    try {
        co_await task.result();
    } catch (...) { }
}

} // namespace

const std::optional<HomeStatsResponse>& AppModel::homeStats() const
{
    return m_scope->organisation.homeStats();
}

// Detail, repositories and workers must all succeed. Worktrees are asked for by repository id, so
// those of the known repositories are fetched at once and the rest after the repository list has
// arrived.
QCoro::Task<OrgShellLoad> AppModel::fetchOrgShell(
    std::shared_ptr<const APIClient> api, QString orgId, QStringList knownRepoIds, CancellationToken cancel)
{
    // A source of its own lets a failure here stop the sibling requests without cancelling the
    // caller's token, while the caller's cancellation is still passed down.
    CancellationSource children;
    CancellationRegistration forward = cancel.onCancel(nullptr, [children]() mutable { children.cancel(); });
    const CancellationToken token = children.token();

    // All four are started before the first is awaited, so they overlap and the wait is about that
    // of the slowest.
    auto detail = SharedTask<OrgDetailResponse>::start(loadDetail(api, orgId, token));
    auto repos = SharedTask<QList<Repo>>::start(loadRepos(api, orgId, token));
    auto workers = SharedTask<QList<WorkerInfo>>::start(loadWorkers(api, orgId, token));
    auto known = SharedTask<QMap<QString, QList<Worktree>>>::start(loadWorktrees(api, knownRepoIds));

    OrgShellLoad load;
    std::exception_ptr failure;
    try {
        // Awaited in a fixed order, so when both repositories and workers fail, the error of the
        // repositories is the one reported.
        load.detail = co_await detail.result();
        load.repos = co_await repos.result();
        load.workers = co_await workers.result();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The requests still running are cancelled and awaited before the error goes back.
        children.cancel();
        co_await settleQuietly(detail);
        co_await settleQuietly(repos);
        co_await settleQuietly(workers);
        co_await settleQuietly(known);
        std::rethrow_exception(failure);
    }

    QMap<QString, QList<Worktree>> byRepo;
    try {
        byRepo = co_await known.result();
    } catch (...) {
        // A failed first batch is made good by the second.
        byRepo.clear();
    }
    // With known ids A and B and fetched repositories B and C, only C is missing and is asked for
    // now. The worktrees of A are left out below, since that loop follows the fetched
    // repositories. After a failed first batch every fetched repository is missing.
    QStringList missing;
    for (const Repo& repo : std::as_const(load.repos)) {
        if (!byRepo.contains(repo.id))
            missing << repo.id;
    }
    if (!missing.isEmpty()) {
        // This batch has no fallback: its failure fails the whole load.
        token.throwIfCancelled();
        QCoro::Task<QMap<QString, QList<Worktree>>> second = loadWorktrees(api, missing);
        const QMap<QString, QList<Worktree>> more = co_await std::move(second);
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            byRepo.insert(it.key(), it.value());
    }
    for (const Repo& repo : std::as_const(load.repos)) {
        const auto it = byRepo.constFind(repo.id);
        if (it != byRepo.cend())
            load.worktrees.append(*it);
    }
    // The list was built repository by repository, so it needs one sort across all of them.
    sortWorktreesNewestFirst(load.worktrees);
    co_return load;
}

// Switches to an organisation from scratch. Returns true only when the shell was loaded and
// applied; false covers both a failure and a load that was superseded. A given prefetch must be
// for the same organisation, which is not compared here: loadSession drops one that does not
// match.
QCoro::Task<bool> AppModel::selectOrg(
    Org org, std::optional<quint64> givenEpoch, std::shared_ptr<OrgShellPrefetch> prefetch)
{
    const QPointer<AppModel> self(this);
    OrganisationArea& organisation = m_scope->organisation;
    if (!organisation.selectedOrg() || organisation.selectedOrg()->id != org.id)
        m_areas->closeWorkspaceBrowsers(this);

    if (m_isDemo) {
        m_areas->seedDemoState(this);
        Org picked = org;
        // Searched after the seeding, so the list's own copy is selected; an id that is not in it
        // keeps the caller's value.
        for (const Org& seeded : m_scope->organisation.orgs()) {
            if (seeded.id == org.id) {
                picked = seeded;
                break;
            }
        }
        m_scope->organisation.selectedOrg.set(picked);
        m_scope->worktrees.selectedWorktree.set(std::nullopt);
        scheduleNavigationRecord();
        m_scope->chats.selectedChat.set(std::nullopt);
        scheduleNavigationRecord();
        clearParkedDrafts();
        navigationHistory().clear();
        co_return true;
    }

    const quint64 epoch = givenEpoch.value_or(m_epochBox->read());
    // A stale caller stops here, before the connections and lists of the present session are
    // touched.
    if (m_epochBox->read() != epoch)
        co_return false;

    // Epoch and organisation id cannot tell two loads of the same organisation apart. The newest
    // load overwrites this id, and an older one finds the mismatch after its fetch.
    const QUuid requestId = QUuid::createUuid();
    organisation.orgRequestID = requestId;
    m_areas->resetAssistant(this);

    // Retire the connections of the organisation being left; nobody waits for them.
    std::shared_ptr<RealtimeConnection> retired = std::move(organisation.realtime);
    organisation.realtime.reset();
    m_scope->session.connection.set(ConnectionState::connecting);
    // Copied out and cleared before the stops begin, so a terminal opened from now on is not among
    // those being stopped.
    QList<std::shared_ptr<DirectTerminalConnection>> transports = m_scope->terminals.directTerminals.values();
    m_scope->terminals.directTerminals.clear();
    m_areas->clearPendingTerminalFrames(this);
    m_areas->resetTerminalSessions(this);
    // The lambda captures nothing. Its parameters live in the coroutine's frame and keep the
    // connections alive until they have stopped, after this method has moved on.
    runDetached(
        [](std::shared_ptr<RealtimeConnection> client,
            QList<std::shared_ptr<DirectTerminalConnection>> directs) -> QCoro::Task<> {
            if (client)
                co_await client->stop();
            for (const auto& transport : directs)
                co_await transport->stop();
        }(std::move(retired), std::move(transports)),
        "retired connections");

    bool wipeCache = false;
    if (m_defaults->value(defaults_keys::eventCacheOrg).toString() != org.id) {
        m_areas->clearChatState(this);
        // Without an open cache the key can name the new organisation at once, unless the cache is
        // degraded, in which case the key stays as it was. With an open cache the old history has
        // to be wiped first.
        if (!m_eventCache) {
            if (!m_cacheDegraded)
                m_defaults->setValue(defaults_keys::eventCacheOrg, org.id);
        } else {
            wipeCache = true;
        }
    }

    organisation.selectedOrg.set(org);
    // Wipe the other organisation's history once the new one is selected: the
    // key follows when it is gone, and until then the cache stays out of use.
    if (wipeCache)
        requestEventCacheWipe();
    // loadSession reads this key as its candidate when no shell was restored.
    m_defaults->setValue(defaults_keys::selectedOrg, org.id);
    navigationHistory().clear();

    m_scope->worktrees.selectedWorktree.set(std::nullopt);
    scheduleNavigationRecord();
    m_scope->chats.selectedChat.set(std::nullopt);
    scheduleNavigationRecord();
    clearParkedDrafts();
    clearSnapshotState();

    // Emptied before the fetch, so that records of the previous organisation do not appear under
    // the new one while it loads. worktreesLoaded goes back to false to keep an empty list apart
    // from one not loaded yet.
    organisation.orgDetail.set(std::nullopt);
    organisation.homeStats.set(std::nullopt);
    organisation.repos.set({});
    organisation.workers.set({});
    m_scope->worktrees.worktrees.set({});
    m_scope->worktrees.worktreesLoaded.set(false);
    m_scope->chats.chatsByWorktree.set({});
    m_scope->chats.participantIdsByWorktree.set({});
    m_scope->chats.presenceByChat.set({});

    // The counter and the three maps have to be reset together. A leftover entry of 40 would beat
    // a start revision of 0 and make an old record look newer than a fetched one.
    organisation.realtimeRevision = 0;
    organisation.worktreeRevisions.clear();
    organisation.workerRevisions.clear();
    organisation.repoRevisions.clear();

    cancelOrgRefreshTasks();
    organisation.restoredShellOrgId.reset();
    organisation.workspaceFreshness.set(WorkspaceFreshness::live);
    closeLocalWorkerSessions();
    m_areas->clearChatState(this);

    OrgShellLoad load;
    std::exception_ptr failure;
    try {
        if (prefetch) {
            load = co_await prefetch->task.result();
        } else {
            // No repository ids are known after the clearing above, so all worktrees come with the
            // second batch.
            QCoro::Task<OrgShellLoad> fetch = fetchOrgShell(m_api, org.id, {});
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
    OrganisationArea& current = m_scope->organisation;
    // The user may have chosen another organisation, or the session may have ended, during the
    // fetch. The newer load then owns the lists, and this result is thrown away.
    if (m_epochBox->read() != epoch || current.orgRequestID != requestId || !current.selectedOrg()
        || current.selectedOrg()->id != org.id)
        co_return false;

    // The lists were emptied above and the realtime connection is opened only below, so they are
    // set outright, without the revision merge that refreshOrgShell needs.
    current.orgDetail.set(load.detail);
    current.repos.set(load.repos);
    current.workers.set(load.workers);
    m_scope->worktrees.worktrees.set(load.worktrees);
    if (!m_scope->worktrees.worktreesLoaded())
        m_scope->worktrees.worktreesLoaded.set(true);
    current.workspaceFreshness.set(WorkspaceFreshness::live);
    current.listsFreshAt = m_clock->nowMilliseconds();
    scheduleShellSave();

    QCoro::Task<> connect = connectRealtime(org.id);
    co_await std::move(connect);
    if (!self)
        co_return false;
    // Runs detached and checks epoch and organisation itself before it writes, so neither is
    // compared again here.
    startHomeStatsTask(org.id, epoch);
    QCoro::Task<> push = registerPushDevice();
    co_await std::move(push);
    co_return true;
}

// Brings the selected organisation up to date without clearing it. It refuses an organisation that
// is not selected, since the merge below would mix two organisations' records.
QCoro::Task<bool> AppModel::refreshOrgShell(Org org, quint64 epoch, std::shared_ptr<OrgShellPrefetch> prefetch)
{
    const QPointer<AppModel> self(this);
    if (m_epochBox->read() != epoch)
        co_return false;
    OrganisationArea& organisation = m_scope->organisation;
    if (!organisation.selectedOrg() || organisation.selectedOrg()->id != org.id)
        co_return false;
    const QUuid requestId = QUuid::createUuid();
    organisation.orgRequestID = requestId;
    organisation.workspaceFreshness.set(WorkspaceFreshness::synchronizing);
    // Taken before the fetch begins: a record with a higher revision changed while the request was
    // under way, and the answer may not include that change.
    const quint64 startRevision = organisation.realtimeRevision;

    OrgShellLoad load;
    std::exception_ptr failure;
    try {
        if (prefetch) {
            load = co_await prefetch->task.result();
        } else {
            // The repositories already held let their worktrees be fetched alongside the other
            // lists, instead of in a second round.
            QStringList known;
            for (const Repo& repo : organisation.repos())
                known << repo.id;
            QCoro::Task<OrgShellLoad> fetch = fetchOrgShell(m_api, org.id, known);
            load = co_await std::move(fetch);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        QCoro::Task<bool> failed = applyShellFailure(failure, epoch, requestId, org.id);
        // Marked as cached only when the failure was applied. If a newer load superseded this one,
        // the freshness is for that load to set.
        if (co_await std::move(failed) && self)
            m_scope->organisation.workspaceFreshness.set(WorkspaceFreshness::cached);
        co_return false;
    }
    OrganisationArea& current = m_scope->organisation;
    if (m_epochBox->read() != epoch || current.orgRequestID != requestId || !current.selectedOrg()
        || current.selectedOrg()->id != org.id)
        co_return false;

    if (current.selectedOrg() != org)
        current.selectedOrg.set(org);
    current.orgDetail.set(load.detail);
    // Each list is merged against the same start revision, so changes made during the fetch
    // survive in all three.
    applyRepos(load.repos, startRevision);
    applyWorkers(load.workers, startRevision);
    applyWorktrees(load.worktrees, startRevision);
    if (!m_scope->worktrees.worktreesLoaded())
        m_scope->worktrees.worktreesLoaded.set(true);
    current.restoredShellOrgId.reset();
    current.workspaceFreshness.set(WorkspaceFreshness::live);
    current.listsFreshAt = m_clock->nowMilliseconds();
    scheduleShellSave();

    QCoro::Task<> connect = connectRealtime(org.id);
    co_await std::move(connect);
    if (!self)
        co_return false;
    startHomeStatsTask(org.id, epoch);

    WorktreesState& worktrees = m_scope->worktrees;
    // The selection holds a copy of the worktree, so it is looked up again by id in the merged
    // list. One that is gone or archived is deselected along with its chat and snapshot.
    if (const std::optional<Worktree> selected = worktrees.selectedWorktree()) {
        std::optional<Worktree> fresh;
        for (const Worktree& worktree : worktrees.worktrees()) {
            if (worktree.id == selected->id) {
                fresh = worktree;
                break;
            }
        }
        if (fresh && fresh->status != WorktreeStatus::archived) {
            // Selected afresh: the chat on screen loads what it missed and
            // subscribes on the new realtime client, which follows nothing yet.
            startReselectWorktree(*fresh);
        } else {
            worktrees.selectedWorktree.set(std::nullopt);
            scheduleNavigationRecord();
            m_scope->chats.selectedChat.set(std::nullopt);
            scheduleNavigationRecord();
            worktrees.snapshot.set(std::nullopt);
        }
    }
    QCoro::Task<> push = registerPushDevice();
    co_await std::move(push);
    co_return true;
}

// The failure of a shell load counts only while its session, its request id
// and its organisation are all still current: a superseded load's failure is
// dropped, so it can neither show an old notice nor take a newer connection
// offline. Returns whether the failure was applied.
QCoro::Task<bool> AppModel::applyShellFailure(std::exception_ptr error, quint64 epoch, QUuid requestId, QString orgId)
{
    const QPointer<AppModel> self(this);
    // Asked twice, because ending the session involves a wait during which another load can take
    // over.
    const auto superseded = [&] {
        const OrganisationArea& organisation = m_scope->organisation;
        return m_epochBox->read() != epoch || organisation.orgRequestID != requestId || !organisation.selectedOrg()
            || organisation.selectedOrg()->id != orgId;
    };
    if (superseded() || isCancellationError(error))
        co_return false;
    QCoro::Task<bool> unauthorized = endSessionIfUnauthorized(error, epoch);
    // The order counts: the wait comes first, then self, and only then superseded, which reads
    // members and needs a living model. A session that was ended shows no notice here.
    if (co_await std::move(unauthorized) || !self || superseded())
        co_return false;
    m_signIn->notice.set(AppNotice::make(localizedDescription(error)));
    // loadSession reads this state after a false result: offline means that the load failed and a
    // retry is owed, anything else that it was superseded.
    m_scope->session.connection.set(ConnectionState::offline);
    co_return true;
}

void AppModel::startHomeStatsTask(const QString& orgId, quint64 epoch)
{
    // Everything needed is passed as a parameter, so the running coroutine holds no reference to
    // the lambda or to the caller's strings.
    runDetached(
        [](QPointer<AppModel> model, std::shared_ptr<const APIClient> api, QString orgId,
            quint64 epoch) -> QCoro::Task<> {
            HomeStatsResponse stats;
            try {
                QCoro::Task<HomeStatsResponse> request = api->fetchHomeStats(orgId);
                stats = co_await std::move(request);
            } catch (...) {
                co_return; // the statistics stay as they were
            }
            // The answer may arrive after a sign-out or a switch of organisation, and must not be
            // shown for the wrong one.
            if (!model || model->epochBox()->read() != epoch || !model->selectedOrg()
                || model->selectedOrg()->id != orgId)
                co_return;
            ModelAccess::organisation(*model).homeStats.set(stats);
        }(QPointer<AppModel>(this), m_api, orgId, epoch),
        "home statistics");
}

// ---- revision-guarded lists ---------------------------------------------------------

void AppModel::bumpRevision(const QString& id, RevisionList list)
{
    OrganisationArea& organisation = m_scope->organisation;
    // One counter serves all three lists, so a single number taken before a fetch is enough to
    // compare any record with. It is raised before use, so the first change after a reset gets 1
    // and a start revision of 0 lies below it.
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

namespace {

// A record without an entry counts as not newer. With a start revision of 7, an entry of 7 gives
// false, because the change came before the fetch, and 8 gives true.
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

// Keeps the fetched order. With local A, B and C, fetched B and D, a start revision of 7 and
// entries of 8 for B and 9 for C, the result is the local B, the fetched D, then C; A is dropped.
void AppModel::applyRepos(const QList<Repo>& fetched, quint64 startRevision)
{
    OrganisationArea& organisation = m_scope->organisation;
    const QList<Repo>& current = organisation.repos();
    // An unmoved counter means that no revision was given out during the fetch, so the answer can
    // replace the list whole.
    if (organisation.realtimeRevision == startRevision) {
        if (current != fetched)
            organisation.repos.set(fetched);
        return;
    }
    QHash<QString, Repo> byId;
    for (const Repo& repo : current) {
        // Should an id occur twice, the first record stands for it.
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
    // A repository missing from the answer is kept only if it changed during the fetch; otherwise
    // the service no longer lists it.
    for (const Repo& repo : current) {
        if (!fetchedIds.contains(repo.id) && newerThan(organisation.repoRevisions, repo.id, startRevision))
            merged.append(repo);
    }
    if (merged != current)
        organisation.repos.set(merged);
}

// Works on the list in place, unlike applyRepos: known workers keep their position and new ones go
// to the end.
void AppModel::applyWorkers(const QList<WorkerInfo>& fetched, quint64 startRevision)
{
    OrganisationArea& organisation = m_scope->organisation;
    if (organisation.realtimeRevision == startRevision) {
        if (organisation.workers() != fetched)
            organisation.workers.set(fetched);
        return;
    }
    const QSet<QString> fetchedIds = idsOf(fetched);
    QList<WorkerInfo> workers = organisation.workers();
    workers.removeIf([&](const WorkerInfo& worker) {
        return !fetchedIds.contains(worker.id) && !newerThan(organisation.workerRevisions, worker.id, startRevision);
    });
    organisation.workers.set(workers);
    for (const WorkerInfo& worker : fetched) {
        // Skips a worker whose revision rose during the fetch, whether it was changed or removed
        // locally, so the older answer neither overwrites it nor brings it back.
        if (newerThan(organisation.workerRevisions, worker.id, startRevision))
            continue;
        // Read again on every turn, because the turn before may have stored a changed list.
        QList<WorkerInfo> next = organisation.workers();
        const auto it = std::find_if(
            next.begin(), next.end(), [&](const WorkerInfo& candidate) { return candidate.id == worker.id; });
        if (it == next.end()) {
            next.append(worker);
        } else if (*it != worker) {
            *it = worker;
        } else {
            // An identical worker leaves the stored list alone, so nothing is set for it.
            continue;
        }
        organisation.workers.set(next);
    }
}

// Follows the same rule as applyWorkers, but leaves adding and replacing to upsertWorktree.
void AppModel::applyWorktrees(const QList<Worktree>& fetched, quint64 startRevision)
{
    OrganisationArea& organisation = m_scope->organisation;
    WorktreesState& area = m_scope->worktrees;
    if (organisation.realtimeRevision == startRevision) {
        if (area.worktrees() != fetched)
            area.worktrees.set(fetched);
        return;
    }
    const QSet<QString> fetchedIds = idsOf(fetched);
    QList<Worktree> worktrees = area.worktrees();
    worktrees.removeIf([&](const Worktree& worktree) {
        return !fetchedIds.contains(worktree.id)
            && !newerThan(organisation.worktreeRevisions, worktree.id, startRevision);
    });
    // Stored before the loop, so that the upserts start from a list without the dropped worktrees
    // and are not overwritten by it.
    area.worktrees.set(worktrees);
    for (const Worktree& worktree : fetched) {
        if (!newerThan(organisation.worktreeRevisions, worktree.id, startRevision))
            upsertWorktree(worktree);
    }
}

} // namespace zelmor
