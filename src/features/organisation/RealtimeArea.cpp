// The realtime connection of the selected organisation: its start, the
// states it reports and the dispatch of its frames; the organisation updates
// they carry, the reconciliation of the lists after updates may have been
// lost, and the refreshes updates start; the registration of this computer's
// push token; and the activation of the window: the reconcile of the
// selected organisation with the service, throttled while realtime is up,
// and the system's wake.

#include "features/organisation/RealtimeArea.h"

#include "app/ChatsModelHooks.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "app/OrgShellFetch.h"
#include "app/OrganisationModelHooks.h"
#include "app/PushCleanupTombstone.h"
#include "core/Cancellation.h"
#include "core/DefaultsStore.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIClient.h"
#include "networking/APIError.h"
#include "networking/RealtimeClient.h"
#include "networking/TokenBox.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace zelmor {

namespace {

// Turns what the realtime socket reports into changes of the published lists, the selected
// worktree and chat and the terminals, and reloads the lists when updates may have been lost.
// connectRealtime builds the client; its callbacks lead to handleRealtimeState and
// handleRealtimeFrame, and organisation updates go on to applyOrgUpdate. Reloads run through
// reconcileOrgState, or through reconcileOnActivation when the window is activated, and merge
// under a revision read before the fetch. The longer coroutines note the epoch and the
// organisation and compare them again after a wait. The connection's own state sits in one
// RealtimeState, which resetSession replaces whole.
Q_LOGGING_CATEGORY(realtimeModelLog, "zelmor.realtime.model")

// Lists applied this recently need no reconciliation when the protocol is ready.
constexpr qint64 listFreshnessMilliseconds = 5'000;

// The organisation's id is appended, so each organisation has an access revision of its own in the
// defaults.
const QString accessRevisionPrefix = QStringLiteral("ZelmorAccessRevision.");
// Worktrees whose source has this kind are passed over by worktreeUpdated, before their revision
// is bumped.
const QString assistantWorkspaceKind = QStringLiteral("assistant-workspace");

// The least time between two reconciles while the realtime connection is up.
constexpr qint64 reconcileInterval = 20'000;

const QString pushPlatform = QStringLiteral("apns-macos");
const QString pushNotConfigured = QStringLiteral("push_not_configured");

ConnectionState connectionStateOf(RealtimeClient::State state)
{
    switch (state) {
    case RealtimeClient::State::disconnected:
        return ConnectionState::offline;
    case RealtimeClient::State::connecting:
        return ConnectionState::connecting;
    case RealtimeClient::State::connected:
        return ConnectionState::connected;
    case RealtimeClient::State::reconnecting:
        return ConnectionState::reconnecting;
    }
    return ConnectionState::offline;
}

} // namespace

RealtimeState::~RealtimeState()
{
    // A destructor cannot await stop(), so the client is ended with stopNow(). This is how
    // resetSession ends the connection of the session it replaces.
    if (client)
        client->stopNow();
}

// m_pushRegistration and m_deviceToken read the defaults through m_ports, so m_ports must stay
// declared before them in the class: members are initialised in the order of declaration. An unset
// preference counts as off, and a device token already in the defaults is taken over.
RealtimeArea::RealtimeArea(RealtimePorts* ports, QObject* parent)
    : RealtimeModelHooks(parent)
    , m_ports(ports)
    , m_session(std::make_unique<RealtimeState>())
    , m_pushRegistration(m_ports->defaults().boolValue(defaults_keys::pushNotificationsEnabled).value_or(false)
              ? PushRegistrationState::of(PushRegistrationState::Kind::waitingForToken)
              : PushRegistrationState::of(PushRegistrationState::Kind::disabled))
    , m_deviceToken(m_ports->defaults().stringValue(defaults_keys::lastAPNsDeviceToken))
{ }

RealtimeArea::~RealtimeArea() = default;

// Replacing the state destroys the old one, which stops its client and turns QPointers to it null;
// a coroutine that still waits can tell from this that its session is gone. The push registration
// is not part of the state and stays.
void RealtimeArea::resetSession()
{
    m_session = std::make_unique<RealtimeState>();
    Q_EMIT connectionChanged();
}

void RealtimeArea::setConnection(ConnectionState state)
{
    m_session->connection = state;
    Q_EMIT connectionChanged();
}

void RealtimeArea::setPushRegistration(const PushRegistrationState& state)
{
    m_pushRegistration = state;
    Q_EMIT pushRegistrationChanged();
}

// ---- the realtime client ------------------------------------------------------------

QCoro::Task<> RealtimeArea::stopRealtimeClient()
{
    // The state is held weakly, because resetSession can destroy it during the wait; the client is
    // held by a shared pointer, so that it outlives stop().
    const QPointer<RealtimeState> session(m_session.get());
    const std::shared_ptr<RealtimeConnection> client = m_session->client;
    if (!client)
        co_return;
    co_await client->stop();
    // A client that a newer session started meanwhile is not ours to drop.
    if (session && session->client == client)
        session->client.reset();
}

