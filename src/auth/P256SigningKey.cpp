/*
 * Makes, restores and uses P-256 keys through the OpenSSL function table that `openSsl()` returns.
 * Both ways to a key end in `fromRawRepresentation`, which derives the public point from the
 * scalar and builds the key object; `generate` only settles the scalar first. Temporary OpenSSL
 * objects sit in smart pointers, so a throw from `check` frees what was made before it. The
 * scalar, r and s all leave through `bigEndian`, which fixes their width at 32 bytes.
 */
#include "auth/P256SigningKey.h"

#include "core/CryptoError.h"
#include "core/OpenSslLibrary.h"

namespace zelmor {

namespace {

constexpr int coordinateSize = 32;

// `Free` points to a member of the function table, so the free function is fetched through
// `openSsl()` at the moment an object is destroyed.
template <typename T, void (*OpenSslFunctions::*Free)(T*)> struct Deleter {
    void operator()(T* pointer) const { (openSsl().*Free)(pointer); }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, &OpenSslFunctions::BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX, &OpenSslFunctions::BN_CTX_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, &OpenSslFunctions::EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT, &OpenSslFunctions::EC_POINT_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, &OpenSslFunctions::EVP_PKEY_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, &OpenSslFunctions::EVP_PKEY_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, &OpenSslFunctions::EVP_MD_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, &OpenSslFunctions::OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, &OpenSslFunctions::OSSL_PARAM_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, &OpenSslFunctions::ECDSA_SIG_free>>;

[[noreturn]] void fail(const char* what)
{
    throw CryptoError::fromOpenSsl(QString::fromLatin1(what));
}

template <typename P> P check(P pointer, const char* what)
{
    if (!pointer)
        fail(what);
    return pointer;
}

// Only 1 counts as success, because OpenSSL reports failure as 0 or as a negative number.
// Pointers, and the bool of a comparison, go to the template above instead, which fails on null or
// false.
void check(int result, const char* what)
{
    if (result != 1)
        fail(what);
}

GroupPtr p256Group()
{
    return GroupPtr(
        check(openSsl().EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), "The P-256 curve is unavailable"));
}

// Pads with zeros on the left: the number 5 becomes 31 zero bytes and then 05. Without the padding
// a small number would come out shorter and shift the fields joined after it.
QByteArray bigEndian(const BIGNUM* number)
{
    QByteArray bytes(coordinateSize, Qt::Uninitialized);
    if (openSsl().BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()), coordinateSize)
        != coordinateSize)
        fail("A number does not fit in 32 bytes");
    return bytes;
}

// With `scalar` null on entry OpenSSL allocates the number, and the caller owns it.
// `BN_clear_free` wipes it on release.
BnPtr privateScalar(EVP_PKEY* key)
{
    BIGNUM* scalar = nullptr;
    check(openSsl().EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar), "The private key cannot be read");
    return BnPtr(scalar);
}

} // namespace

P256SigningKey::P256SigningKey(std::shared_ptr<EVP_PKEY> key, QByteArray publicPoint)
    : m_key(std::move(key))
    , m_publicPoint(std::move(publicPoint))
{ }

// Draws a key pair, negates the scalar if its point has the larger y, and rebuilds the key from
// the scalar alone, so that the public point is derived afresh and matches.
P256SigningKey P256SigningKey::generate()
{
    const PkeyPtr generated(
        check(openSsl().EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), "A P-256 key cannot be generated"));
    const GroupPtr group = p256Group();
    const BnCtxPtr context(check(openSsl().BN_CTX_secure_new(), "Out of memory"));
    BnPtr scalar = privateScalar(generated.get());

    BIGNUM* y = nullptr;
    check(openSsl().EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y),
        "The public key cannot be read");
    const BnPtr publicY(y);
    const BnPtr prime(check(openSsl().BN_new(), "Out of memory"));
    check(openSsl().EC_GROUP_get_curve(group.get(), prime.get(), nullptr, nullptr, context.get()),
        "The P-256 curve is unavailable");
    const BnPtr otherY(check(openSsl().BN_new(), "Out of memory"));
    // The prime is odd, so y and p − y always differ. With a toy p of 23 and y = 17 the other is
    // 6; 17 > 6, so the scalar d becomes n − d and the new point has y = 6. As 0 < d < n, n − d
    // stays in range too.
    check(openSsl().BN_sub(otherY.get(), prime.get(), publicY.get()), "Arithmetic failed");
    // The negated scalar gives the point (x, p − y): keep the smaller y.
    if (openSsl().BN_cmp(publicY.get(), otherY.get()) > 0)
        check(openSsl().BN_sub(scalar.get(), openSsl().EC_GROUP_get0_order(group.get()), scalar.get()),
            "Arithmetic failed");

    QByteArray raw = bigEndian(scalar.get());
    P256SigningKey key = fromRawRepresentation(raw);
    // No other array shares this buffer, so `data()` makes no copy and the wipe reaches the very
    // bytes that held the scalar.
    wipeSecret(raw.data(), size_t(raw.size()));
    return key;
}

