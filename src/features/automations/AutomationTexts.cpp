/*
 * Turns schedules, time zones and run histories into the text the user reads. Times go through a
 * shared cache of ICU formatters: a text function names a skeleton and perhaps a zone, the cache
 * adds the resolved zone and the current locale to form a key, and the formatter it returns writes
 * the text under its own lock. Run histories are first grouped by scheduled time into occurrences
 * with a count per status, and the header and summary lines are worded from such runs and counts.
 */
#include "features/automations/AutomationTexts.h"

#include "features/automations/AutomationScheduleDraft.h"

#include <QDateTime>
#include <QLocale>
#include <QMutexLocker>
#include <QTimeZone>

#include <algorithm>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace zelmor {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    // QChar and UChar are both UTF-16 units, so the text is copied without conversion. The length
    // counts units, not characters.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    // The length is passed along because the ICU buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The locale's name as the locale library reads it ("en_US").
QString currentLocaleName()
{
    return QLocale().name();
}

// The zone a zone identifier names, or none when the platform does not know it.
std::optional<QTimeZone> knownZone(const QString& zoneId)
{
    if (zoneId.isEmpty())
        return std::nullopt;
    const QTimeZone zone(zoneId.toUtf8());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

// The zone a formatter for `zoneId` uses now: that zone when the platform
// knows it, else the system's current zone.
QString resolvedZoneId(const QString& zoneId)
{
    // An empty id counts as unknown, which is how a caller that gives no zone gets the system's.
    return knownZone(zoneId) ? zoneId : QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

const QString& joiner()
{
    static const QString text = QStringLiteral(" · ");
    return text;
}

// Day number (0 = Sunday) to Qt's (1 = Monday … 7 = Sunday).
int qtDay(qint64 day)
{
    return day == 0 ? 7 : static_cast<int>(day);
}

} // namespace

QString automationWeekdayName(qint64 day, QLocale::FormatType format)
{
    // A day out of range is named as Monday, which also keeps the index into the fallback tables
    // within bounds.
    if (day < 0 || day > 6)
        day = 1;
    static const char* const fallbackLong[]
        = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    static const char* const fallbackShort[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    // The locale's own name comes first; the English tables serve only when it has none.
    const QString name = QLocale().dayName(qtDay(day), format);
    if (!name.isEmpty())
        return name;
    return QString::fromLatin1(format == QLocale::LongFormat ? fallbackLong[day] : fallbackShort[day]);
}

// Holds the ICU formatter. The pointer stays null when the formatter cannot be built, and
// AutomationDateFormatter::format checks for that on each call.
struct AutomationDateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

AutomationDateFormatter::AutomationDateFormatter(
    const QString& skeleton, const QString& zoneId, const QString& localeName)
    : m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // A skeleton lists the wanted fields, and the generator arranges them in a pattern with the
    // locale's order and hour cycle. The skeleton itself is the starting value, so there is still
    // a pattern to build from when the generator fails.
    icu::UnicodeString pattern = toIcu(skeleton);
    if (U_SUCCESS(status) && generator) {
        UErrorCode patternStatus = U_ZERO_ERROR;
        const icu::UnicodeString best = generator->getBestPattern(toIcu(skeleton), patternStatus);
        if (U_SUCCESS(patternStatus))
            pattern = best;
    }
    m_pattern = fromIcu(pattern);
    UErrorCode formatStatus = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, formatStatus);
    // Returning here leaves the ICU formatter null while m_pattern is already set.
    if (U_FAILURE(formatStatus))
        return;
    // The formatter takes ownership of the zone, so the pointer from createTimeZone must not be
    // deleted here. The zone is fixed from now on, which is why the cache has it in its key.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(resolvedZoneId(zoneId))));
    m_impl->format = std::move(format);
}

// Defined where Impl is complete, since destroying the owned Impl needs its full definition.
AutomationDateFormatter::~AutomationDateFormatter() = default;

