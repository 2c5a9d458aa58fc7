/*
 * Holds four 64-bit counters that start at zero, with a table pairing each JSON key with its
 * member. Reading, writing and hashing go through the shared record helpers.
 */
#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// Organisation-wide counters for the home view.
struct HomeStatsResponse {
    qint64 activeTasks = 0;
    qint64 mergedPullRequests = 0;
    qint64 tokensLast7Days = 0;
    qint64 tasksLast7Days = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("activeTasks", &HomeStatsResponse::activeTasks),
            field("mergedPullRequests", &HomeStatsResponse::mergedPullRequests),
            field("tokensLast7Days", &HomeStatsResponse::tokensLast7Days),
            field("tasksLast7Days", &HomeStatsResponse::tasksLast7Days),
        };
    }

    // A new counter joins this comparison simply by being declared, whereas jsonFields() needs an
    // entry added by hand.
    bool operator==(const HomeStatsResponse&) const = default;
    friend size_t qHash(const HomeStatsResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static HomeStatsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