// Stops the client in use, waits for it, and only then makes the next one. An epoch that moved
// during that wait ends the call without a new client, as the organisation passed in belongs to
// the earlier session.
QCoro::Task<> RealtimeArea::connectRealtime(QString orgId)
{
    const QPointer<RealtimeArea> self(this);
    if (m_ports->isDemo()) {
        // Demo mode opens no socket: a client left from a real session is stopped, and the state
        // is set to connected by hand.
        if (const std::shared_ptr<RealtimeConnection> leftover = m_session->client) {
            co_await leftover->stop();
            if (!self)
                co_return;
        }
        m_session->client.reset();
        setConnection(ConnectionState::connected);
        co_return;
    }
    const quint64 epoch = m_ports->epoch();
    if (const std::shared_ptr<RealtimeConnection> previous = m_session->client) {
        co_await previous->stop();
        if (!self)
            co_return;
    }
    if (m_ports->epoch() != epoch)
        co_return;
    const std::optional<QUrl> socketURL = RealtimeClient::organisationSocketURL(m_ports->api()->websocketURL(), orgId);
    if (!socketURL)
        co_return;

    RealtimeClient::Options options;
    options.socketURL = *socketURL;
    // Reads the box at each call, so the client gets the token current then and not the one held
    // when it was made.
    options.tokenProvider = [box = m_ports->tokenBox()]() { return box->read(); };
    options.deviceProof = m_ports->deviceProof();
    // The callbacks hold the area weakly and carry the epoch and the
    // organisation of this client, so a retired client needs no unhooking.
    options.onFrame = [self, epoch, orgId](RealtimeFrame frame) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> handling = self->handleRealtimeFrame(std::move(frame), epoch, orgId);
        co_await std::move(handling);
    };
    options.onState = [self, epoch, orgId](RealtimeClient::State state) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> handling = self->handleRealtimeState(connectionStateOf(state), epoch, orgId);
        co_await std::move(handling);
    };
    const std::shared_ptr<RealtimeClient> client = RealtimeClient::create(std::move(options));
    // The client is stored before start(), so a callback that fires at once already finds it in
    // the state.
    useClient(client);
    client->start();
}

// Leaves the state without a client. Its destructor then has nothing to stop, so ending the
// connection becomes the duty of whoever took the pointer.
std::shared_ptr<RealtimeConnection> RealtimeArea::takeClient()
{
    return std::exchange(m_session->client, nullptr);
}

void RealtimeArea::useClient(std::shared_ptr<RealtimeConnection> client)
{
    m_session->client = std::move(client);
}

// Starts the window of listFreshnessMilliseconds in which protocolReady skips its reconciliation;
// a reconnecting state ends it early.
void RealtimeArea::markListsFresh()
{
    m_session->listsFreshAt = m_ports->nowMilliseconds();
}

// A newer run makes the older one fail its current() test in reconcileOrgState, so only the run
// started last may write its lists.
QUuid RealtimeArea::startReconciliationRun()
{
    m_session->reconciliationID = QUuid::createUuid();
    return m_session->reconciliationID;
}

void RealtimeArea::setServerTerminalV2(bool lifecycleV2)
{
    m_session->serverTerminalV2 = lifecycleV2;
}

// Feeds the throttle in reconcileOnActivation, which calls this after a fetch that succeeded; a
// failed fetch leaves the next activation free to try again.
void RealtimeArea::noteActivationReconciled()
{
    m_session->lastActivationReconcileAt = m_ports->nowMilliseconds();
}

// Sorts the states by what they take away. connected reattaches the terminals; the other three
// clear the presence lists, and of these reconnecting and offline also drop the pending terminal
// frames and detach the terminals. connecting stops before that.
QCoro::Task<> RealtimeArea::handleRealtimeState(ConnectionState state, quint64 epoch, QString orgId)
{
    if (m_ports->epoch() != epoch)
        co_return;
    const std::optional<Org> selected = m_ports->selectedOrg();
    if (!selected || selected->id != orgId)
        co_return;
    if (connection() != state)
        setConnection(state);
    if (state == ConnectionState::connected) {
        QCoro::Task<> attach = m_ports->reattachTerminals();
        co_await std::move(attach);
        co_return;
    }
    if (!m_ports->chats().presenceByChat().isEmpty())
        m_ports->chats().setPresenceByChat({});
    if (state == ConnectionState::connecting)
        co_return;
    // Updates may be lost while the socket is down, so the next protocolReady has to reconcile,
    // however recent the lists were, unless they are marked fresh again first.
    if (state == ConnectionState::reconnecting)
        m_session->listsFreshAt.reset();
    m_ports->clearPendingTerminalFrames();
    m_ports->detachTerminals();
}

bool RealtimeArea::isSelectedOrg(const QString& orgId) const
{
    const std::optional<Org> selected = m_ports->selectedOrg();
    return selected && selected->id == orgId;
}

// Keeps presence only for the selected chat and the followed assistant chats. A report for another
// chat removes what was stored for it, so a chat that is no longer shown does not keep an old
// list. Nothing is published when the map would not change.
void RealtimeArea::applyPresence(const QList<PresenceUser>& users, const QString& chatId)
{
    const std::optional<Chat>& selected = m_ports->chats().selectedChat();
    const bool shown = (selected && selected->id == chatId) || m_ports->followedAssistantChatIds().contains(chatId);
    QMap<QString, QList<PresenceUser>> presence = m_ports->chats().presenceByChat();
    if (!shown) {
        if (presence.remove(chatId) > 0)
            m_ports->chats().setPresenceByChat(presence);
        return;
    }
    const auto it = presence.constFind(chatId);
    if (it != presence.cend() && *it == users)
        return;
    presence.insert(chatId, users);
    m_ports->chats().setPresenceByChat(presence);
}

// Recovers a chat's history, then once more while requests were merged into
// the run under way, so a burst of recovery requests for one chat costs two
// refetches at most.
QCoro::Task<> RealtimeArea::runChatRecovery(quint64 epoch, QString chatId, QString reason)
{
    const QPointer<RealtimeArea> self(this);
    for (;;) {
        // A failed run is logged and does not leave the loop, so a request merged meanwhile still
        // gets its run.
        try {
            QCoro::Task<> recover = m_ports->recoverChatHistory(chatId, reason);
            co_await std::move(recover);
        } catch (const std::exception& error) {
            qCWarning(realtimeModelLog) << "A chat recovery failed:" << error.what();
        }
        if (!self || m_ports->epoch() != epoch)
            co_return;
        // An empty answer ends the loop; otherwise the merged request's reason takes the place of
        // the one just used.
        std::optional<QString> merged = m_ports->nextChatRecoveryRun(chatId);
        if (!merged)
            co_return;
        reason = std::move(*merged);
    }
}

