/*
 * Converts pull request checks, live status and merge replies to and from JSON through their field
 * tables. A status holds its checks as nested records, so reading a status also reads the checks
 * in it. The first bad field ends the read with a DecodingError.
 */
#include "models/PullRequestStatus.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PullRequestCheck PullRequestCheck::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PullRequestCheck>(value);
}

QJsonObject PullRequestCheck::toJson() const
{
    return coding::writeRecord(*this);
}

PullRequestStatus PullRequestStatus::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PullRequestStatus>(value);
}

QJsonObject PullRequestStatus::toJson() const
{
    return coding::writeRecord(*this);
}

MergePullRequestResponse MergePullRequestResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<MergePullRequestResponse>(value);
}

QJsonObject MergePullRequestResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
