#pragma once

#include "models/JsonCoding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zelmor {

// A push device registration that the service may still hold after a sign-out.
struct PushCleanupTombstone {
    QString token; // the push device token
    QString orgId; // the organisation it was registered for

    bool operator==(const PushCleanupTombstone&) const = default;
    friend size_t qHash(const PushCleanupTombstone& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.token, value.orgId);
    }

    static PushCleanupTombstone fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    // None when the data is not such a record.
    static std::optional<PushCleanupTombstone> decode(const QByteArray& data);
    QByteArray encode() const;
};

} // namespace zelmor
