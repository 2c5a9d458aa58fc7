// Organisation updates from the realtime connection, the reconciliation of
// the lists after updates may have been lost, and the refreshes updates start.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "app/ModelListOrdering.h"
#include "app/OrgShellFetch.h"
#include "app/TerminalModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "core/DefaultsStore.h"
#include "networking/APIClient.h"
#include "networking/APIError.h"
#include "networking/RealtimeClient.h"
#include "networking/SessionEpochBox.h"

#include <QPointer>

namespace zelmor {

namespace {

// Keeps the model's organisation, worker, repository, worktree and chat lists in step with the
// server. applyOrgUpdate handles one update per call: most cases edit a list in place, an access
// change starts a new epoch and selects the organisation again, and a reconcile request goes to
// reconcileOrgState, which refetches the lists and then the open worktree. Fetches here run while
// the selection can change, so after each one the code checks the model, the epoch and the
// organisation before it writes. Edits to workers, repositories and worktrees bump a realtime
// revision, which reconcileOrgState reads before its fetch and hands to the list merges.
const QString accessRevisionPrefix = QStringLiteral("ZelmorAccessRevision.");
const QString assistantWorkspaceKind = QStringLiteral("assistant-workspace");

// Reads the selection anew on each call, so it can be asked again after a suspension. Having no
// selection counts as false.
bool isSelectedOrg(const AppModel& model, const QString& orgId)
{
    const std::optional<Org>& selected = model.area<OrganisationModelHooks>().selectedOrg();
    return selected && selected->id == orgId;
}

} // namespace

// The update is taken by value because the coroutine must own it across its awaits; the cases hold
// references into that copy. The epoch is not compared here: callers check it first, and it is
// passed on to the follow-up work, which checks it again after its own requests.
QCoro::Task<> AppModel::applyOrgUpdate(RealtimeOrgUpdate update, quint64 epoch)
{
    const QPointer<AppModel> self(this);
    OrganisationModelHooks& organisation = orgHooks();
    using Case = RealtimeOrgUpdate::Case;

    // The direct transports depend on the selected worktree's worker.
    const auto checkSelectedWorker = [this, self](QString workerId) -> QCoro::Task<> {
        // Only the worker that runs the selected worktree matters. With the selected worktree on
        // w1, an update for w2 ends here without a refresh.
        const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
        if (!selected || selected->workerId != workerId)
            co_return;
        QCoro::Task<> refresh = m_areas->refreshDirectTransports(this, m_scope->terminals.serverTerminalV2);
        co_await std::move(refresh);
    };

    switch (update.updateCase()) {
    case Case::workerUpdated: {
        const WorkerInfo& worker = update.get<RealtimeOrgUpdate::WorkerUpdated>()->worker;
        QList<WorkerInfo> workers = organisation.workers();
        const auto it = std::find_if(
            workers.begin(), workers.end(), [&](const WorkerInfo& candidate) { return candidate.id == worker.id; });
        // An unknown worker is appended and a changed one is replaced in place, so its position in
        // the list stays. An equal record leaves the list and its revision alone, yet the
        // transport check below still runs for it.
        if (it == workers.end() || *it != worker) {
            if (it == workers.end())
                workers.append(worker);
            else
                *it = worker;
            organisation.setWorkers(workers);
            orgHooks().bumpRevision(worker.id, OrganisationModelHooks::RevisionList::workers);
        }
        co_await checkSelectedWorker(worker.id);
        co_return;
    }
    case Case::workerRemoved: {
        const QString workerId = update.get<RealtimeOrgUpdate::WorkerRemoved>()->workerId;
        // The removal gets its revision whether or not the list holds the worker, so it is on
        // record for a reconciliation whose fetch started earlier.
        orgHooks().bumpRevision(workerId, OrganisationModelHooks::RevisionList::workers);
        QList<WorkerInfo> workers = organisation.workers();
        workers.removeIf([&](const WorkerInfo& worker) { return worker.id == workerId; });
        organisation.setWorkers(workers);
        co_await checkSelectedWorker(workerId);
        co_return;
    }
    case Case::workerStatus: {
        const auto* status = update.get<RealtimeOrgUpdate::WorkerStatusChanged>();
        QList<WorkerInfo> workers = organisation.workers();
        const auto it = std::find_if(workers.begin(), workers.end(),
            [&](const WorkerInfo& candidate) { return candidate.id == status->workerId; });
        // A status for a worker the list does not hold creates no entry, though the selected
        // worktree's transports are still checked for that worker id.
        if (it != workers.end()) {
            if (it->status != status->status) {
                it->status = status->status;
                organisation.setWorkers(workers);
                orgHooks().bumpRevision(status->workerId, OrganisationModelHooks::RevisionList::workers);
            }
            if (status->capabilities && it->capabilities != status->capabilities) {
                it->capabilities = status->capabilities;
                organisation.setWorkers(workers);
                orgHooks().bumpRevision(status->workerId, OrganisationModelHooks::RevisionList::workers);
            }
        }
        co_await checkSelectedWorker(status->workerId);
        co_return;
    }
    case Case::repoUpdated: {
        const Repo& repo = update.get<RealtimeOrgUpdate::RepoUpdated>()->repo;
        QList<Repo> repos = organisation.repos();
        const auto it
            = std::find_if(repos.begin(), repos.end(), [&](const Repo& candidate) { return candidate.id == repo.id; });
        // An equal record ends here, before the list is set and the revision bumped, so a repeated
        // update has no effect.
        if (it != repos.end() && *it == repo)
            co_return;
        if (it == repos.end())
            repos.append(repo);
        else
            *it = repo;
        organisation.setRepos(repos);
        orgHooks().bumpRevision(repo.id, OrganisationModelHooks::RevisionList::repos);
        co_return;
    }
    case Case::accessVersion: {
        if (!organisation.selectedOrg())
            co_return;
        // The last seen revision is kept per organisation in the defaults, so it is still known
        // after a restart.
        const QString key = accessRevisionPrefix + organisation.selectedOrg()->id;
        const qint64 revision = update.get<RealtimeOrgUpdate::AccessVersion>()->revision;
        const QVariant stored = m_defaults->value(key);
        bool storedIsInteger = false;
        qint64 storedRevision = 0;
        // The type is tested first because QVariant also converts text such as "7" to a number. A
        // missing value or one of another type leaves storedIsInteger false and therefore counts
        // as a change.
        if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Int
            || stored.typeId() == QMetaType::ULongLong || stored.typeId() == QMetaType::UInt) {
            storedRevision = stored.toLongLong(&storedIsInteger);
        }
        // The new revision is stored before the access change is applied, so meeting the same
        // number again after the reselection does not start another one. With 7 stored, a 7 does
        // nothing; an 8 is written and then reselects the organisation; a second 8 does nothing.
        // The test is for inequality, so a lower number counts as a change too.
        m_defaults->setValue(key, revision);
        if (storedIsInteger && storedRevision == revision)
            co_return;
        // Going back through this method gives a changed revision and an explicit access change
        // the same path.
        QCoro::Task<> changed = applyOrgUpdate(RealtimeOrgUpdate { RealtimeOrgUpdate::AccessChanged {} }, epoch);
        co_await std::move(changed);
        co_return;
    }
    case Case::accessChanged: {
        if (!organisation.selectedOrg())
            co_return;
        // A copy, since the selection it is read from can change while the reselection below is
        // awaited.
        const Org org = *organisation.selectedOrg();
        // A new epoch retires every answer, follow-up and realtime callback of the old one.
        const quint64 newEpoch = m_epochBox->advance();
        // Browsers, cached terminals and chat state held under the old access are dropped before
        // selectOrg runs with the new epoch. Reselecting first would leave the two mixed.
        m_areas->closeWorkspaceBrowsers(this);
        if (TerminalModelHooks* terminals = areaRegistry().find<TerminalModelHooks>()) {
            QStringList worktreeIds;
            for (const Worktree& worktree : m_scope->worktrees.worktrees())
                worktreeIds.append(worktree.id);
            terminals->forgetCachedTerminals(worktreeIds);
        }
        m_areas->clearChatState(this);
        if (m_eventCache) {
            // The cache is a parameter and not a capture: the lambda is a temporary, and a
            // coroutine reads captures through the lambda object, which is gone after the first
            // suspension. Parameters are copied into the coroutine frame, so the shared pointer
            // also keeps the cache alive until the wipe ends, even if the model goes first.
            runDetached(
                [](std::shared_ptr<ModelEventCache> cache) -> QCoro::Task<> {
                    QCoro::Task<> erase = cache->eraseAll();
                    co_await std::move(erase);
                }(m_eventCache),
                "event cache wipe");
        }
        QCoro::Task<bool> reselect = orgHooks().selectOrg(org, newEpoch);
        co_await std::move(reselect);
        co_return;
    }
    case Case::chatUpdated: {
        const Chat stored = chatsHooks().upsertChat(update.get<RealtimeOrgUpdate::ChatUpdated>()->chat, false);
        ChatsState& chats = m_scope->chats;
        // The comparison uses the record upsertChat returned, not the one received, so the
        // selected chat matches what the lists now hold. The navigation record is scheduled only
        // when the selected chat really changed.
        if (chats.selectedChat() && chats.selectedChat()->id == stored.id && !(*chats.selectedChat() == stored)) {
            chats.selectedChat.set(stored);
            scheduleNavigationRecord();
        }
        co_return;
    }
    case Case::chatParticipants: {
        const auto* participants = update.get<RealtimeOrgUpdate::ChatParticipants>();
        chatsHooks().applyChatParticipants(
            participants->participantIds, participants->chatId, participants->worktreeId);
        co_return;
    }
    case Case::worktreeUpdated: {
        const Worktree& worktree = update.get<RealtimeOrgUpdate::WorktreeUpdated>()->worktree;
        // Assistant workspaces are turned away before the revision and the list are touched, so
        // this update never adds them to the worktrees.
        if (worktree.source && worktree.source->kind == assistantWorkspaceKind)
            co_return;
        orgHooks().bumpRevision(worktree.id, OrganisationModelHooks::RevisionList::worktrees);
        m_areaRegistry.get<WorktreesModelHooks>().upsertWorktree(worktree);
        // An archived worktree is still upserted, so its new status reaches the list; only then is
        // its workspace cleared, and the transport check is skipped.
        if (worktree.status == WorktreeStatus::archived) {
            m_areas->clearWorktreeWorkspace(this, worktree.id);
            co_return;
        }
        const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
        if (selected && selected->id == worktree.id) {
            // Runs detached so that the update does not wait for the transports. The run is not
            // tied to the model's life, which is why it gets a weak pointer and tests it before
            // use.
            runDetached(
                [](QPointer<AppModel> model) -> QCoro::Task<> {
                    if (!model)
                        co_return;
                    QCoro::Task<> refresh = model->areas().refreshDirectTransports(
                        model, ModelAccess::terminals(*model).serverTerminalV2);
                    co_await std::move(refresh);
                }(self),
                "direct transport check");
        }
        co_return;
    }
    case Case::worktreeRemoved: {
        const QString worktreeId = update.get<RealtimeOrgUpdate::WorktreeRemoved>()->worktreeId;
        orgHooks().bumpRevision(worktreeId, OrganisationModelHooks::RevisionList::worktrees);
        m_areaRegistry.get<WorktreesModelHooks>().removeWorktreeEntry(worktreeId);
        QMap<QString, QList<Chat>> chats = chatsHooks().chatsByWorktree();
        // QMap::remove returns the number of entries it took out, so the map is set again only if
        // the worktree had chats. The participants below follow the same rule.
        if (chats.remove(worktreeId) > 0)
            chatsHooks().setChatsByWorktree(chats);
        QMap<QString, QStringList> participants = chatsHooks().participantIdsByWorktree();
        if (participants.remove(worktreeId) > 0)
            chatsHooks().setParticipantIdsByWorktree(participants);
        // The removed worktree's snapshot summary goes, and its snapshot refresh stops.
        m_areaRegistry.get<WorktreesModelHooks>().cancelSnapshotRefresh(worktreeId);
        // Clearing the summary comes after the cancellation; the other way round, a refresh still
        // under way could store a summary again for a worktree that is gone.
        m_areaRegistry.get<WorktreesModelHooks>().storeSnapshotSummary(std::nullopt, worktreeId);
        const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
        if (selected && selected->id == worktreeId)
            m_areas->clearWorktreeWorkspace(this, worktreeId);
        co_return;
    }
    case Case::snapshotUpdated: {
        const auto* snapshot = update.get<RealtimeOrgUpdate::SnapshotUpdated>();
        // The diff figures come with the update and are shown at once; the summary is fetched only
        // when it needs a refresh. Snapshot updates from private frames arrive here, while
        // handleRealtimeFrame takes those of public frames out beforehand and schedules their
        // refresh instead.
        updateWorktreeDiffStat(snapshot->worktreeId, snapshot->snapshotId, snapshot->diffStat);
        if (!m_areaRegistry.get<WorktreesModelHooks>().snapshotUpdateNeedsRefresh(snapshot->worktreeId))
            co_return;
        QCoro::Task<> refresh
            = m_areaRegistry.get<WorktreesModelHooks>().applySnapshotUpdate(snapshot->worktreeId, epoch);
        co_await std::move(refresh);
        co_return;
    }
    case Case::pullRequestUpdated: {
        const auto* pullRequest = update.get<RealtimeOrgUpdate::PullRequestUpdated>();
        m_areaRegistry.get<WorktreesModelHooks>().applyPullRequestUpdate(
            pullRequest->worktreeId, pullRequest->pullRequest, pullRequest->status, epoch);
        co_return;
    }
    case Case::reconcileRequired: {
        QCoro::Task<> reconcile
            = reconcileOrgState(epoch, update.get<RealtimeOrgUpdate::ReconcileRequired>()->reason, false);
        co_await std::move(reconcile);
        co_return;
    }
    case Case::orgDetailChanged:
        scheduleOrgDetailRefresh(epoch);
        co_return;
    case Case::githubUpdated:
        m_areas->scheduleGitHubRefresh(this, epoch);
        co_return;
    // These two change nothing in the model. They are listed, and the switch has no default, so
    // that a compiler can report a case added to the enum later.
    case Case::jobUpdated:
    case Case::scopeHidden:
        co_return;
    }
}

