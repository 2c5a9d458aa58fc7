#include "models/OrgTeam.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

OrgTeam OrgTeam::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    OrgTeam record;
    record.id = reader.required<QString>(u"id"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.access = reader.required<QString>(u"access"_s);
    record.memberIds = reader.required<QList<QString>>(u"memberIds"_s);
    record.repoIds = reader.required<QList<QString>>(u"repoIds"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    return record;
}

QJsonObject OrgTeam::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"orgId"_s, orgId)
        .put(u"name"_s, name)
        .put(u"access"_s, access)
        .put(u"memberIds"_s, memberIds)
        .put(u"repoIds"_s, repoIds)
        .put(u"createdAt"_s, createdAt);
}

TeamsResponse TeamsResponse::fromJson(const QJsonValue& value)
{
    return TeamsResponse { JsonReader(value).required<QList<OrgTeam>>(u"teams"_s) };
}

QJsonObject TeamsResponse::toJson() const
{
    return JsonWriter().put(u"teams"_s, teams);
}

TeamResponse TeamResponse::fromJson(const QJsonValue& value)
{
    return TeamResponse { JsonReader(value).required<OrgTeam>(u"team"_s) };
}

QJsonObject TeamResponse::toJson() const
{
    return JsonWriter().put(u"team"_s, team);
}

SaveTeamBody SaveTeamBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return SaveTeamBody { reader.required<QString>(u"name"_s), reader.required<QString>(u"access"_s),
        reader.required<QList<QString>>(u"memberIds"_s), reader.required<QList<QString>>(u"repoIds"_s) };
}

QJsonObject SaveTeamBody::toJson() const
{
    return JsonWriter()
        .put(u"name"_s, name)
        .put(u"access"_s, access)
        .put(u"memberIds"_s, memberIds)
        .put(u"repoIds"_s, repoIds);
}

} // namespace zelmor
