#include "auth/DeviceCrypto.h"

#include "auth/CryptoError.h"

#include <QCryptographicHash>

#include <openssl/rand.h>

#include <limits>

namespace zelmor {

QString base64URLEncoded(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray secureRandomBytes(qsizetype count)
{
    if (count < 0 || count > std::numeric_limits<int>::max())
        throw CryptoError(QStringLiteral("An impossible number of random bytes was asked for."));
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1)
        throw CryptoError::fromOpenSsl(QStringLiteral("The secure random source failed"));
    return bytes;
}

QByteArray sha256Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace zelmor
