/*
 * One list of function names serves both sides of the table: expanded here it declares the pointer
 * members, and expanded by the loader it fills them, so a name cannot be declared without also
 * being looked up. A caller fetches the table through `openSsl()` or `openSslIfAvailable()` and
 * calls through its members, as in `openSsl().RAND_bytes(buffer, size)`. The table is handed out
 * just when every pointer in it was found, so callers check for a missing table, not for single
 * missing functions. `wipeSecret` stands apart from the table and works whether or not loading
 * succeeded.
 */
#pragma once

// libcrypto's functions, called through a table filled when the library is
// first needed (signing a device proof, sealing the terminal cache), not at
// start-up. The declarations and types still come from OpenSSL's headers;
// calling one of its functions directly would link the library at start
// again, so every call goes through `openSsl()`.

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

namespace zelmor {

// The argument `X` is a macro that is applied to each name in turn. To use another libcrypto
// function, add its name here and include the header that declares it; the member and the lookup
// follow from that. The name must be a real exported function, not a header macro, because it is
// used both for its type and as the symbol to find. Each entry is mandatory: one missing symbol
// makes the whole table unavailable. Lookup follows the list's order, so if `BN_cmp` and
// `RAND_bytes` were both absent, the error would name `BN_cmp`. Every line but the last needs its
// trailing backslash.
#define ZELMOR_OPENSSL_FUNCTIONS(X)                                                                                    \
    X(BN_CTX_free)                                                                                                     \
    X(BN_CTX_secure_new)                                                                                               \
    X(BN_bin2bn)                                                                                                       \
    X(BN_bn2binpad)                                                                                                    \
    X(BN_clear_free)                                                                                                   \
    X(BN_cmp)                                                                                                          \
    X(BN_is_zero)                                                                                                      \
    X(BN_new)                                                                                                          \
    X(BN_secure_new)                                                                                                   \
    X(BN_sub)                                                                                                          \
    X(ECDSA_SIG_free)                                                                                                  \
    X(ECDSA_SIG_get0)                                                                                                  \
    X(EC_GROUP_free)                                                                                                   \
    X(EC_GROUP_get0_order)                                                                                             \
    X(EC_GROUP_get_curve)                                                                                              \
    X(EC_GROUP_new_by_curve_name)                                                                                      \
    X(EC_POINT_free)                                                                                                   \
    X(EC_POINT_mul)                                                                                                    \
    X(EC_POINT_new)                                                                                                    \
    X(EC_POINT_point2oct)                                                                                              \
    X(ERR_clear_error)                                                                                                 \
    X(ERR_error_string_n)                                                                                              \
    X(ERR_get_error)                                                                                                   \
    X(EVP_CIPHER_CTX_ctrl)                                                                                             \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_DecryptFinal_ex)                                                                                             \
    X(EVP_DecryptInit_ex)                                                                                              \
    X(EVP_DecryptUpdate)                                                                                               \
    X(EVP_DigestSign)                                                                                                  \
    X(EVP_DigestSignInit)                                                                                              \
    X(EVP_EncryptFinal_ex)                                                                                             \
    X(EVP_EncryptInit_ex)                                                                                              \
    X(EVP_EncryptUpdate)                                                                                               \
    X(EVP_MD_CTX_free)                                                                                                 \
    X(EVP_MD_CTX_new)                                                                                                  \
    X(EVP_PKEY_CTX_free)                                                                                               \
    X(EVP_PKEY_CTX_new_from_name)                                                                                      \
    X(EVP_PKEY_Q_keygen)                                                                                               \
    X(EVP_PKEY_free)                                                                                                   \
    X(EVP_PKEY_fromdata)                                                                                               \
    X(EVP_PKEY_fromdata_init)                                                                                          \
    X(EVP_PKEY_get_bn_param)                                                                                           \
    X(EVP_aes_256_gcm)                                                                                                 \
    X(EVP_sha256)                                                                                                      \
    X(OSSL_PARAM_BLD_free)                                                                                             \
    X(OSSL_PARAM_BLD_new)                                                                                              \
    X(OSSL_PARAM_BLD_push_BN)                                                                                          \
    X(OSSL_PARAM_BLD_push_octet_string)                                                                                \
    X(OSSL_PARAM_BLD_push_utf8_string)                                                                                 \
    X(OSSL_PARAM_BLD_to_param)                                                                                         \
    X(OSSL_PARAM_free)                                                                                                 \
    X(RAND_bytes)                                                                                                      \
    X(d2i_ECDSA_SIG)

// The members carry the names of the functions they point to, so `ssl->ERR_get_error()` reads like
// the direct call but goes through the pointer. Argument and return types are checked by the
// compiler as usual, and OpenSSL's ownership rules are unchanged: what a `_new` function returns
// still has to go to the matching `_free`. The accessors hand the table out as const, and it lives
// in a static object, so a reference or pointer to it can be kept and shared between threads
// without a lock.
struct OpenSslFunctions {
// For `BN_cmp` this gives `decltype(&::BN_cmp) BN_cmp = nullptr;`, a pointer with exactly the type
// the header declares. The leading `::` is needed because the member has the same name as the
// function, and the type must come from the global one. The operand of `decltype` is never
// evaluated, so naming the function there does not make the program depend on the library at link
// time. The null start value lets a default-constructed table be recognised as unfilled.
#define ZELMOR_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
    // Expands to one member for each name in the list. The helper macro is undefined straight
    // afterwards, so it does not spread to the files that include this header.
    ZELMOR_OPENSSL_FUNCTIONS(ZELMOR_OPENSSL_MEMBER)
#undef ZELMOR_OPENSSL_MEMBER
};

// The table, the library opened on the first call (from any thread). Throws
// `CryptoError` when the library, or one of the functions, is missing; the
// failure is remembered, and every later call throws it again.
const OpenSslFunctions& openSsl();
// The same table, or null when the library cannot be loaded; never throws.
const OpenSslFunctions* openSslIfAvailable() noexcept;

// Overwrites secret bytes in a way the compiler cannot drop. Needs no library,
// so it is safe in destructors and on paths where loading could fail.
void wipeSecret(void* data, size_t size) noexcept;

} // namespace zelmor
