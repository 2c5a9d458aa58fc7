/*
 * Imitates the service's WebSocket relay for terminals and scripts, with a tiny shell behind each
 * terminal. Incoming frames are recorded and dispatched by type; typed text runs through the
 * shell, and what it prints is stored as chunks in the terminal's output list. A chunk's index in
 * that list is its sequence number, which lets an attach replay exactly what the client has
 * missed. Script runs use the same terminals and storage, and report their progress in separate
 * state frames. Replies go to the most recently connected socket.
 */
#include "FakeTerminalRelay.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>
#include <QtEndian>

namespace zelmor::test {

FakeTerminalRelay::FakeTerminalRelay(FakeService& service)
    : m_service(service)
{
    connect(&service, &FakeService::webSocketConnected, this, [this](QWebSocket* socket) {
        m_socket = socket;
        // A shell whose client went away is no longer attached: what it
        // prints meanwhile waits for the next attach to ask for it.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // A late disconnect of a replaced socket must not detach terminals that now belong to
            // the newer connection.
            if (m_socket && m_socket != socket)
                return;
            for (Terminal& terminal : m_terminals)
                terminal.attached = false;
        });
        QJsonObject ready { { QStringLiteral("type"), QStringLiteral("protocol.ready") },
            { QStringLiteral("version"), 14 }, { QStringLiteral("serverGeneration"), QStringLiteral("gen-1") },
            { QStringLiteral("orgRevision"), 0 } };
        // Read when a client connects, so lifecycleV2 has to be set before then. When it is off,
        // the field is left out instead of being sent as false.
        if (lifecycleV2)
            ready.insert(
                QStringLiteral("terminalCapabilities"), QJsonObject { { QStringLiteral("lifecycleV2"), true } });
        sendFrame(ready);
    });
    service.setWebSocketHandler([this](QWebSocket* socket, const QString& message) { onMessage(socket, message); });
}

QList<QJsonObject> FakeTerminalRelay::received(const QString& type) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& frame : m_received) {
        if (frame.value(QLatin1String("type")).toString() == type)
            out.append(frame);
    }
    return out;
}

bool FakeTerminalRelay::waitForReceived(const QString& type, int count, int timeoutMs) const
{
    // Each short wait runs the event loop so that frames can arrive. The final check decides the
    // result, so a frame that comes in during the last wait still counts. The count includes
    // frames received before the call.
    QDeadlineTimer deadline(timeoutMs);
    while (received(type).size() < count && !deadline.hasExpired())
        QTest::qWait(2);
    return received(type).size() >= count;
}

void FakeTerminalRelay::sendFrame(const QJsonObject& frame)
{
    // With no client the frame is discarded, not queued. Terminal output survives this because
    // emitOutput() stores it first.
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

QByteArray FakeTerminalRelay::colorfulOutput()
{
    QByteArray out;
    // One row for each of the eight basic ANSI colours: 3n sets the normal foreground, 9n the
    // bright one and 4n the background. Colour 1 thus uses 31, 91 and 41, and each row ends with a
    // reset so that nothing leaks into the next.
    for (int colour = 0; colour < 8; ++colour) {
        out += "\x1b[3" + QByteArray::number(colour) + "m\xe2\x96\x88\xe2\x96\x88 color " + QByteArray::number(colour);
        out += "  \x1b[9" + QByteArray::number(colour) + "mbright " + QByteArray::number(colour) + "\x1b[0m";
        out += "  \x1b[4" + QByteArray::number(colour) + "m   \x1b[0m\r\n";
    }
    out += "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m \x1b[7mreverse\x1b[0m\r\n";
    return out;
}

void FakeTerminalRelay::emitOutput(const QString& terminalId, const QByteArray& bytes)
{
    auto found = m_terminals.find(terminalId);
    if (found == m_terminals.end())
        return;
    // Stored whether or not a client is attached. The new chunk's sequence is its index: after the
    // prompt at 0, the first output is 1. Dropping old chunks from the list would renumber the
    // rest.
    found->output.append(bytes);
    if (found->attached)
        sendOutputFrame(terminalId, found->output.size() - 1);
}

void FakeTerminalRelay::sendOutputFrame(const QString& terminalId, qint64 sequence)
{
    // The terminal must exist and the sequence must be a valid index into its output; neither is
    // checked here.
    const Terminal& terminal = m_terminals[terminalId];
    const QByteArray& bytes = terminal.output.at(sequence);
    // Terminals opened the legacy way are recognised by their id prefix. Their frames use `seq`
    // and carry no incarnation, and they stay JSON even when binaryOutput is on.
    if (terminalId.startsWith(QLatin1String("term_legacy"))) {
        sendFrame(QJsonObject { { QStringLiteral("type"), QStringLiteral("terminal.data") },
            { QStringLiteral("terminalId"), terminalId }, { QStringLiteral("seq"), sequence },
            { QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()) } });
        return;
    }
    if (binaryOutput && m_socket) {
        const QByteArray id = terminalId.toUtf8();
        // A 16-byte header, then the terminal id, then the raw output without base64. Byte 3 holds
        // the id's length, bytes 4 to 7 the incarnation and 8 to 15 the sequence, both big-endian.
        // With a 6-byte id the output starts at offset 22. The length has a single byte, so ids
        // must not exceed 255 bytes.
        QByteArray message(16, '\0');
        message[0] = 0x54;
        message[1] = 1;
        message[2] = 1;
        message[3] = char(id.size());
        qToBigEndian<quint32>(quint32(terminal.incarnation), message.data() + 4);
        qToBigEndian<quint64>(quint64(sequence), message.data() + 8);
        message += id;
        message += bytes;
        m_socket->sendBinaryMessage(message);
        return;
    }
    sendFrame(QJsonObject {
        { QStringLiteral("type"), QStringLiteral("terminal.data") },
        { QStringLiteral("terminalId"), terminalId },
        { QStringLiteral("incarnation"), terminal.incarnation },
        { QStringLiteral("sequence"), sequence },
        { QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()) },
    });
}

