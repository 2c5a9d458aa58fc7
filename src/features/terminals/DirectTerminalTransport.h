#pragma once

#include "features/terminals/DirectTerminalFlow.h"
#include "features/terminals/DirectTerminalRoute.h"
#include "features/terminals/TerminalTimers.h"
#include "networking/DeviceRecords.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace zelmor {

class Clock;
class DirectTicketService;

// Intervals of a direct transport's timers.
struct DirectTerminalTimings {
    std::chrono::milliseconds handshakeTimeout { 10'000 };
    std::chrono::milliseconds ackTrailing { 50 };
    std::chrono::milliseconds revocationCap { 5'000 };
    // The shortest spell between two reconnects without delay.
    std::chrono::milliseconds immediateReconnectFloor { 5'000 };
};

// One terminal's output and input over a websocket straight to its worker,
// opened with a ticket the service issues for that worker, worktree and
// terminal. Whenever anything about the direct channel goes wrong the
// terminal's input goes back to the realtime relay, without losing or
// repeating a keystroke, and a new attempt follows after a backoff. Lives on
// the GUI thread. Tickets, input and output are never logged.
class DirectTerminalTransport final : public QObject {
    Q_OBJECT
public:
    enum class State { connecting, direct, relay, stopped };

    // Sends one input through the realtime relay.
    using RelayInput = std::function<void(qint64 sequence, const QString& data)>;
    // Hands one output chunk to the model; it calls `applied` once the
    // chunk is on screen (or recognised as shown already).
    using OnOutput = std::function<void(qint64 sequence, const QByteArray& data, std::function<void()> applied)>;

    using Timings = DirectTerminalTimings;

    static constexpr qint64 creditBytes = 262'144;
    static constexpr qsizetype maximumOutputCharacters = 350'000;

    DirectTerminalTransport(std::shared_ptr<DirectTicketService> tickets, DirectTerminalRoute route, QString workerId,
        QString worktreeId, QString terminalId, qint64 incarnation, QString producerId, RelayInput relayInput,
        OnOutput onOutput, std::shared_ptr<TerminalTimers> timers, const Clock* clock, Timings timings = Timings());
    ~DirectTerminalTransport() override;

    // Begins an attempt: ticket, socket, hello.
    QCoro::Task<> start();
    // Final: pending input goes to the relay, a held ticket is revoked, the
    // socket closes with 1000.
    void stop();
    // One input: directly while the channel is up, else through the relay.
    void send(qint64 sequence, const QString& data);
    // Output of `sequence` (`bytes` long) is on screen.
    void outputApplied(qint64 sequence, qint64 bytes);

    State state() const { return m_state; }
    // Why the channel is on the relay ("" otherwise).
    QString fallbackReason() const { return m_reason; }
    qint64 generation() const { return m_generation; }
    qint64 reconnectAttempt() const { return m_reconnectAttempt; }
    bool reconnectScheduled() const { return m_reconnectTimer != 0; }
    const DirectTerminalPendingInputs& pendingInputs() const { return m_pending; }
    const QString& terminalId() const { return m_terminalId; }
    const DirectTerminalRoute& route() const { return m_route; }

    // 0.25 s × 2^min(attempt, 7), at most 30 s.
    static std::chrono::milliseconds backoffDelay(qint64 attempt);
    // When the renewal falls due for a ticket valid until `expiresAt` (ms).
    static std::chrono::milliseconds renewalDelay(qint64 expiresAt, qint64 nowMs);

    // One chunk of direct output.
    struct OutputChunk {
        qint64 sequence = 0;
        QByteArray data;
    };
    // The chunk of a "terminal.output" frame of this channel and incarnation:
    // a sequence of 0 or more and at most 350,000 characters of strict
    // base64. None when the frame breaks a rule.
    static std::optional<OutputChunk> readOutputFrame(
        const QJsonObject& frame, const QString& terminalId, qint64 incarnation);
    // A received message read the way the transport reads it: a plain
    // "terminal.output" message straight from its bytes, with the same rules
    // as `readOutputFrame`. `isOutput` is false when the message is not such
    // a plain output message (the full reader then judges it).
    struct OutputMessage {
        bool isOutput = false;
        std::optional<OutputChunk> chunk;
    };
    static OutputMessage readOutputMessage(const QByteArray& bytes, const QString& terminalId, qint64 incarnation);

    // Frames this client sends.
    static QJsonObject makeHello(const QString& ticket);
    static QJsonObject makeOutputAck(const QString& channelId, qint64 sequence, qint64 bytes);
    static QJsonObject makeInitialCredit(const QString& channelId);

signals:
    void stateChanged();

private:
    void fallBack(const QString& reason, bool reconnect, std::optional<qint64> generation);
    void relay(const QList<std::pair<qint64, QString>>& entries);
    void closeSocket(int code, const QString& reason);
    void revokeTicket(const QString& ticketId);
    void scheduleReconnect(bool immediate);
    void scheduleRenewal(qint64 expiresAt, qint64 generation);
    void flushOutputAck();
    bool sendFrame(const QJsonObject& frame);
    void socketConnected(qint64 generation);
    void socketEnded(qint64 generation);
    void receive(qint64 generation, const QByteArray& bytes);
    void handleHandshakeReply(qint64 generation, const QJsonObject& frame);
    void handleOutput(qint64 generation, std::optional<OutputChunk> chunk);
    void handleAck(qint64 generation, const QJsonObject& frame);
    void setState(State state, const QString& reason = {});
    void cancelTimer(TerminalTimers::Handle& handle);
    qint64 nowMs() const;

    std::shared_ptr<DirectTicketService> m_tickets;
    DirectTerminalRoute m_route;
    QString m_workerId;
    QString m_worktreeId;
    QString m_terminalId;
    qint64 m_incarnation;
    QString m_producerId;
    RelayInput m_relayInput;
    OnOutput m_onOutput;
    std::shared_ptr<TerminalTimers> m_timers;
    const Clock* m_clock;
    Timings m_timings;

    QPointer<QWebSocket> m_socket;
    bool m_socketOpen = false;
    std::optional<DirectTerminalTicket> m_ticket;
    TerminalTimers::Handle m_timeoutTimer = 0;
    TerminalTimers::Handle m_renewalTimer = 0;
    TerminalTimers::Handle m_reconnectTimer = 0;
    TerminalTimers::Handle m_trailingAckTimer = 0;
    qint64 m_generation = 0;
    qint64 m_reconnectAttempt = 0;
    std::optional<qint64> m_lastImmediateReconnect;
    DirectTerminalPendingInputs m_pending;
    qint64 m_highestInputSequence = -1;
    qint64 m_acknowledgedInputSequence = -1;
    QList<std::pair<qint64, QString>> m_relayQueue;
    bool m_drainingRelayQueue = false;
    DirectTerminalAckCoalescer m_outputAcks;
    State m_state = State::connecting;
    QString m_reason;
};

} // namespace zelmor
