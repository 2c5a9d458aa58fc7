// Assistant and push-device operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<> APIClientEndpoints::unregisterPushDevice(QString deviceToken, CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::unregisterPushDevice(deviceToken), cancel));
}

QCoro::Task<> APIClientEndpoints::archiveAssistantConversation(QString orgId, QString chatId,
                                                               CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::archiveAssistantConversation(orgId, chatId), cancel));
}

} // namespace zelmor
