// The worktrees' operations behind the task lists, the list's merges,
// optimistic writes and mutation queue, the worktree lists of several
// repositories and renaming.

#include "features/worktrees/WorktreesArea.h"

#include "app/ModelErrors.h"
#include "app/PublishedSet.h"
#include "app/WorktreeFanOut.h"
#include "networking/APIClient.h"
#include "networking/APIClientEndpoints.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace zelmor {

// The area owns both the ports and the session state. The ports stay for its whole life, while
// resetSession replaces the state, so a reference into the state must not be kept across an await.
WorktreesArea::WorktreesArea(std::unique_ptr<WorktreesPorts> ports, AppModel& model, QObject* parent)
    : WorktreesModelHooks(parent)
    , m_ports(std::move(ports))
    , m_session(std::make_unique<WorktreesState>(&model))
{ }

WorktreesArea::~WorktreesArea() = default;

// ---- published fields ----------------------------------------------------------------

const QList<Worktree>& WorktreesArea::worktrees() const
{
    // Refers to the live list, which a write changes under the reader; a caller that writes while
    // iterating takes a copy first, as renameWorktree does.
    return session().worktrees();
}

const bool& WorktreesArea::worktreesLoaded() const
{
    return session().worktreesLoaded();
}

const std::optional<Worktree>& WorktreesArea::selectedWorktree() const
{
    return session().selectedWorktree();
}

const std::optional<Chat>& WorktreesArea::selectedChat() const
{
    // Held by the ports and not by the session state, so resetSession does not clear it.
    return m_ports->selectedChat();
}

const std::optional<SnapshotSummary>& WorktreesArea::snapshot() const
{
    return session().snapshot();
}

const QMap<QString, PullRequestInfo>& WorktreesArea::pullRequestsByWorktree() const
{
    return session().pullRequestsByWorktree();
}

const QSet<QString>& WorktreesArea::pendingTaskWorktreeIDs() const
{
    // selectWorktree shows a worktree in this set without loading anything for it.
    return session().pendingTaskWorktreeIDs();
}

const qint64& WorktreesArea::sidebarEnrichmentGeneration() const
{
    return session().sidebarEnrichmentGeneration();
}

const std::optional<QString>& WorktreesArea::renamingWorktreeID() const
{
    return session().renamingWorktreeID();
}

const std::optional<QString>& WorktreesArea::draftWorktreeId() const
{
    return session().draftWorktreeId();
}

const std::optional<DraftHandoffState>& WorktreesArea::draftHandoff() const
{
    return session().draftHandoff();
}

const QSet<QString>& WorktreesArea::openDraftChatWorktreeIds() const
{
    return session().openDraftChatWorktreeIds();
}

const QSet<QString>& WorktreesArea::unreadChatIds() const
{
    return session().unreadChatIds();
}

const std::optional<GitActionOutcome>& WorktreesArea::gitActionOutcome() const
{
    return session().gitActionOutcome();
}

const std::optional<Worktree>& WorktreesArea::archivedToast() const
{
    return session().archivedToast();
}

// ---- the session's worktree state ------------------------------------------------------

void WorktreesArea::resetSession()
{
    // Operations of the ended session that are still suspended find its state gone.
    const std::unique_ptr<WorktreesState> ended
        = std::exchange(m_session, std::make_unique<WorktreesState>(m_session->model()));
    // The new state is already in place here, so whoever reads in response gets the new values;
    // the old state is destroyed only when the function returns.
    m_session->announceAll();
}

void WorktreesArea::setLoadedWorktrees(QList<Worktree> worktrees)
{
    // The list is written before the flag, so an observer of the flag finds the list filled.
    m_session->worktrees.set(std::move(worktrees));
    if (!m_session->worktreesLoaded())
        m_session->worktreesLoaded.set(true);
}

void WorktreesArea::setSnapshot(std::optional<SnapshotSummary> summary)
{
    m_session->snapshot.set(std::move(summary));
}

void WorktreesArea::markSidebarWorktreesEnriched(const QList<Worktree>& worktrees)
{
    // Only the worktrees passed in count as loaded afterwards, which decides in selectWorktree
    // between a background and an awaited detail load. The generations recorded for others are
    // kept.
    m_session->sidebarLoadedWorktreeIDs.clear();
    const qint64 generation = m_session->sidebarEnrichmentGeneration();
    for (const Worktree& worktree : worktrees) {
        m_session->sidebarLoadedWorktreeIDs.insert(worktree.id);
        m_session->sidebarEnrichedGeneration.insert(worktree.id, generation);
    }
}

