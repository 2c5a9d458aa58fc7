/*
 * Plays the assistant's server side: HTTP handlers and websocket frames work on one set of
 * conversations and per-chat event logs held in memory. A new prompt is logged as a user message
 * and then answered by a timer that logs one piece of text per tick. What happens in a run goes
 * through append, which numbers and stores the event, and then publish, which sends it to the
 * chat's follower. History and new subscriptions read the same logs, so a client can catch up by
 * sequence number. One run is tracked at a time, and messages that arrive meanwhile wait in a
 * queue.
 */
#include "FakeAssistantRoutes.h"

#include "models/ChatDetailResponse.h"
#include "models/ChatEventsPage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

FakeAssistantRoutes::FakeAssistantRoutes(FakeService& service, QString orgId)
    : m_service(service)
    , m_orgId(std::move(orgId))
{
    // One shot per start: nextPiece decides after each tick whether another follows, so a hold or
    // the end of a run simply leaves the timer stopped.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FakeAssistantRoutes::nextPiece);
    // The handlers capture this object, so it has to outlive the requests and frames the service
    // passes on. Routes of a single chat are added later by routeChat, once its id is known.
    m_service.route("GET", statePath(), [this](const RecordedRequest&) { return state(); });
    // Empties the conversation list but keeps the session and the logs, so the reply still names
    // the session if there was one.
    m_service.route("POST", statePath() + u"/reset"_s, [this](const RecordedRequest&) {
        m_conversations.clear();
        return state();
    });
    m_service.route("POST", conversationsPath(), [this](const RecordedRequest& request) { return start(request); });
    m_service.setWebSocketHandler([this](QWebSocket* socket, const QString& text) { onFrame(socket, text); });
}

QString FakeAssistantRoutes::statePath() const
{
    return u"/api/orgs/"_s + m_orgId + u"/assistant"_s;
}

QString FakeAssistantRoutes::conversationsPath() const
{
    return statePath() + u"/conversations"_s;
}

AssistantSession FakeAssistantRoutes::session(const QString& id, const QString& orgId)
{
    AssistantSession value;
    value.id = id;
    value.orgId = orgId;
    value.userId = u"u1"_s;
    value.worktreeId = u"wt_assistant"_s;
    value.workerId = u"w1"_s;
    value.repoId = u"r1"_s;
    value.provider.providerId.rawValue = u"claude"_s;
    value.createdAt = 1000;
    return value;
}

AssistantConversation FakeAssistantRoutes::conversation(
    const QString& chatId, qint64 createdAt, const QString& title, const QString& sessionId)
{
    AssistantConversation value;
    value.chatId = chatId;
    value.sessionId = sessionId;
    value.worktreeId = u"wt_assistant"_s;
    value.title = title;
    value.origin = u"app"_s;
    value.createdAt = createdAt;
    return value;
}

void FakeAssistantRoutes::addConversation(const AssistantConversation& conversation, const QList<ChatEvent>& events)
{
    // The first conversation added also decides the session; later ones leave it as it is.
    if (!m_session)
        m_session = session(conversation.sessionId, m_orgId);
    m_conversations.append(conversation);
    // The events should come in ascending seq order: append continues from the last one, so a log
    // ending at 12 gets 13 next.
    m_logs.insert(conversation.chatId, events);
    routeChat(conversation.chatId);
}

QStringList FakeAssistantRoutes::prompts(const QString& chatId) const
{
    QStringList texts;
    for (const ChatEvent& event : m_logs.value(chatId)) {
        if (const auto* user = event.payload.userMessage())
            texts << user->text;
    }
    return texts;
}

QSet<QString> FakeAssistantRoutes::followed() const
{
    QSet<QString> ids;
    for (auto it = m_followers.cbegin(); it != m_followers.cend(); ++it) {
        // The pointer turns null when its socket is deleted, and a closed socket may still be
        // listed, so both are checked.
        if (it.value() && it.value()->state() == QAbstractSocket::ConnectedState)
            ids.insert(it.key());
    }
    return ids;
}

