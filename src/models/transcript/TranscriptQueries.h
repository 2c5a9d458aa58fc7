#pragma once

// Short texts about runs and background tasks that the conversation views
// show; the block queries are static members of ChatBlock.

#include "models/AgentEvent.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// "Waiting on 1 background task", "Waiting on 2 background tasks".
QString waitingOnBackgroundText(qsizetype count);

// The descriptions of the first three tasks, and "and N more" when there are more.
struct BackgroundTaskPreview {
    QStringList descriptions;
    std::optional<QString> overflow;
    bool operator==(const BackgroundTaskPreview&) const = default;
};
BackgroundTaskPreview backgroundTaskPreview(const QList<BackgroundTask>& tasks);

// "Background task finished" for "completed", else "Background task " + status.
QString backgroundTaskStatusText(const QString& status);

// "5s", "5.5s", "1m 5s", "1h 0m 5s".
QString formatRunElapsed(qint64 milliseconds, bool withTenths);

} // namespace zelmor
