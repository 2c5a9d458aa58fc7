#include "app/SessionScope.h"

namespace zelmor {

SessionScope::SessionScope(AppModel* model)
    : session(model)
    , realtime(model)
    , chats(model)
    , terminals(model)
{ }

void SessionScope::announceAll() const
{
    session.announceAll();
    realtime.announceAll();
    chats.announceAll();
    terminals.announceAll();
}

} // namespace zelmor
