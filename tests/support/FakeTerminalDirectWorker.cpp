/*
 * Plays both ends a direct terminal client talks to: a local WebSocket worker and the desk that
 * issues tickets for it. The desk hands each new ticket string to the worker before returning it,
 * and the worker looks the string up when a hello arrives. After that, typed input comes back as
 * numbered output followed by an acknowledgement. The worker serves one connection at a time,
 * while its tickets, recorded frames and output numbering carry over from one connection to the
 * next.
 */
#include "FakeTerminalDirectWorker.h"

#include "core/Clock.h"
#include "networking/APIError.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace zelmor::test {

FakeTerminalDirectWorker::FakeTerminalDirectWorker(QString terminalId, qint64 incarnation)
    : m_terminalId(std::move(terminalId))
    , m_incarnation(incarnation)
    , m_server(new QWebSocketServer(QStringLiteral("fake-worker"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_server->nextPendingConnection()) {
            ++m_connections;
            // The newest connection wins. The old socket is aborted before m_socket changes, and
            // its handlers compare themselves with m_socket, so a late message or disconnect from
            // it cannot affect the new one.
            if (m_socket)
                m_socket->abort();
            m_socket = socket;
            socket->setParent(this);
            connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
                if (socket == m_socket)
                    onMessage(text);
            });
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                if (socket == m_socket)
                    m_socket = nullptr;
                socket->deleteLater();
            });
        }
    });
}

FakeTerminalDirectWorker::~FakeTerminalDirectWorker()
{
    // Aborted in the destructor body, while m_socket, which the disconnected handler reads, still
    // exists.
    if (m_socket)
        m_socket->abort();
    m_server->close();
}

bool FakeTerminalDirectWorker::listen()
{
    // Port 0 lets the system pick a free port, so url() is usable only after this has succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl FakeTerminalDirectWorker::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/direct").arg(m_server->serverPort()));
}

QList<QJsonObject> FakeTerminalDirectWorker::received(const QString& type) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& frame : m_received) {
        if (frame.value(QLatin1String("type")).toString() == type)
            out.append(frame);
    }
    return out;
}

QList<std::pair<qint64, QString>> FakeTerminalDirectWorker::inputs() const
{
    QList<std::pair<qint64, QString>> out;
    for (const QJsonObject& frame : received(QStringLiteral("terminal.input")))
        out.append(
            { frame.value(QLatin1String("sequence")).toInteger(), frame.value(QLatin1String("data")).toString() });
    return out;
}

bool FakeTerminalDirectWorker::waitForReceived(const QString& type, int count, int timeoutMs) const
{
    // Waiting runs the event loop, which lets frames arrive meanwhile. The count covers all frames
    // of the type since construction, so waiting for a second one needs 2, not 1.
    return QTest::qWaitFor([&] { return received(type).size() >= count; }, timeoutMs);
}

void FakeTerminalDirectWorker::sendText(const QString& text)
{
    if (m_socket)
        m_socket->sendTextMessage(text);
}

void FakeTerminalDirectWorker::sendFrame(const QJsonObject& frame)
{
    sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void FakeTerminalDirectWorker::emitOutputAt(qint64 sequence, const QByteArray& bytes)
{
    // Numbering continues from the given number: after emitOutputAt(5, ...) the next emitOutput()
    // sends 6. It also advances while no client is connected, when the frame itself is discarded.
    m_nextOutput = sequence + 1;
    sendFrame({
        { QStringLiteral("type"), QStringLiteral("terminal.output") },
        { QStringLiteral("channelId"), m_terminalId },
        { QStringLiteral("incarnation"), m_incarnation },
        { QStringLiteral("sequence"), sequence },
        { QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()) },
    });
}

void FakeTerminalDirectWorker::emitOutput(const QByteArray& bytes)
{
    emitOutputAt(m_nextOutput, bytes);
}

void FakeTerminalDirectWorker::closeChannel(const QString& code)
{
    sendFrame({ { QStringLiteral("type"), QStringLiteral("direct.close") }, { QStringLiteral("code"), code } });
}

void FakeTerminalDirectWorker::drop()
{
    if (m_socket)
        m_socket->abort();
}

void FakeTerminalDirectWorker::onMessage(const QString& text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    // Recorded before any reply, so frames of unhandled types are kept too. Text that is not a
    // JSON object is recorded as an empty object.
    m_received.append(frame);
    const QString type = frame.value(QLatin1String("type")).toString();
    if (type == QLatin1String("direct.hello")) {
        if (silent)
            return;
        // The lookup does not use the ticket up, so a client can reconnect with the same one. An
        // unknown ticket gets a reply with `accepted` false and the connection stays open.
        const bool admitted = m_tickets.contains(frame.value(QLatin1String("ticket")).toString());
        sendFrame({
            { QStringLiteral("type"), QStringLiteral("direct.hello.result") },
            { QStringLiteral("accepted"), admitted },
            { QStringLiteral("version"), 1 },
            { QStringLiteral("feature"), QStringLiteral("terminal") },
            { QStringLiteral("expiresAt"), QDateTime::currentMSecsSinceEpoch() + helloLifetimeMs },
        });
    } else if (type == QLatin1String("terminal.input")) {
        const qint64 sequence = frame.value(QLatin1String("sequence")).toInteger();
        // Output goes out before the acknowledgement. Input is not checked for repeats: a sequence
        // sent again after a lost acknowledgement is echoed again under a new output number and
        // appears twice in inputs().
        if (echo)
            emitOutput(frame.value(QLatin1String("data")).toString().toUtf8());
        if (!loseAcks)
            sendFrame({ { QStringLiteral("type"), QStringLiteral("direct.ack") },
                { QStringLiteral("channelId"), m_terminalId }, { QStringLiteral("acknowledgedSequence"), sequence } });
    }
}

QCoro::Task<DirectTerminalTicket> FakeTerminalDirectTickets::issueTicket(DirectTicketRequestBody body)
{
    // Recorded before the delay and the failure check, so `requests` also counts attempts that
    // yield no ticket.
    requests.append(body);
    if (delay.count() > 0) {
        QCoro::Task<> waiting = QCoro::sleepFor(delay);
        co_await std::move(waiting);
    }
    // Each failed issue uses up one count: with failures at 2, two calls throw and the third
    // succeeds.
    if (failures > 0) {
        --failures;
        throw APIError::invalidResponse();
    }
    DirectTerminalTicket ticket;
    // Counts only issued tickets, so a failed attempt leaves no gap: the first success is ticket-1
    // even after two failures.
    ticket.ticketId = QStringLiteral("ticket-") + QString::number(issued.size() + 1);
    ticket.ticket = QStringLiteral("secret-") + ticket.ticketId;
    ticket.expiresAt = QDateTime::currentMSecsSinceEpoch() + lifetimeMs;
    ticket.audience = audience;
    ticket.workerThumbprint = workerThumbprint;
    ticket.scope = body.scope;
    issued.append(ticket.ticketId);
    // The worker must know the ticket before the caller receives it, or an immediate hello would
    // be turned down. With no worker set, the ticket is still issued.
    if (worker)
        worker->admit(ticket.ticket);
    co_return ticket;
}

QCoro::Task<> FakeTerminalDirectTickets::revokeTicket(QString ticketId, CancellationToken cancel)
{
    // Only records the id. The worker is not told and goes on admitting the ticket.
    revoked.append(ticketId);
    co_return;
}

} // namespace zelmor::test
