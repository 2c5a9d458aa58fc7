#pragma once

#include "models/JsonCoding.h"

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

    bool operator==(const NativeDevicePublicKey&) const = default;
    friend size_t qHash(const NativeDevicePublicKey& key, size_t seed = 0)
    {
        return coding::hashFields(seed, key.kty, key.crv, key.x, key.y);
    }

    static NativeDevicePublicKey fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
