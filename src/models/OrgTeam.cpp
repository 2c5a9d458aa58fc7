/*
 * Converts teams, the replies that carry one or several, and the body that saves one, to and from
 * JSON. Each pair of methods names only its record type; the keys stand in that type's
 * `jsonFields`. The body has its own table, without `id`, `orgId` and `createdAt`.
 */
#include "models/OrgTeam.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

OrgTeam OrgTeam::fromJson(const QJsonValue& value)
{
    return coding::readRecord<OrgTeam>(value);
}

QJsonObject OrgTeam::toJson() const
{
    return coding::writeRecord(*this);
}

TeamsResponse TeamsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<TeamsResponse>(value);
}

QJsonObject TeamsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

TeamResponse TeamResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<TeamResponse>(value);
}

QJsonObject TeamResponse::toJson() const
{
    return coding::writeRecord(*this);
}

SaveTeamBody SaveTeamBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SaveTeamBody>(value);
}

QJsonObject SaveTeamBody::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
