#pragma once

#include "app/SessionArea.h"

namespace zelmor {

// The core's area of one signed-in session (the user, the preferences, the
// loading flag). The model makes a fresh scope when a session ends and drops
// the old one whole: a field added here starts from its initial value for the
// next user without a line of reset code. (Every feature's own session state
// is its area's, which the model resets at the same moment.)
class SessionScope final {
public:
    explicit SessionScope(AppModel* model);
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

    // Emits the change signal of every field of every area.
    void announceAll() const;

    SessionArea session;
};

} // namespace zelmor