QString AutomationDateFormatter::format(qint64 msSinceEpoch) const
{
    // An ICU SimpleDateFormat must not be used by two threads at once, and the cache gives the
    // same formatter to callers with the same key, so their calls take turns.
    const QMutexLocker locker(&m_mutex);
    // Without an ICU formatter Qt writes the time in ISO form and local time, so neither the
    // skeleton nor the zone has an effect.
    if (!m_impl->format)
        return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(Qt::ISODate);
    icu::UnicodeString text;
    m_impl->format->format(static_cast<UDate>(msSinceEpoch), text);
    return fromIcu(text);
}

AutomationFormatters& AutomationFormatters::shared()
{
    static AutomationFormatters instance;
    return instance;
}

std::shared_ptr<const AutomationDateFormatter> AutomationFormatters::formatter(
    const QString& skeleton, const std::optional<QString>& zoneId)
{
    // Keyed by the zone and the language the formatter is built with, so an
    // unknown zone follows the system's zone and every formatter the user's
    // language, as they are now.
    const QString zone = resolvedZoneId(zoneId.value_or(QString()));
    const QString localeName = currentLocaleName();
    const QString key = skeleton + QLatin1Char('|') + zone + QLatin1Char('|') + localeName;
    // Held from the lookup to the insert, so two threads that ask for the same new key cannot both
    // build a formatter.
    const QMutexLocker locker(&m_lock);
    if (const auto found = m_cache.constFind(key); found != m_cache.constEnd())
        return *found;
    auto made = std::make_shared<const AutomationDateFormatter>(skeleton, zone, localeName);
    m_cache.insert(key, made);
    return made;
}

QString automationCadenceText(AutomationScheduleKind kind, const QList<qint64>& days)
{
    switch (kind) {
    case AutomationScheduleKind::hourly:
        return QStringLiteral("Hourly");
    case AutomationScheduleKind::daily:
        return QStringLiteral("Daily");
    case AutomationScheduleKind::weekly:
        break;
    }
    static const qint64 order[] = { 1, 2, 3, 4, 5, 6, 0 };
    QList<qint64> picked;
    // Walking the week from Monday with Sunday last makes the order of `days` irrelevant and drops
    // repeats and unknown numbers. The comparisons below rely on that order: a weekend comes out
    // as 6, 0. Days 5, 1, 3 match no special set and read "Mon, Wed, Fri" in English.
    for (qint64 day : order) {
        if (days.contains(day))
            picked.append(day);
    }
    if (picked.isEmpty())
        return QStringLiteral("Weekly");
    if (picked.size() == 7)
        return QStringLiteral("Every day");
    if (picked == automationWeekdays())
        return QStringLiteral("Weekdays");
    if (picked == QList<qint64> { 6, 0 })
        return QStringLiteral("Weekends");
    if (picked.size() == 1)
        return automationWeekdayName(picked.front(), QLocale::LongFormat) + QLatin1Char('s');
    QStringList names;
    for (qint64 day : picked)
        names.append(automationWeekdayName(day, QLocale::ShortFormat));
    return names.join(QStringLiteral(", "));
}

