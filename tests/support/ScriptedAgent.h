#pragma once

// The service's side of one chat, over the fake service and its realtime
// peer: the chat's event log, its history route, its message route (applied
// once per client request id) and an agent that answers each new message with
// streamed events (text deltas, then the completed text and the turn's end).
// Clients that subscribe to the chat get the events after the sequence number
// they name, then every new event as it happens.

#include "FakeRealtimePeer.h"
#include "FakeService.h"
#include "models/ChatEvent.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWebSocket>

namespace zelmor::test {

class ScriptedAgent : public QObject {
public:
    ScriptedAgent(FakeService& service, FakeRealtimePeer& peer, QString chatId);

    // The pieces of every answer, streamed one per interval.
    QStringList answerPieces;
    int pieceIntervalMs = 30;
    // The answer stops after this many pieces until `resume` (0: never stops).
    int holdAfterPiece = 0;
    // The replies of this many message sends are lost: the message is applied
    // and the connection closes before the reply is written.
    int lostReplies = 0;
    // While no client follows the chat, the agent goes on for this many
    // pieces and then waits until one subscribes again.
    int piecesWhileAway = 1;

    // Appends events to the log as they are, renumbering nothing.
    void seed(const QList<ChatEvent>& events);
    QList<ChatEvent> log() const { return m_log; }
    qint64 latestSeq() const { return m_log.isEmpty() ? 0 : m_log.last().seq; }
    // The user messages applied, in order.
    QList<ChatEvent::Payload::UserMessage> appliedMessages() const;
    // The answer's full text.
    QString answerText() const { return answerPieces.join(QString()); }
    bool isAnswering() const { return m_piece >= 0; }
    bool isHolding() const { return m_holding; }
    // Lets an answer held after `holdAfterPiece` pieces go on.
    void resume();
    // Subscriptions received, as "afterSeq" values in order.
    QList<qint64> subscriptions() const { return m_subscriptions; }
    // Drops the realtime link at once, as a network failure would.
    void dropLink();
    // Another member of the organisation writes to the chat, whether or not
    // any client follows it (the app may be closed meanwhile). Returns the event.
    ChatEvent writeAsAnotherMember(const QString& text, const QString& userId = QStringLiteral("u2"));
    // The worker starts the agent on a new task: the prompt becomes the
    // chat's first message and the agent answers it.
    void startTask(const QString& prompt, const QList<AttachmentRef>& attachments = {});

    QString messagesPath() const;
    QString eventsPath() const;

private:
    FakeReply history(const RecordedRequest& request) const;
    FakeReply message(const RecordedRequest& request);
    void onFrame(QWebSocket* socket, const QString& text);
    ChatEvent append(ChatEvent::Payload payload, const QString& turnId);
    void publish(const QList<ChatEvent>& events);
    void startAnswer(const QString& turnId);
    void nextPiece();
    bool isFollowed() const;

    FakeService& m_service;
    FakeRealtimePeer& m_peer;
    QString m_chatId;
    QList<ChatEvent> m_log;
    QSet<QString> m_appliedRequestIds;
    QPointer<QWebSocket> m_follower;
    QList<qint64> m_subscriptions;
    QTimer m_timer;
    QString m_turnId;
    int m_piece = -1; // the next piece of the running answer; -1 when idle
    int m_awayPieces = 0;
    bool m_holding = false;
};

} // namespace zelmor::test
