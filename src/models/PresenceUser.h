#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// A user present in a chat, as the realtime presence frame lists them.
struct PresenceUser {
    QString userId;
    QString name;
    bool typing = false;

    // Identity in lists.
    const QString& id() const { return userId; }

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("userId", &PresenceUser::userId),
            field("name", &PresenceUser::name),
            field("typing", &PresenceUser::typing),
        };
    }

    bool operator==(const PresenceUser&) const = default;
    friend size_t qHash(const PresenceUser& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static PresenceUser fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
