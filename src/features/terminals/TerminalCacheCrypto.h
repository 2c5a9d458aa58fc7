#pragma once

#include <QByteArray>

#include <optional>

namespace zelmor {

// AES-256-GCM in the combined form the terminal cache stores: the 12-byte
// nonce, the ciphertext, then the 16-byte tag; no additional data.
namespace terminal_cache_crypto {

inline constexpr qsizetype keyBytes = 32;
inline constexpr qsizetype nonceBytes = 12;
inline constexpr qsizetype tagBytes = 16;

// Seals under `key` with a fresh random nonce; none when the key is not 32
// bytes or the cipher or the random generator fails.
std::optional<QByteArray> seal(const QByteArray& key, const QByteArray& plaintext);
// Opens a combined box; none when it is too short, the key is not 32 bytes or
// the tag does not authenticate it (wrong key, damaged data).
std::optional<QByteArray> open(const QByteArray& key, const QByteArray& box);

} // namespace terminal_cache_crypto

} // namespace zelmor
