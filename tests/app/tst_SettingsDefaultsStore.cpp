/*
 * Checks that a settings store backed by a file gives back the same keys, values and types after
 * it is closed and opened again. Most tests write through one store in a temporary folder and then
 * read, some through a second store on the same path once the first has been destroyed. The others
 * look at neighbouring keys, at absent keys and at the permissions of what lands on disk.
 */
#include "TestRegistry.h"
#include "core/SettingsDefaultsStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace zelmor;

class SettingsDefaultsStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyRoundTripsThroughAnotherProcess_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("origin after a bar") << QStringLiteral("ZelmorCredentialUser|https://zelmor.app");
        QTest::newRow("origin and user") << QStringLiteral("bearer-token|http://127.0.0.1:8080|user/1");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
        // Guards the escape sign itself. If escaping left the percent sign alone and unescaping
        // turned %2F into a slash, this key would come back as key/not-a-slash.
        QTest::newRow("literal percent escape") << QStringLiteral("key%2Fnot-a-slash");
        QTest::newRow("leading and doubled slashes") << QStringLiteral("//a//b/");
        QTest::newRow("non-ASCII") << QStringLiteral("Zelmor.Ünïcødé|日本");
        QTest::newRow("plain") << QStringLiteral("ZelmorSelectedOrg");
    }

    // A second store object on the same file plays the other process; the inner block ends first,
    // so nothing is left in the object that wrote.
    void keyRoundTripsThroughAnotherProcess()
    {
        QFETCH(QString, key);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("store.defaults"));
        {
            SettingsDefaultsStore store(path);
            store.setValue(key, QStringLiteral("value"));
            store.setValue(QStringLiteral("other"), QStringLiteral("x"));
            store.sync();
        }
        SettingsDefaultsStore reopened(path);
        QCOMPARE(reopened.stringValue(key), std::optional<QString>(QStringLiteral("value")));
        QStringList keys = reopened.keys();
        // Both lists are sorted because the order of keys() is not part of what is checked.
        keys.sort();
        QStringList expected { key, QStringLiteral("other") };
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(SettingsDefaultsStore::unescapeKey(SettingsDefaultsStore::escapeKey(key)), key);
        QVERIFY(!SettingsDefaultsStore::escapeKey(key).contains(QLatin1Char('/')));
        QVERIFY(!SettingsDefaultsStore::escapeKey(key).contains(QLatin1Char('|')));
    }

    // Here "a" is a key of its own and also the part before the slash in the other two. All three
    // must hold separate values, and removing a/b must not take a//b with it.
    void keysThatDifferOnlyBySlashesStayApart()
    {
        QTemporaryDir folder;
        SettingsDefaultsStore store(folder.filePath(QStringLiteral("s.defaults")));
        store.setValue(QStringLiteral("a/b"), 1);
        store.setValue(QStringLiteral("a//b"), 2);
        store.setValue(QStringLiteral("a"), 3);
        QCOMPARE(store.integerValue(QStringLiteral("a/b")), std::optional<qint64>(1));
        QCOMPARE(store.integerValue(QStringLiteral("a//b")), std::optional<qint64>(2));
        QCOMPARE(store.integerValue(QStringLiteral("a")), std::optional<qint64>(3));
        store.remove(QStringLiteral("a/b"));
        QVERIFY(!store.contains(QStringLiteral("a/b")));
        QVERIFY(store.contains(QStringLiteral("a//b")));
    }

    void valuesKeepTheirTypesAcrossAReopen()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("typed.defaults"));
        {
            SettingsDefaultsStore store(path);
            store.setValue(QStringLiteral("flag"), true);
            store.setValue(QStringLiteral("data"), QByteArray("{\"a\":1}"));
            // A list of one is the hard case: a QVariant holding plain text also turns into a list
            // of one through toStringList(), so only the typeId() check further down shows that
            // the type was kept.
            store.setValue(QStringLiteral("one"), QStringList { QStringLiteral("chat-1") });
            store.setValue(QStringLiteral("none"), QStringList {});
            // Needs more than 32 bits (1099511627776). The cast comes before the shift because
            // shifting an int by 40 is undefined.
            store.setValue(QStringLiteral("count"), qint64(1) << 40);
        }
        SettingsDefaultsStore store(path);
        QCOMPARE(store.value(QStringLiteral("flag")).typeId(), int(QMetaType::Bool));
        QCOMPARE(store.boolValue(QStringLiteral("flag")), std::optional<bool>(true));
        QCOMPARE(store.dataValue(QStringLiteral("data")), std::optional<QByteArray>("{\"a\":1}"));
        QCOMPARE(store.value(QStringLiteral("one")).toStringList(), QStringList { QStringLiteral("chat-1") });
        QCOMPARE(store.value(QStringLiteral("one")).typeId(), int(QMetaType::QStringList));
        QCOMPARE(store.value(QStringLiteral("none")).typeId(), int(QMetaType::QStringList));
        QCOMPARE(store.integerValue(QStringLiteral("count")), std::optional<qint64>(qint64(1) << 40));
    }

    void fileIsReadableByItsOwnerOnly()
    {
        QTemporaryDir folder;
        // Nothing here creates the folder "nested", so the store has to.
        const QString path = folder.filePath(QStringLiteral("nested/store.defaults"));
        SettingsDefaultsStore store(path);
        store.setValue(QStringLiteral("k"), QStringLiteral("v"));
        store.sync();
        // Compared whole, so any group or other bit fails. Qt on Unix reports the User bits for
        // whoever runs the test, who is the owner here.
        QCOMPARE(QFile::permissions(path),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // On a folder the execute bit is the right to enter it.
        QCOMPARE(QFile::permissions(folder.filePath(QStringLiteral("nested")))
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
            QFileDevice::Permissions());
    }

    void removingAKeyThatHoldsNothingIsHarmless()
    {
        QTemporaryDir folder;
        SettingsDefaultsStore store(folder.filePath(QStringLiteral("s.defaults")));
        store.remove(QStringLiteral("ZelmorSignOutPending"));
        QVERIFY(!store.contains(QStringLiteral("ZelmorSignOutPending")));
        // An absent flag reads as nullopt, not false, so a caller can tell "never set" from "set
        // to false".
        QCOMPARE(store.boolValue(QStringLiteral("ZelmorSignOutPending")), std::nullopt);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(SettingsDefaultsStoreTest)
#include "tst_SettingsDefaultsStore.moc"
