/*
 * Converts pending mutation records to and from their persisted JSON and drops those that have
 * outlived their lifetime. Decoding reports unreadable data as no map at all, which callers can
 * tell apart from an empty one.
 */
#include "app/PendingMutation.h"

#include "models/JsonCoding.h"

namespace zelmor {

PendingMutation PendingMutation::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PendingMutation result;
    result.id = reader.required<QString>(QStringLiteral("id"));
    result.createdAt = reader.required<double>(QStringLiteral("createdAt"));
    result.scope = reader.required<QString>(QStringLiteral("scope"));
    return result;
}

QJsonObject PendingMutation::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("createdAt"), createdAt)
        .put(QStringLiteral("scope"), scope);
}

std::optional<PendingMutationMap> decodePendingMutations(const QByteArray& data)
{
    try {
        // The map is decoded as a whole, so one malformed record discards all of them.
        return decodeJson<PendingMutationMap>(parseJsonText(data));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

QByteArray encodePendingMutations(const PendingMutationMap& map)
{
    return compactJsonText(encodeJson(map));
}

PendingMutationMap prunePendingMutations(const PendingMutationMap& map, double nowSeconds)
{
    // At 100,000 seconds the cut-off is 17,200: a record made at 17,200 stays and one made at
    // 17,199 goes. A creation time later than now also stays.
    const double cutoff = nowSeconds - pendingMutationLifetimeSeconds;
    PendingMutationMap kept;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (keepsPendingMutation(cutoff, it.value()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

} // namespace zelmor
