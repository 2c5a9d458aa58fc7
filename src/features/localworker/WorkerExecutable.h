#pragma once

// Where the worker command-line tool is found, the process-wide cache of
// that search, the identifier of a tool's build, and whether the installed
// background service still runs the tool that would be run now. Everything
// here may block on the file system: the manager calls it off the window's
// thread.

#include "features/localworker/WorkerCommandRunner.h"

#include <QString>

#include <optional>

namespace zelmor {

class DefaultsStore;

// What the search looks at; the defaults are this process's environment,
// home folder, working folder and program folder. Tests point them elsewhere.
struct WorkerToolSearch {
    // The environment variable naming the tool; read from the process
    // environment unless given here.
    std::optional<QString> executableOverride;
    // The development-checkout search runs only when this is on.
    bool developmentSearch = false;
    QString homePath;
    QString currentPath;
    // The folder the app's own program lives in (the tool may ship beside it).
    QString applicationPath;
    // The absolute install locations tried after the app's own folder.
    QStringList installedTools;
    QStringList scriptRunners;

    static WorkerToolSearch fromProcess();
};

inline const QString workerExecutableVariable = QStringLiteral("ZELMOR_WORKER_EXECUTABLE");
// Opts the search into a development checkout ("1" or "true").
inline const QString workerDevelopmentSearchVariable = QStringLiteral("ZELMOR_WORKER_DEVELOPMENT_SEARCH");

// The search, without cache.
std::optional<DesktopWorkerCommand> resolveWorkerCommand(const WorkerToolSearch& search);
// The cached command while it is still usable, else a new search.
std::optional<DesktopWorkerCommand> cachedWorkerCommand(const WorkerToolSearch& search);
void resetWorkerCommandCache();

// "path|size|mtime" of the program file after resolving links; none when
// the file's attributes cannot be read.
std::optional<QString> workerBuildIdentifier(const QString& path);
std::optional<QString> currentWorkerBuild(const WorkerToolSearch& search);
// The first program argument of the installed service's property list.
std::optional<QString> installedServiceExecutable(const QString& plistPath);
inline const QString launchAgentRelativePath = QStringLiteral("Library/LaunchAgents/zelmorhq.worker.plist");
bool needsServiceReinstall(const WorkerToolSearch& search, const std::optional<QString>& storedBuild);

// The two settings the manager follows.
inline const QString desktopWorkerEnabledKey = QStringLiteral("ZelmorDesktopWorkerEnabled");
inline const QString desktopWorkerCountKey = QStringLiteral("ZelmorDesktopWorkerCount");
bool isDesktopWorkerEnabled(const DefaultsStore& defaults);
int desktopWorkerCount(const DefaultsStore& defaults);

} // namespace zelmor
