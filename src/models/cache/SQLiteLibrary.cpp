/*
 * Fills the table of SQLite functions once and hands it to every caller. A load that fails leaves
 * its text in failure, and an empty text means the table is complete.
 */
#include "models/cache/SQLiteLibrary.h"

#include "core/RuntimeLibrary.h"
#include "models/cache/EventCacheError.h"

namespace zelmor {

namespace {

// The major version of SQLite's library file: 0 since SQLite 3's first release.
constexpr int sqliteLibraryVersion = 0;

struct LoadedSQLite {
    SQLiteFunctions functions;
    QString failure;
};

LoadedSQLite loadSQLite()
{
    LoadedSQLite loaded;
    loaded.failure = RuntimeLibrary::open(
        QStringLiteral("sqlite3"), sqliteLibraryVersion, [&loaded](const RuntimeLibrary::Resolver& resolve) -> QString {
// Expands once per listed function, stores its address under the declared type, and returns from
// the lambda with the name of the first one not found.
#define ZELMOR_SQLITE_RESOLVE(name)                                                                                    \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(resolve(#name));                                       \
    if (!loaded.functions.name)                                                                                        \
        return QStringLiteral(#name);
            ZELMOR_SQLITE_FUNCTIONS(ZELMOR_SQLITE_RESOLVE)
#undef ZELMOR_SQLITE_RESOLVE
            return {};
        });
    return loaded;
}

} // namespace

const SQLiteFunctions& sqliteLibrary()
{
    // A local static is initialized once even when threads race, so the outcome, good or bad, is
    // fixed by the first call.
    static const LoadedSQLite loaded = loadSQLite();
    if (!loaded.failure.isEmpty())
        throw EventCacheError::sqlite(loaded.failure);
    return loaded.functions;
}

} // namespace zelmor
