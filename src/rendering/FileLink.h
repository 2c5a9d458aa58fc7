#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// A link destination read as a file of the worktree with an optional line range.
struct FileLinkTarget {
    QString path;
    std::optional<qint64> firstLine;
    std::optional<qint64> lastLine;
    bool operator==(const FileLinkTarget&) const = default;
};

// Reads a link destination as a worktree file ("src/a.ts:12", "a.ts#L3-L7",
// "./docs/x.md"); nothing for web addresses, other schemes, "//…", "#…" and
// paths that are empty or end in "/".
std::optional<FileLinkTarget> parseFileLink(const QString& destination);

} // namespace zelmor
