/*
 * Finds the worker tool to run, decides whether the installed background service still matches it,
 * and reads the desktop worker's stored settings. A search description is filled from the process
 * environment, then resolved to a command by trying candidates in a fixed order. The result is
 * kept in a process-wide cache behind a mutex and checked again before reuse. The service check
 * compares the program named in the launch agent's property list, and a path, size and time
 * identifier, with that command.
 */
#include "features/localworker/WorkerExecutable.h"

#include "core/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QProcessEnvironment>
#include <QVariant>
#include <QXmlStreamReader>

namespace zelmor {

namespace {

// QFileInfo follows symbolic links, so a link to a program passes; the file test keeps out
// directories, which also carry execute permission.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> firstExecutable(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

// Two paths that reach one file through different links resolve to the same text. The canonical
// path is empty for a file that does not exist, so the cleaned absolute path stands in and a
// comparison still has something to work with.
QString resolvedPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

struct CommandCache {
    QMutex lock;
    std::optional<DesktopWorkerCommand> cached;
};

// The function-local static is built on first use, and C++ makes that initialisation thread-safe.
CommandCache& commandCache()
{
    static CommandCache cache;
    return cache;
}

// One value of an XML property list; an invalid variant when it is malformed.
QVariant readPlistValue(QXmlStreamReader& reader)
{
    // The reader must stand on the value's start element; a successful read leaves it on the
    // matching end element, which lets the dict and array loops carry on with the next sibling.
    const QStringView name = reader.name();
    if (name == u"dict") {
        QVariantMap map;
        while (reader.readNextStartElement()) {
            if (reader.name() != u"key")
                return {};
            const QString key = reader.readElementText();
            if (!reader.readNextStartElement())
                return {};
            const QVariant value = readPlistValue(reader);
            if (!value.isValid())
                return {};
            // Inserting replaces, so the last of several equal keys wins.
            map.insert(key, value);
        }
        return map;
    }
    if (name == u"array") {
        QVariantList list;
        while (reader.readNextStartElement()) {
            const QVariant value = readPlistValue(reader);
            if (!value.isValid())
                return {};
            list.append(value);
        }
        return list;
    }
    if (name == u"string")
        return reader.readElementText();
    if (name == u"true" || name == u"false") {
        // Compared before skipping, because the name is a view into the reader's current token.
        const bool value = name == u"true";
        reader.skipCurrentElement();
        return value;
    }
    if (name == u"integer" || name == u"real" || name == u"date" || name == u"data") {
        // Kept apart from strings so that a number is never taken for text.
        return QVariant::fromValue(QStringList { reader.readElementText() });
    }
    return {};
}

std::optional<QVariant> readPropertyList(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    if (!reader.readNextStartElement() || reader.name() != u"plist" || !reader.readNextStartElement())
        return std::nullopt;
    QVariant root = readPlistValue(reader);
    // The loops above end on a read error just as they do at a closing tag, so a truncated file
    // could yield a partial map; the reader's error state tells the two apart.
    if (reader.hasError() || !root.isValid())
        return std::nullopt;
    return root;
}

} // namespace

WorkerToolSearch WorkerToolSearch::fromProcess()
{
    WorkerToolSearch search;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(workerExecutableVariable))
        search.executableOverride = environment.value(workerExecutableVariable);
    const QString optIn = environment.value(workerDevelopmentSearchVariable).trimmed().toLower();
    search.developmentSearch = optIn == u"1" || optIn == u"true" || optIn == u"yes";
    search.homePath = QDir::homePath();
    search.currentPath = QDir::currentPath();
    if (QCoreApplication::instance())
        search.applicationPath = QCoreApplication::applicationDirPath();
    search.installedTools = { QStringLiteral("/opt/homebrew/bin/zelmor"), QStringLiteral("/usr/local/bin/zelmor"),
        search.homePath + QStringLiteral("/.bun/bin/zelmor") };
    search.scriptRunners = { QStringLiteral("/opt/homebrew/bin/bun"), QStringLiteral("/usr/local/bin/bun"),
        search.homePath + QStringLiteral("/.bun/bin/bun") };
    return search;
}

std::optional<DesktopWorkerCommand> resolveWorkerCommand(const WorkerToolSearch& search)
{
    // An override that is not an executable file does not stop the search; the next candidates are
    // tried.
    if (search.executableOverride && isExecutableFile(*search.executableOverride))
        return DesktopWorkerCommand { *search.executableOverride, {} };
    if (!search.applicationPath.isEmpty()) {
        const QString bundled = QDir(search.applicationPath).filePath(QStringLiteral("zelmor-worker"));
        if (isExecutableFile(bundled))
            return DesktopWorkerCommand { bundled, {} };
    }
    if (const auto installed = firstExecutable(search.installedTools))
        return DesktopWorkerCommand { *installed, {} };
    if (!search.developmentSearch || search.currentPath.isEmpty())
        return std::nullopt;
    QString directory = QDir::cleanPath(search.currentPath);
    // Looks in the starting directory and at most six parents. From /a/b it tries /a/b, /a and /,
    // then stops at the root. A script found without a usable runner does not end the climb.
    for (int tried = 0; tried < 7; ++tried) {
        const QString script = directory + QStringLiteral("/apps/cli/src/index.ts");
        if (QFileInfo::exists(script)) {
            if (const auto runner = firstExecutable(search.scriptRunners))
                return DesktopWorkerCommand { *runner, { QStringLiteral("run"), script } };
        }
        if (directory == u"/")
            break;
        directory = QFileInfo(directory).path();
    }
    return std::nullopt;
}

