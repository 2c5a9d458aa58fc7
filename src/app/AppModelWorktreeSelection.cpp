// Selecting a worktree and a chat: what stands in front of each worktree
// (chat, new-chat draft, hand-off draft), the unread chats, leaving settings
// and the lookups of the selection.

#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/FilesModelHooks.h"
#include "app/LocalApiPort.h"
#include "app/LocalFeedModelHooks.h"
#include "app/LocalHostIdentity.h"
#include "app/ModelAccess.h"
#include "app/PublishedSet.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "networking/SessionEpochBox.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QPointer>

#include <chrono>

namespace zelmor {

namespace {

const QString unreadChatsKey = QStringLiteral("ZelmorUnreadChats");

// A stored value that is an array of strings, else empty.
QStringList stringArray(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList result;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        result << item.toString();
    }
    return result;
}

template <typename T> void assign(Published<T>& field, T value)
{
    if (!(field() == value))
        field.set(std::move(value));
}

QCoro::Task<> unsubscribeChat(QPointer<AppModel> model, QString chatId)
{
    if (!model)
        co_return;
    QCoro::Task<> call = model->areas().unsubscribePreviousChat(model.data(), std::move(chatId));
    co_await std::move(call);
}

// The detail load of a worktree the sidebar already loaded: in the
// background, with only a refused credential reported (it ends the session).
QCoro::Task<> loadDetailInBackground(QPointer<AppModel> model, Worktree worktree, quint64 epoch, QUuid requestID)
{
    if (!model)
        co_return;
    std::exception_ptr failure;
    QCoro::Task<> load = model->loadWorktreeDetail(std::move(worktree), epoch, requestID);
    try {
        co_await std::move(load);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && model && model->epochBox()->read() == epoch) {
        QCoro::Task<bool> ending = model->endSessionIfUnauthorized(failure, epoch);
        co_await std::move(ending);
    }
}

QCoro::Task<> reconcileChat(
    QPointer<AppModel> model, Chat chat, quint64 epoch, QUuid requestId, CancellationToken cancel)
{
    if (!model)
        co_return;
    QCoro::Task<> call = model->areas().loadChatHistory(model.data(), std::move(chat), epoch, requestId, cancel);
    co_await std::move(call);
}

} // namespace

// ---- published fields of the files and document tabs ----------------------------------------

namespace {

// Asks a worker on this computer to report the worktree's changes, and stops
// the watch of the worktree selected before.
void watchWorktreeLocally(AppModel& model, const Worktree& worktree, const std::optional<QString>& previousWorktreeId)
{
    if (model.isDemo())
        return;
    LocalFeedModelHooks& feed = model.areaRegistry().get<LocalFeedModelHooks>();
    if (previousWorktreeId && *previousWorktreeId != worktree.id && feed.forgetWatchedWorktree(*previousWorktreeId)) {
        const QList<Worktree>& worktrees = ModelAccess::worktrees(model).worktrees();
        const auto previous = std::find_if(worktrees.cbegin(), worktrees.cend(),
            [&](const Worktree& listed) { return listed.id == *previousWorktreeId; });
        if (previous != worktrees.cend()) {
            if (const std::shared_ptr<LocalApiSessionPort> session
                = feed.localApi().sessionOfWorker(previous->workerId))
                runDetached(session->unwatchWorktree(*previousWorktreeId), "local worktree unwatch");
        }
    }
    if (!feed.localApi().hasEligibleEndpoint(model.worktreeWorker(worktree)))
        return;
    runDetached(feed.watchWorktreeTask(worktree, model.epochBox()->read()), "local worktree watch");
}

} // namespace

// ---- selecting a worktree --------------------------------------------------------

