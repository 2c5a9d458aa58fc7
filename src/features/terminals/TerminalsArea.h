#pragma once

#include "app/TerminalModelHooks.h"
#include "features/terminals/CachedTerminalSession.h"
#include "features/terminals/DirectTerminalTransport.h"
#include "features/terminals/TerminalTimers.h"
#include "features/terminals/TerminalWorkspaceSession.h"
#include "features/terminals/TerminalsPorts.h"
#include "models/WorktreeScript.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace zelmor {

class Clock;

// Intervals of the terminal model's timers.
struct TerminalTimings {
    std::chrono::milliseconds ackTrailing { 50 };
    std::chrono::milliseconds legacyOpenTimeout { 15'000 };
    std::chrono::milliseconds persistDebounce { 1'200 };
    std::chrono::milliseconds legacyFlush { 40 };
    std::chrono::milliseconds viewportWait { 1'000 };
    // How long an attachment waits for its answer before it is asked again.
    std::chrono::milliseconds attachTimeout { 10'000 };
    // The pause before a re-attachment that follows another with no output
    // applied in order between them, doubled each time up to the limit.
    std::chrono::milliseconds reattachBackoff { 500 };
    std::chrono::milliseconds reattachBackoffLimit { 30'000 };
};

// The terminals of the selected worktree: their sessions and status
// machine, opening, attaching, input, resizes, detaching and retrying over
// the realtime connection (and the legacy open queue), output applied to the
// surfaces and acknowledged in windows, and the worktree's scripts. Lives on
// the GUI thread.
class TerminalsArea final : public TerminalModelHooks {
    Q_OBJECT
public:
    using Timings = TerminalTimings;

    // Acknowledgement credit granted with every acknowledgement, and the
    // bytes since the last one that send the next at once.
    static constexpr qint64 ackCreditBytes = 262'144;
    static constexpr qint64 ackImmediateBytes = 131'072;
    // Attachments sent for one terminal without an answer before it fails.
    static constexpr int attachAttempts = 3;
    // Numbers of input reserved ahead before a save.
    static constexpr qint64 inputSequenceReservation = 64;
    // Shell sessions a worktree may hold.
    static constexpr int maximumShellSessions = 16;
    // The most a snapshot may total, all its chunks together.
    static constexpr qint64 maximumSnapshotBytes = 8'388'608;
    // Output reaches the terminal in slices of at most this many bytes, so
    // that a large snapshot is never parsed in one go.
    static constexpr qsizetype outputSliceBytes = 65'536;

    // `timers` and `clock` default to the application's own.
    TerminalsArea(std::unique_ptr<TerminalsPorts> ports, std::shared_ptr<TerminalTimers> timers = {},
        const Clock* clock = nullptr, TerminalTimings timings = TerminalTimings());
    ~TerminalsArea() override;

    // ---- state ----
    const QList<TerminalWorkspaceSession*>& terminalSessions() const { return m_session.sessions; }
    std::optional<QUuid> selectedTerminalSessionID() const { return m_session.selectedTerminalSessionID; }
    std::optional<QUuid> selectedWorkspaceTerminalID() const { return m_session.selectedWorkspaceTerminalID; }
    const QMap<QString, WorktreeScriptSet>& scriptsByWorktree() const { return m_session.scriptsByWorktree; }
    qint64 nextTerminalNumber() const { return m_session.nextTerminalNumber; }
    const QList<QUuid>& queuedTerminalSessionIDs() const { return m_session.queuedTerminalSessionIDs; }
    std::optional<QUuid> openingTerminalSessionID() const { return m_session.openingTerminalSessionID; }
    // Whether terminals use the second lifecycle now.
    bool terminalV2Enabled() const;
    ConnectionState connection() const { return m_ports->connection(); }
    bool isDemo() const { return m_ports->isDemo(); }
    std::optional<QString> selectedWorktreeId() const;

    // ---- queries ----
    TerminalWorkspaceSession* session(const QUuid& id) const;
    TerminalWorkspaceSession* selectedTerminalSession() const;
    TerminalWorkspaceSession* selectedWorkspaceTerminal() const;
    QList<TerminalWorkspaceSession*> inspectorTerminalSessions() const;
    QList<TerminalWorkspaceSession*> inspectorScriptSessions() const;
    QList<TerminalWorkspaceSession*> inspectorShellSessions() const;
    QList<TerminalWorkspaceSession*> workspaceTerminalSessions() const;
    WorktreeScriptSet selectedWorktreeScripts() const;
    bool selectedWorktreeIsProvisioning() const;
    bool canOpenShellTerminal() const;
    bool canOpenTerminal() const;
    bool canLaunchAgentTerminal(const QString& providerId) const;
    bool workerSupportsProjectScripts() const;

    // ---- operations ----
    void selectTerminalSession(const QUuid& id);
    QCoro::Task<> openTerminal(int columns, int rows, std::optional<QString> program, bool isWorkspaceTab);
    QCoro::Task<> startTerminalSession(QPointer<TerminalWorkspaceSession> session, int columns, int rows);
    QCoro::Task<> attachTerminal(QPointer<TerminalWorkspaceSession> session);
    QCoro::Task<> selectWorkspaceTerminal(QPointer<TerminalWorkspaceSession> session);
    // Brings a workspace terminal tab to the front (the document and browser
    // tabs give it up); a session that is not a workspace tab is ignored.
    void showWorkspaceTerminal(TerminalWorkspaceSession* session);
    // No terminal tab in front any more.
    void clearWorkspaceTerminalSelection();
    QCoro::Task<> prepareInspectorTerminal(bool openIfNone);
    QCoro::Task<> attachSelectedTerminal();
    void bindTerminalSurface(TerminalWorkspaceSession* session);
    QCoro::Task<> sendTerminalInput(QByteArray bytes, std::optional<QUuid> sessionId);
    QCoro::Task<> resizeTerminal(std::optional<QUuid> sessionId, int columns, int rows);
    QCoro::Task<> interruptTerminal(std::optional<QUuid> sessionId);
    QCoro::Task<> retryTerminal(QUuid sessionId);
    QCoro::Task<> reopenLegacyTerminal(QUuid sessionId);
    void discardTerminalBuffers(const QString& terminalId);
    // `scope`: false the inspector's sessions, true the workspace tabs, none all.
    QCoro::Task<> detachTerminals(std::optional<bool> scope);
    QCoro::Task<> closeTerminalSession(QUuid sessionId);

    // The legacy open queue.
    QCoro::Task<> openNextQueuedTerminal(std::optional<int> columns, std::optional<int> rows);
    QCoro::Task<> finishTerminalOpening();

    // Output and acknowledgements.
    void applyTerminalOutput(
        const QByteArray& data, const QString& terminalId, qint64 sequence, TerminalWorkspaceSession* session);
    void noteRelayedTerminalOutput(
        TerminalWorkspaceSession* session, qint64 incarnation, qint64 sequence, qint64 byteCount);
    void recordTerminalAck(const QString& terminalId, qint64 incarnation, qint64 sequence, qint64 byteCount);
    void sendPendingTerminalAck(const QString& terminalId);
    void removeTerminalAckWindow(const QString& terminalId);
    void resetTerminalAckWindow(const QString& terminalId, qint64 incarnation, qint64 acknowledgedSequence);
    void removeAllTerminalAckWindows();

    // Direct transports: an attached, open terminal of an online worker that
    // offers a usable route talks to it straight, the relay standing by.
    void connectDirectTerminal(TerminalWorkspaceSession* session);
    void reconnectDirectTerminals();
    // The workers' advertised transports may have changed.
    void workerTransportsChanged();
    DirectTerminalTransport* directTerminal(const QString& terminalId) const;
    void relayTerminalInput(const QString& terminalId, const QString& producerId, qint64 sequence, const QString& text);
    void applyDirectTerminalOutput(QPointer<TerminalWorkspaceSession> session, const QString& terminalId,
        qint64 incarnation, qint64 sequence, const QByteArray& data, std::function<void()> applied);
    void replaceDirectTransportWithRelay(QPointer<TerminalWorkspaceSession> session, QString terminalId);
    void reattachTerminalOverRelay(TerminalWorkspaceSession* session);

    // Scripts.
    QCoro::Task<> refreshWorktreeScripts();
    void applyScriptState(const QString& worktreeId, const QList<WorktreeScript>& scripts, const QStringList& problems);
    void syncScriptTerminals(const QString& worktreeId, const QList<WorktreeScript>& scripts);
    QCoro::Task<> toggleWorktreeScript(WorktreeScript script);
    void showScriptTerminal(const WorktreeScript& script);

    // Persistence points: a save 1.2 s after the first request since the
    // last save, or at once.
    void scheduleTerminalPersist();
    void persistTerminalSessions(bool synchronously);
    // How many saves ran (a persistence point the session cache hangs on).
    int persistCount() const { return m_persistCount; }

    // ---- the model's calls ----
    void clearPendingTerminalFrames() override;
    void resetTerminalSessions() override;
    void suspendWorktreeTerminals(const QString& worktreeId) override;
    void restoreWorktreeTerminals(const QString& worktreeId) override;
    void handleTerminalFrame(const RealtimeFrame& frame) override;
    void failOpeningTerminals(const QString& message) override;
    void terminalCapabilitiesChanged() override;
    void realtimeConnected() override;
    void realtimeDisconnected() override;
    void forgetCachedTerminals(const QStringList& worktreeIds) override;
    // The organisation `orgId` was left: the saved terminals of the selected
    // worktree under it go.
    void leaveOrganisationTerminals(const QString& orgId);
    // The session ended: everything of it goes.
    void endSession();
    // The user signed out: their saved terminals and cache keys go too.
    void forgetSignedOutTerminals();

signals:
    void terminalSessionsChanged();
    void selectionChanged();
    // The selected worktree, or its state (provisioning or ready), changed:
    // whether a terminal can be opened may have changed with it.
    void selectedWorktreeChanged();
    void scriptsChanged();
    // A save ran; `synchronously` for the saves input and detaching wait for.
    void persisted(bool synchronously);
    // A worktree's saved terminals were brought back.
    void terminalsRestored(const QString& worktreeId);

private:
    // One terminal's acknowledgement state.
    struct AckWindow {
        qint64 incarnation = 0;
        qint64 lastAckedSequence = -1;
        std::optional<qint64> pendingSequence;
        qint64 bytesSinceAck = 0;
        TerminalTimers::Handle trailing = 0;
    };
    // What a chunk's applied step needs once the chunk is on screen.
    struct AppliedOutput {
        QPointer<TerminalWorkspaceSession> session;
        QString terminalId;
        qint64 incarnation = 0;
        qint64 sequence = 0;
        qint64 byteCount = 0;
        std::function<void()> transportApplied;
    };
    struct PendingTerminalFrame {
        QString terminalId;
        QByteArray data;
        qint64 sequence = 0;
    };
    // A snapshot arriving in chunks: the chunks so far, in order.
    struct PendingTerminalSnapshot {
        qint64 incarnation = 0;
        qint64 sequence = 0;
        qint64 chunkCount = 0;
        QList<QByteArray> chunks;
        qint64 byteCount = 0;
    };
    // Everything of one signed-in session; replaced as a whole when it ends.
    // Per session: the attachment awaiting its answer (its time-out and
    // how many were sent unanswered), and the re-attachments made with
    // no output applied in order since (with the one waiting its turn).
    struct AttachWatch {
        TerminalTimers::Handle timeout = 0;
        int unanswered = 0;
        int reattaches = 0;
        TerminalTimers::Handle delayedReattach = 0;
    };
    struct SessionState {
        QList<TerminalWorkspaceSession*> sessions;
        std::optional<QUuid> selectedTerminalSessionID;
        std::optional<QUuid> selectedWorkspaceTerminalID;
        QMap<QString, WorktreeScriptSet> scriptsByWorktree;
        QHash<QString, qint64> dismissedScriptTerminals;
        std::optional<QString> pendingScriptSelection;
        qint64 nextTerminalNumber = 1;
        QList<QUuid> queuedTerminalSessionIDs;
        std::optional<QUuid> openingTerminalSessionID;
        TerminalTimers::Handle openingTerminalTimeout = 0;
        QHash<QString, AckWindow> terminalAckWindows;
        QList<PendingTerminalFrame> pendingTerminalFrames;
        QHash<QString, PendingTerminalSnapshot> pendingTerminalSnapshots;
        // Sessions whose re-attachment over the relay awaits its answer; at
        // most one is asked for at a time, however much output goes astray.
        QSet<QUuid> reattachingSessions;
        QHash<QUuid, AttachWatch> attachWatches;
        TerminalTimers::Handle terminalFlushTask = 0;
        TerminalTimers::Handle terminalPersistTask = 0;
        // Direct transports by terminal id, at most one each.
        QHash<QString, QPointer<DirectTerminalTransport>> directTerminals;
        QByteArray directTransportFingerprint;
        // What the last refresh of the direct transports found: whether the
        // second lifecycle was usable, and for which descriptors of the
        // selected worktree's worker (either may be absent).
        bool directRefreshEligible = false;
        std::optional<std::pair<std::optional<DirectTransportDescriptor>, std::optional<LoopbackTransportDescriptor>>>
            activeDirectDescriptor;
        // Bumped by every restore and reset, so a load that finishes late
        // applies only while nothing replaced the sessions meanwhile.
        quint64 restoreGeneration = 0;
        // The worktree the demo last gave a shell to (once a visit, so a
        // shell the user closed stays closed while the task is shown).
        std::optional<QString> demoShellWorktreeId;
    };

    TerminalWorkspaceSession* sessionWithTerminal(const QString& terminalId) const;
    TerminalWorkspaceSession* makeSession(
        qint64 number, std::optional<QString> program, bool isWorkspaceTab, TerminalSessionState state);
    void publishSessions(QList<TerminalWorkspaceSession*> sessions);
    void dropSession(TerminalWorkspaceSession* session);
    void setSelectedTerminalSessionID(std::optional<QUuid> id);
    // Brings the workspace terminal tab `id` in front of the other workspace tabs.
    void selectWorkspaceTerminalTab(const QUuid& id);
    void send(const QJsonObject& frame);
    TerminalSessionState freshState(TerminalStatus status) const;
    bool outputStillCurrent(const QPointer<TerminalWorkspaceSession>& session, const QString& terminalId,
        qint64 incarnation, qint64 sequence) const;
    void terminalOutputApplied(QPointer<TerminalWorkspaceSession> session, QString terminalId, qint64 incarnation,
        qint64 sequence, qint64 byteCount, std::function<void()> applied = {});
    void writeAppliedOutput(const QByteArray& data, const QString& terminalId, qint64 sequence,
        TerminalWorkspaceSession* session, std::function<void()> applied);
    // Runs the step on the next turn of the event loop, after the steps
    // queued before it; one queued call serves every chunk of a turn.
    void queueAppliedOutput(AppliedOutput step);
    void runAppliedOutput();
    // Stops and lets go of the terminal's transport, if any.
    void dropDirectTerminal(const QString& terminalId);
    void dropAllDirectTerminals();
    void startTerminalOpenTimeout(const QUuid& sessionId);
    void armAttachTimeout(TerminalWorkspaceSession* session);
    void attachTimedOut(const QUuid& sessionId);
    // Output applied in order, or an answer that ends the watch: the next
    // re-attachment goes at once.
    void settleAttachWatch(const QUuid& sessionId, bool answered);
    void forgetAttachWatch(const QUuid& sessionId);
    void forgetAllAttachWatches();
    void terminalOpenTimedOut(const QUuid& sessionId);
    void flushPendingTerminalFrames();
    void handleLegacyData(const RealtimeFrame::TerminalData& frame);
    void handleOutputChunk(const QString& terminalId, qint64 incarnation, qint64 sequence, const QByteArray& data);
    void handleAttached(const RealtimeFrame::TerminalAttached& frame);
    void handleOpened(const RealtimeFrame::TerminalOpened& frame);
    void handleSnapshotChunk(const RealtimeFrame::TerminalSnapshot& chunk);
    // A whole snapshot in one binary frame.
    void handleBinarySnapshot(const TerminalBinaryFrame& frame);
    // Whether a snapshot of this incarnation and sequence is older than what the session shows.
    static bool snapshotIsStale(const TerminalSessionState& state, qint64 incarnation, qint64 sequence);
    // A fresh screen showing the snapshot, which stands for output up to `sequence`.
    // `noteRelayed`: the snapshot's bytes are counted as relayed here (a
    // chunked one; a binary frame was counted on arrival).
    void applySnapshot(TerminalWorkspaceSession* session, const QString& terminalId, qint64 incarnation,
        qint64 sequence, const QByteArray& snapshot, bool noteRelayed);
    // Writes or queues output in slices of `outputSliceBytes`; true when written now.
    static bool writeInSlices(
        TerminalSurfaceStore* surface, const QByteArray& data, const std::function<void()>& applied);
    void handleV2Exit(const RealtimeFrame::TerminalV2Exit& frame);
    void handleLegacyExit(const RealtimeFrame::TerminalExit& frame);
    void sendLeasedResize(TerminalWorkspaceSession* session, int columns, int rows);
    QCoro::Task<> restoreFromCache(QString worktreeId, QString scope, quint64 generation);
    void applyCachedSessions(const QString& worktreeId, const QList<CachedTerminalSession>& cached);
    // Demo mode: one shell with a short colourful session.
    void showDemoTerminal(const QString& worktreeId);
    // In demo mode: the selected worktree's shell replaces the one of the
    // worktree shown before.
    void followDemoWorktree();
    // Runs a task of this area in the background; its failures stay quiet.
    void spawn(QCoro::Task<> task);

    std::unique_ptr<TerminalsPorts> m_ports;
    std::shared_ptr<TerminalTimers> m_timers;
    const Clock* m_clock;
    Timings m_timings;
    SessionState m_session;
    QList<AppliedOutput> m_appliedOutput;
    bool m_appliedOutputQueued = false;
    int m_persistCount = 0;
};

} // namespace zelmor