void WorktreesArea::setUnreadChatIds(QSet<QString> chatIds)
{
    // Changes memory only; saveUnreadChats writes to the store.
    m_session->unreadChatIds.set(std::move(chatIds));
}

void WorktreesArea::setArchivedToast(std::optional<Worktree> worktree)
{
    m_session->archivedToast.set(std::move(worktree));
}

// ---- the list and its loading ----------------------------------------------------------

void WorktreesArea::replaceWorktrees(QList<Worktree> worktrees)
{
    // Leaves worktreesLoaded as it is, unlike setLoadedWorktrees.
    m_session->worktrees.set(std::move(worktrees));
}

void WorktreesArea::setWorktreesLoaded(bool loaded)
{
    m_session->worktreesLoaded.set(loaded);
}

void WorktreesArea::markWorktreesLoaded()
{
    if (!m_session->worktreesLoaded())
        m_session->worktreesLoaded.set(true);
}

void WorktreesArea::noteWorktreesListed()
{
    WorktreesState& area = state();
    if (!area.worktreesLoaded())
        area.worktreesLoaded.set(true);
    // Raised on each listing, so keys from listMemoKey change and results memoized under the old
    // ones are not found again.
    area.sidebarEnrichmentGeneration.set(area.sidebarEnrichmentGeneration() + 1);
}

void WorktreesArea::clearWorktrees()
{
    WorktreesState& area = state();
    area.worktrees.set({});
    // Reset along with the list, so that the empty list does not pass for a loaded one.
    area.worktreesLoaded.set(false);
}

bool WorktreesArea::diffStatChangesWorktree(
    const QString& worktreeId, const QString& snapshotId, const DiffStat& diffStat) const
{
    // A difference in either value counts: the same diff stat under a new snapshot id gives true.
    // A worktree not in the list gives false, matching applyWorktreeDiffStat, which then does
    // nothing.
    for (const Worktree& worktree : session().worktrees()) {
        if (worktree.id == worktreeId)
            return !(worktree.snapshotId == snapshotId && worktree.diffStat == diffStat);
    }
    return false;
}

void WorktreesArea::applyWorktreeDiffStat(
    const QString& worktreeId, const QString& snapshotId, const DiffStat& diffStat)
{
    WorktreesState& area = state();
    // Edited as a copy and published through set, so observers see both values change together.
    QList<Worktree> worktrees = area.worktrees();
    const auto it = std::find_if(
        worktrees.begin(), worktrees.end(), [&](const Worktree& worktree) { return worktree.id == worktreeId; });
    // Unknown worktree or equal values: nothing is published and no navigation record is
    // scheduled.
    if (it == worktrees.end() || (it->snapshotId == snapshotId && it->diffStat == diffStat))
        return;
    it->snapshotId = snapshotId;
    it->diffStat = diffStat;
    const Worktree updated = *it;
    area.worktrees.set(worktrees);
    // The selected worktree is a separate copy of the list entry and would keep the old diff stat
    // if it were not written too.
    if (area.selectedWorktree() && area.selectedWorktree()->id == worktreeId) {
        area.selectedWorktree.set(updated);
        m_ports->scheduleNavigationRecord();
    }
}

void WorktreesArea::setPendingTaskWorktreeIDs(QSet<QString> worktreeIds)
{
    m_session->pendingTaskWorktreeIDs.set(std::move(worktreeIds));
}

void WorktreesArea::setPullRequest(const QString& worktreeId, const std::optional<PullRequestInfo>& pullRequest)
{
    WorktreesState& area = state();
    // No pull request means the entry is removed, so the map holds no empty ones.
    QMap<QString, PullRequestInfo> map = area.pullRequestsByWorktree();
    if (pullRequest)
        map.insert(worktreeId, *pullRequest);
    else
        map.remove(worktreeId);
    area.pullRequestsByWorktree.set(map);
}

void WorktreesArea::recordGitOperationID(const QString& worktreeId, const std::optional<QUuid>& operationID)
{
    // A plain map edited in place, in contrast to the published map above, which is replaced as a
    // whole.
    QMap<QString, QUuid>& ids = state().gitOperationIDs;
    if (operationID)
        ids.insert(worktreeId, *operationID);
    else
        ids.remove(worktreeId);
}

// ---- what stands in front of the selection ----------------------------------------------

void WorktreesArea::setDraftWorktreeId(std::optional<QString> worktreeId)
{
    // Sets just the field. Marking the draft as open and as in front is left to noteDraftChatOpen
    // and putDraftInFront.
    m_session->draftWorktreeId.set(std::move(worktreeId));
}