QCoro::Task<> AppModel::selectWorktree(Worktree worktree)
{
    WorktreesState& area = m_scope->worktrees;
    ChatsState& chats = m_scope->chats;

    // The placeholder of a task still being created: shown, nothing loaded.
    if (area.pendingTaskWorktreeIDs().contains(worktree.id)) {
        prepareWorktreeSwitch(worktree);
        co_return;
    }

    const bool demo = m_isDemo;
    const std::optional<QString> previousWorktreeId
        = area.selectedWorktree() ? std::optional<QString>(area.selectedWorktree()->id) : std::nullopt;
    quint64 epoch = 0;
    QUuid requestID;
    if (!demo) {
        epoch = m_epochBox->read();
        requestID = QUuid::createUuid();
        area.worktreeRequestID = requestID;
        m_areas->suspendWorktreeTerminals(this, worktree.id);
    }

    // Park the hand-off draft in front of the worktree being left.
    if (const std::optional<DraftHandoffState> handoff = area.draftHandoff()) {
        area.frontHandoffByWorktree.insert(handoff->worktreeId, *handoff);
        area.draftHandoff.set(std::nullopt);
    }
    if (WorkspaceModelHooks* workspace = workspaceHooks())
        workspace->setSelectedSection(PrimarySection::worktrees);
    scheduleNavigationRecordOn(workspaceHooks());
    area.selectedWorktree.set(worktree);
    scheduleNavigationRecordOn(workspaceHooks());
    chats.selectedChat.set(std::nullopt);
    scheduleNavigationRecordOn(workspaceHooks());
    area.draftWorktreeId.set(std::nullopt);
    markDraftChatOpen();
    if (FilesModelHooks* files = filesHooks())
        files->resetFileViews();
    if (area.gitActionOutcome())
        area.gitActionOutcome.set(std::nullopt);

    const bool loaded = area.sidebarLoadedWorktreeIDs.contains(worktree.id);
    const auto cached = area.summaryCache.constFind(worktree.id);
    area.snapshot.set(cached == area.summaryCache.cend() ? std::nullopt : std::optional<SnapshotSummary>(*cached));

    const QList<Chat> worktreeChats = chatsHooks().chatsByWorktree().value(worktree.id);
    const QPointer<AppModel> self(this);
    if (const std::optional<DraftHandoffState> handoff = frontHandoff(worktree.id)) {
        if (demo) {
            co_await openHandoff(*handoff);
            co_return;
        }
        area.draftHandoff.set(*handoff);
        area.frontHandoffByWorktree.remove(worktree.id);
    } else if (area.openDraftChatWorktreeIds().contains(worktree.id)
        && area.draftFrontWorktreeIds.contains(worktree.id)) {
        if (demo) {
            co_await openDraft(worktree.id);
            co_return;
        }
        area.draftWorktreeId.set(worktree.id);
        markDraftChatOpen();
    } else if (const std::optional<Chat> chat = chatToReopen(worktreeChats, worktree.id)) {
        if (demo) {
            co_await selectChat(*chat);
            co_return;
        }
        chats.selectedChat.set(*chat);
        scheduleNavigationRecordOn(workspaceHooks());
        startReselectChat(worktree, *chat);
    } else if (demo) {
        co_await openDraft(worktree.id);
        co_return;
    } else if (loaded) {
        area.draftWorktreeId.set(worktree.id);
        markDraftChatOpen();
    }
    if (demo)
        co_return;

    // Everything above drew from memory; the network work follows the yield.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || m_epochBox->read() != epoch)
        co_return;
    WorktreesState& current = m_scope->worktrees;
    if (current.worktreeRequestID != requestID || !current.selectedWorktree()
        || current.selectedWorktree()->id != worktree.id)
        co_return;

    m_areas->restoreWorktreeTerminals(this, worktree.id);
    watchWorktreeLocally(*this, worktree, previousWorktreeId);

    if (loaded) {
        runDetached(loadDetailInBackground(self, worktree, epoch, requestID), "worktree detail");
        co_return;
    }
    const Worktree target = worktree;
    QCoro::Task<> awaited = performWithNotice(false, [self, target, epoch, requestID]() -> QCoro::Task<> {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->loadWorktreeDetail(target, epoch, requestID);
    });
    co_await std::move(awaited);
}

// ---- selecting a chat -----------------------------------------------------------