// Checks the epoch and the organisation first, so a frame from a client of an earlier session or
// another organisation changes nothing. What is awaited below keeps the task handed to the client
// open, which is why some reloads run detached instead.
QCoro::Task<> RealtimeArea::handleRealtimeFrame(RealtimeFrame frame, quint64 epoch, QString orgId)
{
    if (m_ports->isDemo() || m_ports->epoch() != epoch)
        co_return;
    if (!isSelectedOrg(orgId))
        co_return;
    const QPointer<RealtimeArea> self(this);

    using Case = RealtimeFrame::Case;
    switch (frame.frameCase()) {
    case Case::protocolReady: {
        // A set, because the selected chat can also be a followed assistant chat. The chats in it
        // count as replaying until their presence frame arrives, and a transcript is folded again
        // only if forgetProvisional had something to drop.
        QSet<QString> replay = m_ports->followedAssistantChatIds();
        if (const std::optional<Chat>& selected = m_ports->chats().selectedChat())
            replay.insert(selected->id);
        for (const QString& chatId : std::as_const(replay)) {
            m_ports->setChatReplaying(chatId, true);
            if (m_ports->forgetProvisional(chatId))
                m_ports->scheduleTranscriptFold(chatId);
        }
        // Lists applied just before the connection opened are recent enough: at an age of 4,000 ms
        // the reconciliation is skipped, at 5,000 ms it runs.
        const std::optional<qint64> freshAt = m_session->listsFreshAt;
        if (freshAt && m_ports->nowMilliseconds() - *freshAt < listFreshnessMilliseconds)
            co_return;
        // Without a loaded worktree list the reload is awaited and only the open worktree's
        // refresh is detached. With one, the lists on screen can serve until the detached reload
        // ends.
        if (!m_ports->worktreesArea().worktreesLoaded()) {
            QCoro::Task<> reconcile = reconcileOrgState(epoch, std::nullopt, true);
            co_await std::move(reconcile);
        } else {
            // Passing the area and the epoch as parameters puts them in the coroutine's frame;
            // captures would be gone once the temporary lambda is destroyed.
            runDetached(
                [](QPointer<RealtimeArea> area, quint64 epoch) -> QCoro::Task<> {
                    if (!area)
                        co_return;
                    QCoro::Task<> reconcile = area->reconcileOrgState(epoch, std::nullopt, false);
                    co_await std::move(reconcile);
                }(self, epoch),
                "protocol-ready reconciliation");
        }
        co_return;
    }
    case Case::upgradeRequired: {
        const auto* upgrade = frame.get<RealtimeFrame::UpgradeRequired>();
        setConnection(ConnectionState::offline);
        m_ports->showNotice(QStringLiteral("Zelmor must be updated before it can reconnect. ") + upgrade->message
            + QStringLiteral(" Server generation: ") + upgrade->serverGeneration + QStringLiteral("."));
        co_return;
    }
    case Case::chatEvents: {
        const auto* batch = frame.get<RealtimeFrame::ChatEvents>();
        EventBatchContext context;
        // Only a replay says which range it covers; a live batch goes on with an empty context.
        if (batch->replay) {
            const qint64 contiguous = m_ports->contiguousSeq(batch->chatId);
            const ChatEventsCoverage& coverage = batch->replay->coverage;
            // A gap counts only if the events held do not reach the replay: with 40 held without a
            // break, a replay from 41 joins on, while one from 45 that reports hasGapBefore sets
            // gapFrom to 45.
            if (batch->replay->hasGapBefore && contiguous + 1 < coverage.fromSeq)
                context.gapFrom = coverage.fromSeq;
            if (m_ports->forgetProvisional(batch->chatId))
                m_ports->scheduleTranscriptFold(batch->chatId);
            context.coverage = coverage;
        }
        // Events are persisted only when applyEventBatch returns true, and with the same context,
        // so the saved history gets the same coverage and gap as the events just applied.
        if (m_ports->applyEventBatch(batch->chatId, batch->events, context))
            m_ports->persistChatEvents(batch->chatId, batch->events, context);
        co_return;
    }
    case Case::presence: {
        const auto* presence = frame.get<RealtimeFrame::Presence>();
        m_ports->setChatReplaying(presence->chatId, false);
        applyPresence(presence->users, presence->chatId);
        co_return;
    }
    case Case::orgUpdate: {
        RealtimeOrgUpdate update = frame.get<RealtimeFrame::OrgUpdate>()->update;
        // The snapshot of a public update refreshes in the background, one run per worktree.
        if (const auto* snapshot = update.get<RealtimeOrgUpdate::SnapshotUpdated>()) {
            // The public form shows the new diff stat at once and leaves the snapshot to a
            // scheduled refresh. The same update in an orgPrivateUpdate goes through
            // applyOrgUpdate, where the refresh is awaited.
            updateWorktreeDiffStat(snapshot->worktreeId, snapshot->snapshotId, snapshot->diffStat);
            m_ports->scheduleSnapshotRefresh(snapshot->worktreeId, epoch);
            co_return;
        }
        QCoro::Task<> applying = applyOrgUpdate(std::move(update), epoch);
        co_await std::move(applying);
        co_return;
    }
    case Case::orgPrivateUpdate: {
        RealtimeOrgUpdate update = frame.get<RealtimeFrame::OrgPrivateUpdate>()->update;
        QCoro::Task<> applying = applyOrgUpdate(std::move(update), epoch);
        co_await std::move(applying);
        co_return;
    }
    case Case::orgRecoveryRequired: {
        runDetached(
            [](QPointer<RealtimeArea> area, quint64 epoch, QString reason) -> QCoro::Task<> {
                if (!area)
                    co_return;
                QCoro::Task<> reconcile = area->reconcileOrgState(epoch, reason, false);
                co_await std::move(reconcile);
            }(self, epoch, frame.get<RealtimeFrame::OrgRecoveryRequired>()->reason),
            "organisation recovery");
        co_return;
    }
    case Case::terminalCapabilities: {
        const bool lifecycleV2 = frame.get<RealtimeFrame::TerminalCapabilities>()->lifecycleV2;
        setServerTerminalV2(lifecycleV2);
        QCoro::Task<> refresh = m_ports->refreshDirectTransports(lifecycleV2);
        co_await std::move(refresh);
        co_return;
    }
    case Case::recoveryRequired: {
        const auto* recovery = frame.get<RealtimeFrame::RecoveryRequired>();
        // A recovery without a chat id is taken for the selected chat; with no chat selected
        // either, the organisation's lists are reconciled instead.
        std::optional<QString> chatId = recovery->chatId;
        if (!chatId && m_ports->chats().selectedChat())
            chatId = m_ports->chats().selectedChat()->id;
        if (chatId) {
            // A request for a chat already recovering is merged into that run.
            if (m_ports->joinChatRecovery(*chatId, recovery->reason))
                co_return;
            runDetached(runChatRecovery(epoch, *chatId, recovery->reason), "chat recovery");
        } else {
            QCoro::Task<> reconcile = reconcileOrgState(epoch, recovery->reason, false);
            co_await std::move(reconcile);
        }
        co_return;
    }
    case Case::error: {
        const auto* error = frame.get<RealtimeFrame::Error>();
        // This code alone does not count as lost access: verifyOrgAccess makes a request of its
        // own, and only a refusal there leads to the access change.
        if (error->code == QStringLiteral("socket_auth_check")) {
            QCoro::Task<> verify = verifyOrgAccess(epoch);
            co_await std::move(verify);
            co_return;
        }
        // Errors with a code outside the terminal_ group are shown, and only while connected, so a
        // socket that is reconnecting adds no notices. A terminal_ code, or no code at all, is
        // taken to concern terminals being opened and goes to failOpeningTerminals.
        if (error->code && !error->code->startsWith(QStringLiteral("terminal_"))) {
            if (connection() == ConnectionState::connected)
                m_ports->showNotice(error->message + QStringLiteral(" (") + *error->code + u')');
            co_return;
        }
        QCoro::Task<> fail = m_ports->failOpeningTerminals(error->message);
        co_await std::move(fail);
        co_return;
    }
    case Case::terminalOpened:
    case Case::terminalData:
    case Case::terminalExit:
    case Case::terminalCreated:
    case Case::terminalAttached:
    case Case::terminalSnapshot:
    case Case::terminalV2Data:
    case Case::terminalBinary:
    case Case::terminalV2Exit:
    case Case::terminalClosed:
    case Case::terminalLease:
    case Case::terminalError:
    case Case::scriptState: {
        QCoro::Task<> terminal = m_ports->handleTerminalFrame(std::move(frame));
        co_await std::move(terminal);
        co_return;
    }
    }
}

