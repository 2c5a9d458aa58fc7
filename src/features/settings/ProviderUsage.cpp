/*
 * Turns the usage reports that workers carry for their providers into sorted groups, short texts,
 * bar fills and tones, and card positions. providerUsageGroups builds the entries that
 * labeledWindows and peakFraction then read, and the time texts take the current time as a
 * millisecond argument. UsageRefreshState follows one refresh at a time: a click remembers the
 * report's time, and a different time, a failure or a reply on demo data ends the wait.
 */
#include "features/settings/ProviderUsage.h"

#include <QCollator>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zelmor {

namespace {

bool hasWindow(const ProviderAccountUsage& usage)
{
    return usage.session || usage.weekly || (usage.scoped && !usage.scoped->isEmpty());
}

// Locale-aware and case-insensitive; negative when `a` comes first.
int compareNames(const QString& a, const QString& b)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b);
}

// Rounded to the nearest integer, halves away from zero, held within 64 bits.
qint64 roundedHalfAway(double value)
{
    const double rounded = std::round(value);
    if (!std::isfinite(rounded))
        return rounded < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    // Casting a double outside the 64-bit range is undefined, so values are stopped at 9.2e18,
    // just under 2^63. NaN was caught above and ends as the maximum, since it is not less than 0.
    if (rounded >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}

QString clockText(const QTime& time)
{
    const int hour = time.hour();
    const int minute = time.minute();
    // Midnight gives "12am", 12:00 "12pm" and 13:05 "1:05pm"; full hours show no minutes.
    QString text = QString::number(hour % 12 == 0 ? 12 : hour % 12);
    if (minute != 0) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, ":%02d", minute);
        text += QLatin1String(buffer);
    }
    return text + (hour < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

} // namespace

QList<ProviderUsageEntry::LabeledWindow> ProviderUsageEntry::labeledWindows() const
{
    QList<LabeledWindow> windows { { QStringLiteral("Session"), usage.session },
        { QStringLiteral("Weekly"), usage.weekly } };
    for (const ProviderScopedUsageWindow& scoped : usage.scoped.value_or(QList<ProviderScopedUsageWindow> {})) {
        // A window of a day (1440 minutes) or longer gets the suffix: 10080 minutes turns "X" into
        // "X weekly", while 300 minutes or no length leaves "X".
        const bool weeklyWindow = scoped.windowMinutes && *scoped.windowMinutes >= 1440;
        windows.append({ weeklyWindow ? scoped.label + QStringLiteral(" weekly") : scoped.label,
            ProviderUsageWindow { scoped.usedFraction, scoped.resetsAt, scoped.windowMinutes } });
    }
    return windows;
}

double ProviderUsageEntry::peakFraction() const
{
    const std::optional<ProviderUsageWindow> peak = usage.peakWindow();
    return peak ? peak->usedFraction : 0;
}

double ProviderUsageWorkerGroup::peakFraction() const
{
    double peak = 0;
    bool any = false;
    for (const ProviderUsageEntry& entry : entries) {
        const double fraction = entry.peakFraction();
        if (!any || fraction > peak)
            peak = fraction;
        any = true;
    }
    return peak;
}

QList<ProviderUsageWorkerGroup> providerUsageGroups(const QList<WorkerInfo>& workers)
{
    QList<ProviderUsageWorkerGroup> groups;
    for (const WorkerInfo& worker : workers) {
        // A worker must be online and report usageRefresh itself; a missing flag counts as no.
        // Other workers are still listed with the usage they carry, only without a refresh.
        const bool canRefresh = worker.status == WorkerStatus::online && worker.capabilities
            && worker.capabilities->usageRefresh.value_or(false);
        QList<ProviderUsageEntry> entries;
        if (worker.capabilities) {
            for (const ProviderStatusInfo& provider : worker.capabilities->providers) {
                if (!provider.usage || !hasWindow(*provider.usage))
                    continue;
                entries.append(
                    { worker.id, worker.name, provider.providerId, provider.displayName, *provider.usage, canRefresh });
            }
        }
        if (entries.isEmpty())
            continue;
        std::stable_sort(entries.begin(), entries.end(), [](const ProviderUsageEntry& a, const ProviderUsageEntry& b) {
            const int order = compareNames(a.providerName, b.providerName);
            if (order != 0)
                return order < 0;
            return a.providerId.rawValue < b.providerId.rawValue;
        });
        groups.append({ worker.id, worker.name, canRefresh, entries });
    }
    std::stable_sort(
        groups.begin(), groups.end(), [](const ProviderUsageWorkerGroup& a, const ProviderUsageWorkerGroup& b) {
            // The group with the highest single fraction comes first: peaks of 0.4 and 0.9 put the
            // second ahead. Name and then id settle ties, so the order does not hang on how the
            // workers arrived.
            const double peakA = a.peakFraction();
            const double peakB = b.peakFraction();
            if (peakA != peakB)
                return peakA > peakB;
            const int order = compareNames(a.workerName, b.workerName);
            if (order != 0)
                return order < 0;
            return a.workerId < b.workerId;
        });
    return groups;
}

