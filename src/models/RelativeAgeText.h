#pragma once

#include <QString>

namespace zelmor {

// The short age of a moment as seen from `nowMilliseconds` (both in ms since
// 1970): "under a minute" below one minute (a moment in the future included),
// then whole minutes ("5m"), whole hours ("3h") and whole days ("2d", with no
// larger unit). Reads nothing but its arguments.
QString relativeAgeText(qint64 since, qint64 nowMilliseconds);

} // namespace zelmor
