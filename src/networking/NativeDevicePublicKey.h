#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zelmor {

// The public half of the device's P-256 signing key as a JSON Web Key: "kty"
// ("EC"), "crv" ("P-256"), and the coordinates "x" and "y" in base64url
// without padding. All four are required when read and always written.
struct NativeDevicePublicKey {
    QString kty;
    QString crv;
    QString x;
    QString y;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("kty", &NativeDevicePublicKey::kty),
            field("crv", &NativeDevicePublicKey::crv),
            field("x", &NativeDevicePublicKey::x),
            field("y", &NativeDevicePublicKey::y),
        };
    }

    bool operator==(const NativeDevicePublicKey&) const = default;
    friend size_t qHash(const NativeDevicePublicKey& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static NativeDevicePublicKey fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
