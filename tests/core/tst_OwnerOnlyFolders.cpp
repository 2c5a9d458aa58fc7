// Folders the app makes for its cache and its settings, the user's base
// folders above them included, are readable by their owner only.
#include "TestRegistry.h"
#include "core/OwnerOnlyFolders.h"
#include "core/SettingsDefaultsStore.h"
#include "models/cache/CacheFolder.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace zelmor;

namespace {

// Gives the nine permission bits without the file type, or -1 if stat fails, which matches no
// expected mode, so a missing folder fails the comparison.
int modeOf(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

class OwnerOnlyFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void missingFoldersAreMadeOwnerOnly()
    {
        QTemporaryDir root;
        const QString existing = root.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkdir(existing));
        // Sets 0755 explicitly, because the mode mkdir gives depends on the umask. It differs from
        // 0700, so a changed mode would show below.
        QFile::setPermissions(existing,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
        // Two levels are missing, .cache and zelmor, and one call has to make both.
        QVERIFY(makeOwnerOnlyPath(existing + QStringLiteral("/.cache/zelmor")));
        QCOMPARE(modeOf(existing + QStringLiteral("/.cache")), 0700);
        QCOMPARE(modeOf(existing + QStringLiteral("/.cache/zelmor")), 0700);
        // A folder that was there keeps its mode.
        QCOMPARE(modeOf(existing), 0755);
        // A path that already exists counts as success.
        QVERIFY(makeOwnerOnlyPath(existing + QStringLiteral("/.cache")));

        QFile file(existing + QStringLiteral("/plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A plain file stands where a parent folder is needed, so the call must report failure.
        QVERIFY(!makeOwnerOnlyPath(existing + QStringLiteral("/plain/below")));
    }

    void cacheBaseIsOwnerOnly()
    {
        QTemporaryDir root;
        const QString base = root.filePath(QStringLiteral("home/.cache"));
        // Not even home exists yet, so the folder above the base has to be created as 0700 too.
        CacheFolder::prepare(base, base + QStringLiteral("/Zelmor/events"));
        QCOMPARE(modeOf(root.filePath(QStringLiteral("home"))), 0700);
        QCOMPARE(modeOf(base), 0700);
        QCOMPARE(modeOf(base + QStringLiteral("/Zelmor")), 0700);
    }

    void settingsFoldersAreOwnerOnly()
    {
        QTemporaryDir root;
        const QString config = root.filePath(QStringLiteral("home/.config"));
        {
            // Given the path of a file, not a folder: the three folders above Zelmor.defaults are
            // what the checks look at, once the store is destroyed.
            SettingsDefaultsStore store(config + QStringLiteral("/Zelmor/Zelmor.defaults"));
        }
        QCOMPARE(modeOf(root.filePath(QStringLiteral("home"))), 0700);
        QCOMPARE(modeOf(config), 0700);
        QCOMPARE(modeOf(config + QStringLiteral("/Zelmor")), 0700);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(OwnerOnlyFoldersTest)

#include "tst_OwnerOnlyFolders.moc"
