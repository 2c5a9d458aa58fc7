// Pull-request operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<PullRequestStatus> APIClientEndpoints::fetchPullRequestStatus(QString worktreeId,
                                                                          CancellationToken cancel) const
{
    return send<PullRequestStatus>(endpoints::fetchPullRequestStatus(worktreeId), cancel);
}

} // namespace zelmor
