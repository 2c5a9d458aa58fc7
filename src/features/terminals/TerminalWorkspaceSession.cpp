/*
 * Works out how far relayed output may be acknowledged, and keeps an open terminal's script, state
 * and title beside the surface it owns. The receipts hold an applied and a relayed mark, and the
 * lower of the two is what may be acknowledged. The session's setters emit only when the value
 * differs.
 */
#include "features/terminals/TerminalWorkspaceSession.h"

#include "core/GuiThread.h"
namespace zelmor {

bool TerminalRelayReceipts::enter(qint64 next)
{
    if (next < incarnation)
        return false;
    // Marks of an earlier incarnation must not count for the new one. At -1 the minimum stays
    // negative until both kinds of receipt have come in.
    if (next > incarnation) {
        incarnation = next;
        appliedSequence = -1;
        relaySequence = -1;
    }
    return true;
}

std::optional<qint64> TerminalRelayReceipts::noteApplied(qint64 next, qint64 sequence)
{
    if (!enter(next))
        return std::nullopt;
    // A late, lower sequence never moves the mark back. Applied 7 with relayed 5 yields 5; with
    // nothing relayed yet, the result is none.
    appliedSequence = std::max(appliedSequence, sequence);
    const qint64 acknowledgeable = acknowledgeableSequence();
    return acknowledgeable >= 0 ? std::optional<qint64>(acknowledgeable) : std::nullopt;
}

std::optional<qint64> TerminalRelayReceipts::noteRelayed(qint64 next, qint64 sequence)
{
    if (!enter(next))
        return std::nullopt;
    relaySequence = std::max(relaySequence, sequence);
    const qint64 acknowledgeable = acknowledgeableSequence();
    return acknowledgeable >= 0 ? std::optional<qint64>(acknowledgeable) : std::nullopt;
}

TerminalWorkspaceSession::TerminalWorkspaceSession(qint64 number, std::optional<QString> program, bool isWorkspaceTab,
    TerminalSessionState state, const Clock* clock, QUuid id)
    : id(id)
    , number(number)
    , program(std::move(program))
    , isWorkspaceTab(isWorkspaceTab)
    , m_surface(new TerminalSurfaceStore(
          isWorkspaceTab ? TerminalSurfaceLevel::workspace : TerminalSurfaceLevel::canvas, clock, this))
    , m_state(std::move(state))
{
    ZELMOR_ASSERT_GUI_THREAD();
}

void TerminalWorkspaceSession::setScript(std::optional<WorktreeScript> script)
{
    if (m_script == script)
        return;
    m_script = std::move(script);
    emit scriptChanged();
}

void TerminalWorkspaceSession::setState(TerminalSessionState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void TerminalWorkspaceSession::setStatus(TerminalStatus status)
{
    // Going through setState with a full copy keeps the comparison and the signal in one place.
    TerminalSessionState next = m_state;
    next.status = std::move(status);
    setState(std::move(next));
}

QString TerminalWorkspaceSession::title() const
{
    if (m_script)
        return m_script->name;
    QString base = QStringLiteral("Terminal");
    // An absent program compares unequal to both names, so number 2 gives "Terminal 2", while
    // "codex" gives "Codex 2".
    if (program == QLatin1String("claude"))
        base = QStringLiteral("Claude Code");
    else if (program == QLatin1String("codex"))
        base = QStringLiteral("Codex");
    return base + u' ' + QString::number(number);
}

} // namespace zelmor
