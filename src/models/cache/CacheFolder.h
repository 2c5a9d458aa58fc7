#pragma once

#include <QString>

namespace zelmor {

// The private folder of a cache: owner-only folders (0700) and files (0600),
// tagged with a CACHEDIR.TAG so that backup tools leave it out.
class CacheFolder {
public:
    // Creates `folder` (and the folders between `base` and it) owner-only,
    // writes the cache tag and reads it back. Throws `CacheFileError` when the
    // file system fails, and `EventCacheError::protection` when the tag does
    // not read back.
    static void prepare(const QString& base, const QString& folder);
    // Creates the file owner-only when it is missing, and makes it owner-only.
    static void createPrivateFile(const QString& path);
    // Makes the database and its journal files owner-only where they exist.
    static void restrictDatabaseFiles(const QString& databasePath);

    static constexpr const char* tagFileName = "CACHEDIR.TAG";
    static constexpr const char* tagSignature = "Signature: 8a477f597d28d172789f06886806bc55";
};

} // namespace zelmor
