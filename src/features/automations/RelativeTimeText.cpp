/*
 * Turns the distance between two instants into short wording, in a long and a compact form. Both
 * public functions run the same thresholds and differ in the table of words they pass; from seven
 * days on, a formatted date takes over.
 */
#include "features/automations/RelativeTimeText.h"

#include "features/automations/AutomationTexts.h"

namespace zelmor {

namespace {

struct Units {
    const char* now;
    const char* minutes;
    const char* hours;
    const char* days;
    const char* dateSkeleton;
};

constexpr Units longUnits { "just now", " minutes ago", " hours ago", " days ago", "yMMMd" };
// The compact date pattern leaves out the year.
constexpr Units shortUnits { "now", "m", "h", "d", "MMMd" };

QString relativeText(qint64 time, qint64 now, const std::optional<QString>& zoneId, const Units& units)
{
    // In doubles, so that no timestamp overflows and fractions of a second count.
    const double elapsed = static_cast<double>(now) / 1000 - static_cast<double>(time) / 1000;
    // A time later than now gives a negative distance and also lands here.
    if (elapsed < 60)
        return QLatin1String(units.now);
    // Casting drops the fraction: 150 seconds are 2.5 minutes and read as "2 minutes ago" or "2m".
    if (elapsed < 3600)
        return QString::number(static_cast<qint64>(elapsed / 60)) + QLatin1String(units.minutes);
    if (elapsed < 86400)
        return QString::number(static_cast<qint64>(elapsed / 3600)) + QLatin1String(units.hours);
    if (elapsed < 604800)
        return QString::number(static_cast<qint64>(elapsed / 86400)) + QLatin1String(units.days);
    return AutomationFormatters::shared().formatter(QLatin1String(units.dateSkeleton), zoneId)->format(time);
}

} // namespace

QString relativeTimeText(qint64 timeMilliseconds, qint64 nowMilliseconds, std::optional<QString> zoneId)
{
    return relativeText(timeMilliseconds, nowMilliseconds, zoneId, longUnits);
}

QString compactRelativeTime(qint64 timeMilliseconds, qint64 nowMilliseconds, std::optional<QString> zoneId)
{
    return relativeText(timeMilliseconds, nowMilliseconds, zoneId, shortUnits);
}

} // namespace zelmor
