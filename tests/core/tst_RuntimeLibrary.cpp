// Libraries opened on first use: a library or a function that is missing is
// reported by name, and the tables of libcrypto and SQLite hold the very
// functions a linked program calls.
#include "TestRegistry.h"
#include "core/OpenSslLibrary.h"
#include "core/RuntimeLibrary.h"
#include "models/cache/SQLiteLibrary.h"

#include <QtTest>

using namespace zelmor;

class RuntimeLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void opensAndResolvesByName_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("failure");
        QTest::newRow("present") << u"crypto"_qs << 3 << QByteArray("EVP_sha256") << QString();
        QTest::newRow("no such library") << u"zelmor-no-such-library"_qs << 1 << QByteArray("EVP_sha256")
                                         << u"the system library libzelmor-no-such-library.so.1 could not be loaded"_qs;
        QTest::newRow("no such function")
            << u"crypto"_qs << 3 << QByteArray("EVP_no_such_function")
            << u"the system library libcrypto.so.3 has no function EVP_no_such_function"_qs;
    }

    void opensAndResolvesByName()
    {
        QFETCH(QString, library);
        QFETCH(int, version);
        QFETCH(QByteArray, function);
        QFETCH(QString, failure);
        bool resolverRan = false;
        const QString answer
            = RuntimeLibrary::open(library, version, [&](const RuntimeLibrary::Resolver& resolve) -> QString {
                  resolverRan = true;
                  return resolve(function.constData()) ? QString() : QString::fromLatin1(function);
              });
        if (failure.isEmpty()) {
            QCOMPARE(answer, QString());
            QVERIFY(resolverRan);
        } else {
            QVERIFY2(answer.startsWith(failure), qPrintable(answer));
        }
    }

    // Each entry is the function the linked library exports under that name
    // (this test program links both), so a call through the table is the call
    // a linked program would make.
    void theTablesHoldTheLibrariesFunctions()
    {
        const OpenSslFunctions& crypto = openSsl();
        QCOMPARE(openSslIfAvailable(), &crypto);
#define ZELMOR_CHECK_OPENSSL(name) QCOMPARE(reinterpret_cast<void*>(crypto.name), reinterpret_cast<void*>(&::name));
        ZELMOR_OPENSSL_FUNCTIONS(ZELMOR_CHECK_OPENSSL)
#undef ZELMOR_CHECK_OPENSSL
        const SQLiteFunctions& sqlite = sqliteLibrary();
#define ZELMOR_CHECK_SQLITE(name) QCOMPARE(reinterpret_cast<void*>(sqlite.name), reinterpret_cast<void*>(&::name));
        ZELMOR_SQLITE_FUNCTIONS(ZELMOR_CHECK_SQLITE)
#undef ZELMOR_CHECK_SQLITE
    }
};

ZELMOR_REGISTER_GUILESS_TEST(RuntimeLibraryTest)

#include "tst_RuntimeLibrary.moc"
