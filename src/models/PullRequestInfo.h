#pragma once

#include "models/JsonCoding.h"

namespace zelmor {

// The pull request linked to a worktree; identified in lists by `number`.
struct PullRequestInfo {
    qint64 number = 0; // number on the code host
    QString url;
    QString state; // state word as the service reports it
    QString createdBy;
    qint64 createdAt = 0;

    bool operator==(const PullRequestInfo&) const = default;
    friend size_t qHash(const PullRequestInfo& pullRequestInfo, size_t seed = 0)
    {
        return coding::hashFields(seed, pullRequestInfo.number, pullRequestInfo.url, pullRequestInfo.state,
            pullRequestInfo.createdBy, pullRequestInfo.createdAt);
    }
    static PullRequestInfo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
