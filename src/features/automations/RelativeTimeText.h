#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// How long ago a service time was, for list rows: "just now", "5 minutes ago",
// "3 hours ago", "2 days ago", else the date with its year in the user's
// locale ("Mar 7, 2026"). A time in the future is "just now". `zoneId` names
// the time zone of the date; none is the system's.
QString relativeTimeText(qint64 timeMilliseconds, qint64 nowMilliseconds, std::optional<QString> zoneId = std::nullopt);

// The short form for tight rows: "now", "5m", "3h", "2d", else the day and
// month in the user's locale ("Mar 7", "7 Mar").
QString compactRelativeTime(
    qint64 timeMilliseconds, qint64 nowMilliseconds, std::optional<QString> zoneId = std::nullopt);

} // namespace zelmor
