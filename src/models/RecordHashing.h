#pragma once

// Hashing of the scalar field types and enumerations for `coding::hashFields`,
// spelled out so that it never depends on which `qHash` overloads an
// unqualified call inside namespace zelmor can see: `zelmor::qHash(const
// JSONValue&)` would hide Qt's global overloads for integers, flags and doubles
// (a double or flag even converts to JSONValue), and those types have no
// associated namespace for argument-dependent lookup to add them back.
// `ZELMOR_RECORD_ENUM_HASH(E)` right after an enumeration's `JsonEnum`
// specialisation (inside namespace zelmor or at global scope) hashes it by its
// case.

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
