#include "app/SessionScope.h"

namespace zelmor {

SessionScope::SessionScope(AppModel* model)
    : session(model)
    , realtime(model)
    , worktrees(model)
    , terminals(model)
{ }

void SessionScope::announceAll() const
{
    session.announceAll();
    realtime.announceAll();
    worktrees.announceAll();
    terminals.announceAll();
}

} // namespace zelmor
