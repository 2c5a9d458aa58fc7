// Integration and chat-channel operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<IntegrationStatusResponse> APIClientEndpoints::fetchIntegration(
    QString orgId, QString provider, CancellationToken cancel) const
{
    return send<IntegrationStatusResponse>(endpoints::fetchIntegration(orgId, provider), cancel);
}

QCoro::Task<> APIClientEndpoints::deleteIntegration(QString orgId, QString provider, CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::deleteIntegration(orgId, provider), cancel));
}

QCoro::Task<IntegrationStatusResponse> APIClientEndpoints::updateIntegration(
    QString orgId, QString provider, IntegrationTaskDefaults defaults, CancellationToken cancel) const
{
    return send<IntegrationStatusResponse>(
        endpoints::updateIntegration(orgId, provider), UpdateIntegrationBody { std::move(defaults) }, cancel);
}

QCoro::Task<ChannelInstallationsResponse> APIClientEndpoints::fetchChannelInstallations(
    QString orgId, CancellationToken cancel) const
{
    return send<ChannelInstallationsResponse>(endpoints::fetchChannelInstallations(orgId), cancel);
}

QCoro::Task<StartChannelInstallResponse> APIClientEndpoints::startChannelInstall(
    QString orgId, ChannelProvider provider, CancellationToken cancel) const
{
    return send<StartChannelInstallResponse>(endpoints::startChannelInstall(orgId, provider.rawValue),
        StartChannelInstallRequest { QStringLiteral("native") }, cancel);
}

QCoro::Task<> APIClientEndpoints::deleteChannelInstallation(
    QString orgId, ChannelProvider provider, CancellationToken cancel) const
{
    return endpointTasks::discard(
        send<EmptyResponse>(endpoints::deleteChannelInstallation(orgId, provider.rawValue), cancel));
}

QCoro::Task<ChannelAccountLinkResponse> APIClientEndpoints::linkChannelAccount(
    QString code, CancellationToken cancel) const
{
    return send<ChannelAccountLinkResponse>(endpoints::linkChannelAccount(code), cancel);
}

} // namespace zelmor
