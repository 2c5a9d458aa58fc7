/*
 * Reads and writes the device's public key as JSON, leaving both directions to the shared record
 * coding.
 */
#include "networking/NativeDevicePublicKey.h"

#include "models/JsonCoding.h"

namespace zelmor {

NativeDevicePublicKey NativeDevicePublicKey::fromJson(const QJsonValue& value)
{
    return coding::readRecord<NativeDevicePublicKey>(value);
}

QJsonObject NativeDevicePublicKey::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