// The list and the selection hold separate copies of a worktree, so the snapshot id and the
// figures are written to both.
void AppModel::updateWorktreeDiffStat(const QString& worktreeId, const QString& snapshotId, const DiffStat& diffStat)
{
    WorktreesState& area = m_scope->worktrees;
    QList<Worktree> worktrees = area.worktrees();
    const auto it = std::find_if(
        worktrees.begin(), worktrees.end(), [&](const Worktree& worktree) { return worktree.id == worktreeId; });
    // An unknown worktree, or one that already has both values, ends the call before a revision is
    // bumped or a list is set.
    if (it == worktrees.end() || (it->snapshotId == snapshotId && it->diffStat == diffStat))
        return;
    orgHooks().bumpRevision(worktreeId, OrganisationModelHooks::RevisionList::worktrees);
    it->snapshotId = snapshotId;
    it->diffStat = diffStat;
    area.worktrees.set(worktrees);
    if (area.selectedWorktree() && area.selectedWorktree()->id == worktreeId) {
        Worktree selected = *area.selectedWorktree();
        selected.snapshotId = snapshotId;
        selected.diffStat = diffStat;
        area.selectedWorktree.set(selected);
    }
}

// Loads the organisation's detail and lists, merges them into the model and then refreshes the
// open worktree. Of overlapping runs only the newest may write the lists. The reason, if given,
// opens the notice shown on failure; deferWorktreeRefresh lets the call return once the lists are
// in.
QCoro::Task<> AppModel::reconcileOrgState(quint64 epoch, std::optional<QString> reason, bool deferWorktreeRefresh)
{
    if (m_isDemo || m_epochBox->read() != epoch || !orgHooks().selectedOrg())
        co_return;
    const QPointer<AppModel> self(this);
    const QString orgId = orgHooks().selectedOrg()->id;
    const QUuid runId = QUuid::createUuid();
    // A later run overwrites this id, so an earlier one whose fetch is still out finds a foreign
    // id when it resumes and gives up.
    m_scope->realtime.reconciliationID = runId;
    // The open worktree and chat are noted before the fetch, so the final refresh knows what was
    // open when the run began, whatever is selected by then.
    const std::optional<QString> worktreeId = m_scope->worktrees.selectedWorktree()
        ? std::optional<QString>(m_scope->worktrees.selectedWorktree()->id)
        : std::nullopt;
    const std::optional<QString> chatId
        = m_scope->chats.selectedChat() ? std::optional<QString>(m_scope->chats.selectedChat()->id) : std::nullopt;
    // Has to be read before the fetch starts: the answer may be older than updates applied while
    // it was on its way, and this number marks where those begin. Read afterwards, it would
    // already include them.
    const quint64 startRevision = orgHooks().realtimeRevision();
    // Reads members through this, so self must be tested before each call, as both uses below do.
    const auto current = [&] {
        return m_epochBox->read() == epoch && m_scope->realtime.reconciliationID == runId
            && isSelectedOrg(*this, orgId);
    };

    OrgShellLoad load;
    std::exception_ptr error;
    try {
        // Detail, repositories and workers at once, then every repository's worktrees.
        QCoro::Task<OrgShellLoad> fetch = fetchOrgShell(m_api, orgId, {});
        load = co_await std::move(fetch);
    } catch (...) {
        // The exception is kept and dealt with after the block, because C++ does not allow
        // co_await inside a catch handler.
        error = std::current_exception();
    }
    if (error) {
        // Cancelled or superseded runs end silently, so an outdated failure shows no notice and
        // forces no reconnect.
        if (!self || !current() || isCancellationError(error))
            co_return;
        // When this yields true, the session's end has been dealt with and no notice is added
        // here.
        QCoro::Task<bool> unauthorized = endSessionIfUnauthorized(error, epoch);
        if (co_await std::move(unauthorized) || !self || m_epochBox->read() != epoch)
            co_return;
        const QString description = localizedDescription(error);
        // A reason goes before the error text with a space between them: "Updates were missed."
        // and "Timed out." become "Updates were missed. Timed out."
        m_signIn->notice.set(AppNotice::make(reason ? *reason + u' ' + description : description));
        // A connection of another type has no forced reconnect and is left alone. On the new
        // connection a protocol-ready frame can start the reconciliation again.
        if (const auto client = std::dynamic_pointer_cast<RealtimeClient>(m_scope->realtime.client))
            client->forceReconnect();
        co_return;
    }
    if (!self || !current())
        co_return;
    OrganisationModelHooks& organisation = orgHooks();
    // The detail is replaced outright, whereas the three lists are merged against startRevision so
    // that newer realtime edits can be told apart.
    organisation.setOrgDetail(load.detail);
    organisation.applyRepos(load.repos, startRevision);
    organisation.applyWorkers(load.workers, startRevision);
    organisation.applyWorktrees(load.worktrees, startRevision);
    // handleRealtimeFrame reads this flag to decide whether to wait for the lists. Setting it only
    // once avoids repeated changes.
    if (!m_scope->worktrees.worktreesLoaded())
        m_scope->worktrees.worktreesLoaded.set(true);
    m_scope->worktrees.sidebarEnrichmentGeneration.set(m_scope->worktrees.sidebarEnrichmentGeneration() + 1);
    scheduleShellSave();

    // A QCoro::Task starts running when it is created, so the refresh is under way in both
    // branches; the flag only decides whether this call waits for its end.
    QCoro::Task<> refresh = m_areas->refreshOpenWorktree(this, epoch, runId, orgId, worktreeId, chatId, reason);
    if (deferWorktreeRefresh)
        runDetached(std::move(refresh), "open worktree refresh");
    else
        co_await std::move(refresh);
}

