/*
 * Carries out, on the app model and its other areas, the steps that the organisation area needs
 * when an organisation is opened, left or reloaded. Each step is a separate method and the caller
 * decides their order: connections are retired, selection and content cleared, then lists set and
 * the open worktree selected again. Areas are looked up in the model at every call. Only the
 * queries for epoch, demo mode and API client accept a missing model; the other methods need it
 * alive.
 */
#include "wiring/AppModelOrganisationPorts.h"

#include "app/AppModel.h"
#include "app/AssistantModelHooks.h"
#include "app/BrowserModelHooks.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/ChatsModelHooks.h"
#include "app/ComposerDraftsModelHooks.h"
#include "app/DemoSeeding.h"
#include "app/ModelDefaultsKeys.h"
#include "app/NavigationHistory.h"
#include "app/SavedShellModelHooks.h"
#include "app/TerminalModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/RealtimeConnection.h"
#include "networking/SessionEpochBox.h"

namespace zelmor {

AppModelOrganisationPorts::AppModelOrganisationPorts(AppModel* model)
    : m_model(model)
{ }

// Without a model the epoch reads as 0, so the caller gets a value and not a crash.
quint64 AppModelOrganisationPorts::epoch() const
{
    return m_model ? m_model->epochBox()->read() : 0;
}

bool AppModelOrganisationPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

std::shared_ptr<const APIClient> AppModelOrganisationPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

void AppModelOrganisationPorts::closeWorkspaceBrowsers()
{
    // The browser hooks are looked up with find, which can come back null, and without them there
    // is nothing to close.
    if (BrowserModelHooks* browsers = m_model->areaRegistry().find<BrowserModelHooks>())
        browsers->closeWorkspaceBrowsers();
}

void AppModelOrganisationPorts::seedDemoState()
{
    seedDemoWorkspace(*m_model);
}

void AppModelOrganisationPorts::resetAssistant()
{
    if (AssistantModelHooks* assistant = m_model->areaRegistry().find<AssistantModelHooks>())
        assistant->resetAssistant();
}

// Detaches the current realtime client and lets it stop in the background, so a switch of
// organisation does not wait for the old connection to close.
void AppModelOrganisationPorts::retireConnections()
{
    AppModel& model = *m_model;
    RealtimeArea& realtime = model.area<RealtimeArea>();
    // The client is taken out before anything else, so the steps below no longer find the old one
    // in the area.
    std::shared_ptr<RealtimeConnection> retired = realtime.takeClient();
    realtime.setConnection(ConnectionState::connecting);
    if (TerminalModelHooks* terminalAreas = model.areaRegistry().find<TerminalModelHooks>()) {
        terminalAreas->clearPendingTerminalFrames();
        terminalAreas->resetTerminalSessions();
    }
    // The client is passed as a parameter and not captured, because the lambda object is gone
    // after this statement while the coroutine may still be suspended. Parameters live in the
    // coroutine frame, so the connection stays alive until stop() has finished.
    runDetached(
        [](std::shared_ptr<RealtimeConnection> client) -> QCoro::Task<> {
            if (client)
                co_await client->stop();
        }(std::move(retired)),
        "retired connections");
}

// Compares the organisation remembered for the event cache with the one being opened. With "o1"
// stored and "o2" asked for, chat state is cleared and the result depends on the cache: true if
// there is one to wipe, false if there is none.
bool AppModelOrganisationPorts::eventCacheNeedsWipe(const QString& orgId)
{
    AppModel& model = *m_model;
    if (model.defaults().value(defaults_keys::eventCacheOrg).toString() == orgId)
        return false;
    model.area<ChatHistoryModelHooks>().clearChatState();
    // The stored id is left as it was, so until it is updated elsewhere the same question gets the
    // same answer. A wipe that never happened is therefore still asked for next time.
    if (model.eventCache())
        return true;
    // With no cache to wipe, the new id can be stored at once, and the next call for it returns
    // early. While the cache is degraded the old id stays, so a later call compares again.
    if (!model.cacheDegraded())
        model.defaults().setValue(defaults_keys::eventCacheOrg, orgId);
    return false;
}

void AppModelOrganisationPorts::requestEventCacheWipe()
{
    m_model->requestEventCacheWipe();
}

void AppModelOrganisationPorts::rememberSelectedOrg(const QString& orgId)
{
    m_model->defaults().setValue(defaults_keys::selectedOrg, orgId);
}

void AppModelOrganisationPorts::clearNavigationHistory()
{
    m_model->area<WorkspaceArea>().navigationHistory().clear();
}

// Clears the worktree before the chat and schedules a navigation record after each change. Parked
// drafts are dropped last, if the drafts hooks are present.
void AppModelOrganisationPorts::clearWorkspaceSelection()
{
    AppModel& model = *m_model;
    model.area<WorktreesArea>().setSelectedWorktree(std::nullopt);
    scheduleNavigationRecordOn(model.areaRegistry().find<WorkspaceModelHooks>());
    model.area<ChatsArea>().setSelectedChat(std::nullopt);
    scheduleNavigationRecordOn(model.areaRegistry().find<WorkspaceModelHooks>());
    if (ComposerDraftsModelHooks* drafts = model.areaRegistry().find<ComposerDraftsModelHooks>())
        drafts->clearParkedDrafts();
}

void AppModelOrganisationPorts::clearOrganisationContent()
{
    AppModel& model = *m_model;
    model.area<WorktreesArea>().clearSnapshotState();
    model.area<WorktreesArea>().clearWorktrees();
    // Fetched with get and used without a null check, so unlike the hooks looked up with find
    // these must be registered.
    ChatsModelHooks& chats = model.areaRegistry().get<ChatsModelHooks>();
    chats.setChatsByWorktree({});
    chats.setParticipantIdsByWorktree({});
    chats.setPresenceByChat({});
}

void AppModelOrganisationPorts::closeOrganisationTasks()
{
    AppModel& model = *m_model;
    model.area<RealtimeArea>().cancelOrgRefreshTasks();
    model.area<LocalFeedArea>().closeLocalWorkerSessions();
    model.area<ChatHistoryModelHooks>().clearChatState();
}

const QList<Worktree>& AppModelOrganisationPorts::worktrees() const
{
    return m_model->area<WorktreesArea>().worktrees();
}

void AppModelOrganisationPorts::setWorktrees(const QList<Worktree>& worktrees)
{
    m_model->area<WorktreesArea>().replaceWorktrees(worktrees);
}

void AppModelOrganisationPorts::upsertWorktree(const Worktree& worktree)
{
    m_model->area<WorktreesArea>().upsertWorktree(worktree);
}

void AppModelOrganisationPorts::markWorktreesLoaded()
{
    m_model->area<WorktreesArea>().markWorktreesLoaded();
}

// Meant to run after the worktree list has been replaced: the selection still holds the old copy,
// and the entry with the same id in the new list takes its place. Nothing happens when no worktree
// is selected.
void AppModelOrganisationPorts::reselectOpenWorktree()
{
    AppModel& model = *m_model;
    WorktreesArea& worktrees = model.area<WorktreesArea>();
    const std::optional<Worktree> selected = worktrees.selectedWorktree();
    if (!selected)
        return;
    std::optional<Worktree> fresh;
    for (const Worktree& worktree : worktrees.worktrees()) {
        if (worktree.id == selected->id) {
            fresh = worktree;
            break;
        }
    }
    if (fresh && fresh->status != WorktreeStatus::archived) {
        // Selected afresh: the chat on screen loads what it missed and
        // subscribes on the new realtime client, which follows nothing yet.
        model.area<WorktreesArea>().startReselectWorktree(*fresh);
    } else {
        // The worktree is missing from the list or archived, so worktree, chat and snapshot are
        // all cleared; otherwise the screen would go on showing something that can no longer be
        // opened from the list.
        worktrees.setSelectedWorktree(std::nullopt);
        scheduleNavigationRecordOn(model.areaRegistry().find<WorkspaceModelHooks>());
        model.area<ChatsArea>().setSelectedChat(std::nullopt);
        scheduleNavigationRecordOn(model.areaRegistry().find<WorkspaceModelHooks>());
        worktrees.setSnapshot(std::nullopt);
    }
}

void AppModelOrganisationPorts::markListsFresh()
{
    m_model->area<RealtimeArea>().markListsFresh();
}

void AppModelOrganisationPorts::scheduleShellSave()
{
    if (SavedShellModelHooks* shell = m_model->areaRegistry().find<SavedShellModelHooks>())
        shell->scheduleShellSave();
}

// The area's task is returned directly, not awaited in a coroutine here, so the model is needed at
// the moment of the call.
QCoro::Task<> AppModelOrganisationPorts::connectRealtime(QString orgId)
{
    return m_model->area<RealtimeArea>().connectRealtime(std::move(orgId));
}

QCoro::Task<> AppModelOrganisationPorts::registerPushDevice()
{
    return m_model->area<RealtimeArea>().registerPushDevice();
}

QCoro::Task<bool> AppModelOrganisationPorts::endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch)
{
    return m_model->endSessionIfUnauthorized(std::move(error), epoch);
}

void AppModelOrganisationPorts::showNotice(const QString& message)
{
    m_model->setNoticeMessage(message);
}

void AppModelOrganisationPorts::showOffline()
{
    m_model->area<RealtimeArea>().setConnection(ConnectionState::offline);
}

std::unique_ptr<OrganisationArea> makeOrganisationArea(AppModel& model)
{
    return std::make_unique<OrganisationArea>(new AppModelOrganisationPorts(&model));
}

} // namespace zelmor
