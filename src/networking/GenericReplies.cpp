#include "networking/GenericReplies.h"

#include "models/JsonCoding.h"

namespace zelmor {

OKResponse OKResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return OKResponse { reader.required<bool>(QStringLiteral("ok")) };
}

QJsonObject OKResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("ok"), ok);
}

IdentityImageResponse IdentityImageResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return IdentityImageResponse { reader.optional<QString>(QStringLiteral("image")) };
}

QJsonObject IdentityImageResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("image"), image);
}

} // namespace zelmor
