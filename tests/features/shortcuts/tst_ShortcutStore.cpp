/*
 * Checks how the shortcut store decides which bindings are in force when several sources compete:
 * the service's record, a per-user cache, a legacy map kept without a user, and changes made on
 * the device. Tests plant entries in in-memory defaults, build the store over them, sign in
 * through setUser and look at overrides, stamp, dirty flag and revision. A dirty store holds
 * changes the service hasn't confirmed; applyServerRecord settles them if the revision still
 * matches. Entries must be planted before the step that reads them: the legacy map before
 * construction, the cache before setUser.
 */
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using Modifier = ZelmorShortcutBinding::Modifier;
using Kind = ZelmorAppCommand::Kind;
using Store = ZelmorKeyboardShortcutStore;
using BindingMap = Store::BindingMap;

namespace {

const QString user = u"u1"_s;
// The names follow the keycaps rather than the enum: command stands for Ctrl, option for Alt and
// control for Super.
const ZelmorShortcutBinding ctrlAltP { u"p"_s, { Modifier::command, Modifier::option } };
const ZelmorShortcutBinding ctrlShiftE { u"e"_s, { Modifier::command, Modifier::shift } };
const ZelmorShortcutBinding superG { u"g"_s, { Modifier::control } };

QString cacheKey(const QString& id = user)
{
    return Store::cacheKeyPrefix + u'.' + id;
}
QString flagKey(const QString& id = user)
{
    return Store::migrationKeyPrefix + u'.' + id;
}

// Encodes a map in the form used to plant the legacy entry: one object with the command id as key
// and the binding's own JSON as value.
QByteArray mapJson(const BindingMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value().toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString idOf(const std::optional<ZelmorAppCommand>& command)
{
    return command ? command->id() : u"none"_s;
}

} // namespace

class ShortcutStoreTest : public QObject {
    Q_OBJECT

    std::shared_ptr<MemoryDefaultsStore> defaults;

    std::optional<Store::Cache> storedCache(const QString& id = user) const
    {
        const std::optional<QByteArray> data = defaults->dataValue(cacheKey(id));
        return data ? Store::decodeCache(*data) : std::nullopt;
    }
    void storeCache(const Store::Cache& cache, const QString& id = user)
    {
        defaults->setValue(cacheKey(id), Store::encodeCache(cache));
    }

private Q_SLOTS:
    // Qt Test calls init before each test function and each data row, so every one starts with
    // empty defaults.
    void init() { defaults = std::make_shared<MemoryDefaultsStore>(); }

    // Binding a command to its default deletes the override instead of storing a copy, but it is
    // still a change: the revision goes up by one and the store is dirty. The cache therefore
    // holds an empty map with dirty set, while the stamp stays at 100 because a local change
    // doesn't move it.
    void setBindingWithTheDefaultRemovesTheOverride()
    {
        Store store(defaults);
        store.setUser(user, {}, 100);
        const ZelmorAppCommand palette(Kind::commandPalette);
        store.setBinding(ctrlAltP, palette);
        QCOMPARE(store.binding(palette), ctrlAltP);
        const quint64 revision = store.revision();
        store.setBinding(palette.defaultBinding(), palette);
        QVERIFY(!store.overrides().contains(u"commandPalette"_s));
        QCOMPARE(store.binding(palette), palette.defaultBinding());
        QVERIFY(store.dirty());
        QCOMPARE(store.revision(), revision + 1);
        // The cache holds the change for a later upload.
        QCOMPARE(storedCache(), (Store::Cache { {}, 100, true }));
    }

    void setBindingWithoutUserStaysInMemory()
    {
        Store store(defaults);
        store.setBinding(ctrlAltP, ZelmorAppCommand(Kind::newTask));
        QCOMPARE(store.binding(ZelmorAppCommand(Kind::newTask)), ctrlAltP);
        // The cache key is built from a user id, so without a user there is no entry to write the
        // change to.
        QVERIFY(defaults->keys().isEmpty());
    }

