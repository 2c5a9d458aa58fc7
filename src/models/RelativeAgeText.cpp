/*
 * Turns the gap between two millisecond times into one short unit, rounded down by integer
 * division.
 */
#include "models/RelativeAgeText.h"

#include <limits>

namespace zelmor {

QString relativeAgeText(qint64 since, qint64 nowMilliseconds)
{
    constexpr qint64 minute = 60'000;
    constexpr qint64 hour = 3'600'000;
    constexpr qint64 day = 86'400'000;

    qint64 age = 0;
    if (__builtin_sub_overflow(nowMilliseconds, since, &age)) {
        // Moments hundreds of millions of years apart: saturate.
        age = nowMilliseconds > since ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    // A negative age passes this test too, so future moments do not reach the divisions; 59,999 ms
    // still ends here, while 60,000 ms gives "1m".
    if (age < minute)
        return QStringLiteral("under a minute");
    if (age < hour)
        return QString::number(age / minute) + QLatin1Char('m');
    if (age < day)
        return QString::number(age / hour) + QLatin1Char('h');
    return QString::number(age / day) + QLatin1Char('d');
}

} // namespace zelmor
