/*
 * Runs the direct path of a terminal beside the relay: it keeps one transport per terminal id,
 * feeds the transport's output into the session, and falls back to the relay when a chunk is
 * missing. connectDirectTerminal builds a transport whose two callbacks lead back to
 * relayTerminalInput and applyDirectTerminalOutput. Output is checked against the session's
 * lastSequence, the same counter the relay path advances, so a chunk that comes by both paths is
 * written once. On a gap the transport is dropped and the terminal re-attaches over the relay,
 * with growing pauses between attempts.
 */
#include "features/terminals/DirectTicketService.h"
#include "features/terminals/TerminalsArea.h"
#include "networking/RealtimeClientFrames.h"

#include <cmath>

namespace zelmor {

// ---- direct transports ------------------------------------------------------------------

DirectTerminalTransport* TerminalsArea::directTerminal(const QString& terminalId) const
{
    // Null both for an unknown id and for a transport already destroyed, because the map holds
    // guarded pointers.
    return m_session.directTerminals.value(terminalId).data();
}

void TerminalsArea::dropDirectTerminal(const QString& terminalId)
{
    // The entry leaves the map before the transport stops, so a lookup made during stop() no
    // longer finds it. deleteLater keeps the object alive until control is back in the event loop,
    // in case the call came from inside one of its callbacks.
    const QPointer<DirectTerminalTransport> transport = m_session.directTerminals.take(terminalId);
    if (!transport)
        return;
    transport->stop();
    transport->deleteLater();
}

void TerminalsArea::dropAllDirectTerminals()
{
    // The keys are copied first because each drop removes an entry from the map.
    const QStringList terminalIds = m_session.directTerminals.keys();
    for (const QString& terminalId : terminalIds)
        dropDirectTerminal(terminalId);
}

void TerminalsArea::connectDirectTerminal(TerminalWorkspaceSession* target)
{
    if (!target || !terminalV2Enabled() || m_ports->connection() != ConnectionState::connected)
        return;
    const std::optional<WorkerInfo> worker = m_ports->selectedWorker();
    if (!worker || worker->status != WorkerStatus::online)
        return;
    const std::optional<DirectTerminalRoute> route
        = DirectTerminalRoute::fromCapabilities(worker->capabilities, m_ports->nowMilliseconds());
    if (!route)
        return;
    const TerminalSessionState& state = target->state();
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    // The route belongs to the selected worker, so the session must sit in the selected worktree
    // and that worktree on the same worker; otherwise no direct transport is made.
    if (!state.worktreeId || !worktree || worktree->id != *state.worktreeId || worktree->workerId != worker->id)
        return;
    if (!state.terminalId || !state.createdV2 || state.status.statusCase() != TerminalStatus::Case::open)
        return;
    const std::shared_ptr<DirectTicketService> tickets = m_ports->directTickets();
    if (!tickets)
        return;
    const QString terminalId = *state.terminalId;
    // Two transports of one terminal never run at once.
    dropDirectTerminal(terminalId);

    QPointer<TerminalsArea> self(this);
    QPointer<TerminalWorkspaceSession> weak(target);
    // Copied out of the state so the callbacks stay bound to this incarnation: once the session
    // moves on to another one, applyDirectTerminalOutput rejects what this transport still
    // delivers.
    const QString producerId = state.producerId;
    const qint64 incarnation = state.incarnation;
    auto* transport = new DirectTerminalTransport(
        tickets, *route, worker->id, *state.worktreeId, terminalId, incarnation, producerId,
        [self, terminalId, producerId](qint64 sequence, const QString& text) {
            if (self)
                self->relayTerminalInput(terminalId, producerId, sequence, text);
        },
        [self, weak, terminalId, incarnation](qint64 sequence, const QByteArray& data, std::function<void()> applied) {
            if (self)
                self->applyDirectTerminalOutput(weak, terminalId, incarnation, sequence, data, std::move(applied));
        },
        m_timers, m_clock);
    // The parent owns the transport; the map entry is only a guarded pointer and would not free
    // it.
    transport->setParent(this);
    m_session.directTerminals.insert(terminalId, transport);
    spawn(transport->start());
}

void TerminalsArea::reconnectDirectTerminals()
{
    dropAllDirectTerminals();
    if (!terminalV2Enabled())
        return;
    // Works on guarded copies, so a change to the session list or a session destroyed during a
    // connect cannot upset the walk.
    const QList<QPointer<TerminalWorkspaceSession>> walked = [&] {
        QList<QPointer<TerminalWorkspaceSession>> out;
        for (TerminalWorkspaceSession* candidate : m_session.sessions)
            out.append(candidate);
        return out;
    }();
    for (const QPointer<TerminalWorkspaceSession>& candidate : walked) {
        if (candidate && candidate->state().createdV2
            && candidate->state().status.statusCase() == TerminalStatus::Case::open)
            connectDirectTerminal(candidate);
    }
}

void TerminalsArea::workerTransportsChanged()
{
    // An unchanged fingerprint leaves running transports alone. The new one is stored before
    // reconnecting, so a repeated notice with the same value does nothing.
    const QByteArray fingerprint = m_ports->directTransportFingerprint();
    if (fingerprint == m_session.directTransportFingerprint)
        return;
    m_session.directTransportFingerprint = fingerprint;
    reconnectDirectTerminals();
}

void TerminalsArea::relayTerminalInput(
    const QString& terminalId, const QString& producerId, qint64 sequence, const QString& text)
{
    if (!m_ports->hasRealtime() || text.isEmpty())
        return;
    send(QJsonObject {
        { QStringLiteral("type"), QStringLiteral("terminal.input") },
        { QStringLiteral("terminalId"), terminalId },
        { QStringLiteral("producerId"), producerId },
        { QStringLiteral("inputSeq"), std::max<qint64>(sequence, 0) },
        { QStringLiteral("data"), text },
    });
}

void TerminalsArea::applyDirectTerminalOutput(QPointer<TerminalWorkspaceSession> target, const QString& terminalId,
    qint64 incarnation, qint64 sequence, const QByteArray& data, std::function<void()> applied)
{
    if (!target || !m_session.sessions.contains(target.data()))
        return;
    const TerminalSessionState& state = target->state();
    if (state.terminalId != terminalId || state.incarnation != incarnation)
        return;
    // With lastSequence 7, chunk 7 or lower is only acknowledged, 8 is applied, and 9 or higher is
    // a gap.
    if (state.lastSequence >= sequence) {
        // Shown already: acknowledged again, not written.
        QMetaObject::invokeMethod(
            this, [applied] { applied(); }, Qt::QueuedConnection);
        return;
    }
    if (sequence == state.lastSequence + 1) {
        // lastSequence moves before the write because outputStillCurrent later accepts the chunk
        // only when the state has reached its sequence.
        TerminalSessionState next = state;
        next.lastSequence = sequence;
        target->setState(next);
        writeAppliedOutput(data, terminalId, sequence, target, std::move(applied));
        return;
    }
    // A gap: the relay replays from the last applied chunk. Not from inside
    // the transport's own delivery.
    QPointer<TerminalsArea> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, target, terminalId] {
            if (self)
                self->replaceDirectTransportWithRelay(target, terminalId);
        },
        Qt::QueuedConnection);
}

