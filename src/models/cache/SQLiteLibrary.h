#pragma once

// SQLite's functions, called through a table filled when the event cache
// first opens its database (on the cache's own thread), not at start-up. The
// declarations still come from sqlite3.h; calling one of its functions
// directly would link the library at start again, so every call goes through
// `sqliteLibrary()`.

#include <sqlite3.h>

namespace zelmor {

#define ZELMOR_SQLITE_FUNCTIONS(X)                                                                                     \
    X(sqlite3_bind_blob)                                                                                               \
    X(sqlite3_bind_int)                                                                                                \
    X(sqlite3_bind_int64)                                                                                              \
    X(sqlite3_bind_text)                                                                                               \
    X(sqlite3_busy_timeout)                                                                                            \
    X(sqlite3_clear_bindings)                                                                                          \
    X(sqlite3_close)                                                                                                   \
    X(sqlite3_column_blob)                                                                                             \
    X(sqlite3_column_bytes)                                                                                            \
    X(sqlite3_column_int64)                                                                                            \
    X(sqlite3_column_text)                                                                                             \
    X(sqlite3_column_type)                                                                                             \
    X(sqlite3_errmsg)                                                                                                  \
    X(sqlite3_exec)                                                                                                    \
    X(sqlite3_finalize)                                                                                                \
    X(sqlite3_open_v2)                                                                                                 \
    X(sqlite3_prepare_v2)                                                                                              \
    X(sqlite3_reset)                                                                                                   \
    X(sqlite3_step)

struct SQLiteFunctions {
#define ZELMOR_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
    ZELMOR_SQLITE_FUNCTIONS(ZELMOR_SQLITE_MEMBER)
#undef ZELMOR_SQLITE_MEMBER
};

// The table, the library opened on the first call (from any thread). Throws
// an `EventCacheError` when the library, or one of the functions, is missing;
// the failure is remembered, and every later call throws it again. Once a
// database is open the library is loaded, and the call no longer throws.
const SQLiteFunctions& sqliteLibrary();

} // namespace zelmor
