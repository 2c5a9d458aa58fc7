/*
 * Connects the chats area to the rest of the app: the session and cache state come from the model,
 * event handling from ChatHistoryArea, and selection and drafts from WorktreesArea. Nothing is
 * stored here, so every answer is as current as the area behind it. Plain reads fall back to an
 * empty value when the model is gone. Calls that start a task, as well as clientRequestID and
 * transcriptBlocks, need a live model.
 */
#include "wiring/AppModelChatsPorts.h"

#include "app/AppModel.h"
#include "app/ComposerDraftsModelHooks.h"
#include "app/SessionScope.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Clock.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCaching.h"
#include "networking/SessionEpochBox.h"
#include "platform/Signposts.h"

namespace zelmor {

AppModelChatsPorts::AppModelChatsPorts(AppModel* model, QObject* parent)
    : ChatsPorts(parent)
    , m_model(model)
{ }

quint64 AppModelChatsPorts::epoch() const
{
    return m_model ? m_model->epochBox()->read() : 0;
}

// Each call asks the model for a new token, so take it once per optimistic change and keep it. The
// result is 0 when the model is gone.
quint64 AppModelChatsPorts::nextOptimisticToken()
{
    return m_model ? m_model->nextOptimisticToken() : 0;
}

bool AppModelChatsPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

std::shared_ptr<const APIClient> AppModelChatsPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

// Goes through the model's clock rather than the system's, so time follows whichever clock the
// model was given.
qint64 AppModelChatsPorts::nowMilliseconds() const
{
    return m_model ? m_model->clock().nowMilliseconds() : 0;
}

std::optional<QString> AppModelChatsPorts::userId() const
{
    if (!m_model || !m_model->user())
        return std::nullopt;
    return m_model->user()->id;
}

std::optional<Org> AppModelChatsPorts::selectedOrg() const
{
    return m_model ? m_model->area<OrganisationArea>().selectedOrg() : std::nullopt;
}

QCoro::Task<bool> AppModelChatsPorts::endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch)
{
    return m_model->endSessionIfUnauthorized(std::move(error), epoch);
}

void AppModelChatsPorts::showNotice(const QString& message)
{
    if (m_model)
        m_model->setNoticeMessage(message);
}

QCoro::Task<> AppModelChatsPorts::performWithNotice(std::function<QCoro::Task<>()> operation)
{
    return m_model->performWithNotice(false, std::move(operation));
}

QString AppModelChatsPorts::clientRequestID(const QString& seed)
{
    return m_model->clientRequestID(seed);
}

// Takes the id that was sent, not the seed that clientRequestID is called with.
void AppModelChatsPorts::removePendingMutationID(const QString& clientRequestId)
{
    if (m_model)
        m_model->removePendingMutationID(clientRequestId);
}

void AppModelChatsPorts::beginPerfInterval(int kind, const QString& id)
{
    // Qualified so that the call reaches the free function instead of this method, which hides it
    // inside the class.
    zelmor::beginPerfInterval(PerfInterval(kind), id);
}

// The store belongs to ChatHistoryArea, so the reference must not be kept beyond that area's life.
TranscriptBlockStore& AppModelChatsPorts::transcriptBlocks() const
{
    return m_model->area<ChatHistoryArea>().transcriptBlocks();
}

// Reads the area's field on each call, so a replaced retrySleep counts from the next call on. A
// default RetrySleep is returned when the model is gone.
RetrySleep AppModelChatsPorts::retrySleep() const
{
    return m_model ? m_model->area<ChatHistoryArea>().retrySleep : RetrySleep();
}

// Uses a default EventBatchContext, as persistChatEvents does. False can mean either that the area
// answered false or that the model is gone.
bool AppModelChatsPorts::applyEventBatch(QList<ChatEvent> events, QString chatId)
{
    return m_model
        && m_model->area<ChatHistoryArea>().applyEventBatch(std::move(events), std::move(chatId), EventBatchContext {});
}

SharedTask<bool> AppModelChatsPorts::persistChatEvents(QList<ChatEvent> events, QString chatId)
{
    return m_model->area<ChatHistoryArea>().persistChatEvents(
        std::move(events), std::move(chatId), EventBatchContext {});
}

void AppModelChatsPorts::cancelRunLocally(const Chat& chat, const QString& jobId)
{
    if (m_model)
        m_model->area<LocalFeedArea>().cancelRunLocally(chat, jobId);
}

std::optional<Worktree> AppModelChatsPorts::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

std::optional<QString> AppModelChatsPorts::draftWorktreeId() const
{
    return m_model ? m_model->area<WorktreesArea>().draftWorktreeId() : std::nullopt;
}

std::optional<DraftHandoffState> AppModelChatsPorts::draftHandoff() const
{
    return m_model ? m_model->area<WorktreesArea>().draftHandoff() : std::nullopt;
}

QCoro::Task<> AppModelChatsPorts::selectChat(Chat chat)
{
    return m_model->area<WorktreesArea>().selectChat(std::move(chat));
}

