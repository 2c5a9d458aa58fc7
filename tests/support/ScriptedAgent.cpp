/*
 * Keeps one chat's event log and serves it over HTTP and over the websocket. A new message is
 * appended to the log, published to the follower and then answered piece by piece from a
 * single-shot timer. Each event enters the log before it is sent, so one that finds no follower is
 * delivered by the next subscription or history request. Holding, waiting for a follower and
 * finishing all work by not restarting the timer; resuming, subscribing or a new answer starts it
 * again.
 */
#include "ScriptedAgent.h"

#include "models/ChatEventsPage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

ScriptedAgent::ScriptedAgent(FakeService& service, FakeRealtimePeer& peer, QString chatId)
    : m_service(service)
    , m_peer(peer)
    , m_chatId(std::move(chatId))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ScriptedAgent::nextPiece);
    // These handlers capture this object, so it must live for as long as the service or its
    // websocket can call them.
    m_service.route("GET", eventsPath(), [this](const RecordedRequest& request) { return history(request); });
    m_service.route("POST", messagesPath(), [this](const RecordedRequest& request) { return message(request); });
    m_service.setWebSocketHandler([this](QWebSocket* socket, const QString& text) { onFrame(socket, text); });
}

QString ScriptedAgent::messagesPath() const
{
    return u"/api/chats/"_s + m_chatId + u"/messages"_s;
}

QString ScriptedAgent::eventsPath() const
{
    return u"/api/chats/"_s + m_chatId + u"/events"_s;
}

void ScriptedAgent::seed(const QList<ChatEvent>& events)
{
    // Nothing is published here. The latest number is read from the last entry, so seeded events
    // must be in ascending seq order.
    m_log += events;
}

QList<ChatEvent::Payload::UserMessage> ScriptedAgent::appliedMessages() const
{
    QList<ChatEvent::Payload::UserMessage> messages;
    for (const ChatEvent& event : m_log) {
        // Messages from another member or a started task carry no client request id and are left
        // out.
        if (const auto* user = event.payload.userMessage(); user && user->clientRequestId)
            messages << *user;
    }
    return messages;
}

void ScriptedAgent::resume()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_timer.start(pieceIntervalMs);
}

void ScriptedAgent::dropLink()
{
    if (QWebSocket* socket = m_peer.current())
        socket->abort();
}

ChatEvent ScriptedAgent::writeAsAnotherMember(const QString& text, const QString& userId)
{
    ChatEvent::Payload::UserMessage message;
    message.text = text;
    ChatEvent event = append(message, u"turn-"_s + QString::number(latestSeq() + 1));
    event.userId = userId;
    // The append stamped the event with the default user and logged a copy, so the log entry is
    // replaced to match what is published. No answer is started.
    m_log.last() = event;
    publish({ event });
    return event;
}

void ScriptedAgent::startTask(const QString& prompt, const QList<AttachmentRef>& attachments)
{
    ChatEvent::Payload::UserMessage message;
    message.text = prompt;
    message.attachments = attachments;
    // Taken before the append, so the turn is named after its first event: with the log at 4, seq
    // 5 opens "turn-5".
    const QString turnId = u"turn-"_s + QString::number(latestSeq() + 1);
    publish({ append(message, turnId) });
    startAnswer(turnId);
}

// The three forms of the history request: the latest turns, the events after
// a sequence number, and the turns before one.
FakeReply ScriptedAgent::history(const RecordedRequest& request) const
{
    QList<ChatEvent> events;
    const QUrlQuery& query = request.query;
    // With events 1 to 6, afterSeq 3 and limit 2 give 4 and 5, with more to follow. A missing
    // limit reads as 0 and means no limit; the beforeSeq form returns every earlier event and
    // ignores the limit.
    if (query.hasQueryItem(u"afterSeq"_s)) {
        const qint64 after = query.queryItemValue(u"afterSeq"_s).toLongLong();
        const qint64 limit = query.queryItemValue(u"limit"_s).toLongLong();
        for (const ChatEvent& event : m_log) {
            if (event.seq > after && (limit <= 0 || events.size() < limit))
                events << event;
        }
    } else if (query.hasQueryItem(u"beforeSeq"_s)) {
        const qint64 before = query.queryItemValue(u"beforeSeq"_s).toLongLong();
        for (const ChatEvent& event : m_log) {
            if (event.seq < before)
                events << event;
        }
    } else {
        events = m_log;
    }
    ChatEventsPage page;
    page.events = events;
    page.latestSeq = latestSeq();
    if (!events.isEmpty()) {
        page.firstSeq = events.first().seq;
        page.coverage = ChatEventsCoverage { events.first().seq, events.last().seq };
    }
    page.hasMoreAfter = !events.isEmpty() && events.last().seq < latestSeq();
    return FakeReply::json(page.toJson());
}

