#include "app/ModelPorts.h"

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelListOrdering.h"
#include "app/NavigationHistory.h"
#include "core/DefaultsStore.h"

namespace zelmor {

void ModelAreas::seedDemoState(AppModel* model)
{
    model->seedDemoState();
}

QCoro::Task<> ModelAreas::restoreCachedShell(AppModel*, quint64)
{
    co_return;
}

QCoro::Task<bool> ModelAreas::prepareDeviceProof(AppModel* model, QUuid preparationId)
{
    return model->prepareDeviceProof(preparationId);
}

QCoro::Task<OrgShellLoad> ModelAreas::fetchOrgShell(
    std::shared_ptr<const APIClient>, QString, QStringList, CancellationToken)
{
    co_return OrgShellLoad {};
}

QCoro::Task<bool> ModelAreas::selectOrg(AppModel* model, Org org, quint64, bool, std::shared_ptr<OrgShellPrefetch>)
{
    model->defaults().setValue(defaults_keys::selectedOrg, org.id);
    model->defaults().setValue(defaults_keys::eventCacheOrg, org.id);
    ModelAccess::organisation(*model).selectedOrg.set(org);
    co_return true;
}

QCoro::Task<bool> ModelAreas::refreshOrgShell(AppModel*, Org, quint64, std::shared_ptr<OrgShellPrefetch>)
{
    co_return true;
}

void ModelAreas::applyOrgLists(AppModel* model, OrgShellLoad lists, quint64)
{
    OrganisationArea& organisation = ModelAccess::organisation(*model);
    organisation.orgDetail.set(lists.detail);
    organisation.repos.set(lists.repos);
    organisation.workers.set(lists.workers);
    sortWorktreesNewestFirst(lists.worktrees);
    ModelAccess::worktrees(*model).worktrees.set(lists.worktrees);
}

quint64 ModelAreas::realtimeRevision(AppModel*)
{
    return 0;
}

QCoro::Task<> ModelAreas::connectRealtime(AppModel*, QString)
{
    co_return;
}

QCoro::Task<> ModelAreas::resubscribeChats(AppModel*)
{
    co_return;
}

void ModelAreas::reconnectLocalWorkers(AppModel*)
{ }
void ModelAreas::refreshLocalWorkerApi(AppModel*)
{ }

QCoro::Task<> ModelAreas::consumeIntegrationCallbacks(AppModel*)
{
    co_return;
}

QCoro::Task<> ModelAreas::openPendingPushRoute(AppModel*)
{
    co_return;
}

QCoro::Task<> ModelAreas::flushPushCleanupTombstone(AppModel*, quint64)
{
    co_return;
}

void ModelAreas::disablePushNotifications()
{ }
void ModelAreas::dropPendingPushRoute()
{ }
void ModelAreas::beginPerfInterval(int, const QString&)
{ }
void ModelAreas::endPerfInterval(int, const QString&)
{ }
void ModelAreas::closeWorkspaceBrowsers(AppModel*)
{ }
void ModelAreas::clearPendingTerminalFrames(AppModel*)
{ }
void ModelAreas::clearChatState(AppModel*)
{ }
void ModelAreas::recordNavigation(AppModel*)
{ }
void ModelAreas::clearParkedDrafts(AppModel*)
{ }
void ModelAreas::clearSnapshotState(AppModel*)
{ }
void ModelAreas::closeLocalWorkerSessions(AppModel*)
{ }
void ModelAreas::cancelShellSave(AppModel*)
{ }
void ModelAreas::storePullRequestEditorRecoveries(AppModel*)
{ }
void ModelAreas::clearNavigationHistory(AppModel* model)
{
    model->navigationHistory().clear();
}
void ModelAreas::resetFileViews(AppModel*)
{ }
void ModelAreas::resetAssistant(AppModel*)
{ }
void ModelAreas::resetTerminalSessions(AppModel*)
{ }
void ModelAreas::cancelOrgRefreshTasks(AppModel*)
{ }

} // namespace zelmor
