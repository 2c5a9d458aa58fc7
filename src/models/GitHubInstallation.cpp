/*
 * Converts the GitHub installation, its status reply, the repository options and their list
 * between JSON and records. Each type hands both directions to the shared record helpers, so a
 * change to a JSON key belongs in that type's field table in the header, not here.
 */
#include "models/GitHubInstallation.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

GitHubInstallation GitHubInstallation::fromJson(const QJsonValue& value)
{
    return coding::readRecord<GitHubInstallation>(value);
}

QJsonObject GitHubInstallation::toJson() const
{
    return coding::writeRecord(*this);
}

GitHubStatusResponse GitHubStatusResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<GitHubStatusResponse>(value);
}

QJsonObject GitHubStatusResponse::toJson() const
{
    return coding::writeRecord(*this);
}

GitHubRepoOption GitHubRepoOption::fromJson(const QJsonValue& value)
{
    return coding::readRecord<GitHubRepoOption>(value);
}

QJsonObject GitHubRepoOption::toJson() const
{
    return coding::writeRecord(*this);
}

GitHubReposResponse GitHubReposResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<GitHubReposResponse>(value);
}

QJsonObject GitHubReposResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
