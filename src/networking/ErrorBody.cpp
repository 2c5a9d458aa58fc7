#include "networking/ErrorBody.h"

#include "models/JsonCoding.h"

namespace zelmor {

ErrorBody ErrorBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return ErrorBody {
        reader.required<QString>(QStringLiteral("error")),
        reader.optional<QString>(QStringLiteral("code")),
    };
}

} // namespace zelmor