QCoro::Task<> AppModel::selectChat(Chat chat)
{
    WorktreesState& area = m_scope->worktrees;
    ChatsState& chats = m_scope->chats;

    restoreUnreadChats();
    if (removeFromSet(area.unreadChatIds, chat.id))
        saveUnreadChats();

    area.draftWorktreeId.set(std::nullopt);
    markDraftChatOpen();

    setFrontHandoff(chat.worktreeId, false);
    area.frontHandoffByWorktree.remove(chat.worktreeId);
    area.draftFrontWorktreeIds.remove(chat.worktreeId);

    putConversationInFront();
    area.lastSelectedChatIDByWorktree.insert(chat.worktreeId, chat.id);

    if (m_isDemo) {
        area.previousChatId = chat.id;
        chats.selectedChat.set(chat);
        scheduleNavigationRecordOn(workspaceHooks());
        m_areas->noteChatActivity(this, chat.id);
        co_return;
    }

    const quint64 epoch = m_epochBox->read();
    const QUuid requestID = QUuid::createUuid();
    area.chatRequestID = requestID;

    const std::optional<QString> previous = area.previousChatId;
    m_areas->beginPerfInterval(openChatInterval, chat.id);
    area.previousChatId = chat.id;

    chats.selectedChat.set(chat);
    scheduleNavigationRecordOn(workspaceHooks());

    const QPointer<AppModel> self(this);
    if (previous && *previous != chat.id)
        runDetached(unsubscribeChat(self, *previous), "chat unsubscribe");

    if (area.chatReconciliation) {
        area.chatReconciliation->cancel();
        area.chatReconciliation.reset();
    }

    const QString chatId = chat.id;
    const auto isCurrent = [self, chatId, requestID, epoch]() {
        if (!self || self->epochBox()->read() != epoch)
            return false;
        const WorktreesState& now = ModelAccess::worktrees(*self);
        const std::optional<Chat>& selected = ModelAccess::chats(*self).selectedChat();
        return now.chatRequestID == requestID && selected && selected->id == chatId;
    };
    if (!isCurrent())
        co_return;

    if (m_areas->holdsTranscript(this, chat.id)) {
        m_areas->noteChatActivity(this, chat.id);
    } else {
        QCoro::Task<> loading = m_areas->loadChatEvents(this, chat.id, epoch, isCurrent);
        co_await std::move(loading);
    }
    if (!isCurrent())
        co_return;

    localFeed().subscribeChatLocally(chat);
    CancellationSource reconciliation;
    m_scope->worktrees.chatReconciliation = reconciliation;
    runDetached(reconcileChat(self, chat, epoch, requestID, reconciliation.token()), "chat reconciliation");
}

// ---- settings and unread chats ----------------------------------------------------

void AppModel::restoreUnreadChats()
{
    WorktreesState& area = m_scope->worktrees;
    if (area.unreadChatsRestored || m_isDemo)
        return;
    area.unreadChatsRestored = true;
    const QStringList stored = stringArray(m_defaults->value(unreadChatsKey));
    if (!stored.isEmpty())
        area.unreadChatIds.set(QSet<QString>(stored.cbegin(), stored.cend()));
}

void AppModel::saveUnreadChats()
{
    if (m_isDemo)
        return;
    const QSet<QString>& unread = m_scope->worktrees.unreadChatIds();
    m_defaults->setValue(unreadChatsKey, QStringList(unread.cbegin(), unread.cend()));
}

// ---- drafts and hand-offs ---------------------------------------------------------

void AppModel::markDraftChatOpen()
{
    WorktreesState& area = m_scope->worktrees;
    const std::optional<QString> draft = area.draftWorktreeId();
    if (!draft)
        return;
    insertIntoSet(area.openDraftChatWorktreeIds, *draft);
    area.draftFrontWorktreeIds.insert(*draft);
}

QCoro::Task<> AppModel::openDraft(QString worktreeId)
{
    WorktreesState& area = m_scope->worktrees;
    ChatsState& chats = m_scope->chats;
    const std::optional<QString> previous = std::exchange(area.previousChatId, std::nullopt);
    chats.selectedChat.set(std::nullopt);
    scheduleNavigationRecordOn(workspaceHooks());
    area.draftWorktreeId.set(worktreeId);
    markDraftChatOpen();
    setFrontHandoff(worktreeId, false);
    area.frontHandoffByWorktree.remove(worktreeId);
    putConversationInFront();
    if (previous)
        runDetached(unsubscribeChat(QPointer<AppModel>(this), *previous), "chat unsubscribe");
    co_return;
}

