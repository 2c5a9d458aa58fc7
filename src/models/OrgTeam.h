#pragma once

// An organisation's teams: the record, the replies that carry it and the body
// of creating or changing one.

#include "models/JsonCoding.h"

namespace zelmor {

// One team; identified by `id`. All seven keys are required and always written.
struct OrgTeam {
    QString id;
    QString orgId;
    QString name;
    QString access; // "all" repositories, or the "selected" ones in `repoIds`
    QList<QString> memberIds;
    QList<QString> repoIds;
    qint64 createdAt = 0;

    bool operator==(const OrgTeam&) const = default;
    friend size_t qHash(const OrgTeam& value, size_t seed = 0)
    {
        return coding::hashFields(
            seed, value.id, value.orgId, value.name, value.access, value.memberIds, value.repoIds, value.createdAt);
    }
    static OrgTeam fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct TeamsResponse {
    QList<OrgTeam> teams;

    bool operator==(const TeamsResponse&) const = default;
    friend size_t qHash(const TeamsResponse& value, size_t seed = 0) { return coding::hashFields(seed, value.teams); }
    static TeamsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct TeamResponse {
    OrgTeam team;

    bool operator==(const TeamResponse&) const = default;
    friend size_t qHash(const TeamResponse& value, size_t seed = 0) { return coding::hashFields(seed, value.team); }
    static TeamResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Body of creating or changing a team; all four keys always written, as the
// caller filled them.
struct SaveTeamBody {
    QString name;
    QString access;
    QList<QString> memberIds;
    QList<QString> repoIds;

    bool operator==(const SaveTeamBody&) const = default;
    friend size_t qHash(const SaveTeamBody& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.name, value.access, value.memberIds, value.repoIds);
    }
    static SaveTeamBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
