// Creating a chat from a worktree's new-chat draft and handing a chat off to
// a new linked chat, each under a client request id that survives restarts.

#include "app/ModelErrors.h"
#include "app/MutationFingerprint.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ChatsState.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "rendering/GraphemeView.h"

#include <QPointer>
#include <QUuid>

namespace zelmor {

namespace {

// Counted in user-perceived characters, so a title can hold more than 80 UTF-16 units.
constexpr qsizetype demoTitleLength = 80;

// The first characters of a demo chat's prompt as its title, cut between
// user-perceived characters so that no emoji or accent is split.
QString demoTitle(const QString& text)
{
    const GraphemeView characters(text);
    // The character count is turned into a UTF-16 position before cutting. A text of 3 characters
    // gives offset(3) and is kept whole; one of 200 is cut at offset(80).
    return text.left(characters.offset(std::min(characters.size(), demoTitleLength)));
}

// Used only for the request fingerprint; the request body carries the attachments themselves. The
// order is kept, so "a,b" and "b,a" count as different requests.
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

} // namespace

// ---- the hand-off draft on screen ----------------------------------------------------------

bool ChatsArea::isCurrentDraftHandoff(const DraftHandoffState& draft) const
{
    // Compared by value, so a draft that was replaced or changed since the caller took its copy no
    // longer counts as current.
    const std::optional<DraftHandoffState>& showing = m_ports->draftHandoff();
    return showing && *showing == draft;
}

// Finds the source by id in the current chat list of the draft's worktree. Empty when no draft is
// showing or the chat is no longer listed there.
std::optional<Chat> ChatsArea::handoffSourceChat() const
{
    const std::optional<DraftHandoffState>& draft = m_ports->draftHandoff();
    if (!draft)
        return std::nullopt;
    for (const Chat& chat : chatsByWorktree().value(draft->worktreeId)) {
        if (chat.id == draft->sourceChatId)
            return chat;
    }
    return std::nullopt;
}

// ---- creation ----------------------------------------------------------------------------------

QCoro::Task<bool> ChatsArea::createChat(QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments)
{
    // Copied, not referenced, because the selection can change while the request is awaited.
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree)
        co_return false;
    // One creation at a time for each worktree; others are not held up.
    if (creatingChatWorktreeIds().contains(worktree->id))
        co_return false;
    // Decided before any wait, so the draft retired later is the one this call started from.
    const bool fromDraft = m_ports->draftWorktreeId() == worktree->id;
    const auto retireDraft = [this, fromDraft, id = worktree->id]() {
        if (!fromDraft)
            return;
        m_ports->retireDraftChat(id);
    };

    // Demo mode sends nothing: the chat, its first message and a fixed reply are built locally and
    // go through the same chat store and event batch.
    if (m_ports->isDemo()) {
        const qint64 now = m_ports->nowMilliseconds();
        Chat chat;
        chat.id = demoChatId();
        chat.worktreeId = worktree->id;
        chat.orgId = worktree->orgId;
        chat.title = demoTitle(prompt);
        chat.provider = selection;
        chat.status = ChatStatus::idle;
        chat.createdBy = m_ports->userId().value_or(QStringLiteral("demo"));
        chat.createdAt = now;
        chat.lastEventAt = now;
        const Chat stored = upsertChat(chat, true);
        retireDraft();
        ChatEvent message;
        message.seq = 1;
        message.chatId = chat.id;
        message.ts = now;
        message.userId = m_ports->userId();
        message.payload = ChatEvent::Payload::UserMessage { prompt, attachments, std::nullopt };
        ChatEvent reply;
        reply.seq = 2;
        reply.chatId = chat.id;
        // One millisecond after the prompt, so that ordering by time agrees with the sequence
        // numbers 1 and 2.
        reply.ts = now + 1;
        reply.jobId = QStringLiteral("demo");
        AgentEvent text;
        text.type = QStringLiteral("text.done");
        text.text = QStringLiteral("This local chat demonstrates the complete native creation flow.");
        reply.payload = text;
        dropChatEvents(chat.id);
        m_ports->applyEventBatch({ message, reply }, chat.id);
        m_ports->presentCreatedChat(stored);
        co_return true;
    }

    // Remembered so that each resumption can tell whether the state it started in still holds. A
    // reply that arrives under another epoch is not stored.
    const quint64 epoch = m_ports->epoch();
    // The inputs that identify this request. An absent model or effort is written as an empty
    // string, so both forms give the same fingerprint.
    const QMap<QString, JSONValue> fields {
        { QStringLiteral("worktree"), JSONValue(worktree->id) },
        { QStringLiteral("provider"), JSONValue(selection.providerId.rawValue) },
        { QStringLiteral("model"), JSONValue(selection.model.value_or(QString())) },
        { QStringLiteral("effort"), JSONValue(selection.reasoningEffort.value_or(QString())) },
        { QStringLiteral("prompt"), JSONValue(prompt) },
        { QStringLiteral("attachments"), JSONValue(joinedIds(attachments)) },
    };
    const QString requestId = m_ports->clientRequestID(mutationFingerprint(QStringLiteral("chat"), fields));
    // Set before the first suspension, so a second call for this worktree meets the check at the
    // top while this one waits.
    markCreatingChat(worktree->id, true);

