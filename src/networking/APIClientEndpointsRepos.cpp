// Repository, worker and task-source operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<> APIClientEndpoints::refreshWorkerUsage(QString orgId, QString workerId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::refreshWorkerUsage(orgId, workerId), cancel));
}

QCoro::Task<> APIClientEndpoints::deleteWorker(QString orgId, QString workerId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<EmptyResponse>(endpoints::deleteWorker(orgId, workerId), cancel));
}

QCoro::Task<GitHubStatusResponse> APIClientEndpoints::fetchGitHubStatus(QString orgId, CancellationToken cancel) const
{
    return send<GitHubStatusResponse>(endpoints::fetchGitHubStatus(orgId), cancel);
}

QCoro::Task<GitHubReposResponse> APIClientEndpoints::fetchGitHubRepos(QString orgId, CancellationToken cancel) const
{
    return send<GitHubReposResponse>(endpoints::fetchGitHubRepos(orgId), cancel);
}

} // namespace zelmor
