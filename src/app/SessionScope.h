#pragma once

#include "app/ChatsState.h"
#include "app/RealtimeState.h"
#include "app/SessionArea.h"
#include "app/TerminalsArea.h"

namespace zelmor {

// The areas of one signed-in session. The model makes a fresh scope when a
// session ends and drops the old one whole: a field added to any of these
// areas starts from its initial value for the next user without a line of
// reset code. (The organisation's own state is its feature area's, which the
// model resets at the same moment, as it does the worktrees area's.)
class SessionScope final {
public:
    explicit SessionScope(AppModel* model);
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

    // Emits the change signal of every field of every area.
    void announceAll() const;

    SessionArea session;
    RealtimeState realtime;
    ChatsState chats;
    TerminalTransportsArea terminals;
};

} // namespace zelmor
