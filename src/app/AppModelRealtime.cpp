// The realtime connection of the selected organisation: its start, the
// states it reports and the dispatch of its frames.

#include "app/AppModel.h"
#include "app/DeviceProofSession.h"
#include "app/ModelAccess.h"
#include "app/WorktreesModelHooks.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/Clock.h"
#include "networking/APIClient.h"
#include "networking/RealtimeClient.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace zelmor {

namespace {

// Connects the selected organisation to its realtime socket and routes what arrives.
// connectRealtime stops the previous client, then creates and starts a new one whose callbacks
// pass states to handleRealtimeState and frames to handleRealtimeFrame, together with the epoch
// and organisation they were made for; both handlers drop whatever no longer matches. Frames lead
// on to chat, presence, terminal or organisation handling, and recovery frames start a refetch.
// The listsFreshAt time and the chatRecoveries map are shared state that spares needless
// refetches.
Q_LOGGING_CATEGORY(realtimeModelLog, "zelmor.realtime.model")

// Lists applied this recently need no reconciliation when the protocol is ready.
constexpr qint64 listFreshnessMilliseconds = 5'000;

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
    // Reached only by a value outside the enum, which counts as offline.
    return ConnectionState::offline;
}

// Recovers a chat's history, then once more while requests were merged into
// the run under way, so a burst of recovery requests for one chat costs two
// refetches at most.
QCoro::Task<> runChatRecovery(
    QPointer<AppModel> model, std::shared_ptr<ModelAreas> areas, quint64 epoch, QString chatId, QString reason)
{
    // An entry in chatRecoveries means that a run is under way. Its value is empty while nothing
    // more is wanted, or holds the reason of the latest request merged in. If b and c arrive
    // during the run for a, c replaces b and one more run follows, with c as its reason.
    for (;;) {
        try {
            QCoro::Task<> recover = areas->recoverChatHistory(model.data(), chatId, reason);
            co_await std::move(recover);
        } catch (const std::exception& error) {
            // A failure is logged and the loop goes on to the bookkeeping below. Leaving here
            // would keep the entry, and later requests for the chat would be merged into a run
            // that no longer exists.
            qCWarning(realtimeModelLog) << "A chat recovery failed:" << error.what();
        }
        if (!model || model->epochBox()->read() != epoch)
            co_return;
        // Looked up anew after every await, since the map may have changed meanwhile. A missing
        // entry means that the recovery state was cleared, which ends the run.
        QMap<QString, std::optional<QString>>& recoveries = ModelAccess::chats(*model).chatRecoveries;
        const auto entry = recoveries.find(chatId);
        if (entry == recoveries.end())
            co_return;
        if (!entry.value()) {
            recoveries.erase(entry);
            co_return;
        }
        // Takes the waiting reason and leaves the entry empty, so requests during the next pass
        // can be noted again.
        reason = *std::exchange(entry.value(), std::nullopt);
    }
}

} // namespace

QCoro::Task<> AppModel::connectRealtime(QString orgId)
{
    const QPointer<AppModel> self(this);
    if (m_isDemo) {
        // The local shared pointer keeps the old client alive until its stop has finished, even if
        // the scope lets go of it.
        if (const std::shared_ptr<RealtimeConnection> leftover = m_scope->realtime.client) {
            co_await leftover->stop();
            if (!self)
                co_return;
        }
        m_scope->realtime.client.reset();
        m_scope->session.connection.set(ConnectionState::connected);
        co_return;
    }
    // Read before the old client is stopped. If the epoch moves on during that wait, the check
    // below ends this call and no client is made for the old epoch.
    const quint64 epoch = m_epochBox->read();
    if (const std::shared_ptr<RealtimeConnection> previous = m_scope->realtime.client) {
        co_await previous->stop();
        if (!self)
            co_return;
    }
    if (m_epochBox->read() != epoch)
        co_return;
    const std::optional<QUrl> socketURL = RealtimeClient::organisationSocketURL(m_api->websocketURL(), orgId);
    if (!socketURL)
        co_return;

    RealtimeClient::Options options;
    options.socketURL = *socketURL;
    // Captures the token box and not a token, so each request for one gets the token valid at that
    // time.
    options.tokenProvider = [box = m_tokenBox]() { return box->read(); };
    options.deviceProof = m_deviceProofs->deviceProof();
    // The callbacks hold the model weakly and carry the epoch and the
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
    // Stored before the start, so the client is already in place when its first callback runs.
    m_scope->realtime.client = client;
    client->start();
}

