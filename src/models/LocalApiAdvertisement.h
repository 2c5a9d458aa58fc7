#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// What a worker's same-host transport advertises of its local API. The local
// API is used only when `version` is 1.
struct LocalApiAdvertisement {
    qint64 version = 0;
    QString basePath;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("version", &LocalApiAdvertisement::version),
            field("basePath", &LocalApiAdvertisement::basePath),
        };
    }

    bool operator==(const LocalApiAdvertisement&) const = default;
    friend size_t qHash(const LocalApiAdvertisement& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static LocalApiAdvertisement fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
