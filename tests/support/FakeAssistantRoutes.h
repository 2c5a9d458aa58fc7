#pragma once

// The service's side of the organisation assistant over the fake service and
// its realtime peer: the user's session and conversations, starting one
// (applied once per client request id), messages, archiving, the reset and
// the cancel of a run, each conversation's event log and history route, and
// an agent that answers every prompt with a running job, streamed text and
// the job's end. Followers of a conversation over the websocket get its
// events after the sequence number they name, then each new one.

#include "FakeRealtimePeer.h"
#include "FakeService.h"
#include "models/AssistantState.h"
#include "models/ChatEvent.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWebSocket>

#include <memory>

namespace zelmor::test {

class FakeAssistantRoutes : public QObject {
public:
    FakeAssistantRoutes(FakeService& service, QString orgId = QStringLiteral("o1"));

    // The pieces of each answer, one per interval.
    QStringList answerPieces { QStringLiteral("Looking"), QStringLiteral(" into it.") };
    int pieceIntervalMs = 20;
    // An answer stops after this many pieces until `resume` (0: never).
    int holdAfterPiece = 0;
    bool available = true;
    // The assistant's state answers after this pause.
    int stateDelayMs = 0;
    // Starting a conversation answers with this status and no conversation while set.
    std::optional<int> startFailure;
    // Messages answer with this status (and apply nothing) while set.
    std::optional<int> messageFailure;
    // The session id the next started conversation gets.
    QString sessionId = QStringLiteral("s1");

    // A conversation that exists already, with its log.
    void addConversation(const AssistantConversation& conversation, const QList<ChatEvent>& events = {});
    QList<AssistantConversation> conversations() const { return m_conversations; }
    QList<ChatEvent> log(const QString& chatId) const { return m_logs.value(chatId); }
    // The prompts applied to a conversation (its user messages), in order.
    QStringList prompts(const QString& chatId) const;
    // Chats a websocket currently follows.
    QSet<QString> followed() const;
    // The position ("afterSeq") of each subscription to the chat, in order.
    QList<qint64> subscriptions(const QString& chatId) const { return m_subscriptions.value(chatId); }
    void resume();
    bool isAnswering() const { return !m_answerChat.isEmpty(); }
    bool isHolding() const { return m_holding; }
    QString answeringTurn() const { return m_answerTurn; }

    QString statePath() const;
    QString conversationsPath() const;
    static QString chatPath(const QString& chatId) { return QStringLiteral("/api/chats/") + chatId; }

    static AssistantSession session(const QString& id, const QString& orgId = QStringLiteral("o1"));
    static AssistantConversation conversation(const QString& chatId, qint64 createdAt, const QString& title = QString(),
        const QString& sessionId = QStringLiteral("s1"));

private:
    void routeChat(const QString& chatId);
    FakeReply state() const;
    FakeReply start(const RecordedRequest& request);
    FakeReply message(const QString& chatId, const RecordedRequest& request);
    FakeReply history(const QString& chatId, const RecordedRequest& request) const;
    FakeReply detail(const QString& chatId) const;
    FakeReply archive(const RecordedRequest& request);
    void onFrame(QWebSocket* socket, const QString& text);
    ChatEvent append(const QString& chatId, ChatEvent::Payload payload, const QString& turnId);
    void publish(const QString& chatId, const QList<ChatEvent>& events);
    void answer(const QString& chatId, const QString& turnId);
    void nextPiece();
    Chat chatRecord(const QString& chatId) const;

    FakeService& m_service;
    QString m_orgId;
    QList<AssistantConversation> m_conversations;
    QMap<QString, QList<ChatEvent>> m_logs;
    QMap<QString, QList<qint64>> m_subscriptions;
    QHash<QString, QString> m_startedByRequest; // client request id -> chat id
    QSet<QString> m_appliedMessageIds;
    QHash<QString, QPointer<QWebSocket>> m_followers; // chat id -> socket
    std::optional<AssistantSession> m_session;
    int m_nextChat = 1;
    QTimer m_timer;
    QString m_answerChat;
    QString m_answerTurn;
    int m_piece = 0;
    QList<std::pair<QString, QString>> m_waiting; // prompts behind the run: chat id, turn id
    bool m_holding = false;
};

} // namespace zelmor::test