P256SigningKey P256SigningKey::fromRawRepresentation(const QByteArray& scalarBytes)
{
    if (scalarBytes.size() != coordinateSize)
        throw CryptoError(QStringLiteral("A P-256 private key must be 32 bytes long."));
    const GroupPtr group = p256Group();
    const BnCtxPtr context(check(openSsl().BN_CTX_secure_new(), "Out of memory"));
    const BnPtr scalar(check(openSsl().BN_secure_new(), "Out of memory"));
    check(openSsl().BN_bin2bn(
              reinterpret_cast<const unsigned char*>(scalarBytes.constData()), coordinateSize, scalar.get())
            != nullptr,
        "The private key cannot be read");
    // Zero would give the point at infinity, which is no public key, and a scalar of n or more
    // would give the same point as a smaller one.
    if (openSsl().BN_is_zero(scalar.get())
        || openSsl().BN_cmp(scalar.get(), openSsl().EC_GROUP_get0_order(group.get())) >= 0)
        throw CryptoError(QStringLiteral("The private key is outside the P-256 range."));

    const PointPtr point(check(openSsl().EC_POINT_new(group.get()), "Out of memory"));
    // With both middle arguments null this multiplies the curve's generator by the scalar, which
    // is the public point.
    check(openSsl().EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, context.get()),
        "The public key cannot be derived");
    QByteArray publicPoint(1 + 2 * coordinateSize, Qt::Uninitialized);
    if (openSsl().EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
            reinterpret_cast<unsigned char*>(publicPoint.data()), size_t(publicPoint.size()), context.get())
        != size_t(publicPoint.size()))
        fail("The public key cannot be encoded");

    // The builder keeps references to the scalar and the point bytes and copies them only in
    // `OSSL_PARAM_BLD_to_param`, so both must stay alive and unchanged until then.
    const ParamBldPtr builder(check(openSsl().OSSL_PARAM_BLD_new(), "Out of memory"));
    check(openSsl().OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0),
        "Key parameters");
    check(openSsl().OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()), "Key parameters");
    check(openSsl().OSSL_PARAM_BLD_push_octet_string(
              builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.constData(), size_t(publicPoint.size())),
        "Key parameters");
    const ParamPtr params(check(openSsl().OSSL_PARAM_BLD_to_param(builder.get()), "Key parameters"));
    const PkeyCtxPtr keyContext(
        check(openSsl().EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), "The EC provider is unavailable"));
    check(openSsl().EVP_PKEY_fromdata_init(keyContext.get()), "The private key cannot be restored");
    // Must be null on entry: OpenSSL then allocates the key, and the shared pointer below takes
    // ownership of it.
    EVP_PKEY* key = nullptr;
    check(openSsl().EVP_PKEY_fromdata(keyContext.get(), &key, EVP_PKEY_KEYPAIR, params.get()),
        "The private key cannot be restored");
    // The free function is stored in the shared pointer here, so the header needs only a forward
    // declaration of `EVP_PKEY`. Copies of a `P256SigningKey` share this one key object.
    return P256SigningKey(std::shared_ptr<EVP_PKEY>(key, openSsl().EVP_PKEY_free), publicPoint);
}

QByteArray P256SigningKey::rawRepresentation() const
{
    const BnPtr scalar = privateScalar(m_key.get());
    return bigEndian(scalar.get());
}

// Signs the message itself, not a digest: OpenSSL applies SHA-256 inside. The context is made anew
// for each call, so concurrent calls share only the key.
QByteArray P256SigningKey::sign(const QByteArray& message) const
{
    const MdCtxPtr context(check(openSsl().EVP_MD_CTX_new(), "Out of memory"));
    check(openSsl().EVP_DigestSignInit(context.get(), nullptr, openSsl().EVP_sha256(), nullptr, m_key.get()),
        "The signature cannot be started");
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
    // With a null buffer this call only reports the greatest length a signature can have, 72 bytes
    // for P-256. The second call sets `length` to the bytes really written, often 70 or 71, which
    // is why the decoder gets `length` and not the size of `der`.
    check(openSsl().EVP_DigestSign(context.get(), nullptr, &length, data, size_t(message.size())),
        "The signature cannot be made");
    QByteArray der(qsizetype(length), Qt::Uninitialized);
    check(openSsl().EVP_DigestSign(
              context.get(), reinterpret_cast<unsigned char*>(der.data()), &length, data, size_t(message.size())),
        "The signature cannot be made");
    // `d2i_ECDSA_SIG` moves the pointer it is given past what it read, so it gets a separate
    // cursor.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    const SigPtr signature(
        check(openSsl().d2i_ECDSA_SIG(nullptr, &cursor, long(length)), "The signature cannot be read"));
    // Borrowed from `signature`, which frees them; they must not be used after it is gone.
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    openSsl().ECDSA_SIG_get0(signature.get(), &r, &s);
    // DER drops leading zeros and may add a sign byte, so r and s vary in length there. Fixed
    // fields bring the result to 64 bytes each time.
    return bigEndian(r) + bigEndian(s);
}

} // namespace zelmor