void FakeAssistantRoutes::routeChat(const QString& chatId)
{
    m_service.route("GET", chatPath(chatId), [this, chatId](const RecordedRequest&) { return detail(chatId); });
    m_service.route("GET", chatPath(chatId) + u"/events"_s,
        [this, chatId](const RecordedRequest& request) { return history(chatId, request); });
    m_service.route("POST", chatPath(chatId) + u"/messages"_s,
        [this, chatId](const RecordedRequest& request) { return message(chatId, request); });
    m_service.route("POST", chatPath(chatId) + u"/cancel"_s, [this, chatId](const RecordedRequest& request) {
        // Canceling a chat that has no run going changes nothing and still answers ok. For the
        // running one the timer stops first, so no further piece follows the canceled status in
        // the log.
        if (m_answerChat == chatId) {
            m_timer.stop();
            ChatEvent::Payload::JobStatusUpdate canceled;
            canceled.status = JobStatus::canceled;
            publish(chatId, { append(chatId, canceled, m_answerTurn) });
            m_answerChat.clear();
        }
        Q_UNUSED(request);
        return FakeReply::json(QJsonObject { { u"ok"_s, true } });
    });
    m_service.route("DELETE", conversationsPath() + u"/"_s + chatId,
        [this](const RecordedRequest& request) { return archive(request); });
}

Chat FakeAssistantRoutes::chatRecord(const QString& chatId) const
{
    Chat chat;
    chat.id = chatId;
    chat.worktreeId = u"wt_assistant"_s;
    chat.orgId = m_orgId;
    chat.provider.providerId.rawValue = u"claude"_s;
    chat.createdBy = u"u1"_s;
    chat.createdAt = 1000;
    // The status is derived from the current run, not stored, so it turns idle as soon as
    // m_answerChat is cleared.
    chat.status = m_answerChat == chatId ? ChatStatus::running : ChatStatus::idle;
    for (const AssistantConversation& conversation : m_conversations) {
        if (conversation.chatId == chatId)
            chat.title = conversation.title;
    }
    return chat;
}

FakeReply FakeAssistantRoutes::state() const
{
    AssistantStateResponse reply;
    reply.session = m_session;
    reply.conversations = m_conversations;
    reply.available = available;
    if (!available)
        reply.unavailableReason = u"No worker can host the assistant."_s;
    return FakeReply::json(reply.toJson()).withDelay(stateDelayMs);
}

FakeReply FakeAssistantRoutes::start(const RecordedRequest& request)
{
    // Checked before the request id is remembered, so the same request can succeed once the
    // failure is lifted.
    if (startFailure)
        return FakeReply::json(QJsonObject { { u"error"_s, u"Could not start."_s } }, *startFailure);
    const QJsonObject body = request.json().toObject();
    const QString requestId = body.value("clientRequestId"_L1).toString();
    // A repeated client request id finds its earlier chat and skips the whole block below: no
    // second conversation, prompt or run, just a reply built again for the same chat.
    QString chatId = m_startedByRequest.value(requestId);
    const bool fresh = chatId.isEmpty();
    if (fresh) {
        chatId = u"ac"_s + QString::number(m_nextChat++);
        m_startedByRequest.insert(requestId, chatId);
        // A test that changes sessionId makes the next start open a new session, which begins with
        // an empty conversation list.
        if (!m_session || m_session->id != sessionId) {
            m_session = session(sessionId, m_orgId);
            m_conversations.clear();
        }
        AssistantConversation started = conversation(
            chatId, QDateTime::currentMSecsSinceEpoch(), body.value("prompt"_L1).toString().left(40), sessionId);
        m_conversations.append(started);
        m_logs.insert(chatId, {});
        routeChat(chatId);
        ChatEvent::Payload::UserMessage user;
        user.text = body.value("prompt"_L1).toString();
        user.clientRequestId = requestId;
        const QString turnId = u"turn-1"_s;
        // Logged without publishing: the client learns the chat id from this reply, and its
        // subscription then delivers the prompt from the log.
        append(chatId, user, turnId);
        answer(chatId, turnId);
    }
    StartAssistantConversationResponse reply;
    reply.session = *m_session;
    for (const AssistantConversation& conversation : m_conversations) {
        if (conversation.chatId == chatId)
            reply.conversation = conversation;
    }
    reply.chat = chatRecord(chatId);
    reply.job.id = u"job-"_s + chatId;
    reply.job.chatId = chatId;
    reply.job.orgId = m_orgId;
    reply.job.status = JobStatus::queued;
    reply.job.provider = reply.chat.provider;
    reply.job.createdAt = 1000;
    return FakeReply::json(reply.toJson());
}

