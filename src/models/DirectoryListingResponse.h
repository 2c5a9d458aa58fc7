#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// One entry of a folder.
struct DirectoryEntry {
    QString name;
    bool directory = false; // true for a folder

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &DirectoryEntry::name),
            field("directory", &DirectoryEntry::directory),
        };
    }

    bool operator==(const DirectoryEntry&) const = default;
    friend size_t qHash(const DirectoryEntry& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static DirectoryEntry fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of the folder request: the entries of one folder, or why reading it failed.
struct DirectoryListingResponse {
    QString path; // as requested
    QList<DirectoryEntry> entries; // in the order received
    bool truncated = false; // only part of the entries was sent
    std::optional<QString> error; // the worker's message when reading failed

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("path", &DirectoryListingResponse::path),
            field("entries", &DirectoryListingResponse::entries),
            field("truncated", &DirectoryListingResponse::truncated),
            field("error", &DirectoryListingResponse::error),
        };
    }

    static DirectoryListingResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
