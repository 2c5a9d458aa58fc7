#pragma once

#include "models/JsonCoding.h"
#include "models/Org.h"

namespace zelmor {

// A stored icon image.
struct RepoIcon {
    QString id; // identifier of the stored image
    QString mediaType;

    bool operator==(const RepoIcon&) const = default;
    friend size_t qHash(const RepoIcon& repoIcon, size_t seed = 0)
    {
        return coding::hashFields(seed, repoIcon.id, repoIcon.mediaType);
    }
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
    std::optional<qint64> githubRepoId;
    std::optional<QString> githubFullName; // "owner/name"
    std::optional<RepoIcon> icon;
    std::optional<PullRequestMergeMethod> mergeMethod; // absent: the organisation's method applies
    qint64 createdAt = 0;

    bool operator==(const Repo&) const = default;
    friend size_t qHash(const Repo& repo, size_t seed = 0)
    {
        return coding::hashFields(seed, repo.id, repo.orgId, repo.name, repo.gitUrl, repo.defaultBranch, repo.auth,
            repo.githubRepoId, repo.githubFullName, repo.icon, repo.mergeMethod, repo.createdAt);
    }
    static Repo fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
