#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// The pull request linked to a worktree; identified in lists by `number`.
struct PullRequestInfo {
    qint64 number = 0; // number on the code host
    QString url;
    QString state; // state word as the service reports it
    QString createdBy;
    qint64 createdAt = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("number", &PullRequestInfo::number),
            field("url", &PullRequestInfo::url),
            field("state", &PullRequestInfo::state),
            field("createdBy", &PullRequestInfo::createdBy),
            field("createdAt", &PullRequestInfo::createdAt),
        };
    }

    bool operator==(const PullRequestInfo&) const = default;
    friend size_t qHash(const PullRequestInfo& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static PullRequestInfo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