// Probes access by fetching the organisation's detail and discarding the answer: only success or
// the kind of failure matters. Without a given epoch the current one is used.
QCoro::Task<> AppModel::verifyOrgAccess(std::optional<quint64> givenEpoch)
{
    const quint64 epoch = givenEpoch.value_or(m_epochBox->read());
    if (m_isDemo || !orgHooks().selectedOrg())
        co_return;
    const QString orgId = orgHooks().selectedOrg()->id;
    if (m_epochBox->read() != epoch)
        co_return;
    const QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<OrgDetailResponse> request = m_api->fetchOrgDetail(orgId);
        co_await std::move(request);
        co_return; // access is intact
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_epochBox->read() != epoch || !isSelectedOrg(*this, orgId))
        co_return;
    const std::optional<APIError> apiError = asAPIError(failure);
    // Only 401, 403 and 404 are taken as lost access. A 500 or a failed connection says nothing
    // about access, so it must not throw away the open state.
    if (!apiError || apiError->kind() != APIError::Kind::http
        || (apiError->status() != 401 && apiError->status() != 403 && apiError->status() != 404))
        co_return;
    QCoro::Task<> changed = applyOrgUpdate(RealtimeOrgUpdate { RealtimeOrgUpdate::AccessChanged {} }, epoch);
    co_await std::move(changed);
}