FakeReply FakeAssistantRoutes::message(const QString& chatId, const RecordedRequest& request)
{
    if (messageFailure)
        return FakeReply::json(QJsonObject { { u"error"_s, u"Could not send."_s } }, *messageFailure);
    const QJsonObject body = request.json().toObject();
    const QString requestId = body.value("clientRequestId"_L1).toString();
    // Ids are remembered across all chats, so a resent message is acknowledged but applied once. A
    // message without an id is acknowledged and not applied.
    if (!requestId.isEmpty() && !m_appliedMessageIds.contains(requestId)) {
        m_appliedMessageIds.insert(requestId);
        ChatEvent::Payload::UserMessage user;
        user.text = body.value("text"_L1).toString();
        user.clientRequestId = requestId;
        // Derived from the log's length, which grows with each message: after a first run that
        // left 7 events the next turn is turn-8.
        const QString turnId = u"turn-"_s + QString::number(m_logs.value(chatId).size() + 1);
        // The user message is logged and sent at once even when its answer has to wait behind
        // another run.
        publish(chatId, { append(chatId, user, turnId) });
        // A prompt sent while a run goes on waits for it; otherwise it starts one.
        if (m_answerChat.isEmpty())
            answer(chatId, turnId);
        else
            m_waiting.append({ chatId, turnId });
    }
    return FakeReply::json(QJsonObject { { u"ok"_s, true } });
}

FakeReply FakeAssistantRoutes::history(const QString& chatId, const RecordedRequest& request) const
{
    const QList<ChatEvent> log = m_logs.value(chatId);
    // A missing or unreadable afterSeq counts as 0, which returns the log from seq 1 on.
    const qint64 after = request.query.queryItemValue(u"afterSeq"_s).toLongLong();
    QList<ChatEvent> events;
    for (const ChatEvent& event : log) {
        if (event.seq > after)
            events << event;
    }
    ChatEventsPage page;
    page.events = events;
    // Taken from the whole log, not the selection, so a client that is up to date still sees where
    // the log ends. With seqs 1 to 7 and afterSeq 4, the page holds 5 to 7, firstSeq is 5 and
    // latestSeq 7.
    page.latestSeq = log.isEmpty() ? 0 : log.last().seq;
    if (!events.isEmpty()) {
        page.firstSeq = events.first().seq;
        page.coverage = ChatEventsCoverage { events.first().seq, events.last().seq };
    }
    return FakeReply::json(page.toJson());
}

FakeReply FakeAssistantRoutes::detail(const QString& chatId) const
{
    ChatDetailResponse reply;
    reply.chat = chatRecord(chatId);
    // A job is listed just while this chat's run goes on; its id is built as append builds it, so
    // it matches the jobId of the run's events.
    if (m_answerChat == chatId) {
        Job job;
        job.id = u"job-"_s + m_answerTurn;
        job.chatId = chatId;
        job.orgId = m_orgId;
        job.status = JobStatus::running;
        job.provider = reply.chat.provider;
        job.createdAt = 1000;
        reply.jobs = { job };
    }
    return FakeReply::json(reply.toJson());
}

FakeReply FakeAssistantRoutes::archive(const RecordedRequest& request)
{
    const QString chatId = request.path.section(QLatin1Char('/'), -1);
    // Takes the conversation off the list only; its log and routes stay, and an unknown id is
    // answered with ok too.
    m_conversations.removeIf([&](const AssistantConversation& c) { return c.chatId == chatId; });
    return FakeReply::json(QJsonObject { { u"ok"_s, true } });
}

void FakeAssistantRoutes::onFrame(QWebSocket* socket, const QString& text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = frame.value("type"_L1).toString();
    const QString chatId = frame.value("chatId"_L1).toString();
    if (!m_logs.contains(chatId))
        return;
    if (type == "unsubscribe.chat"_L1) {
        // Only the current follower can end the following, so a late unsubscribe from an old
        // socket does not cut off the one that replaced it.
        if (m_followers.value(chatId) == socket)
            m_followers.remove(chatId);
        return;
    }
    if (type != "subscribe.chat"_L1)
        return;
    const qint64 after = frame.value("afterSeq"_L1).toInteger();
    m_subscriptions[chatId] << after;
    // A chat has one follower, the latest subscriber. It is stored before the catch-up below,
    // because publish looks the socket up here.
    m_followers.insert(chatId, socket);
    QList<ChatEvent> missed;
    for (const ChatEvent& event : m_logs.value(chatId)) {
        if (event.seq > after)
            missed << event;
    }
    if (!missed.isEmpty())
        publish(chatId, missed);
}