QCoro::Task<> AppModel::openHandoff(DraftHandoffState handoff)
{
    WorktreesState& area = m_scope->worktrees;
    ChatsState& chats = m_scope->chats;
    const std::optional<QString> previous = std::exchange(area.previousChatId, std::nullopt);
    chats.selectedChat.set(std::nullopt);
    scheduleNavigationRecordOn(workspaceHooks());
    area.draftWorktreeId.set(std::nullopt);
    markDraftChatOpen();
    area.draftHandoff.set(handoff);
    area.openHandoffs.insert(handoff);
    area.frontHandoffByWorktree.remove(handoff.worktreeId);
    area.draftFrontWorktreeIds.remove(handoff.worktreeId);
    putConversationInFront();
    if (previous)
        runDetached(unsubscribeChat(QPointer<AppModel>(this), *previous), "chat unsubscribe");
    co_return;
}

void AppModel::setFrontHandoff(const QString& worktreeId, bool force)
{
    WorktreesState& area = m_scope->worktrees;
    const std::optional<DraftHandoffState> handoff = area.draftHandoff();
    if (!handoff)
        return;
    if (force || handoff->worktreeId != worktreeId)
        area.frontHandoffByWorktree.insert(handoff->worktreeId, *handoff);
    area.draftHandoff.set(std::nullopt);
}

std::optional<DraftHandoffState> AppModel::frontHandoff(const QString& worktreeId) const
{
    const WorktreesState& area = m_scope->worktrees;
    const auto parked = area.frontHandoffByWorktree.constFind(worktreeId);
    if (parked == area.frontHandoffByWorktree.cend() || !area.openHandoffs.contains(*parked))
        return std::nullopt;
    for (const Chat& chat : chatsHooks().chatsByWorktree().value(worktreeId)) {
        if (chat.id == parked->sourceChatId)
            return *parked;
    }
    return std::nullopt;
}

std::optional<Chat> AppModel::chatToReopen(const QList<Chat>& chats, const QString& worktreeId) const
{
    const auto remembered = m_scope->worktrees.lastSelectedChatIDByWorktree.constFind(worktreeId);
    if (remembered != m_scope->worktrees.lastSelectedChatIDByWorktree.cend()) {
        for (const Chat& chat : chats) {
            if (chat.id == *remembered)
                return chat;
        }
    }
    if (chats.isEmpty())
        return std::nullopt;
    return chats.first();
}

bool AppModel::isDraftChatSelected() const
{
    const std::optional<QString>& draft = m_scope->worktrees.draftWorktreeId();
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    return draft && selected && *draft == selected->id;
}

bool AppModel::isDraftHandoffSelected() const
{
    const std::optional<DraftHandoffState>& handoff = m_scope->worktrees.draftHandoff();
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    return handoff && selected && handoff->worktreeId == selected->id;
}

// ---- lookups ------------------------------------------------------------------

std::optional<WorkerInfo> AppModel::worktreeWorker(const Worktree& worktree) const
{
    for (const WorkerInfo& worker : orgHooks().workers()) {
        if (worker.id == worktree.workerId)
            return worker;
    }
    return std::nullopt;
}

std::optional<QUrl> AppModel::localWorktreeURL(const Worktree& worktree) const
{
    if (m_isDemo) {
        // The demo's first task stands for a worktree on this computer: its
        // folder is the home folder, so the folder actions have somewhere to go.
        const QList<Worktree>& fixtures = demoWorktrees();
        if (fixtures.isEmpty() || worktree.id != fixtures.first().id)
            return std::nullopt;
        QString home = QDir::homePath();
        if (!home.endsWith(QLatin1Char('/')))
            home += QLatin1Char('/');
        return QUrl::fromLocalFile(home);
    }
    return localWorktreeDirectory(worktree, worktreeWorker(worktree), m_clock->nowMilliseconds());
}

} // namespace zelmor
