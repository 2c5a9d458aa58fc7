#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// What a worker's same-host transport advertises of its local API. The local
// API is used only when `version` is 1.
struct LocalApiAdvertisement {
    qint64 version = 0;
    QString basePath;

    bool operator==(const LocalApiAdvertisement&) const = default;
    friend size_t qHash(const LocalApiAdvertisement& advertisement, size_t seed = 0)
    {
        return coding::hashFields(seed, advertisement.version, advertisement.basePath);
    }
    static LocalApiAdvertisement fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
