/*
 * Encrypts and decrypts whole buffers in one pass through OpenSSL functions looked up at run time.
 * Both directions check sizes first, then set up a cipher context, process the data and finish
 * with the tag. Each failure yields none, so a caller never sees partial output. No state is kept
 * between calls.
 */
#include "features/terminals/TerminalCacheCrypto.h"

#include "core/OpenSslLibrary.h"

#include <limits>
#include <memory>

namespace zelmor::terminal_cache_crypto {

namespace {

// Lets `unique_ptr` release the context on every early return.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { openSsl().EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

std::optional<QByteArray> seal(const QByteArray& key, const QByteArray& plaintext)
{
    // OpenSSL takes lengths as int; the margin of 64 also leaves room for the 28 bytes of nonce
    // and tag.
    if (key.size() != keyBytes || plaintext.size() > std::numeric_limits<int>::max() - 64)
        return std::nullopt;
    const OpenSslFunctions* ssl = openSslIfAvailable();
    if (!ssl)
        return std::nullopt;
    // Five bytes of plaintext make a box of 12 + 5 + 16 = 33. It can start uninitialised because a
    // box is returned only once all three parts are written.
    QByteArray box(nonceBytes + plaintext.size() + tagBytes, Qt::Uninitialized);
    if (ssl->RAND_bytes(bytes(box), int(nonceBytes)) != 1)
        return std::nullopt;
    const CipherContext context(ssl->EVP_CIPHER_CTX_new());
    // The cipher is chosen first without a key, because the nonce length has to be set before key
    // and nonce are loaded.
    if (!context || ssl->EVP_EncryptInit_ex(context.get(), ssl->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || ssl->EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1
        || ssl->EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(box)) != 1)
        return std::nullopt;
    int written = 0;
    unsigned char* out = bytes(box) + nonceBytes;
    // Empty plaintext skips this step; the final call still produces a tag, giving a 28-byte box.
    if (!plaintext.isEmpty()
        && ssl->EVP_EncryptUpdate(context.get(), out, &written, bytes(plaintext), int(plaintext.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (ssl->EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1
        || written + finalWritten != plaintext.size())
        return std::nullopt;
    // The tag exists only after the final call has succeeded.
    if (ssl->EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagBytes), out + plaintext.size()) != 1)
        return std::nullopt;
    return box;
}

std::optional<QByteArray> open(const QByteArray& key, const QByteArray& box)
{
    // A box of exactly 28 bytes is valid and opens to an empty array, which differs from none.
    if (key.size() != keyBytes || box.size() < nonceBytes + tagBytes
        || box.size() > std::numeric_limits<int>::max() - 64)
        return std::nullopt;
    const OpenSslFunctions* ssl = openSslIfAvailable();
    if (!ssl)
        return std::nullopt;
    const qsizetype cipherBytes = box.size() - nonceBytes - tagBytes;
    QByteArray plaintext(cipherBytes, Qt::Uninitialized);
    const CipherContext context(ssl->EVP_CIPHER_CTX_new());
    if (!context || ssl->EVP_DecryptInit_ex(context.get(), ssl->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || ssl->EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1
        || ssl->EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(box)) != 1)
        return std::nullopt;
    int written = 0;
    if (cipherBytes > 0
        && ssl->EVP_DecryptUpdate(context.get(), bytes(plaintext), &written, bytes(box) + nonceBytes, int(cipherBytes))
            != 1)
        return std::nullopt;
    // A copy: the control call takes a writable buffer even to read the tag.
    QByteArray tag = box.right(tagBytes);
    if (ssl->EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagBytes), bytes(tag)) != 1)
        return std::nullopt;
    int finalWritten = 0;
    // The final call checks the tag. Until it succeeds the decrypted bytes are unauthenticated, so
    // they must not leave this function earlier.
    if (ssl->EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &finalWritten) != 1
        || written + finalWritten != cipherBytes)
        return std::nullopt;
    return plaintext;
}

} // namespace zelmor::terminal_cache_crypto
