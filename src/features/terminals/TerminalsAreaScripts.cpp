/*
 * Keeps the script terminals of the selected worktree in step with what is reported about its
 * scripts, and runs or stops a script on request. applyScriptState stores a reported state per
 * worktree; syncScriptTerminals then compares it with the open sessions and reuses, creates or
 * drops script sessions. refreshWorktreeScripts replays the stored state before it asks for a new
 * one. showScriptTerminal selects a script's terminal, or leaves its id in pendingScriptSelection
 * for a sync to pick up once the session exists.
 */
#include "features/terminals/TerminalsArea.h"
#include "networking/RealtimeClientFrames.h"

namespace zelmor {

QCoro::Task<> TerminalsArea::refreshWorktreeScripts()
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree || m_ports->isDemo() || m_ports->isPendingTaskWorktree(worktree->id))
        co_return;
    const auto stored = m_session.scriptsByWorktree.constFind(worktree->id);
    // The stored state is applied first, so the terminals reappear even while offline; the request
    // below goes out only when connected.
    if (stored != m_session.scriptsByWorktree.constEnd())
        syncScriptTerminals(worktree->id, stored->scripts);
    if (m_ports->connection() == ConnectionState::connected && m_ports->hasRealtime())
        send(QJsonObject {
            { QStringLiteral("type"), QStringLiteral("script.refresh") },
            { QStringLiteral("worktreeId"), worktree->id },
        });
}

void TerminalsArea::applyScriptState(
    const QString& worktreeId, const QList<WorktreeScript>& scripts, const QStringList& problems)
{
    // The set is kept for a worktree that is not selected too; its sessions are built when
    // refreshWorktreeScripts runs after it has been selected.
    m_session.scriptsByWorktree.insert(worktreeId, WorktreeScriptSet { scripts, problems });
    emit scriptsChanged();
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (worktree && worktree->id == worktreeId)
        syncScriptTerminals(worktreeId, scripts);
}

void TerminalsArea::syncScriptTerminals(const QString& worktreeId, const QList<WorktreeScript>& scripts)
{
    // Reported terminals by id, the later script winning; the order of first report is kept.
    QHash<QString, WorktreeScript> reported;
    QStringList reportOrder;
    for (const WorktreeScript& script : scripts) {
        if (!script.terminalId)
            continue;
        if (!reported.contains(*script.terminalId))
            reportOrder.append(*script.terminalId);
        reported.insert(*script.terminalId, script);
    }
    bool changed = false;
    QList<TerminalWorkspaceSession*> next;
    QList<TerminalWorkspaceSession*> dropped;
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        const TerminalSessionState& state = candidate->state();
        if (!candidate->isScript() || !state.worktreeId || *state.worktreeId != worktreeId) {
            next.append(candidate);
            continue;
        }
        if (state.terminalId && reported.contains(*state.terminalId)) {
            // take() removes the entry, so what is left in reported after this loop needs a new
            // session, and a second session with the same terminal id is dropped.
            const WorktreeScript script = reported.take(*state.terminalId);
            // A higher incarnation means the terminal was restarted: a session at 2 that meets a
            // report of 3 is cleared and set back to incarnation 0 and sequence -1. At 0 the test
            // fails, so the next report of 3 does not clear it again.
            if (script.terminalIncarnation && *script.terminalIncarnation > state.incarnation
                && state.incarnation > 0) {
                candidate->surface()->reset();
                TerminalSessionState restarted = state;
                restarted.incarnation = 0;
                restarted.lastSequence = -1;
                restarted.status = TerminalStatus::detached();
                candidate->setState(restarted);
                changed = true;
            }
            candidate->setScript(script);
            next.append(candidate);
            continue;
        }
        if (m_session.selectedTerminalSessionID == candidate->id)
            m_session.selectedTerminalSessionID.reset();
        dropped.append(candidate);
        changed = true;
    }
    for (const QString& terminalId : reportOrder) {
        const auto found = reported.constFind(terminalId);
        if (found == reported.constEnd())
            continue;
        const WorktreeScript& script = *found;
        const auto dismissed = m_session.dismissedScriptTerminals.constFind(terminalId);
        if (dismissed != m_session.dismissedScriptTerminals.constEnd()) {
            // A dismissed terminal comes back for a later incarnation: dismissed at 3, it stays
            // hidden on a report of 3 and returns on 4. A report without an incarnation brings it
            // back only if the stored value is negative.
            const bool again = script.terminalIncarnation ? *script.terminalIncarnation > *dismissed : *dismissed < 0;
            if (!again)
                continue;
            m_session.dismissedScriptTerminals.remove(terminalId);
        }
        TerminalSessionState state(terminalId, worktreeId, TerminalStatus::detached(), true);
        TerminalWorkspaceSession* created = makeSession(0, std::nullopt, false, state);
        created->setScript(script);
        next.append(created);
        changed = true;
    }
    if (!changed)
        return;
    // The new list goes out before dropSession is called, so it no longer names a session that is
    // being dropped.
    publishSessions(std::move(next));
    for (TerminalWorkspaceSession* gone : dropped)
        dropSession(gone);
    if (m_session.pendingScriptSelection) {
        for (TerminalWorkspaceSession* candidate : m_session.sessions) {
            if (candidate->isScript() && candidate->state().terminalId == m_session.pendingScriptSelection) {
                m_session.pendingScriptSelection.reset();
                m_session.selectedTerminalSessionID = candidate->id;
                break;
            }
        }
    }
    // Dropping the selected session cleared the selection, so the first inspector session takes
    // its place.
    if (!selectedTerminalSession()) {
        const QList<TerminalWorkspaceSession*> inspector = inspectorTerminalSessions();
        if (!inspector.isEmpty())
            m_session.selectedTerminalSessionID = inspector.first()->id;
    }
    emit selectionChanged();
    spawn(attachSelectedTerminal());
}

QCoro::Task<> TerminalsArea::toggleWorktreeScript(WorktreeScript script)
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree || m_ports->isDemo() || m_ports->isPendingTaskWorktree(worktree->id))
        co_return;
    // The terminal is shown even without a realtime client; the frame below follows the state in
    // the caller's copy of the script, not the stored one.
    showScriptTerminal(script);
    if (!m_ports->hasRealtime())
        co_return;
    if (script.state == WorktreeScript::State::running)
        send(realtime::stopScriptFrame(worktree->id, script.id));
    else
        send(realtime::runScriptFrame(worktree->id, script.id));
}

void TerminalsArea::showScriptTerminal(const WorktreeScript& script)
{
    if (!script.terminalId) {
        m_session.pendingScriptSelection.reset();
        return;
    }
    // The dismissal must go before the sync below, which could otherwise skip the terminal again.
    m_session.dismissedScriptTerminals.remove(*script.terminalId);
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        if (candidate->isScript() && candidate->state().terminalId == script.terminalId) {
            m_session.pendingScriptSelection.reset();
            setSelectedTerminalSessionID(candidate->id);
            spawn(attachSelectedTerminal());
            return;
        }
    }
    // Set before the sync, which selects the matching session as soon as it has created it.
    m_session.pendingScriptSelection = script.terminalId;
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree)
        return;
    const auto stored = m_session.scriptsByWorktree.constFind(worktree->id);
    if (stored != m_session.scriptsByWorktree.constEnd())
        syncScriptTerminals(worktree->id, stored->scripts);
}

} // namespace zelmor