QCoro::Task<> AppModel::handleRealtimeState(ConnectionState state, quint64 epoch, QString orgId)
{
    if (m_epochBox->read() != epoch)
        co_return;
    const std::optional<Org>& selected = orgHooks().selectedOrg();
    if (!selected || selected->id != orgId)
        co_return;
    if (m_scope->session.connection() != state)
        m_scope->session.connection.set(state);
    if (state == ConnectionState::connected) {
        QCoro::Task<> attach = m_areas->reattachTerminals(this);
        co_await std::move(attach);
        co_return;
    }
    // Presence is known only through a live connection, so any other state empties it.
    if (!chatsHooks().presenceByChat().isEmpty())
        chatsHooks().setPresenceByChat({});
    // A first connection attempt leaves the terminals as they are; only reconnecting and offline
    // go on to detach them.
    if (state == ConnectionState::connecting)
        co_return;
    // Updates may be missed while the connection is down, so the lists no longer count as fresh
    // and the next protocol-ready frame reconciles them.
    if (state == ConnectionState::reconnecting)
        m_scope->realtime.listsFreshAt.reset();
    m_areas->clearPendingTerminalFrames(this);
    m_areas->detachTerminals(this);
}

// Presence is kept only for the selected chat and the subscribed assistant chats. Users reported
// for another chat are not stored, and an entry left from when it was shown is removed.
void AppModel::applyPresence(const QList<PresenceUser>& users, const QString& chatId)
{
    ChatsState& chats = m_scope->chats;
    const bool shown = (chats.selectedChat() && chats.selectedChat()->id == chatId)
        || chats.subscribedAssistantChatIds.contains(chatId);
    QMap<QString, QList<PresenceUser>> presence = chatsHooks().presenceByChat();
    if (!shown) {
        if (presence.remove(chatId) > 0)
            chatsHooks().setPresenceByChat(presence);
        return;
    }
    const auto it = presence.constFind(chatId);
    if (it != presence.cend() && *it == users)
        return;
    presence.insert(chatId, users);
    chatsHooks().setPresenceByChat(presence);
}

