#pragma once

// An organisation's teams: the record, the replies that carry it and the body
// of creating or changing one.

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &OrgTeam::id),
            field("orgId", &OrgTeam::orgId),
            field("name", &OrgTeam::name),
            field("access", &OrgTeam::access),
            field("memberIds", &OrgTeam::memberIds),
            field("repoIds", &OrgTeam::repoIds),
            field("createdAt", &OrgTeam::createdAt),
        };
    }

    bool operator==(const OrgTeam&) const = default;
    friend size_t qHash(const OrgTeam& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static OrgTeam fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct TeamsResponse {
    QList<OrgTeam> teams;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("teams", &TeamsResponse::teams),
        };
    }

    bool operator==(const TeamsResponse&) const = default;
    friend size_t qHash(const TeamsResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static TeamsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct TeamResponse {
    OrgTeam team;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("team", &TeamResponse::team),
        };
    }

    bool operator==(const TeamResponse&) const = default;
    friend size_t qHash(const TeamResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("name", &SaveTeamBody::name),
            field("access", &SaveTeamBody::access),
            field("memberIds", &SaveTeamBody::memberIds),
            field("repoIds", &SaveTeamBody::repoIds),
        };
    }

    bool operator==(const SaveTeamBody&) const = default;
    friend size_t qHash(const SaveTeamBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static SaveTeamBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
