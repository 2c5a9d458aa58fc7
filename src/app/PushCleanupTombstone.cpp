/*
 * Converts a push token and its organisation id to compact JSON bytes and back.
 */
#include "app/PushCleanupTombstone.h"

#include "models/JsonCoding.h"

namespace zelmor {

PushCleanupTombstone PushCleanupTombstone::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    // Both fields are strings, so swapping these two lines would still compile and mix them up.
    return PushCleanupTombstone { reader.required<QString>(QStringLiteral("token")),
        reader.required<QString>(QStringLiteral("orgId")) };
}

QJsonObject PushCleanupTombstone::toJson() const
{
    return JsonWriter().put(QStringLiteral("token"), token).put(QStringLiteral("orgId"), orgId);
}

std::optional<PushCleanupTombstone> PushCleanupTombstone::decode(const QByteArray& data)
{
    // Only a DecodingError turns into none; any other exception reaches the caller.
    try {
        return decodeJson<PushCleanupTombstone>(parseJsonText(data));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

QByteArray PushCleanupTombstone::encode() const
{
    return compactJsonText(toJson());
}

} // namespace zelmor