void FakeTerminalRelay::exitTerminal(const QString& terminalId, qint64 code)
{
    const auto found = m_terminals.constFind(terminalId);
    if (found == m_terminals.constEnd())
        return;
    // Only announces the exit. The terminal and its output stay, so a later attach can still
    // replay them.
    sendFrame(QJsonObject { { QStringLiteral("type"), QStringLiteral("terminal.exit") },
        { QStringLiteral("terminalId"), terminalId }, { QStringLiteral("incarnation"), found->incarnation },
        { QStringLiteral("code"), code } });
}

void FakeTerminalRelay::runLine(const QString& terminalId)
{
    // The caller has checked that the terminal exists; operator[] would otherwise create one. The
    // line is cleared before the command runs, so the next input starts empty.
    const QString command = m_terminals[terminalId].line.trimmed();
    m_terminals[terminalId].line.clear();
    // Ends the line on which the command was echoed. An unknown command foo gives "\r\nsh: foo:
    // command not found\r\n$ " as one chunk, and an empty line gives just a new prompt. The whole
    // trimmed line is compared, so "ls -l" counts as unknown.
    QByteArray out = "\r\n";
    if (command == QLatin1String("ls"))
        out += "README.md  src  tests\r\n";
    else if (command == QLatin1String("colors"))
        out += colorfulOutput();
    else if (command == QLatin1String("exit")) {
        // The line break goes out before the exit frame, and no prompt follows because the shell
        // has ended.
        emitOutput(terminalId, out);
        exitTerminal(terminalId, 0);
        return;
    } else if (!command.isEmpty())
        out += "sh: " + command.toUtf8() + ": command not found\r\n";
    out += "$ ";
    emitOutput(terminalId, out);
}

void FakeTerminalRelay::typeInto(const QString& terminalId, const QString& text)
{
    if (!m_terminals.contains(terminalId))
        return;
    // Each character makes its own output chunk: "ls\r" on a fresh terminal yields 1 for l, 2 for
    // s and 3 for the listing with the next prompt. A carriage return and a line feed each run the
    // line, so "\r\n" adds an extra empty prompt.
    for (const QChar character : text) {
        if (character == u'\r' || character == u'\n') {
            // The line-ending character is not echoed itself; runLine() begins its output with the
            // line break.
            runLine(terminalId);
        } else if (character == QChar(0x03)) {
            // Ctrl+C discards the typed line without running it and shows a fresh prompt.
            m_terminals[terminalId].line.clear();
            emitOutput(terminalId, "^C\r\n$ ");
        } else {
            m_terminals[terminalId].line.append(character);
            emitOutput(terminalId, QString(character).toUtf8());
        }
    }
}

void FakeTerminalRelay::addScript(const Script& script)
{
    // Nothing is sent here. A client learns of the script from its next script.refresh, or when a
    // script of the same worktree changes state.
    m_scripts.append(script);
}

