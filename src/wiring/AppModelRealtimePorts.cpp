// The realtime area's ports over the model.

#include "app/AppModel.h"
#include "app/AssistantModelHooks.h"
#include "app/BrowserModelHooks.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/ChatsModelHooks.h"
#include "app/DeviceProofSession.h"
#include "app/LocalFeedModelHooks.h"
#include "app/OrgAdminModelHooks.h"
#include "app/OrgShellFetch.h"
#include "app/OrganisationModelHooks.h"
#include "app/PendingRoutesArea.h"
#include "app/PullRequestStatusModelHooks.h"
#include "app/RealtimeModelHooks.h"
#include "app/SavedShellModelHooks.h"
#include "app/TerminalModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreeWorkspace.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/RealtimeFrame.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"
#include "platform/NotificationCenter.h"

#include <QPointer>

namespace zelmor {

namespace {

// Adapter that forwards the realtime area's requests to whichever model area owns the state. Two
// lookups are in use: area<T>() yields a reference and is for areas that must be registered, while
// areaRegistry().find<T>() yields a pointer that is tested before a hook is called on it. Keep
// that split when adding a port, because an area reached through find may be absent.
class AppModelRealtimePorts final : public RealtimePorts {
public:
    explicit AppModelRealtimePorts(AppModel* model)
        : m_model(model)
    { }

    // With the model gone this reads 0, so late callers still get a number to compare with the
    // epoch they started under.
    quint64 epoch() const override { return m_model ? m_model->epochBox()->read() : 0; }
    quint64 advanceEpoch() override { return m_model->epochBox()->advance(); }
    bool isDemo() const override { return m_model && m_model->isDemo(); }
    qint64 nowMilliseconds() const override { return m_model->clock().nowMilliseconds(); }
    // An empty pointer stands for a destroyed model, so callers need to test the result before a
    // request.
    std::shared_ptr<const APIClient> api() const override { return m_model ? m_model->api() : nullptr; }
    DefaultsStore& defaults() const override { return m_model->defaults(); }
    std::shared_ptr<TokenBox> tokenBox() const override { return m_model->tokenBox(); }
    std::shared_ptr<NativeDeviceProofProviding> deviceProof() const override
    {
        return m_model->deviceProofs().deviceProof();
    }
    AppPhase phase() const override { return m_model->phase(); }
    void showNotice(const QString& message) override { m_model->setNoticeMessage(message); }

    std::optional<Org> selectedOrg() const override { return m_model->area<OrganisationModelHooks>().selectedOrg(); }
    const QList<Repo>& repos() const override { return m_model->area<OrganisationModelHooks>().repos(); }
    OrganisationModelHooks& organisation() override { return m_model->area<OrganisationModelHooks>(); }
    // Does nothing when no pull-request status area is registered.
    void cancelPullRequestStatusRefresh() override
    {
        if (PullRequestStatusModelHooks* statuses = m_model->areaRegistry().find<PullRequestStatusModelHooks>())
            statuses->cancelPullRequestStatusRefresh();
    }

