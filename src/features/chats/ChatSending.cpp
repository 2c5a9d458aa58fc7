// Sending chat messages: pending sends shown at once, client request ids
// that survive restarts, one serial send chain per chat, retry and discard,
// and the local answer of demo mode.

#include "app/ModelErrors.h"
#include "app/MutationFingerprint.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ChatsState.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"

#include <QPointer>
#include <QUuid>

namespace zelmor {

namespace {

// The performance interval from pressing send to the message's bubble.
constexpr int sendInterval = 0;

// Builds one event of the local demo turn; callers supply consecutive sequence numbers and a
// shared turn id, which tie the events together.
ChatEvent demoEvent(const QString& chatId, qint64 seq, qint64 ts, const QString& turn,
    const std::optional<QString>& user, std::optional<QString> job, ChatEvent::Payload payload)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.ts = ts;
    event.userId = user;
    event.turnId = turn;
    event.jobId = std::move(job);
    event.payload = std::move(payload);
    return event;
}

// A free coroutine that takes its arguments by value, so its frame owns them after sendMessage or
// retryPendingSend has returned. The result is dropped because enqueueSend already records the
// outcome in the pending send.
QCoro::Task<> enqueueDetached(QPointer<ChatsArea> chats, PendingSend pending)
{
    if (!chats)
        co_return;
    QCoro::Task<bool> send = chats->enqueueSend(std::move(pending));
    co_await std::move(send);
}

QCoro::Task<> sendToSelectedDetached(QPointer<ChatsArea> chats, QString text,
    std::optional<ProviderSelection> selection, QList<AttachmentRef> attachments)
{
    if (!chats)
        co_return;
    QCoro::Task<bool> send = chats->sendToSelectedChat(std::move(text), std::move(selection), std::move(attachments));
    co_await std::move(send);
}

// Turns a thrown error into false, so a broken link in the chain neither stops the sends behind it
// nor throws into enqueueSend.
QCoro::Task<bool> linkResult(SharedTask<bool> link)
{
    try {
        co_return co_await link.result();
    } catch (...) {
        co_return false;
    }
}

} // namespace

// Returns true once the message has been accepted for sending, not when it has been delivered;
// delivery shows up later as the pending send's state. False means there is no selected chat or
// the text is blank, and nothing was started.
bool ChatsArea::sendMessage(QString text, std::optional<ProviderSelection> selection, QList<AttachmentRef> attachments)
{
    const std::optional<Chat> chat = chatsState().selectedChat();
    if (!chat || text.trimmed().isEmpty())
        return false;
    const QPointer<ChatsArea> self(this);
    if (m_ports->isDemo()) {
        runDetached(
            sendToSelectedDetached(self, std::move(text), std::move(selection), std::move(attachments)), "demo send");
        return true;
    }
    const ProviderSelection used = selection.value_or(chat->provider);
    // A fresh nonce for each press makes the fingerprint unique, so sending the same text twice on
    // purpose does not look like one repeated request.
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Built before the detached task starts, so the pending bubble is in the transcript by the
    // time this method returns. It also fixes the chat and provider now, whatever is selected
    // later.
    PendingSend pending = buildSendRequest(text, *chat, used, attachments, nonce);
    runDetached(enqueueDetached(self, std::move(pending)), "chat send");
    return true;
}

