/*
 * Exercises the encrypted cache of terminal sessions from outside, through its stored entries, its
 * keychain keys and what a later load returns. Most tests build a CacheWorld, whose in-memory
 * stores outlive one cache object, so that a relaunch can show what was really persisted. A save
 * is queued work that may wait on the keychain, so tests wait on drained() or on load() before
 * looking at the stores. The erasure race uses a blocking credential store instead, to hold a key
 * save at a known point. The last test feeds JSON straight to the record decoder, without a cache.
 */
#include "BlockingCredentialStore.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "auth/KeychainThread.h"
#include "features/terminals/TerminalCacheCrypto.h"
#include "features/terminals/TerminalSessionCache.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The scope is one string with parts divided by bars. Erasure selects scopes by leading text, so
// the order of the parts matters: address and user come before the rest.
const QString scopeA = QStringLiteral("https://zelmor.test|user-1|org-1|wt-1");

// Fields vary with the number, so a mix-up between records fails the comparison. record(2), for
// example, has id term_2, next input sequence 128, visible sequence 42 and is a workspace tab.
CachedTerminalSession record(qint64 number)
{
    CachedTerminalSession session;
    session.terminalId = QStringLiteral("term_") + QString::number(number);
    session.worktreeId = QStringLiteral("wt-1");
    session.number = number;
    session.createdV2 = true;
    session.producerId = QStringLiteral("producer-") + QString::number(number);
    session.nextInputSequence = 64 * number;
    session.isWorkspaceTab = number % 2 == 0;
    // Escape codes, a line break and trailing NUL bytes make the replay binary data: record(3)
    // ends in three NULs. A round trip that treated it as C text would cut it short.
    session.visibleOutput = QByteArray("\x1b[32mgreen\x1b[0m $ ls\r\n") + QByteArray(number, '\0');
    session.incarnation = 3;
    session.visibleSequence = 40 + number;
    return session;
}

// A cache over in-memory stores that a second cache (a relaunch) can share.
struct CacheWorld {
    MemoryDefaultsStore defaults;
    std::shared_ptr<MemoryCredentialStore> keys = std::make_shared<MemoryCredentialStore>();
    // Must stay below the two stores: members are initialised in declaration order and make() uses
    // both. It also means the cache is destroyed before them.
    std::unique_ptr<TerminalSessionCache> cache = make();

    std::unique_ptr<TerminalSessionCache> make()
    {
        // Each cache gets a KeychainThread of its own, over the same credential store, so a key
        // remembered by one cache is not handed to the next.
        return std::make_unique<TerminalSessionCache>(defaults, std::make_shared<KeychainThread>(keys));
    }
    void relaunch()
    {
        // Queued saves have to land first, otherwise the new cache could read the stores before
        // the old one finished writing. The new cache is built before the assignment destroys the
        // old one.
        QCoro::waitFor(cache->drained());
        cache = make();
    }
    QList<CachedTerminalSession> load(const QString& scope) { return QCoro::waitFor(cache->load(scope)); }
    void saveAndWait(const QList<CachedTerminalSession>& sessions, const QString& scope)
    {
        cache->save(sessions, scope, false);
        QCoro::waitFor(cache->drained());
    }
    // Returns the stored bytes as they are, still sealed, so a test can tell a missing entry from
    // one that merely fails to load.
    std::optional<QByteArray> entry(const QString& scope) const
    {
        return defaults.dataValue(TerminalSessionCache::storageKey(scope));
    }
    QString storedKey(const QString& scope) const
    {
        return keys->items().value(TerminalSessionCache::keyAccount(scope));
    }
};

} // namespace

