#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// Reply of the push registration of the device.
struct RegisteredDeviceResponse {
    bool registered = false; // whether the service now holds the device's push registration

    bool operator==(const RegisteredDeviceResponse&) const = default;
    friend size_t qHash(const RegisteredDeviceResponse& registeredDeviceResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, registeredDeviceResponse.registered);
    }
    static RegisteredDeviceResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