void WorktreesArea::setDraftHandoff(std::optional<DraftHandoffState> handoff)
{
    // Does not park a hand-off already in front; setFrontHandoff does that.
    m_session->draftHandoff.set(std::move(handoff));
}

void WorktreesArea::rememberPreviousChat(const QString& chatId)
{
    // The next selectChat for a different chat unsubscribes this one.
    m_session->previousChatId = chatId;
}

void WorktreesArea::rememberLastSelectedChat(const QString& worktreeId, const QString& chatId)
{
    m_session->lastSelectedChatIDByWorktree.insert(worktreeId, chatId);
}

void WorktreesArea::noteDraftChatOpen(const QString& worktreeId)
{
    // Open does not mean in front: selectWorktree brings a draft back only if putDraftInFront or
    // markDraftChatOpen has marked it as well.
    insertIntoSet(m_session->openDraftChatWorktreeIds, worktreeId);
}

void WorktreesArea::noteDraftChatClosed(const QString& worktreeId)
{
    WorktreesState& area = state();
    // Both marks go, so selectWorktree no longer brings the draft back; draftWorktreeId itself is
    // not cleared here.
    removeFromSet(area.openDraftChatWorktreeIds, worktreeId);
    area.draftFrontWorktreeIds.remove(worktreeId);
}

void WorktreesArea::putDraftInFront(const QString& worktreeId)
{
    m_session->draftFrontWorktreeIds.insert(worktreeId);
}

void WorktreesArea::noteHandoffOpen(const DraftHandoffState& handoff)
{
    m_session->openHandoffs.insert(handoff);
}

void WorktreesArea::noteHandoffClosed(const DraftHandoffState& handoff)
{
    // An entry parked for this hand-off may remain; frontHandoff ignores it once the hand-off is
    // out of this set.
    m_session->openHandoffs.remove(handoff);
}

void WorktreesArea::parkHandoffInFront(const DraftHandoffState& handoff)
{
    // One hand-off is parked per worktree, so a newer one replaces the older.
    m_session->frontHandoffByWorktree.insert(handoff.worktreeId, handoff);
}

void WorktreesArea::dropFrontHandoff(const DraftHandoffState& handoff)
{
    WorktreesState& area = state();
    const auto front = area.frontHandoffByWorktree.constFind(handoff.worktreeId);
    // Compared as a whole, so dropping an older hand-off leaves a newer one parked for the same
    // worktree in place.
    if (front != area.frontHandoffByWorktree.cend() && *front == handoff)
        area.frontHandoffByWorktree.remove(handoff.worktreeId);
}

void WorktreesArea::forgetDrafts()
{
    WorktreesState& area = state();
    // Forgets the open and parked drafts of every worktree; draftWorktreeId and draftHandoff,
    // which say what shows now, are left to the caller.
    area.openDraftChatWorktreeIds.set({});
    area.openHandoffs.clear();
    area.frontHandoffByWorktree.clear();
    area.draftFrontWorktreeIds.clear();
}

QUuid WorktreesArea::startWorktreeRequest()
{
    // The latest call wins: a selection still waiting compares its own id with the stored one and
    // gives up when they differ.
    const QUuid requestID = QUuid::createUuid();
    m_session->worktreeRequestID = requestID;
    return requestID;
}

// ---- task lists ---------------------------------------------------------------------

void WorktreesArea::setRenamingWorktreeID(std::optional<QString> worktreeId)
{
    state().renamingWorktreeID.set(std::move(worktreeId));
}

void WorktreesArea::setSelectedWorktree(std::optional<Worktree> worktree)
{
    // A bare write with no terminal handling, loading or navigation record, unlike selectWorktree;
    // clearWorktreeWorkspace, for one, schedules the record itself.
    state().selectedWorktree.set(std::move(worktree));
}

void WorktreesArea::setSelectedChat(std::optional<Chat> chat)
{
    m_ports->publishSelectedChat(std::move(chat));
}

QString WorktreesArea::listMemoKey(const Worktree& worktree) const
{
    // Worktree w1 at generation 4 gives "w1|4", and "w1|5" after the next listing.
    return worktree.id + QLatin1Char('|') + QString::number(sidebarEnrichmentGeneration());
}

// ---- lists and renames ----------------------------------------------------------------

