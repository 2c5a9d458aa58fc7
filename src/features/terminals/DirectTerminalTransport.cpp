/*
 * Carries one terminal's output and input over a websocket straight to its worker, and hands input
 * to a relay callback while that socket is not in use. start() obtains a ticket, opens the socket
 * and says hello; an accepted reply moves the state from connecting to direct, and receive() then
 * sorts what arrives. Failures go through fallBack(), which closes the socket, relays
 * unacknowledged input and usually arms a reconnect, while stop() ends the cycle for good.
 * m_generation numbers the attempts, so callbacks left over from an earlier one are ignored.
 */
#include "features/terminals/DirectTerminalTransport.h"

#include "app/DetachedTask.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/GuiThread.h"
#include "features/terminals/DirectTicketService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVarLengthArray>
#include <QWebSocket>

#include <cmath>
#include <cstring>

namespace zelmor {

namespace {

// True for a JSON number without a fraction, so 1.0 counts as 1. The 9.2e18 bound lies just under
// the largest qint64 (about 9.22e18), which keeps a later conversion from overflowing.
bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number && std::abs(number) <= 9.2e18;
}

// A number read as whole milliseconds; a fractional part is dropped.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::abs(number) > 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(number));
}

// The arguments are taken by value because this coroutine runs detached: references to the
// caller's variables would dangle once it suspends.
QCoro::Task<> revokeQuietly(std::shared_ptr<DirectTicketService> tickets, QString ticketId, CancellationToken cancel)
{
    try {
        QCoro::Task<> revoking = tickets->revokeTicket(ticketId, cancel);
        co_await std::move(revoking);
    } catch (...) {
        // A ticket that is not revoked expires on its own.
    }
}

// Starts a revocation that nobody waits for and abandons it after `cap`.
void revoke(const std::shared_ptr<DirectTicketService>& tickets, const std::shared_ptr<TerminalTimers>& timers,
    std::chrono::milliseconds cap, const QString& ticketId)
{
    // The timer's callback shares ownership of the source, so cancelling still works after this
    // function has returned.
    auto source = std::make_shared<CancellationSource>();
    timers->start(cap, [source] { source->cancel(); });
    detachTask(revokeQuietly(tickets, ticketId, source->token()));
}

} // namespace

// The clock is borrowed, not owned, and has to outlive the transport; null selects the system
// clock. Nothing connects until start() is called.
DirectTerminalTransport::DirectTerminalTransport(std::shared_ptr<DirectTicketService> tickets,
    DirectTerminalRoute route, QString workerId, QString worktreeId, QString terminalId, qint64 incarnation,
    QString producerId, RelayInput relayInput, OnOutput onOutput, std::shared_ptr<TerminalTimers> timers,
    const Clock* clock, Timings timings)
    : m_tickets(std::move(tickets))
    , m_route(std::move(route))
    , m_workerId(std::move(workerId))
    , m_worktreeId(std::move(worktreeId))
    , m_terminalId(std::move(terminalId))
    , m_incarnation(incarnation)
    , m_producerId(std::move(producerId))
    , m_relayInput(std::move(relayInput))
    , m_onOutput(std::move(onOutput))
    , m_timers(std::move(timers))
    , m_clock(clock)
    , m_timings(timings)
{
    ZELMOR_ASSERT_GUI_THREAD();
}