class TerminalSessionCacheTest : public QObject {
    Q_OBJECT

private slots:
    void sealedListComesBackAfterARelaunch()
    {
        CacheWorld world;
        QList<CachedTerminalSession> sessions;
        // One more than the cache keeps: of records 1 to 17, the load after the relaunch returns 1
        // to 16 in their order and drops the last.
        for (int number = 1; number <= 17; ++number)
            sessions.append(record(number));
        world.saveAndWait(sessions, scopeA);

        const std::optional<QByteArray> stored = world.entry(scopeA);
        QVERIFY(stored);
        // Ids are plain strings in the encoded list, so finding one here would mean the list was
        // stored unsealed.
        QVERIFY(!stored->contains("term_1"));
        QVERIFY(!stored->contains("green"));
        // The key is kept as base64 text: 32 bytes make 11 groups of four characters, hence 44.
        QCOMPARE(world.storedKey(scopeA).size(), 44);
        QCOMPARE(QByteArray::fromBase64(world.storedKey(scopeA).toLatin1()).size(), 32);
        // Pins the exact entry name, a fixed prefix plus the SHA-256 of the scope in hex. Changing
        // it would leave entries already on disk unfound.
        QCOMPARE(TerminalSessionCache::storageKey(scopeA),
            QStringLiteral("ZelmorEncryptedTerminalSessions.")
                + QString::fromLatin1(QCryptographicHash::hash(scopeA.toUtf8(), QCryptographicHash::Sha256).toHex()));

        world.relaunch();
        const QList<CachedTerminalSession> loaded = world.load(scopeA);
        QCOMPARE(loaded, sessions.mid(0, 16));
    }

    void emptyListIsStoredAsAnEncryptedEmptyArray()
    {
        CacheWorld world;
        // A non-empty list goes in first, so the empty save has something to overwrite.
        world.saveAndWait({ record(1) }, scopeA);
        world.saveAndWait({}, scopeA);
        QVERIFY(world.load(scopeA).isEmpty());
        const QByteArray key = QByteArray::fromBase64(world.storedKey(scopeA).toLatin1());
        // Opening the entry by hand shows that an empty list is still sealed and stored, unlike
        // clear(), which removes the entry.
        QCOMPARE(terminal_cache_crypto::open(key, *world.entry(scopeA)), std::optional<QByteArray>("[]"));
    }

    void scopesHaveTheirOwnEntriesAndKeys()
    {
        CacheWorld world;
        // Differs from scopeA only in its last character, wt-2 instead of wt-1, so the whole scope
        // has to count in both names.
        const QString scopeB = scopeA.chopped(1) + QLatin1Char('2');
        world.saveAndWait({ record(1) }, scopeA);
        world.saveAndWait({ record(2) }, scopeB);
        QVERIFY(TerminalSessionCache::storageKey(scopeA) != TerminalSessionCache::storageKey(scopeB));
        QVERIFY(world.storedKey(scopeA) != world.storedKey(scopeB));
        QCOMPARE(world.load(scopeA), QList<CachedTerminalSession> { record(1) });
        QCOMPARE(world.load(scopeB), QList<CachedTerminalSession> { record(2) });
    }