QCoro::Task<> AppModel::handleRealtimeFrame(RealtimeFrame frame, quint64 epoch, QString orgId)
{
    if (m_isDemo || m_epochBox->read() != epoch)
        co_return;
    const std::optional<Org>& selected = orgHooks().selectedOrg();
    if (!selected || selected->id != orgId)
        co_return;
    const QPointer<AppModel> self(this);

    using Case = RealtimeFrame::Case;
    switch (frame.frameCase()) {
    case Case::protocolReady: {
        ChatsState& chats = m_scope->chats;
        // A copy, so adding the selected chat does not subscribe it as an assistant chat.
        QSet<QString> replay = chats.subscribedAssistantChatIds;
        if (chats.selectedChat())
            replay.insert(chats.selectedChat()->id);
        for (const QString& chatId : std::as_const(replay)) {
            // The mark stays until the chat's presence frame arrives, which takes it off below.
            chats.replayingChats.insert(chatId);
            if (m_areas->forgetProvisional(this, chatId))
                m_areas->scheduleTranscriptFold(this, chatId);
        }
        const std::optional<qint64> freshAt = m_scope->realtime.listsFreshAt;
        // With lists applied at 10,000 ms, a frame at 14,000 skips the reconciliation, while one
        // at 15,000 runs it, as the difference must be under 5,000.
        if (freshAt && m_clock->nowMilliseconds() - *freshAt < listFreshnessMilliseconds)
            co_return;
        // While no worktrees are loaded, the handler waits for the lists but not for the open
        // worktree's refresh. Once they are there, the whole reconciliation runs in the
        // background.
        if (!m_scope->worktrees.worktreesLoaded()) {
            QCoro::Task<> reconcile = reconcileOrgState(epoch, std::nullopt, true);
            co_await std::move(reconcile);
        } else {
            runDetached(
                [](QPointer<AppModel> model, quint64 epoch) -> QCoro::Task<> {
                    if (!model)
                        co_return;
                    QCoro::Task<> reconcile = model->reconcileOrgState(epoch, std::nullopt, false);
                    co_await std::move(reconcile);
                }(self, epoch),
                "protocol-ready reconciliation");
        }
        co_return;
    }
    case Case::upgradeRequired: {
        const auto* upgrade = frame.get<RealtimeFrame::UpgradeRequired>();
        m_scope->session.connection.set(ConnectionState::offline);
        m_signIn->notice.set(
            AppNotice::make(QStringLiteral("Zelmor must be updated before it can reconnect. ") + upgrade->message
                + QStringLiteral(" Server generation: ") + upgrade->serverGeneration + QStringLiteral(".")));
        co_return;
    }
    case Case::chatEvents: {
        const auto* batch = frame.get<RealtimeFrame::ChatEvents>();
        EventBatchContext context;
        if (batch->replay) {
            const qint64 contiguous = m_scope->chats.contiguousSeqByChat.value(batch->chatId, 0);
            const ChatEventsCoverage& coverage = batch->replay->coverage;
            // The server's gap counts only if events are really missing here. With events up to 40
            // held, a replay from 41 joins on and leaves no gap; one from 50 sets gapFrom to 50. A
            // chat without a count starts at 0, so a replay from 1 joins on too.
            if (batch->replay->hasGapBefore && contiguous + 1 < coverage.fromSeq)
                context.gapFrom = coverage.fromSeq;
            if (m_areas->forgetProvisional(this, batch->chatId))
                m_areas->scheduleTranscriptFold(this, batch->chatId);
            context.coverage = coverage;
        }
        // Only a batch that applyEventBatch accepted is persisted, with the same context, so the
        // stored events follow the transcript in memory.
        if (m_areas->applyEventBatch(this, batch->chatId, batch->events, context))
            m_areas->persistChatEvents(this, batch->chatId, batch->events, context);
        co_return;
    }
    case Case::presence: {
        const auto* presence = frame.get<RealtimeFrame::Presence>();
        m_scope->chats.replayingChats.remove(presence->chatId);
        applyPresence(presence->users, presence->chatId);
        co_return;
    }
    case Case::orgUpdate: {
        RealtimeOrgUpdate update = frame.get<RealtimeFrame::OrgUpdate>()->update;
        // The snapshot of a public update refreshes in the background, one run per worktree.
        if (const auto* snapshot = update.get<RealtimeOrgUpdate::SnapshotUpdated>()) {
            updateWorktreeDiffStat(snapshot->worktreeId, snapshot->snapshotId, snapshot->diffStat);
            m_areaRegistry.get<WorktreesModelHooks>().scheduleSnapshotRefresh(snapshot->worktreeId, epoch);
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
            [](QPointer<AppModel> model, quint64 epoch, QString reason) -> QCoro::Task<> {
                if (!model)
                    co_return;
                QCoro::Task<> reconcile = model->reconcileOrgState(epoch, reason, false);
                co_await std::move(reconcile);
            }(self, epoch, frame.get<RealtimeFrame::OrgRecoveryRequired>()->reason),
            "organisation recovery");
        co_return;
    }
    case Case::terminalCapabilities: {
        const bool lifecycleV2 = frame.get<RealtimeFrame::TerminalCapabilities>()->lifecycleV2;
        // Kept because later worker and worktree updates in applyOrgUpdate pass the same flag when
        // they refresh the transports.
        m_scope->terminals.serverTerminalV2 = lifecycleV2;
        QCoro::Task<> refresh = m_areas->refreshDirectTransports(this, lifecycleV2);
        co_await std::move(refresh);
        co_return;
    }
    case Case::recoveryRequired: {
        const auto* recovery = frame.get<RealtimeFrame::RecoveryRequired>();
        std::optional<QString> chatId = recovery->chatId;
        // A request without a chat is taken for the selected one; if there is none either, the
        // whole organisation is reconciled.
        if (!chatId && m_scope->chats.selectedChat())
            chatId = m_scope->chats.selectedChat()->id;
        if (chatId) {
            // A request for a chat already recovering is merged into that run.
            QMap<QString, std::optional<QString>>& recoveries = m_scope->chats.chatRecoveries;
            if (const auto running = recoveries.find(*chatId); running != recoveries.end()) {
                running.value() = recovery->reason;
                co_return;
            }
            // The entry must exist before the run starts, because the run ends when it finds none,
            // and a second request could not be merged.
            recoveries.insert(*chatId, std::nullopt);
            runDetached(runChatRecovery(self, m_areas, epoch, *chatId, recovery->reason), "chat recovery");
        } else {
            QCoro::Task<> reconcile = reconcileOrgState(epoch, recovery->reason, false);
            co_await std::move(reconcile);
        }
        co_return;
    }
    case Case::error: {
        const auto* error = frame.get<RealtimeFrame::Error>();
        // This code asks whether access still holds, so it leads to a probe and shows no notice.
        if (error->code == QStringLiteral("socket_auth_check")) {
            QCoro::Task<> verify = verifyOrgAccess(epoch);
            co_await std::move(verify);
            co_return;
        }
        // Codes without the terminal prefix become a notice, and only while connected. Errors with
        // that prefix, or with no code at all, fail the terminals being opened.
        if (error->code && !error->code->startsWith(QStringLiteral("terminal_"))) {
            if (m_scope->session.connection() == ConnectionState::connected)
                m_signIn->notice.set(AppNotice::make(error->message + QStringLiteral(" (") + *error->code + u')'));
            co_return;
        }
        QCoro::Task<> fail = m_areas->failOpeningTerminals(this, error->message);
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
        QCoro::Task<> terminal = m_areas->handleTerminalFrame(this, std::move(frame));
        co_await std::move(terminal);
        co_return;
    }
    }
}

} // namespace zelmor
