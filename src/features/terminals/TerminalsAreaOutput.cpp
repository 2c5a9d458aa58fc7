/*
 * Takes the realtime frames of terminals, brings each session's state up to date, writes output to
 * its surface and acknowledges it to the relay. handleTerminalFrame routes a frame to its handler;
 * output and snapshots then pass through writeAppliedOutput, a queued bookkeeping step, and the
 * acknowledgement window of the terminal. A handler must store the new incarnation and
 * lastSequence before it writes, because the later steps compare themselves with that state and
 * skip the bookkeeping of output that is no longer current. Legacy frames take a separate route:
 * they are buffered, flushed by one shared timer and not acknowledged.
 */
#include "features/terminals/TerminalsArea.h"
#include "networking/RealtimeClientFrames.h"

namespace zelmor {

// ---- output ---------------------------------------------------------------------------------

void TerminalsArea::applyTerminalOutput(
    const QByteArray& data, const QString& terminalId, qint64 sequence, TerminalWorkspaceSession* target)
{
    // Relay output has no transport waiting for it, so the callback is empty; the acknowledgement
    // comes from the relay receipts alone.
    writeAppliedOutput(data, terminalId, sequence, target, {});
}

void TerminalsArea::writeAppliedOutput(const QByteArray& data, const QString& terminalId, qint64 sequence,
    TerminalWorkspaceSession* target, std::function<void()> transportApplied)
{
    // Taken now, so the applied step is judged by the incarnation the chunk was written under,
    // even if the session has a new one by the time it runs.
    const qint64 incarnation = target->state().incarnation;
    const qint64 byteCount = data.size();
    TerminalSurfaceStore* surface = target->surface();
    surface->appendVisibleOutput(data, sequence);
    QPointer<TerminalsArea> self(this);
    QPointer<TerminalWorkspaceSession> weak(target);
    // The chunk is on screen: the terminal is open from this moment, so a
    // status that arrives after the chunk (an exit) is not overwritten by
    // bookkeeping still queued; the acknowledgement follows on the next turn.
    auto applied = [self, weak, terminalId, incarnation, sequence, byteCount, transportApplied] {
        if (!self || !self->outputStillCurrent(weak, terminalId, incarnation, sequence)) {
            // The direct transport hears of every chunk that got this far.
            if (transportApplied)
                transportApplied();
            return;
        }
        weak->setStatus(TerminalStatus::open());
        self->scheduleTerminalPersist();
        self->queueAppliedOutput({ weak, terminalId, incarnation, sequence, byteCount, transportApplied });
    };
    // True means the applied step is left to this call, which runs it at once; on false it stays
    // with the surface, which was handed it with the last slice.
    if (writeInSlices(surface, data, applied))
        applied();
}

bool TerminalsArea::writeInSlices(
    TerminalSurfaceStore* surface, const QByteArray& data, const std::function<void()>& applied)
{
    // The chunk counts as written with its last slice, which carries its applied step.
    qsizetype offset = 0;
    // The comparison is strict, so the last slice is empty only when the data is. With a slice
    // size of 4, 10 bytes go as 4, 4 and 2, while 8 bytes go as 4 and 4, each time with the
    // applied step on the final write.
    for (; data.size() - offset > outputSliceBytes; offset += outputSliceBytes)
        surface->writeOrQueue(data.mid(offset, outputSliceBytes), {});
    return surface->writeOrQueue(offset == 0 ? data : data.mid(offset), applied);
}

void TerminalsArea::queueAppliedOutput(AppliedOutput step)
{
    m_appliedOutput.append(std::move(step));
    // The flag lets one queued call serve a whole batch: three chunks applied in the same turn
    // append three steps but post runAppliedOutput once.
    if (std::exchange(m_appliedOutputQueued, true))
        return;
    QMetaObject::invokeMethod(this, &TerminalsArea::runAppliedOutput, Qt::QueuedConnection);
}

void TerminalsArea::runAppliedOutput()
{
    // Cleared before the steps run. If it were cleared afterwards, a step queued by one of them
    // would post no call and would sit in the list until some later chunk.
    m_appliedOutputQueued = false;
    // Steps queued while these run wait for a turn of their own.
    const QList<AppliedOutput> steps = std::exchange(m_appliedOutput, {});
    for (const AppliedOutput& step : steps)
        terminalOutputApplied(
            step.session, step.terminalId, step.incarnation, step.sequence, step.byteCount, step.transportApplied);
}

bool TerminalsArea::outputStillCurrent(const QPointer<TerminalWorkspaceSession>& target, const QString& terminalId,
    qint64 incarnation, qint64 sequence) const
{
    if (!target || !m_session.sessions.contains(target.data()))
        return false;
    const TerminalSessionState& state = target->state();
    // Later chunks may already have moved the state on, so the test is not for equality: with
    // lastSequence 8, the step of chunk 5 is still current. A state put back to -1 makes every
    // earlier step stale.
    return state.terminalId == terminalId && state.incarnation == incarnation && state.lastSequence >= sequence;
}

void TerminalsArea::terminalOutputApplied(QPointer<TerminalWorkspaceSession> target, QString terminalId,
    qint64 incarnation, qint64 sequence, qint64 byteCount, std::function<void()> transportApplied)
{
    if (outputStillCurrent(target, terminalId, incarnation, sequence)) {
        // Applied output and relayed output are noted separately in relayReceipts, here and in
        // noteRelayedTerminalOutput. Either call may return a sequence that can now be
        // acknowledged, and an empty result records nothing.
        if (const std::optional<qint64> acknowledgeable = target->relayReceipts.noteApplied(incarnation, sequence))
            recordTerminalAck(terminalId, incarnation, *acknowledgeable, byteCount);
    }
    // Called for stale output too, so the transport is not left waiting for a chunk it delivered.
    if (transportApplied)
        transportApplied();
}

void TerminalsArea::noteRelayedTerminalOutput(
    TerminalWorkspaceSession* target, qint64 incarnation, qint64 sequence, qint64 byteCount)
{
    if (!target->state().terminalId)
        return;
    if (const std::optional<qint64> acknowledgeable = target->relayReceipts.noteRelayed(incarnation, sequence))
        recordTerminalAck(*target->state().terminalId, incarnation, *acknowledgeable, byteCount);
}

// ---- acknowledgement windows ----------------------------------------------------------------

void TerminalsArea::recordTerminalAck(const QString& terminalId, qint64 incarnation, qint64 sequence, qint64 byteCount)
{
    // Acknowledgements are throttled per terminal. The first one is sent at once and arms the
    // trailing timer; while that runs, later ones only raise pendingSequence, until the timer
    // fires or bytesSinceAck reaches ackImmediateBytes. For example, chunk 5 is acknowledged
    // immediately, small chunks 6 and 7 wait, and the timer then sends a single acknowledgement
    // for 7.
    AckWindow window;
    const auto found = m_session.terminalAckWindows.constFind(terminalId);
    if (found != m_session.terminalAckWindows.constEnd() && found->incarnation == incarnation) {
        // An old sequence adds no bytes either, so repeats cannot bring the immediate threshold
        // closer.
        if (found->lastAckedSequence >= sequence)
            return;
        window = *found;
    } else {
        // The window of another incarnation is replaced whole; its sequences mean nothing for the
        // new one, and its timer must not act on the new window.
        if (found != m_session.terminalAckWindows.constEnd())
            m_timers->cancel(found->trailing);
        window.incarnation = incarnation;
        // A negative sequence means nothing has been applied yet: the window is stored, but no
        // timer starts and nothing is sent.
        if (sequence < 0) {
            m_session.terminalAckWindows.insert(terminalId, window);
            return;
        }
    }
    window.incarnation = incarnation;
    // Keeps the highest sequence seen, so a pending 12 is not lowered by a late 10.
    window.pendingSequence = std::max(window.pendingSequence.value_or(-1), sequence);
    window.bytesSinceAck += byteCount;
    if (window.trailing != 0 && window.bytesSinceAck < ackImmediateBytes) {
        m_session.terminalAckWindows.insert(terminalId, window);
        return;
    }
    m_timers->cancel(window.trailing);
    QPointer<TerminalsArea> self(this);
    // The timer is restarted on each immediate send, which makes the next quiet period count from
    // that send.
    window.trailing = m_timers->start(m_timings.ackTrailing, [self, terminalId] {
        if (!self)
            return;
        const auto current = self->m_session.terminalAckWindows.find(terminalId);
        // Zero marks the timer as spent, so the next chunk to be recorded is acknowledged without
        // delay.
        if (current != self->m_session.terminalAckWindows.end())
            current->trailing = 0;
        self->sendPendingTerminalAck(terminalId);
    });
    // Stored before the send because sendPendingTerminalAck reads the window from the map, not
    // from this local copy.
    m_session.terminalAckWindows.insert(terminalId, window);
    sendPendingTerminalAck(terminalId);
}

void TerminalsArea::sendPendingTerminalAck(const QString& terminalId)
{
    const auto found = m_session.terminalAckWindows.find(terminalId);
    if (found == m_session.terminalAckWindows.end() || !found->pendingSequence
        || found->lastAckedSequence >= *found->pendingSequence)
        return;
    const qint64 acknowledged = *found->pendingSequence;
    // The window moves on even without a realtime connection, in which case no frame goes out;
    // handleAttached builds a new window when the terminal is attached again. The credit sent is
    // the fixed ackCreditBytes, not the bytes counted here.
    found->lastAckedSequence = acknowledged;
    found->pendingSequence.reset();
    found->bytesSinceAck = 0;
    if (m_ports->hasRealtime())
        send(realtime::ackTerminalFrame(terminalId, found->incarnation, acknowledged, ackCreditBytes));
}

void TerminalsArea::removeTerminalAckWindow(const QString& terminalId)
{
    const auto found = m_session.terminalAckWindows.find(terminalId);
    if (found == m_session.terminalAckWindows.end())
        return;
    // The timer callback finds its window by terminal id alone. Left running, it could fire on a
    // later window of the same terminal, clear that window's timer mark and send its
    // acknowledgement early.
    m_timers->cancel(found->trailing);
    m_session.terminalAckWindows.erase(found);
}

void TerminalsArea::resetTerminalAckWindow(const QString& terminalId, qint64 incarnation, qint64 acknowledgedSequence)
{
    const auto found = m_session.terminalAckWindows.find(terminalId);
    // Without a window of this incarnation a new one is seeded, with nothing pending and any
    // negative sequence stored as -1. An existing window of the same incarnation is only ever
    // raised by the steps below, not lowered.
    if (found == m_session.terminalAckWindows.end() || found->incarnation != incarnation) {
        if (found != m_session.terminalAckWindows.end())
            m_timers->cancel(found->trailing);
        AckWindow seeded;
        seeded.incarnation = incarnation;
        seeded.lastAckedSequence = acknowledgedSequence < 0 ? -1 : acknowledgedSequence;
        m_session.terminalAckWindows.insert(terminalId, seeded);
        return;
    }
    if (found->lastAckedSequence >= acknowledgedSequence)
        return;
    // Only a pending sequence above the new mark still has to be sent. With 10 acknowledged, a
    // pending 12 stays and keeps its timer, while a pending 9 is covered and is cleared together
    // with its timer below.
    if (!found->pendingSequence || *found->pendingSequence > acknowledgedSequence) {
        found->lastAckedSequence = acknowledgedSequence;
        return;
    }
    m_timers->cancel(found->trailing);
    *found = AckWindow { incarnation, acknowledgedSequence, std::nullopt, 0, 0 };
}

void TerminalsArea::removeAllTerminalAckWindows()
{
    for (const AckWindow& window : std::as_const(m_session.terminalAckWindows))
        m_timers->cancel(window.trailing);
    m_session.terminalAckWindows.clear();
}

void TerminalsArea::clearPendingTerminalFrames()
{
    m_timers->cancel(m_session.terminalFlushTask);
    // handleLegacyData arms the flush timer only when this is 0, so a cancelled id left here would
    // keep later frames from being flushed.
    m_session.terminalFlushTask = 0;
    m_session.pendingTerminalFrames.clear();
    m_session.pendingTerminalSnapshots.clear();
    removeAllTerminalAckWindows();
}

// ---- the realtime dispatch of terminal frames -------------------------------------------------

void TerminalsArea::handleOutputChunk(
    const QString& terminalId, qint64 incarnation, qint64 sequence, const QByteArray& data)
{
    TerminalWorkspaceSession* target = sessionWithTerminal(terminalId);
    if (!target)
        return;
    // Noted before the disposition is known: a chunk that the direct transport has already applied
    // is a duplicate here, yet its arrival over the relay may be what allows an acknowledgement.
    noteRelayedTerminalOutput(target, incarnation, sequence, data.size());
    switch (target->state().sequenceDisposition(incarnation, sequence)) {
    case TerminalSequenceDisposition::apply: {
        TerminalSessionState state = target->state();
        state.incarnation = incarnation;
        state.lastSequence = sequence;
        // The state is stored before the write, since the applied step may run within the call and
        // checks it.
        target->setState(state);
        settleAttachWatch(target->id, false);
        applyTerminalOutput(data, terminalId, sequence, target);
        return;
    }
    case TerminalSequenceDisposition::duplicate:
        return;
    case TerminalSequenceDisposition::resync:
        // Missed output or a new incarnation: attach again over the relay,
        // which replays what came after the last applied chunk.
        reattachTerminalOverRelay(target);
        return;
    }
}

void TerminalsArea::handleLegacyData(const RealtimeFrame::TerminalData& frame)
{
    TerminalWorkspaceSession* target = sessionWithTerminal(frame.terminalId);
    if (!target)
        return;
    // Buffered frames have not moved lastSequence yet, so they are counted in. With lastSequence 4
    // and two frames of this terminal waiting, only 7 is accepted.
    qint64 buffered = 0;
    for (const PendingTerminalFrame& pending : std::as_const(m_session.pendingTerminalFrames)) {
        if (pending.terminalId == frame.terminalId)
            ++buffered;
    }
    const auto decoded = QByteArray::fromBase64Encoding(frame.data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Both a wrong sequence and data that is not valid base64 fail the terminal, since this stream
    // has no replay to fall back on.
    if (frame.sequence != target->state().lastSequence + buffered + 1 || !decoded) {
        target->setStatus(
            TerminalStatus::failed(QStringLiteral("Terminal output was interrupted and cannot be replayed.")));
        discardTerminalBuffers(frame.terminalId);
        return;
    }
    m_session.pendingTerminalFrames.append({ frame.terminalId, *decoded, frame.sequence });
    // One timer serves all terminals: the first frame arms it, and frames that arrive before it
    // fires join the same batch.
    if (m_session.terminalFlushTask == 0) {
        QPointer<TerminalsArea> self(this);
        m_session.terminalFlushTask = m_timers->start(m_timings.legacyFlush, [self] {
            if (!self)
                return;
            self->m_session.terminalFlushTask = 0;
            self->flushPendingTerminalFrames();
        });
    }
}

void TerminalsArea::flushPendingTerminalFrames()
{
    // Called directly (before a legacy exit), the flush disarms the timer; the next frame arms a new one.
    m_timers->cancel(m_session.terminalFlushTask);
    m_session.terminalFlushTask = 0;
    // The member is emptied before the loop, so a frame buffered while the batch is processed goes
    // into a new batch.
    const QList<PendingTerminalFrame> frames = std::exchange(m_session.pendingTerminalFrames, {});
    for (const PendingTerminalFrame& frame : frames) {
        TerminalWorkspaceSession* target = sessionWithTerminal(frame.terminalId);
        if (!target)
            continue;
        TerminalSessionState state = target->state();
        // Checked again here because the state may have changed since buffering, for example when
        // handleOpened put lastSequence back to -1.
        if (frame.sequence != state.lastSequence + 1) {
            // The stream broke since the frame was buffered: the terminal
            // leaves the relay, so its later frames in this batch find no
            // session and the worker is told once.
            state.terminalId.reset();
            state.status
                = TerminalStatus::failed(QStringLiteral("Terminal output was interrupted and cannot be replayed."));
            target->setState(state);
            target->surface()->finishProcess(-1);
            if (m_ports->hasRealtime())
                send(realtime::closeTerminalFrame(frame.terminalId));
            continue;
        }
        state.lastSequence = frame.sequence;
        target->setState(state);
        TerminalSurfaceStore* surface = target->surface();
        surface->appendVisibleOutput(frame.data);
        // The applied step is empty and the result is ignored, so legacy output sets no status and
        // records no acknowledgement.
        writeInSlices(surface, frame.data, {});
    }
}

void TerminalsArea::handleAttached(const RealtimeFrame::TerminalAttached& frame)
{
    TerminalWorkspaceSession* target = sessionWithTerminal(frame.terminalId);
    if (!target)
        return;
    // With the mark gone, a gap found after this attachment may ask for another one.
    m_session.reattachingSessions.remove(target->id);
    settleAttachWatch(target->id, true);
    TerminalSessionState state = target->state();
    // Sequences are counted per incarnation, so a changed one starts again from nothing applied.
    // The same incarnation keeps its position and continues after the last applied chunk.
    if (frame.incarnation != state.incarnation)
        state.lastSequence = -1;
    state.incarnation = frame.incarnation;
    state.createdV2 = true;
    state.resizeLease = frame.lease;
    state.status = TerminalStatus::open();
    target->setState(state);
    // Neither side's position may be exceeded: with highSequence 20 and lastSequence 17 the result
    // is 17, and with highSequence 15 it is 15.
    const qint64 acknowledged = std::min(frame.highSequence, state.lastSequence);
    target->relayReceipts = TerminalRelayReceipts { frame.incarnation, state.lastSequence, acknowledged };
    // Removed first because resetTerminalAckWindow does not lower a window of the same
    // incarnation. An old mark of 17 would otherwise survive a new start at 15 and swallow the
    // acknowledgements for 16 and 17.
    removeTerminalAckWindow(frame.terminalId);
    resetTerminalAckWindow(frame.terminalId, frame.incarnation, acknowledged);
    if (m_ports->hasRealtime())
        send(realtime::ackTerminalFrame(frame.terminalId, frame.incarnation, acknowledged, ackCreditBytes));
    // A resize is sent only while holding the lease and with a viewport that has been measured;
    // scripts are left out.
    if (frame.lease && target->surface()->hasMeasuredViewport() && !target->isScript())
        sendLeasedResize(target, target->surface()->columns(), target->surface()->rows());
    scheduleTerminalPersist();
    // Comes last because connectDirectTerminal requires createdV2 and an open status, both set
    // above, and copies the incarnation from the state.
    connectDirectTerminal(target);
}

void TerminalsArea::handleOpened(const RealtimeFrame::TerminalOpened& frame)
{
    TerminalWorkspaceSession* waiting
        = m_session.openingTerminalSessionID ? session(*m_session.openingTerminalSessionID) : nullptr;
    // Only one session at a time is waiting to be opened, so the answer is matched by worktree and
    // by the opening status rather than by a terminal id, which the session learns only here.
    const bool expected = waiting && waiting->state().worktreeId == frame.worktreeId
        && waiting->state().status.statusCase() == TerminalStatus::Case::opening;
    if (!expected) {
        // A terminal nobody waits for: ended on the worker. The session
        // waiting (if any) keeps its timer: only its own answer finishes it.
        if (m_ports->hasRealtime())
            send(realtime::closeTerminalFrame(frame.terminalId));
        if (!m_session.openingTerminalSessionID)
            spawn(finishTerminalOpening());
        return;
    }
    // Buffers are kept by terminal id, so those of the previous terminal must go while its id is
    // still in the state.
    if (waiting->state().terminalId)
        discardTerminalBuffers(*waiting->state().terminalId);
    TerminalSessionState state = waiting->state();
    state.terminalId = frame.terminalId;
    state.status = TerminalStatus::open();
    // With -1 as the last sequence, the first legacy frame has to carry sequence 0.
    state.lastSequence = -1;
    waiting->setState(state);
    if (m_ports->hasRealtime())
        send(
            realtime::resizeTerminalFrame(frame.terminalId, waiting->surface()->columns(), waiting->surface()->rows()));
    spawn(finishTerminalOpening());
}

void TerminalsArea::failOpeningTerminals(const QString& message)
{
    using Case = TerminalStatus::Case;
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        const Case status = candidate->state().status.statusCase();
        // Terminals created as V2 are passed over in this loop; they recover through
        // re-attachment. The session named as waiting is failed further down without that test.
        if (!candidate->state().createdV2
            && (status == Case::opening || status == Case::attaching || status == Case::recovering))
            candidate->setStatus(TerminalStatus::failed(message));
    }
    if (!m_session.openingTerminalSessionID)
        return;
    TerminalWorkspaceSession* waiting = session(*m_session.openingTerminalSessionID);
    if (!waiting)
        return;
    TerminalSessionState state = waiting->state();
    state.terminalId.reset();
    state.status = TerminalStatus::failed(message);
    waiting->setState(state);
    waiting->surface()->finishProcess(-1);
    spawn(finishTerminalOpening());
}

bool TerminalsArea::snapshotIsStale(const TerminalSessionState& state, qint64 incarnation, qint64 sequence)
{
    // An equal sequence is not stale. For a session at incarnation 3 and sequence 40, snapshot
    // 3/39 and snapshot 2/100 are stale, while 3/40 and 4/0 are accepted.
    return incarnation < state.incarnation || (incarnation == state.incarnation && sequence < state.lastSequence);
}

void TerminalsArea::handleSnapshotChunk(const RealtimeFrame::TerminalSnapshot& chunk)
{
    TerminalWorkspaceSession* target = sessionWithTerminal(chunk.terminalId);
    if (!target || snapshotIsStale(target->state(), chunk.incarnation, chunk.sequence))
        return;
    auto& pending = m_session.pendingTerminalSnapshots;
    // Chunk 0 starts over and replaces a half-collected snapshot of the same terminal.
    if (chunk.chunkIndex == 0)
        pending.insert(
            chunk.terminalId, PendingTerminalSnapshot { chunk.incarnation, chunk.sequence, chunk.chunkCount, {}, 0 });
    const auto found = pending.find(chunk.terminalId);
    // Chunks come in order, each snapshot whole and within its limit; any
    // other chunk drops the snapshot and the relay replays the terminal.
    if (found == pending.end() || found->incarnation != chunk.incarnation || found->sequence != chunk.sequence
        || found->chunkCount != chunk.chunkCount || chunk.chunkIndex >= chunk.chunkCount
        || found->chunks.size() != chunk.chunkIndex || found->byteCount + chunk.data.size() > maximumSnapshotBytes) {
        pending.remove(chunk.terminalId);
        reattachTerminalOverRelay(target);
        return;
    }
    // The number of chunks held is also the next index expected, so after chunks 0 and 1 only
    // index 2 is accepted. The size limit was tested with this chunk included, before it is
    // stored.
    found->chunks.append(chunk.data);
    found->byteCount += chunk.data.size();
    if (found->chunks.size() != found->chunkCount) {
        // Each partial chunk is acknowledged at the last applied output,
        // with its own size as credit, so the rest can come.
        const qint64 applied = target->state().lastSequence;
        resetTerminalAckWindow(chunk.terminalId, chunk.incarnation, applied);
        if (m_ports->hasRealtime())
            send(realtime::ackTerminalFrame(chunk.terminalId, chunk.incarnation, applied, chunk.data.size()));
        return;
    }
    // Taken out of the map before it is applied, so nothing of it remains to be matched with a
    // later chunk.
    const PendingTerminalSnapshot done = pending.take(chunk.terminalId);
    QByteArray joined;
    joined.reserve(done.byteCount);
    for (const QByteArray& part : done.chunks)
        joined.append(part);
    // The chunks were not noted as relayed while they were collected, so applySnapshot is asked to
    // do that once for the joined size. A binary snapshot passes false because its handler has
    // already done it.
    applySnapshot(target, chunk.terminalId, done.incarnation, done.sequence, joined, true);
}

void TerminalsArea::handleBinarySnapshot(const TerminalBinaryFrame& frame)
{
    TerminalWorkspaceSession* target = sessionWithTerminal(frame.terminalId);
    if (!target)
        return;
    // Noted even when the snapshot turns out to be stale, since the relay did deliver up to this
    // sequence.
    noteRelayedTerminalOutput(target, frame.incarnation, frame.sequence, frame.payload.size());
    if (snapshotIsStale(target->state(), frame.incarnation, frame.sequence))
        return;
    applySnapshot(target, frame.terminalId, frame.incarnation, frame.sequence, frame.payload, false);
}

void TerminalsArea::applySnapshot(TerminalWorkspaceSession* target, const QString& terminalId, qint64 incarnation,
    qint64 sequence, const QByteArray& snapshot, bool noteRelayed)
{
    // A snapshot replaces the screen, so the old content is cleared first. The sequence may jump
    // without being a gap: from lastSequence 12, a snapshot at 40 makes 41 the next chunk to
    // apply.
    target->surface()->reset();
    TerminalSessionState state = target->state();
    state.incarnation = incarnation;
    state.lastSequence = sequence;
    target->setState(state);
    if (noteRelayed)
        noteRelayedTerminalOutput(target, incarnation, sequence, snapshot.size());
    applyTerminalOutput(snapshot, terminalId, sequence, target);
}

void TerminalsArea::handleV2Exit(const RealtimeFrame::TerminalV2Exit& frame)
{
    TerminalWorkspaceSession* target = sessionWithTerminal(frame.terminalId);
    // An exit of an older incarnation says nothing about the process now running and is ignored.
    if (!target || frame.incarnation < target->state().incarnation)
        return;
    dropDirectTerminal(frame.terminalId);
    m_session.reattachingSessions.remove(target->id);
    forgetAttachWatch(target->id);
    TerminalSessionState state = target->state();
    state.incarnation = frame.incarnation;
    // A lost terminal is marked failed, which also keeps reattachTerminalOverRelay from asking for
    // it again. Unlike a legacy exit, the terminal id stays in the state.
    state.status = frame.lost
        ? TerminalStatus::failed(QStringLiteral("The worker lost this terminal after reconnecting."))
        : TerminalStatus::exited(frame.code);
    target->setState(state);
    // A lost terminal's code still ends the process on screen.
    target->surface()->finishProcess(frame.code);
    scheduleTerminalPersist();
}

void TerminalsArea::handleLegacyExit(const RealtimeFrame::TerminalExit& frame)
{
    QPointer<TerminalWorkspaceSession> target = sessionWithTerminal(frame.terminalId);
    if (!target)
        return;
    dropDirectTerminal(frame.terminalId);
    // Output buffered before the exit shows first; a flush that found the
    // stream broken has detached the terminal, and the exit changes nothing.
    flushPendingTerminalFrames();
    // The flush may have ended the session or cleared its terminal id, so both are checked again
    // before the exit is applied.
    if (!target || target->state().terminalId != frame.terminalId)
        return;
    TerminalSessionState state = target->state();
    state.terminalId.reset();
    state.status = TerminalStatus::exited(frame.code);
    target->setState(state);
    target->surface()->finishProcess(frame.code);
}

void TerminalsArea::handleTerminalFrame(const RealtimeFrame& frame)
{
    using Case = RealtimeFrame::Case;
    switch (frame.frameCase()) {
    case Case::terminalV2Data: {
        const auto* data = frame.get<RealtimeFrame::TerminalV2Data>();
        handleOutputChunk(data->terminalId, data->incarnation, data->sequence, data->data);
        return;
    }
    case Case::terminalBinary: {
        const TerminalBinaryFrame& binary = frame.get<RealtimeFrame::TerminalBinary>()->frame;
        // Binary frames with any other opcode are ignored.
        if (binary.opcode == TerminalBinaryOpcode::output)
            handleOutputChunk(binary.terminalId, binary.incarnation, binary.sequence, binary.payload);
        else if (binary.opcode == TerminalBinaryOpcode::snapshot)
            handleBinarySnapshot(binary);
        return;
    }
    case Case::terminalSnapshot:
        handleSnapshotChunk(*frame.get<RealtimeFrame::TerminalSnapshot>());
        return;
    case Case::terminalData:
        handleLegacyData(*frame.get<RealtimeFrame::TerminalData>());
        return;
    case Case::terminalCreated: {
        const auto* created = frame.get<RealtimeFrame::TerminalCreated>();
        TerminalWorkspaceSession* target = sessionWithTerminal(created->terminalId);
        if (!target)
            return;
        // Creation starts the count afresh: the old window goes, and receipts and lastSequence
        // restart at -1, before the attachment is asked for. Otherwise marks of an earlier run
        // could hide the first chunks of this one.
        removeTerminalAckWindow(created->terminalId);
        // A script started again under a new incarnation begins on an empty surface; other
        // terminals keep what they show.
        if (target->isScript() && created->incarnation != target->state().incarnation)
            target->surface()->reset();
        target->relayReceipts = TerminalRelayReceipts { created->incarnation, -1, -1 };
        TerminalSessionState state = target->state();
        state.createdV2 = true;
        state.incarnation = created->incarnation;
        state.lastSequence = -1;
        target->setState(state);
        scheduleTerminalPersist();
        spawn(attachTerminal(target));
        return;
    }
    case Case::terminalAttached:
        handleAttached(*frame.get<RealtimeFrame::TerminalAttached>());
        return;
    case Case::terminalOpened:
        handleOpened(*frame.get<RealtimeFrame::TerminalOpened>());
        return;
    case Case::terminalV2Exit:
        handleV2Exit(*frame.get<RealtimeFrame::TerminalV2Exit>());
        return;
    case Case::terminalExit:
        handleLegacyExit(*frame.get<RealtimeFrame::TerminalExit>());
        return;
    case Case::terminalClosed: {
        const auto* closed = frame.get<RealtimeFrame::TerminalClosed>();
        dropDirectTerminal(closed->terminalId);
        if (TerminalWorkspaceSession* target = sessionWithTerminal(closed->terminalId)) {
            // Closing is recorded as an exit with code 0.
            target->setStatus(TerminalStatus::exited(0));
            scheduleTerminalPersist();
        }
        return;
    }
    case Case::terminalLease: {
        const auto* lease = frame.get<RealtimeFrame::TerminalLease>();
        if (TerminalWorkspaceSession* target = sessionWithTerminal(lease->terminalId)) {
            TerminalSessionState state = target->state();
            state.resizeLease = lease->lease;
            target->setState(state);
        }
        return;
    }
    case Case::terminalError: {
        const auto* error = frame.get<RealtimeFrame::TerminalError>();
        TerminalWorkspaceSession* target = sessionWithTerminal(error->terminalId);
        if (!target)
            return;
        m_session.reattachingSessions.remove(target->id);
        forgetAttachWatch(target->id);
        TerminalSessionState state = target->state();
        // Works on a copy of the state, which is stored only when the call reports true. Otherwise
        // the copy is thrown away and the session is just marked failed with the message received.
        if (state.applyTerminalForbidden(error->code)) {
            dropDirectTerminal(error->terminalId);
            target->setState(state);
            discardTerminalBuffers(error->terminalId);
            scheduleTerminalPersist();
        } else {
            target->setStatus(TerminalStatus::failed(error->message));
        }
        return;
    }
    case Case::scriptState: {
        const auto* scripts = frame.get<RealtimeFrame::ScriptState>();
        applyScriptState(scripts->worktreeId, scripts->scripts, scripts->problems);
        return;
    }
    default:
        return;
    }
}

} // namespace zelmor
