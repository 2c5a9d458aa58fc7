// Integration and chat-channel operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<IntegrationStatusResponse> APIClientEndpoints::fetchIntegration(QString orgId, QString provider,
                                                                            CancellationToken cancel) const
{
    return send<IntegrationStatusResponse>(endpoints::fetchIntegration(orgId, provider), cancel);
}

QCoro::Task<> APIClientEndpoints::deleteIntegration(QString orgId, QString provider, CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::deleteIntegration(orgId, provider), cancel));
}

} // namespace zelmor
