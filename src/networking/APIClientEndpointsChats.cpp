// Chat, event and message operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<> APIClientEndpoints::withdrawMessage(QString chatId, QString turnId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<OKResponse>(endpoints::withdrawMessage(chatId, turnId), cancel));
}

QCoro::Task<> APIClientEndpoints::sendMessageNow(QString chatId, QString turnId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<OKResponse>(endpoints::sendMessageNow(chatId, turnId), cancel));
}

} // namespace zelmor
