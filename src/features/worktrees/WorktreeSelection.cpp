// Selecting a worktree and a chat: what stands in front of each worktree
// (chat, new-chat draft, hand-off draft), the unread chats, leaving settings
// and the lookups of the selection.

#include "app/DemoFixtures.h"
#include "app/FilesModelHooks.h"
#include "app/LocalApiPort.h"
#include "app/LocalFeedModelHooks.h"
#include "app/LocalHostIdentity.h"
#include "app/ModelPorts.h"
#include "app/PublishedSet.h"
#include "core/DefaultsStore.h"
#include "features/worktrees/WorktreesArea.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QPointer>

#include <chrono>

namespace zelmor {

namespace {

// Shared by restoreUnreadChats and saveUnreadChats; with a different text the sets already stored
// would no longer be found.
const QString unreadChatsKey = QStringLiteral("ZelmorUnreadChats");

// A stored value that is an array of strings, else empty.
QStringList stringArray(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    // An unset value or one of another type ends here as an empty list.
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList result;
    for (const QVariant& item : value.toList()) {
        // One entry that is not a string discards the whole list: "a", 3, "b" gives nothing, not
        // "a" and "b".
        if (item.typeId() != QMetaType::QString)
            return {};
        result << item.toString();
    }
    return result;
}

// The area owns the ports, so the raw pointer is good only while the area lives; that is why the
// weak pointer is tested before the call and nothing is touched after the await.
QCoro::Task<> unsubscribeChat(QPointer<WorktreesArea> area, WorktreesPorts* ports, QString chatId)
{
    if (!area)
        co_return;
    QCoro::Task<> call = ports->unsubscribePreviousChat(std::move(chatId));
    co_await std::move(call);
}

// The detail load of a worktree the sidebar already loaded: in the
// background, with only a refused credential reported (it ends the session).
QCoro::Task<> loadDetailInBackground(
    QPointer<WorktreesArea> area, WorktreesPorts* ports, Worktree worktree, quint64 epoch, QUuid requestID)
{
    if (!area)
        co_return;
    // C++ allows no co_await inside a catch handler, so the exception is carried out of it and
    // handled below.
    std::exception_ptr failure;
    QCoro::Task<> load = area->loadWorktreeDetail(std::move(worktree), epoch, requestID);
    try {
        co_await std::move(load);
    } catch (...) {
        failure = std::current_exception();
    }
    // The area is tested before the ports, which go away with it. A failure from an earlier epoch
    // is dropped, so it cannot end the session that followed.
    if (failure && area && ports->epoch() == epoch) {
        QCoro::Task<bool> ending = ports->endSessionIfUnauthorized(failure, epoch);
        co_await std::move(ending);
    }
}

// Started by selectChat once the transcript is there; the token lets the next selectChat cancel
// it.
QCoro::Task<> reconcileChat(QPointer<WorktreesArea> area, WorktreesPorts* ports, Chat chat, quint64 epoch,
    QUuid requestId, CancellationToken cancel)
{
    if (!area)
        co_return;
    QCoro::Task<> call = ports->loadChatHistory(std::move(chat), epoch, requestId, cancel);
    co_await std::move(call);
}

} // namespace

// ---- published fields of the files and document tabs ----------------------------------------

void WorktreesArea::watchWorktreeLocally(const Worktree& worktree, const std::optional<QString>& previousWorktreeId)
{
    if (m_ports->isDemo())
        return;
    LocalFeedModelHooks& feed = m_ports->localFeed();
    // The order of the tests matters: forgetWatchedWorktree is reached only when the worktree
    // really changes, and only its true result leads to an unwatch.
    if (previousWorktreeId && *previousWorktreeId != worktree.id && feed.forgetWatchedWorktree(*previousWorktreeId)) {
        const QList<Worktree>& listed = worktrees();
        const auto previous = std::find_if(
            listed.cbegin(), listed.cend(), [&](const Worktree& entry) { return entry.id == *previousWorktreeId; });
        // A worktree no longer listed gives no worker to reach, so no unwatch is sent for it.
        if (previous != listed.cend()) {
            if (const std::shared_ptr<LocalApiSessionPort> session
                = feed.localApi().sessionOfWorker(previous->workerId))
                runDetached(session->unwatchWorktree(*previousWorktreeId), "local worktree unwatch");
        }
    }
    // Tested after the unwatch above, so the old watch is ended even when the new worktree has no
    // eligible endpoint.
    if (!feed.localApi().hasEligibleEndpoint(worktreeWorker(worktree)))
        return;
    runDetached(feed.watchWorktreeTask(worktree, m_ports->epoch()), "local worktree watch");
}

void WorktreesArea::putConversationInFront()
{
    FilesModelHooks* files = m_ports->files();
    if (files && files->isDocumentPreviewSelected())
        files->setIsDocumentPreviewSelected(false);
}

// ---- selecting a worktree --------------------------------------------------------

QCoro::Task<> WorktreesArea::selectWorktree(Worktree worktree)
{
    // Works in two halves. The first publishes the selection and picks what stands in front, in
    // this order: a parked hand-off, a draft marked as in front, a chat to reopen, a new-chat
    // draft. The second, after the yield, restores terminals, watches locally and loads the
    // detail, provided the selection still holds. A demo ends within the first half.
    WorktreesState& area = state();

    // The placeholder of a task still being created: shown, nothing loaded.
    if (area.pendingTaskWorktreeIDs().contains(worktree.id)) {
        // No request id is drawn on this path; an earlier selection of another worktree that is
        // still waiting gives up because the selected id no longer matches its own.
        prepareWorktreeSwitch(worktree);
        co_return;
    }

    const bool demo = m_ports->isDemo();
    // Read before selectedWorktree is overwritten; after the yield it tells watchWorktreeLocally
    // which watch to end.
    const std::optional<QString> previousWorktreeId
        = area.selectedWorktree() ? std::optional<QString>(area.selectedWorktree()->id) : std::nullopt;
    quint64 epoch = 0;
    QUuid requestID;
    if (!demo) {
        epoch = m_ports->epoch();
        requestID = startWorktreeRequest();
        // Has to come before selectedWorktree is set, since terminals are saved under the scope of
        // the worktree still selected.
        m_ports->suspendWorktreeTerminals(worktree.id);
    }

    // Park the hand-off draft in front of the worktree being left.
    if (const std::optional<DraftHandoffState> handoff = area.draftHandoff()) {
        // Stored under the hand-off's own worktree, where frontHandoff looks. Selecting the same
        // worktree again parks it here and takes it straight back below, if it is still open and
        // its source chat is listed.
        area.frontHandoffByWorktree.insert(handoff->worktreeId, *handoff);
        area.draftHandoff.set(std::nullopt);
    }
    m_ports->showWorktreesSection();
    m_ports->scheduleNavigationRecord();
    area.selectedWorktree.set(worktree);
    m_ports->scheduleNavigationRecord();
    m_ports->publishSelectedChat(std::nullopt);
    m_ports->scheduleNavigationRecord();
    // The marks in openDraftChatWorktreeIds and draftFrontWorktreeIds stay, so the worktree being
    // left can show its draft again when it is next selected.
    area.draftWorktreeId.set(std::nullopt);
    markDraftChatOpen();
    resetPreviewState();
    if (FilesModelHooks* files = m_ports->files())
        files->resetFileViews();
    if (area.gitActionOutcome())
        area.gitActionOutcome.set(std::nullopt);

    const bool loaded = area.sidebarLoadedWorktreeIDs.contains(worktree.id);
    const auto cached = area.summaryCache.constFind(worktree.id);
    // Without a cached summary the snapshot is cleared, or the summary of the worktree just left
    // would show under the new one.
    area.snapshot.set(cached == area.summaryCache.cend() ? std::nullopt : std::optional<SnapshotSummary>(*cached));

    const QList<Chat> worktreeChats = m_ports->chatsOfWorktree(worktree.id);
    const QPointer<WorktreesArea> self(this);
    if (const std::optional<DraftHandoffState> handoff = frontHandoff(worktree.id)) {
        if (demo) {
            // openHandoff removes the parked entry itself, so the demo path returns without doing
            // so.
            co_await openHandoff(*handoff);
            co_return;
        }
        area.draftHandoff.set(*handoff);
        // Moved rather than copied: leaving the worktree parks the hand-off again.
        area.frontHandoffByWorktree.remove(worktree.id);
    } else if (area.openDraftChatWorktreeIds().contains(worktree.id)
        && area.draftFrontWorktreeIds.contains(worktree.id)) {
        // An open draft is not enough to get here. selectChat takes away the front mark but leaves
        // the draft open, and then the chat comes back instead.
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
        // The chat is published at once so that it shows without delay; the detached selectChat
        // that follows does the loading and subscribing, and gives up if another worktree is
        // selected by then.
        m_ports->publishSelectedChat(*chat);
        m_ports->scheduleNavigationRecord();
        startReselectChat(worktree, *chat);
    } else if (demo) {
        co_await openDraft(worktree.id);
        co_return;
    } else if (loaded) {
        // For a worktree the sidebar has not loaded, an empty chat list may only mean that nothing
        // was fetched yet, so no draft is put in front of it here.
        area.draftWorktreeId.set(worktree.id);
        markDraftChatOpen();
    }
    if (demo)
        co_return;

    // Everything above drew from memory; the network work follows the yield.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The weak pointer comes first because m_ports is a member of the area.
    if (!self || m_ports->epoch() != epoch)
        co_return;
    // Fetched anew: resetSession replaces the state object, so the reference taken before the
    // yield may no longer be valid.
    WorktreesState& current = state();
    // Both tests are needed. After selecting A, B and A again, the first call finds the right id
    // but an old request; after a switch to a placeholder the request is unchanged but the id
    // differs.
    if (current.worktreeRequestID != requestID || !current.selectedWorktree()
        || current.selectedWorktree()->id != worktree.id)
        co_return;

    m_ports->restoreWorktreeTerminals(worktree.id);
    watchWorktreeLocally(worktree, previousWorktreeId);

    WorktreesPorts* ports = m_ports.get();
    if (loaded) {
        // The sidebar's data is already on screen, so this load is not awaited and shows no
        // notice; a worktree not yet loaded takes the awaited path below.
        runDetached(loadDetailInBackground(self, ports, worktree, epoch, requestID), "worktree detail");
        co_return;
    }
    const Worktree target = worktree;
    // The closure holds the area weakly and yields an empty task if the area has gone by the time
    // it is called.
    QCoro::Task<> awaited = ports->performWithNotice(false, [self, target, epoch, requestID]() -> QCoro::Task<> {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->loadWorktreeDetail(target, epoch, requestID);
    });
    co_await std::move(awaited);
}

// ---- selecting a chat -----------------------------------------------------------

QCoro::Task<> WorktreesArea::selectChat(Chat chat)
{
    // Updates the remembered state first, then draws a request id that makes earlier calls stale,
    // loads the transcript unless it is held, and finally subscribes and starts a reconciliation.
    // A demo stops once the chat is published.
    WorktreesState& area = state();

    // Must precede the removal: saving a set that was not yet restored would overwrite the stored
    // unread chats.
    restoreUnreadChats();
    if (removeFromSet(area.unreadChatIds, chat.id))
        saveUnreadChats();

    area.draftWorktreeId.set(std::nullopt);
    markDraftChatOpen();

    // With force off, a hand-off of another worktree is parked there, while one of this worktree
    // leaves the front; removing the parked entry next lets the chat win on the next visit.
    setFrontHandoff(chat.worktreeId, false);
    area.frontHandoffByWorktree.remove(chat.worktreeId);
    area.draftFrontWorktreeIds.remove(chat.worktreeId);

    putConversationInFront();
    // chatToReopen reads this when the worktree is selected again.
    area.lastSelectedChatIDByWorktree.insert(chat.worktreeId, chat.id);

    if (m_ports->isDemo()) {
        area.previousChatId = chat.id;
        m_ports->publishSelectedChat(chat);
        m_ports->scheduleNavigationRecord();
        m_ports->noteChatActivity(chat.id);
        co_return;
    }

    const quint64 epoch = m_ports->epoch();
    const QUuid requestID = QUuid::createUuid();
    area.chatRequestID = requestID;

    // Read before previousChatId is overwritten below, or the chat to unsubscribe would be lost.
    const std::optional<QString> previous = area.previousChatId;
    m_ports->beginPerfInterval(openChatInterval, chat.id);
    area.previousChatId = chat.id;

    // Has to come before isCurrent is first called, because that compares the published chat with
    // this one.
    m_ports->publishSelectedChat(chat);
    m_ports->scheduleNavigationRecord();

    const QPointer<WorktreesArea> self(this);
    WorktreesPorts* ports = m_ports.get();
    // Choosing the same chat again keeps its subscription.
    if (previous && *previous != chat.id)
        runDetached(unsubscribeChat(self, ports, *previous), "chat unsubscribe");

    // Stops the reconciliation of the earlier selection, even if it was for the same chat.
    if (area.chatReconciliation) {
        area.chatReconciliation->cancel();
        area.chatReconciliation.reset();
    }

    const QString chatId = chat.id;
    // Captures by value and looks the state up on each call, since it is also handed to
    // loadChatEvents and may run after a suspension. The request id makes an older selection of
    // the same chat stale too.
    const auto isCurrent = [self, ports, chatId, requestID, epoch]() {
        if (!self || ports->epoch() != epoch)
            return false;
        const WorktreesState& now = self->session();
        const std::optional<Chat>& selected = ports->selectedChat();
        return now.chatRequestID == requestID && selected && selected->id == chatId;
    };
    if (!isCurrent())
        co_return;

    // A transcript already in memory needs no load; only the activity is noted.
    if (ports->holdsTranscript(chat.id)) {
        ports->noteChatActivity(chat.id);
    } else {
        QCoro::Task<> loading = ports->loadChatEvents(chat.id, epoch, isCurrent);
        co_await std::move(loading);
    }
    // Another chat may have been selected during the load; without this test the older call would
    // subscribe its own chat and replace the newer reconciliation.
    if (!isCurrent())
        co_return;

    ports->localFeed().subscribeChatLocally(chat);
    CancellationSource reconciliation;
    // Kept so that the next selectChat can cancel it; state() is read again because the await may
    // have outlasted the earlier reference.
    state().chatReconciliation = reconciliation;
    runDetached(reconcileChat(self, ports, chat, epoch, requestID, reconciliation.token()), "chat reconciliation");
}

// ---- settings and unread chats ----------------------------------------------------

void WorktreesArea::restoreUnreadChats()
{
    WorktreesState& area = state();
    if (area.unreadChatsRestored || m_ports->isDemo())
        return;
    // Set before reading, so an empty or malformed stored value is not read again.
    area.unreadChatsRestored = true;
    const QStringList stored = stringArray(m_ports->defaults().value(unreadChatsKey));
    // The stored list replaces the set rather than merging into it, so restoring has to come
    // before the first change to the set.
    if (!stored.isEmpty())
        area.unreadChatIds.set(QSet<QString>(stored.cbegin(), stored.cend()));
}

void WorktreesArea::saveUnreadChats()
{
    if (m_ports->isDemo())
        return;
    const QSet<QString>& unread = session().unreadChatIds();
    // A set has no order, so the stored order may differ from one save to the next.
    m_ports->defaults().setValue(unreadChatsKey, QStringList(unread.cbegin(), unread.cend()));
}

// ---- drafts and hand-offs ---------------------------------------------------------

void WorktreesArea::markDraftChatOpen()
{
    // Takes the worktree from draftWorktreeId, so callers set that first; without a draft nothing
    // is marked.
    WorktreesState& area = state();
    const std::optional<QString> draft = area.draftWorktreeId();
    if (!draft)
        return;
    insertIntoSet(area.openDraftChatWorktreeIds, *draft);
    area.draftFrontWorktreeIds.insert(*draft);
}

QCoro::Task<> WorktreesArea::openDraft(QString worktreeId)
{
    WorktreesState& area = state();
    // Taken and cleared in one step, so a later selection does not unsubscribe the same chat a
    // second time.
    const std::optional<QString> previous = std::exchange(area.previousChatId, std::nullopt);
    m_ports->publishSelectedChat(std::nullopt);
    m_ports->scheduleNavigationRecord();
    area.draftWorktreeId.set(worktreeId);
    markDraftChatOpen();
    // Same order as in selectChat: a hand-off of another worktree is parked, one of this worktree
    // gives way to the draft.
    setFrontHandoff(worktreeId, false);
    area.frontHandoffByWorktree.remove(worktreeId);
    putConversationInFront();
    if (previous)
        runDetached(unsubscribeChat(QPointer<WorktreesArea>(this), m_ports.get(), *previous), "chat unsubscribe");
    co_return;
}

QCoro::Task<> WorktreesArea::openHandoff(DraftHandoffState handoff)
{
    WorktreesState& area = state();
    const std::optional<QString> previous = std::exchange(area.previousChatId, std::nullopt);
    m_ports->publishSelectedChat(std::nullopt);
    m_ports->scheduleNavigationRecord();
    area.draftWorktreeId.set(std::nullopt);
    markDraftChatOpen();
    area.draftHandoff.set(handoff);
    // frontHandoff accepts a parked hand-off only if it is in this set.
    area.openHandoffs.insert(handoff);
    area.frontHandoffByWorktree.remove(handoff.worktreeId);
    // Only the front mark goes; the worktree's new-chat draft stays open behind the hand-off.
    area.draftFrontWorktreeIds.remove(handoff.worktreeId);
    putConversationInFront();
    if (previous)
        runDetached(unsubscribeChat(QPointer<WorktreesArea>(this), m_ports.get(), *previous), "chat unsubscribe");
    co_return;
}

void WorktreesArea::setFrontHandoff(const QString& worktreeId, bool force)
{
    // Takes the hand-off out of the front, parking it if it belongs to another worktree or if
    // forced. With a hand-off of A, passing B parks it under A; passing A without force parks
    // nothing, though openHandoffs still holds it.
    WorktreesState& area = state();
    const std::optional<DraftHandoffState> handoff = area.draftHandoff();
    if (!handoff)
        return;
    if (force || handoff->worktreeId != worktreeId)
        area.frontHandoffByWorktree.insert(handoff->worktreeId, *handoff);
    area.draftHandoff.set(std::nullopt);
}

std::optional<DraftHandoffState> WorktreesArea::frontHandoff(const QString& worktreeId) const
{
    // A parked entry counts only while the hand-off is still open and its source chat is still
    // listed. An entry that fails is ignored, not removed.
    const WorktreesState& area = session();
    const auto parked = area.frontHandoffByWorktree.constFind(worktreeId);
    if (parked == area.frontHandoffByWorktree.cend() || !area.openHandoffs.contains(*parked))
        return std::nullopt;
    for (const Chat& chat : m_ports->chatsOfWorktree(worktreeId)) {
        if (chat.id == parked->sourceChatId)
            return *parked;
    }
    return std::nullopt;
}

std::optional<Chat> WorktreesArea::chatToReopen(const QList<Chat>& chats, const QString& worktreeId) const
{
    // The remembered chat wins if still listed, else the first one: with c2 remembered and c1, c3
    // listed, c1 is reopened.
    const WorktreesState& area = session();
    const auto remembered = area.lastSelectedChatIDByWorktree.constFind(worktreeId);
    if (remembered != area.lastSelectedChatIDByWorktree.cend()) {
        for (const Chat& chat : chats) {
            if (chat.id == *remembered)
                return chat;
        }
    }
    if (chats.isEmpty())
        return std::nullopt;
    return chats.first();
}

bool WorktreesArea::isDraftChatSelected() const
{
    const std::optional<QString>& draft = session().draftWorktreeId();
    const std::optional<Worktree>& selected = session().selectedWorktree();
    // A draft left set for another worktree does not count as selected.
    return draft && selected && *draft == selected->id;
}

bool WorktreesArea::isDraftHandoffSelected() const
{
    const std::optional<DraftHandoffState>& handoff = session().draftHandoff();
    const std::optional<Worktree>& selected = session().selectedWorktree();
    return handoff && selected && handoff->worktreeId == selected->id;
}

// ---- lookups ------------------------------------------------------------------

std::optional<WorkerInfo> WorktreesArea::worktreeWorker(const Worktree& worktree) const
{
    for (const WorkerInfo& worker : m_ports->workers()) {
        if (worker.id == worktree.workerId)
            return worker;
    }
    return std::nullopt;
}

std::optional<QUrl> WorktreesArea::localWorktreeURL(const Worktree& worktree) const
{
    if (m_ports->isDemo()) {
        // The demo's first task stands for a worktree on this computer: its
        // folder is the home folder, so the folder actions have somewhere to go.
        const QList<Worktree>& fixtures = demoWorktrees();
        if (fixtures.isEmpty() || worktree.id != fixtures.first().id)
            return std::nullopt;
        // The closing slash marks the URL as a folder: /home/a becomes /home/a/, while a bare /
        // stays as it is.
        QString home = QDir::homePath();
        if (!home.endsWith(QLatin1Char('/')))
            home += QLatin1Char('/');
        return QUrl::fromLocalFile(home);
    }
    return localWorktreeDirectory(worktree, worktreeWorker(worktree), m_ports->nowMilliseconds());
}

} // namespace zelmor