// ---- organisation updates -------------------------------------------------------------

QCoro::Task<> RealtimeArea::applyOrgUpdate(RealtimeOrgUpdate update, quint64 epoch)
{
    const QPointer<RealtimeArea> self(this);
    OrganisationModelHooks& organisation = m_ports->organisation();
    using Case = RealtimeOrgUpdate::Case;

    // The direct transports depend on the selected worktree's worker.
    const auto checkSelectedWorker = [this](QString workerId) -> QCoro::Task<> {
        const std::optional<Worktree>& selected = m_ports->worktreesArea().selectedWorktree();
        if (!selected || selected->workerId != workerId)
            co_return;
        QCoro::Task<> refresh = m_ports->refreshDirectTransports(m_session->serverTerminalV2);
        co_await std::move(refresh);
    };

    // The worker and repository cases take a copy of the list, change it, publish it and bump the
    // record's revision. The bump tells a fetch under way that its answer for this record is out
    // of date; without it, the merge would put the older record back.
    switch (update.updateCase()) {
    case Case::workerUpdated: {
        const WorkerInfo& worker = update.get<RealtimeOrgUpdate::WorkerUpdated>()->worker;
        QList<WorkerInfo> workers = organisation.workers();
        const auto it = std::find_if(
            workers.begin(), workers.end(), [&](const WorkerInfo& candidate) { return candidate.id == worker.id; });
        // An equal record is not published and its revision is not bumped, so a repeated update
        // cannot hold back a newer fetched record.
        if (it == workers.end() || *it != worker) {
            if (it == workers.end())
                workers.append(worker);
            else
                *it = worker;
            organisation.setWorkers(workers);
            organisation.bumpRevision(worker.id, OrganisationModelHooks::RevisionList::workers);
        }
        co_await checkSelectedWorker(worker.id);
        co_return;
    }
    case Case::workerRemoved: {
        const QString workerId = update.get<RealtimeOrgUpdate::WorkerRemoved>()->workerId;
        // Bumped even if the worker is not in the list: a fetch begun earlier may still carry it,
        // and applyWorkers passes over it because of this revision.
        organisation.bumpRevision(workerId, OrganisationModelHooks::RevisionList::workers);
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
        if (it != workers.end()) {
            if (it->status != status->status) {
                it->status = status->status;
                organisation.setWorkers(workers);
                organisation.bumpRevision(status->workerId, OrganisationModelHooks::RevisionList::workers);
            }
            if (status->capabilities && it->capabilities != status->capabilities) {
                it->capabilities = status->capabilities;
                organisation.setWorkers(workers);
                organisation.bumpRevision(status->workerId, OrganisationModelHooks::RevisionList::workers);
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
        if (it != repos.end() && *it == repo)
            co_return;
        if (it == repos.end())
            repos.append(repo);
        else
            *it = repo;
        organisation.setRepos(repos);
        organisation.bumpRevision(repo.id, OrganisationModelHooks::RevisionList::repos);
        co_return;
    }
    case Case::accessVersion: {
        if (!organisation.selectedOrg())
            co_return;
        const QString key = accessRevisionPrefix + organisation.selectedOrg()->id;
        const qint64 revision = update.get<RealtimeOrgUpdate::AccessVersion>()->revision;
        const QVariant stored = m_ports->defaults().value(key);
        bool storedIsInteger = false;
        qint64 storedRevision = 0;
        // The type is tested because toLongLong would also convert a string or a floating-point
        // number. A stored value of another type, or none at all, counts as a changed revision.
        if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Int
            || stored.typeId() == QMetaType::ULongLong || stored.typeId() == QMetaType::UInt) {
            storedRevision = stored.toLongLong(&storedIsInteger);
        }
        // Saved before the reload, so the same revision reported again on the new connection finds
        // itself stored and starts no second reload.
        m_ports->defaults().setValue(key, revision);
        if (storedIsInteger && storedRevision == revision)
            co_return;
        QCoro::Task<> changed = applyOrgUpdate(RealtimeOrgUpdate { RealtimeOrgUpdate::AccessChanged {} }, epoch);
        co_await std::move(changed);
        co_return;
    }
    case Case::accessChanged: {
        if (!organisation.selectedOrg())
            co_return;
        const Org org = *organisation.selectedOrg();
        // A new epoch retires every answer, follow-up and realtime callback of the old one.
        const quint64 newEpoch = m_ports->advanceEpoch();
        // Browsers are closed here because selectOrg leaves them open for an organisation that is
        // already selected.
        m_ports->closeWorkspaceBrowsers();
        // The ids are collected now, since selectOrg empties the worktree list.
        QStringList worktreeIds;
        for (const Worktree& worktree : m_ports->worktreesArea().worktrees())
            worktreeIds.append(worktree.id);
        m_ports->forgetCachedTerminals(worktreeIds);
        m_ports->clearChatState();
        m_ports->eraseEventCache();
        QCoro::Task<bool> reselect = organisation.selectOrg(org, newEpoch);
        co_await std::move(reselect);
        co_return;
    }
    case Case::chatUpdated: {
        // The selection follows the record upsertChat returns, not the one received. It is set
        // only when it differs, so an equal update adds no navigation record.
        const Chat stored = m_ports->chats().upsertChat(update.get<RealtimeOrgUpdate::ChatUpdated>()->chat, false);
        ChatsModelHooks& chats = m_ports->chats();
        if (chats.selectedChat() && chats.selectedChat()->id == stored.id && !(*chats.selectedChat() == stored)) {
            chats.setSelectedChat(stored);
            m_ports->scheduleNavigationRecord();
        }
        co_return;
    }
    case Case::chatParticipants: {
        const auto* participants = update.get<RealtimeOrgUpdate::ChatParticipants>();
        m_ports->chats().applyChatParticipants(
            participants->participantIds, participants->chatId, participants->worktreeId);
        co_return;
    }
    case Case::worktreeUpdated: {
        const Worktree& worktree = update.get<RealtimeOrgUpdate::WorktreeUpdated>()->worktree;
        if (worktree.source && worktree.source->kind == assistantWorkspaceKind)
            co_return;
        // Bumped without a comparison, unlike workers and repositories, so an update that gets
        // this far outranks a fetch begun before it.
        organisation.bumpRevision(worktree.id, OrganisationModelHooks::RevisionList::worktrees);
        m_ports->upsertWorktree(worktree);
        if (worktree.status == WorktreeStatus::archived) {
            m_ports->clearWorktreeWorkspace(worktree.id);
            co_return;
        }
        const std::optional<Worktree>& selected = m_ports->worktreesArea().selectedWorktree();
        if (selected && selected->id == worktree.id) {
            runDetached(
                [](QPointer<RealtimeArea> area) -> QCoro::Task<> {
                    if (!area)
                        co_return;
                    QCoro::Task<> refresh = area->m_ports->refreshDirectTransports(area->m_session->serverTerminalV2);
                    co_await std::move(refresh);
                }(self),
                "direct transport check");
        }
        co_return;
    }
    case Case::worktreeRemoved: {
        const QString worktreeId = update.get<RealtimeOrgUpdate::WorktreeRemoved>()->worktreeId;
        // The revision stays after the entry is gone, so applyWorktrees does not bring the
        // worktree back from a list whose fetch began before the removal.
        organisation.bumpRevision(worktreeId, OrganisationModelHooks::RevisionList::worktrees);
        m_ports->removeWorktreeEntry(worktreeId);
        ChatsModelHooks& chatLists = m_ports->chats();
        QMap<QString, QList<Chat>> chats = chatLists.chatsByWorktree();
        if (chats.remove(worktreeId) > 0)
            chatLists.setChatsByWorktree(chats);
        QMap<QString, QStringList> participants = chatLists.participantIdsByWorktree();
        if (participants.remove(worktreeId) > 0)
            chatLists.setParticipantIdsByWorktree(participants);
        // The removed worktree's snapshot summary goes, and its snapshot refresh stops.
        m_ports->cancelSnapshotRefresh(worktreeId);
        m_ports->forgetSnapshotSummary(worktreeId);
        const std::optional<Worktree>& selected = m_ports->worktreesArea().selectedWorktree();
        if (selected && selected->id == worktreeId) {
            m_ports->clearWorktreeWorkspace(worktreeId);
        } else {
            // A removed worktree's browser tabs close as an archived one's
            // do, whether or not it was on screen.
            m_ports->closeWorktreeBrowsers(worktreeId);
        }
        co_return;
    }
    case Case::snapshotUpdated: {
        const auto* snapshot = update.get<RealtimeOrgUpdate::SnapshotUpdated>();
        updateWorktreeDiffStat(snapshot->worktreeId, snapshot->snapshotId, snapshot->diffStat);
        // The diff stat is applied either way; only the snapshot itself depends on this answer,
        // and its refresh is awaited here.
        if (!m_ports->snapshotUpdateNeedsRefresh(snapshot->worktreeId))
            co_return;
        QCoro::Task<> refresh = m_ports->applySnapshotUpdate(snapshot->worktreeId, epoch);
        co_await std::move(refresh);
        co_return;
    }
    case Case::pullRequestUpdated: {
        const auto* pullRequest = update.get<RealtimeOrgUpdate::PullRequestUpdated>();
        m_ports->applyPullRequestUpdate(pullRequest->worktreeId, pullRequest->pullRequest, pullRequest->status, epoch);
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
    case Case::jobUpdated:
    case Case::scopeHidden:
        co_return;
    }
}

// Asks first whether the stat changes anything, so a repeated one leaves the revision alone. The
// bump comes before the change, so code that reacts to the change already sees the new revision,
// and a fetch under way cannot put back the older figures.
void RealtimeArea::updateWorktreeDiffStat(
    const QString& worktreeId, const QString& snapshotId, const DiffStat& diffStat)
{
    WorktreesArea& worktrees = m_ports->worktreesArea();
    if (!worktrees.diffStatChangesWorktree(worktreeId, snapshotId, diffStat))
        return;
    m_ports->organisation().bumpRevision(worktreeId, OrganisationModelHooks::RevisionList::worktrees);
    worktrees.applyWorktreeDiffStat(worktreeId, snapshotId, diffStat);
}

// Loads the selected organisation's shell and merges it much as refreshOrgShell does, but guards
// the run with reconciliationID in place of orgRequestID and leaves the freshness alone. The
// worktree and chat selected at the start are noted before the wait and handed to
// refreshOpenWorktree.
QCoro::Task<> RealtimeArea::reconcileOrgState(quint64 epoch, std::optional<QString> reason, bool deferWorktreeRefresh)
{
    if (m_ports->isDemo() || m_ports->epoch() != epoch || !m_ports->selectedOrg())
        co_return;
    const QPointer<RealtimeArea> self(this);
    const QString orgId = m_ports->selectedOrg()->id;
    const QUuid runId = startReconciliationRun();
    const std::optional<QString> worktreeId = m_ports->worktreesArea().selectedWorktree()
        ? std::optional<QString>(m_ports->worktreesArea().selectedWorktree()->id)
        : std::nullopt;
    const std::optional<QString> chatId
        = m_ports->chats().selectedChat() ? std::optional<QString>(m_ports->chats().selectedChat()->id) : std::nullopt;
    // Read before the fetch: with 12 here, a repository bumped to 13 during the wait keeps its
    // local record in applyRepos.
    const quint64 startRevision = m_ports->organisation().realtimeRevision();
    // Reads members through this, so self has to be tested before it is called after a wait.
    const auto current
        = [&] { return m_ports->epoch() == epoch && m_session->reconciliationID == runId && isSelectedOrg(orgId); };

    OrgShellLoad load;
    std::exception_ptr error;
    try {
        // Detail, repositories and workers at once, then every repository's worktrees.
        QCoro::Task<OrgShellLoad> fetch = fetchOrgShell(m_ports->api(), orgId, {});
        load = co_await std::move(fetch);
    } catch (...) {
        // co_await may not stand in a catch block, so the failure is kept and handled below.
        error = std::current_exception();
    }
    if (error) {
        if (!self || !current() || isCancellationError(error))
            co_return;
        QCoro::Task<bool> unauthorized = m_ports->endSessionIfUnauthorized(error, epoch);
        if (co_await std::move(unauthorized) || !self || m_ports->epoch() != epoch)
            co_return;
        const QString description = localizedDescription(error);
        m_ports->showNotice(reason ? *reason + u' ' + description : description);
        // The lists stay as they were. A reconnect leads to another protocolReady, which can start
        // the reconciliation over. The cast is needed because the state holds the client as a
        // RealtimeConnection.
        if (const auto client = std::dynamic_pointer_cast<RealtimeClient>(m_session->client))
            client->forceReconnect();
        co_return;
    }
    if (!self || !current())
        co_return;
    OrganisationModelHooks& organisation = m_ports->organisation();
    organisation.setOrgDetail(load.detail);
    organisation.applyRepos(load.repos, startRevision);
    organisation.applyWorkers(load.workers, startRevision);
    organisation.applyWorktrees(load.worktrees, startRevision);
    m_ports->noteWorktreesListed();
    m_ports->scheduleShellSave();

    // Gets the epoch, the run id and the ids noted before the fetch, so it can tell whether they
    // still hold. Deferred, it runs on its own and the caller returns as soon as the lists are in.
    QCoro::Task<> refresh = m_ports->refreshOpenWorktree(epoch, runId, orgId, worktreeId, chatId, reason);
    if (deferWorktreeRefresh)
        runDetached(std::move(refresh), "open worktree refresh");
    else
        co_await std::move(refresh);
}

// Asks for the organisation's detail only to see whether the request is refused; the answer itself
// is not used. A reply with status 401, 403 or 404 is handled as an access change, which clears
// and reloads the organisation. Other failures, such as a lost network or a 500, prove nothing
// about access and are ignored.
QCoro::Task<> RealtimeArea::verifyOrgAccess(std::optional<quint64> givenEpoch)
{
    const quint64 epoch = givenEpoch.value_or(m_ports->epoch());
    if (m_ports->isDemo() || !m_ports->selectedOrg())
        co_return;
    const QString orgId = m_ports->selectedOrg()->id;
    if (m_ports->epoch() != epoch)
        co_return;
    const QPointer<RealtimeArea> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<OrgDetailResponse> request = m_ports->api()->fetchOrgDetail(orgId);
        co_await std::move(request);
        co_return; // access is intact
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_ports->epoch() != epoch || !isSelectedOrg(orgId))
        co_return;
    const std::optional<APIError> apiError = asAPIError(failure);
    if (!apiError || apiError->kind() != APIError::Kind::http
        || (apiError->status() != 401 && apiError->status() != 403 && apiError->status() != 404))
        co_return;
    QCoro::Task<> changed = applyOrgUpdate(RealtimeOrgUpdate { RealtimeOrgUpdate::AccessChanged {} }, epoch);
    co_await std::move(changed);
}

// In a burst of orgDetailChanged updates only the last refresh is applied: each call cancels the
// one before it, and a cancelled one stops at the check after its wait. If the request itself
// fails, the whole shell is reconciled instead.
void RealtimeArea::scheduleOrgDetailRefresh(quint64 epoch)
{
    const std::optional<Org> selectedOrg = m_ports->selectedOrg();
    if (!selectedOrg)
        return;
    const QString orgId = selectedOrg->id;
    const QPointer<RealtimeArea> self(this);
    RealtimeState& realtime = *m_session;
    // Each refresh has a key of its own, so a newer one cancels the older.
    realtime.orgDetailRefresh.start(
        ++realtime.orgDetailRefreshCount,
        [self, epoch, orgId](CancellationToken cancel) -> QCoro::Task<> {
            if (!self)
                co_return;
            const std::shared_ptr<const APIClient> api = self->m_ports->api();
            std::exception_ptr failure;
            OrgDetailResponse detail;
            try {
                QCoro::Task<OrgDetailResponse> request = api->fetchOrgDetail(orgId, cancel);
                detail = co_await std::move(request);
            } catch (...) {
                failure = std::current_exception();
            }
            // The token is tested as well as the exception, since a request can be cancelled after
            // its answer has already come.
            if (!self || cancel.isCancelled() || self->m_ports->epoch() != epoch || !self->isSelectedOrg(orgId))
                co_return;
            if (failure) {
                if (isCancellationError(failure))
                    co_return;
                QCoro::Task<> reconcile = self->reconcileOrgState(
                    epoch, QStringLiteral("The organization detail update could not be applied."), false);
                co_await std::move(reconcile);
                co_return;
            }
            self->m_ports->organisation().setOrgDetail(detail);
            self->replaceOrg(detail.org);
        },
        "organisation detail refresh");
}

// Writes the record to the list and to the selection, each only when it differs. It has to be
// called for the selected organisation, because the role is taken from there;
// scheduleOrgDetailRefresh checks that just before.
void RealtimeArea::replaceOrg(const Org& org)
{
    OrganisationModelHooks& organisation = m_ports->organisation();
    // The fresh record keeps the role the selected organisation has now: the
    // record it came in does not speak for the user's role.
    Org copy = org;
    copy.role = organisation.selectedOrg() ? organisation.selectedOrg()->role : std::nullopt;
    QList<Org> orgs = organisation.orgs();
    bool changed = false;
    for (Org& candidate : orgs) {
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

void RealtimeArea::cancelOrgRefreshTasks()
{
    m_session->orgDetailRefresh.cancel();
    m_ports->cancelPullRequestStatusRefresh();
}

// ---- push -----------------------------------------------------------------------------

QCoro::Task<> RealtimeArea::registerPushDevice()
{
    if (m_ports->isDemo()) {
        setPushRegistration(PushRegistrationState::of(PushRegistrationState::Kind::disabled));
        co_return;
    }
    const quint64 epoch = m_ports->epoch();
    const QUuid attempt = QUuid::createUuid();
    // Each call that gets this far takes a new id, so of two attempts under way only the later may
    // publish its result.
    m_pushRegistrationID = attempt;
    // Read afresh at each use, since the preference can be switched off while the request is under
    // way.
    const auto enabled = [this] { return m_ports->defaults().value(defaults_keys::pushNotificationsEnabled).toBool(); };
    if (!enabled()) {
        setPushRegistration(PushRegistrationState::of(PushRegistrationState::Kind::disabled));
        co_return;
    }
    const std::optional<QString> deviceToken = m_deviceToken;
    const std::optional<Org> org = m_ports->selectedOrg();
    // A device token alone is not enough: registration also needs a selected organisation and a
    // token in the box. Until all three are there the state waits, and selectOrg and
    // refreshOrgShell ask for the registration again after a load.
    if (!deviceToken || !org || !m_ports->tokenBox()->read()) {
        if (enabled())
            setPushRegistration(PushRegistrationState::of(PushRegistrationState::Kind::waitingForToken));
        co_return;
    }
    setPushRegistration(PushRegistrationState::of(PushRegistrationState::Kind::registering));

    const QPointer<RealtimeArea> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> request = m_ports->api()->registerPushDevice(*deviceToken, pushPlatform, org->id);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_ports->epoch() != epoch || m_pushRegistrationID != attempt || !enabled())
        co_return;
    if (!failure) {
        // The registration names an organisation and a device token, so success counts only if
        // both are still the current ones.
        const std::optional<Org> selected = m_ports->selectedOrg();
        if (!selected || selected->id != org->id || m_deviceToken != deviceToken)
            co_return;
        setPushRegistration(PushRegistrationState::of(PushRegistrationState::Kind::registered));
        // The token is registered again, so a tombstone stored for it must not stay.
        clearPushCleanupTombstone(deviceToken);
        co_return;
    }
    const std::optional<APIError> apiError = asAPIError(failure);
    if (apiError && apiError->kind() == APIError::Kind::http && apiError->code() == pushNotConfigured)
        setPushRegistration(PushRegistrationState::unavailable(apiError->message()));
    else
        setPushRegistration(PushRegistrationState::failed(localizedDescription(failure)));
}

void RealtimeArea::notePushRegistrationFailure(const QString& message)
{
    setPushRegistration(PushRegistrationState::failed(message));
}

void RealtimeArea::savePushCleanupTombstone(const QString& token, const QString& orgId)
{
    m_ports->defaults().setValue(defaults_keys::pushCleanupTombstone, PushCleanupTombstone { token, orgId }.encode());
}

// Removes the tombstone only when its token is the given one. With no token, nothing stored or
// data that decode cannot read, the defaults stay as they are.
void RealtimeArea::clearPushCleanupTombstone(const std::optional<QString>& token)
{
    if (!token)
        return;
    const auto stored = m_ports->defaults().dataValue(defaults_keys::pushCleanupTombstone);
    if (!stored)
        return;
    const auto tombstone = PushCleanupTombstone::decode(*stored);
    if (tombstone && tombstone->token == *token)
        m_ports->defaults().remove(defaults_keys::pushCleanupTombstone);
}

// The route travels as a plain list, so its order of organisation, worktree and chat is part of
// the agreement with whoever reads it.
void RealtimeArea::holdPushRoute(const QString& orgId, const QString& worktreeId, const QString& chatId)
{
    m_ports->holdPushRoute(QStringList { orgId, worktreeId, chatId });
}

// ---- activation -----------------------------------------------------------------------

void RealtimeArea::handleWake()
{
    m_ports->refreshLocalWorkerApi();
}

// Raises the lifecycle generation, so a reconcile begun by an earlier activation fails its
// current() test, and then takes one of two ways: the owed session load, or the tombstone flush
// followed by a reconcile. A phase other than workspace ends it before the flush.
QCoro::Task<> RealtimeArea::handleAppActivation()
{
    if (m_ports->isDemo())
        co_return;
    m_ports->reconnectLocalWorkers();
    const qint64 generation = ++m_lifecycleGeneration;
    m_applicationActive = true;
    const QPointer<RealtimeArea> self(this);
    if (m_ports->sessionLoadOwed()) {
        // The session never loaded (the service could not be reached): the
        // whole load runs now, device proof included, instead of a reconcile.
        // One catch-up at a time: a second activation meanwhile starts none,
        // and a failure owes the load again.
        QCoro::Task<> load = m_ports->runOwedSessionLoad();
        co_await std::move(load);
        co_return;
    }
    if (m_ports->phase() != AppPhase::workspace)
        co_return;

    const quint64 epoch = m_ports->epoch();
    QCoro::Task<> flush = m_ports->flushPushCleanupTombstone(epoch);
    co_await std::move(flush);
    if (!self || m_ports->epoch() != epoch)
        co_return;
    QCoro::Task<> reconcile = reconcileOnActivation(generation, epoch);
    co_await std::move(reconcile);
}

// Loads the lists, merges them under the revision read at the start, then sees to the connection
// and last to the open worktree and chat. The ids of both are noted before the fetch, so a
// selection made during a wait is left alone.
QCoro::Task<> RealtimeArea::reconcileOnActivation(qint64 generation, quint64 epoch)
{
    if (m_ports->isDemo() || m_ports->epoch() != epoch || !m_ports->selectedOrg())
        co_return;
    const QPointer<RealtimeArea> self(this);
    const QString orgId = m_ports->selectedOrg()->id;
    const std::optional<QString> worktreeId = m_ports->worktreesArea().selectedWorktree()
        ? std::optional<QString>(m_ports->worktreesArea().selectedWorktree()->id)
        : std::nullopt;
    const std::optional<QString> chatId
        = m_ports->chats().selectedChat() ? std::optional<QString>(m_ports->chats().selectedChat()->id) : std::nullopt;
    const quint64 revision = m_ports->realtimeRevision();

    const std::optional<qint64>& lastAt = m_session->lastActivationReconcileAt;
    // Four conditions must hold together to skip: a client, a live connection, an earlier
    // reconcile and less than 20,000 ms since it. After 19,999 ms nothing is fetched, after 20,000
    // ms the lists are loaded. While the connection is down no activation is throttled, as updates
    // are not coming in.
    if (m_session->client && connection() == ConnectionState::connected && lastAt
        && m_ports->nowMilliseconds() - *lastAt < reconcileInterval)
        co_return;

    // Everything below applies only to the session, activation and organisation it began in.
    const auto current = [self, epoch, generation, orgId] {
        // Starts with self, so unlike the test in reconcileOrgState this one may be called after
        // the area is gone.
        if (!self || self->m_ports->epoch() != epoch || !self->m_applicationActive
            || self->m_lifecycleGeneration != generation)
            return false;
        const std::optional<Org> selected = self->m_ports->selectedOrg();
        return selected && selected->id == orgId;
    };

    QStringList repoIds;
    for (const Repo& repo : m_ports->repos())
        repoIds.append(repo.id);
    OrgShellLoad lists;
    std::exception_ptr failure;
    QCoro::Task<OrgShellLoad> fetch = m_ports->fetchOrgLists(orgId, repoIds);
    try {
        lists = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (isCancellationError(failure) || m_ports->epoch() != epoch)
            co_return;
        QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
        const bool ended = co_await std::move(ending);
        if (!self || ended || m_ports->epoch() != epoch)
            co_return;
        m_ports->showNotice(localizedDescription(failure));
        co_return;
    }
    if (!current())
        co_return;

    noteActivationReconciled();
    m_ports->applyOrgLists(std::move(lists), revision);
    m_ports->noteWorktreesListed();

    // The realtime connection.
    if (!m_session->client) {
        // Marked before connecting, so the protocolReady frame of the new client can find the
        // lists fresh and need not load them a second time.
        markListsFresh();
        const QPointer<RealtimeState> realtime(m_session.get());
        QCoro::Task<> connecting = m_ports->connectRealtime(orgId);
        co_await std::move(connecting);
        if (!self)
            co_return;
        if (!current()) {
            // The connection made here is given up, in the session it was made for.
            const std::shared_ptr<RealtimeConnection> made
                = realtime ? std::exchange(realtime->client, nullptr) : nullptr;
            if (made) {
                QCoro::Task<> stopping = made->stop();
                co_await std::move(stopping);
            }
            co_return;
        }
        QCoro::Task<> resubscribing = m_ports->resubscribeChats();
        co_await std::move(resubscribing);
        if (!self || !current())
            co_return;
    } else if (connection() != ConnectionState::connected) {
        co_return;
    }

    // The selected worktree and chat, if they are still the ones noted.
    const std::optional<Worktree> selected = m_ports->worktreesArea().selectedWorktree();
    if (!selected || !worktreeId || selected->id != *worktreeId)
        co_return;
    // The selection is held as a record of its own; it is refreshed only when the list now has a
    // different record under the same id.
    for (const Worktree& worktree : m_ports->worktreesArea().worktrees()) {
        if (worktree.id != selected->id)
            continue;
        if (worktree != *selected)
            m_ports->refreshSelectedWorktree(worktree);
        break;
    }
    const std::optional<Chat> selectedChat = m_ports->chats().selectedChat();
    if (!chatId || !selectedChat || selectedChat->id != *chatId)
        co_return;
    // Looks only among the chats of the selected worktree; a chat not listed there keeps the
    // record it has.
    for (const Chat& chat : m_ports->chats().chatsByWorktree().value(selected->id)) {
        if (chat.id != *chatId)
            continue;
        if (chat != *selectedChat)
            m_ports->refreshSelectedChat(chat);
        break;
    }
}

} // namespace zelmor
