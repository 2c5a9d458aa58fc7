// A stand-in for the web engine module, built as a loadable library of the
// same file name: its entry point counts its calls on the area and installs
// a page factory and an eraser that count theirs, all as the area's
// properties, so that a test sees what the loader did.

#include "FakeBrowserPage.h"
#include "features/browser/BrowserArea.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

namespace {
void bump(QObject* object, const char* name)
{
    object->setProperty(name, object->property(name).toInt() + 1);
}

// Which thread loaded the library, for the preload's test: "gui" or "other".
const bool loadRecorded = [] {
    const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    return qputenv("ZELMOR_FAKE_ENGINE_LOADED_BY", gui ? "gui" : "other");
}();
} // namespace

extern "C" Q_DECL_EXPORT void zelmorInstallWebEngine(zelmor::BrowserArea* area, const QString* websiteDataRoot)
{
    bump(area, "fakeEngineInstalls");
    area->setProperty("fakeEngineRoot", *websiteDataRoot);
    auto log = std::make_shared<zelmor::test::FakePageLog>();
    area->setPageFactory([area, log](zelmor::WorkspaceBrowserSession&) -> std::unique_ptr<zelmor::BrowserPage> {
        bump(area, "fakeEnginePages");
        return std::make_unique<zelmor::test::FakeBrowserPage>(log);
    });
    area->setWebsiteDataEraser([area] { bump(area, "fakeEngineErasures"); });
}