FakeReply ScriptedAgent::message(const RecordedRequest& request)
{
    const QJsonObject body = request.json().toObject();
    const QString requestId = body.value("clientRequestId"_L1).toString();
    // A repeated id changes nothing but gets the same reply, so a client can resend a message
    // without doubling it.
    if (!requestId.isEmpty() && !m_appliedRequestIds.contains(requestId)) {
        m_appliedRequestIds.insert(requestId);
        ChatEvent::Payload::UserMessage user;
        user.text = body.value("text"_L1).toString();
        for (const QJsonValue& attachment : body.value("attachments"_L1).toArray())
            user.attachments << AttachmentRef::fromJson(attachment);
        user.clientRequestId = requestId;
        const QString turnId = u"turn-"_s + QString::number(latestSeq() + 1);
        publish({ append(user, turnId) });
        startAnswer(turnId);
    }
    // Comes after the message is applied: with one lost reply, the first send is logged and
    // dropped, and the retry finds its id known and gets "ok".
    if (lostReplies > 0) {
        --lostReplies;
        return FakeReply::dropped();
    }
    return FakeReply::json(QJsonObject { { u"ok"_s, true } });
}

void ScriptedAgent::onFrame(QWebSocket* socket, const QString& text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = frame.value("type"_L1).toString();
    if (frame.value("chatId"_L1).toString() != m_chatId)
        return;
    if (type == "unsubscribe.chat"_L1) {
        // A late unsubscribe from an older socket must not cut off the one that has since taken
        // over.
        if (m_follower == socket)
            m_follower = nullptr;
        return;
    }
    if (type != "subscribe.chat"_L1)
        return;
    // A missing afterSeq reads as 0, which asks for the whole log when numbering starts at 1.
    const qint64 after = frame.value("afterSeq"_L1).toInteger();
    m_subscriptions << after;
    // There is one follower, and the newest subscription wins. It is set before the missed events
    // are published, since they go to this socket.
    m_follower = socket;
    QList<ChatEvent> missed;
    for (const ChatEvent& event : std::as_const(m_log)) {
        if (event.seq > after)
            missed << event;
    }
    if (!missed.isEmpty())
        publish(missed);
    // An answer that waited for a follower goes on.
    if (m_piece >= 0 && !m_holding && !m_timer.isActive()) {
        // Gives the answer its full allowance again should this follower leave too.
        m_awayPieces = 0;
        m_timer.start(pieceIntervalMs);
    }
}

// Numbers the event one past the last, or 1 in an empty log, and only logs it; sending is left to
// the caller, which can put several events in one frame.
ChatEvent ScriptedAgent::append(ChatEvent::Payload payload, const QString& turnId)
{
    ChatEvent event;
    event.seq = latestSeq() + 1;
    event.chatId = m_chatId;
    event.ts = QDateTime::currentMSecsSinceEpoch();
    event.turnId = turnId;
    // The payload is examined before it is moved into the event below.
    if (payload.userMessage())
        event.userId = u"u1"_s;
    else
        event.jobId = u"job-"_s + turnId;
    event.payload = std::move(payload);
    m_log << event;
    return event;
}

void ScriptedAgent::publish(const QList<ChatEvent>& events)
{
    if (!isFollowed())
        return;
    QJsonArray array;
    for (const ChatEvent& event : events)
        array.append(event.toJson());
    const QJsonObject frame { { u"type"_s, u"chat.events"_s }, { u"chatId"_s, m_chatId }, { u"events"_s, array } };
    m_follower->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

bool ScriptedAgent::isFollowed() const
{
    // The pointer clears itself when the socket is deleted; the state check covers one that has
    // closed but still exists.
    return m_follower && m_follower->state() == QAbstractSocket::ConnectedState;
}

void ScriptedAgent::startAnswer(const QString& turnId)
{
    // There is one running answer at most: starting another replaces its turn and position, and
    // the restarted timer serves the new one.
    m_turnId = turnId;
    m_piece = 0;
    m_holding = false;
    m_awayPieces = 0;
    m_timer.start(pieceIntervalMs);
}

void ScriptedAgent::nextPiece()
{
    if (m_piece < 0)
        return;
    if (!isFollowed()) {
        // With an allowance of 1, the first tick without a follower still logs a piece; the second
        // returns with the timer stopped, which is how a later subscription recognises a waiting
        // answer.
        if (m_awayPieces >= piecesWhileAway)
            return; // waits for the next subscription
        ++m_awayPieces;
    }
    if (m_piece < answerPieces.size()) {
        AgentEvent delta;
        delta.type = u"text.delta"_s;
        delta.text = answerPieces.at(m_piece);
        publish({ append(delta, m_turnId) });
        ++m_piece;
        // The position is at least 1 here, so a setting of 0 never matches. A setting equal to the
        // number of pieces holds back just the closing events.
        if (m_piece == holdAfterPiece) {
            m_holding = true;
            return;
        }
        m_timer.start(pieceIntervalMs);
        return;
    }
    AgentEvent done;
    done.type = u"text.done"_s;
    done.text = answerText();
    AgentEvent completed;
    completed.type = u"turn.completed"_s;
    completed.stopReason = u"end_turn"_s;
    // Appended in its own statement so that the full text is numbered before the turn's end; both
    // then go out in one frame. Three pieces thus make five events.
    const ChatEvent first = append(done, m_turnId);
    publish({ first, append(completed, m_turnId) });
    m_piece = -1;
}

} // namespace zelmor::test
