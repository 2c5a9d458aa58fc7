#include "AuthTests.h"

#include "auth/CredentialStore.h"
#include "auth/TransientCredentialStore.h"

#include <QTest>

using namespace zelmor;

Q_DECLARE_METATYPE(zelmor::KeychainError)

class TestCredentialStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorTexts_data()
    {
        QTest::addColumn<KeychainError>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("status with the system's message")
            << KeychainError::fromStatus(7, QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files"))
            << "Keychain access failed (7): The name org.freedesktop.secrets was not provided by any .service files.";
        QTest::newRow("negative status keeps its sign") << KeychainError::fromStatus(-25308, QStringLiteral("User interaction is not allowed"))
                                                        << "Keychain access failed (-25308): User interaction is not allowed.";
        QTest::newRow("status without a message") << KeychainError::fromStatus(-99999)
                                                  << "Keychain access failed (-99999): Unknown error.";
        QTest::newRow("message with its own full stop keeps both") << KeychainError::fromStatus(5, QStringLiteral("Locked."))
                                                                   << "Keychain access failed (5): Locked..";
        QTest::newRow("not found") << KeychainError::notFound() << "No saved Zelmor credential was found.";
        QTest::newRow("invalid data") << KeychainError::invalidData() << "The saved Zelmor credential could not be decoded.";
    }

    void errorTexts()
    {
        QFETCH(KeychainError, error);
        QFETCH(QString, text);
        QCOMPARE(error.errorDescription(), text);
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    void errorEquality()
    {
        QVERIFY(KeychainError::fromStatus(-1, QStringLiteral("a")) == KeychainError::fromStatus(-1, QStringLiteral("b")));
        QVERIFY(!(KeychainError::fromStatus(-1) == KeychainError::fromStatus(-2)));
        QVERIFY(KeychainError::notFound() == KeychainError::notFound());
        QVERIFY(!(KeychainError::notFound() == KeychainError::invalidData()));
        QVERIFY(!(KeychainError::fromStatus(0) == KeychainError::notFound()));
    }

    void transientStoreKeepsNothing()
    {
        TransientCredentialStore store;
        const QString account = QStringLiteral("bearer-token|https://zelmor.test|u1");
        store.save(QStringLiteral("secret"), account);
        try {
            store.read(account);
            QFAIL("a transient store found a value");
        } catch (const KeychainError& error) {
            QCOMPARE(error, KeychainError::notFound());
        }
        store.remove(account);
        store.remove(account);
    }
};

std::unique_ptr<QObject> makeCredentialStoreTest()
{
    return std::make_unique<TestCredentialStore>();
}

#include "tst_CredentialStore.moc"
