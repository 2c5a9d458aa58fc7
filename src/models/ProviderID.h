#pragma once

#include "models/JsonCoding.h"

#include <QJsonValue>
#include <QString>

namespace zelmor {

// The identifier of an agent provider ("claude", "codex" …). Travels as a bare
// JSON string; every string is a valid identifier, the empty one included.
struct ProviderID {
    QString rawValue;

    // Identity in lists.
    const QString& id() const { return rawValue; }

    bool operator==(const ProviderID&) const = default;
    friend size_t qHash(const ProviderID& value, size_t seed = 0) { return qHash(value.rawValue, seed); }

    static ProviderID fromJson(const QJsonValue& value);
    QJsonValue toJson() const { return rawValue; }
};

} // namespace zelmor