QString usagePercentText(double usedFraction)
{
    const double percent = usedFraction * 100;
    // 0.004 gives "<1%" instead of a rounded "0%". Further on, 0.125 rounds up to "13%", and 1.2
    // is not capped and gives "120%".
    if (percent > 0 && percent < 1)
        return QStringLiteral("<1%");
    return QString::number(roundedHalfAway(percent)) + QLatin1Char('%');
}

std::optional<QString> usageResetText(std::optional<qint64> resetsAt, qint64 nowMilliseconds, const QTimeZone& zone)
{
    if (!resetsAt)
        return std::nullopt;
    // Subtracted as doubles, because the difference of two extreme 64-bit times could overflow.
    const double distance = static_cast<double>(*resetsAt) - static_cast<double>(nowMilliseconds);
    if (distance <= 0)
        return QStringLiteral("resetting now");
    if (distance < 60'000)
        return QStringLiteral("resets in <1 min");
    if (distance < 172'800'000) {
        // The distance is below 48 hours, yet rounding can reach 2880 minutes; the cap at 2879
        // keeps 47 h 59 min 40 s at "1 day 23 hr". Rounding comes before the tests, so 59 min 40 s
        // reads "1 hr" and not "60 min".
        const qint64 minutes = std::min<qint64>(roundedHalfAway(distance / 60'000), 2879);
        if (minutes < 60)
            return QStringLiteral("resets in %1 min").arg(minutes);
        if (minutes < 1440) {
            if (minutes % 60 == 0)
                return QStringLiteral("resets in %1 hr").arg(minutes / 60);
            return QStringLiteral("resets in %1 hr %2 min").arg(minutes / 60).arg(minutes % 60);
        }
        if (minutes < 1500)
            return QStringLiteral("resets in 1 day");
        return QStringLiteral("resets in 1 day %1 hr").arg((minutes - 1440) / 60);
    }
    // The clock forms read the reset time rounded to the minute.
    const qint64 roundedMinutes = roundedHalfAway(static_cast<double>(*resetsAt) / 60'000);
    const qint64 limit = std::numeric_limits<qint64>::max() / 60'000;
    // Rounding up near the end of the range could exceed what fits after the multiplication by
    // 60'000; the clamp prevents that overflow.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(std::clamp(roundedMinutes, -limit, limit) * 60'000, zone);
    static const char* const weekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const QString clock = clockText(local.time());
    // Within six days a weekday names one date; a week ahead it would repeat today's, so later
    // resets show day and month.
    if (distance < 518'400'000) {
        // Qt counts weekdays from Monday = 1 to Sunday = 7.
        const int weekday = local.date().dayOfWeek() % 7;
        return QStringLiteral("resets ") + QLatin1String(weekdays[weekday]) + QLatin1Char(' ') + clock;
    }
    const int month = std::max(local.date().month(), 1) - 1;
    return QStringLiteral("resets %1 ").arg(local.date().day()) + QLatin1String(months[month % 12]) + QLatin1Char(' ')
        + clock;
}

UsageTone usageTone(const std::optional<ProviderUsageWindow>& window)
{
    if (!window)
        return UsageTone::faint;
    // The raw fraction is tested, not the rounded text: 0.896 is shown as "90%" but still has the
    // pending tone. The higher limit must come first.
    if (window->usedFraction >= 0.9)
        return UsageTone::danger;
    if (window->usedFraction >= 0.75)
        return UsageTone::pending;
    return UsageTone::muted;
}

double usageBarFill(double usedFraction)
{
    // NaN needs its own test, since it is not less than 0 and std::min would pass it on. Above 1
    // the bar stays full while the text can exceed 100%.
    if (std::isnan(usedFraction) || usedFraction < 0)
        return 0;
    return std::min(usedFraction, 1.0);
}

QString usageBarPercentText(const std::optional<ProviderUsageWindow>& window)
{
    return window ? usagePercentText(window->usedFraction) : QStringLiteral("unknown");
}

QString usageBarAccessibleText(const QString& label, const std::optional<ProviderUsageWindow>& window,
    qint64 nowMilliseconds, const QTimeZone& zone)
{
    if (!window)
        return label + QStringLiteral(" usage unknown");
    QString text = label + QLatin1Char(' ') + usagePercentText(window->usedFraction) + QStringLiteral(" used");
    if (const std::optional<QString> reset = usageResetText(window->resetsAt, nowMilliseconds, zone))
        text += QStringLiteral(", ") + *reset;
    return text;
}

QString UsageRefreshState::toolTip() const
{
    if (m_failure)
        return *m_failure;
    return m_waitingOn ? QStringLiteral("Checking usage…") : QStringLiteral("Check usage now");
}

void UsageRefreshState::click(qint64 observedAt)
{
    if (m_waitingOn)
        return;
    m_failure.reset();
    m_waitingOn = observedAt;
}

void UsageRefreshState::requestReturned(bool demo)
{
    // The new report comes later with the worker; on demo data none will.
    if (demo)
        m_waitingOn.reset();
}

void UsageRefreshState::requestFailed(const QString& description)
{
    // Ending the wait allows another click. The message outlives new reports; the next click
    // clears it.
    m_waitingOn.reset();
    m_failure = description;
}

void UsageRefreshState::observedAtChanged(qint64 observedAt)
{
    // Any other time ends the wait, an earlier one too; the same time means that the old report is
    // still there.
    if (m_waitingOn && *m_waitingOn != observedAt)
        m_waitingOn.reset();
}

QString providerUsageAgeText(qint64 observedAt, qint64 nowMilliseconds)
{
    const double elapsed = static_cast<double>(nowMilliseconds) / 1000 - static_cast<double>(observedAt) / 1000;
    // Future times give a negative age and also read "just now". As 90 seconds round to 2 minutes,
    // "1m ago" never appears.
    if (std::isnan(elapsed) || elapsed < 90)
        return QStringLiteral("just now");
    const qint64 minutes = roundedHalfAway(elapsed / 60);
    if (minutes <= 59)
        return QString::number(minutes) + QStringLiteral("m ago");
    // Each unit is rounded from the already rounded smaller one: 59 min 40 s becomes 60 minutes
    // and "1h ago", 1410 minutes become 24 hours and "1d ago".
    const qint64 hours = roundedHalfAway(static_cast<double>(minutes) / 60);
    if (hours <= 23)
        return QString::number(hours) + QStringLiteral("h ago");
    return QString::number(roundedHalfAway(static_cast<double>(hours) / 24)) + QStringLiteral("d ago");
}

qint64 latestUsageObservedAt(const QList<ProviderUsageEntry>& entries)
{
    qint64 latest = 0;
    bool any = false;
    for (const ProviderUsageEntry& entry : entries) {
        if (!any || entry.usage.observedAt > latest)
            latest = entry.usage.observedAt;
        any = true;
    }
    return latest;
}

QString usageStripToggleTitle(qsizetype groupCount, bool expanded)
{
    if (expanded)
        return QStringLiteral("Show fewer workers");
    // One group counts as already shown, so four groups give "Show 3 more workers" and two give
    // "Show 1 more worker".
    return QStringLiteral("Show %1 more ").arg(groupCount - 1)
        + (groupCount == 2 ? QStringLiteral("worker") : QStringLiteral("workers"));
}

UsageCardGridLayout UsageCardGridLayout::measure(
    double width, double spacing, qsizetype cards, const std::function<double(qsizetype, double)>& heightForWidth)
{
    UsageCardGridLayout layout;
    layout.columns = width >= twoColumnWidth ? 2 : 1;
    // Two columns share what the gap leaves: a width of 500 with spacing 10 would give 245 each. A
    // negative or NaN result becomes 0 below.
    const double columnWidth = (width - (layout.columns - 1) * spacing) / layout.columns;
    layout.columnWidth = std::isnan(columnWidth) || columnWidth < 0 ? 0 : columnWidth;
    double top = 0;
    for (qsizetype first = 0; first < cards; first += layout.columns) {
        double rowHeight = 0;
        for (qsizetype index = first; index < std::min<qsizetype>(cards, first + layout.columns); ++index) {
            // Heights are asked for at the final column width, and the tallest card sets the row's
            // height. The loop's bound lets the last row hold a single card.
            rowHeight = std::max(rowHeight, heightForWidth(index, layout.columnWidth));
            layout.origins.append(QPointF(static_cast<double>(index - first) * (layout.columnWidth + spacing), top));
        }
        layout.rowHeights.append(rowHeight);
        top += rowHeight + spacing;
    }
    // Each row added a gap after itself, and the last one is taken off: rows of 50 and 80 with
    // spacing 10 leave top at 150 and the height at 140.
    layout.height = layout.rowHeights.isEmpty() ? 0 : top - spacing;
    return layout;
}

} // namespace zelmor