    ChatsModelHooks& chats() override { return m_model->area<ChatsModelHooks>(); }
    QSet<QString> followedAssistantChatIds() const override
    {
        return m_model->area<ChatsArea>().subscribedAssistantChatIds();
    }
    qint64 contiguousSeq(const QString& chatId) const override
    {
        return m_model->area<ChatsArea>().contiguousSeq(chatId);
    }
    void setChatReplaying(const QString& chatId, bool replaying) override
    {
        m_model->area<ChatsArea>().setChatReplaying(chatId, replaying);
    }
    bool joinChatRecovery(const QString& chatId, const QString& reason) override
    {
        return m_model->area<ChatsArea>().joinChatRecovery(chatId, reason);
    }
    std::optional<QString> nextChatRecoveryRun(const QString& chatId) override
    {
        return m_model->area<ChatsArea>().nextChatRecoveryRun(chatId);
    }
    bool forgetProvisional(const QString& chatId) override
    {
        return m_model->area<ChatsArea>().forgetProvisionalEvents(chatId);
    }
    void scheduleTranscriptFold(const QString& chatId) override
    {
        m_model->area<ChatHistoryModelHooks>().scheduleTranscriptFold(chatId);
    }
    // The port takes the chat id first and the hook takes the events first, so the arguments swap
    // places here and in persistChatEvents. The result is the history's own answer, unchanged by
    // the assistant step.
    bool applyEventBatch(
        const QString& chatId, const QList<ChatEvent>& events, const EventBatchContext& context) override
    {
        const bool applied = m_model->area<ChatHistoryModelHooks>().applyEventBatch(events, chatId, context);
        // The assistant hears about a batch after the history has accepted it. A refused batch is
        // not announced, so the assistant does not react to events that the transcript lacks.
        if (applied) {
            if (AssistantModelHooks* assistant = m_model->areaRegistry().find<AssistantModelHooks>())
                assistant->noteChatEventsApplied(chatId);
        }
        return applied;
    }
    void persistChatEvents(
        const QString& chatId, const QList<ChatEvent>& events, const EventBatchContext& context) override
    {
        m_model->area<ChatHistoryModelHooks>().persistChatEvents(events, chatId, context);
    }
    // Not a coroutine itself: it hands back the history's task, so awaiting this port awaits the
    // recovery directly and errors pass through unchanged.
    QCoro::Task<> recoverChatHistory(QString chatId, QString reason) override
    {
        return m_model->area<ChatHistoryModelHooks>().recoverChatHistory(std::move(chatId), std::move(reason));
    }
    void clearChatState() override { m_model->area<ChatHistoryModelHooks>().clearChatState(); }

    // The terminal hook is an ordinary call and nothing here suspends. QCoro tasks start eagerly,
    // so the hook has already run when the caller receives the task; the other terminal ports that
    // end in a bare co_return work the same way.
    QCoro::Task<> reattachTerminals() override
    {
        if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
            terminals->realtimeConnected();
        co_return;
    }
    void clearPendingTerminalFrames() override
    {
        if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
            terminals->clearPendingTerminalFrames();
    }
    // The counterpart of reattachTerminals: one tells the terminals that the connection is up, the
    // other that it is down.
    void detachTerminals() override
    {
        if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
            terminals->realtimeDisconnected();
    }
    // The flag is unnamed because both values lead to the same call: the terminals are told that
    // their capabilities changed.
    QCoro::Task<> refreshDirectTransports(bool) override
    {
        if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
            terminals->terminalCapabilitiesChanged();
        co_return;
    }
    QCoro::Task<> failOpeningTerminals(QString message) override
    {
        if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
            terminals->failOpeningTerminals(message);
        co_return;
    }
    // The frame is taken by value, so the coroutine owns it and the caller's copy may go away.
    QCoro::Task<> handleTerminalFrame(RealtimeFrame frame) override
    {
        if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
            terminals->handleTerminalFrame(frame);
        co_return;
    }
    void forgetCachedTerminals(const QStringList& worktreeIds) override
    {
        if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
            terminals->forgetCachedTerminals(worktreeIds);
    }