    CreateChatBody body;
    body.provider = selection;
    body.prompt = prompt;
    body.clientRequestId = requestId;
    // The field stays unset, rather than holding an empty list, when nothing is attached.
    if (!attachments.isEmpty())
        body.attachments = attachments;
    // The area can be destroyed while this coroutine is suspended. After a wait, self must be
    // tested before any member is touched.
    const QPointer<ChatsArea> self(this);
    const QPointer<const ChatsState> area0(&chatsState());
    // Shared ownership keeps the client alive until the request finishes, even if the ports change
    // theirs meanwhile.
    const std::shared_ptr<const APIClient> api = m_ports->api();
    const RetrySleep sleep = m_ports->retrySleep();
    // The exception is kept and handled further down because C++ does not allow co_await inside a
    // catch block, and the failure path has to wait as well.
    std::exception_ptr failure;
    ChatResponse reply;
    try {
        QCoro::Task<ChatResponse> post = api->performIdempotent<ChatResponse>(
            endpoints::createChat(worktree->id), body, CancellationToken(), sleep);
        reply = co_await std::move(post);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    const auto endCreating = [&]() {
        if (area0)
            markCreatingChat(worktree->id, false);
    };
    if (!failure) {
        // The outcome is known, so the id is retired even if the epoch has changed. Sending the
        // same prompt again later is then a new request, not a repeat of this one.
        m_ports->removePendingMutationID(requestId);
        if (m_ports->epoch() != epoch) {
            endCreating();
            co_return false;
        }
        const Chat stored = upsertChat(reply.chat, true);
        if (fromDraft)
            m_ports->retireDraftChat(worktree->id);
        const std::optional<Worktree>& now = m_ports->selectedWorktree();
        const bool stillThere
            = now && now->id == worktree->id && (!fromDraft || m_ports->draftWorktreeId() == worktree->id);
        if (stillThere) {
            QCoro::Task<> selecting = m_ports->selectChat(stored);
            co_await std::move(selecting);
            // The chat exists by now, so losing the area during selection still counts as success.
            if (!self)
                co_return true;
        }
        endCreating();
        co_return true;
    }
    if (m_ports->epoch() != epoch) {
        endCreating();
        co_return false;
    }
    // When the request may have reached the server, the id is kept so that a retry with the same
    // inputs can be recognised as the same request. A definite failure drops it.
    if (!isMutationOutcomeUncertain(failure))
        m_ports->removePendingMutationID(requestId);
    QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    if (!self)
        co_return false;
    // No notice when the failure ended the session, or when the epoch moved on during that wait.
    if (!ended && m_ports->epoch() == epoch)
        m_ports->showNotice(localizedDescription(failure));
    endCreating();
    co_return false;
}

// ---- hand-offs ----------------------------------------------------------------------------------

QCoro::Task<bool> ChatsArea::handoffChat(Chat source, ProviderSelection selection, std::optional<QString> prompt,
    std::optional<DraftHandoffState> draft, bool reroute)
{
    // A source chat can have only one hand-off under way.
    if (handingOffChatIds().contains(source.id))
        co_return false;
    // A missing prompt and one of only spaces both become empty here. They then share a
    // fingerprint, send no prompt and, in demo mode, take the default title.
    const QString trimmed = prompt ? prompt->trimmed() : QString();
    const QPointer<ChatsArea> self(this);

    if (m_ports->isDemo()) {
        markHandingOff(source.id, true);
        const qint64 now = m_ports->nowMilliseconds();
        Chat chat;
        chat.id = demoChatId();
        chat.worktreeId = source.worktreeId;
        chat.orgId = source.orgId;
        chat.title = demoTitle(trimmed.isEmpty() ? QStringLiteral("Continue the linked work.") : trimmed);
        chat.provider = selection;
        chat.sourceChatId = source.id;
        chat.status = ChatStatus::idle;
        chat.createdBy = m_ports->userId().value_or(QStringLiteral("demo"));
        chat.createdAt = now;
        chat.lastEventAt = now;
        const Chat stored = upsertChat(chat, true);
        // Read before the draft is closed below, since the comparison needs it still on screen.
        // Without a draft there is nothing to compare, and this is true.
        const bool draftShowing = !draft || isCurrentDraftHandoff(*draft);
        if (draft)
            m_ports->closeHandoffDraft(draft->worktreeId, draft->sourceChatId);
        const std::optional<Worktree>& selected = m_ports->selectedWorktree();
        // The new chat is opened only if the user is still in the source's worktree with that
        // draft showing. Otherwise it is stored and the screen stays as it is.
        if (selected && selected->id == source.worktreeId && draftShowing) {
            QCoro::Task<> selecting = m_ports->selectChat(stored);
            co_await std::move(selecting);
            if (!self)
                co_return true;
        }
        markHandingOff(source.id, false);
        co_return true;
    }

    const quint64 epoch = m_ports->epoch();
    // Rerouting is part of the fingerprint, so moving a chat to another worker is never taken for
    // a plain hand-off with the same prompt. Unset fast and plan modes count as false.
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
    const QString requestId = m_ports->clientRequestID(mutationFingerprint(QStringLiteral("handoff"), fields));
    markHandingOff(source.id, true);

    HandoffChatBody body;
    body.provider = selection;
    // Left unset when blank, so the body carries no empty prompt.
    if (!trimmed.isEmpty())
        body.prompt = trimmed;
    body.reroute = reroute;
    body.clientRequestId = requestId;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    const RetrySleep sleep = m_ports->retrySleep();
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
        m_ports->removePendingMutationID(requestId);
        if (m_ports->epoch() != epoch)
            co_return false;
        // Decided before the store changes and the draft closes. With a draft, that draft must
        // still be showing; without one, the source chat must still be selected. If the user
        // opened another chat during the request, the new one is added without taking over the
        // screen.
        const bool select = draft ? isCurrentDraftHandoff(*draft)
                                  : (chatsState().selectedChat() && chatsState().selectedChat()->id == source.id);
        // A reroute also returns a worktree, which is listed before its chat is stored and before
        // either is selected.
        if (reroute)
            m_ports->putWorktreeFirst(reply.worktree);
        const Chat stored = upsertChat(reply.chat, true);
        if (draft)
            m_ports->closeHandoffDraft(draft->worktreeId, draft->sourceChatId);
        const std::optional<Worktree> selected = m_ports->selectedWorktree();
        // Compared with the source's worktree even for a reroute, because the returned worktree
        // has not been selected yet.
        if (selected && selected->id == source.worktreeId && select) {
            if (reroute) {
                QCoro::Task<> worktreeSelection = m_ports->selectWorktree(reply.worktree);
                co_await std::move(worktreeSelection);
                if (!self)
                    co_return true;
                // Selecting the worktree may already have brought up the new chat; it is then not
                // selected a second time.
                if (!chatsState().selectedChat() || chatsState().selectedChat()->id != stored.id) {
                    QCoro::Task<> chatSelection = m_ports->selectChat(stored);
                    co_await std::move(chatSelection);
                }
            } else {
                QCoro::Task<> chatSelection = m_ports->selectChat(stored);
                co_await std::move(chatSelection);
            }
            if (!self)
                co_return true;
        }
        if (m_ports->epoch() == epoch)
            markHandingOff(source.id, false);
        co_return true;
    }
    if (m_ports->epoch() != epoch)
        co_return false;
    // As in createChat, the id survives only an uncertain outcome.
    if (!isMutationOutcomeUncertain(failure))
        m_ports->removePendingMutationID(requestId);
    QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    // Checked again because ending the session is a wait of its own, during which the area or the
    // epoch can go.
    if (!self || m_ports->epoch() != epoch)
        co_return false;
    if (!ended)
        m_ports->showNotice(localizedDescription(failure));
    markHandingOff(source.id, false);
    co_return false;
}

