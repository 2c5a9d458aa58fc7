#include "models/GitHubInstallation.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

GitHubInstallation GitHubInstallation::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    GitHubInstallation record;
    record.installationId = reader.required<qint64>(u"installationId"_s);
    record.accountLogin = reader.required<QString>(u"accountLogin"_s);
    record.status = reader.required<QString>(u"status"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    return record;
}

QJsonObject GitHubInstallation::toJson() const
{
    return JsonWriter()
        .put(u"installationId"_s, installationId)
        .put(u"accountLogin"_s, accountLogin)
        .put(u"status"_s, status)
        .put(u"createdAt"_s, createdAt);
}

GitHubStatusResponse GitHubStatusResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    GitHubStatusResponse record;
    record.installation = reader.optional<GitHubInstallation>(u"installation"_s);
    record.installUrl = reader.required<QString>(u"installUrl"_s);
    return record;
}

QJsonObject GitHubStatusResponse::toJson() const
{
    return JsonWriter().put(u"installation"_s, installation).put(u"installUrl"_s, installUrl);
}

GitHubRepoOption GitHubRepoOption::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    GitHubRepoOption record;
    record.githubRepoId = reader.required<qint64>(u"githubRepoId"_s);
    record.fullName = reader.required<QString>(u"fullName"_s);
    record.isPrivate = reader.required<bool>(u"private"_s);
    record.defaultBranch = reader.required<QString>(u"defaultBranch"_s);
    record.ownerAvatarUrl = reader.optional<QString>(u"ownerAvatarUrl"_s);
    record.icon = reader.optional<RepoIcon>(u"icon"_s);
    return record;
}

QJsonObject GitHubRepoOption::toJson() const
{
    return JsonWriter()
        .put(u"githubRepoId"_s, githubRepoId)
        .put(u"fullName"_s, fullName)
        .put(u"private"_s, isPrivate)
        .put(u"defaultBranch"_s, defaultBranch)
        .put(u"ownerAvatarUrl"_s, ownerAvatarUrl)
        .put(u"icon"_s, icon);
}

GitHubReposResponse GitHubReposResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    GitHubReposResponse record;
    record.repos = reader.required<QList<GitHubRepoOption>>(u"repos"_s);
    return record;
}

QJsonObject GitHubReposResponse::toJson() const
{
    return JsonWriter().put(u"repos"_s, repos);
}

} // namespace zelmor