QString automationClockText(const QString& time)
{
    QList<qint64> values;
    // Unreadable pieces become 0 and missing ones read as 0 below, so "9" is taken as nine
    // o'clock. Pieces after the second are ignored.
    for (const QString& piece : time.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        values.append(parseAutomationInteger(piece).value_or(0));
    const qint64 hour = values.value(0, 0);
    const qint64 minute = values.value(1, 0);
    if (std::abs(hour) > 1'000'000 || std::abs(minute) > 1'000'000)
        return time;
    // Out-of-range values roll over into the neighbouring day, as a lenient calendar does.
    const QDateTime midnight(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::systemTimeZone());
    // "25:90" is 90000 + 5400 = 95400 seconds, or 26 and a half hours after midnight, and shows as
    // 02:30.
    const QDateTime date = midnight.addSecs(hour * 3600 + minute * 60);
    if (!date.isValid())
        return time;
    // No zone is passed, so the formatter uses the system's, the same one that midnight was built
    // in. If the two differed, the hour shown would shift.
    return AutomationFormatters::shared()
        .formatter(QStringLiteral("jmm"), std::nullopt)
        ->format(date.toMSecsSinceEpoch());
}

QString automationScheduleText(AutomationScheduleKind kind, const QString& time, const QList<qint64>& days)
{
    if (kind == AutomationScheduleKind::hourly) {
        // The hour in front is ignored: "00:15" gives "Hourly · :15".
        const QString minute = time.right(2);
        if (minute == QStringLiteral("00"))
            return QStringLiteral("Hourly") + joiner() + QStringLiteral("on the hour");
        return QStringLiteral("Hourly") + joiner() + QLatin1Char(':') + minute;
    }
    return automationCadenceText(kind, days) + joiner() + automationClockText(time);
}

QString automationTimezoneText(const QString& zoneId)
{
    if (!knownZone(zoneId))
        return zoneId;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(zoneId)));
    QString name;
    // For an id it does not recognise, ICU returns its unknown zone and not null, so a null check
    // alone would let a meaningless name through to the text. The Qt abbreviation below then fills
    // in.
    if (zone && *zone != icu::TimeZone::getUnknown()) {
        icu::UnicodeString display;
        // The false asks for the standard-time name, so this name does not change with daylight
        // saving.
        zone->getDisplayName(
            false, icu::TimeZone::SHORT, icu::Locale(currentLocaleName().toLatin1().constData()), display);
        name = fromIcu(display);
    }
    if (name.isEmpty()) {
        const QTimeZone qtZone(zoneId.toUtf8());
        name = qtZone.abbreviation(QDateTime::currentDateTimeUtc());
    }
    // When the name equals the id, brackets would only repeat it, so "UTC" does not become "UTC
    // (UTC)".
    if (name.isEmpty() || name == zoneId)
        return zoneId;
    return name + QStringLiteral(" (") + zoneId + QLatin1Char(')');
}

QString statusText(const Automation& automation)
{
    if (automation.enabled) {
        QString text = automationCadenceText(automation.schedule.kind, automation.schedule.daysOfWeek);
        if (automation.nextRunAt) {
            // The next run is formatted in the schedule's own zone, so its hour fits the time set
            // there and not the viewer's clock. An unknown zone falls back to the system's.
            text += joiner() + QStringLiteral("next ")
                + AutomationFormatters::shared()
                      .formatter(QStringLiteral("EEEjmm"), automation.schedule.timezone)
                      ->format(*automation.nextRunAt);
        }
        return text;
    }
    const QString reason = automation.pausedReason.value_or(QString()).trimmed();
    return reason.isEmpty() ? QStringLiteral("Paused") : reason;
}

bool hasPausedReason(const Automation& automation)
{
    // Uses the same test as the paused branch of statusText, so it is true exactly when that
    // function returns the stored reason and not its default word.
    return !automation.enabled && !automation.pausedReason.value_or(QString()).trimmed().isEmpty();
}

QList<AutomationOccurrence> AutomationOccurrence::grouped(const QList<AutomationRun>& runs)
{
    QList<qint64> slotTimes;
    QHash<qint64, QList<AutomationRun>> bySlot;
    // A hash has no dependable order, so the distinct times are collected in a list and sorted
    // newest first. Runs inside a slot keep their incoming order. Runs at 100, 200, 100 give slot
    // 200 with one run, then slot 100 with two.
    for (const AutomationRun& run : runs) {
        if (!bySlot.contains(run.scheduledFor))
            slotTimes.append(run.scheduledFor);
        bySlot[run.scheduledFor].append(run);
    }
    std::sort(slotTimes.begin(), slotTimes.end(), std::greater<qint64>());
    QList<AutomationOccurrence> occurrences;
    occurrences.reserve(slotTimes.size());
    for (qint64 slot : slotTimes)
        occurrences.append(fromRuns(slot, bySlot.value(slot)));
    return occurrences;
}

