/*
 * Makes the cache's folders and files private to their owner and writes the backup tag, mostly
 * with POSIX calls. prepare builds the path from the base down, sets modes, then writes and checks
 * the tag. createPrivateFile makes no folders, so prepare has to come first when the folder is
 * missing. Failed system calls become a CacheFileError that carries the errno text.
 */
#include "models/cache/CacheFolder.h"

#include "core/OwnerOnlyFolders.h"
#include "models/cache/EventCacheError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void failWithErrno(const QString& what, const QString& path)
{
    // Saved first, because building the strings may change errno.
    const int error = errno;
    throw CacheFileError(what + u" "_s + path + u": "_s + QString::fromLocal8Bit(std::strerror(error)));
}

void makeFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        return;
    if (errno != EEXIST)
        failWithErrno(u"Could not create the folder"_s, path);
    // An existing folder is fine; a plain file with that name is not, and is reported as ENOTDIR.
    struct stat info;
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        failWithErrno(u"Could not create the folder"_s, path);
    }
}

// Needed even after creation with a mode, since the umask can take bits away: 0177 would turn 0700
// into 0600.
void restrict(const QString& path, mode_t mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        failWithErrno(u"Could not protect"_s, path);
}

QByteArray tagText()
{
    // The signature has to come first: prepare checks that the file starts with it.
    return QByteArray(CacheFolder::tagSignature)
        + "\n# This file is a cache directory tag created by Zelmor.\n"
          "# For information about cache directory tags see https://bford.info/cachedir/\n";
}

} // namespace

void CacheFolder::prepare(const QString& base, const QString& folder)
{
    // Every folder below the base that the cache creates is owner-only.
    const QString relative = QDir(base).relativeFilePath(folder);
    if (!makeOwnerOnlyPath(base))
        failWithErrno(u"Could not create the folder"_s, base);
    QString path = QDir::cleanPath(base);
    // For base /a and folder /a/b/c this visits /a/b, then /a/b/c.
    for (const QString& piece : relative.split(u'/', Qt::SkipEmptyParts)) {
        path = QDir(path).filePath(piece);
        // Asked before makeFolder, after which the folder exists either way. Folders in between
        // that were already there keep their mode.
        const bool existed = QFileInfo(path).isDir();
        makeFolder(path);
        if (!existed)
            restrict(path, 0700);
    }
    restrict(folder, 0700);

    const QString tagPath = QDir(folder).filePath(QString::fromLatin1(tagFileName));
    {
        const QByteArray native = QFile::encodeName(tagPath);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            failWithErrno(u"Could not write"_s, tagPath);
        const QByteArray text = tagText();
        const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
        // close may overwrite errno, so it is kept here; a short write sets none and is reported
        // as EIO.
        const int writeError = errno;
        ::close(fd);
        if (written != ssize_t(text.size())) {
            errno = written < 0 ? writeError : EIO;
            failWithErrno(u"Could not write"_s, tagPath);
        }
    }
    QFile tag(tagPath);
    if (!tag.open(QIODevice::ReadOnly))
        throw CacheFileError(u"Could not read "_s + tagPath + u": "_s + tag.errorString());
    if (!tag.readAll().startsWith(tagSignature))
        throw EventCacheError::protection(u"backup exclusion could not be verified."_s);
}

void CacheFolder::createPrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its contents and just has its mode changed below.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        failWithErrno(u"Could not create"_s, path);
    ::close(fd);
    restrict(path, 0600);
}

void CacheFolder::restrictDatabaseFiles(const QString& databasePath)
{
    // SQLite's -wal and -shm files come and go, so missing ones are skipped.
    for (const QString& path : { databasePath, databasePath + u"-wal"_s, databasePath + u"-shm"_s })
        if (QFileInfo::exists(path))
            restrict(path, 0600);
}

} // namespace zelmor
