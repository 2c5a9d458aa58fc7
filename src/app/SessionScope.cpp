#include "app/SessionScope.h"

namespace zelmor {

SessionScope::SessionScope(AppModel* model)
    : session(model)
    , worktrees(model)
    , chats(model)
{ }

void SessionScope::announceAll() const
{
    session.announceAll();
    worktrees.announceAll();
    chats.announceAll();
}

} // namespace zelmor