// Unlike sendMessage, this waits for the outcome and returns whether the send succeeded. It passes
// no nonce, so a repeat with the same chat, text, options and attachments has the same
// fingerprint. In demo mode nothing is posted: three local events are applied instead.
QCoro::Task<bool> ChatsArea::sendToSelectedChat(
    QString text, std::optional<ProviderSelection> selection, QList<AttachmentRef> attachments)
{
    const std::optional<Chat> chat = chatsState().selectedChat();
    if (!chat || text.trimmed().isEmpty())
        co_return false;
    if (!m_ports->isDemo()) {
        PendingSend pending
            = buildSendRequest(text, *chat, selection.value_or(chat->provider), attachments, std::nullopt);
        QCoro::Task<bool> send = enqueueSend(std::move(pending));
        co_return co_await std::move(send);
    }

    if (selection)
        updateChatProvider(chat->id, *selection);
    // The demo reply: the message, the agent's fixed answer and the end of the turn.
    const QList<ChatEvent> held = chatsState().eventsByChat.value(chat->id);
    // Continues after the last held event: a last seq of 41 gives 42, 43 and 44, and an empty chat
    // starts at 1. The timestamps rise by one as well, so both orders agree.
    const qint64 seq = (held.isEmpty() ? 0 : held.last().seq) + 1;
    const qint64 ts = m_ports->nowMilliseconds();
    const QString turn = QStringLiteral("turn-demo-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const std::optional<QString> user = m_ports->userId();
    AgentEvent reply;
    reply.type = QStringLiteral("text.done");
    reply.text = QStringLiteral(
        "Demo mode received your message. In a live workspace this is streamed from the selected worker.");
    AgentEvent done;
    done.type = QStringLiteral("turn.completed");
    done.stopReason = QStringLiteral("completed");
    const QList<ChatEvent> events {
        demoEvent(chat->id, seq, ts, turn, user, std::nullopt,
            ChatEvent::Payload::UserMessage { text, attachments, std::nullopt }),
        demoEvent(chat->id, seq + 1, ts + 1, turn, user, QStringLiteral("demo-job"), reply),
        demoEvent(chat->id, seq + 2, ts + 2, turn, user, QStringLiteral("demo-job"), done),
    };
    // Events are written to storage only if the batch was applied. A failed write is swallowed,
    // since the reply is already on show and the send still counts as done.
    if (m_ports->applyEventBatch(events, chat->id)) {
        const QPointer<ChatsArea> self(this);
        SharedTask<bool> write = m_ports->persistChatEvents(events, chat->id);
        try {
            co_await write.result();
        } catch (...) { }
        if (!self)
            co_return true;
    }
    co_return true;
}

// Fingerprints everything that makes the message what it is, asks the ports for the matching
// client request id, and places a pending send in the chat's transcript. Unset options are entered
// as empty strings or false, so an option left unset and one set to that value give the same
// fingerprint.
PendingSend ChatsArea::buildSendRequest(const QString& text, const Chat& chat, const ProviderSelection& selection,
    const QList<AttachmentRef>& attachments, const std::optional<QString>& nonce)
{
    QMap<QString, JSONValue> fields {
        { QStringLiteral("chatId"), JSONValue(chat.id) },
        { QStringLiteral("text"), JSONValue(text) },
        { QStringLiteral("provider"), JSONValue(selection.providerId.rawValue) },
        { QStringLiteral("model"), JSONValue(selection.model.value_or(QString())) },
        { QStringLiteral("effort"), JSONValue(selection.reasoningEffort.value_or(QString())) },
        { QStringLiteral("fast"), JSONValue(selection.fastMode.value_or(false)) },
        { QStringLiteral("plan"), JSONValue(selection.planMode.value_or(false)) },
        { QStringLiteral("attachments"), JSONValue(joinedAttachmentIds(attachments)) },
    };
    // Left out altogether when absent, so the fingerprint then depends on the content alone.
    if (nonce)
        fields.insert(QStringLiteral("nonce"), JSONValue(*nonce));
    const QString clientRequestId = m_ports->clientRequestID(mutationFingerprint(QStringLiteral("message"), fields));

    PendingSend pending;
    pending.clientRequestId = clientRequestId;
    pending.chatId = chat.id;
    pending.userId = m_ports->userId();
    pending.text = text;
    pending.provider = selection;
    pending.attachments = attachments;
    pending.createdAt = m_ports->nowMilliseconds();
    pending.state = PendingSend::State::sending();
    m_ports->beginPerfInterval(sendInterval, clientRequestId);

    ChatTranscript& transcript = m_ports->transcriptBlocks().transcript(chat.id);
    QList<PendingSend> list = transcript.pendingSends();
    // The id is the key that retry, discard and state changes search by, so an older entry with
    // the same id is removed first and the new one moves to the end.
    list.removeIf([&](const PendingSend& send) { return send.clientRequestId == clientRequestId; });
    list.append(pending);
    transcript.setPendingSends(std::move(list));
    return pending;
}

// Links the send behind the chat's previous one and waits for its result. Sends of one chat go out
// in order, while different chats have separate chains and do not wait for each other.
QCoro::Task<bool> ChatsArea::enqueueSend(PendingSend pending)
{
    // Taken when the send is queued, not when its turn comes, so a message that waited across an
    // epoch change is dropped by performSend.
    const quint64 epoch = m_ports->epoch();
    const QString chatId = pending.chatId;
    const SharedTask<bool> previous = chatsState().sendChains.value(chatId);
    const SharedTask<bool> link = SharedTask<bool>::start(performSend(previous, std::move(pending), epoch));
    // The tail is stored before anything is awaited, so the next send of the chat waits for this one.
    const QPointer<ChatsState> chats(&state());
    chats->sendChains.insert(chatId, link);
    QCoro::Task<bool> waiting = linkResult(link);
    const bool result = co_await std::move(waiting);
    if (chats) {
        // Only the last link clears the entry. If B was queued behind A, the tail is B when A
        // finishes and must stay, or a third send would start without waiting for B; when B
        // finishes, the entry goes.
        const auto tail = chats->sendChains.constFind(chatId);
        if (tail != chats->sendChains.cend() && *tail == link)
            chats->sendChains.remove(chatId);
    }
    co_return result;
}

// Waits for the previous link, posts the message and records the outcome. The previous result is
// ignored: a failed message does not hold back the next one. Each await is followed by a check
// that the area still exists before members are used.
QCoro::Task<bool> ChatsArea::performSend(SharedTask<bool> previous, PendingSend pending, quint64 epoch)
{
    const QPointer<ChatsArea> self(this);
    if (previous.isValid()) {
        QCoro::Task<bool> waiting = linkResult(previous);
        co_await std::move(waiting);
    }
    if (!self || m_ports->epoch() != epoch)
        co_return false;
    setIsSending(true);

    SendMessageBody body;
    body.text = pending.text;
    body.provider = pending.provider;
    body.clientRequestId = pending.clientRequestId;
    // With no attachments the field keeps its default instead of being assigned an empty list.
    if (!pending.attachments.isEmpty())
        body.attachments = pending.attachments;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    const RetrySleep sleep = m_ports->retrySleep();
    // The error is kept for use after the handler, where co_await is allowed again.
    std::exception_ptr failure;
    try {
        QCoro::Task<SendMessageResponse> post = api->performIdempotent<SendMessageResponse>(
            endpoints::sendMessage(pending.chatId), body, CancellationToken(), sleep);
        co_await std::move(post);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    if (!failure) {
        // The service has accepted the request, so its id is finished with; this holds even if the
        // epoch has changed, which is why it comes before that check.
        m_ports->removePendingMutationID(pending.clientRequestId);
        if (m_ports->epoch() != epoch)
            co_return false;
        // The chat takes on the provider the message was sent with, so a selection made for this
        // message becomes the chat's current one.
        updateChatProvider(pending.chatId, pending.provider);
        setPendingSendState(PendingSend::State::sent(), pending.chatId, pending.clientRequestId);
        setIsSending(false);
        co_return true;
    }
    if (m_ports->epoch() != epoch)
        co_return false;
    // When it is unclear whether the service received the message, as the helper judges it, the id
    // stays registered so that the same request can be repeated under it. A definite refusal
    // releases it.
    if (!isMutationOutcomeUncertain(failure))
        m_ports->removePendingMutationID(pending.clientRequestId);
    QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
    const bool ended = co_await std::move(ending);
    if (!self || m_ports->epoch() != epoch)
        co_return false;
    // If the session has ended, the message is not marked as failed.
    if (!ended)
        setPendingSendState(
            PendingSend::State::failed(localizedDescription(failure)), pending.chatId, pending.clientRequestId);
    setIsSending(false);
    co_return false;
}

// Sends a failed message again under its original client request id. Entries that are still
// sending or already sent are ignored, so a second press while the retry runs does nothing.
void ChatsArea::retryPendingSend(const QString& chatId, const QString& clientRequestId)
{
    ChatTranscript* transcript = m_ports->transcriptBlocks().find(chatId);
    if (!transcript || transcript->pendingSends().isEmpty())
        return;
    QList<PendingSend> list = transcript->pendingSends();
    std::optional<PendingSend> found;
    for (const PendingSend& send : std::as_const(list)) {
        if (send.clientRequestId == clientRequestId) {
            found = send;
            break;
        }
    }
    if (!found || found->state.kind() != PendingSend::State::Kind::failed)
        return;
    // Both copies need the new state: `found` travels with the send, while the list entry is what
    // the transcript shows.
    found->state = PendingSend::State::sending();
    for (PendingSend& send : list) {
        if (send.clientRequestId == clientRequestId) {
            send.state = PendingSend::State::sending();
            break;
        }
    }
    transcript->setPendingSends(std::move(list));
    // The retry joins the end of the chat's chain, behind messages queued since the failure.
    runDetached(enqueueDetached(QPointer<ChatsArea>(this), *found), "chat send retry");
}

// Only removes the entry from the transcript. A request already under way carries on, and
// setPendingSendState then finds no entry for it and does nothing.
void ChatsArea::discardPendingSend(const QString& chatId, const QString& clientRequestId)
{
    ChatTranscript* transcript = m_ports->transcriptBlocks().find(chatId);
    if (!transcript || transcript->pendingSends().isEmpty())
        return;
    QList<PendingSend> list = transcript->pendingSends();
    list.removeIf([&](const PendingSend& send) { return send.clientRequestId == clientRequestId; });
    transcript->setPendingSends(std::move(list));
}

// Does nothing if the transcript or the entry is gone, which is normal after a discard, or if the
// state is already the same, which avoids a needless update of the list.
void ChatsArea::setPendingSendState(
    const PendingSend::State& state, const QString& chatId, const QString& clientRequestId)
{
    ChatTranscript* transcript = m_ports->transcriptBlocks().find(chatId);
    if (!transcript || transcript->pendingSends().isEmpty())
        return;
    QList<PendingSend> list = transcript->pendingSends();
    qsizetype index = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).clientRequestId == clientRequestId) {
            index = i;
            break;
        }
    }
    if (index < 0 || list.at(index).state == state)
        return;
    list[index].state = state;
    transcript->setPendingSends(std::move(list));
}

