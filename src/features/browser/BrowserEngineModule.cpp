#include "features/browser/BrowserEngineModule.h"

#include "features/browser/BrowserArea.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(browserEngineLog, "zelmor.browser.engine", QtWarningMsg)

struct ModuleState {
    QStringList candidates;
    QString websiteDataRoot;
    bool tried = false;
    BrowserPageFactory engineFactory;
    // The preload, on the thread pool.
    QFuture<void> preload;
    bool preloading = false;
};

// The first candidate that exists, or none.
QString modulePath(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// Loads the module and lets it install itself on the area; the engine's
// factory, or none.
BrowserPageFactory loadEngine(BrowserArea& area, const ModuleState& state)
{
    if (const QString path = modulePath(state.candidates); !path.isEmpty()) {
        // The module stays loaded for the rest of the run: the engine's
        // threads and profiles outlive any one tab.
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            qCWarning(browserEngineLog) << "the web engine module could not be loaded:" << library.errorString();
            return {};
        }
        const auto entry = reinterpret_cast<BrowserEngineModuleEntry>(library.resolve(browserEngineModuleEntry));
        if (!entry) {
            qCWarning(browserEngineLog) << "the web engine module has no entry point:" << path;
            return {};
        }
        area.setPageFactory({});
        entry(&area, &state.websiteDataRoot);
        return area.pageFactory();
    }
    qCWarning(browserEngineLog) << "no web engine module beside the program";
    return {};
}
} // namespace

QStringList browserEngineModuleCandidates(const QString& programFolder)
{
    const QString name = QString::fromLatin1(browserEngineModuleName);
    return { QDir(programFolder).filePath(name),
        QDir::cleanPath(programFolder + QStringLiteral("/../lib/zelmor/") + name) };
}

QString browserWebsiteDataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Browser");
}

QString browserEngineDefaultStorageRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/QtWebEngine");
}

BrowserEngineModulePreload installBrowserEngineModule(
    BrowserArea& area, QStringList moduleCandidates, QString websiteDataRoot)
{
    auto state = std::make_shared<ModuleState>();
    state->candidates = std::move(moduleCandidates);
    state->websiteDataRoot = std::move(websiteDataRoot);
    const QPointer<BrowserArea> guard(&area);
    area.setPageFactory([guard, state](WorkspaceBrowserSession& session) -> std::unique_ptr<BrowserPage> {
        if (!state->tried && guard) {
            state->tried = true;
            if (state->preloading)
                state->preload.waitForFinished();
            state->engineFactory = loadEngine(*guard, *state);
        }
        return state->engineFactory ? state->engineFactory(session) : nullptr;
    });
    // Replaced by the engine's own eraser once the module is loaded.
    area.setWebsiteDataEraser([root = state->websiteDataRoot] {
        QDir(root).removeRecursively();
        QDir(browserEngineDefaultStorageRoot()).removeRecursively();
    });
    return [weak = std::weak_ptr<ModuleState>(state)] {
        const std::shared_ptr<ModuleState> held = weak.lock();
        if (!held || held->tried || held->preloading)
            return;
        const QString path = modulePath(held->candidates);
        if (path.isEmpty())
            return;
        // Only the libraries: mapping and relocating them is most of the
        // time a module takes to load, and none of it touches the GUI. A
        // failure shows again, and is reported, when the first page loads it.
        held->preloading = true;
        held->preload = QtConcurrent::run([path] {
            QLibrary library(path);
            library.setLoadHints(QLibrary::PreventUnloadHint);
            library.load();
        });
    };
}

} // namespace zelmor