    void damagedEntryLoadsEmptyAndIsKept_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("a flipped ciphertext byte") << 0;
        QTest::newRow("a flipped tag byte") << 1;
        QTest::newRow("shorter than nonce and tag") << 2;
        QTest::newRow("sealed under another key") << 3;
    }

    void damagedEntryLoadsEmptyAndIsKept()
    {
        QFETCH(int, damage);
        CacheWorld world;
        world.saveAndWait({ record(1) }, scopeA);
        QByteArray box = *world.entry(scopeA);
        // Byte 20 lies in the ciphertext and the last byte in the tag. 27 bytes cannot hold both
        // nonce and tag, so opening must check the length first. The last case is a well-formed
        // box with the right content, which only the key mismatch can reject.
        if (damage == 0)
            box[20] = char(box[20] ^ 0x01);
        else if (damage == 1)
            box[box.size() - 1] = char(box[box.size() - 1] ^ 0x80);
        else if (damage == 2)
            box = box.left(27);
        else
            box = *terminal_cache_crypto::seal(QByteArray(32, 'k'), CachedTerminalSession::encodeList({ record(1) }));
        // Written straight to the store, behind the cache; the relaunch then makes a cache that
        // has only the damaged entry to go by.
        world.defaults.setValue(TerminalSessionCache::storageKey(scopeA), box);
        world.relaunch();

        QVERIFY(world.load(scopeA).isEmpty());
        // A failed load leaves the bytes exactly as found; it neither deletes nor rewrites them.
        QCOMPARE(world.entry(scopeA), std::optional<QByteArray>(box));
        // The next save overwrites it.
        world.saveAndWait({ record(2) }, scopeA);
        QCOMPARE(world.load(scopeA), QList<CachedTerminalSession> { record(2) });
    }

    void malformedKeyIsReplaced_data()
    {
        // The three stored texts are all 44 characters, the same as a good key, so text length
        // cannot tell them apart and the decoded size has to be checked.
        QTest::addColumn<QString>("storedKey");
        QTest::newRow("31 bytes") << QString::fromLatin1(QByteArray(31, 'a').toBase64());
        QTest::newRow("33 bytes") << QString::fromLatin1(QByteArray(33, 'a').toBase64());
        QTest::newRow("not base64") << QStringLiteral("not*base64*at*all*but*long*enough*for*a*key*");
        QTest::newRow("absent") << QString();
    }

    void malformedKeyIsReplaced()
    {
        QFETCH(QString, storedKey);
        CacheWorld world;
        world.saveAndWait({ record(1) }, scopeA);
        // The absent row carries an empty string, which stands for removing the key while its
        // sealed entry stays behind.
        if (storedKey.isEmpty())
            world.keys->remove(TerminalSessionCache::keyAccount(scopeA));
        else
            world.keys->save(storedKey, TerminalSessionCache::keyAccount(scopeA));
        world.relaunch();

        // The entry was sealed under the lost key, so nothing can be read. This load alone, with
        // no save yet, is what puts the fresh key in the keychain.
        QVERIFY(world.load(scopeA).isEmpty());
        const QByteArray fresh = QByteArray::fromBase64(world.storedKey(scopeA).toLatin1());
        QCOMPARE(fresh.size(), 32);
        QVERIFY(world.storedKey(scopeA) != storedKey);
        // The fresh key is the one later saves use.
        world.saveAndWait({ record(3) }, scopeA);
        world.relaunch();
        QCOMPARE(world.load(scopeA), QList<CachedTerminalSession> { record(3) });
    }

    void keychainErrorSavesAndLoadsNothing_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::newRow("the keychain does not answer the read") << true;
        QTest::newRow("the keychain refuses the new key") << false;
    }

    void keychainErrorSavesAndLoadsNothing()
    {
        QFETCH(bool, readFails);
        CacheWorld world;
        if (readFails)
            world.keys->readFailure = KeychainError::fromStatus(-25308);
        else
            world.keys->saveFailure = KeychainError::fromStatus(-25308);
        world.saveAndWait({ record(1) }, scopeA);
        // Without a key nothing is written at all, so there is no unsealed fallback. A failed read
        // also must not lead to a new key being stored.
        QVERIFY(!world.entry(scopeA));
        QVERIFY(world.keys->items().isEmpty());

        // A key that exists but cannot be read is never replaced.
        if (readFails) {
            // The same cache saves successfully once the read works, so an earlier failure is not
            // remembered.
            world.keys->readFailure.reset();
            world.saveAndWait({ record(1) }, scopeA);
            const QString key = world.storedKey(scopeA);
            // The new cache does not hold the key yet and has to ask the keychain, where the
            // failure set next meets it.
            world.relaunch();
            world.keys->readFailure = KeychainError::fromStatus(-25308);
            QVERIFY(world.load(scopeA).isEmpty());
            QCOMPARE(world.storedKey(scopeA), key);
            world.keys->readFailure.reset();
            // Both key and entry survived the failed load, so repeating it on the same cache
            // returns the record.
            QCOMPARE(world.load(scopeA), QList<CachedTerminalSession> { record(1) });
        }
    }

    void loadingAScopeNeverSavedTouchesNoKey()
    {
        CacheWorld world;
        QVERIFY(world.load(scopeA).isEmpty());
        // An empty log means the keychain was not even asked: load finds no entry and stops before
        // it needs a key.
        QVERIFY(world.keys->log().isEmpty());
    }

    void laterSaveWinsOverAnEarlierOneStillQueued()
    {
        CacheWorld world;
        world.saveAndWait({ record(1) }, scopeA);
        world.relaunch();
        // The first save waits for the keychain; the second finds the key at
        // hand once the first obtained it, and must not be overwritten.
        world.cache->save({ record(2) }, scopeA, false);
        world.cache->save({ record(3) }, scopeA, true);
        world.cache->save({ record(4) }, scopeA, false);
        // No drained() here: load itself has to take the saves queued before it into account.
        QCOMPARE(world.load(scopeA), QList<CachedTerminalSession> { record(4) });

        // With the key at hand a synchronous save is on disk when it returns,
        // and the queued save before it no longer counts.
        const std::optional<QByteArray> before = world.entry(scopeA);
        world.cache->save({ record(5) }, scopeA, false);
        world.cache->save({ record(6) }, scopeA, true);
        // No event loop runs between the two saves and this check, so the change has to come from
        // the synchronous save itself.
        QVERIFY(world.entry(scopeA) != before);
        QCOMPARE(world.load(scopeA), QList<CachedTerminalSession> { record(6) });
    }

    void clearKeepsTheKey()
    {
        CacheWorld world;
        world.saveAndWait({ record(1) }, scopeA);
        const QString key = world.storedKey(scopeA);
        world.cache->clear(scopeA);
        QVERIFY(world.load(scopeA).isEmpty());
        QVERIFY(!world.entry(scopeA));
        world.saveAndWait({ record(2) }, scopeA);
        // The same key after another save shows that clear() drops only the entry, whereas erase()
        // removes keys too.
        QCOMPARE(world.storedKey(scopeA), key);
    }

    void erasureLeavesNoReplayAndNoKeyOfTheUser()
    {
        CacheWorld world;
        // Saved by a cache that is gone before the erasure. Entry names are hashes and cannot be
        // matched by prefix, so the erasing cache depends on the stored scope index to find this
        // scope.
        const QString earlierRun = QStringLiteral("https://zelmor.test|user-1|org-2|wt-9");
        // Begins with the same characters as user-1. The bar that ends the erased prefix is what
        // keeps user-10 out of it.
        const QString otherUser = QStringLiteral("https://zelmor.test|user-10|org-1|wt-1");
        world.saveAndWait({ record(1) }, earlierRun);
        world.relaunch();
        world.saveAndWait({ record(2) }, scopeA);
        world.saveAndWait({ record(3) }, otherUser);
        // A save asked for just before the erasure must not bring the replay back.
        world.cache->save({ record(4) }, scopeA, false);
        QCoro::waitFor(world.cache->erase({ QStringLiteral("https://zelmor.test|user-1|") }));

        QVERIFY(!world.entry(scopeA));
        QVERIFY(!world.entry(earlierRun));
        QVERIFY(world.storedKey(scopeA).isEmpty());
        QVERIFY(world.storedKey(earlierRun).isEmpty());
        QCOMPARE(world.load(otherUser), QList<CachedTerminalSession> { record(3) });
        // The index lists scopes in readable form, so erased ones have to leave it as well.
        QCOMPARE(world.defaults.value(TerminalSessionCache::scopeIndexKey()).toStringList(), QStringList { otherUser });
    }

    void aKeyForAnEndedScopeIsNotKept_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("a save asked after the erasure") << "saveAfter";
        QTest::newRow("a key readied after the erasure") << "warmAfter";
        QTest::newRow("a key being stored when the erasure is asked") << "storing";
    }

    // Whichever finishes first, the key of a scope whose user signed out is
    // gone once both have run, and nothing is saved for it.
    void aKeyForAnEndedScopeIsNotKept()
    {
        QFETCH(QString, order);
        MemoryDefaultsStore defaults;
        auto keys = std::make_shared<BlockingCredentialStore>();
        TerminalSessionCache cache(defaults, std::make_shared<KeychainThread>(keys));
        const QStringList prefixes { QStringLiteral("https://zelmor.test|user-1|") };
        if (order == QLatin1String("storing")) {
            keys->holdSaves = true;
            cache.save({ record(1) }, scopeA, false);
            // Waits until the key save is inside the store, so the erasure really starts in the
            // middle of it. qWaitFor keeps the event loop running meanwhile, and gives up after
            // five seconds.
            QVERIFY(QTest::qWaitFor([&] { return keys->entered.tryAcquire(); }, 5000));
            QCoro::Task<> erasing = cache.erase(prefixes);
            // Cleared before the held save is let go, so later saves, such as the one after
            // reopen(), are not held.
            keys->holdSaves = false;
            keys->release.release();
            QCoro::waitFor(std::move(erasing));
        } else {
            // Here the erasure has finished before the request arrives, so the cache must remember
            // the ended prefixes and refuse a key for scopes under them.
            QCoro::waitFor(cache.erase(prefixes));
            if (order == QLatin1String("saveAfter"))
                cache.save({ record(1) }, scopeA, false);
            else
                cache.warmKey(scopeA);
        }
        QCoro::waitFor(cache.drained());
        QVERIFY(keys->memory->items().isEmpty());
        QVERIFY(!defaults.dataValue(TerminalSessionCache::storageKey(scopeA)));
        QCOMPARE(keys->unreleased.load(), 0);

        // Signed in again: the scope keeps its terminals.
        cache.reopen(prefixes);
        cache.save({ record(2) }, scopeA, false);
        QCOMPARE(QCoro::waitFor(cache.load(scopeA)), QList<CachedTerminalSession> { record(2) });
        QCOMPARE(keys->memory->items().size(), 1);
    }

    void recordsReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<std::optional<QString>>("program");
        // Left open on purpose: each row adds its own fields and the closing brackets. The replay
        // aGk= is base64 for "hi".
        QByteArray base = R"([{"terminalId":"t","worktreeId":"w","number":1,"createdV2":true,"visibleOutput":"aGk=")";
        QTest::newRow("required keys only") << base + "}]" << true << std::optional<QString>();
        QTest::newRow("null optional") << base + R"(,"program":null}])" << true << std::optional<QString>();
        QTest::newRow("program and unknown key")
            << base + R"(,"program":"claude","colour":"red"}])" << true << std::optional<QString>("claude");
        QTest::newRow("no replay") << QByteArray(R"([{"terminalId":"t","worktreeId":"w","number":1,"createdV2":true}])")
                                   << false << std::optional<QString>();
        // A lenient base64 decoder skips the exclamation mark and still yields "hi", so this row
        // passes only if decoding is strict.
        QTest::newRow("replay not base64") << QByteArray(
            R"([{"terminalId":"t","worktreeId":"w","number":1,"createdV2":true,"visibleOutput":"a!Gk="}])")
                                           << false << std::optional<QString>();
        // Works on a copy, because replace() edits in place and the next row still needs base
        // unchanged.
        QTest::newRow("number as text") << QByteArray(base).replace("\"number\":1", "\"number\":\"1\"") + "}]" << false
                                        << std::optional<QString>();
        QTest::newRow("fractional sequence")
            << base + R"(,"visibleSequence":1.5}])" << false << std::optional<QString>();
        QTest::newRow("not an array") << QByteArray(R"({"terminalId":"t"})") << false << std::optional<QString>();
    }

    void recordsReadStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(std::optional<QString>, program);
        const std::optional<QList<CachedTerminalSession>> decoded = CachedTerminalSession::decodeList(json);
        // Unreadable input gives no value at all, which keeps it distinct from a valid empty list.
        QCOMPARE(decoded.has_value(), readable);
        if (readable) {
            QCOMPARE(decoded->size(), 1);
            QCOMPARE(decoded->first().program, program);
            QCOMPARE(decoded->first().visibleOutput, QByteArray("hi"));
        }
    }
};

ZELMOR_REGISTER_TEST(TerminalSessionCacheTest)
#include "tst_TerminalSessionCache.moc"
