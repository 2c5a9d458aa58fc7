#pragma once

// The words with which the automation screens describe a schedule, a time
// zone, an automation's state and its runs, and the grouping of runs into
// occurrences (one per scheduled slot) for the run history.

#include "models/Automation.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>

namespace zelmor {

// Formats instants with one localized pattern in one time zone. Shared by
// every caller of the cache; `format` may be called from any thread.
class AutomationDateFormatter {
public:
    // `zoneId` unknown to the platform: the system's zone; `localeName` as QLocale names it ("en_US").
    AutomationDateFormatter(const QString& skeleton, const QString& zoneId, const QString& localeName);
    ~AutomationDateFormatter();
    AutomationDateFormatter(const AutomationDateFormatter&) = delete;
    AutomationDateFormatter& operator=(const AutomationDateFormatter&) = delete;

    // `msSinceEpoch` as this formatter's pattern reads it.
    QString format(qint64 msSinceEpoch) const;
    QString pattern() const { return m_pattern; }

private:
    struct Impl; // the locale library's formatter
    mutable QMutex m_mutex;
    QString m_pattern;
    std::unique_ptr<Impl> m_impl;
};

// One date formatter per template, zone and language, built on first use and
// kept for the life of the process (a handful of triples: no limit, no
// eviction). An unknown zone is keyed by the system zone it resolves to.
class AutomationFormatters {
public:
    static AutomationFormatters& shared();
    // `zoneId` none (or unknown): the system's zone.
    std::shared_ptr<const AutomationDateFormatter> formatter(
        const QString& skeleton, const std::optional<QString>& zoneId);

private:
    AutomationFormatters() = default;
    QMutex m_lock;
    QHash<QString, std::shared_ptr<const AutomationDateFormatter>> m_cache;
};

// A weekday's name in the user's locale (0 = Sunday), English when the
// locale has none; Monday for a number outside 0 … 6.
QString automationWeekdayName(qint64 day, QLocale::FormatType format);
QString automationCadenceText(AutomationScheduleKind kind, const QList<qint64>& days);
QString automationClockText(const QString& time);
QString automationScheduleText(AutomationScheduleKind kind, const QString& time, const QList<qint64>& days);
QString automationTimezoneText(const QString& zoneId);

// The state of an automation in words: its cadence and next start, or why it is paused.
QString statusText(const Automation& automation);
bool hasPausedReason(const Automation& automation);

// The runs of one scheduled slot.
struct AutomationOccurrence {
    qint64 scheduledFor = 0;
    AutomationRunTrigger trigger = AutomationRunTrigger::manual;
    QList<AutomationRun> runs; // in the order received
    QMap<AutomationRunStatus, qint64> counts; // statuses without runs have no entry

    bool operator==(const AutomationOccurrence&) const = default;

    // Newest slot first; the runs of a slot keep their order.
    static QList<AutomationOccurrence> grouped(const QList<AutomationRun>& runs);
    static AutomationOccurrence fromRuns(qint64 scheduledFor, const QList<AutomationRun>& runs);
    static bool isInProgress(const QMap<AutomationRunStatus, qint64>& counts);
    static QString summaryText(const QList<AutomationRun>& runs, const QMap<AutomationRunStatus, qint64>& counts);
    static QString headerText(const QString& zoneId, qint64 scheduledFor, const QList<AutomationRun>& runs,
        const QMap<AutomationRunStatus, qint64>& counts);
};

size_t qHash(const AutomationOccurrence& value, size_t seed = 0);

std::optional<QString> detailText(const AutomationRun& run);
QString skipText(const AutomationRun& run);

} // namespace zelmor
