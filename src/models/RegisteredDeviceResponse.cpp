/*
 * Hands both JSON directions of the registration reply to the shared record templates, so no key
 * is named here.
 */
#include "models/RegisteredDeviceResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

RegisteredDeviceResponse RegisteredDeviceResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RegisteredDeviceResponse>(value);
}

QJsonObject RegisteredDeviceResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
