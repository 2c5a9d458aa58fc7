#pragma once

#include "models/JsonCoding.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/Org.h"
#include "models/User.h"
#include "models/UserPreferences.h"

namespace zelmor {

// Reply of the request for the signed-in user.
struct MeResponse {
    User user; // the signed-in user
    QList<Org> orgs; // may be empty
    std::optional<UserPreferences> preferences;
    std::optional<KeyboardShortcutPreferences> keyboardShortcuts; // absent: the shortcut store gets the empty copy

    bool operator==(const MeResponse&) const = default;
    friend size_t qHash(const MeResponse& meResponse, size_t seed = 0)
    {
        return coding::hashFields(
            seed, meResponse.user, meResponse.orgs, meResponse.preferences, meResponse.keyboardShortcuts);
    }
    static MeResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
