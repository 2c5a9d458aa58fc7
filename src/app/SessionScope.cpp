/*
 * Builds the session area on the model and forwards announcements to it.
 */
#include "app/SessionScope.h"

namespace zelmor {

SessionScope::SessionScope(AppModel* model)
    : session(model)
{ }

void SessionScope::announceAll() const
{
    session.announceAll();
}

} // namespace zelmor
