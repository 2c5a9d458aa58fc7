#include "app/SessionScope.h"

namespace zelmor {

SessionScope::SessionScope(AppModel* model)
    : session(model)
    , realtime(model)
    , worktrees(model)
    , chats(model)
    , terminals(model)
{ }

void SessionScope::announceAll() const
{
    session.announceAll();
    realtime.announceAll();
    worktrees.announceAll();
    chats.announceAll();
    terminals.announceAll();
}

} // namespace zelmor
