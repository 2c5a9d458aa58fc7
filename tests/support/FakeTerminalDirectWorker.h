#pragma once

#include "features/terminals/DirectTicketService.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWebSocket>

class QWebSocketServer;

namespace zelmor::test {

// A worker's direct terminal socket on 127.0.0.1: admits a client whose
// "direct.hello" carries a ticket it was told about, echoes typed input back
// as numbered output and acknowledges it, and can misbehave on demand
// (drop the connection, lose its acknowledgements, skip an output number,
// close the channel). Every frame a client sent is recorded.
class FakeTerminalDirectWorker : public QObject {
public:
    explicit FakeTerminalDirectWorker(QString terminalId, qint64 incarnation = 1);
    ~FakeTerminalDirectWorker() override;

    bool listen();
    // "ws://127.0.0.1:<port>/direct".
    QUrl url() const;
    // A ticket string the worker admits.
    void admit(const QString& ticket) { m_tickets.insert(ticket); }

    // How long an accepted hello is valid, in ms from now.
    qint64 helloLifetimeMs = 120'000;
    // Answer no hello at all.
    bool silent = false;
    // Acknowledge nothing that is typed (its replies get lost).
    bool loseAcks = false;
    // Echo typed input as output.
    bool echo = true;

    // Output to the client, numbered from 0 (or from `sequence`).
    void emitOutput(const QByteArray& bytes);
    void emitOutputAt(qint64 sequence, const QByteArray& bytes);
    // Sends any frame, or raw text.
    void sendFrame(const QJsonObject& frame);
    void sendText(const QString& text);
    // Ends the channel with "direct.close" and this code.
    void closeChannel(const QString& code);
    // Drops the connection without a word.
    void drop();

    int connectionCount() const { return m_connections; }
    bool connected() const { return m_socket != nullptr; }
    const QList<QJsonObject>& received() const { return m_received; }
    QList<QJsonObject> received(const QString& type) const;
    // The input that reached the worker, in arrival order: (sequence, data).
    QList<std::pair<qint64, QString>> inputs() const;
    bool waitForReceived(const QString& type, int count, int timeoutMs = 5000) const;

private:
    void onMessage(const QString& text);

    QString m_terminalId;
    qint64 m_incarnation;
    QWebSocketServer* m_server = nullptr;
    QPointer<QWebSocket> m_socket;
    QSet<QString> m_tickets;
    QList<QJsonObject> m_received;
    qint64 m_nextOutput = 0;
    int m_connections = 0;
};

// The service's ticket desk for direct terminals, in memory: issues tickets
// for the route it is told (and tells the worker), records revocations, and
// fails or mis-binds tickets on demand.
class FakeTerminalDirectTickets final : public DirectTicketService {
public:
    QUrl audience = QUrl(QStringLiteral("https://worker.test/direct"));
    QString workerThumbprint = QStringLiteral("thumb-1");
    qint64 lifetimeMs = 120'000;
    // The next issues fail while this is above zero.
    int failures = 0;
    // How long an issue takes.
    std::chrono::milliseconds delay { 0 };
    // Admits issued tickets there.
    QPointer<FakeTerminalDirectWorker> worker;

    QList<DirectTicketRequestBody> requests;
    QStringList issued;
    QStringList revoked;

    QCoro::Task<DirectTerminalTicket> issueTicket(DirectTicketRequestBody body) override;
    QCoro::Task<> revokeTicket(QString ticketId, CancellationToken cancel) override;
};

} // namespace zelmor::test
