/*
 * Converts the branch, pull request and Linear issue records offered as start points between JSON
 * and memory. Each function forwards to the shared coding templates, with the keys listed by
 * `jsonFields()` in the header, and keeps nothing between calls. An exception thrown while reading
 * passes through to the caller.
 */
#include "networking/PickerOptions.h"

namespace zelmor {

// The return type needs its full name because it stands before the `LinearIssueOption::State::`
// that opens the class's scope.
LinearIssueOption::State LinearIssueOption::State::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LinearIssueOption::State>(value);
}

QJsonObject LinearIssueOption::State::toJson() const
{
    return coding::writeRecord(*this);
}

RepoBranchesResponse RepoBranchesResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RepoBranchesResponse>(value);
}

QJsonObject RepoBranchesResponse::toJson() const
{
    return coding::writeRecord(*this);
}

RepoPullRequestOption RepoPullRequestOption::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RepoPullRequestOption>(value);
}

QJsonObject RepoPullRequestOption::toJson() const
{
    return coding::writeRecord(*this);
}

RepoPullRequestsResponse RepoPullRequestsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RepoPullRequestsResponse>(value);
}

QJsonObject RepoPullRequestsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

LinearIssueOption LinearIssueOption::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LinearIssueOption>(value);
}

QJsonObject LinearIssueOption::toJson() const
{
    return coding::writeRecord(*this);
}

LinearIssuesResponse LinearIssuesResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LinearIssuesResponse>(value);
}

QJsonObject LinearIssuesResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
