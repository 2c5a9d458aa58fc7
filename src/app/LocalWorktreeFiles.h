#pragma once

// Reading a worktree that lies on this computer straight from disk. Paths
// come from outside (the file tree, links in agent text, the service), so
// every read is held inside the worktree's folder: the folder and the target
// are resolved through symbolic links, the target must lie strictly inside
// the folder, and the item that was opened is checked again after opening.
// Each operation is synchronous, throws nothing, reports every failure as
// none, and may run on any thread.

#include "app/ModelValueTypes.h"
#include "models/DirectoryListingResponse.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace zelmor {

// The most text read from disk; an image may be larger, up to the caller's limit.
inline constexpr qint64 largestLocalTextFile = 1'000'000;
// How far into a file a NUL byte marks it as binary.
inline constexpr qint64 binarySniffWindow = 8192;
// The limits of the model's two reads: the first blocks the window's thread.
inline constexpr qint64 quickLocalReadLimit = 65'536;
inline constexpr qint64 fullLocalReadLimit = 5'000'000;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates,
// values above U+10FFFF or sequences cut short).
bool isStrictUtf8(const QByteArray& bytes);

// The item that a worktree-relative `path` names inside `base`, a folder path
// already resolved through symbolic links, itself resolved the same way.
// Both "/" and "\" separate names and empty names are dropped; none for an
// empty or absolute path, a "." or ".." name, a target that does not exist,
// the folder itself, or a target outside it.
std::optional<QString> resolveLocalWorktreePath(const QString& base, const QString& path);

// The file's view state read from disk: an image when its bytes are one that
// decodes, binary when a NUL lies in its first 8192 bytes or it is not UTF-8,
// else its text. None when it is not a regular file inside the worktree, is
// larger than `limit` bytes, cannot be read, is an image that does not
// decode, or is other than an image and larger than 1,000,000 bytes.
std::optional<FileViewState> readLocalWorktreeFile(const QUrl& root, const QString& path, qint64 limit);

// A key whose plain comparison orders names as `compareStringsNatural` does:
// one unit per case-folded character, and for a run of digits one unit with
// the run's length (leading zeros aside) followed by its digits.
std::u32string naturalSortKey(const QString& name);

// Folders first, then names in natural order, ties in plain string order: the
// order of `sortDirectoryEntries`, with each name's key computed once.
void sortDirectoryEntriesByKey(QList<DirectoryEntry>& entries);

// The entries of a worktree folder (`path` empty: the worktree's top folder,
// without its ".git"), hidden items included, folders first. A symbolic link
// is never a folder. None when the folder cannot be read or lies outside.
std::optional<QList<DirectoryEntry>> listLocalWorktreeDirectory(const QUrl& root, const QString& path);

} // namespace zelmor
