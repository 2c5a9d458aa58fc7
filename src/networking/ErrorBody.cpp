/*
 * Reads an error reply through the field table in `ErrorBody::jsonFields`.
 */
#include "networking/ErrorBody.h"

#include "models/JsonCoding.h"

namespace zelmor {

ErrorBody ErrorBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ErrorBody>(value);
}

} // namespace zelmor