// The lock covers only the copies in and out, not the file checks, so two threads may both search
// and the later one's result stays. The cache is not keyed by the search: a command that is still
// usable is returned whatever the argument says, until the cache is reset.
std::optional<DesktopWorkerCommand> cachedWorkerCommand(const WorkerToolSearch& search)
{
    CommandCache& cache = commandCache();
    std::optional<DesktopWorkerCommand> cached;
    {
        QMutexLocker locker(&cache.lock);
        cached = cache.cached;
    }
    if (cached && cached->isUsable())
        return cached;
    std::optional<DesktopWorkerCommand> found = resolveWorkerCommand(search);
    QMutexLocker locker(&cache.lock);
    // A failed search stores an empty value, so the next call searches again.
    cache.cached = found;
    return found;
}

void resetWorkerCommandCache()
{
    CommandCache& cache = commandCache();
    QMutexLocker locker(&cache.lock);
    cache.cached.reset();
}

// Joins resolved path, byte size and modification time, so replacing the file in place normally
// changes the text. A file of 1024 bytes at /opt/tool modified at 1700000000000 ms gives
// /opt/tool|1024|1700000000.0.
std::optional<QString> workerBuildIdentifier(const QString& path)
{
    const QString resolved = resolvedPath(path);
    const QFileInfo info(resolved);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    const double seconds = static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0;
    QString time = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    // A whole number of seconds prints without a point, so one is added to keep a single format
    // for stored and fresh values.
    if (!time.contains(QLatin1Char('.')))
        time += QStringLiteral(".0");
    return resolved + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') + time;
}

std::optional<QString> currentWorkerBuild(const WorkerToolSearch& search)
{
    const auto command = cachedWorkerCommand(search);
    if (!command)
        return std::nullopt;
    return workerBuildIdentifier(command->executable);
}

// Gives the first program argument, or nothing when the file cannot be read, is not an XML
// property list, or holds any argument that is not a string. Numbers fail that test because the
// reader wraps them in a string list.
std::optional<QString> installedServiceExecutable(const QString& plistPath)
{
    QFile file(plistPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto root = readPropertyList(file.readAll());
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant arguments = root->toMap().value(QStringLiteral("ProgramArguments"));
    if (arguments.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = arguments.toList();
    for (const QVariant& argument : list) {
        if (argument.typeId() != QMetaType::QString)
            return std::nullopt;
    }
    if (list.isEmpty() || list.first().toString().isEmpty())
        return std::nullopt;
    return list.first().toString();
}

bool needsServiceReinstall(const WorkerToolSearch& search, const std::optional<QString>& storedBuild)
{
    const auto command = cachedWorkerCommand(search);
    // With no tool found there is nothing to install, so the answer is no even if a service
    // exists.
    if (!command)
        return false;
    const QString plist = QDir(search.homePath).filePath(launchAgentRelativePath);
    const auto installed = installedServiceExecutable(plist);
    if (!installed)
        return true;
    // Resolving both sides keeps a link and its target from counting as a difference.
    if (resolvedPath(*installed) != resolvedPath(command->executable))
        return true;
    const auto current = workerBuildIdentifier(command->executable);
    // Without both identifiers a match cannot be shown, so the service counts as outdated.
    if (!storedBuild || !current)
        return true;
    return *storedBuild != *current;
}

bool isDesktopWorkerEnabled(const DefaultsStore& defaults)
{
    const QVariant value = defaults.value(desktopWorkerEnabledKey);
    // An unset value counts as enabled; only a stored one can turn the worker off.
    if (!value.isValid())
        return true;
    return value.toBool();
}

int desktopWorkerCount(const DefaultsStore& defaults)
{
    const QVariant value = defaults.value(desktopWorkerCountKey);
    if (!value.isValid())
        return 12;
    bool ok = false;
    const qlonglong count = value.toLongLong(&ok);
    // Clamped while still 64 bits wide, so a huge value cannot wrap when narrowed: 100 becomes 32,
    // while 0 or text that is no number becomes 1.
    return static_cast<int>(std::clamp<qlonglong>(ok ? count : 0, 1, 32));
}

} // namespace zelmor
