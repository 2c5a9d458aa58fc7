// Integration and chat-channel operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

// provider is free text here and reaches the endpoint as given, whereas startChannelInstall and
// deleteChannelInstallation take a ChannelProvider and pass on its rawValue.
QCoro::Task<IntegrationStatusResponse> APIClientEndpoints::fetchIntegration(
    QString orgId, QString provider, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchIntegration(orgId, provider), cancel);
}

QCoro::Task<> APIClientEndpoints::deleteIntegration(QString orgId, QString provider, CancellationToken cancel) const
{
    return endpointTasks::discard(endpointTasks::send(client(), endpoints::deleteIntegration(orgId, provider), cancel));
}

// The defaults are this function's own copy and are moved into the body, so they must not be read
// after that. The reply has the same type as fetchIntegration's, so a caller can take the new
// status from it without a second request.
QCoro::Task<IntegrationStatusResponse> APIClientEndpoints::updateIntegration(
    QString orgId, QString provider, IntegrationTaskDefaults defaults, CancellationToken cancel) const
{
    return endpointTasks::send(
        client(), endpoints::updateIntegration(orgId, provider), UpdateIntegrationBody { std::move(defaults) }, cancel);
}

QCoro::Task<ChannelInstallationsResponse> APIClientEndpoints::fetchChannelInstallations(
    QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchChannelInstallations(orgId), cancel);
}

QCoro::Task<StartChannelInstallResponse> APIClientEndpoints::startChannelInstall(
    QString orgId, ChannelProvider provider, CancellationToken cancel) const
{
    // The body's text is fixed to "native"; callers choose the organisation and the provider, not
    // this value.
    return endpointTasks::send(client(), endpoints::startChannelInstall(orgId, provider.rawValue),
        StartChannelInstallRequest { QStringLiteral("native") }, cancel);
}

QCoro::Task<> APIClientEndpoints::deleteChannelInstallation(
    QString orgId, ChannelProvider provider, CancellationToken cancel) const
{
    return endpointTasks::discard(
        endpointTasks::send(client(), endpoints::deleteChannelInstallation(orgId, provider.rawValue), cancel));
}

// Takes no organisation id. The code is part of the endpoint, and no body is passed.
QCoro::Task<ChannelAccountLinkResponse> APIClientEndpoints::linkChannelAccount(
    QString code, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::linkChannelAccount(code), cancel);
}

} // namespace zelmor