void FakeTerminalRelay::sendScriptState(const QString& worktreeId)
{
    // Each state frame carries the worktree's full list, not a change to it. A worktree without
    // scripts gets an empty list.
    QJsonArray scripts;
    for (const Script& script : std::as_const(m_scripts)) {
        if (script.worktreeId != worktreeId)
            continue;
        QJsonObject value { { QStringLiteral("id"), script.id }, { QStringLiteral("kind"), QStringLiteral("run") },
            { QStringLiteral("name"), script.name }, { QStringLiteral("icon"), script.icon },
            { QStringLiteral("isDefault"), script.isDefault }, { QStringLiteral("hidden"), false },
            { QStringLiteral("state"), script.state } };
        // A script that has not run yet has no terminal to attach to, so both fields are left out
        // together.
        if (!script.terminalId.isEmpty()) {
            value.insert(QStringLiteral("terminalId"), script.terminalId);
            value.insert(QStringLiteral("terminalIncarnation"), script.terminalIncarnation);
        }
        // Absent until a run has finished, and again during a new run, since runScript() resets
        // it.
        if (script.exitCode)
            value.insert(QStringLiteral("exitCode"), *script.exitCode);
        scripts.append(value);
    }
    sendFrame(QJsonObject { { QStringLiteral("type"), QStringLiteral("script.state") },
        { QStringLiteral("worktreeId"), worktreeId }, { QStringLiteral("scripts"), scripts } });
}

// A run gets the script's terminal (a new incarnation of it after the first
// run), whose output is kept for the client's attach as a shell's is.
void FakeTerminalRelay::runScript(const QString& worktreeId, const QString& scriptId)
{
    for (Script& script : m_scripts) {
        // Starting a script that is already running does nothing, not even a state frame.
        if (script.worktreeId != worktreeId || script.id != scriptId || script.state == QLatin1String("running"))
            continue;
        script.terminalId = QStringLiteral("term_script_") + script.id;
        // The id depends only on the script's id, so later runs reuse the entry. The raised
        // incarnation tells their output apart, since sequences start again at 0.
        Terminal& terminal = m_terminals[script.terminalId];
        terminal.worktreeId = worktreeId;
        terminal.incarnation = ++script.terminalIncarnation;
        // An attachment to the previous run does not carry over: the client has to attach again to
        // see this run's output.
        terminal.attached = false;
        // Replaces the output of the last run. This heading is chunk 0, and the script's own
        // output becomes chunk 1 below.
        terminal.output = { "$ " + script.name.toUtf8() + "\r\n" };
        script.state = QStringLiteral("running");
        script.exitCode.reset();
        // Sent before the output is added, so the client learns the terminal's id and incarnation
        // and can attach.
        sendScriptState(worktreeId);
        emitOutput(script.terminalId, script.output);
    }
}

void FakeTerminalRelay::finishScript(const QString& scriptId, qint64 exitCode)
{
    for (Script& script : m_scripts) {
        if (script.id != scriptId || script.state != QLatin1String("running"))
            continue;
        // 130 is the shell convention for a process ended by an interrupt (128 + 2), and
        // script.stop passes it. Code 0 means succeeded, and another code such as 1 means failed.
        script.state = exitCode == 0 ? QStringLiteral("succeeded")
            : exitCode == 130        ? QStringLiteral("canceled")
                                     : QStringLiteral("failed");
        script.exitCode = exitCode;
        // Only the script's state is reported: no terminal.exit is sent, and the run's output
        // stays available for an attach.
        sendScriptState(script.worktreeId);
    }
}

