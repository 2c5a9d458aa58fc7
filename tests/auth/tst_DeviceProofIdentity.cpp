/*
 * Checks how a device identity is made, stored and found again. The constructor reads one record
 * from the credential store, under an account name built from origin and session binding; a usable
 * record is taken over, an unusable or absent one is replaced by a new key and id that are saved
 * at once. The tests prepare the store, build an identity and then inspect the stored JSON, the
 * store's log or the exception. The line they draw is between a bad record, which is replaced, and
 * a store that fails, whose error reaches the caller and leaves the record alone.
 */
#include "AuthTests.h"
#include "ProofChecks.h"
#include "TestDoubles.h"
#include "auth/DeviceCrypto.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "auth/P256SigningKey.h"
#include "auth/TransientCredentialStore.h"
#include "networking/APIError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zelmor;

namespace {

const ServerOrigin identityOrigin = *ServerOrigin::fromText(QStringLiteral("https://zelmor.test"));
const QString identityBinding = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// Written out here instead of asking the identity, so a change to the account format, which would
// orphan records already stored, fails a test. It uses identityBinding and therefore has to stay
// below it, since statics in one file are initialised in order.
const QString identityAccount = QStringLiteral("native-device-proof|https://zelmor.test|") + identityBinding;

// An absent item or text that is not JSON gives an empty object, so a comparison that follows
// fails instead of crashing.
QJsonObject storedRecord(const test::MemoryCredentialStore& store)
{
    return QJsonDocument::fromJson(store.items().value(identityAccount).toUtf8()).object();
}

QString record(const QString& deviceId, const QString& kind, const QString& key)
{
    return QString::fromUtf8(QJsonDocument(
        QJsonObject { { "deviceId", deviceId }, { "kind", kind },
            { "key", key } }).toJson(QJsonDocument::Compact));
}

// Plain base64 with padding, unlike the base64url of the public coordinates.
QString softwareKeyBase64(const P256SigningKey& key)
{
    return QString::fromLatin1(key.rawRepresentation().toBase64());
}

} // namespace

class TestDeviceProofIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void malformedBindingsAreRefused_data()
    {
        QTest::addColumn<QString>("sessionBinding");
        QTest::newRow("upper-case digit") << QString(identityBinding).replace(0, 1, QStringLiteral("A"));
        QTest::newRow("63 digits") << identityBinding.left(63);
        QTest::newRow("65 digits") << identityBinding + QStringLiteral("0");
        QTest::newRow("non-hexadecimal letter") << QString(identityBinding).replace(5, 1, QStringLiteral("g"));
        // 63 digits and a newline make 64 characters, so the length is right. A regular expression
        // ending in $ would accept this, because $ also matches before a final newline.
        QTest::newRow("trailing newline") << identityBinding.left(63) + QStringLiteral("\n");
        QTest::newRow("empty") << QString();
    }

    void malformedBindingsAreRefused()
    {
        QFETCH(QString, sessionBinding);
        auto store = std::make_shared<test::MemoryCredentialStore>();
        try {
            NativeDeviceProofIdentity refused(identityOrigin, sessionBinding, store);
            QFAIL("a malformed binding was accepted");
        } catch (const APIError& error) {
            QCOMPARE(error, APIError::invalidResponse());
        }
        // The binding has to be checked before the store is touched: not even a read may appear in
        // the log.
        QVERIFY2(store->log().isEmpty(), qPrintable(store->log().join(", ")));
    }

    void newIdentityIsStoredAndReloaded()
    {
        auto store = std::make_shared<test::MemoryCredentialStore>();
        const NativeDeviceProofIdentity first(identityOrigin, identityBinding, store);
        QCOMPARE(first.credentialAccount(), identityAccount);
        QCOMPARE(first.sessionBinding(), identityBinding);
        // 32 characters of base64url are exactly 24 bytes, with no padding to leave out.
        QCOMPARE(first.deviceId().size(), 32);
        QCOMPARE(test::decodeBase64Url(first.deviceId().toLatin1()).value_or(QByteArray()).size(), 24);

        // The record: the device id, a software key, and the 32-byte scalar of the public key in use.
        const QJsonObject stored = storedRecord(*store);
        QCOMPARE(stored.keys(), (QStringList { "deviceId", "key", "kind" }));
        QCOMPARE(stored.value("deviceId").toString(), first.deviceId());
        QCOMPARE(stored.value("kind").toString(), QStringLiteral("software"));
        const QByteArray scalar = QByteArray::fromBase64(stored.value("key").toString().toLatin1());
        QCOMPARE(scalar.size(), 32);
        // Deriving the public key from the stored scalar proves that the saved key is the one in
        // use, not another one generated beside it.
        QCOMPARE(makeNativeDevicePublicKey(P256SigningKey::fromRawRepresentation(scalar).x963Representation()),
            first.publicKey());

        const NativeDeviceProofIdentity second(identityOrigin, identityBinding, store);
        QCOMPARE(second.deviceId(), first.deviceId());
        QCOMPARE(second.publicKey(), first.publicKey());
        // The first identity reads, finds nothing and saves; the second only reads. A save on
        // reload would show up as a fourth entry.
        QCOMPARE(store->log(),
            (QStringList { "read:" + identityAccount, "save:" + identityAccount, "read:" + identityAccount }));

        // The reloaded key signs what the first identity's public key verifies.
        const QByteArray message("reloaded");
        QVERIFY(test::verifyES256(first.publicKey().x, first.publicKey().y, message, second.signer()(message)));
    }

    void anotherBindingIsAnotherIdentity()
    {
        auto store = std::make_shared<test::MemoryCredentialStore>();
        const NativeDeviceProofIdentity first(identityOrigin, identityBinding, store);
        const QString otherBinding = QString(64, QLatin1Char('f'));
        const NativeDeviceProofIdentity second(identityOrigin, otherBinding, store);
        QCOMPARE(second.credentialAccount(), QStringLiteral("native-device-proof|https://zelmor.test|") + otherBinding);
        QVERIFY(second.deviceId() != first.deviceId());
        QVERIFY(second.publicKey() != first.publicKey());
        QCOMPARE(store->items().size(), 2);
    }

    void unusableRecordsAreReplaced_data()
    {
        QTest::addColumn<QString>("stored"); // null: no item at all
        // A usable key, so that rows built with it are refused for the other member alone.
        const P256SigningKey valid = P256SigningKey::generate();
        // A null string leaves the store untouched, while the empty string in the next row is
        // saved as an item without text; the test tells them apart with isNull().
        QTest::newRow("no record") << QString();
        QTest::newRow("empty item") << QString("");
        QTest::newRow("not JSON") << QStringLiteral("{deviceId:");
        QTest::newRow("JSON array") << QStringLiteral("[]");
        QTest::newRow("missing key member") << QStringLiteral(R"({"deviceId":"old","kind":"software"})");
        QTest::newRow("device id not a string")
            << QStringLiteral(R"({"deviceId":7,"kind":"software","key":"%1"})").arg(softwareKeyBase64(valid));
        QTest::newRow("key not base64") << record("old", "software", "not*base64!");
        // This decodes without error, so it is the length of 31 bytes that has to be noticed; the
        // zero scalar in the next row has the right length and only its value is wrong.
        QTest::newRow("key of 31 bytes") << record(
            "old", "software", QString::fromLatin1(QByteArray(31, '\x01').toBase64()));
        QTest::newRow("scalar zero") << record("old", "software", QString::fromLatin1(QByteArray(32, '\0').toBase64()));
        QTest::newRow("hardware key on a computer without one")
            << record("old", "secure-enclave", softwareKeyBase64(valid));
        QTest::newRow("unknown kind") << record("old", "hsm", softwareKeyBase64(valid));
    }

    void unusableRecordsAreReplaced()
    {
        QFETCH(QString, stored);
        auto store = std::make_shared<test::MemoryCredentialStore>();
        if (!stored.isNull())
            store->save(stored, identityAccount);

        const NativeDeviceProofIdentity identity(identityOrigin, identityBinding, store);
        QVERIFY(identity.deviceId() != QStringLiteral("old"));
        const QJsonObject replaced = storedRecord(*store);
        QCOMPARE(replaced.value("deviceId").toString(), identity.deviceId());
        QCOMPARE(replaced.value("kind").toString(), QStringLiteral("software"));

        // The replacement loads back as the same identity.
        const NativeDeviceProofIdentity again(identityOrigin, identityBinding, store);
        QCOMPARE(again.deviceId(), identity.deviceId());
        QCOMPARE(again.publicKey(), identity.publicKey());
    }

    void validSoftwareRecordIsKept()
    {
        const P256SigningKey key = P256SigningKey::generate();
        auto store = std::make_shared<test::MemoryCredentialStore>();
        const QString text
            = record(QStringLiteral("device-from-before"), QStringLiteral("software"), softwareKeyBase64(key));
        store->save(text, identityAccount);
        const NativeDeviceProofIdentity identity(identityOrigin, identityBinding, store);
        QCOMPARE(identity.deviceId(), QStringLiteral("device-from-before"));
        QCOMPARE(identity.publicKey(), makeNativeDevicePublicKey(key.x963Representation()));
        // The text is unchanged to the byte, so a usable record is not rewritten. Its device id
        // does not have the 32 characters of a generated one and is kept all the same.
        QCOMPARE(store->items().value(identityAccount), text);
    }

    // A keychain that does not answer must not cost the device its identity.
    void storeFailureIsReportedNotReplaced()
    {
        auto store = std::make_shared<test::MemoryCredentialStore>();
        const NativeDeviceProofIdentity original(identityOrigin, identityBinding, store);
        const QString before = store->items().value(identityAccount);
        store->readFailure = KeychainError::fromStatus(-25308, QStringLiteral("User interaction is not allowed."));

        try {
            NativeDeviceProofIdentity failed(identityOrigin, identityBinding, store);
            QFAIL("the identity was made although the store did not answer");
        } catch (const KeychainError& error) {
            // Made without the message text given above; the two must still compare equal.
            QCOMPARE(error, KeychainError::fromStatus(-25308));
        }
        QCOMPARE(store->items().value(identityAccount), before);
        // The failed read must be the last thing the store saw: a save after it would replace the
        // original key for good.
        QVERIFY(!store->log().last().startsWith(QStringLiteral("save:")));

        store->readFailure.reset();
        // With the failure lifted, the untouched record must load as the original identity.
        QCOMPARE(NativeDeviceProofIdentity(identityOrigin, identityBinding, store).deviceId(), original.deviceId());
    }

    void failedSaveFailsTheIdentity()
    {
        auto store = std::make_shared<test::MemoryCredentialStore>();
        // An identity that could not be saved would be gone at the next start, so the constructor
        // has to pass the error on instead of going ahead with an unsaved key.
        store->saveFailure = KeychainError::fromStatus(-34018);
        try {
            NativeDeviceProofIdentity failed(identityOrigin, identityBinding, store);
            QFAIL("the identity was made although its record could not be saved");
        } catch (const KeychainError& error) {
            QCOMPARE(error, KeychainError::fromStatus(-34018));
        }
        QVERIFY(store->items().isEmpty());
    }

    void transientStoreGivesNewIdentityEachTime()
    {
        // Both identities share one store object, so the difference shows that this store does not
        // give the first record back.
        auto store = std::make_shared<TransientCredentialStore>();
        const NativeDeviceProofIdentity first(identityOrigin, identityBinding, store);
        const NativeDeviceProofIdentity second(identityOrigin, identityBinding, store);
        QVERIFY(first.deviceId() != second.deviceId());
        QVERIFY(first.publicKey() != second.publicKey());
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("plain") << "workstation"
                               << "workstation";
        QTest::newRow("white space and line breaks trimmed") << " \t workstation\n"
                                                             << "workstation";
        QTest::newRow("only spaces") << "     "
                                     << "Zelmor Native";
        QTest::newRow("empty") << ""
                               << "Zelmor Native";
        QTest::newRow("100 characters cut to 80") << QString(100, 'h') << QString(80, 'h');
        QTest::newRow("exactly 80 kept") << QString(80, 'h') << QString(80, 'h');
        // One visible character made of two UTF-16 units, the letter and a combining accent. 90 of
        // them are cut to 80, which is 160 units; counting units would keep just 40 and fail.
        const QString accented = QStringLiteral("e\u0301");
        QTest::newRow("counted in user-perceived characters") << accented.repeated(90) << accented.repeated(80);
    }

    void displayName()
    {
        QFETCH(QString, hostName);
        QFETCH(QString, displayName);
        QCOMPARE(NativeDeviceProofIdentity::displayNameFromHostName(hostName), displayName);
    }
};

std::unique_ptr<QObject> makeDeviceProofIdentityTest()
{
    return std::make_unique<TestDeviceProofIdentity>();
}

#include "tst_DeviceProofIdentity.moc"
