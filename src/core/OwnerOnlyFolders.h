#pragma once

#include <QString>

namespace zelmor {

// Creates the folder and every missing folder above it, each readable by its
// owner only (0700), the way the user's cache, configuration and data folders
// are meant to be; folders that exist keep their mode. False when a folder
// could not be made or a part of the path is not a folder (errno tells why).
bool makeOwnerOnlyPath(const QString& path);

} // namespace zelmor
