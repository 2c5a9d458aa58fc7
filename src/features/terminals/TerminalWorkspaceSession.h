#pragma once

#include "features/terminals/TerminalSurfaceStore.h"
#include "models/TerminalSessionState.h"
#include "models/WorktreeScript.h"

#include <QObject>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace zelmor {

// Which relayed output of the current incarnation has arrived and which has
// been applied on screen; relayed output is acknowledged once it is both.
struct TerminalRelayReceipts {
    qint64 incarnation = 0;
    qint64 appliedSequence = -1;
    qint64 relaySequence = -1;

    // The sequence that may now be acknowledged, or none.
    std::optional<qint64> noteApplied(qint64 incarnation, qint64 sequence);
    std::optional<qint64> noteRelayed(qint64 incarnation, qint64 sequence);
    qint64 acknowledgeableSequence() const { return std::min(appliedSequence, relaySequence); }

    bool operator==(const TerminalRelayReceipts&) const = default;

private:
    // False (nothing changes) for an older incarnation.
    bool enter(qint64 incarnation);
};

// One terminal the user has open in the selected worktree: a shell, an agent
// program or a worktree script, with its surface and the client's record of
// the remote terminal. Lives on the GUI thread.
class TerminalWorkspaceSession final : public QObject {
    Q_OBJECT
public:
    TerminalWorkspaceSession(qint64 number, std::optional<QString> program, bool isWorkspaceTab,
        TerminalSessionState state, const Clock* clock = nullptr, QUuid id = QUuid::createUuid());

    const QUuid id;
    const qint64 number;
    const std::optional<QString> program;
    const bool isWorkspaceTab;
    TerminalSurfaceStore* surface() const { return m_surface; }

    const std::optional<WorktreeScript>& script() const { return m_script; }
    void setScript(std::optional<WorktreeScript> script);
    bool isScript() const { return m_script.has_value(); }

    const TerminalSessionState& state() const { return m_state; }
    void setState(TerminalSessionState state);
    void setStatus(TerminalStatus status);

    // Not published.
    TerminalRelayReceipts relayReceipts;

    // The script's name; else "Claude Code", "Codex" or "Terminal" by
    // program, a space and the number.
    QString title() const;

signals:
    void scriptChanged();
    void stateChanged();

private:
    TerminalSurfaceStore* m_surface;
    std::optional<WorktreeScript> m_script;
    TerminalSessionState m_state;
};

} // namespace zelmor