ChatEvent FakeAssistantRoutes::append(const QString& chatId, ChatEvent::Payload payload, const QString& turnId)
{
    QList<ChatEvent>& log = m_logs[chatId];
    ChatEvent event;
    // Numbers run per chat, starting at 1 and without gaps after the last entry.
    event.seq = log.isEmpty() ? 1 : log.last().seq + 1;
    event.chatId = chatId;
    event.ts = QDateTime::currentMSecsSinceEpoch();
    event.turnId = turnId;
    // The payload has to be examined before it is moved into the event below.
    if (payload.userMessage())
        event.userId = u"u1"_s;
    else
        event.jobId = u"job-"_s + turnId;
    event.payload = std::move(payload);
    log << event;
    return event;
}

void FakeAssistantRoutes::publish(const QString& chatId, const QList<ChatEvent>& events)
{
    const QPointer<QWebSocket> follower = m_followers.value(chatId);
    // Without a connected follower the events are not sent, but they stay in the log for the next
    // subscription or history request.
    if (!follower || follower->state() != QAbstractSocket::ConnectedState)
        return;
    QJsonArray array;
    for (const ChatEvent& event : events)
        array.append(event.toJson());
    const QJsonObject frame { { u"type"_s, u"chat.events"_s }, { u"chatId"_s, chatId }, { u"events"_s, array } };
    follower->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// Starts a run: resets the progress, reports the job as running and leaves the text to the timer,
// so the first piece comes one interval later.
void FakeAssistantRoutes::answer(const QString& chatId, const QString& turnId)
{
    m_answerChat = chatId;
    m_answerTurn = turnId;
    m_piece = 0;
    m_holding = false;
    ChatEvent::Payload::JobStatusUpdate running;
    running.status = JobStatus::running;
    publish(chatId, { append(chatId, running, turnId) });
    m_timer.start(pieceIntervalMs);
}

void FakeAssistantRoutes::resume()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_timer.start(pieceIntervalMs);
}

void FakeAssistantRoutes::nextPiece()
{
    // Resuming after a held run was canceled starts the timer with no run to continue; that tick
    // ends here.
    if (m_answerChat.isEmpty())
        return;
    const QString chatId = m_answerChat;
    const QString turnId = m_answerTurn;
    if (m_piece < answerPieces.size()) {
        AgentEvent delta;
        delta.type = u"text.delta"_s;
        delta.text = answerPieces.at(m_piece);
        publish(chatId, { append(chatId, delta, turnId) });
        ++m_piece;
        // Compared after the increment, so 1 holds after the first piece and 0 never matches.
        // Holding at the last piece delays the closing events until resume.
        if (m_piece == holdAfterPiece) {
            m_holding = true;
            return;
        }
        m_timer.start(pieceIntervalMs);
        return;
    }
    AgentEvent done;
    done.type = u"text.done"_s;
    done.text = answerPieces.join(QString());
    AgentEvent completed;
    completed.type = u"turn.completed"_s;
    completed.stopReason = u"end_turn"_s;
    ChatEvent::Payload::JobStatusUpdate finished;
    finished.status = JobStatus::completed;
    const ChatEvent first = append(chatId, done, turnId);
    const ChatEvent second = append(chatId, completed, turnId);
    // The closing events go out in one frame, in log order. With the default pieces a new
    // conversation's log reads: 1 prompt, 2 running, 3 and 4 text, 5 the full text "Looking into
    // it.", 6 turn completed, 7 job completed.
    publish(chatId, { first, second, append(chatId, finished, turnId) });
    // Cleared before the next answer starts, since answer sets it again for the following run.
    m_answerChat.clear();
    // A prompt that waited behind this run starts the next one.
    if (!m_waiting.isEmpty()) {
        const auto [nextChat, nextTurn] = m_waiting.takeFirst();
        answer(nextChat, nextTurn);
    }
}

} // namespace zelmor::test
