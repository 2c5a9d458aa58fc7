// Automation operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<> APIClientEndpoints::deleteAutomation(QString orgId, QString automationId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<OKResponse>(endpoints::deleteAutomation(orgId, automationId), cancel));
}

} // namespace zelmor
