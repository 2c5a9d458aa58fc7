/*
 * Converts a linked pull request to and from JSON; all its fields are required when read.
 */
#include "models/PullRequestInfo.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PullRequestInfo PullRequestInfo::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PullRequestInfo>(value);
}

QJsonObject PullRequestInfo::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
