// Pull-request operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<PullRequestStatus> APIClientEndpoints::fetchPullRequestStatus(
    QString worktreeId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchPullRequestStatus(worktreeId), cancel);
}

// refresh is handed to the endpoint builder unchanged; nothing is cached at this level, so each
// call makes its own request task.
QCoro::Task<PrWorkspace> APIClientEndpoints::fetchPrWorkspace(
    QString worktreeId, bool refresh, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchPrWorkspace(worktreeId, refresh), cancel);
}

// Like preparePr, this uses the form of send without a RetrySleep, so callers cannot supply one.
QCoro::Task<PrDraft> APIClientEndpoints::savePrDraft(
    QString worktreeId, SavePrDraftRequest draft, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::savePrDraft(worktreeId), draft, cancel);
}

QCoro::Task<PreparePrResponse> APIClientEndpoints::preparePr(
    QString worktreeId, PreparePrRequest preparation, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::preparePr(worktreeId), preparation, cancel);
}

// The caller's RetrySleep goes to send as a fifth argument. action and sleep are this function's
// own copies and are moved on, so neither may be read after the call.
QCoro::Task<PrOperation> APIClientEndpoints::runPrAction(
    QString worktreeId, RunPrActionRequest action, CancellationToken cancel, RetrySleep sleep) const
{
    return endpointTasks::send(
        client(), endpoints::runPrAction(worktreeId), std::move(action), cancel, std::move(sleep));
}

// Uses the same five-argument form of send as runPrAction, with update and sleep moved in the same
// way.
QCoro::Task<PrGitHub> APIClientEndpoints::updatePrMetadata(
    QString worktreeId, UpdatePrMetadataRequest update, CancellationToken cancel, RetrySleep sleep) const
{
    return endpointTasks::send(
        client(), endpoints::updatePrMetadata(worktreeId), std::move(update), cancel, std::move(sleep));
}

} // namespace zelmor
