#include "features/browser/BrowserEngineModule.h"

#include "features/browser/BrowserArea.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(browserEngineLog, "zelmor.browser.engine", QtWarningMsg)

struct ModuleState {
    QStringList candidates;
    QString websiteDataRoot;
    bool tried = false;
    BrowserPageFactory engineFactory;
};

// Loads the first candidate that exists and lets it install itself on the
// area; the engine's factory, or none.
BrowserPageFactory loadEngine(BrowserArea& area, const ModuleState& state)
{
    for (const QString& path : state.candidates) {
        if (!QFileInfo(path).isFile())
            continue;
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

void installBrowserEngineModule(BrowserArea& area, QStringList moduleCandidates, QString websiteDataRoot)
{
    auto state = std::make_shared<ModuleState>();
    state->candidates = std::move(moduleCandidates);
    state->websiteDataRoot = std::move(websiteDataRoot);
    const QPointer<BrowserArea> guard(&area);
    area.setPageFactory([guard, state](WorkspaceBrowserSession& session) -> std::unique_ptr<BrowserPage> {
        if (!state->tried && guard) {
            state->tried = true;
            state->engineFactory = loadEngine(*guard, *state);
        }
        return state->engineFactory ? state->engineFactory(session) : nullptr;
    });
    // Replaced by the engine's own eraser once the module is loaded.
    area.setWebsiteDataEraser([root = state->websiteDataRoot] { QDir(root).removeRecursively(); });
}

} // namespace zelmor
