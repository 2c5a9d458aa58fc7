#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// How a file changed.
enum class FileChangeStatus { added, modified, deleted, renamed, untracked };

template <> struct JsonEnum<FileChangeStatus> {
    static constexpr std::pair<FileChangeStatus, std::string_view> cases[] = {
        { FileChangeStatus::added, "added" },
        { FileChangeStatus::modified, "modified" },
        { FileChangeStatus::deleted, "deleted" },
        { FileChangeStatus::renamed, "renamed" },
        { FileChangeStatus::untracked, "untracked" },
    };
};

// One changed file with its diff inline; identified in lists by `path`.
struct FileChange {
    QString path;
    std::optional<QString> oldPath; // former path of a renamed file
    FileChangeStatus status = FileChangeStatus::added;
    qint64 additions = 0;
    qint64 deletions = 0;
    std::optional<QString> diff; // unified diff text
    std::optional<bool> conflicted;
    std::optional<qint64> diffBytes;
    std::optional<bool> diffTruncated; // true when `diff` is cut short

    bool operator==(const FileChange&) const = default;
    friend size_t qHash(const FileChange& fileChange, size_t seed = 0)
    {
        return coding::hashFields(seed, fileChange.path, fileChange.oldPath, fileChange.status, fileChange.additions,
            fileChange.deletions, fileChange.diff, fileChange.conflicted, fileChange.diffBytes,
            fileChange.diffTruncated);
    }
    static FileChange fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
