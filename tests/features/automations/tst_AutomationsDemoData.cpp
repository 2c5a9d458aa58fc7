// The next start of a schedule, and the demo's automations whose next run
// follows their schedule from the app's clock.

#include "AutomationMetaTypes.h"
#include "TestRegistry.h"
#include "features/automations/AutomationTexts.h"
#include "features/automations/AutomationsDemoData.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace zelmor;

namespace {

// Builds instants from UTC fields, so the expected numbers do not depend on the zone of the
// machine.
qint64 utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch();
}

} // namespace

// The functions under test receive the current time as an argument, so results do not depend on
// the day the tests run. TZ is left alone, because each schedule names its own zone.
class TestAutomationsDemoData : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void nextScheduledRun_data()
    {
        QTest::addColumn<AutomationScheduleKind>("kind");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QList<qint64>>("days");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<qint64>("next");
        // 17 December 2026 is a Thursday.
        const qint64 thursday = utc(2026, 12, 17, 4, 2);
        const QList<qint64> weekdays { 1, 2, 3, 4, 5 };
        QTest::newRow("weekly: the coming Monday") << AutomationScheduleKind::weekly << "09:00" << QList<qint64> { 1 }
                                                   << "UTC" << thursday << utc(2026, 12, 21, 9, 0);
        QTest::newRow("weekly: later the same day")
            << AutomationScheduleKind::weekly << "09:00" << weekdays << "UTC" << thursday << utc(2026, 12, 17, 9, 0);
        QTest::newRow("weekly: over the weekend") << AutomationScheduleKind::weekly << "09:00" << weekdays << "UTC"
                                                  << utc(2026, 12, 18, 10, 0) << utc(2026, 12, 21, 9, 0);
        // The next start must be strictly later than the given instant. Otherwise a run firing
        // exactly on time would be scheduled again for the same moment.
        QTest::newRow("weekly: at the start itself, the week after")
            << AutomationScheduleKind::weekly << "09:00" << QList<qint64> { 1 } << "UTC" << utc(2026, 12, 21, 9, 0)
            << utc(2026, 12, 28, 9, 0);
        QTest::newRow("weekly: Sunday is day 0") << AutomationScheduleKind::weekly << "18:30" << QList<qint64> { 0 }
                                                 << "UTC" << thursday << utc(2026, 12, 20, 18, 30);
        QTest::newRow("weekly: over the year's end") << AutomationScheduleKind::weekly << "09:00" << QList<qint64> { 5 }
                                                     << "UTC" << utc(2026, 12, 31, 12, 0) << utc(2027, 1, 1, 9, 0);
        // In New York it is Wednesday 23:02, three hours past that day's 20:00 start, which was
        // 01:00 UTC on Thursday. The next one is therefore a full week after that instant.
        QTest::newRow("weekly: the day in the schedule's zone")
            << AutomationScheduleKind::weekly << "20:00" << QList<qint64> { 3 } << "America/New_York" << thursday
            << utc(2026, 12, 17, 1, 0) + 7 * 86'400'000;
        // The list holds only Monday, yet Friday is expected: daily schedules ignore their days.
        QTest::newRow("daily: tomorrow when today's has passed")
            << AutomationScheduleKind::daily << "03:00" << QList<qint64> { 1 } << "UTC" << thursday
            << utc(2026, 12, 18, 3, 0);
        QTest::newRow("daily: in the schedule's zone") << AutomationScheduleKind::daily << "09:00" << weekdays
                                                       << "America/New_York" << thursday << utc(2026, 12, 17, 14, 0);
        QTest::newRow("hourly: this hour")
            << AutomationScheduleKind::hourly << "00:30" << weekdays << "UTC" << thursday << utc(2026, 12, 17, 4, 30);
        QTest::newRow("hourly: on the hour, the next one")
            << AutomationScheduleKind::hourly << "00:00" << weekdays << "UTC" << utc(2026, 12, 17, 4, 0)
            << utc(2026, 12, 17, 5, 0);
        // At 04:02 UTC it is 09:32 in Kolkata, so the next quarter past is 10:15 there, or 04:45
        // UTC. Taking the minute in UTC would give 04:15.
        QTest::newRow("hourly: a half-hour zone") << AutomationScheduleKind::hourly << "00:15" << weekdays
                                                  << "Asia/Kolkata" << thursday << utc(2026, 12, 17, 4, 45);
        // The start instant is 10:00 in Berlin, past that day's run. Clocks go forward overnight,
        // so 09:00 the next day is 07:00 UTC, and adding 24 hours to the previous 08:00 UTC start
        // would be an hour late.
        QTest::newRow("daily: across the spring change of clocks")
            << AutomationScheduleKind::daily << "09:00" << weekdays << "Europe/Berlin" << utc(2027, 3, 27, 9, 0)
            << utc(2027, 3, 28, 7, 0);
    }
    void nextScheduledRun()
    {
        QFETCH(AutomationScheduleKind, kind);
        QFETCH(QString, time);
        QFETCH(QList<qint64>, days);
        QFETCH(QString, zone);
        QFETCH(qint64, after);
        QFETCH(qint64, next);
        // Qualified because the slot of the same name hides the free function here.
        QCOMPARE(zelmor::nextScheduledRun(AutomationSchedule { kind, time, days, zone }, after), next);
    }

    void demoNextRunsFollowTheirSchedules_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::newRow("a Thursday") << utc(2026, 12, 17, 4, 2);
        QTest::newRow("a Monday before nine") << utc(2026, 12, 21, 8, 59);
        QTest::newRow("a Monday after nine") << utc(2026, 12, 21, 9, 1);
        QTest::newRow("a Saturday") << utc(2027, 6, 5, 23, 59);
    }
    void demoNextRunsFollowTheirSchedules()
    {
        QFETCH(qint64, now);
        int enabled = 0;
        for (const Automation& automation : demoAutomations(QStringLiteral("org-demo"), now)) {
            if (!automation.enabled) {
                // A disabled automation must carry no next run at all.
                QVERIFY(!automation.nextRunAt);
                continue;
            }
            ++enabled;
            QVERIFY(automation.nextRunAt);
            // Ahead of the clock, within a week, on one of the schedule's days at its time.
            QVERIFY(*automation.nextRunAt > now);
            QVERIFY(*automation.nextRunAt <= now + 7 * 86'400'000);
            // Converted to the schedule's own zone, since the day and time checked below are meant
            // there.
            const QDateTime next = QDateTime::fromMSecsSinceEpoch(
                *automation.nextRunAt, QTimeZone(automation.schedule.timezone.toUtf8()));
            // Qt numbers Monday to Sunday as 1 to 7, while schedules use 0 for Sunday; the
            // remainder turns 7 into 0 and leaves the others alone.
            QVERIFY2(automation.schedule.daysOfWeek.contains(next.date().dayOfWeek() % 7),
                qPrintable(next.toString(Qt::ISODate)));
            // Holds for daily and weekly schedules only. An enabled hourly demo automation would
            // store 00 as its hour and fail here.
            QCOMPARE(next.time().toString(QStringLiteral("HH:mm")), automation.schedule.time);
        }
        // Keeps the loop from passing without having checked anything, and must change when an
        // enabled automation is added to the demo.
        QCOMPARE(enabled, 2);
        // What the list says agrees with itself: Mondays, next a Monday.
        const Automation first = demoAutomations(QStringLiteral("org-demo"), now).first();
        // The first demo automation has to stay an enabled one that runs on Mondays alone. The
        // time after the day is left open.
        QVERIFY2(statusText(first).startsWith(QStringLiteral("Mondays · next Mon ")), qPrintable(statusText(first)));
    }
};

ZELMOR_REGISTER_TEST(TestAutomationsDemoData)
#include "tst_AutomationsDemoData.moc"
