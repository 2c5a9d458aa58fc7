#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zelmor {

// The public half of a device's P-256 signing key as a JSON Web Key.
struct NativeDevicePublicKey {
    QString kty; // "EC"
    QString crv; // "P-256"
    QString x;   // base64url of the 32-byte x coordinate, no padding
    QString y;   // base64url of the 32-byte y coordinate, no padding

    // The key of an uncompressed point (65 bytes, the first 0x04). Other input
    // cannot come from a P-256 key and throws `CryptoError`.
    static NativeDevicePublicKey make(const QByteArray& x963);

    bool operator==(const NativeDevicePublicKey&) const = default;
    friend size_t qHash(const NativeDevicePublicKey& key, size_t seed = 0)
    {
        return hashOf(key, seed);
    }

    static size_t hashOf(const NativeDevicePublicKey& key, size_t seed);
    static NativeDevicePublicKey fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
