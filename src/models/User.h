#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// The signed-in person; identified in lists by `id`.
struct User {
    QString id;
    QString name;
    QString email;
    std::optional<QString> image; // URL text of the uploaded picture
    std::optional<QList<QString>> avatarUrls; // further picture URLs, in order of preference
    std::optional<bool> twoFactorEnabled;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &User::id),
            field("name", &User::name),
            field("email", &User::email),
            field("image", &User::image),
            field("avatarUrls", &User::avatarUrls),
            field("twoFactorEnabled", &User::twoFactorEnabled),
        };
    }

    bool operator==(const User&) const = default;
    friend size_t qHash(const User& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static User fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
