/*
 * Walks the cleaned absolute path from the root down, so each parent exists before its child is
 * tried.
 */
#include "core/OwnerOnlyFolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace zelmor {

bool makeOwnerOnlyPath(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString current;
    const QStringList pieces = clean.split(u'/', Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        current += u'/' + piece;
        const QByteArray native = QFile::encodeName(current);
        // Creating first and asking afterwards leaves no gap between a check and the creation in
        // which another process could interfere.
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        if (errno != EEXIST)
            return false;
        struct stat info;
        // `stat` follows symbolic links, so a link to a folder is accepted.
        if (::stat(native.constData(), &info) != 0)
            return false;
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

} // namespace zelmor