AutomationOccurrence AutomationOccurrence::fromRuns(qint64 scheduledFor, const QList<AutomationRun>& runs)
{
    AutomationOccurrence occurrence;
    occurrence.scheduledFor = scheduledFor;
    occurrence.runs = runs;
    for (const AutomationRun& run : runs) {
        occurrence.counts[run.status] += 1;
        // One scheduled run is enough to mark the whole occurrence as scheduled; without one, the
        // member keeps its initial value.
        if (run.trigger == AutomationRunTrigger::scheduled)
            occurrence.trigger = AutomationRunTrigger::scheduled;
    }
    return occurrence;
}

bool AutomationOccurrence::isInProgress(const QMap<AutomationRunStatus, qint64>& counts)
{
    return counts.value(AutomationRunStatus::queued, 0) > 0 || counts.value(AutomationRunStatus::running, 0) > 0;
}

QString AutomationOccurrence::summaryText(
    const QList<AutomationRun>& runs, const QMap<AutomationRunStatus, qint64>& counts)
{
    const qsizetype n = runs.size();
    QString text = QString::number(n) + (n == 1 ? QStringLiteral(" repository") : QStringLiteral(" repositories"));
    // The order of this table, and not the key order of the map, decides the order of the words;
    // statuses with no runs are left out. Two succeeded runs and a failed one read "3 repositories
    // · 2 completed, 1 failed".
    static const std::pair<AutomationRunStatus, const char*> words[] = {
        { AutomationRunStatus::succeeded, "completed" },
        { AutomationRunStatus::failed, "failed" },
        { AutomationRunStatus::running, "running" },
        { AutomationRunStatus::queued, "queued" },
        { AutomationRunStatus::skipped, "skipped" },
    };
    QStringList parts;
    for (const auto& [status, word] : words) {
        const qint64 count = counts.value(status, 0);
        if (count > 0)
            parts.append(QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(word));
    }
    if (!parts.isEmpty())
        text += joiner() + parts.join(QStringLiteral(", "));
    return text;
}

QString AutomationOccurrence::headerText(const QString& zoneId, qint64 scheduledFor, const QList<AutomationRun>& runs,
    const QMap<AutomationRunStatus, qint64>& counts)
{
    return AutomationFormatters::shared().formatter(QStringLiteral("EEEjmm"), zoneId)->format(scheduledFor) + joiner()
        + summaryText(runs, counts);
}

size_t qHash(const AutomationOccurrence& value, size_t seed)
{
    size_t hash = qHashMulti(seed, value.scheduledFor, static_cast<int>(value.trigger));
    // Each step seeds the next with the hash so far, so the order of the runs matters. The counts
    // come out of the map in key order, so the order in which they were filled does not.
    for (const AutomationRun& run : value.runs)
        hash = qHash(run, hash);
    for (auto it = value.counts.cbegin(); it != value.counts.cend(); ++it)
        hash = qHashMulti(hash, static_cast<int>(it.key()), it.value());
    return hash;
}

std::optional<QString> detailText(const AutomationRun& run)
{
    // A skipped run is given a text even without an error. For other statuses a blank error counts
    // as none, and a real one is returned untrimmed.
    if (run.status == AutomationRunStatus::skipped)
        return skipText(run);
    if (run.error && !run.error->trimmed().isEmpty())
        return *run.error;
    return std::nullopt;
}

QString skipText(const AutomationRun& run)
{
    static const QString fixed = QStringLiteral("Skipped — the previous run was still going.");
    const QString reason = run.error.value_or(QString()).trimmed();
    // The fixed sentence is returned early because it contains spaces and would otherwise gain a
    // second "Skipped — " in front.
    if (reason == fixed)
        return fixed;
    // A reason with a space is treated as a phrase and joined with its first letter lowered:
    // "Repository is archived" gives "Skipped — repository is archived". A single word or an empty
    // reason gives the fixed sentence.
    if (reason.contains(QLatin1Char(' ')))
        return QStringLiteral("Skipped — ") + reason.left(1).toLower() + reason.mid(1);
    return fixed;
}

} // namespace zelmor
