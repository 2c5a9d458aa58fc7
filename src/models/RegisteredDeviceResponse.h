#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// Reply of the push registration of the device.
struct RegisteredDeviceResponse {
    bool registered = false; // whether the service now holds the device's push registration

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("registered", &RegisteredDeviceResponse::registered),
        };
    }

    bool operator==(const RegisteredDeviceResponse&) const = default;
    friend size_t qHash(const RegisteredDeviceResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static RegisteredDeviceResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
