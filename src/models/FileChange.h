/*
 * Defines the record of one changed file and the JSON texts of its status. The field table ties
 * each JSON key to a member, while conversion and hashing go through the shared record helpers.
 */
#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// How a file changed.
enum class FileChangeStatus { added, modified, deleted, renamed, untracked };

// A new status needs a row here to have a JSON text. The row order is also the order in which
// allCases() lists the statuses.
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
    // Has three states: unset, false and true. Check that it holds a value before reading it,
    // since an unset optional tests false just as a plain "no" might seem to.
    std::optional<bool> conflicted;
    std::optional<qint64> diffBytes;
    std::optional<bool> diffTruncated; // true when `diff` is cut short

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("path", &FileChange::path),
            field("oldPath", &FileChange::oldPath),
            field("status", &FileChange::status),
            field("additions", &FileChange::additions),
            field("deletions", &FileChange::deletions),
            field("diff", &FileChange::diff),
            field("conflicted", &FileChange::conflicted),
            field("diffBytes", &FileChange::diffBytes),
            field("diffTruncated", &FileChange::diffTruncated),
        };
    }

    // Compares every member, so two changes to the same path with different diffs are unequal.
    bool operator==(const FileChange&) const = default;
    friend size_t qHash(const FileChange& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static FileChange fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