QCoro::Task<> AppModelChatsPorts::selectWorktree(Worktree worktree)
{
    return m_model->area<WorktreesArea>().selectWorktree(std::move(worktree));
}

// Shows a chat that has just been made, without the waiting that selectChat's task may involve.
// The steps run in one go on the calling thread, with no suspension between them.
void AppModelChatsPorts::presentCreatedChat(const Chat& chat)
{
    if (!m_model)
        return;
    WorktreesArea& worktrees = m_model->area<WorktreesArea>();
    worktrees.setDraftWorktreeId(std::nullopt);
    // Called before setSelectedChat, so the selected chat has not yet been replaced by this method
    // when the new id is remembered.
    worktrees.rememberPreviousChat(chat.id);
    m_model->area<ChatsArea>().setSelectedChat(chat);
    // Comes last, so that the draft is cleared and the new chat selected by the time the record is
    // scheduled.
    scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
}

void AppModelChatsPorts::putWorktreeFirst(const Worktree& worktree)
{
    if (!m_model)
        return;
    WorktreesArea& worktrees = m_model->area<WorktreesArea>();
    QList<Worktree> list = worktrees.worktrees();
    // Removing by id first keeps the worktree from being listed twice, and the copy passed in wins
    // over the listed one. With a, b, c listed, a newer b gives b, a, c, while an unlisted d gives
    // d, a, b, c.
    list.removeIf([&](const Worktree& listed) { return listed.id == worktree.id; });
    list.prepend(worktree);
    // The list was edited as a local copy, so the area sees one replacement and never the state
    // between removal and insertion.
    worktrees.replaceWorktrees(std::move(list));
}

void AppModelChatsPorts::retireDraftChat(const QString& worktreeId)
{
    if (!m_model)
        return;
    // The hooks are looked up on each call and may be null, in which case the draft is left as it
    // is.
    if (ComposerDraftsModelHooks* drafts = m_model->areaRegistry().find<ComposerDraftsModelHooks>())
        drafts->retireDraftChat(worktreeId);
}

void AppModelChatsPorts::closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId)
{
    if (!m_model)
        return;
    if (ComposerDraftsModelHooks* drafts = m_model->areaRegistry().find<ComposerDraftsModelHooks>())
        drafts->closeHandoffDraft(worktreeId, sourceChatId);
}

void AppModelChatsPorts::scheduleNavigationRecord()
{
    if (m_model)
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
}

// False both in another phase and when the model is gone.
bool AppModelChatsPorts::isInWorkspace() const
{
    return m_model && m_model->phase() == AppPhase::workspace;
}

QList<Worktree> AppModelChatsPorts::worktrees() const
{
    return m_model ? m_model->area<WorktreesArea>().worktrees() : QList<Worktree>();
}

bool AppModelChatsPorts::isTaskPending(const QString& worktreeId) const
{
    return m_model && m_model->area<WorktreesArea>().pendingTaskWorktreeIDs().contains(worktreeId);
}

std::optional<QString> AppModelChatsPorts::lastSelectedChatId(const QString& worktreeId) const
{
    if (!m_model)
        return std::nullopt;
    const WorktreesState& worktrees = m_model->area<WorktreesArea>().session();
    // Looking the key up with constFind keeps an absent worktree, which gives nullopt, apart from
    // one whose stored value happens to be empty.
    const auto last = worktrees.lastSelectedChatIDByWorktree.constFind(worktreeId);
    if (last == worktrees.lastSelectedChatIDByWorktree.cend())
        return std::nullopt;
    return *last;
}

std::optional<WorkerInfo> AppModelChatsPorts::worktreeWorker(const Worktree& worktree) const
{
    return m_model ? m_model->area<WorktreesArea>().worktreeWorker(worktree) : std::nullopt;
}

QCoro::Task<> AppModelChatsPorts::enrichSidebarWorktree(Worktree worktree)
{
    return m_model->area<WorktreesArea>().enrichSidebarWorktree(std::move(worktree));
}

std::shared_ptr<EventCaching> AppModelChatsPorts::eventCaching() const
{
    return m_model ? m_model->eventCaching() : nullptr;
}

bool AppModelChatsPorts::canUseEventCache() const
{
    return m_model && m_model->canUseEventCache();
}

// Pairs with canUseEventCache and eventCaching, which read the same model. A model that is gone
// gives 0, as well as false and null from those two.
quint64 AppModelChatsPorts::cacheGeneration() const
{
    return m_model ? m_model->cacheGeneration() : 0;
}

// The tail belongs to ChatHistoryArea, the same area that persistChatEvents hands its writes to.
// With the model gone the result is a default SharedTask, not a finished write.
SharedTask<bool> AppModelChatsPorts::cacheWriteTail() const
{
    return m_model ? m_model->area<ChatHistoryArea>().persistTail : SharedTask<bool>();
}

std::unique_ptr<ChatsArea> makeChatsArea(AppModel& model)
{
    // The area gets the model itself besides the ports, so the model must outlive this call.
    return std::make_unique<ChatsArea>(&model, new AppModelChatsPorts(&model));
}

} // namespace zelmor
