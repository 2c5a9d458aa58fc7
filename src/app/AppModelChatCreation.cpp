// Creating a chat from a worktree's new-chat draft and handing a chat off to
// a new linked chat, each under a client request id that survives restarts;
// and the new-chat drafts retired or emptied with them.

#include "app/AppModel.h"
#include "app/ChatsServices.h"
#include "app/ComposerDraftsModelHooks.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "app/MutationFingerprint.h"
#include "core/Clock.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/SessionEpochBox.h"
#include "rendering/GraphemeView.h"

#include <QPointer>
#include <QUuid>

namespace zelmor {

namespace {

// Creates chats and hand-offs in two flavours: a demo model builds the records locally, while
// otherwise a request goes to the service. The service path fingerprints the inputs into a request
// id, marks the worktree or source chat as busy, awaits the reply, then checks that the model
// still exists and that the session epoch is unchanged before it touches state. A successful reply
// is stored first, its draft is retired or closed next, and the new chat is selected only if the
// user is still where the operation began. Failures end in a notice unless the session itself
// ended or changed.
constexpr qsizetype demoTitleLength = 80;

// The first characters of a demo chat's prompt as its title, cut between
// user-perceived characters so that no emoji or accent is split.
QString demoTitle(const QString& text)
{
    // The length is counted in graphemes but the cut needs a string offset, so offset() converts.
    // A prompt of 200 characters ends at the offset of index 80; one of 5 is kept whole, because
    // min() keeps the index within the text.
    const GraphemeView characters(text);
    return text.left(characters.offset(std::min(characters.size(), demoTitleLength)));
}

// Ids keep their list order, so "a,b" and "b,a" give different fingerprints; an empty list gives
// an empty string.
QString joinedIds(const QList<AttachmentRef>& attachments)
{
    QStringList ids;
    for (const AttachmentRef& attachment : attachments)
        ids << attachment.id;
    return ids.join(u',');
}

QString demoChatId()
{
    return QStringLiteral("demo-chat-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Returns whether the value was present. An absent value leaves the field unset, so nothing is
// published for a removal that changes nothing.
template <typename T> bool removeFromSet(Published<QSet<T>>& field, const T& value)
{
    if (!field().contains(value))
        return false;
    // The change is made on a copy and handed back through set(), the way a published field is
    // replaced here.
    QSet<T> next = field();
    next.remove(value);
    field.set(std::move(next));
    return true;
}

// Counterpart of removeFromSet: a value already present leaves the field alone.
template <typename T> void insertIntoSet(Published<QSet<T>>& field, const T& value)
{
    if (field().contains(value))
        return;
    QSet<T> next = field();
    next.insert(value);
    field.set(std::move(next));
}

} // namespace

// ---- drafts the operations retire --------------------------------------------------------

bool AppModel::isCurrentDraftHandoff(const DraftHandoffState& draft) const
{
    const std::optional<DraftHandoffState>& showing = m_scope->worktrees.draftHandoff();
    return showing && *showing == draft;
}

// Looks the source up among the chats of the draft's own worktree. Gives nothing when no hand-off
// draft is showing or when its source chat is no longer in that list.
std::optional<Chat> AppModel::handoffSourceChat() const
{
    const std::optional<DraftHandoffState>& draft = m_scope->worktrees.draftHandoff();
    if (!draft)
        return std::nullopt;
    for (const Chat& chat : m_scope->chats.chatsByWorktree().value(draft->worktreeId)) {
        if (chat.id == draft->sourceChatId)
            return chat;
    }
    return std::nullopt;
}

void AppModel::closeHandoffDraft(const QString& worktreeId, const QString& sourceChatId)
{
    WorktreesState& area = m_scope->worktrees;
    const DraftHandoffState state { worktreeId, sourceChatId };
    area.openHandoffs.remove(state);
    // A closed draft keeps no parked content.
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->forgetHandoff(state);
    // The front entry goes only if it names this very draft. With sources A and B open in one
    // worktree and B in front, closing A leaves B in front.
    const auto front = area.frontHandoffByWorktree.constFind(worktreeId);
    if (front != area.frontHandoffByWorktree.cend() && *front == state)
        area.frontHandoffByWorktree.remove(worktreeId);
}

// ---- creation ----------------------------------------------------------------------------------

QCoro::Task<bool> AppModel::createChat(QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments)
{
    // Taken as a copy, because the worktree is still needed after the awaits below, when the
    // selection may have moved on.
    const std::optional<Worktree> worktree = m_scope->worktrees.selectedWorktree();
    if (!worktree)
        co_return false;
    ChatsArea& chats = m_scope->chats;
    // One creation at a time per worktree. Nothing suspends between this test and the insertion
    // below, so a second call on the same thread cannot slip in between.
    if (chats.creatingChatWorktreeIds().contains(worktree->id))
        co_return false;
    WorktreesState& area = m_scope->worktrees;
    // Remembered now, since the user can leave the draft while the request runs and the draft that
    // was submitted must still be retired.
    const bool fromDraft = area.draftWorktreeId() == worktree->id;
    const auto retireDraft = [this, fromDraft, id = worktree->id]() {
        if (!fromDraft)
            return;
        retireDraftChat(id);
    };

    // This branch never awaits, so it runs through in one go and needs neither the busy mark nor
    // an epoch check.
    if (m_isDemo) {
        const qint64 now = m_clock->nowMilliseconds();
        Chat chat;
        chat.id = demoChatId();
        chat.worktreeId = worktree->id;
        chat.orgId = worktree->orgId;
        chat.title = demoTitle(prompt);
        chat.provider = selection;
        chat.status = ChatStatus::idle;
        chat.createdBy = m_scope->session.user() ? m_scope->session.user()->id : QStringLiteral("demo");
        chat.createdAt = now;
        chat.lastEventAt = now;
        const Chat stored = upsertChat(chat, true);
        retireDraft();
        // Both events carry the new chat's id, as applyEventBatch rejects a batch that names
        // another chat. Sequence numbers 1 and 2 and times now and now + 1 put the reply after the
        // message.
        ChatEvent message;
        message.seq = 1;
        message.chatId = chat.id;
        message.ts = now;
        if (m_scope->session.user())
            message.userId = m_scope->session.user()->id;
        message.payload = ChatEvent::Payload::UserMessage { prompt, attachments, std::nullopt };
        ChatEvent reply;
        reply.seq = 2;
        reply.chatId = chat.id;
        reply.ts = now + 1;
        reply.jobId = QStringLiteral("demo");
        AgentEvent text;
        text.type = QStringLiteral("text.done");
        text.text = QStringLiteral("This local chat demonstrates the complete native creation flow.");
        reply.payload = text;
        chats.eventsByChat.remove(chat.id);
        applyEventBatch({ message, reply }, chat.id, EventBatchContext {});
        // Leaves the draft before the stored chat becomes the selected one.
        area.draftWorktreeId.set(std::nullopt);
        area.previousChatId = stored.id;
        chats.selectedChat.set(stored);
        scheduleNavigationRecord();
        co_return true;
    }

    // The epoch identifies the session that sends the request; a different value after an await
    // means the reply belongs to a session that is gone.
    const quint64 epoch = m_epochBox->read();
    // Everything that tells this creation from another one. An unset model or effort counts as an
    // empty string.
    const QMap<QString, JSONValue> fields {
        { QStringLiteral("worktree"), JSONValue(worktree->id) },
        { QStringLiteral("provider"), JSONValue(selection.providerId.rawValue) },
        { QStringLiteral("model"), JSONValue(selection.model.value_or(QString())) },
        { QStringLiteral("effort"), JSONValue(selection.reasoningEffort.value_or(QString())) },
        { QStringLiteral("prompt"), JSONValue(prompt) },
        { QStringLiteral("attachments"), JSONValue(joinedIds(attachments)) },
    };
    const QString requestId = clientRequestID(mutationFingerprint(QStringLiteral("chat"), fields));
    insertIntoSet(chats.creatingChatWorktreeIds, worktree->id);

    CreateChatBody body;
    body.provider = selection;
    body.prompt = prompt;
    body.clientRequestId = requestId;
    if (!attachments.isEmpty())
        body.attachments = attachments;
    const QPointer<AppModel> self(this);
    // The busy mark must be cleared in the area where it was set, which is why this area is held
    // by a guarded pointer instead of being read from m_scope again later.
    const QPointer<ChatsArea> area0(&chats);
    // Holding a share keeps the client alive for the whole request, even if the model is destroyed
    // meanwhile.
    const std::shared_ptr<const APIClient> api = m_api;
    const RetrySleep sleep = chatsServices().retrySleep;
    std::exception_ptr failure;
    ChatResponse reply;
    try {
        QCoro::Task<ChatResponse> post = api->performIdempotent<ChatResponse>(
            endpoints::createChat(worktree->id), body, CancellationToken(), sleep);
        reply = co_await std::move(post);
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the exception is kept and dealt with
        // after the block.
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    const auto endCreating = [&]() {
        if (area0)
            removeFromSet(area0->creatingChatWorktreeIds, worktree->id);
    };
    if (!failure) {
        // The service has answered, so the id is settled whatever session is current; it is
        // dropped before the epoch test.
        removePendingMutationID(requestId);
        // The chat exists at the service but belongs to the earlier session, so it is not stored
        // in the current one.
        if (m_epochBox->read() != epoch) {
            endCreating();
            co_return false;
        }
        const Chat stored = upsertChat(reply.chat, true);
        if (fromDraft)
            retireDraftChat(worktree->id);
        // retireDraftChat leaves draftWorktreeId alone, so this can still tell whether the draft
        // is showing. A user who has moved to another worktree or chat is not pulled back.
        const std::optional<Worktree>& now = m_scope->worktrees.selectedWorktree();
        const bool stillThere
            = now && now->id == worktree->id && (!fromDraft || m_scope->worktrees.draftWorktreeId() == worktree->id);
        if (stillThere) {
            QCoro::Task<> selecting = selectChat(stored);
            co_await std::move(selecting);
            if (!self)
                co_return true;
        }
        // The mark stays until selection has finished, so the worktree counts as creating up to
        // that point.
        endCreating();
        co_return true;
    }
    if (m_epochBox->read() != epoch) {
        endCreating();
        co_return false;
    }
    // With an uncertain outcome the service may have created the chat, so the id stays pending. A
    // definite failure settles it.
    if (!isMutationOutcomeUncertain(failure))
        removePendingMutationID(requestId);
    QCoro::Task<bool> ending = endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    if (!self)
        co_return false;
    // Checked again because ending the session suspends; a notice about an old session must not
    // appear in a new one.
    if (!ended && m_epochBox->read() == epoch)
        m_signIn->notice.set(AppNotice::make(localizedDescription(failure)));
    endCreating();
    co_return false;
}

// ---- hand-offs ----------------------------------------------------------------------------------

QCoro::Task<bool> AppModel::handoffChat(Chat source, ProviderSelection selection, std::optional<QString> prompt,
    std::optional<DraftHandoffState> draft, bool reroute)
{
    ChatsArea& chats = m_scope->chats;
    // A source chat can have one hand-off under way at a time, whether it started from a draft or
    // from continueOnAnotherWorker.
    if (chats.handingOffChatIds().contains(source.id))
        co_return false;
    // A missing prompt and one of only spaces both become empty, and "  go " fingerprints like
    // "go".
    const QString trimmed = prompt ? prompt->trimmed() : QString();
    const QPointer<AppModel> self(this);

    if (m_isDemo) {
        // Unlike demo creation, this branch awaits selectChat, so it needs the mark.
        insertIntoSet(chats.handingOffChatIds, source.id);
        const qint64 now = m_clock->nowMilliseconds();
        Chat chat;
        chat.id = demoChatId();
        chat.worktreeId = source.worktreeId;
        chat.orgId = source.orgId;
        chat.title = demoTitle(trimmed.isEmpty() ? QStringLiteral("Continue the linked work.") : trimmed);
        chat.provider = selection;
        chat.sourceChatId = source.id;
        chat.status = ChatStatus::idle;
        chat.createdBy = m_scope->session.user() ? m_scope->session.user()->id : QStringLiteral("demo");
        chat.createdAt = now;
        chat.lastEventAt = now;
        const Chat stored = upsertChat(chat, true);
        // Read before the draft is closed, since closing takes away the state that this compares
        // with. Without a draft there is nothing to compare, and it counts as showing.
        const bool draftShowing = !draft || isCurrentDraftHandoff(*draft);
        if (draft)
            closeHandoffDraft(draft->worktreeId, draft->sourceChatId);
        const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
        if (selected && selected->id == source.worktreeId && draftShowing) {
            QCoro::Task<> selecting = selectChat(stored);
            co_await std::move(selecting);
            if (!self)
                co_return true;
        }
        removeFromSet(m_scope->chats.handingOffChatIds, source.id);
        co_return true;
    }

    const quint64 epoch = m_epochBox->read();
    const QMap<QString, JSONValue> fields {
        { QStringLiteral("chatId"), JSONValue(source.id) },
        { QStringLiteral("provider"), JSONValue(selection.providerId.rawValue) },
        { QStringLiteral("model"), JSONValue(selection.model.value_or(QString())) },
        { QStringLiteral("effort"), JSONValue(selection.reasoningEffort.value_or(QString())) },
        { QStringLiteral("fast"), JSONValue(selection.fastMode.value_or(false)) },
        { QStringLiteral("plan"), JSONValue(selection.planMode.value_or(false)) },
        { QStringLiteral("prompt"), JSONValue(trimmed) },
        { QStringLiteral("reroute"), JSONValue(reroute) },
    };
    const QString requestId = clientRequestID(mutationFingerprint(QStringLiteral("handoff"), fields));
    insertIntoSet(chats.handingOffChatIds, source.id);

    HandoffChatBody body;
    body.provider = selection;
    // An empty prompt is left out of the body instead of being sent as an empty string.
    if (!trimmed.isEmpty())
        body.prompt = trimmed;
    body.reroute = reroute;
    body.clientRequestId = requestId;
    const std::shared_ptr<const APIClient> api = m_api;
    const RetrySleep sleep = chatsServices().retrySleep;
    std::exception_ptr failure;
    HandoffChatResponse reply;
    try {
        QCoro::Task<HandoffChatResponse> post = api->performIdempotent<HandoffChatResponse>(
            endpoints::handoffChat(source.id), body, CancellationToken(), sleep);
        reply = co_await std::move(post);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (!failure) {
        removePendingMutationID(requestId);
        if (m_epochBox->read() != epoch)
            co_return false;
        // Decided before the stores below change anything: a draft must still be the one showing,
        // while a direct hand-off needs its source chat still selected.
        const bool select = draft ? isCurrentDraftHandoff(*draft)
                                  : (m_scope->chats.selectedChat() && m_scope->chats.selectedChat()->id == source.id);
        // A rerouted hand-off comes back with a worktree of its own. Removing the same id first
        // prevents a duplicate: A, B, C with a reply of B becomes B, A, C.
        if (reroute) {
            QList<Worktree> list = m_scope->worktrees.worktrees();
            list.removeIf([&](const Worktree& worktree) { return worktree.id == reply.worktree.id; });
            list.prepend(reply.worktree);
            m_scope->worktrees.worktrees.set(std::move(list));
        }
        const Chat stored = upsertChat(reply.chat, true);
        if (draft)
            closeHandoffDraft(draft->worktreeId, draft->sourceChatId);
        const std::optional<Worktree> selected = m_scope->worktrees.selectedWorktree();
        // Compared with the source's worktree, not the reply's, because the question is whether
        // the user has stayed where the hand-off started.
        if (selected && selected->id == source.worktreeId && select) {
            if (reroute) {
                QCoro::Task<> worktreeSelection = selectWorktree(reply.worktree);
                co_await std::move(worktreeSelection);
                if (!self)
                    co_return true;
                // Selecting the worktree may already have brought up the new chat; it is selected
                // here only if another one, or none, is showing.
                if (!m_scope->chats.selectedChat() || m_scope->chats.selectedChat()->id != stored.id) {
                    QCoro::Task<> chatSelection = selectChat(stored);
                    co_await std::move(chatSelection);
                }
            } else {
                QCoro::Task<> chatSelection = selectChat(stored);
                co_await std::move(chatSelection);
            }
            if (!self)
                co_return true;
        }
        // Selection suspends, so the epoch is tested once more before the mark is cleared in the
        // current scope.
        if (m_epochBox->read() == epoch)
            removeFromSet(m_scope->chats.handingOffChatIds, source.id);
        co_return true;
    }
    if (m_epochBox->read() != epoch)
        co_return false;
    if (!isMutationOutcomeUncertain(failure))
        removePendingMutationID(requestId);
    QCoro::Task<bool> ending = endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    // Ending the session is another suspension, after which both the model and the epoch have to
    // be confirmed again.
    if (!self || m_epochBox->read() != epoch)
        co_return false;
    if (!ended)
        m_signIn->notice.set(AppNotice::make(localizedDescription(failure)));
    removeFromSet(m_scope->chats.handingOffChatIds, source.id);
    co_return false;
}

QCoro::Task<bool> AppModel::submitHandoffDraft(ProviderSelection selection, std::optional<QString> prompt)
{
    // Copied, because handoffChat compares it with the draft showing later and closes it on
    // success. Passing the original values keeps that comparison meaningful even when the user
    // opens another draft meanwhile.
    const std::optional<DraftHandoffState> draft = m_scope->worktrees.draftHandoff();
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    if (!draft || !selected || selected->id != draft->worktreeId)
        co_return false;
    const std::optional<Chat> source = handoffSourceChat();
    if (!source)
        co_return false;
    QCoro::Task<bool> handoff = handoffChat(*source, std::move(selection), std::move(prompt), draft, false);
    co_return co_await std::move(handoff);
}

QCoro::Task<bool> AppModel::continueOnAnotherWorker()
{
    const std::optional<Chat> chat = m_scope->chats.selectedChat();
    if (!chat)
        co_return false;
    // Keeps the chat's provider selection and passes no draft, so the result is shown only if this
    // chat is still selected when the reply arrives.
    QCoro::Task<bool> handoff = handoffChat(
        *chat, chat->provider, QStringLiteral("Continue the work from the source conversation."), std::nullopt, true);
    co_return co_await std::move(handoff);
}

// ---- new-chat drafts ---------------------------------------------------------------------------

void AppModel::retireDraftChat(const QString& worktreeId)
{
    // The composer area may not be registered; the worktree state below is tidied either way.
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->forgetDraftChat(worktreeId);
    WorktreesState& worktrees = m_scope->worktrees;
    // The published set is replaced only if it holds the worktree, so retiring a draft that was
    // never open publishes nothing here.
    if (worktrees.openDraftChatWorktreeIds().contains(worktreeId)) {
        QSet<QString> open = worktrees.openDraftChatWorktreeIds();
        open.remove(worktreeId);
        worktrees.openDraftChatWorktreeIds.set(std::move(open));
    }
    worktrees.draftFrontWorktreeIds.remove(worktreeId);
}

// Empties new-chat and hand-off drafts for every worktree at once: the parked composer content,
// the open sets and the records of which draft is in front. Clearing them together leaves no front
// entry pointing at a draft that is no longer open.
void AppModel::clearParkedDrafts()
{
    if (ComposerDraftsModelHooks* drafts = m_areaRegistry.find<ComposerDraftsModelHooks>())
        drafts->clearParkedDrafts();
    WorktreesState& worktrees = m_scope->worktrees;
    worktrees.openDraftChatWorktreeIds.set({});
    worktrees.openHandoffs.clear();
    worktrees.frontHandoffByWorktree.clear();
    worktrees.draftFrontWorktreeIds.clear();
}

} // namespace zelmor
