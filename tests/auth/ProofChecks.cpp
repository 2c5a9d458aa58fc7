/*
 * Decodes a signed token of three base64url segments and checks ES256 signatures with OpenSSL, so
 * that tests can judge a proof without the code that made it. decodeProof() looks only at the form
 * and hands back the parts; verifyES256() does the cryptography on a public key given as
 * coordinates. Both rely on the strict decodeBase64Url(). Malformed input is reported through
 * nullopt, an error text or false.
 */
#include "ProofChecks.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <optional>

namespace zelmor::test {

// The alphabet is checked first because fromBase64() by default skips characters it doesn't know
// instead of failing. Padding is refused too. A length of 4n + 1 can't occur: the one leftover
// character holds 6 bits, less than a byte.
std::optional<QByteArray> decodeBase64Url(const QByteArray& text)
{
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]*$"));
    if (!alphabet.match(QString::fromLatin1(text)).hasMatch() || text.size() % 4 == 1)
        return std::nullopt;
    return QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding);
}

// Each failed step fills in error and returns before wellFormed is set. The signature is only
// decoded here, not verified.
DecodedProof decodeProof(const QString& token)
{
    DecodedProof proof;
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3) {
        proof.error = QStringLiteral("expected three segments, got %1").arg(parts.size());
        return proof;
    }
    const auto header = decodeBase64Url(parts[0]);
    const auto claims = decodeBase64Url(parts[1]);
    const auto signature = decodeBase64Url(parts[2]);
    if (!header || !claims || !signature) {
        proof.error = QStringLiteral("a segment is not base64url without padding");
        return proof;
    }
    QJsonParseError headerError;
    QJsonParseError claimsError;
    const QJsonDocument headerDocument = QJsonDocument::fromJson(*header, &headerError);
    const QJsonDocument claimsDocument = QJsonDocument::fromJson(*claims, &claimsError);
    if (headerError.error != QJsonParseError::NoError || !headerDocument.isObject()
        || claimsError.error != QJsonParseError::NoError || !claimsDocument.isObject()) {
        proof.error = QStringLiteral("header or claims is not a JSON object");
        return proof;
    }
    // Compact JSON: no white space outside strings.
    if (QJsonDocument(headerDocument).toJson(QJsonDocument::Compact).size() != header->size()
        || QJsonDocument(claimsDocument).toJson(QJsonDocument::Compact).size() != claims->size()) {
        // Sizes are compared, not bytes, because QJsonDocument writes members in its own order:
        // {"b":1,"a":2} comes back as {"a":2,"b":1}, 13 bytes either way, while one added space
        // makes 14.
        proof.error = QStringLiteral("header or claims is not compact JSON");
        return proof;
    }
    proof.wellFormed = true;
    proof.header = headerDocument.object();
    proof.claims = claimsDocument.object();
    // The signature covers the segments exactly as sent, so the original text is joined again and
    // nothing is re-encoded.
    proof.signingInput = parts[0] + '.' + parts[1];
    proof.signature = *signature;
    return proof;
}

namespace {

// Naming the free function as a template argument keeps the deleter without state; unique_ptr
// doesn't call it for null.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* pointer) const { Free(pointer); }
};

} // namespace

bool verifyES256(const QString& x, const QString& y, const QByteArray& message, const QByteArray& signature)
{
    const auto xBytes = decodeBase64Url(x.toLatin1());
    const auto yBytes = decodeBase64Url(y.toLatin1());
    if (!xBytes || !yBytes || xBytes->size() != 32 || yBytes->size() != 32 || signature.size() != 64)
        return false;
    // The byte 4 marks an uncompressed point: 1 + 32 + 32 = 65 bytes.
    const QByteArray point = QByteArray(1, '\x04') + *xBytes + *yBytes;

    std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>> builder(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0);
    OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
    std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(builder.get()));
    std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* rawKey = nullptr;
    if (EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &rawKey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return false;
    std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>> key(rawKey);

    // JOSE r‖s to the DER form OpenSSL verifies.
    ECDSA_SIG* ecdsa = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.constData()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.constData()) + 32, 32, nullptr);
    // Passes ownership of r and s to ecdsa, so ECDSA_SIG_free() releases them and they need no
    // BN_free().
    ECDSA_SIG_set0(ecdsa, r, s);
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself, hence the OPENSSL_free() below.
    const int derLength = i2d_ECDSA_SIG(ecdsa, &der);
    ECDSA_SIG_free(ecdsa);
    if (derLength <= 0)
        return false;

    std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> digest(EVP_MD_CTX_new());
    // Only 1 means success; OpenSSL can return 0 or a negative number otherwise.
    const bool verified = EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
        && EVP_DigestVerify(digest.get(), der, size_t(derLength),
               reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            == 1;
    OPENSSL_free(der);
    return verified;
}

// Two points share each x, with y and p - y, and this tells whether y is the smaller. With p = 23
// for illustration, y = 7 against 16 gives true and y = 16 against 7 gives false. A y that isn't
// 32 bytes gives false as well.
bool hasSmallerY(const QString& y)
{
    const auto yBytes = decodeBase64Url(y.toLatin1());
    if (!yBytes || yBytes->size() != 32)
        return false;
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM* prime = BN_new();
    EC_GROUP_get_curve(group, prime, nullptr, nullptr, nullptr);
    BIGNUM* value = BN_bin2bn(reinterpret_cast<const unsigned char*>(yBytes->constData()), 32, nullptr);
    BIGNUM* other = BN_new();
    BN_sub(other, prime, value);
    const bool smaller = BN_cmp(value, other) <= 0;
    BN_free(other);
    BN_free(value);
    BN_free(prime);
    EC_GROUP_free(group);
    return smaller;
}

} // namespace zelmor::test
