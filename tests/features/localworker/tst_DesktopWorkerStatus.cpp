/*
 * Checks how a worker's status answer is decoded from JSON and how stalls and activity counts are
 * put into words. Decoding is strict about the status members but lenient about the stall inside
 * them. The text tests pass in a fixed current time, so the ages they expect do not depend on the
 * clock. Nothing here starts a process or needs the manager; the tests call the value types
 * directly.
 */
#include "TestRegistry.h"
#include "features/localworker/DesktopWorkerStatus.h"

#include <QTest>

// Needed for the activity column of summary_data, since QTest keeps its table values as QVariant.
Q_DECLARE_METATYPE(zelmor::localworker::DesktopWorkerActivity)

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using localworker::DesktopWorkerActivity;

namespace {
// Noon UTC in epoch milliseconds, the moment from which the ages in the stall texts are measured.
const qint64 statusNow = QDateTime::fromString(u"2026-03-01T12:00:00Z"_s, Qt::ISODate).toMSecsSinceEpoch();
}

// Holds no state between tests, so they can run in any order.
class DesktopWorkerStatusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A jobs value of -1 stands for an absent list, which the table keeps apart from an empty one.
    // Both installed and healthState are required, and one optional member of the wrong type
    // rejects the whole answer.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<bool>("stall");
        QTest::newRow("minimal") << QByteArray(R"({"installed":true,"healthState":"available"})") << true << -1
                                 << false;
        QTest::newRow("no health state") << QByteArray(R"({"installed":true})") << false << -1 << false;
        QTest::newRow("null installed") << QByteArray(R"({"installed":null,"healthState":"x"})") << false << -1
                                        << false;
        QTest::newRow("mistyped running")
            << QByteArray(R"({"installed":true,"healthState":"x","running":"yes"})") << false << -1 << false;
        QTest::newRow("mistyped job") << QByteArray(R"({"installed":true,"healthState":"x","activeJobs":[1]})") << false
                                      << -1 << false;
        QTest::newRow("fractional spool")
            << QByteArray(R"({"installed":true,"healthState":"x","spoolFrames":1.5})") << false << -1 << false;
        // Null in an optional member counts as absent, and an unknown member is ignored. Null in
        // installed, a required member, fails the decoding as shown above.
        QTest::newRow("null members are absent")
            << QByteArray(R"({"installed":true,"healthState":"x","running":null,"activeJobs":null,"extra":1})") << true
            << -1 << false;
        // Decoding keeps duplicates, so a, a, b has 3 entries.
        QTest::newRow("jobs") << QByteArray(R"({"installed":true,"healthState":"x","activeJobs":["a","a","b"]})")
                              << true << 3 << false;
        QTest::newRow("stall when available")
            << QByteArray(R"({"installed":true,"healthState":"available","deliveryStall":{"reason":"x"}})") << true
            << -1 << true;
        // A stall is kept just for an available service; with any other health state used here it
        // is dropped without failing the decoding.
        QTest::newRow("stall dropped when degraded")
            << QByteArray(R"({"installed":true,"healthState":"degraded","deliveryStall":{"reason":"x"}})") << true << -1
            << false;
        QTest::newRow("stall of a wrong type is dropped")
            << QByteArray(R"({"installed":true,"healthState":"available","deliveryStall":"stuck"})") << true << -1
            << false;
        QTest::newRow("empty output") << QByteArray() << false << -1 << false;
    }

    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(int, jobs);
        QFETCH(bool, stall);
        const auto status = DesktopWorkerServiceStatus::decode(json);
        QCOMPARE(status.has_value(), decodes);
        // For a rejected answer there is nothing further to look at, and reading the empty
        // optional would be undefined behaviour.
        if (!status)
            return;
        QCOMPARE(status->activeJobs ? int(status->activeJobs->size()) : -1, jobs);
        QCOMPARE(status->deliveryStall.has_value(), stall);
    }

    // Inside the stall a member of the wrong type is lost on its own: the text in seq and the
    // number in reason vanish, while attempts and since survive.
    void stallMembersAreReadOneByOne()
    {
        const auto status = DesktopWorkerServiceStatus::decode(
            R"({"installed":true,"healthState":"available","deliveryStall":{"seq":"x","since":"2026-03-01T11:55:00Z","attempts":3,"reason":7}})");
        QVERIFY(status && status->deliveryStall);
        QCOMPARE(status->deliveryStall->seq, std::nullopt);
        QCOMPARE(status->deliveryStall->attempts, 3);
        QCOMPARE(status->deliveryStall->reason, std::nullopt);
        QCOMPARE(status->deliveryStall->since, u"2026-03-01T11:55:00Z"_s);
    }

    // A null string leaves the member unset. A reason made up of white space reads the same as
    // none.
    void stallText_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("text");
        const QString base = u"Zelmor can't accept this computer's updates."_s;
        QTest::newRow("nothing known") << QString() << QString() << base;
        QTest::newRow("blank reason") << u" \n "_s << QString() << base;
        QTest::newRow("reason trimmed") << u"  quota \n"_s << QString()
                                        << u"Zelmor can't accept this computer's updates (quota)."_s;
        // Ages are cut down to whole units: 90 seconds is 1m, and the 25 hours below are 1d.
        QTest::newRow("90 seconds ago") << QString() << u"2026-03-01T11:58:30Z"_s << base + u" Stuck for 1m."_s;
        QTest::newRow("59 seconds ago") << QString() << u"2026-03-01T11:59:01Z"_s
                                        << base + u" Stuck for under a minute."_s;
        QTest::newRow("25 hours, fractional seconds")
            << QString() << u"2026-02-28T11:00:00.123456Z"_s << base + u" Stuck for 1d."_s;
        // Midnight at +01:00 is 23:00 UTC on the day before, 11 hours after the fixed time. An age
        // below zero reads like one below a minute.
        QTest::newRow("in the future") << QString() << u"2026-03-02T00:00:00+01:00"_s
                                       << base + u" Stuck for under a minute."_s;
        QTest::newRow("not a date") << QString() << u"yesterday"_s << base;
        // Without a zone the moment is ambiguous, so the duration is left out, just as for text
        // that is no date.
        QTest::newRow("no zone") << QString() << u"2026-03-01T11:00:00"_s << base;
    }

    void stallText()
    {
        QFETCH(QString, reason);
        QFETCH(QString, since);
        QFETCH(QString, text);
        DesktopWorkerDeliveryStall stall;
        // Tests for null rather than empty, so that the blank reason is really set and reaches the
        // trimming.
        if (!reason.isNull())
            stall.reason = reason;
        if (!since.isNull())
            stall.since = since;
        QCOMPARE(stall.statusText(statusNow), text);
    }

    // The values are tasks, terminals, previews, spooled frames and the stall. Counts of zero are
    // left out, and the noun follows the number.
    void summary_data()
    {
        QTest::addColumn<DesktopWorkerActivity>("activity");
        QTest::addColumn<QString>("summary");
        QTest::newRow("tasks and previews") << DesktopWorkerActivity { 1, 0, 2, 0, {} } << u"1 task, 2 previews"_s;
        QTest::newRow("tasks and a terminal") << DesktopWorkerActivity { 2, 1, 0, 0, {} } << u"2 tasks, 1 terminal"_s;
        QTest::newRow("queued frames") << DesktopWorkerActivity { 0, 0, 0, 1, {} } << u"1 queued frame"_s;
        // The presence of a stall, even one without details, turns queued frames into undelivered
        // updates.
        QTest::newRow("undelivered with a stall")
            << DesktopWorkerActivity { 0, 0, 0, 3, DesktopWorkerDeliveryStall {} } << u"3 undelivered updates"_s;
        QTest::newRow("nothing") << DesktopWorkerActivity {} << u"active work"_s;
    }

    void summary()
    {
        QFETCH(DesktopWorkerActivity, activity);
        QFETCH(QString, summary);
        QCOMPARE(activity.summary(), summary);
    }

    // With tasks the sentence says what the worker is running; with nothing but undelivered
    // updates it says what the worker has, and the stall's own text is placed before the warning
    // about quitting.
    void quitWarning()
    {
        QCOMPARE((DesktopWorkerActivity { 1, 0, 0, 0, {} }.quitWarningMessage(statusNow)),
            u"The background worker is running 1 task. Quitting now will stop the worker and interrupt this work."_s);
        DesktopWorkerDeliveryStall stall;
        stall.reason = u"quota"_s;
        QCOMPARE((DesktopWorkerActivity { 0, 0, 0, 2, stall }.quitWarningMessage(statusNow)),
            u"The background worker has 2 undelivered updates. Zelmor can't accept this computer's updates (quota). "
            "Quitting now will stop the worker and interrupt this work."_s);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(DesktopWorkerStatusTest)

} // namespace zelmor::test

#include "tst_DesktopWorkerStatus.moc"
