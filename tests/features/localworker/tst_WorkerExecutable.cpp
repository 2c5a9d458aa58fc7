/*
 * Checks how the worker tool is found, cached and identified by its build, when the installed
 * service has to be installed again, and how two worker settings are read. Tests build a small
 * file tree in a temporary folder with makeFile() and writePlist(), and search() points the lookup
 * at that tree instead of the real machine. init() has to run first: it makes a fresh folder and
 * empties the command cache, which otherwise carries a found command from one call to the next.
 */
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "features/localworker/WorkerExecutable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

// Qt Test calls init() before each test function and each data row. Assigning a new folder there
// deletes the previous one, so files never leak from one row into the next.
class WorkerExecutableTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Needs init() to have run, since m_dir is null before that.
    QString root() const { return m_dir->path(); }

    // Creates missing parent folders, replaces the content of a file that exists and returns the
    // full path, so a test can compare it with what the search finds.
    QString makeFile(const QString& relative, bool executable = true, const QByteArray& body = "#!/bin/sh\n")
    {
        const QString path = root() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write a file");
        file.write(body);
        file.close();
        // The permissions are set in both cases, so a file made without the execute bit is a true
        // "exists but cannot run" case.
        file.setPermissions(
            executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // A search confined to the temporary folder.
    WorkerToolSearch search() const
    {
        // The override and the development search are left at their defaults, and a test that
        // needs them sets them on its copy. Right after init() none of the places listed here
        // holds a file.
        WorkerToolSearch search;
        search.homePath = root() + u"/home"_s;
        search.currentPath = root() + u"/checkout/a/b/c"_s;
        search.applicationPath = root() + u"/app"_s;
        search.installedTools = { root() + u"/usr-local/zelmor"_s, search.homePath + u"/.bun/bin/zelmor"_s };
        search.scriptRunners = { root() + u"/usr-local/bun"_s, search.homePath + u"/.bun/bin/bun"_s };
        return search;
    }

    // The body goes between the plist tags as it is, so a caller can pass broken or unexpected
    // content. Placeholders of its own must be filled in before the call.
    void writePlist(const QString& body)
    {
        const QString path = root() + u"/home/"_s + launchAgentRelativePath;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">%1</plist>\n"_s.arg(body).toUtf8());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(root() + u"/checkout/a/b/c"_s);
        QDir().mkpath(root() + u"/home"_s);
        // A command cached by an earlier test points into a folder that is gone.
        resetWorkerCommandCache();
    }

    void overrideComesFirst()
    {
        WorkerToolSearch s = search();
        // A usable tool in the application folder makes this a question of order: without it, the
        // override would win simply by being alone.
        makeFile(u"app/zelmor-worker"_s);
        s.executableOverride = makeFile(u"override/tool"_s);
        QCOMPARE(resolveWorkerCommand(s), (DesktopWorkerCommand { *s.executableOverride, {} }));
    }

    void unusableOverrideIsSkipped_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("not executable") << true;
    }

    void unusableOverrideIsSkipped()
    {
        QFETCH(bool, exists);
        WorkerToolSearch s = search();
        const QString bundled = makeFile(u"app/zelmor-worker"_s);
        // Neither kind of unusable override ends the search with an error. It goes on to the tool
        // in the application folder.
        s.executableOverride = exists ? makeFile(u"override/tool"_s, false) : root() + u"/nowhere"_s;
        QCOMPARE(resolveWorkerCommand(s), (DesktopWorkerCommand { bundled, {} }));
    }

    void installedToolsInOrder()
    {
        WorkerToolSearch s = search();
        const QString first = makeFile(u"usr-local/zelmor"_s);
        makeFile(u"home/.bun/bin/zelmor"_s);
        QCOMPARE(resolveWorkerCommand(s)->executable, first);
        // With the first tool gone the next call finds the second. resolveWorkerCommand looks at
        // the disk again, unlike the cached variant tested below.
        QFile::remove(first);
        QCOMPARE(resolveWorkerCommand(s)->executable, root() + u"/home/.bun/bin/zelmor"_s);
    }

    // The places this process looks, in the order it looks there.
    void searchLocationsOfThisProcess()
    {
        const QByteArray home = qgetenv("HOME");
        // HOME is changed only while fromProcess() reads it. It is put back before the
        // comparisons, because a failing QCOMPARE leaves the function at once and later tests
        // would inherit the wrong folder.
        qputenv("HOME", root().toUtf8() + "/home");
        const WorkerToolSearch s = WorkerToolSearch::fromProcess();
        qputenv("HOME", home);
        QCOMPARE(s.installedTools,
            QStringList(
                { u"/opt/homebrew/bin/zelmor"_s, u"/usr/local/bin/zelmor"_s, root() + u"/home/.bun/bin/zelmor"_s }));
        QCOMPARE(s.scriptRunners,
            QStringList({ u"/opt/homebrew/bin/bun"_s, u"/usr/local/bin/bun"_s, root() + u"/home/.bun/bin/bun"_s }));
    }

    void developmentSearch_data()
    {
        QTest::addColumn<QString>("checkout");
        QTest::addColumn<bool>("optIn");
        QTest::addColumn<bool>("found");
        // The search starts in checkout/a/b/c and climbs through b and a to checkout, where
        // apps/cli/src/index.ts lies.
        QTest::newRow("three levels up") << u"checkout"_s << true << true;
        QTest::newRow("not without the opt-in") << u"checkout"_s << false << false;
        QTest::newRow("start folder itself") << u"checkout/a/b/c"_s << true << true;
    }

    void developmentSearch()
    {
        QFETCH(QString, checkout);
        QFETCH(bool, optIn);
        QFETCH(bool, found);
        WorkerToolSearch s = search();
        s.developmentSearch = optIn;
        // The script is made without the execute bit: it is handed to the runner as an argument,
        // so it only has to exist. The runner has to be executable.
        const QString scriptPath = makeFile(checkout + u"/apps/cli/src/index.ts"_s, false);
        const QString runner = makeFile(u"usr-local/bun"_s);
        const auto command = resolveWorkerCommand(s);
        QCOMPARE(command.has_value(), found);
        if (found)
            QCOMPARE(*command, (DesktopWorkerCommand { runner, { u"run"_s, scriptPath } }));
    }

    void developmentSearchStopsAfterSevenFolders()
    {
        WorkerToolSearch s = search();
        s.developmentSearch = true;
        // The start folder counts as the first. From here the seven folders are 7, 6, 5, 4, 3, 2
        // and 1, so checkout would be the eighth and is not reached.
        s.currentPath = root() + u"/checkout/1/2/3/4/5/6/7"_s;
        QDir().mkpath(s.currentPath);
        makeFile(u"checkout/apps/cli/src/index.ts"_s, false);
        makeFile(u"usr-local/bun"_s);
        QVERIFY(!resolveWorkerCommand(s));
        // One level higher the seven folders are 6, 5, 4, 3, 2, 1 and checkout, so the script is
        // found at the last step.
        s.currentPath = root() + u"/checkout/1/2/3/4/5/6"_s;
        QVERIFY(resolveWorkerCommand(s));
    }

    void cacheSearchesAgainOnceUnusable()
    {
        WorkerToolSearch s = search();
        const QString first = makeFile(u"usr-local/zelmor"_s);
        QCOMPARE(cachedWorkerCommand(s)->executable, first);
        // This tool stands later in installedTools, so it is the answer only once the first one
        // has gone.
        const QString second = makeFile(u"home/.bun/bin/zelmor"_s);
        QCOMPARE(cachedWorkerCommand(s)->executable, first); // still usable: kept
        QFile::remove(first);
        QCOMPARE(cachedWorkerCommand(s)->executable, second);
    }

    void cachedDevelopmentCommandNeedsItsScript()
    {
        WorkerToolSearch s = search();
        s.developmentSearch = true;
        const QString scriptPath = makeFile(u"checkout/apps/cli/src/index.ts"_s, false);
        makeFile(u"usr-local/bun"_s);
        QVERIFY(cachedWorkerCommand(s));
        // The cached executable is the runner, which is still there. Only the script among its
        // arguments is missing, so the cache has to check that as well, and the new search then
        // finds nothing.
        QFile::remove(scriptPath);
        QVERIFY(!cachedWorkerCommand(s));
    }

    void buildIdentifierNamesPathSizeAndTime()
    {
        // The body is ten bytes long, which is the 10 in the middle of the expected identifiers.
        const QString tool = makeFile(u"usr-local/zelmor"_s, true, "0123456789");
        QFile file(tool);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(
            QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC), QFileDevice::FileModificationTime));
        file.close();
        const QString link = root() + u"/link"_s;
        QVERIFY(QFile::link(tool, link));
        // The expected path is canonical because the identifier names the target of a link, and
        // because the temporary folder may itself be reached through one.
        const QString canonical = QFileInfo(tool).canonicalFilePath();
        QCOMPARE(workerBuildIdentifier(link), canonical + u"|10|1700000000.0"_s);
        // ReadWrite keeps the content, so only the time changes between the two checks. A whole
        // second is written as 1700000000.0, and 250 ms more gives 1700000000.25.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(
            QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(workerBuildIdentifier(tool), canonical + u"|10|1700000000.25"_s);
        QVERIFY(!workerBuildIdentifier(root() + u"/missing"_s));
    }

    void installedProgramFromThePropertyList_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("program");
        QTest::newRow("first argument")
            << u"<dict><key>Label</key><string>x</string><key>ProgramArguments</key><array><string>/opt/tool</string><string>run</string></array><key>KeepAlive</key><true/></dict>"_s
            << u"/opt/tool"_s;
        QTest::newRow("empty arguments") << u"<dict><key>ProgramArguments</key><array/></dict>"_s << QString();
        // An empty first argument names no program and counts like a missing one.
        QTest::newRow("empty first") << u"<dict><key>ProgramArguments</key><array><string></string></array></dict>"_s
                                     << QString();
        QTest::newRow("not strings") << u"<dict><key>ProgramArguments</key><array><integer>1</integer></array></dict>"_s
                                     << QString();
        QTest::newRow("root not a dictionary") << u"<array><string>/opt/tool</string></array>"_s << QString();
        // The dictionary is never closed. A list that cannot be parsed gives no program.
        QTest::newRow("broken") << u"<dict><key>ProgramArguments</key>"_s << QString();
    }

    void installedProgramFromThePropertyList()
    {
        QFETCH(QString, body);
        QFETCH(QString, program);
        writePlist(body);
        const auto found = installedServiceExecutable(root() + u"/home/"_s + launchAgentRelativePath);
        // An empty program in a row stands for no result, since value_or turns a missing value
        // into an empty string.
        QCOMPARE(found.value_or(QString()), program);
    }

    void reinstallCheck_data()
    {
        QTest::addColumn<QString>("installed"); // "tool", "link", "other", "" (no list)
        QTest::addColumn<bool>("storeCurrentBuild");
        QTest::addColumn<bool>("needed");
        // The stored build is current here, so the missing list alone asks for the installation.
        QTest::newRow("no property list") << QString() << true << true;
        QTest::newRow("same tool, same build") << u"tool"_s << true << false;
        // The link has another path but leads to the same file, so it must not cause a new
        // installation.
        QTest::newRow("link to the tool, same build") << u"link"_s << true << false;
        QTest::newRow("another program") << u"other"_s << true << true;
        QTest::newRow("no stored build") << u"tool"_s << false << true;
    }

    void reinstallCheck()
    {
        QFETCH(QString, installed);
        QFETCH(bool, storeCurrentBuild);
        QFETCH(bool, needed);
        WorkerToolSearch s = search();
        const QString tool = makeFile(u"usr-local/zelmor"_s);
        const QString link = root() + u"/linked-zelmor"_s;
        QVERIFY(QFile::link(tool, link));
        const QString other = makeFile(u"other/zelmor"_s);
        // An empty name also ends at the other tool, but that value goes unused because no list is
        // written for it.
        const QString program = installed == u"tool" ? tool : installed == u"link" ? link : other;
        if (!installed.isEmpty())
            writePlist(u"<dict><key>ProgramArguments</key><array><string>%1</string></array></dict>"_s.arg(program));
        const std::optional<QString> stored
            = storeCurrentBuild ? workerBuildIdentifier(tool) : std::optional<QString>();
        QCOMPARE(needsServiceReinstall(s, stored), needed);
    }

    void replacedToolNeedsReinstall()
    {
        WorkerToolSearch s = search();
        const QString tool = makeFile(u"usr-local/zelmor"_s);
        writePlist(u"<dict><key>ProgramArguments</key><array><string>%1</string></array></dict>"_s.arg(tool));
        const auto stored = workerBuildIdentifier(tool);
        // Rewrites the same path. The content grows from 10 to 26 bytes, so the identifier changes
        // even if both writes carry the same time.
        makeFile(u"usr-local/zelmor"_s, true, "#!/bin/sh\n# a newer build\n");
        QVERIFY(needsServiceReinstall(s, stored));
    }

    // Without a tool there is nothing to install from, so the answer is no even though the
    // property list and the stored build are missing too.
    void noToolNoReinstall() { QVERIFY(!needsServiceReinstall(search(), std::nullopt)); }

    void settings_data()
    {
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("workers");
        QTest::newRow("absent") << QVariant() << QVariant() << true << 12;
        // The count is held between 1 and 32: 0 and -4 give 1, 100 gives 32 and 7 stays. The
        // default of 12 is for an absent value.
        QTest::newRow("off, zero") << QVariant(false) << QVariant(0) << false << 1;
        QTest::newRow("on, too many") << QVariant(true) << QVariant(100) << true << 32;
        QTest::newRow("negative") << QVariant() << QVariant(-4) << true << 1;
        // The text "false" switches the worker off. A count that is not a number ends at the lower
        // bound of 1, not at the default of 12.
        QTest::newRow("text") << QVariant(u"false"_s) << QVariant(u"many"_s) << false << 1;
        QTest::newRow("within") << QVariant() << QVariant(7) << true << 7;
    }

    void settings()
    {
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, count);
        QFETCH(bool, on);
        QFETCH(int, workers);
        MemoryDefaultsStore defaults;
        // An invalid variant means the key is never stored, which is a different case from a
        // stored zero or false.
        if (enabled.isValid())
            defaults.setValue(desktopWorkerEnabledKey, enabled);
        if (count.isValid())
            defaults.setValue(desktopWorkerCountKey, count);
        QCOMPARE(isDesktopWorkerEnabled(defaults), on);
        QCOMPARE(desktopWorkerCount(defaults), workers);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(WorkerExecutableTest)

} // namespace zelmor::test

#include "tst_WorkerExecutable.moc"