    WorktreesArea& worktreesArea() override { return m_model->area<WorktreesArea>(); }
    void upsertWorktree(const Worktree& worktree) override
    {
        m_model->area<WorktreesModelHooks>().upsertWorktree(worktree);
    }
    void removeWorktreeEntry(const QString& worktreeId) override
    {
        m_model->area<WorktreesModelHooks>().removeWorktreeEntry(worktreeId);
    }
    // The namespace qualifier is required. Inside the class the plain name finds this one-argument
    // method first, which hides the free function that takes the model.
    void clearWorktreeWorkspace(const QString& worktreeId) override
    {
        zelmor::clearWorktreeWorkspace(*m_model, worktreeId);
    }
    // The lookup result goes to the free function as it is, null included, so no test is made at
    // this level.
    void scheduleNavigationRecord() override
    {
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    }
    void cancelSnapshotRefresh(const QString& worktreeId) override
    {
        m_model->area<WorktreesModelHooks>().cancelSnapshotRefresh(worktreeId);
    }
    // Forgetting is storing an empty optional under the worktree's id; the same hook stores a real
    // summary elsewhere.
    void forgetSnapshotSummary(const QString& worktreeId) override
    {
        m_model->area<WorktreesModelHooks>().storeSnapshotSummary(std::nullopt, worktreeId);
    }
    bool snapshotUpdateNeedsRefresh(const QString& worktreeId) const override
    {
        return m_model->area<WorktreesModelHooks>().snapshotUpdateNeedsRefresh(worktreeId);
    }
    // The epoch travels with the request so the worktree hooks can tell which session it was made
    // for. The caller supplies it, and it is not read again here.
    QCoro::Task<> applySnapshotUpdate(QString worktreeId, quint64 epoch) override
    {
        return m_model->area<WorktreesModelHooks>().applySnapshotUpdate(std::move(worktreeId), epoch);
    }
    void scheduleSnapshotRefresh(const QString& worktreeId, quint64 epoch) override
    {
        m_model->area<WorktreesModelHooks>().scheduleSnapshotRefresh(worktreeId, epoch);
    }
    void applyPullRequestUpdate(const QString& worktreeId, const PullRequestInfo& pullRequest,
        const std::optional<PullRequestStatus>& status, quint64 epoch) override
    {
        m_model->area<WorktreesModelHooks>().applyPullRequestUpdate(worktreeId, pullRequest, status, epoch);
    }
    // Strings and optionals are moved on into the hook's task, so nothing in it refers back to
    // this call's parameters.
    QCoro::Task<> refreshOpenWorktree(quint64 epoch, QUuid runId, QString orgId, std::optional<QString> worktreeId,
        std::optional<QString> chatId, std::optional<QString> reason) override
    {
        return m_model->area<WorktreesModelHooks>().refreshOpenWorktree(
            epoch, runId, std::move(orgId), std::move(worktreeId), std::move(chatId), std::move(reason));
    }
    void scheduleShellSave() override
    {
        if (SavedShellModelHooks* shell = m_model->areaRegistry().find<SavedShellModelHooks>())
            shell->scheduleShellSave();
    }
    void closeWorkspaceBrowsers() override
    {
        if (BrowserModelHooks* browsers = m_model->areaRegistry().find<BrowserModelHooks>())
            browsers->closeWorkspaceBrowsers();
    }
    void closeWorktreeBrowsers(const QString& worktreeId) override
    {
        if (BrowserModelHooks* browsers = m_model->areaRegistry().find<BrowserModelHooks>())
            browsers->closeWorktreeBrowsers(worktreeId);
    }
    // Starts the wipe and returns without waiting for it. Without an event cache there is nothing
    // to do.
    void eraseEventCache() override
    {
        if (const std::shared_ptr<ModelEventCache> cache = m_model->eventCache()) {
            // The lambda captures nothing and takes the cache as a parameter on purpose. A
            // coroutine copies its parameters into its frame, whereas captures live in the lambda
            // object, which is gone once this statement ends. The shared pointer in the frame
            // keeps the cache alive until the erase finishes.
            runDetached(
                [](std::shared_ptr<ModelEventCache> cache) -> QCoro::Task<> {
                    QCoro::Task<> erase = cache->eraseAll();
                    co_await std::move(erase);
                }(cache),
                "event cache wipe");
        }
    }

    // Overwrites any route already held, so the latest one wins.
    void holdPushRoute(const QStringList& route) override { m_model->pendingRoutes().pushRoute = route; }
    // Finishes at once when no administration area is registered; otherwise the caller waits for
    // the flush to end.
    QCoro::Task<> flushPushCleanupTombstone(quint64 epoch) override
    {
        if (OrgAdminModelHooks* admin = m_model->areaRegistry().find<OrgAdminModelHooks>()) {
            QCoro::Task<> flushing = admin->flushPushCleanupTombstone(epoch);
            co_await std::move(flushing);
        }
    }

