/*
 * Reads the system time through Qt and shares one process-wide clock, built on first use.
 */
#include "core/Clock.h"

#include <QDateTime>

namespace zelmor {

qint64 SystemClock::nowMilliseconds() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

SystemClock& SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

} // namespace zelmor
