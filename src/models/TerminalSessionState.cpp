/*
 * Implements the client's bookkeeping for a remote terminal: status values, fresh producer ids,
 * the ordering of output chunks and the reset after a refused attach. `sequenceDisposition` only
 * judges a chunk against `incarnation` and `lastSequence`, and leaves advancing those members to
 * its caller. The reset restores the counters a new state starts with, but keeps `worktreeId`.
 */
#include "models/TerminalSessionState.h"

#include <QRandomGenerator>

namespace zelmor {

std::optional<qint64> TerminalStatus::exitCode() const
{
    // The other cases store 0 as their code, so the case has to decide, not the value.
    if (m_case != Case::exited)
        return std::nullopt;
    return m_exitCode;
}

std::optional<QString> TerminalStatus::failureMessage() const
{
    if (m_case != Case::failed)
        return std::nullopt;
    return m_message;
}

QString makeTerminalProducerId()
{
    static constexpr char alphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";
    static_assert(sizeof(alphabet) - 1 == 32);
    QString id = QStringLiteral("prod_");
    // Five prefix characters plus sixteen random ones.
    id.reserve(21);
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < 16; ++i) {
        // 32 is a power of two: five bits of a uniform draw are uniform.
        id.append(QLatin1Char(alphabet[random->generate() & 31u]));
    }
    return id;
}

TerminalSessionState::TerminalSessionState(
    std::optional<QString> terminalId, std::optional<QString> worktreeId, TerminalStatus status, bool createdV2)
    : terminalId(std::move(terminalId))
    , worktreeId(std::move(worktreeId))
    , status(std::move(status))
    , producerId(makeTerminalProducerId())
    , createdV2(createdV2)
{ }

TerminalSessionState::TerminalSessionState()
    : TerminalSessionState(std::nullopt, std::nullopt, TerminalStatus::closed(), false)
{ }

TerminalSequenceDisposition TerminalSessionState::sequenceDisposition(qint64 chunkIncarnation, qint64 sequence) const
{
    // With incarnation 2 and `lastSequence` 7, chunk (2, 8) applies, (2, 7) and (1, 9) are
    // duplicates, and (2, 9) and (3, 0) ask for a resync.
    if (chunkIncarnation < incarnation)
        return TerminalSequenceDisposition::duplicate;
    if (chunkIncarnation == incarnation && sequence <= lastSequence)
        return TerminalSequenceDisposition::duplicate;
    if (chunkIncarnation > incarnation)
        return TerminalSequenceDisposition::resync;
    // Here sequence > lastSequence, so lastSequence + 1 cannot overflow.
    return sequence == lastSequence + 1 ? TerminalSequenceDisposition::apply : TerminalSequenceDisposition::resync;
}

bool TerminalSessionState::applyTerminalForbidden(const QString& errorCode)
{
    if (errorCode != QLatin1String("terminal_forbidden") || !createdV2
        || status.statusCase() != TerminalStatus::Case::attaching)
        return false;
    terminalId.reset();
    status = TerminalStatus::failed(
        QStringLiteral("This saved terminal is no longer available. Try again to start a new shell."));
    // With -1, sequence 0 of incarnation 0 is the next chunk to apply.
    lastSequence = -1;
    incarnation = 0;
    nextInputSequence = 0;
    reservedInputSequenceThrough = 0;
    producerId = makeTerminalProducerId();
    // Clearing this, like leaving `attaching` above, makes a repeated call return false and change
    // nothing.
    createdV2 = false;
    resizeLease.reset();
    return true;
}

} // namespace zelmor
