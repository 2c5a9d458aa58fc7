// Account and device operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<> APIClientEndpoints::revokeNativeDevice(QString deviceId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::revokeNativeDevice(deviceId), cancel));
}

QCoro::Task<> APIClientEndpoints::deleteDirectTicket(QString ticketId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::deleteDirectTicket(ticketId), cancel));
}

QCoro::Task<UserPreferences> APIClientEndpoints::fetchPreferences(CancellationToken cancel) const
{
    return endpointTasks::map(send<UserPreferencesResponse>(endpoints::fetchPreferences(), cancel),
                              [](const UserPreferencesResponse& reply) { return reply.preferences; });
}

QCoro::Task<PromptSettingsResponse> APIClientEndpoints::fetchPromptSettings(QString orgId, std::optional<QString> repoId,
                                                                            CancellationToken cancel) const
{
    return send<PromptSettingsResponse>(endpoints::fetchPromptSettings(orgId, repoId), cancel);
}

} // namespace zelmor
