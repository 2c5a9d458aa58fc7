// Organisation, invitation, team and token operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<OrgDetailResponse> APIClientEndpoints::fetchOrgDetail(QString orgId, CancellationToken cancel) const
{
    return send<OrgDetailResponse>(endpoints::fetchOrgDetail(orgId), cancel);
}

QCoro::Task<HomeStatsResponse> APIClientEndpoints::fetchHomeStats(QString orgId, CancellationToken cancel) const
{
    return send<HomeStatsResponse>(endpoints::fetchHomeStats(orgId), cancel);
}

QCoro::Task<> APIClientEndpoints::revokeApiToken(QString orgId, QString tokenId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::revokeApiToken(orgId, tokenId), cancel));
}

} // namespace zelmor