QCoro::Task<QList<Worktree>> WorktreesArea::fetchRepoWorktrees(QList<Repo> repos)
{
    // Without repositories no request is made.
    if (repos.isEmpty())
        co_return {};
    // The shared pointer keeps the client alive across the awaits. After them only locals are
    // used, so this method needs no check that the area still exists.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    if (repos.size() == 1) {
        QCoro::Task<WorktreesResponse> call = api->fetchWorktrees(repos.first().id);
        const WorktreesResponse reply = co_await std::move(call);
        co_return reply.worktrees;
    }
    QStringList ids;
    for (const Repo& repo : repos)
        ids << repo.id;
    QCoro::Task<QMap<QString, QList<Worktree>>> fanOut = fetchWorktreesByRepo(api, ids);
    const QMap<QString, QList<Worktree>> byRepo = co_await std::move(fanOut);
    QList<Worktree> result;
    // Follows the order of the repositories passed in, not the map's key order: for b, a the
    // worktrees of b come first. A repository missing from the map adds nothing.
    for (const QString& id : ids)
        result += byRepo.value(id);
    co_return result;
}

QCoro::Task<> WorktreesArea::renameWorktree(Worktree worktree, QString name)
{
    // Comes before the checks, so renaming ends even when the name is empty or unchanged.
    state().renamingWorktreeID.set(std::nullopt);
    // White space and line breaks at either end are no part of a name.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == worktree.name)
        co_return;
    Worktree renamed = worktree;
    renamed.name = trimmed;
    // The new name shows before the server has answered; the untouched worktree parameter keeps
    // the old one for putting back.
    upsertWorktree(renamed);
    if (m_ports->isDemo())
        co_return;

    const quint64 epoch = m_ports->epoch();
    const QPointer<WorktreesArea> self(this);
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::exception_ptr failure;
    QCoro::Task<WorktreeMutationResponse> call = api->renameWorktree(worktree.id, trimmed);
    try {
        const WorktreeMutationResponse reply = co_await std::move(call);
        // The server's version replaces the optimistic one, unless the area is gone or the epoch
        // has changed during the call.
        if (self && m_ports->epoch() == epoch)
            upsertWorktree(reply.worktree);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure from an earlier epoch neither touches the new list nor shows a notice.
    if (!self || m_ports->epoch() != epoch)
        co_return;
    // A copy: putting the old name back writes the list.
    const QList<Worktree> listed = worktrees();
    for (const Worktree& stored : listed) {
        if (stored.id == worktree.id) {
            // The old entry is put back only if the list still shows this call's name. If a rename
            // to B fails after a later one to C, C stays.
            if (stored.name == trimmed)
                upsertWorktree(worktree);
            break;
        }
    }
    // Shown even when nothing was put back, since this request did fail.
    m_ports->showNotice(QStringLiteral("Could not rename the task: ") + localizedDescription(failure));
}

// ---- lookups of the selection ------------------------------------------------------------

QList<Chat> WorktreesArea::selectedWorktreeChats() const
{
    const std::optional<Worktree>& selected = selectedWorktree();
    if (!selected)
        return {};
    return m_ports->chatsOfWorktree(selected->id);
}

std::optional<WorkerInfo> WorktreesArea::selectedWorker() const
{
    const std::optional<Worktree>& selected = selectedWorktree();
    // Empty both when nothing is selected and, through worktreeWorker, when the worker is not
    // listed.
    if (!selected)
        return std::nullopt;
    return worktreeWorker(*selected);
}

// ---- worktrees ------------------------------------------------------------------------

Worktree WorktreesArea::upsertWorktree(const Worktree& worktree)
{
    return state().upsert(worktree);
}

quint64 WorktreesArea::beginOptimisticWorktreeWrite(const Worktree& previous)
{
    // Each write gets a token of its own, which the caller hands back to roll back that write. The
    // counter belongs to the area and does not restart with resetSession, so old tokens are not
    // given out again.
    const quint64 token = ++m_optimisticTokenCounter;
    state().beginOptimisticWrite(token, previous);
    return token;
}

void WorktreesArea::rollbackOptimisticWorktreeWrite(quint64 token, const QString& worktreeId)
{
    state().rollbackOptimisticWrite(token, worktreeId);
}

QCoro::Task<bool> WorktreesArea::enqueueWorktreeMutation(
    QString worktreeId, std::function<QCoro::Task<bool>()> operation)
{
    return state().enqueueMutation(std::move(worktreeId), std::move(operation));
}

void WorktreesArea::removeWorktreeEntry(const QString& worktreeId)
{
    WorktreesState& area = state();
    QList<Worktree> remaining = area.worktrees();
    // The list is published only if an entry was really removed. The selection is not touched, so
    // a removed worktree stays selected until something like clearWorktreeWorkspace clears it.
    if (remaining.removeIf([&](const Worktree& worktree) { return worktree.id == worktreeId; }) > 0)
        area.worktrees.set(std::move(remaining));
}

} // namespace zelmor
