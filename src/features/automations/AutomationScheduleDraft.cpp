/*
 * Converts schedules between their stored form and the editable draft, parses and checks the time
 * texts, and supplies the starter templates. A draft begins from defaults, a starter or an
 * existing schedule, is edited, and is turned back by toSchedule, which folds its two time texts
 * into the one that a schedule holds. Day lists from starters and schedules pass through
 * normalizedDays, which keeps them sorted, unique and filled. Numbers in time texts are read by
 * parseAutomationInteger.
 */
#include "features/automations/AutomationScheduleDraft.h"

#include <QTimeZone>

#include <algorithm>

namespace zelmor {

const QList<qint64>& automationWeekdays()
{
    static const QList<qint64> days { 1, 2, 3, 4, 5 };
    return days;
}

std::optional<qint64> parseAutomationInteger(const QString& text)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        start = 1;
    // Catches the empty text as well as a sign with no digits after it.
    if (start == text.size())
        return std::nullopt;
    // The characters are checked before the conversion because toLongLong ignores surrounding
    // whitespace, so " 7" would otherwise be accepted.
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // QString::toLongLong accepts a leading "+" and "-" and reports overflow.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

AutomationScheduleDraft AutomationScheduleDraft::defaultDraft()
{
    AutomationScheduleDraft draft;
    draft.daysOfWeek = automationWeekdays();
    draft.timezone = defaultTimezone();
    return draft;
}

AutomationScheduleDraft AutomationScheduleDraft::forStarter(const AutomationStarter& starter)
{
    AutomationScheduleDraft draft;
    draft.kind = starter.kind;
    // A starter without days gets Monday to Friday. The time texts keep their member defaults,
    // "09:00" and "00".
    draft.daysOfWeek = normalizedDays(starter.daysOfWeek);
    draft.timezone = defaultTimezone();
    return draft;
}

AutomationScheduleDraft AutomationScheduleDraft::fromSchedule(const AutomationSchedule& schedule)
{
    AutomationScheduleDraft draft;
    draft.kind = schedule.kind;
    // An hourly schedule has no clock time to offer, so 09:00 stands ready in case the kind is
    // changed. A daily "14:30" fills both texts: clockTime "14:30" and hourlyMinute "30".
    draft.clockTime = schedule.kind == AutomationScheduleKind::hourly ? QStringLiteral("09:00") : schedule.time;
    draft.hourlyMinute = schedule.time.size() < 2 ? schedule.time : schedule.time.right(2);
    draft.daysOfWeek = normalizedDays(schedule.daysOfWeek);
    const QTimeZone zone(schedule.timezone.toUtf8());
    // An unknown zone is replaced in the draft, so toSchedule writes the default zone and not the
    // unknown id.
    draft.timezone = zone.isValid() ? schedule.timezone : defaultTimezone();
    return draft;
}

AutomationSchedule AutomationScheduleDraft::toSchedule() const
{
    AutomationSchedule schedule;
    schedule.kind = kind;
    // The minute "15" is stored as "00:15", and fromSchedule gets it back from the last two
    // characters.
    schedule.time = kind == AutomationScheduleKind::hourly ? QStringLiteral("00:") + hourlyMinute : clockTime;
    schedule.daysOfWeek = daysOfWeek;
    schedule.timezone = timezone;
    return schedule;
}

int AutomationScheduleDraft::clockHour() const
{
    if (clockTime.isEmpty())
        return 9;
    const std::optional<qint64> hour = parseAutomationInteger(clockTime.left(2));
    // The fallback of 9, like the 0 in clockMinute, matches the default "09:00". At most two
    // characters are parsed, so the cast to int loses nothing.
    return hour ? static_cast<int>(*hour) : 9;
}

int AutomationScheduleDraft::clockMinute() const
{
    if (clockTime.isEmpty())
        return 0;
    const std::optional<qint64> minute = parseAutomationInteger(clockTime.right(2));
    return minute ? static_cast<int>(*minute) : 0;
}

void AutomationScheduleDraft::toggleDay(qint64 day)
{
    if (day < 0 || day > 6)
        return;
    if (daysOfWeek.contains(day)) {
        // The last day cannot be switched off, which keeps the list from becoming empty.
        if (daysOfWeek.size() == 1)
            return;
        daysOfWeek.removeAll(day);
        return;
    }
    daysOfWeek.append(day);
    // The new day was added at the end, so the order must be restored: adding 3 to 1, 5 gives 1,
    // 3, 5. Removal leaves the order intact and needs no such step.
    daysOfWeek = normalizedDays(daysOfWeek);
}

bool AutomationScheduleDraft::isValid() const
{
    // Only the text that the current kind uses is checked; the other one cannot make the draft
    // invalid.
    return kind == AutomationScheduleKind::hourly ? isValidHourlyMinute(hourlyMinute) : isValidClockTime(clockTime);
}

bool AutomationScheduleDraft::isValidHourlyMinute(const QString& text)
{
    if (text.size() != 2)
        return false;
    const std::optional<qint64> value = parseAutomationInteger(text);
    return value && *value >= 0 && *value <= 59;
}

bool AutomationScheduleDraft::isValidClockTime(const QString& text)
{
    if (text.size() != 5)
        return false;
    const QStringList pieces = text.split(QLatin1Char(':'));
    // The length alone would let "1:234" through; the piece sizes fix the colon in the middle.
    if (pieces.size() != 2 || pieces[0].size() != 2 || pieces[1].size() != 2)
        return false;
    const std::optional<qint64> hour = parseAutomationInteger(pieces[0]);
    const std::optional<qint64> minute = parseAutomationInteger(pieces[1]);
    return hour && minute && *hour >= 0 && *hour <= 23 && *minute >= 0 && *minute <= 59;
}

QList<qint64> AutomationScheduleDraft::normalizedDays(const QList<qint64>& days)
{
    QList<qint64> result;
    for (qint64 day : days) {
        // Repeats and days outside 0 to 6 are dropped, so 5, 1, 9, 1 ends as 1, 5. If nothing
        // remains, the weekdays take its place.
        if (day >= 0 && day <= 6 && !result.contains(day))
            result.append(day);
    }
    std::sort(result.begin(), result.end());
    return result.isEmpty() ? automationWeekdays() : result;
}

QString AutomationScheduleDraft::defaultTimezone()
{
    const QString identifier = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // A bare offset such as "+02:00" is not used as a zone name and gives UTC, as does an empty or
    // unknown id below.
    if (identifier.startsWith(QLatin1Char('+')) || identifier.startsWith(QLatin1Char('-')))
        return QStringLiteral("UTC");
    if (identifier.isEmpty() || !QTimeZone(identifier.toUtf8()).isValid())
        return QStringLiteral("UTC");
    return identifier;
}

const QList<AutomationStarter>& AutomationStarter::all()
{
    // Built on first use. The second entry calls automationWeekdays, whose own local static makes
    // this independent of initialization order.
    static const QList<AutomationStarter> starters {
        { QStringLiteral("Dependency check"),
            QStringLiteral("Review dependencies for safe updates. Apply low-risk updates, run the relevant tests, and "
                           "summarize anything that needs a human decision."),
            AutomationScheduleKind::weekly, { 1 } },
        { QStringLiteral("Test health"),
            QStringLiteral("Run the test suite, investigate failures or flaky tests, and make focused fixes where the "
                           "cause is clear."),
            AutomationScheduleKind::weekly, automationWeekdays() },
        { QStringLiteral("Weekly code review"),
            QStringLiteral("Review recent changes on the default branch for bugs, weak error handling, and missing "
                           "tests. Fix clear issues and leave a concise summary."),
            AutomationScheduleKind::weekly, { 1 } },
    };
    return starters;
}

} // namespace zelmor
