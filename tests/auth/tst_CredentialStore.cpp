/*
 * Fixes the texts and the equality of KeychainError, the account key under which a bearer token is
 * stored, and the behaviour of TransientCredentialStore, which takes a value and then does not
 * find it. The code is called directly, without a service or a client, and the first and third of
 * these tests' tables name each case by its rule.
 */
#include "AuthTests.h"
#include "auth/CredentialStore.h"
#include "auth/TransientCredentialStore.h"

#include <QTest>

using namespace zelmor;

// Needed for KeychainError to serve as a column type.
Q_DECLARE_METATYPE(zelmor::KeychainError)

class TestCredentialStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorTexts_data()
    {
        QTest::addColumn<KeychainError>("error");
        QTest::addColumn<QString>("text");
        // The text is built as the status in brackets, the message and an added full stop.
        QTest::newRow("status with the system's message")
            << KeychainError::fromStatus(
                   7, QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files"))
            << "Keychain access failed (7): The name org.freedesktop.secrets was not provided by any .service files.";
        QTest::newRow("negative status keeps its sign")
            << KeychainError::fromStatus(-25308, QStringLiteral("User interaction is not allowed"))
            << "Keychain access failed (-25308): User interaction is not allowed.";
        // A missing message is replaced by "Unknown error", so the text never ends in an empty
        // reason.
        QTest::newRow("status without a message")
            << KeychainError::fromStatus(-99999) << "Keychain access failed (-99999): Unknown error.";
        QTest::newRow("message with its own full stop keeps both")
            << KeychainError::fromStatus(5, QStringLiteral("Locked.")) << "Keychain access failed (5): Locked..";
        QTest::newRow("not found") << KeychainError::notFound() << "No saved Zelmor credential was found.";
        QTest::newRow("invalid data") << KeychainError::invalidData()
                                      << "The saved Zelmor credential could not be decoded.";
    }

    void errorTexts()
    {
        QFETCH(KeychainError, error);
        QFETCH(QString, text);
        QCOMPARE(error.errorDescription(), text);
        // what() carries the same text in UTF-8, for handlers that know only std::exception.
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    void errorEquality()
    {
        // Two status errors are equal when their codes are, whatever their messages say.
        QVERIFY(
            KeychainError::fromStatus(-1, QStringLiteral("a")) == KeychainError::fromStatus(-1, QStringLiteral("b")));
        QVERIFY(!(KeychainError::fromStatus(-1) == KeychainError::fromStatus(-2)));
        QVERIFY(KeychainError::notFound() == KeychainError::notFound());
        QVERIFY(!(KeychainError::notFound() == KeychainError::invalidData()));
        // The kind counts as well as the code: status 0 is not the same as not found.
        QVERIFY(!(KeychainError::fromStatus(0) == KeychainError::notFound()));
    }

    void bearerTokenAccount_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<std::optional<QString>>("userId");
        QTest::addColumn<QString>("account");
        QTest::newRow("bound to a user") << "https://zelmor.test" << std::optional<QString>(QStringLiteral("u_123"))
                                         << "bearer-token|https://zelmor.test|u_123";
        QTest::newRow("no user yet") << "https://zelmor.test" << std::optional<QString>()
                                     << "bearer-token|https://zelmor.test|unbound";
        // An optional that holds an empty string is not an empty optional: the key then ends in a
        // bare "|", while a missing user gives "unbound".
        QTest::newRow("empty user id appended as is")
            << "https://zelmor.test" << std::optional<QString>(QString()) << "bearer-token|https://zelmor.test|";
        // Scheme and host are put in lower case and the path is dropped, but port 8080 stays, so
        // different spellings of one origin share a key.
        QTest::newRow("origin in its normalised form")
            << "HTTP://LOCALHOST:8080/some/path" << std::optional<QString>(QStringLiteral("u"))
            << "bearer-token|http://localhost:8080|u";
    }

    void bearerTokenAccount()
    {
        QFETCH(QString, origin);
        QFETCH(std::optional<QString>, userId);
        QFETCH(QString, account);
        const auto normalised = ServerOrigin::fromText(origin);
        QVERIFY(normalised);
        QCOMPARE(bearerTokenAccountKey(*normalised, userId), account);
    }

    void transientStoreKeepsNothing()
    {
        TransientCredentialStore store;
        const QString account = QStringLiteral("bearer-token|https://zelmor.test|u1");
        store.save(QStringLiteral("secret"), account);
        try {
            // Reading straight after saving the same account must throw, and the error must be
            // notFound, not a status.
            store.read(account);
            QFAIL("a transient store found a value");
        } catch (const KeychainError& error) {
            QCOMPARE(error, KeychainError::notFound());
        }
        // Removing an account that is not there must not throw, however often it is done.
        store.remove(account);
        store.remove(account);
    }
};

// Hands the test to main() as a plain QObject, owned by the caller.
std::unique_ptr<QObject> makeCredentialStoreTest()
{
    return std::make_unique<TestCredentialStore>();
}

#include "tst_CredentialStore.moc"
