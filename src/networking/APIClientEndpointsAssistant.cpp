// Assistant and push-device operations of the REST client.

#include "models/RegisteredDeviceResponse.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

// Sends the push-device and assistant requests through the inheriting client. Registering,
// unregistering and archiving drop the reply and report only completion or an error, while
// fetching and resetting the assistant pass the decoded state on unchanged. No state is kept here,
// so the caller must supply the device token again to unregister it.
QCoro::Task<> APIClientEndpoints::unregisterPushDevice(QString deviceToken, CancellationToken cancel) const
{
    return endpointTasks::discard(endpointTasks::send(client(), endpoints::unregisterPushDevice(deviceToken), cancel));
}

QCoro::Task<> APIClientEndpoints::archiveAssistantConversation(
    QString orgId, QString chatId, CancellationToken cancel) const
{
    return endpointTasks::discard(
        endpointTasks::send(client(), endpoints::archiveAssistantConversation(orgId, chatId), cancel));
}

QCoro::Task<> APIClientEndpoints::registerPushDevice(
    QString deviceToken, QString platform, QString orgId, CancellationToken cancel) const
{
    // All three fields are strings, so the compiler would not notice a swapped order: token,
    // platform, organisation. The token goes in the body here, while `unregisterPushDevice` gives
    // it to the catalogue entry.
    return endpointTasks::discard(endpointTasks::send(
        client(), endpoints::registerPushDevice(), RegisterDeviceBody { deviceToken, platform, orgId }, cancel));
}

QCoro::Task<AssistantStateResponse> APIClientEndpoints::fetchAssistantState(
    QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchAssistantState(orgId), cancel);
}

QCoro::Task<AssistantStateResponse> APIClientEndpoints::resetAssistant(QString orgId, CancellationToken cancel) const
{
    // Returns the same type as `fetchAssistantState`, so a caller can handle both replies alike.
    return endpointTasks::send(client(), endpoints::resetAssistant(orgId), cancel);
}

} // namespace zelmor
