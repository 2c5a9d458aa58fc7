#include "networking/OrganizationBodies.h"

namespace zelmor {

ReposResponse ReposResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ReposResponse record;
    record.repos = reader.required<QList<Repo>>(QStringLiteral("repos"));
    return record;
}

QJsonObject ReposResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("repos"), repos);
}

WorkersResponse WorkersResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorkersResponse record;
    record.workers = reader.required<QList<WorkerInfo>>(QStringLiteral("workers"));
    return record;
}

QJsonObject WorkersResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("workers"), workers);
}

WorktreesResponse WorktreesResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorktreesResponse record;
    record.worktrees = reader.required<QList<Worktree>>(QStringLiteral("worktrees"));
    return record;
}

QJsonObject WorktreesResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("worktrees"), worktrees);
}

RepoResponse RepoResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    RepoResponse record;
    record.repo = reader.required<Repo>(QStringLiteral("repo"));
    return record;
}

QJsonObject RepoResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("repo"), repo);
}

QJsonObject CreateOrgBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("name"), name);
}

OrganizationWorkflowSettingsBody OrganizationWorkflowSettingsBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    OrganizationWorkflowSettingsBody record;
    record.mergeMethod = reader.required<PullRequestMergeMethod>(QStringLiteral("mergeMethod"));
    record.autoArchiveMergedPullRequests = reader.required<bool>(QStringLiteral("autoArchiveMergedPullRequests"));
    return record;
}

QJsonObject OrganizationWorkflowSettingsBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("mergeMethod"), mergeMethod)
        .put(QStringLiteral("autoArchiveMergedPullRequests"), autoArchiveMergedPullRequests);
}

QJsonObject ReorderReposBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("repoIds"), repoIds);
}

QJsonObject RepositoryWorkflowSettingsBody::toJson() const
{
    return JsonWriter().putOrNull(QStringLiteral("mergeMethod"), mergeMethod);
}

CreateRepoBody CreateRepoBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    CreateRepoBody record;
    record.name = reader.required<QString>(QStringLiteral("name"));
    record.githubRepoId = reader.required<qint64>(QStringLiteral("githubRepoId"));
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    return record;
}

QJsonObject CreateRepoBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("githubRepoId"), githubRepoId)
        .put(QStringLiteral("clientRequestId"), clientRequestId);
}

RegisterWorkerBody RegisterWorkerBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    RegisterWorkerBody record;
    record.name = reader.required<QString>(QStringLiteral("name"));
    record.clusterId = reader.optional<QString>(QStringLiteral("clusterId"));
    record.clusterName = reader.optional<QString>(QStringLiteral("clusterName"));
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    return record;
}

QJsonObject RegisterWorkerBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("clusterId"), clusterId)
        .put(QStringLiteral("clusterName"), clusterName)
        .put(QStringLiteral("clientRequestId"), clientRequestId);
}

WorkerRegistrationResponse WorkerRegistrationResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorkerRegistrationResponse record;
    record.worker = reader.required<WorkerInfo>(QStringLiteral("worker"));
    record.token = reader.required<QString>(QStringLiteral("token"));
    return record;
}

QJsonObject WorkerRegistrationResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("worker"), worker).put(QStringLiteral("token"), token);
}

UpdateWorktreeBody UpdateWorktreeBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    UpdateWorktreeBody record;
    record.name = reader.required<QString>(QStringLiteral("name"));
    return record;
}

QJsonObject UpdateWorktreeBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("name"), name);
}

DiscardChangesBody DiscardChangesBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DiscardChangesBody record;
    record.paths = reader.required<QList<QString>>(QStringLiteral("paths"));
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    return record;
}

QJsonObject DiscardChangesBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("paths"), paths).put(QStringLiteral("clientRequestId"), clientRequestId);
}

MergePullRequestBody MergePullRequestBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    MergePullRequestBody record;
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    record.expectedHeadSha = reader.required<QString>(QStringLiteral("expectedHeadSha"));
    record.force = reader.optional<bool>(QStringLiteral("force"));
    return record;
}

QJsonObject MergePullRequestBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("clientRequestId"), clientRequestId)
        .put(QStringLiteral("expectedHeadSha"), expectedHeadSha)
        .put(QStringLiteral("force"), force);
}

InviteResponse InviteResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    InviteResponse record;
    record.invite = reader.required<Invite>(QStringLiteral("invite"));
    record.token = reader.required<QString>(QStringLiteral("token"));
    record.emailSent = reader.optional<bool>(QStringLiteral("emailSent"));
    return record;
}

QJsonObject InviteResponse::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("invite"), invite)
        .put(QStringLiteral("token"), token)
        .put(QStringLiteral("emailSent"), emailSent);
}

AcceptInviteBody AcceptInviteBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    AcceptInviteBody record;
    record.token = reader.required<QString>(QStringLiteral("token"));
    return record;
}

QJsonObject AcceptInviteBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("token"), token);
}

CreateApiTokenBody CreateApiTokenBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    CreateApiTokenBody record;
    record.name = reader.required<QString>(QStringLiteral("name"));
    record.scopes = reader.required<QList<QString>>(QStringLiteral("scopes"));
    record.expiresInDays = reader.optional<qint64>(QStringLiteral("expiresInDays"));
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    return record;
}

QJsonObject CreateApiTokenBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("scopes"), scopes)
        .put(QStringLiteral("expiresInDays"), expiresInDays)
        .put(QStringLiteral("clientRequestId"), clientRequestId);
}

UpdateIntegrationBody UpdateIntegrationBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    UpdateIntegrationBody record;
    record.defaults = reader.required<IntegrationTaskDefaults>(QStringLiteral("defaults"));
    return record;
}

QJsonObject UpdateIntegrationBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("defaults"), defaults);
}

} // namespace zelmor
