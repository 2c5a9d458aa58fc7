#include "app/SessionScope.h"

namespace zelmor {

SessionScope::SessionScope(AppModel* model)
    : session(model)
    , worktrees(model)
{ }

void SessionScope::announceAll() const
{
    session.announceAll();
    worktrees.announceAll();
}

} // namespace zelmor
