/*
 * Reads and writes both replies through the field table each declares in `jsonFields`, so reading
 * and writing agree on the keys and their types.
 */
#include "networking/GenericReplies.h"

#include "models/JsonCoding.h"

namespace zelmor {

OKResponse OKResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<OKResponse>(value);
}

QJsonObject OKResponse::toJson() const
{
    return coding::writeRecord(*this);
}

IdentityImageResponse IdentityImageResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<IdentityImageResponse>(value);
}

QJsonObject IdentityImageResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
