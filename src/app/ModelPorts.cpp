#include "app/ModelPorts.h"

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "core/DefaultsStore.h"

namespace zelmor {

void ModelAreas::seedDemoState(AppModel* model)
{
    ModelAccess::signIn(*model).phase.set(AppPhase::workspace);
}

QCoro::Task<> ModelAreas::restoreCachedShell(AppModel*, quint64)
{
    co_return;
}

QCoro::Task<bool> ModelAreas::prepareDeviceProof(AppModel*, QUuid)
{
    co_return false;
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
void ModelAreas::clearNavigationHistory(AppModel*)
{ }
void ModelAreas::resetFileViews(AppModel*)
{ }
void ModelAreas::resetAssistant(AppModel*)
{ }
void ModelAreas::resetTerminalSessions(AppModel*)
{ }
void ModelAreas::cancelOrgRefreshTasks(AppModel*)
{ }
void ModelAreas::suspendWorktreeTerminals(AppModel*, const QString&)
{ }
void ModelAreas::restoreWorktreeTerminals(AppModel*, const QString&)
{ }
bool ModelAreas::holdsTranscript(AppModel*, const QString&)
{
    return false;
}
void ModelAreas::noteChatActivity(AppModel*, const QString&)
{ }

QCoro::Task<> ModelAreas::loadChatEvents(AppModel*, QString, quint64, std::function<bool()>)
{
    co_return;
}

QCoro::Task<> ModelAreas::loadChatHistory(AppModel*, Chat, quint64, QUuid, CancellationToken)
{
    co_return;
}

QCoro::Task<> ModelAreas::unsubscribePreviousChat(AppModel*, QString)
{
    co_return;
}

} // namespace zelmor
