/*
 * Checks how pending mutations age out of their map, and how that map and the push-cleanup
 * tombstone survive being written to bytes and read back. Qt Test takes the rows of a test from
 * the function of the same name ending in _data. The rows sit on the borders between accepted and
 * refused input and mostly ask only whether decoding works; the round trips compare contents.
 */
#include "TestRegistry.h"
#include "app/PendingMutation.h"
#include "app/PushCleanupTombstone.h"

#include <QTest>

using namespace zelmor;

namespace {

// Fixed, so no result depends on the clock. A double of this size still holds half seconds
// exactly: 1700000000 - 82800.5 gives 1699917199.5, with no rounding to blur the border rows.
constexpr double now = 1700000000.0;

} // namespace

class PendingMutationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pruningKeepsEntriesUpToTwentyThreeHoursOld_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("kept");
        QTest::newRow("just made") << 0.0 << true;
        QTest::newRow("82 799 s") << 82799.0 << true;
        // The border is 23 * 3600 = 82 800 s and belongs to the kept side; half a second more and
        // the entry goes.
        QTest::newRow("exactly 82 800 s") << 82800.0 << true;
        QTest::newRow("82 800.5 s") << 82800.5 << false;
        QTest::newRow("82 801 s") << 82801.0 << false;
        // A negative age puts createdAt at now + 60, as after a clock was set back. Such an entry
        // stays.
        QTest::newRow("made in the future") << -60.0 << true;
    }

    void pruningKeepsEntriesUpToTwentyThreeHoursOld()
    {
        QFETCH(double, age);
        QFETCH(bool, kept);
        PendingMutationMap map;
        map.insert(QStringLiteral("k"), PendingMutation { QStringLiteral("id"), now - age, QStringLiteral("s") });
        // Must outlast every row, so a prune that empties the whole map can't pass the rows where
        // k has to go.
        map.insert(QStringLiteral("fresh"), PendingMutation { QStringLiteral("id2"), now, QStringLiteral("s") });
        const PendingMutationMap pruned = prunePendingMutations(map, now);
        QCOMPARE(pruned.contains(QStringLiteral("k")), kept);
        QVERIFY(pruned.contains(QStringLiteral("fresh")));
    }

    void storedMapDecodesOnlyWhenEveryRecordIsWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("decodes");
        // The unknown member "extra" doesn't spoil a record.
        QTest::newRow("whole") << QByteArray(
            "{\"k\":{\"id\":\"a\",\"createdAt\":1700000000.25,\"scope\":\"https://x|u\",\"extra\":1}}")
                               << true;
        // No records is still a valid map, not a failed decode.
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("scope missing") << QByteArray("{\"k\":{\"id\":\"a\",\"createdAt\":1}}") << false;
        QTest::newRow("createdAt as text")
            << QByteArray("{\"k\":{\"id\":\"a\",\"createdAt\":\"1\",\"scope\":\"s\"}}") << false;
        QTest::newRow("record is null") << QByteArray("{\"k\":null}") << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
        QTest::newRow("an array") << QByteArray("[]") << false;
    }

    void storedMapDecodesOnlyWhenEveryRecordIsWhole()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, decodes);
        QCOMPARE(decodePendingMutations(data).has_value(), decodes);
    }

    void mapRoundTripsThroughItsStoredForm()
    {
        PendingMutationMap map;
        map.insert(
            QStringLiteral("a1"), PendingMutation { QStringLiteral("0f0e"), 1700000123.5, QStringLiteral("o|u") });
        map.insert(QStringLiteral("b2"), PendingMutation { QStringLiteral("1a1b"), 12.0, QStringLiteral("o|unbound") });
        const QByteArray stored = encodePendingMutations(map);
        QVERIFY(!stored.contains('\n'));
        // Comparing optionals also catches a failed decode, since nullopt never equals a filled
        // one.
        QCOMPARE(decodePendingMutations(stored), std::optional<PendingMutationMap>(map));
    }

    void tombstoneReadsOnlyItsOwnForm_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("both members") << QByteArray("{\"token\":\"t\",\"orgId\":\"o\"}") << true;
        QTest::newRow("orgId missing") << QByteArray("{\"token\":\"t\"}") << false;
        QTest::newRow("token is a number") << QByteArray("{\"token\":1,\"orgId\":\"o\"}") << false;
        QTest::newRow("garbage") << QByteArray("tombstone") << false;
    }

    void tombstoneReadsOnlyItsOwnForm()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, decodes);
        const auto decoded = PushCleanupTombstone::decode(data);
        QCOMPARE(decoded.has_value(), decodes);
        // Refused input leaves nothing to dereference. Accepted input must give an equal value
        // after another pass through encode() and decode().
        if (decoded)
            QCOMPARE(PushCleanupTombstone::decode(decoded->encode()), decoded);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(PendingMutationTest)
#include "tst_PendingMutation.moc"
