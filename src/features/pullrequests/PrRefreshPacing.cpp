/*
 * Computes the wait before the next refresh, lengthening it while errors repeat and starting over
 * after a success.
 */
#include "features/pullrequests/PrRefreshPacing.h"

#include <QtGlobal>

#include <cmath>

namespace zelmor {

std::chrono::seconds prPanePause(int& errorCount, bool error)
{
    if (!error) {
        errorCount = 0;
        return std::chrono::seconds(10);
    }
    if (errorCount > 2) {
        // Pinning the count at 3 stops a long run of errors from growing it further.
        errorCount = 3;
        return std::chrono::seconds(80);
    }
    errorCount += 1;
    return std::chrono::seconds(qint64(10.0 * std::pow(2.0, double(errorCount))));
}

} // namespace zelmor
