#pragma once

#include <QByteArray>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace zelmor {

// An ECDSA P-256 private key held in memory (the software key of a device
// identity). Immutable once made; `sign` may be called from any thread at once.
// Every failure throws `CryptoError`.
class P256SigningKey {
public:
    // A new key whose public point has the smaller of the two possible y
    // coordinates, so that its x coordinate alone identifies it.
    static P256SigningKey generate();
    // The key of a 32-byte big-endian private scalar; fails unless 0 < scalar < n.
    static P256SigningKey fromRawRepresentation(const QByteArray& scalar);

    // The 32-byte big-endian private scalar.
    QByteArray rawRepresentation() const;
    // The public key's uncompressed point: 0x04, then x and y, 32 bytes each.
    QByteArray x963Representation() const { return m_publicPoint; }
    // ECDSA with SHA-256 of `message`; the signature as raw r then s, 32 bytes each.
    QByteArray sign(const QByteArray& message) const;

private:
    P256SigningKey(std::shared_ptr<EVP_PKEY> key, QByteArray publicPoint);

    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_publicPoint;
};

} // namespace zelmor
