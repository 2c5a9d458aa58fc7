#pragma once

// Hashing of the scalar field types for `coding::hashFields`.
//
// Inside namespace zelmor the unqualified `qHash` of the generic hasher finds
// `zelmor::qHash(const JSONValue&)` first, which hides Qt's global overloads
// for integers and flags (they have no associated namespace for ADL to add
// them back). These specialisations call Qt's overloads directly. Include this
// header right after JsonCoding.h in every record header that hashes such
// fields. The same lookup fails for enumerations, whose generic path hashes
// the underlying integer: `ZELMOR_RECORD_ENUM_HASH(E)` right after an
// enumeration's `JsonEnum` specialisation (inside namespace zelmor or at global
// scope) gives it a working hash.

#include "models/JsonCoding.h"

namespace zelmor::coding {

template <> struct Hash<qint64> {
    static size_t of(qint64 value, size_t seed) { return ::qHash(value, seed); }
};
template <> struct Hash<int> {
    static size_t of(int value, size_t seed) { return ::qHash(value, seed); }
};
template <> struct Hash<bool> {
    static size_t of(bool value, size_t seed) { return ::qHash(value, seed); }
};

} // namespace zelmor::coding

#define ZELMOR_RECORD_ENUM_HASH(E)                                                                                     \
    template <> inline size_t ::zelmor::coding::hashValue<E>(const E& value, size_t seed)                              \
    {                                                                                                                  \
        return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);                                           \
    }
