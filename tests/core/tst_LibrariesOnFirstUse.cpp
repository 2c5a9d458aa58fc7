// libcrypto and SQLite are opened when first used: in a program that links
// neither, neither is loaded until it uses a device key or opens a database,
// and both work once opened.
#include "auth/P256SigningKey.h"
#include "models/cache/SQLiteConnection.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <link.h>

using namespace zelmor;

namespace {

// Whether a library of this file name is loaded in the process.
bool isLoaded(const char* fileName)
{
    struct Search {
        const char* fileName;
        bool found = false;
    } search { fileName };
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* wanted = static_cast<Search*>(data);
            const char* path = info->dlpi_name;
            if (path && *path) {
                const char* slash = std::strrchr(path, '/');
                if (std::strcmp(slash ? slash + 1 : path, wanted->fileName) == 0)
                    wanted->found = true;
            }
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

class LibrariesOnFirstUseTest : public QObject {
    Q_OBJECT

private slots:
    void libcryptoOpensWhenADeviceKeyIsFirstUsed()
    {
        QVERIFY(!isLoaded("libcrypto.so.3"));
        const P256SigningKey key = P256SigningKey::generate();
        QVERIFY(isLoaded("libcrypto.so.3"));
        QCOMPARE(key.x963Representation().size(), 65);
        QCOMPARE(key.sign("a message").size(), 64);
    }

    void sqliteOpensWithTheFirstDatabase()
    {
        QVERIFY(!isLoaded("libsqlite3.so.0"));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            SQLiteConnection connection(folder.filePath(QStringLiteral("events.sqlite3")));
            QVERIFY(isLoaded("libsqlite3.so.0"));
        }
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("events.sqlite3"))));
    }
};

QTEST_GUILESS_MAIN(LibrariesOnFirstUseTest)

#include "tst_LibrariesOnFirstUse.moc"
