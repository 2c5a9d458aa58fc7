#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// Organisation-wide counters for the home view.
struct HomeStatsResponse {
    qint64 activeTasks = 0;
    qint64 mergedPullRequests = 0;
    qint64 tokensLast7Days = 0;
    qint64 tasksLast7Days = 0;

    bool operator==(const HomeStatsResponse&) const = default;
    friend size_t qHash(const HomeStatsResponse& homeStatsResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, homeStatsResponse.activeTasks, homeStatsResponse.mergedPullRequests,
            homeStatsResponse.tokensLast7Days, homeStatsResponse.tasksLast7Days);
    }
    static HomeStatsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
