#include "models/Repo.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

RepoIcon RepoIcon::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    RepoIcon record;
    record.id = reader.required<QString>(u"id"_s);
    record.mediaType = reader.required<QString>(u"mediaType"_s);
    return record;
}

QJsonObject RepoIcon::toJson() const
{
    return JsonWriter().put(u"id"_s, id).put(u"mediaType"_s, mediaType);
}

Repo Repo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Repo record;
    record.id = reader.required<QString>(u"id"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.gitUrl = reader.required<QString>(u"gitUrl"_s);
    record.defaultBranch = reader.required<QString>(u"defaultBranch"_s);
    record.auth = reader.required<QString>(u"auth"_s);
    record.githubRepoId = reader.optional<qint64>(u"githubRepoId"_s);
    record.githubFullName = reader.optional<QString>(u"githubFullName"_s);
    record.icon = reader.optional<RepoIcon>(u"icon"_s);
    record.mergeMethod = reader.optional<PullRequestMergeMethod>(u"mergeMethod"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    return record;
}

QJsonObject Repo::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"orgId"_s, orgId)
        .put(u"name"_s, name)
        .put(u"gitUrl"_s, gitUrl)
        .put(u"defaultBranch"_s, defaultBranch)
        .put(u"auth"_s, auth)
        .put(u"githubRepoId"_s, githubRepoId)
        .put(u"githubFullName"_s, githubFullName)
        .put(u"icon"_s, icon)
        .put(u"mergeMethod"_s, mergeMethod)
        .put(u"createdAt"_s, createdAt);
}

} // namespace zelmor
