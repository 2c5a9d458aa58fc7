#pragma once

#include "models/JsonCoding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

namespace zelmor {

// The record of one mutation whose outcome may not be known yet: the client
// request id sent with it, when that id was made, and whose work it is.
struct PendingMutation {
    QString id; // lower-case UUID text
    double createdAt {}; // seconds since 1970
    QString scope; // the credential scope when the id was made

    bool operator==(const PendingMutation&) const = default;
    friend size_t qHash(const PendingMutation& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.id, value.createdAt, value.scope);
    }

    static PendingMutation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Mutation key → record, as the model keeps and persists them.
using PendingMutationMap = QMap<QString, PendingMutation>;

// A client request id is reused, and kept across launches, for 23 hours.
inline constexpr double pendingMutationLifetimeSeconds = 82'800;

// Whether an entry is kept by the start-up pruning: the cut-off (now minus
// the lifetime) is at or before its creation, both in seconds since 1970.
inline bool keepsPendingMutation(double cutoffSeconds, const PendingMutation& entry)
{
    return cutoffSeconds <= entry.createdAt;
}

// The persisted map: none when the data is not a JSON object of records.
std::optional<PendingMutationMap> decodePendingMutations(const QByteArray& data);
// The map as persisted: one compact JSON object.
QByteArray encodePendingMutations(const PendingMutationMap& map);
// The entries that are no older than the lifetime at `nowSeconds`.
PendingMutationMap prunePendingMutations(const PendingMutationMap& map, double nowSeconds);

} // namespace zelmor