void TerminalsArea::replaceDirectTransportWithRelay(QPointer<TerminalWorkspaceSession> target, QString terminalId)
{
    if (!target)
        return;
    dropDirectTerminal(terminalId);
    reattachTerminalOverRelay(target);
}

void TerminalsArea::reattachTerminalOverRelay(TerminalWorkspaceSession* target)
{
    if (!target || !target->state().createdV2)
        return;
    // A failed terminal stays failed until the user retries it: output
    // still arriving out of order asks the worker for nothing.
    if (target->state().status.statusCase() == TerminalStatus::Case::failed)
        return;
    // The attachment asked for already replays from the last applied output.
    if (m_session.reattachingSessions.contains(target->id))
        return;
    // The mark stops further gaps from asking again until an attachment, an exit or an error
    // removes it.
    m_session.reattachingSessions.insert(target->id);
    target->setStatus(TerminalStatus::recovering());
    // Re-attachments with no output applied in order between them back
    // off: a relay that answers at once while its output keeps skipping
    // ahead is asked less and less often, never once a frame.
    AttachWatch& watch = m_session.attachWatches[target->id];
    // The first re-attachment is asked for at once. With a base of 100 ms and a limit of 500 ms,
    // the following ones would wait 100, 200, 400 and then 500 ms each.
    const int earlier = watch.reattaches++;
    if (earlier == 0) {
        spawn(attachTerminal(target));
        return;
    }
    const double pause = std::min(double(m_timings.reattachBackoff.count()) * std::pow(2.0, double(earlier - 1)),
        double(m_timings.reattachBackoffLimit.count()));
    QPointer<TerminalsArea> self(this);
    const QUuid sessionId = target->id;
    m_timers->cancel(watch.delayedReattach);
    watch.delayedReattach = m_timers->start(std::chrono::milliseconds(qint64(pause)), [self, sessionId] {
        if (!self)
            return;
        const auto found = self->m_session.attachWatches.find(sessionId);
        if (found != self->m_session.attachWatches.end())
            found->delayedReattach = 0;
        // Looked up again by id, since the session may have gone or been re-attached during the
        // pause.
        TerminalWorkspaceSession* waiting = self->session(sessionId);
        if (!waiting || !self->m_session.reattachingSessions.contains(sessionId))
            return;
        if (waiting->state().status.statusCase() != TerminalStatus::Case::recovering) {
            // Attached or ended meanwhile: nothing to ask for.
            self->m_session.reattachingSessions.remove(sessionId);
            return;
        }
        self->spawn(self->attachTerminal(waiting));
    });
}

} // namespace zelmor
