#include "TestRegistry.h"
#include "features/browser/BrowserArea.h"
#include "features/browser/BrowserEngineModule.h"
#include "features/browser/BrowserPorts.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zelmor;

namespace {

class ModuleTestPorts final : public BrowserPorts {
public:
    QString originText() const override { return QStringLiteral("https://zelmor.example"); }
    std::optional<QString> userId() const override { return QStringLiteral("u1"); }
    std::optional<QString> selectedOrgId() const override { return QStringLiteral("o1"); }
    bool isDemo() const override { return false; }
    std::optional<QString> selectedWorktreeId() const override { return QStringLiteral("w1"); }
    void showChatTab() override { }
};

} // namespace

// Loading the web engine from its module when the first tab needs a page,
// against a stand-in module that counts what is asked of it.
class BrowserEngineModuleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    ModuleTestPorts* m_ports = nullptr;
    std::unique_ptr<BrowserArea> m_area;

    QString websiteDataRoot() const { return m_folder->filePath(QStringLiteral("Browser")); }
    int count(const char* name) const { return m_area->property(name).toInt(); }
    BrowserEngineModulePreload install(QStringList candidates)
    {
        return installBrowserEngineModule(*m_area, candidates, websiteDataRoot());
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_ports = new ModuleTestPorts;
        m_area = std::make_unique<BrowserArea>(m_ports);
        m_ports->setParent(m_area.get());
    }
    void cleanup()
    {
        m_area.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStandardPaths::setTestModeEnabled(false);
    }

    // First of the class: the module is not loaded yet, and stays loaded.
    void preloadLoadsTheLibraryOffTheGuiThreadAndInstallsNothing()
    {
        QVERIFY(!qEnvironmentVariableIsSet("ZELMOR_FAKE_ENGINE_LOADED_BY"));
        const BrowserEngineModulePreload preload = install({ QStringLiteral(ZELMOR_FAKE_ENGINE_MODULE) });
        preload();
        preload();
        QTRY_VERIFY(qEnvironmentVariableIsSet("ZELMOR_FAKE_ENGINE_LOADED_BY"));
        QCOMPARE(qgetenv("ZELMOR_FAKE_ENGINE_LOADED_BY"), QByteArray("other"));
        QCOMPARE(count("fakeEngineInstalls"), 0);
        QVERIFY(m_area->openWorkspaceBrowser(QStringLiteral("w1"))->page());
        QCOMPARE(count("fakeEngineInstalls"), 1);
        // After the first page a preload does nothing.
        preload();
        QVERIFY(m_area->openWorkspaceBrowser(QStringLiteral("w1"))->page());
        QCOMPARE(count("fakeEngineInstalls"), 1);
    }

    void loadsOnTheFirstPageAndServesEveryTab()
    {
        install({ QStringLiteral(ZELMOR_FAKE_ENGINE_MODULE) });
        WorkspaceBrowserSession* early = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        WorkspaceBrowserSession* first = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        // Opening tabs loads nothing; only a page does.
        QCOMPARE(count("fakeEngineInstalls"), 0);

        QVERIFY(first->page());
        QCOMPARE(count("fakeEngineInstalls"), 1);
        QCOMPARE(m_area->property("fakeEngineRoot").toString(), websiteDataRoot());
        QCOMPARE(count("fakeEnginePages"), 1);

        // A tab opened before the module was loaded and one opened after
        // both get their pages from the engine, which is installed once.
        QVERIFY(early->page());
        WorkspaceBrowserSession* later = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        QVERIFY(later->page());
        QCOMPARE(count("fakeEngineInstalls"), 1);
        QCOMPARE(count("fakeEnginePages"), 3);
    }

    void candidatesAreTriedInOrder_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<bool>("preloaded");
        QTest::addColumn<bool>("loads");
        const QString module = QStringLiteral(ZELMOR_FAKE_ENGINE_MODULE);
        QTest::newRow("beside the program")
            << QStringList { module, QStringLiteral("/nonexistent/a.so") } << false << true;
        QTest::newRow("installed layout")
            << QStringList { QStringLiteral("/nonexistent/a.so"), module } << false << true;
        QTest::newRow("installed layout, preloaded")
            << QStringList { QStringLiteral("/nonexistent/a.so"), module } << true << true;
        QTest::newRow("none present") << QStringList { QStringLiteral("/nonexistent/a.so") } << false << false;
        QTest::newRow("none present, preloaded")
            << QStringList { QStringLiteral("/nonexistent/a.so") } << true << false;
        // The first file that exists decides: a broken module is not
        // passed over for another one.
        QTest::newRow("not a library") << QStringList { QStringLiteral("<text>"), module } << false << false;
        QTest::newRow("not a library, preloaded") << QStringList { QStringLiteral("<text>"), module } << true << false;
    }
    void candidatesAreTriedInOrder()
    {
        QFETCH(QStringList, candidates);
        QFETCH(bool, preloaded);
        QFETCH(bool, loads);
        const QString text = m_folder->filePath(QStringLiteral("zelmor-web-engine.so"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a library");
        file.close();
        candidates.replaceInStrings(QStringLiteral("<text>"), text);
        const BrowserEngineModulePreload preload = install(candidates);
        if (preloaded)
            preload();

        WorkspaceBrowserSession* tab = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        QCOMPARE(tab->page() != nullptr, loads);
        QCOMPARE(count("fakeEngineInstalls"), loads ? 1 : 0);
        // A failed load is not tried again for the next tab.
        WorkspaceBrowserSession* next = m_area->openWorkspaceBrowser(QStringLiteral("w1"));
        QCOMPARE(next->page() != nullptr, loads);
        QCOMPARE(count("fakeEngineInstalls"), loads ? 1 : 0);
    }

    void erasureBeforeTheEngineLoadsRemovesTheFolder()
    {
        // The engine's default storage folder is the app's own, kept out of
        // the user's data folder here.
        QStandardPaths::setTestModeEnabled(true);
        install({ QStringLiteral(ZELMOR_FAKE_ENGINE_MODULE) });
        QVERIFY(QDir().mkpath(websiteDataRoot() + QStringLiteral("/LEFTOVER/Cache")));
        // What an earlier run's profile left where the engine puts it first.
        const QString enginePrefs = browserEngineDefaultStorageRoot() + QStringLiteral("/LEFTOVER/user_prefs.json");
        QVERIFY(QDir().mkpath(QFileInfo(enginePrefs).path()));
        QFile prefs(enginePrefs);
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"({"qtwebengine":{"media_device_salt_id":"0123"}})");
        prefs.close();
        emit m_ports->sessionEnded();
        QVERIFY(!QFileInfo::exists(websiteDataRoot()));
        QVERIFY(!QFileInfo::exists(browserEngineDefaultStorageRoot()));
        QCOMPARE(count("fakeEngineInstalls"), 0);
    }

    void erasureAfterTheEngineLoadsIsTheEngines()
    {
        install({ QStringLiteral(ZELMOR_FAKE_ENGINE_MODULE) });
        QVERIFY(m_area->openWorkspaceBrowser(QStringLiteral("w1"))->page());
        emit m_ports->sessionEnded();
        QCOMPARE(count("fakeEngineErasures"), 1);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(BrowserEngineModuleTest)
#include "tst_BrowserEngineModule.moc"
