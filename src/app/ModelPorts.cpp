/*
 * Passes requests from the app model's core on to the areas registered with the model, and adds
 * the few steps that span several areas. Areas reached through area() are used without a test, so
 * those calls count on the area being registered. Areas reached through find() may be absent; the
 * pointer is tested before a call is made on it, and absence turns into a no-op or a plain
 * fallback value. Selection and subscription state is read and changed through ModelAccess.
 * Asynchronous requests are awaited here, so the caller's task ends only after the area's own task
 * has ended.
 */
#include "app/ModelPorts.h"

#include "app/AppModel.h"
#include "app/AssistantModelHooks.h"
#include "app/BrowserModelHooks.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/ComposerDraftsModelHooks.h"
#include "app/DeviceProofSession.h"
#include "app/LocalApiPort.h"
#include "app/LocalFeedModelHooks.h"
#include "app/LocalWorkerModelHooks.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "app/NavigationHistory.h"
#include "app/OrgAdminModelHooks.h"
#include "app/OrgShellFetch.h"
#include "app/RealtimeModelHooks.h"
#include "app/SavedShellModelHooks.h"
#include "app/TerminalModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "core/DefaultsStore.h"
#include "networking/RealtimeFrame.h"

namespace zelmor {

void ModelAreas::seedDemoState(AppModel* model)
{
    // Seeding has to come first: the selected chat read below is the one it leaves behind, and
    // without a selection no transcript is shown.
    model->seedDemoState();
    // The open demo chat's events go through the same road as the service's.
    if (const std::optional<Chat>& chat = ModelAccess::chats(*model).selectedChat())
        model->area<ChatHistoryModelHooks>().showDemoChat(chat->id);
}

QCoro::Task<> ModelAreas::restoreCachedShell(AppModel* model, quint64 epoch)
{
    // Without this area the task simply completes, so the caller cannot tell a missing cache area
    // from a finished restore.
    SavedShellModelHooks* shell = model->areaRegistry().find<SavedShellModelHooks>();
    if (!shell)
        co_return;
    QCoro::Task<> restore = shell->restoreCachedShell(epoch);
    co_await std::move(restore);
}

QCoro::Task<bool> ModelAreas::prepareDeviceProof(AppModel* model, QUuid preparationId)
{
    // This is a plain function, not a coroutine: it hands the session's own task to the caller and
    // adds no frame of its own.
    return model->deviceProofs().prepareDeviceProof(preparationId);
}

QCoro::Task<OrgShellLoad> ModelAreas::fetchOrgShell(
    std::shared_ptr<const APIClient> api, QString orgId, QStringList knownRepoIds, CancellationToken cancel)
{
    // The qualification is needed: inside this member an unqualified fetchOrgShell would find the
    // member itself, not the free function.
    QCoro::Task<OrgShellLoad> fetch
        = zelmor::fetchOrgShell(std::move(api), std::move(orgId), std::move(knownRepoIds), cancel);
    co_return co_await std::move(fetch);
}

QCoro::Task<bool> ModelAreas::selectOrg(
    AppModel* model, Org org, quint64 epoch, bool useCurrentEpoch, std::shared_ptr<OrgShellPrefetch> prefetch)
{
    // The epoch argument counts only when useCurrentEpoch is false. With epoch 7, false passes on
    // 7, while true passes on nullopt and the 7 is ignored.
    QCoro::Task<bool> select = model->area<OrganisationModelHooks>().selectOrg(
        std::move(org), useCurrentEpoch ? std::nullopt : std::optional<quint64>(epoch), std::move(prefetch));
    co_return co_await std::move(select);
}

QCoro::Task<bool> ModelAreas::refreshOrgShell(
    AppModel* model, Org org, quint64 epoch, std::shared_ptr<OrgShellPrefetch> prefetch)
{
    // Unlike selectOrg, a refresh has no "current epoch" form, so the caller must supply the epoch
    // it is working for.
    QCoro::Task<bool> refresh
        = model->area<OrganisationModelHooks>().refreshOrgShell(std::move(org), epoch, std::move(prefetch));
    co_return co_await std::move(refresh);
}

void ModelAreas::applyOrgLists(AppModel* model, OrgShellLoad lists, quint64 revision)
{
    // The four parts are applied in one synchronous run, with no suspension between them, so no
    // other coroutine on this thread resumes between the steps here. The three lists share one
    // revision; the detail is set without one.
    model->area<OrganisationModelHooks>().setOrgDetail(lists.detail);
    model->area<OrganisationModelHooks>().applyRepos(lists.repos, revision);
    model->area<OrganisationModelHooks>().applyWorkers(lists.workers, revision);
    model->area<OrganisationModelHooks>().applyWorktrees(lists.worktrees, revision);
}

quint64 ModelAreas::realtimeRevision(AppModel* model)
{
    return model->area<OrganisationModelHooks>().realtimeRevision();
}

QCoro::Task<> ModelAreas::connectRealtime(AppModel* model, QString orgId)
{
    QCoro::Task<> connecting = model->area<RealtimeModelHooks>().connectRealtime(std::move(orgId));
    co_await std::move(connecting);
}

// Renews the selected chat's subscription first, then those of the assistant chats. The selected
// chat is passed on even in demo mode or without a realtime client; the assistant chats need both
// a real session and a client.
QCoro::Task<> ModelAreas::resubscribeChats(AppModel* model)
{
    std::optional<QString> workspaceChat;
    if (const std::optional<Chat>& chat = ModelAccess::chats(*model).selectedChat()) {
        workspaceChat = chat->id;
        model->area<ChatHistoryModelHooks>().subscribeChatUpdates(chat->id);
    }
    // The followed assistant conversations come back with the workspace's chat.
    if (!model->isDemo() && ModelAccess::realtime(*model).client) {
        // Iterating over a copy keeps the loop valid even if subscribing changes the set held in
        // the model.
        const QSet<QString> assistantChats = ModelAccess::chats(*model).subscribedAssistantChatIds;
        for (const QString& chatId : assistantChats) {
            // The selected chat may also be an assistant chat and must not be subscribed twice.
            // When no chat is selected, the empty optional differs from every id, so the whole set
            // is subscribed.
            if (chatId != workspaceChat)
                model->area<ChatHistoryModelHooks>().subscribeChatUpdates(chatId);
        }
    }
    // Nothing is awaited, so this statement is what makes the function a coroutine. QCoro tasks
    // start at once, so the work is done by the time the caller holds the task.
    co_return;
}

void ModelAreas::reconnectLocalWorkers(AppModel* model)
{
    if (LocalFeedModelHooks* feed = model->areaRegistry().find<LocalFeedModelHooks>())
        feed->reconnectLocalWorkers();
}
void ModelAreas::refreshLocalWorkerApi(AppModel* model)
{
    // Refreshing the API is the same operation as reconnecting, so it also does nothing when the
    // feed area is absent.
    reconnectLocalWorkers(model);
}

QCoro::Task<> ModelAreas::consumeIntegrationCallbacks(AppModel* model)
{
    if (OrgAdminModelHooks* admin = model->areaRegistry().find<OrgAdminModelHooks>()) {
        QCoro::Task<> consuming = admin->consumeIntegrationCallbacks();
        co_await std::move(consuming);
    }
}

QCoro::Task<> ModelAreas::openPendingPushRoute(AppModel* model)
{
    if (OrgAdminModelHooks* admin = model->areaRegistry().find<OrgAdminModelHooks>()) {
        // Whether a route was opened is dropped here; the caller learns only that the attempt has
        // ended.
        QCoro::Task<bool> opening = admin->openPendingPushRoute();
        co_await std::move(opening);
    }
}

QCoro::Task<> ModelAreas::flushPushCleanupTombstone(AppModel* model, quint64 epoch)
{
    if (OrgAdminModelHooks* admin = model->areaRegistry().find<OrgAdminModelHooks>()) {
        QCoro::Task<> flushing = admin->flushPushCleanupTombstone(epoch);
        co_await std::move(flushing);
    }
}

void ModelAreas::disablePushNotifications()
{ }
void ModelAreas::beginPerfInterval(int, const QString&)
{ }
void ModelAreas::endPerfInterval(int, const QString&)
{ }
void ModelAreas::closeWorkspaceBrowsers(AppModel* model)
{
    if (BrowserModelHooks* browsers = model->areaRegistry().find<BrowserModelHooks>())
        browsers->closeWorkspaceBrowsers();
}
void ModelAreas::clearPendingTerminalFrames(AppModel* model)
{
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->clearPendingTerminalFrames();
}
void ModelAreas::clearChatState(AppModel* model)
{
    model->area<ChatHistoryModelHooks>().clearChatState();
}
void ModelAreas::resetAssistant(AppModel* model)
{
    if (AssistantModelHooks* assistant = model->areaRegistry().find<AssistantModelHooks>())
        assistant->resetAssistant();
}
void ModelAreas::resetTerminalSessions(AppModel* model)
{
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->resetTerminalSessions();
}
void ModelAreas::suspendWorktreeTerminals(AppModel* model, const QString& worktreeId)
{
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->suspendWorktreeTerminals(worktreeId);
}
void ModelAreas::restoreWorktreeTerminals(AppModel* model, const QString& worktreeId)
{
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->restoreWorktreeTerminals(worktreeId);
}
bool ModelAreas::holdsTranscript(AppModel* model, const QString& chatId)
{
    return model->area<ChatHistoryModelHooks>().holdsTranscript(chatId);
}
void ModelAreas::noteChatActivity(AppModel* model, const QString& chatId)
{
    // A demo chat gets its events from showDemoChat, as in seedDemoState. Returning here keeps
    // demo activity out of the path for real chats.
    if (model->isDemo()) {
        model->area<ChatHistoryModelHooks>().showDemoChat(chatId);
        return;
    }
    model->area<ChatHistoryModelHooks>().noteChatActivity(chatId);
}

QCoro::Task<> ModelAreas::loadChatEvents(
    AppModel* model, QString chatId, quint64 epoch, std::function<bool()> isCurrent)
{
    // The isCurrent check travels with the request, so the history area can ask whether the load
    // is still wanted after a suspension.
    QCoro::Task<> loading
        = model->area<ChatHistoryModelHooks>().loadChatEvents(std::move(chatId), epoch, std::move(isCurrent));
    co_await std::move(loading);
}

QCoro::Task<> ModelAreas::loadChatHistory(
    AppModel* model, Chat chat, quint64 epoch, QUuid requestId, CancellationToken cancel)
{
    // Only the id is passed on. The chat itself is a by-value parameter, so it lives in this
    // coroutine's frame until the load has ended.
    QCoro::Task<> loading = model->area<ChatHistoryModelHooks>().loadChatHistory(chat.id, epoch, requestId, cancel);
    co_await std::move(loading);
}

QCoro::Task<> ModelAreas::unsubscribePreviousChat(AppModel* model, QString chatId)
{
    QCoro::Task<> call = model->area<ChatHistoryModelHooks>().unsubscribePreviousChat(std::move(chatId));
    co_await std::move(call);
}

bool ModelAreas::applyEventBatch(AppModel* model, QString chatId, QList<ChatEvent> events, EventBatchContext context)
{
    // The events are moved because they are not needed again, but chatId is not: the assistant is
    // told about the same chat below.
    const bool applied = model->area<ChatHistoryModelHooks>().applyEventBatch(std::move(events), chatId, context);
    // The assistant hears of a batch only after the history area has accepted it, so a rejected
    // batch causes no assistant update. Its absence does not alter the result, which is the
    // history area's answer alone.
    if (applied) {
        if (AssistantModelHooks* assistant = model->areaRegistry().find<AssistantModelHooks>())
            assistant->noteChatEventsApplied(chatId);
    }
    return applied;
}
void ModelAreas::persistChatEvents(AppModel* model, QString chatId, QList<ChatEvent> events, EventBatchContext context)
{
    model->area<ChatHistoryModelHooks>().persistChatEvents(std::move(events), std::move(chatId), context);
}
bool ModelAreas::forgetProvisional(AppModel* model, QString chatId)
{
    // This acts directly on the chats state instead of asking the history area, and returns what
    // that state reports.
    return ModelAccess::chats(*model).provisional.forget(chatId);
}
void ModelAreas::scheduleTranscriptFold(AppModel* model, QString chatId)
{
    model->area<ChatHistoryModelHooks>().scheduleTranscriptFold(chatId);
}
QCoro::Task<> ModelAreas::recoverChatHistory(AppModel* model, QString chatId, QString reason)
{
    QCoro::Task<> recovery
        = model->area<ChatHistoryModelHooks>().recoverChatHistory(std::move(chatId), std::move(reason));
    co_await std::move(recovery);
}
QCoro::Task<> ModelAreas::handleTerminalFrame(AppModel* model, RealtimeFrame frame)
{
    // Without a terminal area the frame is dropped and the task still completes normally.
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->handleTerminalFrame(frame);
    co_return;
}
QCoro::Task<> ModelAreas::failOpeningTerminals(AppModel* model, QString message)
{
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->failOpeningTerminals(message);
    co_return;
}
QCoro::Task<> ModelAreas::refreshDirectTransports(AppModel* model, bool)
{
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->terminalCapabilitiesChanged();
    co_return;
}
QCoro::Task<> ModelAreas::reattachTerminals(AppModel* model)
{
    // Counterpart of detachTerminals: this reports the realtime link as up, the other reports it
    // as down.
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->realtimeConnected();
    co_return;
}
void ModelAreas::detachTerminals(AppModel* model)
{
    if (TerminalModelHooks* terminals = model->areaRegistry().find<TerminalModelHooks>())
        terminals->realtimeDisconnected();
}

// Works in two stages. Drafts are cleaned up for whichever worktree is named; the selection is
// cleared only when that worktree is the open one, so clearing a background worktree leaves the
// user's view alone. The id is taken by value and stays valid while the selection it may have come
// from is reset.
void ModelAreas::clearWorktreeWorkspace(AppModel* model, QString worktreeId)
{
    WorktreesState& worktrees = ModelAccess::worktrees(*model);
    // The worktree's drafts go with it: its new-chat draft and its open hand-offs.
    if (ComposerDraftsModelHooks* drafts = model->areaRegistry().find<ComposerDraftsModelHooks>()) {
        drafts->retireDraftChat(worktreeId);
        // The loop runs over a copy because closing a draft may remove its entry from
        // openHandoffs, which would invalidate iterators into the live set.
        for (const DraftHandoffState& handoff : QSet<DraftHandoffState>(worktrees.openHandoffs)) {
            // Both fields identify a hand-off, but only the worktree decides here: with (w1, c1),
            // (w1, c2) and (w2, c3) open, clearing w1 closes the first two.
            if (handoff.worktreeId == worktreeId)
                drafts->closeHandoffDraft(handoff.worktreeId, handoff.sourceChatId);
        }
    }
    if (!worktrees.selectedWorktree() || worktrees.selectedWorktree()->id != worktreeId)
        return;
    WorkspaceModelHooks* workspace = model->areaRegistry().find<WorkspaceModelHooks>();
    // The worktree is deselected before its chat, and a navigation record is requested after each
    // change. Code that runs between the two steps can see a selected chat with no selected
    // worktree.
    worktrees.selectedWorktree.set(std::nullopt);
    scheduleNavigationRecordOn(workspace);
    ModelAccess::chats(*model).selectedChat.set(std::nullopt);
    scheduleNavigationRecordOn(workspace);
}
void ModelAreas::scheduleGitHubRefresh(AppModel*, quint64)
{ }
QCoro::Task<> ModelAreas::refreshGitHubStatus(AppModel* model, bool showNotice)
{
    if (OrgAdminModelHooks* admin = model->areaRegistry().find<OrgAdminModelHooks>()) {
        QCoro::Task<> refreshing = admin->refreshGitHubStatus(showNotice);
        co_await std::move(refreshing);
    }
}
QCoro::Task<> ModelAreas::refreshOpenWorktree(AppModel* model, quint64 epoch, QUuid reconciliationId, QString orgId,
    std::optional<QString> worktreeId, std::optional<QString> chatId, std::optional<QString> reason)
{
    // Absent optionals are forwarded as absent, leaving the worktrees area to decide what a
    // missing worktree, chat or reason means.
    QCoro::Task<> refresh = model->area<WorktreesModelHooks>().refreshOpenWorktree(
        epoch, reconciliationId, std::move(orgId), std::move(worktreeId), std::move(chatId), std::move(reason));
    co_await std::move(refresh);
}

// ---- the local worker feed ----

std::shared_ptr<LocalApiDirectoryPort> ModelAreas::makeLocalApiDirectory(AppModel* model)
{
    if (LocalWorkerModelHooks* localWorker = model->areaRegistry().find<LocalWorkerModelHooks>())
        return localWorker->makeLocalApiDirectory();
    // The fallback is a real object, so callers get a usable directory instead of a null pointer
    // when no local worker area is registered. A new one is made on each such call.
    return std::make_shared<NoLocalApiDirectory>();
}

std::optional<QString> ModelAreas::assistantSelectedChatId(AppModel* model)
{
    if (AssistantModelHooks* assistant = model->areaRegistry().find<AssistantModelHooks>())
        return assistant->selectedAssistantChatId();
    // A missing assistant area reads as "no chat selected", so callers need no separate case for
    // it.
    return std::nullopt;
}

} // namespace zelmor