// Sets the provider on the stored chat and then on the selected copy. A chat that is not in its
// worktree's list is left unchanged, even when it is the selected one.
void ChatsArea::updateChatProvider(const QString& chatId, const ProviderSelection& selection)
{
    ChatsState& chats = state();
    std::optional<QString> worktreeId;
    if (chats.selectedChat() && chats.selectedChat()->id == chatId) {
        worktreeId = chats.selectedChat()->worktreeId;
    } else {
        // The selected chat names its worktree directly; any other chat has to be searched for,
        // and the outer loop stops as soon as the id is set.
        for (auto it = chatsByWorktree().cbegin(); it != chatsByWorktree().cend() && !worktreeId; ++it) {
            for (const Chat& chat : it.value()) {
                if (chat.id == chatId) {
                    worktreeId = it.key();
                    break;
                }
            }
        }
    }
    if (!worktreeId)
        return;
    QMap<QString, QList<Chat>> all = chatsByWorktree();
    auto list = all.find(*worktreeId);
    if (list == all.end())
        return;
    for (Chat& chat : *list) {
        if (chat.id != chatId)
            continue;
        chat.provider = selection;
        setChatsByWorktree(std::move(all));
        if (chats.selectedChat() && chats.selectedChat()->id == chatId) {
            // Starts from the selected copy and replaces only its provider, so its other fields
            // are not overwritten from the list.
            Chat updated = *chats.selectedChat();
            updated.provider = selection;
            chats.selectedChat.set(updated);
            m_ports->scheduleNavigationRecord();
        }
        return;
    }
}

} // namespace zelmor