    void reconnectLocalWorkers() override
    {
        if (LocalFeedModelHooks* feed = m_model->areaRegistry().find<LocalFeedModelHooks>())
            feed->reconnectLocalWorkers();
    }
    // Shares one path with reconnectLocalWorkers: a changed API is picked up by reconnecting the
    // workers.
    void refreshLocalWorkerApi() override { reconnectLocalWorkers(); }
    // An owed load counts only while the token box has a token to offer. Without one this answers
    // false even though the model still has the load marked as owed.
    bool sessionLoadOwed() const override { return m_model->sessionLoadOwed() && m_model->tokenBox()->read(); }
    // Callers are expected to ask sessionLoadOwed first, since no check is repeated here.
    QCoro::Task<> runOwedSessionLoad() override
    {
        // The owed load is taken before bootstrap begins, so the mark is dealt with even if the
        // load later fails or suspends. The epoch is read at this moment, which ties the load to
        // the current session.
        m_model->takeOwedSessionLoad();
        return m_model->bootstrap(m_model->epochBox()->read(), false);
    }
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override
    {
        return m_model->endSessionIfUnauthorized(std::move(error), epoch);
    }
    // Fetches without storing anything. The lists reach the model through applyOrgLists, with a
    // revision from realtimeRevision.
    QCoro::Task<OrgShellLoad> fetchOrgLists(QString orgId, QStringList repoIds) override
    {
        return zelmor::fetchOrgShell(m_model->api(), std::move(orgId), std::move(repoIds));
    }
    quint64 realtimeRevision() override { return m_model->area<OrganisationModelHooks>().realtimeRevision(); }
    // Repos, workers and worktrees carry the same revision, so the organisation area can judge the
    // three lists against one point in time. With revision 7, for example, all three calls receive
    // 7. The detail is set without a revision.
    void applyOrgLists(OrgShellLoad lists, quint64 revision) override
    {
        OrganisationModelHooks& organisation = m_model->area<OrganisationModelHooks>();
        organisation.setOrgDetail(lists.detail);
        organisation.applyRepos(lists.repos, revision);
        organisation.applyWorkers(lists.workers, revision);
        organisation.applyWorktrees(lists.worktrees, revision);
    }
    void noteWorktreesListed() override { m_model->area<WorktreesArea>().noteWorktreesListed(); }
    QCoro::Task<> connectRealtime(QString orgId) override
    {
        return m_model->area<RealtimeModelHooks>().connectRealtime(std::move(orgId));
    }
    // Subscribes the selected chat first, if there is one, and then the followed assistant chats.
    // The second part is skipped in demo mode or when the realtime state has no client.
    QCoro::Task<> resubscribeChats() override
    {
        // Stays empty when no chat is selected, and an empty optional differs from any id, so the
        // loop below then skips nothing.
        std::optional<QString> workspaceChat;
        if (const std::optional<Chat>& chat = m_model->area<ChatsArea>().selectedChat()) {
            workspaceChat = chat->id;
            m_model->area<ChatHistoryModelHooks>().subscribeChatUpdates(chat->id);
        }
        // The followed assistant conversations come back with the workspace's chat.
        if (!m_model->isDemo() && m_model->area<RealtimeArea>().realtimeState().client) {
            const QSet<QString> assistantChats = m_model->area<ChatsArea>().subscribedAssistantChatIds();
            for (const QString& chatId : assistantChats) {
                // Prevents a double subscription when the selected chat is also followed. With c1
                // selected and c1 and c2 followed, c1 is subscribed above and the loop adds just
                // c2.
                if (chatId != workspaceChat)
                    m_model->area<ChatHistoryModelHooks>().subscribeChatUpdates(chatId);
            }
        }
        co_return;
    }
    // Replaces the selection's value before asking for a navigation record, so a record made
    // afterwards finds the new worktree. refreshSelectedChat keeps the same order.
    void refreshSelectedWorktree(const Worktree& worktree) override
    {
        m_model->area<WorktreesArea>().setSelectedWorktree(worktree);
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    }
    void refreshSelectedChat(const Chat& chat) override
    {
        m_model->area<ChatsArea>().setSelectedChat(chat);
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    }

private:
    // Weak, so the ports do not keep the model alive. Most methods dereference it directly and
    // therefore need a living model; the ones that test it first can be asked later.
    QPointer<AppModel> m_model;
};

} // namespace

// Builds the area over its ports and ties it to the system's wake notification. The model must
// outlive normal use of the area, as the ports hold no ownership of it.
std::unique_ptr<RealtimeArea> makeRealtimeArea(AppModel& model)
{
    auto area = std::make_unique<RealtimeArea>(new AppModelRealtimePorts(&model));
    // The system's wake, for as long as the area lives.
    const QPointer<RealtimeArea> woken(area.get());
    // The area is passed as the observer's context and is also held weakly by the callback. A wake
    // delivered after the area's destruction finds a null pointer and does nothing.
    NotificationCenter::workspaceCenter().addObserver(
        RealtimeArea::wakeNotification(), area.get(), [woken](const QVariant&) {
            if (woken)
                woken->handleWake();
        });
    return area;
}

} // namespace zelmor
