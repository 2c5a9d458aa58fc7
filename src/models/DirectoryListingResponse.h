#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// One entry of a folder.
struct DirectoryEntry {
    QString name;
    bool directory = false; // true for a folder

    bool operator==(const DirectoryEntry&) const = default;
    friend size_t qHash(const DirectoryEntry& directoryEntry, size_t seed = 0)
    {
        return coding::hashFields(seed, directoryEntry.name, directoryEntry.directory);
    }
    static DirectoryEntry fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the folder request: the entries of one folder, or why reading it failed.
struct DirectoryListingResponse {
    QString path; // as requested
    QList<DirectoryEntry> entries; // in the order received
    bool truncated = false; // only part of the entries was sent
    std::optional<QString> error; // the worker's message when reading failed

    static DirectoryListingResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