QCoro::Task<bool> ChatsArea::submitHandoffDraft(ProviderSelection selection, std::optional<QString> prompt)
{
    // Held as a copy, because handoffChat compares it with the draft on screen after its request
    // and then closes it by its ids.
    const std::optional<DraftHandoffState> draft = m_ports->draftHandoff();
    const std::optional<Worktree>& selected = m_ports->selectedWorktree();
    // Refuses a draft that belongs to a worktree other than the selected one.
    if (!draft || !selected || selected->id != draft->worktreeId)
        co_return false;
    const std::optional<Chat> source = handoffSourceChat();
    if (!source)
        co_return false;
    QCoro::Task<bool> handoff = handoffChat(*source, std::move(selection), std::move(prompt), draft, false);
    co_return co_await std::move(handoff);
}

QCoro::Task<bool> ChatsArea::continueOnAnotherWorker()
{
    const std::optional<Chat> chat = chatsState().selectedChat();
    if (!chat)
        co_return false;
    // Keeps the chat's own provider and passes no draft, so the result opens only if this chat is
    // still selected. The prompt is fixed, so a retry with unchanged settings gives the same
    // fingerprint.
    QCoro::Task<bool> handoff = handoffChat(
        *chat, chat->provider, QStringLiteral("Continue the work from the source conversation."), std::nullopt, true);
    co_return co_await std::move(handoff);
}

} // namespace zelmor
