/*
 * Flattens lazily loaded folder listings into the rows of a file tree, and can build such listings
 * from a plain list of paths. The rows and the list of shown folders come from the same
 * depth-first walk, so they agree on which folders are open. Listings are keyed by folder path,
 * with the empty string as the root.
 */
#include "features/files/FileTreeRows.h"

#include <QSet>

namespace zelmor {

namespace {

void appendTreeFolder(QList<FileTreeRow>& rows, QStringList* folders,
    const QMap<QString, DirectoryListingState>& listings, const QSet<QString>& expanded, const QString& path, int depth)
{
    // The folder is recorded before its listing is looked up, so shownFolders also reports folders
    // that have no listing yet.
    if (folders)
        folders->append(path);
    const auto found = listings.constFind(path);
    // A folder without a listing looks the same as one being loaded. Message rows carry the path
    // of the folder they speak for and sit at the depth of its children.
    if (found == listings.cend() || found->kind == DirectoryListingState::Kind::loading) {
        rows.append({ FileTreeRow::Kind::message, path, QStringLiteral("Loading\u2026"), depth, false });
        return;
    }
    if (found->kind == DirectoryListingState::Kind::failed) {
        rows.append({ FileTreeRow::Kind::message, path, found->error, depth, false });
        return;
    }
    for (const DirectoryEntry& entry : found->entries) {
        const QString child = fileTreeChildPath(path, entry.name);
        if (entry.directory) {
            const bool open = expanded.contains(child);
            rows.append({ FileTreeRow::Kind::folder, child, entry.name, depth, open });
            // Only open folders are entered, so an expanded folder inside a collapsed one adds no
            // rows but stays in the expanded set.
            if (open)
                appendTreeFolder(rows, folders, listings, expanded, child, depth + 1);
        } else {
            rows.append({ FileTreeRow::Kind::file, child, entry.name, depth, false });
        }
    }
    if (found->entries.isEmpty())
        rows.append({ FileTreeRow::Kind::message, path, QStringLiteral("Empty folder"), depth, false });
    if (found->truncated)
        rows.append({ FileTreeRow::Kind::message, path, QStringLiteral("Too many files to list here"), depth, false });
}

} // namespace

QString fileTreeChildPath(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

QList<FileTreeRow> fileTreeRows(const QMap<QString, DirectoryListingState>& listings, const QSet<QString>& expanded)
{
    QList<FileTreeRow> rows;
    appendTreeFolder(rows, nullptr, listings, expanded, QString(), 0);
    return rows;
}

QStringList shownFolders(const QMap<QString, DirectoryListingState>& listings, const QSet<QString>& expanded)
{
    QList<FileTreeRow> rows;
    QStringList folders;
    appendTreeFolder(rows, &folders, listings, expanded, QString(), 0);
    return folders;
}

QMap<QString, DirectoryListingState> listingsOfPaths(const QStringList& paths)
{
    QMap<QString, QSet<QString>> folders;
    QMap<QString, QSet<QString>> files;
    // The root is there from the start, so an empty path list still gives one listing, with no
    // entries.
    folders.insert(QString(), {});
    for (const QString& path : paths) {
        // Empty parts are skipped, so "a//b" is read as "a/b" and an empty path adds nothing.
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString folder;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // The last part is the file and the parts before it are folders. "src/ui/a.cpp" puts
            // "src" in the root, "ui" in "src" and the file "a.cpp" in "src/ui".
            if (i + 1 == parts.size()) {
                files[folder].insert(parts.at(i));
            } else {
                folders[folder].insert(parts.at(i));
                folder = folder.isEmpty() ? parts.at(i) : folder + QLatin1Char('/') + parts.at(i);
                // Inserting the folder with its own current value creates a missing entry and
                // keeps the children of an existing one. Without it, a folder that holds only
                // files would get no listing and stay at the loading message.
                folders.insert(folder, folders.value(folder));
            }
        }
    }
    QMap<QString, DirectoryListingState> listings;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        QStringList folderNames(it.value().cbegin(), it.value().cend());
        QStringList fileNames(files.value(it.key()).cbegin(), files.value(it.key()).cend());
        // The sets drop duplicates but have no stable order, so names are sorted here, ignoring
        // case, with folders then placed before files.
        folderNames.sort(Qt::CaseInsensitive);
        fileNames.sort(Qt::CaseInsensitive);
        QList<DirectoryEntry> entries;
        for (const QString& name : folderNames)
            entries.append({ name, true });
        for (const QString& name : fileNames)
            entries.append({ name, false });
        listings.insert(it.key(), DirectoryListingState::listing(entries, false));
    }
    return listings;
}

} // namespace zelmor
