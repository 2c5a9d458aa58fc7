#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// A link destination read as a file of the worktree with an optional line
// range. `path` is never empty and never ends in "/"; when `startLine` is
// present it is at least 1 and `endLine` is present and not below it.
struct FileLinkTarget {
    QString path;
    std::optional<qint64> startLine;
    std::optional<qint64> endLine;
    bool operator==(const FileLinkTarget&) const = default;
};

// Reads a link destination as a worktree file ("src/a.ts:12", "a.ts#L3-L7",
// "./docs/x.md", "my%20file.txt"); nothing for links with a scheme, "//…",
// "#…" and paths that are empty or end in "/".
std::optional<FileLinkTarget> parseFileLink(const QString& destination);

} // namespace zelmor
