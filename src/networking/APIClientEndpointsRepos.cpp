// Repository, worker and task-source operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

// The reply is dropped, so the caller gets no usage figures from this call and has to read them
// with another one.
QCoro::Task<> APIClientEndpoints::refreshWorkerUsage(QString orgId, QString workerId, CancellationToken cancel) const
{
    return endpointTasks::discard(
        endpointTasks::send(client(), endpoints::refreshWorkerUsage(orgId, workerId), cancel));
}

QCoro::Task<> APIClientEndpoints::deleteWorker(QString orgId, QString workerId, CancellationToken cancel) const
{
    return endpointTasks::discard(endpointTasks::send(client(), endpoints::deleteWorker(orgId, workerId), cancel));
}

QCoro::Task<GitHubStatusResponse> APIClientEndpoints::fetchGitHubStatus(QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchGitHubStatus(orgId), cancel);
}

QCoro::Task<GitHubReposResponse> APIClientEndpoints::fetchGitHubRepos(QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchGitHubRepos(orgId), cancel);
}

namespace {

// The repository's short name: the last non-empty part of its full name
// split at "/"; the full name itself when there is none.
QString repositoryName(const QString& fullName)
{
    // Skipping empty parts makes a trailing slash harmless: "acme/tools/" splits into "acme" and
    // "tools" and gives "tools", not an empty name.
    const QStringList parts = fullName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The emptiness check has to come first, because last() must not be called on an empty list.
    // Both "" and "/" split into no parts and are returned as they are.
    return parts.isEmpty() ? fullName : parts.last();
}

} // namespace

QCoro::Task<ReposResponse> APIClientEndpoints::fetchRepos(QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchRepos(orgId), cancel);
}

// The list's own order is what is sent. Ids are not checked here, so missing or repeated ones go
// out as given. The reply has the same type as fetchRepos's.
QCoro::Task<ReposResponse> APIClientEndpoints::reorderRepos(
    QString orgId, QList<QString> repoIds, CancellationToken cancel) const
{
    return endpointTasks::send(
        client(), endpoints::reorderRepos(orgId), ReorderReposBody { std::move(repoIds) }, cancel);
}

// An absent merge method is passed into the body as absent and is not replaced by a default here.
QCoro::Task<RepoResponse> APIClientEndpoints::updateRepoWorkflowSettings(
    QString orgId, QString repoId, std::optional<PullRequestMergeMethod> mergeMethod, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::updateRepoWorkflowSettings(orgId, repoId),
        RepositoryWorkflowSettingsBody { mergeMethod }, cancel);
}

QCoro::Task<RepoResponse> APIClientEndpoints::createRepo(QString orgId, GitHubRepoOption repository,
    QString clientRequestId, CancellationToken cancel, RetrySleep sleep) const
{
    // The short name is derived, while the GitHub id is taken over as it is: a fullName of
    // "acme/tools" gives the name "tools". clientRequestId comes from the caller and is not made
    // here, so a caller who repeats the same creation can pass the same id again.
    const CreateRepoBody body { repositoryName(repository.fullName), repository.githubRepoId, clientRequestId };
    return endpointTasks::send(client(), endpoints::createRepo(orgId), body, cancel, std::move(sleep));
}

// Worktrees, branches and pull requests are looked up by the repository's id alone, without the
// organisation's id that the other operations here take.
QCoro::Task<WorktreesResponse> APIClientEndpoints::fetchWorktrees(QString repoId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchWorktrees(repoId), cancel);
}

QCoro::Task<RepoBranchesResponse> APIClientEndpoints::fetchBranches(QString repoId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchBranches(repoId), cancel);
}

QCoro::Task<RepoPullRequestsResponse> APIClientEndpoints::fetchRepoPullRequests(
    QString repoId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchRepoPullRequests(repoId), cancel);
}

// An absent search text and an empty one are not merged here; the difference reaches the endpoint
// builder.
QCoro::Task<LinearIssuesResponse> APIClientEndpoints::fetchLinearIssues(
    QString orgId, std::optional<QString> searchText, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchLinearIssues(orgId, searchText), cancel);
}

QCoro::Task<WorkersResponse> APIClientEndpoints::fetchWorkers(QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchWorkers(orgId), cancel);
}

} // namespace zelmor
