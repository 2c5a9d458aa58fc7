#pragma once

#include "FakeService.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QWebSocket;

namespace zelmor::test {

// A worker's shells behind the fake service's organisation websocket: it
// answers the terminal frames a client sends as the service and a worker
// would. Each terminal is a scripted shell that echoes what is typed, runs
// "ls", "colors" (ANSI colours) and "exit" when a line ends, and prompts
// with "$ ". Every frame a client sent is recorded. When the client's socket
// closes, its terminals are detached: their output waits for the next attach.
// A worktree's project scripts are served too: "script.refresh" is answered
// with its "script.state", and "script.run" starts the script in a terminal
// of its own that prints the script's output and runs until `finishScript`.
class FakeTerminalRelay : public QObject {
    Q_OBJECT
public:
    struct Terminal {
        QString worktreeId;
        qint64 incarnation = 1;
        QList<QByteArray> output; // by sequence, from 0
        QString line; // typed since the last line end
        QList<qint64> inputSequences;
        qint64 columns = 0;
        qint64 rows = 0;
        bool attached = false;
    };

    // A project script of a worktree, and its latest run.
    struct Script {
        QString worktreeId;
        QString id;
        QString name;
        QString icon;
        bool isDefault = false;
        QByteArray output; // what a run prints, line ends as "\r\n"
        QString state = QStringLiteral("idle");
        QString terminalId; // of the latest run, empty before the first
        qint64 terminalIncarnation = 0;
        std::optional<qint64> exitCode;
    };

    explicit FakeTerminalRelay(FakeService& service);

    // Answers the client's negotiation: protocol.ready with the second terminal lifecycle (or not).
    bool lifecycleV2 = true;
    // Output goes as binary terminal messages instead of JSON frames.
    bool binaryOutput = false;
    // Legacy "terminal.open" is answered with "terminal.opened".
    bool answersLegacyOpen = true;
    // The lease each attach grants, ending at this time (ms since 1970).
    qint64 leaseExpiresAt = 4'102'444'800'000; // 2100

    const QHash<QString, Terminal>& terminals() const { return m_terminals; }
    // Text frames the client sent, in order, and those of one type.
    const QList<QJsonObject>& received() const { return m_received; }
    QList<QJsonObject> received(const QString& type) const;
    bool waitForReceived(const QString& type, int count, int timeoutMs = 5000) const;

    // The shell's side: output to a terminal, its end.
    void emitOutput(const QString& terminalId, const QByteArray& bytes);
    void exitTerminal(const QString& terminalId, qint64 code);
    // Sends any JSON frame to the client.
    void sendFrame(const QJsonObject& frame);

    // The worktree's scripts: reported from now on, run on request.
    void addScript(const Script& script);
    const QList<Script>& scripts() const { return m_scripts; }
    // Ends the running script with this exit code and reports its new state.
    void finishScript(const QString& scriptId, qint64 exitCode);
    // Typed into a terminal, as if it came from a client.
    void typeInto(const QString& terminalId, const QString& text);

    // The colourful program "colors" prints.
    static QByteArray colorfulOutput();

private:
    void onMessage(QWebSocket* socket, const QString& message);
    void runLine(const QString& terminalId);
    void sendOutputFrame(const QString& terminalId, qint64 sequence);
    void sendScriptState(const QString& worktreeId);
    void runScript(const QString& worktreeId, const QString& scriptId);

    FakeService& m_service;
    QPointer<QWebSocket> m_socket;
    QHash<QString, Terminal> m_terminals;
    QList<QJsonObject> m_received;
    QList<Script> m_scripts;
    int m_legacyCount = 0;
};

} // namespace zelmor::test
