// Small pieces the organisation sync shares with its neighbours: the
// cancellation of the organisation's refresh tasks.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/PullRequestStatusModelHooks.h"

namespace zelmor {

void AppModel::cancelOrgRefreshTasks()
{
    m_scope->realtime.orgDetailRefresh.cancel();
    if (PullRequestStatusModelHooks* statuses = m_areaRegistry.find<PullRequestStatusModelHooks>())
        statuses->cancelPullRequestStatusRefresh();
}

} // namespace zelmor