// Only tears down. Relaying the pending input and revoking the ticket are done by stop(), so an
// owner that needs those calls it first.
DirectTerminalTransport::~DirectTerminalTransport()
{
    cancelTimer(m_timeoutTimer);
    cancelTimer(m_renewalTimer);
    cancelTimer(m_reconnectTimer);
    cancelTimer(m_trailingAckTimer);
    if (m_socket) {
        // Disconnecting comes before abort(), whose signals would otherwise call into an object
        // that is being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

qint64 DirectTerminalTransport::nowMs() const
{
    return m_clock ? m_clock->nowMilliseconds() : SystemClock::shared().nowMilliseconds();
}

void DirectTerminalTransport::cancelTimer(TerminalTimers::Handle& handle)
{
    m_timers->cancel(handle);
    // Zero means no timer is running. scheduleReconnect() and fallBack() test for it, so a handle
    // must be zeroed when its timer is cancelled or fires.
    handle = 0;
}

void DirectTerminalTransport::setState(State state, const QString& reason)
{
    // State and reason are both in place before the signal, so a listener reads a matching pair.
    // The signal goes out even when the state is unchanged.
    m_state = state;
    m_reason = reason;
    emit stateChanged();
}

// Doubles from 250 ms: attempt 0 waits 250, attempt 1 waits 500, attempt 6 waits 16000. Attempt 7
// would give 32000 and is capped at 30000, as are later ones. Clamping the exponent keeps a large
// count from overflowing.
std::chrono::milliseconds DirectTerminalTransport::backoffDelay(qint64 attempt)
{
    const double exponent = double(std::clamp<qint64>(attempt, 0, 7));
    return std::chrono::milliseconds(qint64(std::min(30'000.0, 250.0 * std::pow(2.0, exponent))));
}

// Both times are in milliseconds. With a minute or more left the renewal comes after 55 seconds,
// however distant the expiry; with 30 seconds left it comes after 25, five before the end. At five
// seconds or less, or once expired, it comes after 1 ms.
std::chrono::milliseconds DirectTerminalTransport::renewalDelay(qint64 expiresAt, qint64 nowMs)
{
    const double remaining = double(expiresAt) / 1000.0 - double(nowMs) / 1000.0;
    const double seconds = remaining >= 60.0 ? 55.0 : std::max(remaining - 5.0, 0.001);
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(seconds * 1000.0)));
}

QJsonObject DirectTerminalTransport::makeHello(const QString& ticket)
{
    return {
        { QStringLiteral("type"), QStringLiteral("direct.hello") },
        { QStringLiteral("version"), 1 },
        { QStringLiteral("ticket"), ticket },
        { QStringLiteral("features"), QJsonArray { QStringLiteral("terminal") } },
    };
}

// Confirms output up to `sequence` and gives the worker back the bytes consumed as credit. The
// amount is clamped to 0 through creditBytes, so one acknowledgement cannot grant more than the
// initial window.
QJsonObject DirectTerminalTransport::makeOutputAck(const QString& channelId, qint64 sequence, qint64 bytes)
{
    return {
        { QStringLiteral("type"), QStringLiteral("direct.ack") },
        { QStringLiteral("channelId"), channelId },
        { QStringLiteral("sequence"), sequence },
        { QStringLiteral("acknowledgedSequence"), sequence },
        { QStringLiteral("creditBytes"), std::clamp<qint64>(bytes, 0, creditBytes) },
    };
}

// Grants the full window before any output has arrived, hence sequence 0 and no
// acknowledgedSequence.
QJsonObject DirectTerminalTransport::makeInitialCredit(const QString& channelId)
{
    return {
        { QStringLiteral("type"), QStringLiteral("direct.ack") },
        { QStringLiteral("channelId"), channelId },
        { QStringLiteral("sequence"), 0 },
        { QStringLiteral("creditBytes"), creditBytes },
    };
}

bool DirectTerminalTransport::sendFrame(const QJsonObject& frame)
{
    // m_socketOpen turns true only in socketConnected(), so nothing can be sent before the hello.
    if (!m_socket || !m_socketOpen || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    // sendTextMessage() reports the bytes it sent; fewer than the UTF-8 length counts as failure.
    // Callers react by falling back.
    return m_socket->sendTextMessage(text) >= text.toUtf8().size();
}

// ---- attempts -------------------------------------------------------------------------

QCoro::Task<> DirectTerminalTransport::start()
{
    // A second call while the ticket is still being fetched is let through, since no socket exists
    // yet. It takes a new generation, and the older call revokes its own ticket when that arrives.
    if (m_state == State::stopped || (m_state == State::connecting && m_socket))
        co_return;
    setState(State::connecting);
    cancelTimer(m_trailingAckTimer);
    // Acknowledgements not yet sent belong to the previous connection and must not be reported on
    // the new one.
    m_outputAcks.resetPending();
    // The callbacks of this attempt carry this number. fallBack() and stop() raise m_generation,
    // which makes them all stale at once.
    const qint64 attempt = ++m_generation;
    QPointer<DirectTerminalTransport> self(this);
    // Copied to locals because the transport may be destroyed during the await below, and a ticket
    // that still arrives then has to be revoked without touching members.
    const std::shared_ptr<DirectTicketService> tickets = m_tickets;
    const std::shared_ptr<TerminalTimers> timers = m_timers;
    const std::chrono::milliseconds revocationCap = m_timings.revocationCap;
    DirectTicketRequestBody body;
    body.workerId = m_workerId;
    body.worktreeId = m_worktreeId;
    body.audience = m_route.audience.toString(QUrl::FullyEncoded);
    body.scope = DirectTicketScope { QStringLiteral("terminal"), m_terminalId };
    std::optional<DirectTerminalTicket> issued;
    try {
        QCoro::Task<DirectTerminalTicket> issuing = tickets->issueTicket(body);
        issued = co_await std::move(issuing);
    } catch (...) { }
    // This check has to be the first thing after the await: if the transport is gone, reading any
    // member is invalid.
    if (!self) {
        if (issued)
            revoke(tickets, timers, revocationCap, issued->ticketId);
        co_return;
    }
    // An exception from the ticket service was swallowed above and shows up here as an empty
    // result.
    if (!issued) {
        fallBack(QStringLiteral("ticket_or_connect_failed"), true, attempt);
        co_return;
    }
    // While the ticket was on its way, stop() or a newer start() took over. That call owns the
    // state now, so this one only gives back its ticket.
    if (m_state != State::connecting || m_generation != attempt) {
        revoke(tickets, timers, revocationCap, issued->ticketId);
        co_return;
    }
    // Stored before it is checked, so that the fallBack() calls below find it and revoke it.
    m_ticket = issued;
    // The ticket must name the same audience and worker key as the route and still be valid; one
    // expiring this very millisecond is refused.
    if (issued->audience != m_route.audience || issued->workerThumbprint != m_route.workerThumbprint
        || issued->expiresAt <= nowMs()) {
        fallBack(QStringLiteral("ticket_binding_mismatch"), true, attempt);
        co_return;
    }
    const std::optional<QUrl> url = m_route.webSocketURL();
    if (!url) {
        fallBack(QStringLiteral("invalid_endpoint"), true, attempt);
        co_return;
    }
    // Parented to the transport as a backstop; normally closeSocket() disposes of it.
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    m_socketOpen = false;
    connect(socket, &QWebSocket::connected, this, [this, attempt] { socketConnected(attempt); });
    connect(socket, &QWebSocket::disconnected, this, [this, attempt] { socketEnded(attempt); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, attempt] { socketEnded(attempt); });
    connect(socket, &QWebSocket::textMessageReceived, this,
        [this, attempt](const QString& text) { receive(attempt, text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
        [this, attempt](const QByteArray& bytes) { receive(attempt, bytes); });
    // The handshake's time runs from the socket's opening: a peer that never
    // accepts the connection counts like one that never answers the hello.
    m_timeoutTimer = m_timers->start(m_timings.handshakeTimeout, [self, attempt] {
        // The timer service is shared and may outlive the transport, so the callback goes through
        // the guarded pointer instead of `this`.
        if (!self)
            return;
        self->m_timeoutTimer = 0;
        self->fallBack(QStringLiteral("handshake_timeout"), true, attempt);
    });
    // Opened last, with the signals connected and the timeout running, so no early event is
    // missed.
    socket->open(*url);
}

void DirectTerminalTransport::socketConnected(qint64 attempt)
{
    if (m_state != State::connecting || m_generation != attempt || !m_ticket)
        return;
    // Set before the hello because sendFrame() refuses to send without it. socketEnded() also
    // reads it to tell a dropped connection from one that never came up.
    m_socketOpen = true;
    if (!sendFrame(makeHello(m_ticket->ticket)))
        fallBack(QStringLiteral("ticket_or_connect_failed"), true, attempt);
}

// Reached from both the error and the disconnected signal. Whichever comes first raises the
// generation through fallBack(), so the second does nothing.
void DirectTerminalTransport::socketEnded(qint64 attempt)
{
    if (m_state == State::stopped || m_generation != attempt)
        return;
    fallBack(
        m_socketOpen ? QStringLiteral("socket_closed") : QStringLiteral("ticket_or_connect_failed"), true, attempt);
}

void DirectTerminalTransport::receive(qint64 attempt, const QByteArray& bytes)
{
    if (m_state == State::stopped || m_generation != attempt)
        return;
    // Output, nearly every message, is read without building a document.
    if (m_state != State::connecting) {
        // isOutput without a chunk means an output message with bad contents, which handleOutput()
        // rejects; without isOutput the bytes go on to the full parser below. During the handshake
        // this shortcut is skipped, so output cannot arrive before the hello is accepted.
        OutputMessage output = readOutputMessage(bytes, m_terminalId, m_incarnation);
        if (output.isOutput) {
            handleOutput(attempt, std::move(output.chunk));
            return;
        }
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Bytes that are not a JSON object or array are treated like a lost connection. Well-formed
    // JSON of the wrong shape gets "invalid_frame" just below.
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray())) {
        fallBack(QStringLiteral("socket_closed"), true, attempt);
        return;
    }
    const QJsonObject frame = document.object();
    if (!document.isObject() || frame.isEmpty() || !frame.value(QLatin1String("type")).isString()) {
        fallBack(QStringLiteral("invalid_frame"), true, attempt);
        return;
    }
    if (m_state == State::connecting) {
        handleHandshakeReply(attempt, frame);
        return;
    }
    const QString type = frame.value(QLatin1String("type")).toString();
    // Output lands here when the quick reader declined it, for example because its base64 has a
    // slash written as \/. The outcome is the same as on the quick path.
    if (type == QLatin1String("terminal.output")) {
        handleOutput(attempt, readOutputFrame(frame, m_terminalId, m_incarnation));
    } else if (type == QLatin1String("direct.ack")) {
        handleAck(attempt, frame);
    } else if (type == QLatin1String("direct.close")) {
        const QJsonValue code = frame.value(QLatin1String("code"));
        const QString reason = code.isString() ? code.toString() : QStringLiteral("closed");
        // When the terminal itself is gone, reconnecting has no purpose, so the transport stays on
        // the relay. Other codes, and a missing one, are retried.
        const bool ended = reason == QLatin1String("terminal_closed") || reason == QLatin1String("terminal_exited");
        fallBack(reason, !ended, attempt);
    } else {
        fallBack(QStringLiteral("invalid_frame"), true, attempt);
    }
}

// The first message after the hello has to be its acceptance, for version 1, the terminal feature
// and an expiry in the future. Anything else, output included, rejects the attempt.
void DirectTerminalTransport::handleHandshakeReply(qint64 attempt, const QJsonObject& frame)
{
    const QJsonValue version = frame.value(QLatin1String("version"));
    const std::optional<qint64> expiresAt = wholeNumber(frame.value(QLatin1String("expiresAt")));
    const bool accepted = frame.value(QLatin1String("type")).toString() == QLatin1String("direct.hello.result")
        && frame.value(QLatin1String("accepted")).isBool() && frame.value(QLatin1String("accepted")).toBool()
        && isInteger(version) && version.toInteger() == 1
        && frame.value(QLatin1String("feature")).toString() == QLatin1String("terminal")
        && frame.value(QLatin1String("feature")).isString() && expiresAt && *expiresAt > nowMs();
    if (!accepted) {
        fallBack(QStringLiteral("rejected"), true, attempt);
        return;
    }
    // Stopped before the state changes: a timeout firing later would carry the current generation
    // and tear down a working connection.
    cancelTimer(m_timeoutTimer);
    setState(State::direct);
    // Only an accepted hello resets the backoff, so a worker that connects but keeps rejecting is
    // retried ever more slowly.
    m_reconnectAttempt = 0;
    // The expiry comes from the worker's reply, not from the ticket.
    scheduleRenewal(*expiresAt, attempt);
    if (!sendFrame(makeInitialCredit(m_terminalId)))
        fallBack(QStringLiteral("socket_closed"), true, attempt);
}

void DirectTerminalTransport::scheduleRenewal(qint64 expiresAt, qint64 attempt)
{
    cancelTimer(m_renewalTimer);
    QPointer<DirectTerminalTransport> self(this);
    // Renewal is a planned fallback: the socket closes, input takes the relay, and
    // scheduleReconnect() starts over with a fresh ticket without the usual backoff.
    m_renewalTimer = m_timers->start(renewalDelay(expiresAt, nowMs()), [self, attempt] {
        if (!self)
            return;
        self->m_renewalTimer = 0;
        self->fallBack(QStringLiteral("authorization_renewal"), true, attempt);
    });
}

// ---- output and acknowledgements ---------------------------------------------------------

std::optional<DirectTerminalTransport::OutputChunk> DirectTerminalTransport::readOutputFrame(
    const QJsonObject& frame, const QString& terminalId, qint64 incarnation)
{
    const QJsonValue channel = frame.value(QLatin1String("channelId"));
    const QJsonValue frameIncarnation = frame.value(QLatin1String("incarnation"));
    const QJsonValue sequence = frame.value(QLatin1String("sequence"));
    const QJsonValue data = frame.value(QLatin1String("data"));
    // The frame must match this terminal and this incarnation of it; output of an earlier
    // incarnation is refused. Sequence 0 is valid.
    if (!channel.isString() || channel.toString() != terminalId || !isInteger(frameIncarnation)
        || frameIncarnation.toInteger() != incarnation || !isInteger(sequence) || sequence.toInteger() < 0
        || !data.isString())
        return std::nullopt;
    const QString text = data.toString();
    // The limit counts base64 characters and is applied before decoding, so an oversized frame
    // costs no decoding work. readOutputMessage() must keep to the same limit.
    if (text.size() > maximumOutputCharacters)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return OutputChunk { sequence.toInteger(), *decoded };
}

// ---- reading plain output messages ---------------------------------------------------------

namespace {

// A message that is one flat JSON object whose keys and string values are
// printable ASCII without escapes, whose numbers are whole numbers of at
// most 15 digits and whose other values are true, false or null: the shape
// workers send terminal output in. It is read straight from the bytes, with
// no document built and no copy of the values. Anything else (nested values,
// escapes, other characters, fractions and exponents, repeated keys, an
// empty object, more than `maximumFields` keys, bad syntax) gives none and
// is left to the full JSON reader, so every message is judged alike.
struct FlatJsonFrame {
    static constexpr qsizetype maximumFields = 16;

    enum class Kind { string, integer, other };
    // `text` has meaning only for Kind::string and `integer` only for Kind::integer, so callers
    // check `kind` first. The views point into the scanned message, which has to outlive the
    // frame.
    struct Field {
        QByteArrayView key;
        Kind kind = Kind::other;
        QByteArrayView text; // a string's characters
        qint64 integer = 0;
    };

    // Eight fields fit without a heap allocation; up to maximumFields the array grows onto the
    // heap.
    QVarLengthArray<Field, 8> fields;

    const Field* find(QByteArrayView key) const;
    // The string value of `key`, none when absent or not a string.
    std::optional<QByteArrayView> string(QByteArrayView key) const;

    static std::optional<FlatJsonFrame> scan(QByteArrayView bytes);
};

// A cursor over the bytes that never reads past m_end. A failed read may leave the cursor partway,
// as wholeNumber() does, which is fine because scan() gives up on the first failure.
class FlatJsonScanner {
public:
    explicit FlatJsonScanner(QByteArrayView bytes)
        : m_data(bytes.data())
        , m_end(bytes.data() + bytes.size())
    { }

    bool atEnd() const { return m_at == m_end; }
    // The end reads as '\0', just like a real zero byte, so callers that care also ask atEnd().
    char peek() const { return m_at < m_end ? *m_at : '\0'; }

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool take(char expected)
    {
        if (peek() != expected || atEnd())
            return false;
        ++m_at;
        return true;
    }

    bool takeWord(const char* word)
    {
        const size_t length = std::strlen(word);
        // The length is compared first so that memcmp() stays inside the buffer. What follows the
        // word is left to scan(), which rejects "truex" for lacking a comma or brace.
        if (size_t(m_end - m_at) < length || std::memcmp(m_at, word, length) != 0)
            return false;
        m_at += length;
        return true;
    }

    // A string after its opening quote: printable ASCII up to the closing
    // quote, no escapes.
    std::optional<QByteArrayView> plainString()
    {
        const char* start = m_at;
        const void* quote = std::memchr(start, '"', size_t(m_end - start));
        if (!quote)
            return std::nullopt;
        const char* stop = static_cast<const char*>(quote);
        // No early exit, so the compiler can check many bytes at a time.
        unsigned char bad = 0;
        for (const char* c = start; c < stop; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            bad |= static_cast<unsigned char>((byte < 0x20) | (byte > 0x7E) | (byte == '\\'));
        }
        if (bad)
            return std::nullopt;
        m_at = stop + 1;
        return QByteArrayView(start, stop - start);
    }

    // "0" or a whole number without leading zeros, at most 15 digits, with
    // an optional minus; it must end where the value ends.
    std::optional<qint64> wholeNumber()
    {
        const bool negative = take('-');
        const char* start = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        const qsizetype digits = m_at - start;
        // Fifteen digits stay below 2^53, so the value equals what a reader using doubles gives,
        // and the sum below cannot overflow. "042" is declined for its leading zero.
        if (digits == 0 || digits > 15 || (digits > 1 && *start == '0'))
            return std::nullopt;
        const char next = peek();
        // For 12.5 or 1e3 the digits stop at the point or the e, which does not end a value, so
        // the number is left to the full reader.
        if (!atEnd() && next != ',' && next != '}' && next != ' ' && next != '\t' && next != '\n' && next != '\r')
            return std::nullopt;
        qint64 value = 0;
        for (const char* c = start; c < m_at; ++c)
            value = value * 10 + (*c - '0');
        return negative ? -value : value;
    }

private:
    const char* m_data;
    const char* m_end;
    // Initialised from m_data, so it has to stay declared after it.
    const char* m_at = m_data;
};

} // namespace

// A linear search, cheap for at most sixteen fields. The pointer is good only until another field
// is appended.
const FlatJsonFrame::Field* FlatJsonFrame::find(QByteArrayView key) const
{
    for (const Field& field : fields) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

std::optional<QByteArrayView> FlatJsonFrame::string(QByteArrayView key) const
{
    const Field* field = find(key);
    if (!field || field->kind != Kind::string)
        return std::nullopt;
    return field->text;
}

// Reads key, colon and value in a loop until the closing brace. Each failure returns none for the
// whole message, and no partial frame gets out.
std::optional<FlatJsonFrame> FlatJsonFrame::scan(QByteArrayView bytes)
{
    FlatJsonScanner scanner(bytes);
    FlatJsonFrame frame;
    scanner.skipSpace();
    if (!scanner.take('{'))
        return std::nullopt;
    scanner.skipSpace();
    if (scanner.peek() == '}')
        return std::nullopt;
    while (true) {
        if (!scanner.take('"'))
            return std::nullopt;
        const std::optional<QByteArrayView> key = scanner.plainString();
        // With a repeated key the result would depend on which value is kept, so that choice is
        // left to the full reader.
        if (!key || frame.find(*key) || frame.fields.size() == maximumFields)
            return std::nullopt;
        scanner.skipSpace();
        if (!scanner.take(':'))
            return std::nullopt;
        scanner.skipSpace();
        Field field;
        field.key = *key;
        const char first = scanner.peek();
        if (scanner.atEnd()) {
            return std::nullopt;
        } else if (first == '"') {
            scanner.take('"');
            const std::optional<QByteArrayView> text = scanner.plainString();
            if (!text)
                return std::nullopt;
            field.kind = Kind::string;
            field.text = *text;
        } else if (first == '-' || (first >= '0' && first <= '9')) {
            const std::optional<qint64> number = scanner.wholeNumber();
            if (!number)
                return std::nullopt;
            field.kind = Kind::integer;
            field.integer = *number;
        } else if (scanner.takeWord("true") || scanner.takeWord("false") || scanner.takeWord("null")) {
            field.kind = Kind::other;
        } else {
            return std::nullopt;
        }
        frame.fields.append(field);
        scanner.skipSpace();
        // After a comma the loop has to find another key, so {"a":1,} fails at the brace.
        if (scanner.take(','))
            scanner.skipSpace();
        else if (scanner.take('}'))
            break;
        else
            return std::nullopt;
    }
    scanner.skipSpace();
    // Only white space may follow the object; a second value after it makes the message invalid.
    if (!scanner.atEnd())
        return std::nullopt;
    return frame;
}

// Has to accept and refuse the same output as readOutputFrame(), so a change to one set of checks
// belongs in both. An empty result means "not settled here", not "invalid".
DirectTerminalTransport::OutputMessage DirectTerminalTransport::readOutputMessage(
    const QByteArray& bytes, const QString& terminalId, qint64 incarnation)
{
    const std::optional<FlatJsonFrame> frame = FlatJsonFrame::scan(bytes);
    // An absent or non-string type compares unequal too, so it also goes to the full reader.
    if (!frame || frame->string("type") != QByteArrayView("terminal.output"))
        return {};
    OutputMessage message;
    message.isOutput = true;
    const FlatJsonFrame::Field* frameIncarnation = frame->find("incarnation");
    const FlatJsonFrame::Field* sequence = frame->find("sequence");
    const std::optional<QByteArrayView> channel = frame->string("channelId");
    const std::optional<QByteArrayView> data = frame->string("data");
    if (!channel || QLatin1String(channel->data(), channel->size()) != terminalId || !frameIncarnation
        || frameIncarnation->kind != FlatJsonFrame::Kind::integer || frameIncarnation->integer != incarnation
        || !sequence || sequence->kind != FlatJsonFrame::Kind::integer || sequence->integer < 0 || !data
        || data->size() > maximumOutputCharacters)
        return message;
    // The characters are ASCII, so the bytes are the text; read in place.
    const QByteArray text = QByteArray::fromRawData(data->data(), data->size());
    // The input borrows the message's bytes, while the decoded result has its own buffer and may
    // outlive the message.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded)
        message.chunk = OutputChunk { sequence->integer, *decoded };
    return message;
}

void DirectTerminalTransport::handleOutput(qint64 attempt, std::optional<OutputChunk> chunk)
{
    if (!chunk) {
        fallBack(QStringLiteral("invalid_frame"), true, attempt);
        return;
    }
    const qint64 number = chunk->sequence;
    const qint64 byteCount = chunk->data.size();
    QPointer<DirectTerminalTransport> self(this);
    // The receiver calls back once it has applied the chunk, and only then is it acknowledged, so
    // a slow terminal holds back the worker's credit. The callback keeps just the two numbers, not
    // the data, and does nothing if the transport is gone.
    m_onOutput(number, chunk->data, [self, number, byteCount] {
        if (self)
            self->outputApplied(number, byteCount);
    });
}

void DirectTerminalTransport::outputApplied(qint64 sequence, qint64 bytes)
{
    // Chunks may be applied after the connection was lost; those are no longer acknowledged.
    if (m_state != State::direct || !m_socket)
        return;
    if (m_outputAcks.record(sequence, bytes) != DirectTerminalAckCoalescer::Decision::flush)
        return;
    // A flush sends at once and opens a quiet period. Chunks that are recorded but not flushed in
    // that time go out together when the trailing timer fires.
    cancelTimer(m_trailingAckTimer);
    m_outputAcks.trailingScheduled = true;
    QPointer<DirectTerminalTransport> self(this);
    m_trailingAckTimer = m_timers->start(m_timings.ackTrailing, [self] {
        if (!self)
            return;
        self->m_trailingAckTimer = 0;
        self->m_outputAcks.trailingScheduled = false;
        self->flushOutputAck();
    });
    // Comes after the timer is started: if sending fails, fallBack() cancels that timer through
    // closeSocket(). In the opposite order it would be started for a closed connection.
    flushOutputAck();
}

void DirectTerminalTransport::flushOutputAck()
{
    if (m_state != State::direct || !m_socket)
        return;
    const std::optional<std::pair<qint64, qint64>> due = m_outputAcks.take();
    if (!due)
        return;
    // Passing no attempt applies the fallback to whichever connection is current, which the state
    // check above has established.
    if (!sendFrame(makeOutputAck(m_terminalId, due->first, due->second)))
        fallBack(QStringLiteral("ack_failed"), true, std::nullopt);
}

void DirectTerminalTransport::handleAck(qint64 attempt, const QJsonObject& frame)
{
    const QJsonValue acknowledged = frame.value(QLatin1String("acknowledgedSequence"));
    if (!isInteger(acknowledged)) {
        fallBack(QStringLiteral("invalid_frame"), true, attempt);
        return;
    }
    const qint64 sequence = acknowledged.toInteger();
    // With 4 acknowledged and 9 the highest sent, 4 through 9 are accepted: 4 merely repeats,
    // while 3 would go backwards and 10 was never sent. Neither bound is reset by a reconnect, so
    // sequences have to keep rising across connections.
    if (sequence < m_acknowledgedInputSequence || sequence > m_highestInputSequence) {
        fallBack(QStringLiteral("invalid_ack"), true, attempt);
        return;
    }
    m_acknowledgedInputSequence = sequence;
    // Acknowledged input no longer needs the relay if the connection fails later.
    m_pending.removeThrough(sequence);
}

// ---- input -----------------------------------------------------------------------------

void DirectTerminalTransport::send(qint64 sequence, const QString& data)
{
    if (data.isEmpty())
        return;
    // Also covers the connecting state, so typing does not wait for the handshake.
    if (m_state != State::direct || !m_socket) {
        relay({ { sequence, data } });
        return;
    }
    // Held before it is sent, so that a failed send still finds it among the pending inputs.
    if (!m_pending.insert(sequence, data)) {
        // The inputs held so far travel first: the fallback relays them.
        fallBack(QStringLiteral("pending_limit"), true, std::nullopt);
        relay({ { sequence, data } });
        return;
    }
    const QJsonObject frame {
        { QStringLiteral("type"), QStringLiteral("terminal.input") },
        { QStringLiteral("channelId"), m_terminalId },
        { QStringLiteral("incarnation"), m_incarnation },
        { QStringLiteral("producerId"), m_producerId },
        { QStringLiteral("sequence"), sequence },
        { QStringLiteral("data"), data },
    };
    // No relay call of its own is needed: fallBack() relays this input with the other pending
    // ones, and a second call would deliver it twice.
    if (!sendFrame(frame)) {
        fallBack(QStringLiteral("send_failed"), true, std::nullopt);
        return;
    }
    // Raised only after a successful send, so that handleAck() refuses an acknowledgement for
    // input the worker was not sent.
    m_highestInputSequence = std::max(m_highestInputSequence, sequence);
}

// ---- fallback, reconnect, stop -----------------------------------------------------------

void DirectTerminalTransport::fallBack(const QString& reason, bool reconnect, std::optional<qint64> attempt)
{
    // Once stopped, nothing brings the relay state back. A stale attempt is ignored, and so is a
    // further failure while a reconnect is already waiting.
    if (m_state == State::stopped || (attempt && *attempt != m_generation)
        || (m_state == State::relay && m_reconnectTimer != 0))
        return;
    // Read now because setState() below overwrites it.
    const bool wasDirect = m_state == State::direct;
    ++m_generation;
    cancelTimer(m_timeoutTimer);
    cancelTimer(m_renewalTimer);
    closeSocket(1001, QStringLiteral("relay_fallback"));
    // These inputs were sent but not acknowledged, so some may have reached the worker already.
    // They keep their original sequence numbers when they are relayed.
    const QList<std::pair<qint64, QString>> entries = m_pending.sortedEntries();
    m_pending.clear();
    // The state changes before the relaying, so input sent from within the relay callback takes
    // the relay queue as well.
    setState(State::relay, reason);
    relay(entries);
    // A ticket is revoked here only if its connection never became direct. stop() revokes in
    // either case.
    if (!wasDirect && m_ticket)
        revokeTicket(m_ticket->ticketId);
    m_ticket.reset();
    if (reconnect)
        scheduleReconnect(reason == QLatin1String("authorization_renewal"));
}

// Keeps input in order even when the relay callback calls back into send(). If 5 and 6 are queued
// and delivering 5 adds 7, the inner call only appends, and the outer loop delivers 6 and then 7.
// Without a callback the entries are dropped.
void DirectTerminalTransport::relay(const QList<std::pair<qint64, QString>>& entries)
{
    m_relayQueue.append(entries);
    if (m_drainingRelayQueue)
        return;
    m_drainingRelayQueue = true;
    while (!m_relayQueue.isEmpty()) {
        const std::pair<qint64, QString> entry = m_relayQueue.takeFirst();
        if (m_relayInput)
            m_relayInput(entry.first, entry.second);
    }
    m_drainingRelayQueue = false;
}

void DirectTerminalTransport::closeSocket(int code, const QString& reason)
{
    cancelTimer(m_trailingAckTimer);
    QWebSocket* socket = m_socket;
    // Determined before the members are cleared below. An acknowledgement that is due but has no
    // open socket is discarded.
    const bool open = m_socketOpen && socket && socket->state() == QAbstractSocket::ConnectedState;
    // The last output acknowledgement leaves before the close.
    if (const std::optional<std::pair<qint64, qint64>> due = m_outputAcks.take(); due && open) {
        // Sent directly, with the result ignored: flushOutputAck() would answer a failure with
        // fallBack(), which may be what is running now.
        socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(makeOutputAck(m_terminalId, due->first, due->second)).toJson(QJsonDocument::Compact)));
    }
    m_outputAcks.resetPending();
    m_socket = nullptr;
    m_socketOpen = false;
    if (!socket)
        return;
    // Must come before close(), or the socket's own disconnected signal would be reported as
    // another failure.
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCode(code), reason);
    // Deleted later because this can run inside one of the socket's own signal handlers.
    socket->deleteLater();
}

void DirectTerminalTransport::revokeTicket(const QString& ticketId)
{
    revoke(m_tickets, m_timers, m_timings.revocationCap, ticketId);
}

void DirectTerminalTransport::scheduleReconnect(bool immediate)
{
    // One reconnect at a time; a second request leaves the waiting one as it is.
    if (m_state == State::stopped || m_reconnectTimer != 0)
        return;
    // The count before raising it, so the first failure waits backoffDelay(0). Immediate
    // reconnects count as well, until an accepted hello resets it.
    const qint64 attempt = m_reconnectAttempt++;
    std::chrono::milliseconds delay = immediate ? std::chrono::milliseconds(0) : backoffDelay(attempt);
    if (immediate) {
        // A worker that keeps asking for renewal gets one reconnect per spell.
        const qint64 now = nowMs();
        // With a floor of 10000 ms, a last reconnect at 100000 and now at 104000, the delay is
        // 6000 and the new attempt starts at 110000.
        if (m_lastImmediateReconnect && now - *m_lastImmediateReconnect < m_timings.immediateReconnectFloor.count())
            delay = std::chrono::milliseconds(
                *m_lastImmediateReconnect + m_timings.immediateReconnectFloor.count() - now);
        // Records when the reconnect is planned to start, not when it was requested, so the next
        // floor is measured from there.
        m_lastImmediateReconnect = now + delay.count();
    }
    QPointer<DirectTerminalTransport> self(this);
    m_reconnectTimer = m_timers->start(delay, [self] {
        if (!self)
            return;
        // Cleared before start(): a leftover handle would make later scheduleReconnect() calls
        // return without doing anything.
        self->m_reconnectTimer = 0;
        detachTask(self->start());
    });
}

// Final, since start() does nothing once stopped. Unlike the destructor it still relays the
// pending input, so what was typed before stopping is passed on.
void DirectTerminalTransport::stop()
{
    if (m_state == State::stopped)
        return;
    const QList<std::pair<qint64, QString>> entries = m_pending.sortedEntries();
    m_pending.clear();
    // Makes the callbacks of the running attempt stale, including a ticket request that has not
    // returned yet; start() revokes that ticket itself.
    ++m_generation;
    setState(State::stopped);
    cancelTimer(m_timeoutTimer);
    cancelTimer(m_renewalTimer);
    // fallBack() leaves this timer alone, but here a waiting reconnect has to go too.
    cancelTimer(m_reconnectTimer);
    closeSocket(1000, QString());
    // The id is copied out before the reset, because the revocation is started last, after the
    // relaying.
    const std::optional<QString> ticketId
        = m_ticket ? std::optional<QString>(m_ticket->ticketId) : std::optional<QString>();
    m_ticket.reset();
    if (!entries.isEmpty())
        relay(entries);
    if (ticketId)
        revokeTicket(*ticketId);
}

} // namespace zelmor
