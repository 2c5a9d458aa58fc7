#pragma once

#include "app/ModelRecordTypes.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zelmor {

// One drawn row of the file tree: a folder, a file or a message under a folder.
struct FileTreeRow {
    enum class Kind { folder, file, message };
    Kind kind = Kind::file;
    QString path; // worktree-relative; the message's folder for a message
    QString text; // the entry's name, or the message
    int depth = 0;
    bool expanded = false; // folders
    bool operator==(const FileTreeRow&) const = default;
};

// The path of an entry of a folder ("" for the root).
QString fileTreeChildPath(const QString& folder, const QString& name);

// The rows of the root and of every expanded folder under it, in order.
QList<FileTreeRow> fileTreeRows(const QMap<QString, DirectoryListingState>& listings, const QSet<QString>& expanded);

// The folders whose rows are shown: the root and each expanded folder reachable from it.
QStringList shownFolders(const QMap<QString, DirectoryListingState>& listings, const QSet<QString>& expanded);

// The folder listings of a worktree holding exactly `paths` (the demo's
// worktree): every folder with its folders first, then its files, each
// group by name.
QMap<QString, DirectoryListingState> listingsOfPaths(const QStringList& paths);

} // namespace zelmor
