#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// The signed-in person; identified in lists by `id`.
struct User {
    QString id;
    QString name;
    QString email;
    std::optional<QString> image; // URL text of the uploaded picture
    std::optional<QList<QString>> avatarUrls; // further picture URLs, in order of preference
    std::optional<bool> twoFactorEnabled;

    bool operator==(const User&) const = default;
    friend size_t qHash(const User& user, size_t seed = 0)
    {
        return coding::hashFields(
            seed, user.id, user.name, user.email, user.image, user.avatarUrls, user.twoFactorEnabled);
    }
    static User fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
