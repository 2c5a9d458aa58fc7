#pragma once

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

} // namespace zelmor
