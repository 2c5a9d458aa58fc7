/*
 * Turns the organisation, repository, worker and related records into JSON and back. Each function
 * is a single call into the shared coding templates: `fromJson` names its record type and returns
 * what `readRecord` builds from the value, while `toJson` hands the record itself to
 * `writeRecord`. The keys are not spelled out here; they stand in the `jsonFields()` table of each
 * type in the header, so a new field is added there and these bodies stay as they are. No state is
 * kept between calls, so their order does not matter.
 */
#include "networking/OrganizationBodies.h"

namespace zelmor {

ReposResponse ReposResponse::fromJson(const QJsonValue& value)
{
    // The record type is given explicitly because a `QJsonValue` argument cannot tell the template
    // which record to build. Nothing is caught here, so an exception thrown while reading goes on
    // to the caller.
    return coding::readRecord<ReposResponse>(value);
}

QJsonObject ReposResponse::toJson() const
{
    // Here the type is deduced from `*this`; the method is const, so writing leaves the record
    // unchanged.
    return coding::writeRecord(*this);
}

WorkersResponse WorkersResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorkersResponse>(value);
}

QJsonObject WorkersResponse::toJson() const
{
    return coding::writeRecord(*this);
}

WorktreesResponse WorktreesResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorktreesResponse>(value);
}

QJsonObject WorktreesResponse::toJson() const
{
    return coding::writeRecord(*this);
}

RepoResponse RepoResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RepoResponse>(value);
}

QJsonObject RepoResponse::toJson() const
{
    return coding::writeRecord(*this);
}

// Has no `fromJson` beside it, as the record is sent and not read back; the same goes for the
// reorder and repository settings bodies below.
QJsonObject CreateOrgBody::toJson() const
{
    return coding::writeRecord(*this);
}

OrganizationWorkflowSettingsBody OrganizationWorkflowSettingsBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<OrganizationWorkflowSettingsBody>(value);
}

QJsonObject OrganizationWorkflowSettingsBody::toJson() const
{
    return coding::writeRecord(*this);
}

QJsonObject ReorderReposBody::toJson() const
{
    return coding::writeRecord(*this);
}

QJsonObject RepositoryWorkflowSettingsBody::toJson() const
{
    return coding::writeRecord(*this);
}

CreateRepoBody CreateRepoBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<CreateRepoBody>(value);
}

QJsonObject CreateRepoBody::toJson() const
{
    return coding::writeRecord(*this);
}

RegisterWorkerBody RegisterWorkerBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RegisterWorkerBody>(value);
}

QJsonObject RegisterWorkerBody::toJson() const
{
    return coding::writeRecord(*this);
}

WorkerRegistrationResponse WorkerRegistrationResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<WorkerRegistrationResponse>(value);
}

QJsonObject WorkerRegistrationResponse::toJson() const
{
    // The worker's token is among the listed fields, so treat the returned object with the same
    // care as the token itself.
    return coding::writeRecord(*this);
}

UpdateWorktreeBody UpdateWorktreeBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UpdateWorktreeBody>(value);
}

QJsonObject UpdateWorktreeBody::toJson() const
{
    return coding::writeRecord(*this);
}

DiscardChangesBody DiscardChangesBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DiscardChangesBody>(value);
}

QJsonObject DiscardChangesBody::toJson() const
{
    return coding::writeRecord(*this);
}

MergePullRequestBody MergePullRequestBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<MergePullRequestBody>(value);
}

QJsonObject MergePullRequestBody::toJson() const
{
    return coding::writeRecord(*this);
}

InviteResponse InviteResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<InviteResponse>(value);
}

QJsonObject InviteResponse::toJson() const
{
    return coding::writeRecord(*this);
}

AcceptInviteBody AcceptInviteBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AcceptInviteBody>(value);
}

QJsonObject AcceptInviteBody::toJson() const
{
    return coding::writeRecord(*this);
}

CreateApiTokenBody CreateApiTokenBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<CreateApiTokenBody>(value);
}

QJsonObject CreateApiTokenBody::toJson() const
{
    return coding::writeRecord(*this);
}

UpdateIntegrationBody UpdateIntegrationBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UpdateIntegrationBody>(value);
}

QJsonObject UpdateIntegrationBody::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
