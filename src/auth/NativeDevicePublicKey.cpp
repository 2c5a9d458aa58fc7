/*
 * Maps the bytes of a curve point to JSON Web Key fields, and those fields to and from JSON. The
 * shape of a point is checked in `make`, while `fromJson` takes the four strings as they come.
 */
#include "auth/NativeDevicePublicKey.h"

#include "auth/CryptoError.h"
#include "auth/DeviceCrypto.h"
#include "models/JsonCoding.h"

namespace zelmor {

NativeDevicePublicKey NativeDevicePublicKey::make(const QByteArray& x963)
{
    // The size is tested first, so `at(0)` is never reached for an empty array.
    if (x963.size() != 65 || x963.at(0) != 0x04)
        throw CryptoError(QStringLiteral("The public key is not an uncompressed P-256 point."));
    // Byte 0 is the tag, so x fills bytes 1 to 32 and y bytes 33 to 64. Leading zero bytes stay
    // in, which makes each coordinate 43 characters long.
    return NativeDevicePublicKey{
        QStringLiteral("EC"),
        QStringLiteral("P-256"),
        base64URLEncoded(x963.mid(1, 32)),
        base64URLEncoded(x963.mid(33, 32)),
    };
}

size_t NativeDevicePublicKey::hashOf(const NativeDevicePublicKey& key, size_t seed)
{
    return coding::hashFields(seed, key.kty, key.crv, key.x, key.y);
}

NativeDevicePublicKey NativeDevicePublicKey::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return NativeDevicePublicKey{
        reader.required<QString>(QStringLiteral("kty")),
        reader.required<QString>(QStringLiteral("crv")),
        reader.required<QString>(QStringLiteral("x")),
        reader.required<QString>(QStringLiteral("y")),
    };
}

QJsonObject NativeDevicePublicKey::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("kty"), kty)
        .put(QStringLiteral("crv"), crv)
        .put(QStringLiteral("x"), x)
        .put(QStringLiteral("y"), y);
}

} // namespace zelmor
