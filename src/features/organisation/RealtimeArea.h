#pragma once

#include "app/RealtimeModelHooks.h"
#include "features/organisation/RealtimePorts.h"
#include "features/organisation/RealtimeState.h"
#include "models/DiffStat.h"
#include "models/PresenceUser.h"
#include "networking/RealtimeOrgUpdate.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// The selected organisation's realtime client: its start and the states it
// reports (published as `connection`), the dispatch of its frames, the
// organisation updates they carry and the reconciliation of the lists after
// updates may have been lost; this computer's push registration for the
// organisation (published as `pushRegistration`); and the window's
// activations, which reconcile the organisation with the service. Lives on
// the GUI thread.
//
// What belongs to the session (the realtime client and the connection it
// reports, what keeps the lists fresh, when an activation last reconciled) is
// one value, replaced whole when the session ends.
class RealtimeArea final : public RealtimeModelHooks {
    Q_OBJECT
public:
    explicit RealtimeArea(RealtimePorts* ports, QObject* parent = nullptr);
    ~RealtimeArea() override;

    // ---- published fields (their signals are the hooks') ----
    const ConnectionState& connection() const override { return m_session->connection; }
    void setConnection(ConnectionState state) override;
    const PushRegistrationState& pushRegistration() const { return m_pushRegistration; }
    void setPushRegistration(const PushRegistrationState& state) override;

    // ---- the session's realtime state ----
    // The session's value, read only; replaced when the session ends, so code
    // that suspends holds it through a QPointer.
    const RealtimeState& realtimeState() const { return *m_session; }
    // Hands over the session's realtime client and leaves none.
    std::shared_ptr<RealtimeConnection> takeClient();
    // Makes `client`, already started, the session's realtime client.
    void useClient(std::shared_ptr<RealtimeConnection> client);
    // The organisation's lists were just fetched whole.
    void markListsFresh();
    // Starts a reconciliation run and returns its id; the results of any
    // earlier run are stale from now on.
    QUuid startReconciliationRun();
    // Whether the server offers the second terminal lifecycle.
    bool serverTerminalV2() const { return m_session->serverTerminalV2; }
    void setServerTerminalV2(bool lifecycleV2);
    // The session's state was replaced with an empty one: the area's goes with it.
    void resetSession() override;

    // ---- the realtime client ----
    // Replaces the realtime client with a started one for `orgId`.
    QCoro::Task<> connectRealtime(QString orgId) override;
    // Stops the session's realtime client, when there is one, and drops it
    // unless the session ended meanwhile.
    QCoro::Task<> stopRealtimeClient() override;
    // What a realtime client reports, with the epoch and organisation it was
    // started for; anything of an older session or another organisation is dropped.
    QCoro::Task<> handleRealtimeState(ConnectionState state, quint64 epoch, QString orgId);
    QCoro::Task<> handleRealtimeFrame(RealtimeFrame frame, quint64 epoch, QString orgId);

    // ---- organisation updates ----
    // Applies one organisation update of the connection started under `epoch`.
    QCoro::Task<> applyOrgUpdate(RealtimeOrgUpdate update, quint64 epoch);
    // Refetches the organisation's lists after updates may have been lost and
    // merges them; a failure shows a notice (led by `reason`) and forces the
    // realtime client to reconnect. Only the newest run applies anything.
    QCoro::Task<> reconcileOrgState(quint64 epoch, std::optional<QString> reason, bool deferWorktreeRefresh) override;
    // Shows or drops the presence of a chat: kept only for the open chat and
    // the subscribed assistant chats.
    void applyPresence(const QList<PresenceUser>& users, const QString& chatId);
    // Checks whether the user still reaches the selected organisation; a
    // refusal (401, 403, 404) is applied as a change of access.
    QCoro::Task<> verifyOrgAccess(std::optional<quint64> epoch = std::nullopt);
    // Refetches the organisation detail; a newer refresh cancels the older,
    // and a failure reconciles the lists.
    void scheduleOrgDetailRefresh(quint64 epoch);
    // Replaces the organisation with that id in the list and the selection.
    void replaceOrg(const Org& org);
    // Stores a listed worktree's latest snapshot and diff statistics, marking
    // it as changed locally; unchanged values or an unlisted id change nothing.
    void updateWorktreeDiffStat(const QString& worktreeId, const QString& snapshotId, const DiffStat& diffStat);
    // Cancels the organisation's refresh tasks (detail, pull-request status).
    void cancelOrgRefreshTasks() override;

    // ---- push ----
    // Registers this computer's push token for the selected organisation and
    // publishes the outcome in `pushRegistration`; only the newest attempt counts.
    QCoro::Task<> registerPushDevice();
    // Records that registering for remote notifications failed, with the reason shown.
    void notePushRegistrationFailure(const QString& message);
    // Keeps a notification's route until the session opens it.
    void holdPushRoute(const QString& orgId, const QString& worktreeId, const QString& chatId);
    // The push token of this computer, as the device-token handler keeps it.
    const std::optional<QString>& deviceToken() const override { return m_deviceToken; }
    void setDeviceToken(std::optional<QString> token) override { m_deviceToken = std::move(token); }
    void savePushCleanupTombstone(const QString& token, const QString& orgId) override;
    void clearPushCleanupTombstone(const std::optional<QString>& token) override;

    // ---- activation ----
    // The window became active: reconnect waiting local worker sessions, move
    // the lifecycle generation on and, in the workspace, flush the push
    // clean-up and reconcile the organisation with the service.
    QCoro::Task<> handleAppActivation();
    // Refetches the selected organisation's lists and applies them while the
    // session, the activation and the organisation are unchanged; skipped
    // when the last one succeeded under 20 seconds ago and realtime is up.
    QCoro::Task<> reconcileOnActivation(qint64 generation, quint64 epoch);
    // The computer woke from sleep: the local worker API is asked again. The
    // area observes `wakeNotification` on the workspace notification centre.
    void handleWake();
    static QString wakeNotification() { return QStringLiteral("zelmorapp.workspace.didWake"); }
    qint64 lifecycleGeneration() const { return m_lifecycleGeneration; }
    bool applicationActive() const { return m_applicationActive; }
    // Moves the lifecycle generation on, as an activation does.
    void advanceLifecycleGeneration() { ++m_lifecycleGeneration; }
    // When an activation of this session last reconciled the lists (ms since the epoch).
    std::optional<qint64> lastActivationReconcileAt() const { return m_session->lastActivationReconcileAt; }
    // An activation's reconciliation applied the lists just now.
    void noteActivationReconciled();

private:
    bool isSelectedOrg(const QString& orgId) const;
    // Recovers a chat's history, then once more while requests were merged
    // into the run under way.
    QCoro::Task<> runChatRecovery(quint64 epoch, QString chatId, QString reason);

    std::unique_ptr<RealtimePorts> m_ports;
    std::unique_ptr<RealtimeState> m_session;
    // Published as `pushRegistration`; outlives the session.
    PushRegistrationState m_pushRegistration;
    std::optional<QString> m_deviceToken;
    // The newest push registration attempt; an older attempt's reply is dropped.
    QUuid m_pushRegistrationID;
    // Moves on with every activation of the window; a reconcile of an earlier activation stops applying.
    qint64 m_lifecycleGeneration = 0;
    bool m_applicationActive = true;
};

// The area over a model (the adapter lives beside it).
std::unique_ptr<RealtimeArea> makeRealtimeArea(AppModel& model);

} // namespace zelmor