// Starts a background fetch of the detail, which ends in setOrgDetail and replaceOrg. The
// organisation's id is fixed now, so an answer arriving after a switch can be recognised and
// dropped.
void AppModel::scheduleOrgDetailRefresh(quint64 epoch)
{
    OrganisationModelHooks& organisation = orgHooks();
    if (!organisation.selectedOrg())
        return;
    const QString orgId = organisation.selectedOrg()->id;
    const QPointer<AppModel> self(this);
    // Each refresh has a key of its own, so a newer one cancels the older.
    m_scope->realtime.orgDetailRefresh.start(
        ++m_scope->realtime.orgDetailRefreshCount,
        [self, epoch, orgId](CancellationToken cancel) -> QCoro::Task<> {
            if (!self)
                co_return;
            // Holding the client by shared pointer keeps it alive for the request even if the
            // model is destroyed meanwhile.
            const std::shared_ptr<const APIClient> api = self->api();
            std::exception_ptr failure;
            OrgDetailResponse detail;
            try {
                QCoro::Task<OrgDetailResponse> request = api->fetchOrgDetail(orgId, cancel);
                detail = co_await std::move(request);
            } catch (...) {
                failure = std::current_exception();
            }
            // Cancellation is tested again although the request has the token, since a newer
            // refresh can start just after this one was answered. The test comes before the
            // failure branch, so a superseded failure starts no reconciliation.
            if (!self || cancel.isCancelled() || self->epochBox()->read() != epoch || !isSelectedOrg(*self, orgId))
                co_return;
            if (failure) {
                if (isCancellationError(failure))
                    co_return;
                // A failed detail fetch falls back to a full reconciliation, which requests the
                // detail again together with the lists.
                QCoro::Task<> reconcile = self->reconcileOrgState(
                    epoch, QStringLiteral("The organization detail update could not be applied."), false);
                co_await std::move(reconcile);
                co_return;
            }
            self->orgHooks().setOrgDetail(detail);
            self->replaceOrg(detail.org);
        },
        "organisation detail refresh");
}

void AppModel::replaceOrg(const Org& org)
{
    OrganisationModelHooks& organisation = orgHooks();
    // The fresh record keeps the role the selected organisation has now: the
    // record it came in does not speak for the user's role.
    Org copy = org;
    // The role is taken from the selection without comparing ids, so callers must make sure that
    // org is the selected organisation, as the detail refresh does.
    copy.role = organisation.selectedOrg() ? organisation.selectedOrg()->role : std::nullopt;
    QList<Org> orgs = organisation.orgs();
    bool changed = false;
    for (Org& candidate : orgs) {
        // Compared after the role was filled in, so a record that merely arrived without its role
        // does not count as changed.
        if (candidate.id == copy.id && candidate != copy) {
            candidate = copy;
            changed = true;
        }
    }
    if (changed)
        organisation.setOrgs(orgs);
    if (organisation.selectedOrg() && organisation.selectedOrg()->id == copy.id && organisation.selectedOrg() != copy)
        organisation.setSelectedOrg(copy);
}

} // namespace zelmor
