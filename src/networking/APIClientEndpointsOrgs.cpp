// Organisation, invitation, team and token operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<OrgDetailResponse> APIClientEndpoints::fetchOrgDetail(QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchOrgDetail(orgId), cancel);
}

QCoro::Task<HomeStatsResponse> APIClientEndpoints::fetchHomeStats(QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchHomeStats(orgId), cancel);
}

// Both ids are QStrings, so a swap would compile: the organisation comes first, then the token.
// The reply is dropped by discard.
QCoro::Task<> APIClientEndpoints::revokeApiToken(QString orgId, QString tokenId, CancellationToken cancel) const
{
    return endpointTasks::discard(endpointTasks::send(client(), endpoints::revokeApiToken(orgId, tokenId), cancel));
}

// Neither setting is optional, so both are sent each time. A caller who wants to change one must
// also pass the present value of the other. The per-repository counterpart,
// updateRepoWorkflowSettings, takes an optional merge method instead.
QCoro::Task<OrgResponse> APIClientEndpoints::updateOrgWorkflowSettings(QString orgId,
    PullRequestMergeMethod mergeMethod, bool autoArchiveMergedPullRequests, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::updateOrgWorkflowSettings(orgId),
        OrganizationWorkflowSettingsBody { mergeMethod, autoArchiveMergedPullRequests }, cancel);
}

// There is no organisation id yet, so the endpoint takes no argument and the name travels in the
// body.
QCoro::Task<OrgResponse> APIClientEndpoints::createOrg(QString name, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::createOrg(), CreateOrgBody { name }, cancel);
}

QCoro::Task<InviteResponse> APIClientEndpoints::createInvite(
    QString orgId, QString email, CancellationToken cancel) const
{
    // The invitation has no body record of its own: one "email" member.
    const QMap<QString, QString> body { { QStringLiteral("email"), email } };
    // body is a local and ends when this function returns, possibly before the task has finished,
    // so the task cannot rely on a reference to it.
    return endpointTasks::send(client(), endpoints::createInvite(orgId), body, cancel);
}

// The invitation's token travels in the body and not in the endpoint. The caller need not know the
// organisation, which comes back in the reply.
QCoro::Task<OrgResponse> APIClientEndpoints::acceptInvite(QString token, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::acceptInvite(), AcceptInviteBody { token }, cancel);
}

QCoro::Task<ApiTokensResponse> APIClientEndpoints::fetchApiTokens(QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchApiTokens(orgId), cancel);
}

} // namespace zelmor
