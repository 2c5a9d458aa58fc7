#pragma once

#include "models/JsonCoding.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/Org.h"
#include "models/RecordFields.h"
#include "models/User.h"
#include "models/UserPreferences.h"

namespace zelmor {

// Reply of the request for the signed-in user.
struct MeResponse {
    User user; // the signed-in user
    QList<Org> orgs; // may be empty
    std::optional<UserPreferences> preferences;
    std::optional<KeyboardShortcutPreferences> keyboardShortcuts; // absent: the shortcut store gets the empty copy

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("user", &MeResponse::user),
            field("orgs", &MeResponse::orgs),
            field("preferences", &MeResponse::preferences),
            field("keyboardShortcuts", &MeResponse::keyboardShortcuts),
        };
    }

    bool operator==(const MeResponse&) const = default;
    friend size_t qHash(const MeResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static MeResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
