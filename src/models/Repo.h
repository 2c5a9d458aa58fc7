/*
 * Describes a repository and its optional icon as plain records whose members are listed a second
 * time in `jsonFields()`, which pairs each JSON key with a member. Equality is defaulted and so
 * compares every member, while hashing passes the whole record to the shared helper. A member
 * added to a record but not to its tuple would still count in equality, but would have no JSON key
 * here.
 */
#pragma once

#include "models/JsonCoding.h"
#include "models/Org.h"
#include "models/RecordFields.h"

namespace zelmor {

// A stored icon image.
struct RepoIcon {
    QString id; // identifier of the stored image
    QString mediaType;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &RepoIcon::id),
            field("mediaType", &RepoIcon::mediaType),
        };
    }

    bool operator==(const RepoIcon&) const = default;
    friend size_t qHash(const RepoIcon& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static RepoIcon fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A repository of an organisation; identified in lists by `id`.
struct Repo {
    QString id;
    QString orgId;
    QString name;
    QString gitUrl;
    QString defaultBranch;
    QString auth; // free text, not interpreted
    // Absent is distinct from 0 here, and the two compare unequal.
    std::optional<qint64> githubRepoId;
    std::optional<QString> githubFullName; // "owner/name"
    std::optional<RepoIcon> icon;
    std::optional<PullRequestMergeMethod> mergeMethod; // absent: the organisation's method applies
    qint64 createdAt = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &Repo::id),
            field("orgId", &Repo::orgId),
            field("name", &Repo::name),
            field("gitUrl", &Repo::gitUrl),
            field("defaultBranch", &Repo::defaultBranch),
            field("auth", &Repo::auth),
            field("githubRepoId", &Repo::githubRepoId),
            field("githubFullName", &Repo::githubFullName),
            field("icon", &Repo::icon),
            field("mergeMethod", &Repo::mergeMethod),
            field("createdAt", &Repo::createdAt),
        };
    }

    // The icon is compared by value through its own operator, so two repositories with the same
    // `id` but different icons are unequal.
    bool operator==(const Repo&) const = default;
    friend size_t qHash(const Repo& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static Repo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
