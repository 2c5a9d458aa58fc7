/*
 * Routes the JSON conversion of the repository and its icon through the same record templates,
 * each instantiated here for its own type.
 */
#include "models/Repo.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

RepoIcon RepoIcon::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RepoIcon>(value);
}

QJsonObject RepoIcon::toJson() const
{
    return coding::writeRecord(*this);
}

Repo Repo::fromJson(const QJsonValue& value)
{
    return coding::readRecord<Repo>(value);
}

QJsonObject Repo::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
