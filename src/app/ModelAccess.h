#pragma once

#include "app/AppModel.h"
#include "app/ChatsModelHooks.h"
#include "app/OrganisationModelHooks.h"
#include "app/SessionScope.h"

namespace zelmor {

// The model's own door to its areas: the operations of the model's areas
// (and their tests) write published fields through it; views never include
// it. The session's areas are replaced when a session ends, so code that
// suspends holds an area through a QPointer, never a reference.
class ModelAccess final {
public:
    static WorktreesState& worktrees(AppModel& model) { return model.m_scope->worktrees; }
};

} // namespace zelmor
