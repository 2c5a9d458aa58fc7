#include "app/SessionScope.h"

namespace zelmor {

SessionScope::SessionScope(AppModel* model)
    : session(model)
    , organisation(model)
    , worktrees(model)
    , chats(model)
    , terminals(model)
{ }

void SessionScope::announceAll() const
{
    session.announceAll();
    organisation.announceAll();
    worktrees.announceAll();
    chats.announceAll();
    terminals.announceAll();
}

} // namespace zelmor