void FakeTerminalRelay::onMessage(QWebSocket*, const QString& message)
{
    const QJsonObject frame = QJsonDocument::fromJson(message.toUtf8()).object();
    // Recorded before dispatch, so tests also see frames that get no answer.
    m_received.append(frame);
    const QString type = frame.value(QLatin1String("type")).toString();
    const QString terminalId = frame.value(QLatin1String("terminalId")).toString();
    if (type == QLatin1String("terminal.create")) {
        Terminal& terminal = m_terminals[terminalId];
        terminal.worktreeId = frame.value(QLatin1String("worktreeId")).toString();
        terminal.columns = frame.value(QLatin1String("cols")).toInteger();
        terminal.rows = frame.value(QLatin1String("rows")).toInteger();
        // The prompt is chunk 0. Creating does not attach, so on a new terminal the prompt waits
        // for the client's terminal.attach. Creating an existing id again replaces its stored
        // output.
        terminal.output = { "$ " };
        sendFrame(QJsonObject { { QStringLiteral("type"), QStringLiteral("terminal.created") },
            { QStringLiteral("terminalId"), terminalId }, { QStringLiteral("incarnation"), terminal.incarnation } });
    } else if (type == QLatin1String("terminal.attach")) {
        // Checked before the lookup below, which would otherwise create a terminal for an unknown
        // id.
        if (!m_terminals.contains(terminalId)) {
            sendFrame(QJsonObject { { QStringLiteral("type"), QStringLiteral("terminal.error") },
                { QStringLiteral("terminalId"), terminalId },
                { QStringLiteral("code"), QStringLiteral("terminal_forbidden") },
                { QStringLiteral("message"), QStringLiteral("No such terminal.") } });
            return;
        }
        Terminal& terminal = m_terminals[terminalId];
        terminal.attached = true;
        const qint64 after = frame.value(QLatin1String("afterSeq")).toInteger();
        // Sent ahead of the replay, so the client knows the incarnation and the highest sequence
        // before the chunks arrive. With three chunks stored, highSeq is 2.
        sendFrame(QJsonObject { { QStringLiteral("type"), QStringLiteral("terminal.attached") },
            { QStringLiteral("terminalId"), terminalId }, { QStringLiteral("incarnation"), terminal.incarnation },
            { QStringLiteral("highSeq"), terminal.output.size() - 1 },
            { QStringLiteral("lease"),
                QJsonObject { { QStringLiteral("leaseId"), QStringLiteral("lease-") + terminalId },
                    { QStringLiteral("epoch"), 1 }, { QStringLiteral("expiresAt"), leaseExpiresAt } } } });
        // Resumes just after the last chunk the client has: with three stored, afterSeq 0 sends 1
        // and 2, and -1 sends all three. The lower bound keeps smaller values from indexing before
        // the list.
        for (qint64 sequence = std::max<qint64>(after + 1, 0); sequence < terminal.output.size(); ++sequence)
            sendOutputFrame(terminalId, sequence);
    } else if (type == QLatin1String("terminal.input")) {
        auto found = m_terminals.find(terminalId);
        if (found == m_terminals.end())
            return;
        // The number is optional and only noted. A repeated one does not stop the text from being
        // typed again.
        if (frame.contains(QLatin1String("inputSeq")))
            found->inputSequences.append(frame.value(QLatin1String("inputSeq")).toInteger());
        typeInto(terminalId, frame.value(QLatin1String("data")).toString());
    } else if (type == QLatin1String("terminal.resize")) {
        // Only the stored size changes: no reply is sent, and an unknown terminal is ignored.
        auto found = m_terminals.find(terminalId);
        if (found != m_terminals.end()) {
            found->columns = frame.value(QLatin1String("cols")).toInteger();
            found->rows = frame.value(QLatin1String("rows")).toInteger();
        }
    } else if (type == QLatin1String("terminal.detach")) {
        auto found = m_terminals.find(terminalId);
        // The shell lives on: later output is stored and reaches the client through the replay of
        // its next attach.
        if (found != m_terminals.end())
            found->attached = false;
    } else if (type == QLatin1String("script.refresh")) {
        sendScriptState(frame.value(QLatin1String("worktreeId")).toString());
    } else if (type == QLatin1String("script.run")) {
        runScript(
            frame.value(QLatin1String("worktreeId")).toString(), frame.value(QLatin1String("scriptId")).toString());
    } else if (type == QLatin1String("script.stop")) {
        // 130 makes finishScript() report the run as canceled. A script that is not running is
        // left alone.
        finishScript(frame.value(QLatin1String("scriptId")).toString(), 130);
    } else if (type == QLatin1String("terminal.open") && answersLegacyOpen) {
        // Here the relay chooses the id, not the client. The prefix must match the one
        // sendOutputFrame() tests for, or the output would go out in the newer format.
        const QString id = QStringLiteral("term_legacy") + QString::number(++m_legacyCount);
        Terminal& terminal = m_terminals[id];
        terminal.worktreeId = frame.value(QLatin1String("worktreeId")).toString();
        // Attached at once, as no separate attach is needed. No prompt is stored either, so the
        // first output is sequence 0.
        terminal.attached = true;
        sendFrame(QJsonObject { { QStringLiteral("type"), QStringLiteral("terminal.opened") },
            { QStringLiteral("terminalId"), id }, { QStringLiteral("worktreeId"), terminal.worktreeId } });
    }
}

} // namespace zelmor::test
