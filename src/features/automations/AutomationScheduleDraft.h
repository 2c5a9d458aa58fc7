#pragma once

// The editable form of an automation's schedule, and the templates a new
// automation may start from. The draft keeps the clock time of daily and
// weekly runs beside the minute of hourly runs, so changing the kind loses
// neither.

#include "models/Automation.h"

#include <QList>
#include <QString>

namespace zelmor {

// Monday to Friday: the days of a new weekly schedule and the fallback of an
// empty day list.
const QList<qint64>& automationWeekdays();

struct AutomationScheduleDraft {
    AutomationScheduleKind kind = AutomationScheduleKind::weekly;
    QString clockTime = QStringLiteral("09:00"); // "HH:mm", daily and weekly
    QString hourlyMinute = QStringLiteral("00"); // "mm", hourly
    QList<qint64> daysOfWeek; // 0 = Sunday … 6 = Saturday; sorted, unique, never empty
    QString timezone;

    bool operator==(const AutomationScheduleDraft&) const = default;
    friend size_t qHash(const AutomationScheduleDraft& value, size_t seed = 0)
    {
        return qHashMulti(
            seed, static_cast<int>(value.kind), value.clockTime, value.hourlyMinute, value.daysOfWeek, value.timezone);
    }

    static AutomationScheduleDraft defaultDraft();
    static AutomationScheduleDraft forStarter(const struct AutomationStarter& starter);
    static AutomationScheduleDraft fromSchedule(const AutomationSchedule& schedule);

    AutomationSchedule toSchedule() const;
    int clockHour() const;
    int clockMinute() const;
    void toggleDay(qint64 day);
    bool isValid() const;

    static bool isValidHourlyMinute(const QString& text);
    static bool isValidClockTime(const QString& text);
    static QList<qint64> normalizedDays(const QList<qint64>& days);
    static QString defaultTimezone();
};

struct AutomationStarter {
    QString name;
    QString prompt;
    AutomationScheduleKind kind = AutomationScheduleKind::weekly;
    QList<qint64> daysOfWeek;

    bool operator==(const AutomationStarter&) const = default;
    friend size_t qHash(const AutomationStarter& value, size_t seed = 0)
    {
        return qHashMulti(seed, value.name, value.prompt, static_cast<int>(value.kind), value.daysOfWeek);
    }

    // The three templates a new automation may start from, in the order shown.
    static const QList<AutomationStarter>& all();
};

// A text that is an optional sign and decimal digits only, within 64 bits.
std::optional<qint64> parseAutomationInteger(const QString& text);

} // namespace zelmor
