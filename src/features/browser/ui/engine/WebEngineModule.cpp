// The web engine module's entry point: the program loads this library when
// its first browser tab needs a page and calls the function below once.

#include "features/browser/BrowserEngineModule.h"
#include "features/browser/ui/engine/WebEngineBrowserPage.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT void zelmorInstallWebEngine(zelmor::BrowserArea* area, const QString* websiteDataRoot)
{
    static_assert(std::is_same_v<decltype(&zelmorInstallWebEngine), zelmor::BrowserEngineModuleEntry>);
    if (area && websiteDataRoot)
        zelmor::installWebEngineBrowser(*area, *websiteDataRoot);
}
