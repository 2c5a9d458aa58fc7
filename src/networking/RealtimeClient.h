#pragma once

#include "core/Cancellation.h"
#include "networking/OrgRevisionTracker.h"
#include "networking/RealtimeConnection.h"
#include "networking/RealtimeFrame.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWebSocket;

namespace zelmor {

class NativeDeviceProofProviding;

// Keeps one organisation's websocket open: opens it with the bearer token and
// the device proof, waits for "protocol.ready", keeps it alive with pings,
// decodes every message, checks organisation revisions and chat sequences,
// and hands each frame and each change of its state to the model's handlers,
// awaiting each before it reads on, so frames arrive strictly in order and a
// slow handler slows the reading instead of interleaving with it. When the
// link fails it reports the failure and reconnects with jittered exponential
// backoff until it is stopped.
//
// All state is confined to the thread the client lives in; every call must
// come from it. Make it with `create` and keep it in a shared pointer: the
// running loop holds it, its timers hold it weakly.
class RealtimeClient final : public QObject,
                             public RealtimeConnection,
                             public std::enable_shared_from_this<RealtimeClient> {
    Q_OBJECT
public:
    enum class State { disconnected, connecting, connected, reconnecting };

    using TokenProvider = std::function<std::optional<QString>()>;
    using FrameHandler = std::function<QCoro::Task<>(RealtimeFrame)>;
    using StateHandler = std::function<QCoro::Task<>(State)>;
    // Milliseconds since 1970.
    using Now = std::function<qint64()>;
    // A double in [0, 1).
    using RandomUnit = std::function<double()>;
    // Waits that many seconds; returns early, without an error, once the token is cancelled.
    using Sleep = std::function<QCoro::Task<>(double seconds, CancellationToken token)>;

    // The fixed intervals of a connection; tests shorten them.
    struct Timings {
        std::chrono::milliseconds negotiationTimeout { 10'000 };
        std::chrono::milliseconds heartbeatInterval { 25'000 };
        std::chrono::milliseconds pingTimeout { 10'000 };
    };

    struct Options {
        // The organisation's address (see `organisationSocketURL`), without
        // the query items each attempt adds.
        QUrl socketURL;
        // The current bearer token; called once per attempt.
        TokenProvider tokenProvider;
        // When present: the device identifier and a proof for each opening request.
        std::shared_ptr<NativeDeviceProofProviding> deviceProof;
        FrameHandler onFrame;
        StateHandler onState;
        Now now; // default: the system clock
        RandomUnit randomUnit; // default: the system's random source
        Sleep sleep; // default: a timer that ends early on cancellation
        Timings timings;
    };

    static constexpr int protocolVersion = 14;
    // Seconds: the cap of the backoff, and how long a negotiated connection
    // must have lasted to reset the series.
    static constexpr double backoffCapSeconds = 30.0;
    static constexpr qint64 backoffResetMilliseconds = 30'000;
    // Nothing heard for this long closes the socket at the next heartbeat.
    static constexpr qint64 silenceLimitMilliseconds = 60'000;
    // Messages read from the socket and not yet handled. Once the inbox holds
    // this many the socket is no longer read, so a peer that sends faster
    // than the model handles is held back by the connection itself.
    static constexpr int inboxCapacity = 64;
    // Bytes the socket buffers ahead of the websocket layer while no larger
    // message is being read; bounds what one read can add to the inbox past
    // its capacity. A larger message raises the limit until it is read whole.
    static constexpr qint64 readBufferBytes = 64 * 1024;
    // The receive loop returns to the event loop after handling this many
    // messages in a row, so a flood never holds the thread.
    static constexpr int messagesBetweenYields = 8;

    static std::shared_ptr<RealtimeClient> create(Options options);
    ~RealtimeClient() override;

    // The websocket address of an organisation: the origin with "https"
    // turned into "wss" (anything else into "ws") and the path
    // "api/ws/org/<id>", the id percent-encoded as one segment. Nothing when
    // the id is empty, "." or "..", or the origin is not https or loopback
    // http.
    static std::optional<QUrl> organisationSocketURL(const QUrl& origin, const QString& orgId);

    // The wait before the next attempt, in seconds: min(2^attempt, 30) times
    // the random unit brought into [0, 1). Computed in doubles.
    static double backoffDelay(int attempt, double randomUnit);

    // Starts the run loop unless one exists. Returns at once.
    void start();
    // Stops for good: cancels the loop and the timers, closes the socket
    // (1001) and reports `disconnected`, even when the client never started.
    QCoro::Task<> stop() override;
    // Stops for good as `stop` does, without reporting `disconnected`; the
    // loop ends, and lets the client go, the next time the event loop runs.
    void stopNow() override;
    // Drops the current connection (1001 "snapshot reconciliation failed");
    // the loop reconnects after the backoff. Nothing once stopped.
    void forceReconnect();

    // Chat subscriptions survive reconnections and are re-sent after each
    // negotiation, in the order they were last asked for. A subscription
    // never moves back.
    void subscribe(const QString& chatId, qint64 afterSeq) override;
    void unsubscribe(const QString& chatId) override;

    void openTerminal(const QString& worktreeId, qint64 cols, qint64 rows);
    void runScript(const QString& worktreeId, const QString& scriptId);
    void stopScript(const QString& worktreeId, const QString& scriptId);
    void sendTerminalInput(const QString& terminalId, const QString& data);
    void resizeTerminal(const QString& terminalId, qint64 cols, qint64 rows);
    void closeTerminal(const QString& terminalId);
    void attachTerminal(const QString& terminalId, qint64 afterSeq, const QString& restore);
    void detachTerminal(const QString& terminalId);
    void closeTerminalV2(const QString& terminalId);
    void resizeTerminalV2(
        const QString& terminalId, const QString& leaseId, qint64 leaseEpoch, qint64 cols, qint64 rows);
    void ackTerminal(const QString& terminalId, qint64 incarnation, qint64 appliedSeq, qint64 creditBytes);
    // Sends one frame as compact JSON text when a socket is open; otherwise,
    // or when it cannot be written, the frame is dropped. Never fails.
    void send(const QJsonObject& frame);

    static DecodedRealtimeFrame decodeFrame(const QByteArray& bytes) { return decodeRealtimeFrame(bytes); }

    const QMap<QString, qint64>& subscriptions() const { return m_subscriptions; }
    std::optional<qint64> orgRevision() const { return m_orgRevision.revision(); }
    bool terminalV2() const { return m_terminalV2; }
    bool isStopped() const { return m_stopped; }
    // Messages read and not yet handled on the current connection.
    int pendingMessageCount() const;

private:
    struct Connection;
    struct Inbound;

    explicit RealtimeClient(Options options);

    QCoro::Task<> run(std::shared_ptr<RealtimeClient> self, CancellationToken token);
    void connectSocket();
    QUrl connectionURL(const std::optional<QString>& clientVersion) const;
    QCoro::Task<> receiveLoop(CancellationToken token);
    QCoro::Task<Inbound> nextMessage(std::shared_ptr<Connection> connection, CancellationToken token);
    // Routes one message; false when the connection must end.
    QCoro::Task<bool> handleMessage(Inbound message, CancellationToken token);
    QCoro::Task<bool> handleFrame(RealtimeFrame frame, QByteArray raw, CancellationToken token);
    // Hands one frame to the model and awaits it; a handler's error is logged and dropped.
    QCoro::Task<> deliver(RealtimeFrame frame);
    QCoro::Task<> heartbeatTick();
    void closeIfNotNegotiated();
    void startNegotiationTimer();
    void cancelNegotiationTimer();
    void startHeartbeat();
    void cancelHeartbeat();
    void endConnection();
    void closeConnection(const std::shared_ptr<Connection>& connection, int code, const QString& reason);
    qint64 now() const { return m_now(); }

    static QCoro::Task<> heartbeatLoop(
        std::weak_ptr<RealtimeClient> client, CancellationToken token, std::chrono::milliseconds interval);

    const QUrl m_socketURL;
    const TokenProvider m_tokenProvider;
    const std::shared_ptr<NativeDeviceProofProviding> m_deviceProof;
    const FrameHandler m_onFrame;
    const StateHandler m_onState;
    const Now m_now;
    const RandomUnit m_randomUnit;
    const Sleep m_sleep;
    const Timings m_timings;

    std::shared_ptr<Connection> m_connection; // the current socket
    std::optional<CancellationSource> m_runner;
    std::optional<CancellationSource> m_heartbeat;
    QTimer* m_negotiationTimer = nullptr;
    bool m_protocolNegotiated = false;
    bool m_terminalV2 = false;
    bool m_reconnectRequested = false;
    OrgRevisionTracker m_orgRevision;
    QMap<QString, qint64> m_subscriptions;
    // The chats of `m_subscriptions`, each once, in the order they were last
    // subscribed: the re-subscription after a negotiation goes out in it.
    QStringList m_subscriptionOrder;
    bool m_stopped = true;
    std::optional<qint64> m_negotiatedAt;
    std::optional<qint64> m_lastInboundAt;
};

} // namespace zelmor
