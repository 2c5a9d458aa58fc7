#pragma once

#include "models/TerminalResizeLease.h"

#include <QString>

#include <optional>

namespace zelmor {

// Where a terminal stands. `exited` carries the exit code and `failed` the
// message shown to the user; the other cases carry nothing.
class TerminalStatus {
public:
    enum class Case { exited, failed, closed, opening, attaching, recovering, detached, open };

    static TerminalStatus exited(qint64 exitCode) { return TerminalStatus(Case::exited, exitCode, {}); }
    static TerminalStatus failed(const QString& message) { return TerminalStatus(Case::failed, 0, message); }
    static TerminalStatus closed() { return TerminalStatus(Case::closed, 0, {}); }
    static TerminalStatus opening() { return TerminalStatus(Case::opening, 0, {}); }
    static TerminalStatus attaching() { return TerminalStatus(Case::attaching, 0, {}); }
    static TerminalStatus recovering() { return TerminalStatus(Case::recovering, 0, {}); }
    static TerminalStatus detached() { return TerminalStatus(Case::detached, 0, {}); }
    static TerminalStatus open() { return TerminalStatus(Case::open, 0, {}); }

    TerminalStatus() = default; // closed

    Case statusCase() const { return m_case; }
    // The exit code of `exited`, else absent.
    std::optional<qint64> exitCode() const;
    // The message of `failed`, else absent.
    std::optional<QString> failureMessage() const;

    // Same case with equal values (the unused value is always empty).
    bool operator==(const TerminalStatus&) const = default;

private:
    TerminalStatus(Case statusCase, qint64 exitCode, QString message)
        : m_case(statusCase)
        , m_exitCode(exitCode)
        , m_message(std::move(message))
    { }

    Case m_case = Case::closed;
    qint64 m_exitCode = 0;
    QString m_message;
};

// What to do with an arriving terminal output chunk.
enum class TerminalSequenceDisposition {
    apply, // the next chunk: apply it
    duplicate, // applied already, or of an older incarnation: drop it
    resync, // a chunk is missing or a newer incarnation began: resynchronise
};

// A new input producer id: "prod_" and 16 characters of
// "0123456789abcdefghjkmnpqrstvwxyz" from the system random generator.
QString makeTerminalProducerId();

// The client's view of one remote terminal.
struct TerminalSessionState {
    std::optional<QString> terminalId;
    std::optional<QString> worktreeId;
    TerminalStatus status;
    qint64 lastSequence = -1; // last output chunk applied within `incarnation`; -1 when none
    qint64 incarnation = 0;
    qint64 nextInputSequence = 0;
    qint64 reservedInputSequenceThrough = 0;
    QString producerId;
    bool createdV2 = false;
    std::optional<TerminalResizeLease> resizeLease;

    // A state with the starting counters, no lease and a fresh producer id.
    TerminalSessionState(
        std::optional<QString> terminalId, std::optional<QString> worktreeId, TerminalStatus status, bool createdV2);
    // A new session: no terminal yet, closed, not version 2.
    TerminalSessionState();

    // Decides about a chunk of output (incarnation, sequence); changes nothing.
    TerminalSequenceDisposition sequenceDisposition(qint64 incarnation, qint64 sequence) const;

    // Resets a saved version-2 terminal that is being attached when the
    // service answers "terminal_forbidden"; true when it applied.
    bool applyTerminalForbidden(const QString& errorCode);

    bool operator==(const TerminalSessionState&) const = default;
};

} // namespace zelmor
