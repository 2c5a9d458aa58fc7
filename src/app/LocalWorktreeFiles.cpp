#include "app/LocalWorktreeFiles.h"

#include "app/ModelListOrdering.h"
#include "rendering/FilePreviewImage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zelmor {

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Hands the descriptor over to an owner that closes it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The folder a worktree URL names, resolved through symbolic links; none
// when it is not a local file URL or does not exist.
std::optional<QString> resolvedRoot(const QUrl& root)
{
    if (!root.isLocalFile())
        return std::nullopt;
    QString path = root.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return std::nullopt;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
}

QString folderPrefix(const QString& base)
{
    return base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
}

// Where an open descriptor really leads, as the kernel reports it.
std::optional<QString> openedPath(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (length <= 0)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, qsizetype(length)));
}

// Whether what was opened still lies strictly inside `base`: a link swapped
// in between resolving the path and opening it is caught here.
bool openedInside(int fd, const QString& base)
{
    const std::optional<QString> opened = openedPath(fd);
    return opened && *opened != base && opened->startsWith(folderPrefix(base));
}

// Reads at most `limit` + 1 bytes, so that a file grown past the limit shows.
std::optional<QByteArray> readUpTo(int fd, qint64 limit)
{
    QByteArray bytes;
    qint64 total = 0;
    const qint64 chunk = 64 * 1024;
    while (total <= limit) {
        const qint64 want = std::min(chunk, limit + 1 - total);
        bytes.resize(total + want);
        const ssize_t got = ::read(fd, bytes.data() + total, size_t(want));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        total += got;
    }
    bytes.resize(total);
    return bytes;
}

} // namespace

bool isStrictUtf8(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (size - i < length)
            return false;
        if (data[i + 1] < low || data[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if (data[i + k] < 0x80 || data[i + k] > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

std::u32string naturalSortKey(const QString& name)
{
    // A character's unit holds its folded code unit in the upper half; a
    // digit run's unit holds the digits' marker there, so that against a
    // character it orders as any digit does, and the run's length below, so
    // that a shorter number comes first. Its digits follow, one unit each.
    std::u32string key;
    key.reserve(size_t(name.size()));
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    while (i < name.size()) {
        if (isDigit(name.at(i))) {
            qsizetype end = i;
            while (end < name.size() && isDigit(name.at(end)))
                ++end;
            qsizetype start = i;
            while (start + 1 < end && name.at(start) == u'0')
                ++start;
            key.push_back(char32_t((char32_t(u'0') << 16) | char32_t(std::min<qsizetype>(end - start, 0xFFFF))));
            for (qsizetype k = start; k < end; ++k)
                key.push_back(char32_t(name.at(k).unicode()));
            i = end;
            continue;
        }
        key.push_back(char32_t(name.at(i).toCaseFolded().unicode()) << 16);
        ++i;
    }
    return key;
}

void sortDirectoryEntriesByKey(QList<DirectoryEntry>& entries)
{
    struct Keyed {
        std::u32string key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyed.push_back({ naturalSortKey(entries.at(i).name), i });
    std::stable_sort(keyed.begin(), keyed.end(), [&entries](const Keyed& a, const Keyed& b) {
        const DirectoryEntry& left = entries.at(a.index);
        const DirectoryEntry& right = entries.at(b.index);
        if (left.directory != right.directory)
            return left.directory;
        const int natural = a.key.compare(b.key);
        if (natural != 0)
            return natural < 0;
        return compareStringsOrdinary(left.name, right.name) < 0;
    });
    QList<DirectoryEntry> sorted;
    sorted.reserve(entries.size());
    for (const Keyed& item : keyed)
        sorted.append(std::move(entries[item.index]));
    entries = std::move(sorted);
}

std::optional<QString> resolveLocalWorktreePath(const QString& base, const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList components;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path.at(i) == QLatin1Char('/') || path.at(i) == QLatin1Char('\\')) {
            if (i > start)
                components << path.mid(start, i - start);
            start = i + 1;
        }
    }
    if (components.isEmpty())
        return std::nullopt;
    for (const QString& component : components) {
        if (component == QLatin1String(".") || component == QLatin1String("..") || component.contains(QChar(u'\0')))
            return std::nullopt;
    }
    const QString resolved = QFileInfo(folderPrefix(base) + components.join(QLatin1Char('/'))).canonicalFilePath();
    if (resolved.isEmpty() || resolved == base)
        return std::nullopt;
    if (!resolved.startsWith(folderPrefix(base)))
        return std::nullopt;
    return resolved;
}

std::optional<FileViewState> readLocalWorktreeFile(const QUrl& root, const QString& path, qint64 limit)
{
    const std::optional<QString> base = resolvedRoot(root);
    if (!base)
        return std::nullopt;
    const std::optional<QString> target = resolveLocalWorktreePath(*base, path);
    if (!target)
        return std::nullopt;

    // Non-blocking, so that a pipe swapped in never holds the caller; it is
    // refused below as not a regular file.
    const FileDescriptor file(
        ::open(QFile::encodeName(*target).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen())
        return std::nullopt;
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return std::nullopt;
    if (!openedInside(file.get(), *base))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readUpTo(file.get(), limit);
    if (!bytes || bytes->size() > limit)
        return std::nullopt;

    if (previewImageMediaType(*bytes)) {
        std::shared_ptr<const FilePreviewImage> image = FilePreviewImage::create(*bytes);
        if (!image)
            return std::nullopt;
        return FileViewState::imagePreview(std::move(image));
    }
    if (bytes->size() > largestLocalTextFile)
        return std::nullopt;
    if (bytes->left(binarySniffWindow).contains('\0'))
        return FileViewState::of(FileViewState::Kind::binary);
    if (!isStrictUtf8(*bytes))
        return FileViewState::of(FileViewState::Kind::binary);
    return FileViewState::content(QString::fromUtf8(*bytes));
}

std::optional<QList<DirectoryEntry>> listLocalWorktreeDirectory(const QUrl& root, const QString& path)
{
    const std::optional<QString> base = resolvedRoot(root);
    if (!base)
        return std::nullopt;
    const bool top = path.isEmpty();
    QString target = *base;
    if (!top) {
        const std::optional<QString> resolved = resolveLocalWorktreePath(*base, path);
        if (!resolved)
            return std::nullopt;
        target = *resolved;
    }

    FileDescriptor folder(
        ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW));
    if (!folder.isOpen())
        return std::nullopt;
    if (top) {
        // The top folder is the worktree itself, not a folder that took its place.
        const std::optional<QString> opened = openedPath(folder.get());
        if (!opened || *opened != *base)
            return std::nullopt;
    } else if (!openedInside(folder.get(), *base)) {
        return std::nullopt;
    }
    const int descriptor = folder.get();
    DIR* stream = ::fdopendir(descriptor);
    if (!stream)
        return std::nullopt;
    folder.release(); // closedir closes it

    QList<DirectoryEntry> entries;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(stream);
        if (!item) {
            failed = errno != 0;
            break;
        }
        const QByteArray rawName(item->d_name);
        if (rawName == "." || rawName == "..")
            continue;
        const QString name = QFile::decodeName(rawName);
        if (top && name == QLatin1String(".git"))
            continue;
        // Not following links: a link, even to a folder, is not a folder. The
        // listing names the kind on most file systems; only where it does not
        // is the entry looked at.
        bool directory = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat status { };
            directory
                = ::fstatat(descriptor, item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        entries.append(DirectoryEntry { name, directory });
    }
    ::closedir(stream);
    if (failed)
        return std::nullopt;
    sortDirectoryEntriesByKey(entries);
    return entries;
}

} // namespace zelmor