    void conflicts()
    {
        Store store(defaults);
        const ZelmorShortcutBinding ctrlK { u"k"_s, { Modifier::command } };
        QCOMPARE(idOf(store.conflictingCommand(ctrlK, ZelmorAppCommand(Kind::newTask))),
            ZelmorAppCommand(Kind::commandPalette).id());
        // A command's own binding is no conflict: commandPalette holds Ctrl K by default, and
        // excluding it leaves no owner.
        QCOMPARE(idOf(store.conflictingCommand(ctrlK, ZelmorAppCommand(Kind::commandPalette))), u"none"_s);
        // Rebound elsewhere, the combination is found under its new owner.
        store.setBinding(ctrlK, ZelmorAppCommand(Kind::newChat));
        // setBinding accepted the duplicate: Ctrl K is now newChat's override and still
        // commandPalette's default. Excluding the palette leaves newChat as the owner.
        QCOMPARE(idOf(store.conflictingCommand(ctrlK, ZelmorAppCommand(Kind::commandPalette))),
            ZelmorAppCommand(Kind::newChat).id());
        // A task command is excluded only by the same number.
        const ZelmorShortcutBinding task2 = ZelmorAppCommand::selectTask(2).defaultBinding();
        QCOMPARE(idOf(store.conflictingCommand(task2, ZelmorAppCommand::selectTask(3))),
            ZelmorAppCommand::selectTask(2).id());
        QCOMPARE(idOf(store.conflictingCommand(task2, ZelmorAppCommand::selectTask(2))), u"none"_s);
    }

