#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// What a file's type icon is drawn from: a short text badge, else a symbol,
// in a tint.
struct FileTypeGlyph {
    enum class Tint { orange, blue, yellow, purple, cyan, red, green, pink, muted, faint };
    std::optional<QString> badge;
    QString symbol;
    Tint tint = Tint::faint;
    bool operator==(const FileTypeGlyph&) const = default;
};

// The glyph of a worktree path: by lower-cased extension, then by file name.
FileTypeGlyph fileTypeGlyph(const QString& path);

// A path's last component, and the rest before it (with its trailing slash).
struct PathParts {
    QString directory;
    QString name;
};
PathParts splitPath(const QString& path);

} // namespace zelmor
