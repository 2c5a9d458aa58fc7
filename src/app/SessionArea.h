#pragma once

#include "app/AppModel.h"
#include "app/ModelValueTypes.h"
#include "app/Published.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/User.h"
#include "models/UserPreferences.h"

#include <optional>

namespace zelmor {

// The signed-in user of one session, their preferences, and the flag of the
// session's loading.
class SessionArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    // No preferences saved yet: every choice unset, time stamp 0.
    static UserPreferences initialPreferences()
    {
        UserPreferences preferences;
        preferences.updatedAt = 0;
        return preferences;
    }

    Published<std::optional<User>> user { this, &AppModel::userChanged };
    Published<UserPreferences> preferences { this, &AppModel::preferencesChanged, initialPreferences() };
    Published<std::optional<KeyboardShortcutPreferences>> keyboardShortcutPreferences { this,
        &AppModel::keyboardShortcutPreferencesChanged };
    Published<bool> isLoading { this, &AppModel::isLoadingChanged, false };
};

} // namespace zelmor
