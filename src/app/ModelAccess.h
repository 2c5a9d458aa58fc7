#pragma once

#include "app/AppModel.h"
#include "app/ChatsModelHooks.h"
#include "app/OrganisationModelHooks.h"
#include "app/PendingRoutesArea.h"
#include "app/SessionScope.h"
#include "app/SignInArea.h"

namespace zelmor {

// The model's own door to its areas: the operations of the model's areas
// (and their tests) write published fields through it; views never include
// it. The session's areas are replaced when a session ends, so code that
// suspends holds an area through a QPointer, never a reference.
class ModelAccess final {
public:
    static SignInArea& signIn(AppModel& model) { return *model.m_signIn; }
    static PendingRoutesArea& routes(AppModel& model) { return *model.m_routes; }
    static SessionArea& session(AppModel& model) { return model.m_scope->session; }
    static RealtimeState& realtime(AppModel& model) { return model.m_scope->realtime; }
    static ChatsState& chats(AppModel& model) { return model.m_scope->chats; }
    static TerminalTransportsArea& terminals(AppModel& model) { return model.m_scope->terminals; }
};

} // namespace zelmor
