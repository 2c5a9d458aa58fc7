#pragma once

#include "networking/NativeDevicePublicKey.h"

#include <QByteArray>
#include <QString>

namespace zelmor {

// Standard base64 with "-" for "+", "_" for "/" and no "=" padding.
QString base64URLEncoded(const QByteArray& bytes);

// `count` bytes from the system's cryptographically secure random generator.
// Throws `CryptoError` when the generator fails; never hands back unfilled bytes.
QByteArray secureRandomBytes(qsizetype count);

// The 32-byte SHA-256 digest of the bytes.
QByteArray sha256Digest(const QByteArray& bytes);

// The JSON Web Key of a P-256 public key given as its uncompressed point (65
// bytes, the first 0x04). Other input cannot come from a P-256 key and throws
// `CryptoError`.
NativeDevicePublicKey makeNativeDevicePublicKey(const QByteArray& x963);

} // namespace zelmor
