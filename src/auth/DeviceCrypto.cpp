/*
 * Supplies the random bytes, digests, unpadded base64url text and public-key record that a device
 * proof is built from; the functions keep no state of their own.
 */
#include "auth/DeviceCrypto.h"

#include "core/CryptoError.h"
#include "core/OpenSslLibrary.h"

#include <QCryptographicHash>

#include <limits>

namespace zelmor {

QString base64URLEncoded(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray secureRandomBytes(qsizetype count)
{
    // RAND_bytes takes its length as an int, so a larger count would be cut by the cast below.
    if (count < 0 || count > std::numeric_limits<int>::max())
        throw CryptoError(QStringLiteral("An impossible number of random bytes was asked for."));
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && openSsl().RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1)
        throw CryptoError::fromOpenSsl(QStringLiteral("The secure random source failed"));
    return bytes;
}

QByteArray sha256Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

NativeDevicePublicKey makeNativeDevicePublicKey(const QByteArray& x963)
{
    if (x963.size() != 65 || x963.at(0) != 0x04)
        throw CryptoError(QStringLiteral("The public key is not an uncompressed P-256 point."));
    // Byte 0 is the marker, bytes 1 to 32 are x and bytes 33 to 64 are y: 1 + 32 + 32 = 65.
    return NativeDevicePublicKey {
        QStringLiteral("EC"),
        QStringLiteral("P-256"),
        base64URLEncoded(x963.mid(1, 32)),
        base64URLEncoded(x963.mid(33, 32)),
    };
}

} // namespace zelmor