    void normalizeDropsUnusableEntries_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("modifiers");
        QTest::addColumn<bool>("kept");
        QTest::newRow("valid") << u"newTask"_s << u"p"_s << QStringList { u"command"_s } << true;
        // An explicit entry equal to the default is kept here, whereas setBinding would remove it.
        QTest::newRow("equal to the default") << u"newTask"_s << u"n"_s << QStringList { u"command"_s } << true;
        QTest::newRow("order kept") << u"newTask"_s << u"p"_s << QStringList { u"shift"_s, u"option"_s } << true;
        QTest::newRow("task 12") << u"selectTask12"_s << u"p"_s << QStringList { u"command"_s } << false;
        QTest::newRow("unknown id") << u"openTerminal"_s << u"p"_s << QStringList { u"command"_s } << false;
        QTest::newRow("two characters") << u"newTask"_s << u"pp"_s << QStringList { u"command"_s } << false;
        QTest::newRow("empty key") << u"newTask"_s << QString() << QStringList { u"command"_s } << false;
        QTest::newRow("no modifier") << u"newTask"_s << u"p"_s << QStringList {} << false;
        QTest::newRow("shift only") << u"newTask"_s << u"p"_s << QStringList { u"shift"_s } << false;
        QTest::newRow("repeated") << u"newTask"_s << u"p"_s << QStringList { u"command"_s, u"command"_s } << false;
    }
    void normalizeDropsUnusableEntries()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QFETCH(QStringList, modifiers);
        QFETCH(bool, kept);
        QList<Modifier> list;
        for (const QString& name : modifiers)
            list.append(name == u"command"_s ? Modifier::command
                    : name == u"option"_s    ? Modifier::option
                    : name == u"shift"_s     ? Modifier::shift
                                             : Modifier::control);
        const BindingMap input { { id, ZelmorShortcutBinding { key, list } } };
        QCOMPARE(Store::normalizeOverrides(input), kept ? input : BindingMap {});
        // The same filter guards what the service sends.
        Store store(defaults);
        store.setUser(user, input, 10);
        QCOMPARE(store.overrides(), kept ? input : BindingMap {});
    }

    // The service's record replaces a clean state when its stamp is at least the current 5000, so
    // an equal stamp is adopted and 4999 is ignored.
    void sameUserCleanAdoptsRecordsNotOlder_data()
    {
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("older") << qint64(4999) << false;
        QTest::newRow("equal") << qint64(5000) << true;
        QTest::newRow("newer") << qint64(5001) << true;
    }
    void sameUserCleanAdoptsRecordsNotOlder()
    {
        QFETCH(qint64, stamp);
        QFETCH(bool, adopted);
        Store store(defaults);
        store.setUser(user, { { u"newTask"_s, ctrlAltP } }, 5000);
        // Removed so that finding the flag afterwards proves the second setUser set it, which
        // should happen only when the record was adopted.
        defaults->remove(flagKey());
        const quint64 revision = store.revision();
        store.setUser(user, { { u"newChat"_s, superG } }, stamp);
        QCOMPARE(store.revision(), revision); // the same user is no switch
        const BindingMap expected
            = adopted ? BindingMap { { u"newChat"_s, superG } } : BindingMap { { u"newTask"_s, ctrlAltP } };
        QCOMPARE(store.overrides(), expected);
        QCOMPARE(store.updatedAt(), adopted ? stamp : qint64(5000));
        QCOMPARE(defaults->boolValue(flagKey()).value_or(false), adopted);
    }

    // Even a newer stamp, 9000 against 5000, must not overwrite a change still waiting for upload.
    // The stamp stays at 5000 too, as nothing from the record was taken over.
    void sameUserDirtyIgnoresRecords()
    {
        Store store(defaults);
        store.setUser(user, {}, 5000);
        store.setBinding(ctrlAltP, ZelmorAppCommand(Kind::newTask));
        store.setUser(user, { { u"newChat"_s, superG } }, 9000);
        QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, ctrlAltP } }));
        QVERIFY(store.dirty());
        QCOMPARE(store.updatedAt(), qint64(5000));
    }

    // The legacy map is read when the store is built and applies with no user set. The unknown id
    // is filtered out, and the store starts dirty because the service hasn't confirmed these
    // bindings.
    void legacyMapInForceBeforeSignIn()
    {
        defaults->setValue(Store::legacyDefaultsKey, mapJson({ { u"newTask"_s, ctrlAltP }, { u"bogus"_s, superG } }));
        Store store(defaults);
        QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, ctrlAltP } }));
        QCOMPARE(store.legacyOverrides(), store.overrides());
        QVERIFY(store.dirty());
        QCOMPARE(store.binding(ZelmorAppCommand(Kind::newTask)), ctrlAltP);
    }

    // An unreadable map must not leave the store dirty, as there is nothing to upload. The sign-in
    // then takes the service's record as if no legacy map existed.
    void undecodableLegacyMapIsIgnored()
    {
        defaults->setValue(
            Store::legacyDefaultsKey, QByteArray(R"({"newTask":{"key":"p","modifiers":["cmd"]},"newChat":{}})"));
        Store store(defaults);
        QVERIFY(store.overrides().isEmpty());
        QVERIFY(!store.dirty());
        store.setUser(user, { { u"newChat"_s, superG } }, 10);
        QCOMPARE(store.overrides(), (BindingMap { { u"newChat"_s, superG } }));
    }

    // The legacy map wins over a service record stamped 7000. It becomes the user's own dirty
    // cache with stamp 0, as no service record backs it, and its old entry is removed so that the
    // next user doesn't inherit it.
    void firstSignInAdoptsTheLegacyMapOverTheService()
    {
        defaults->setValue(Store::legacyDefaultsKey, mapJson({ { u"newTask"_s, ctrlAltP } }));
        Store store(defaults);
        store.setUser(user, { { u"newChat"_s, superG } }, 7000);
        QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, ctrlAltP } }));
        QCOMPARE(store.updatedAt(), qint64(0));
        QVERIFY(store.dirty());
        QVERIFY(!defaults->contains(Store::legacyDefaultsKey));
        QVERIFY(store.legacyOverrides().isEmpty());
        QCOMPARE(storedCache(), (Store::Cache { { { u"newTask"_s, ctrlAltP } }, 0, true }));
        QVERIFY(!defaults->contains(flagKey())); // not before the upload is confirmed
    }

    void dirtyCacheWinsOverTheLegacyMap()
    {
        defaults->setValue(Store::legacyDefaultsKey, mapJson({ { u"newTask"_s, ctrlAltP } }));
        storeCache({ { { u"newChat"_s, superG } }, 3000, true });
        Store store(defaults);
        store.setUser(user, {}, 9000);
        QCOMPARE(store.overrides(), (BindingMap { { u"newChat"_s, superG } }));
        QCOMPARE(store.updatedAt(), qint64(3000));
        QVERIFY(store.dirty());
        // The legacy map waits for the next user without a usable cache.
        QVERIFY(defaults->contains(Store::legacyDefaultsKey));
        store.clearUser();
        // The service's goBack entry for u2 loses to the legacy map, which is used up by this
        // sign-in.
        store.setUser(u"u2"_s, { { u"goBack"_s, superG } }, 10);
        QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, ctrlAltP } }));
        QVERIFY(!defaults->contains(Store::legacyDefaultsKey));
    }

    // The cache wins if it is dirty, even when older, or if its stamp is higher than the
    // service's. 6000 beats 5000 and a dirty 4000 beats 5000, but a clean 5000 gives way to an
    // equal 5000.
    void cacheOrServiceOnSignIn_data()
    {
        QTest::addColumn<qint64>("cacheStamp");
        QTest::addColumn<bool>("cacheDirty");
        QTest::addColumn<qint64>("serviceStamp");
        QTest::addColumn<bool>("fromCache");
        QTest::newRow("newer cache") << qint64(6000) << false << qint64(5000) << true;
        QTest::newRow("dirty older cache") << qint64(4000) << true << qint64(5000) << true;
        QTest::newRow("clean cache, same stamp") << qint64(5000) << false << qint64(5000) << false;
        QTest::newRow("clean older cache") << qint64(4000) << false << qint64(5000) << false;
    }
    void cacheOrServiceOnSignIn()
    {
        QFETCH(qint64, cacheStamp);
        QFETCH(bool, cacheDirty);
        QFETCH(qint64, serviceStamp);
        QFETCH(bool, fromCache);
        // With the flag set, nothing from the cache is merged into the service's record, so each
        // row ends with one side or the other.
        defaults->setValue(flagKey(), true);
        storeCache({ { { u"newTask"_s, ctrlAltP } }, cacheStamp, cacheDirty });
        Store store(defaults);
        store.setUser(user, { { u"newChat"_s, superG } }, serviceStamp);
        if (fromCache) {
            QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, ctrlAltP } }));
            QCOMPARE(store.updatedAt(), cacheStamp);
            QCOMPARE(store.dirty(), cacheDirty);
        } else {
            QCOMPARE(store.overrides(), (BindingMap { { u"newChat"_s, superG } }));
            QCOMPARE(store.updatedAt(), serviceStamp);
            QVERIFY(!store.dirty());
        }
    }

    // The service's record at 5000 beats the clean cache at 1000, so newTask's cached binding is
    // lost. openSettings is a migrated command: its binding is added to the record as long as the
    // flag isn't set. The merged map differs from what the service sent, so the store is dirty and
    // the flag waits for the upload.
    void migratedCommandsAreCarriedOnce()
    {
        // The device knew a rebinding of Settings that the service lacks.
        storeCache({ { { u"openSettings"_s, ctrlShiftE }, { u"newTask"_s, ctrlAltP } }, 1000, false });
        Store store(defaults);
        store.setUser(user, { { u"newChat"_s, superG } }, 5000);
        QCOMPARE(store.overrides(), (BindingMap { { u"openSettings"_s, ctrlShiftE }, { u"newChat"_s, superG } }));
        QVERIFY(store.dirty());
        QVERIFY(!defaults->contains(flagKey()));

        // The upload's answer settles it; afterwards the service alone decides.
        store.applyServerRecord(store.overrides(), 6000, store.revision());
        QVERIFY(defaults->boolValue(flagKey()).value_or(false));
        QVERIFY(!store.dirty());
        // This record lacks openSettings. With the flag set and the store clean, it is adopted as
        // it stands and the carried binding goes.
        store.setUser(user, { { u"newChat"_s, superG } }, 7000);
        QCOMPARE(store.overrides(), (BindingMap { { u"newChat"_s, superG } }));
    }

    void flagSetMeansNoCarryOver()
    {
        defaults->setValue(flagKey(), true);
        storeCache({ { { u"openSettings"_s, ctrlShiftE } }, 1000, false });
        Store store(defaults);
        store.setUser(user, {}, 5000);
        QVERIFY(store.overrides().isEmpty());
        QVERIFY(!store.dirty());
    }

    void serviceEntryOfAMigratedCommandIsNotReplaced()
    {
        // The service's record names the command (even with an entry the
        // filter drops), so nothing is carried over.
        storeCache({ { { u"cancelRun"_s, ctrlShiftE } }, 1000, false });
        Store store(defaults);
        // Shift alone isn't a usable modifier, so this entry is filtered out. Whether the record
        // names the command must be judged before filtering; judged afterwards, the cached Ctrl
        // Shift E would be carried over.
        const ZelmorShortcutBinding shiftOnly { u"x"_s, { Modifier::shift } };
        store.setUser(user, { { u"cancelRun"_s, shiftOnly } }, 5000);
        QVERIFY(store.overrides().isEmpty());
        QVERIFY(!store.dirty());
        QVERIFY(defaults->boolValue(flagKey()).value_or(false));
    }

    // An upload's answer counts only for the revision it was made from. The second setBinding
    // moved the revision on, so the answer for the first is dropped whole: applying it would lose
    // newChat's binding and mark the store clean.
    void staleUploadResultChangesNothing()
    {
        Store store(defaults);
        store.setUser(user, {}, 1000);
        store.setBinding(ctrlAltP, ZelmorAppCommand(Kind::newTask));
        const quint64 uploadRevision = store.revision();
        store.setBinding(superG, ZelmorAppCommand(Kind::newChat)); // a further change while uploading
        store.applyServerRecord({ { u"newTask"_s, ctrlAltP } }, 2000, uploadRevision);
        QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, ctrlAltP }, { u"newChat"_s, superG } }));
        QVERIFY(store.dirty());
        QCOMPARE(store.updatedAt(), qint64(1000));
    }

    // An answer can arrive after its user has left. It must not bring back that user's bindings;
    // the store stays empty, clean and at stamp 0.
    void uploadResultAfterSignOutIsIgnored()
    {
        Store store(defaults);
        store.setUser(user, {}, 1000);
        store.setBinding(ctrlAltP, ZelmorAppCommand(Kind::newTask));
        const quint64 uploadRevision = store.revision();
        store.clearUser();
        store.applyServerRecord({ { u"newTask"_s, ctrlAltP } }, 2000, uploadRevision);
        QVERIFY(store.overrides().isEmpty());
        QCOMPARE(store.updatedAt(), qint64(0));
        QVERIFY(!store.dirty());
    }

    void signOutKeepsTheCacheForTheNextSignIn()
    {
        Store store(defaults);
        store.setUser(user, {}, 1000);
        store.setBinding(ctrlAltP, ZelmorAppCommand(Kind::newTask));
        QSignalSpy changed(&store, &Store::overridesChanged);
        store.clearUser();
        QCOMPARE(changed.size(), 1);
        QVERIFY(store.overrides().isEmpty());
        QVERIFY(!store.userID());
        // Signing out clears memory only; the unsent change survives in the user's cache, still
        // dirty.
        QCOMPARE(storedCache(), (Store::Cache { { { u"newTask"_s, ctrlAltP } }, 1000, true }));

        // Signing in again: the dirty cache wins over the service's record.
        store.setUser(user, { { u"newChat"_s, superG } }, 9000);
        QCOMPARE(store.overrides(), (BindingMap { { u"newTask"_s, ctrlAltP } }));
        QVERIFY(store.dirty());
    }

    // Both users have the same empty map and stamp, yet the revision moves, so an upload begun for
    // u1 no longer matches once u2 is signed in.
    void switchingUsersMovesTheRevision()
    {
        Store store(defaults);
        store.setUser(user, {}, 1000);
        const quint64 first = store.revision();
        store.setUser(u"u2"_s, {}, 1000);
        QCOMPARE(store.revision(), first + 1);
        QCOMPARE(store.userID().value_or(QString()), u"u2"_s);
    }

    // Decoding is all or nothing: a missing member isn't given a default, a stamp of 5.5 isn't
    // rounded, and one bad binding rejects the entire record rather than that entry.
    void cacheRecordNeedsAllMembers_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("complete") << QByteArray(R"({"overrides":{},"updatedAt":5,"dirty":false})") << true;
        QTest::newRow("no dirty") << QByteArray(R"({"overrides":{},"updatedAt":5})") << false;
        QTest::newRow("no stamp") << QByteArray(R"({"overrides":{},"dirty":true})") << false;
        QTest::newRow("no overrides") << QByteArray(R"({"updatedAt":5,"dirty":true})") << false;
        QTest::newRow("fractional stamp") << QByteArray(R"({"overrides":{},"updatedAt":5.5,"dirty":true})") << false;
        QTest::newRow("bad binding") << QByteArray(
            R"({"overrides":{"newTask":{"key":"p"}},"updatedAt":5,"dirty":true})")
                                     << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
    }
    void cacheRecordNeedsAllMembers()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, decodes);
        QCOMPARE(Store::decodeCache(data).has_value(), decodes);
    }

    // The stamp is missing, so the dirty flag in this entry gives it no precedence. The service's
    // record is adopted and the entry is overwritten with it, clean and stamped 10.
    void undecodableCacheCountsAsNone()
    {
        defaults->setValue(cacheKey(), QByteArray(R"({"overrides":{},"dirty":true})"));
        Store store(defaults);
        store.setUser(user, { { u"newChat"_s, superG } }, 10);
        QCOMPARE(store.overrides(), (BindingMap { { u"newChat"_s, superG } }));
        QCOMPARE(storedCache(), (Store::Cache { { { u"newChat"_s, superG } }, 10, false }));
    }
};

ZELMOR_REGISTER_TEST(ShortcutStoreTest)

} // namespace zelmor::test

#include "tst_ShortcutStore.moc"
