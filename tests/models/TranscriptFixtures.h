/*
 * Builds chat events with predictable fields, so tests can compare whole lists by value. The
 * ChatEvent builders all end in event(), which derives the time and the event id from seq; the
 * wrappers choose a payload and defaults, and textDeltas and jobStatus overwrite one field of the
 * finished event. provisionalOf turns such an event into its provisional counterpart, and seqsOf
 * and seqRange give number lists that can be compared directly.
 */
#pragma once

// Small builders of chat events for the history tests.

#include "models/ChatEvent.h"
#include "models/cache/ShellSnapshot.h"
#include "models/transcript/ProvisionalChatEvent.h"

#include <QString>

#include <optional>

namespace zelmor::test {

inline const QString fixtureChat = QStringLiteral("chat-1");

inline ChatEvent event(qint64 seq, ChatEvent::Payload payload, std::optional<QString> turnId = std::nullopt,
    std::optional<QString> userId = std::nullopt)
{
    ChatEvent e;
    e.seq = seq;
    e.chatId = fixtureChat;
    // One second per sequence number: seq 3 gives 1'700'000'003'000. The product overflows for
    // extreme values, so a test that wants those sets seq and ts on a finished event.
    e.ts = 1'700'000'000'000 + seq * 1000;
    e.userId = userId;
    e.turnId = turnId;
    e.eventId = QStringLiteral("ev-%1").arg(seq);
    e.payload = std::move(payload);
    return e;
}

inline ChatEvent userMessage(qint64 seq, const QString& text, std::optional<QString> turnId = std::nullopt,
    std::optional<QString> userId = QStringLiteral("user-1"))
{
    // The braces are an empty attachment list, and the last member is an absent client request id.
    return event(seq, ChatEvent::Payload::UserMessage { text, {}, std::nullopt }, turnId, userId);
}

inline AgentEvent agentEvent(const QString& type)
{
    AgentEvent a;
    a.type = type;
    return a;
}

// Defaults to turn t1 and no user, the reverse of userMessage, which has a user and no turn.
inline ChatEvent agent(qint64 seq, AgentEvent a, std::optional<QString> turnId = QStringLiteral("t1"),
    std::optional<QString> userId = std::nullopt)
{
    return event(seq, ChatEvent::Payload(std::move(a)), turnId, userId);
}

inline ChatEvent textDelta(qint64 seq, const QString& text, std::optional<QString> turnId = QStringLiteral("t1"))
{
    AgentEvent a = agentEvent(QStringLiteral("text.delta"));
    a.text = text;
    return agent(seq, a, turnId);
}

// One-character text deltas numbered from..through, all in one chat.
inline QList<ChatEvent> textDeltas(qint64 from, qint64 through, const QString& chatId = fixtureChat)
{
    QList<ChatEvent> events;
    // Both ends are included, and from greater than through gives an empty list.
    for (qint64 seq = from; seq <= through; ++seq) {
        ChatEvent e = textDelta(seq, QStringLiteral("x"));
        // The event id still comes from seq alone, so the same range built for two chats repeats
        // its event ids.
        e.chatId = chatId;
        events.append(e);
    }
    return events;
}

inline ChatEvent jobStatus(qint64 seq, JobStatus status, std::optional<QString> jobId = QStringLiteral("job-1"))
{
    ChatEvent e = event(seq, ChatEvent::Payload::JobStatusUpdate { status, std::nullopt, std::nullopt });
    e.jobId = jobId;
    return e;
}

inline ProvisionalChatEvent provisionalOf(const ChatEvent& e, const QString& eventId)
{
    ProvisionalChatEvent p;
    p.chatId = e.chatId;
    p.ts = e.ts;
    p.userId = e.userId;
    p.turnId = e.turnId;
    p.jobId = e.jobId;
    // The id is the caller's and not that of e, and seq is not carried over.
    p.eventId = eventId;
    p.provisional = true;
    p.payload = e.payload;
    return p;
}

inline QList<qint64> seqsOf(const QList<ChatEvent>& events)
{
    QList<qint64> seqs;
    for (const ChatEvent& e : events)
        seqs.append(e.seq);
    return seqs;
}

inline QList<qint64> seqRange(qint64 from, qint64 through)
{
    QList<qint64> seqs;
    for (qint64 seq = from; seq <= through; ++seq)
        seqs.append(seq);
    return seqs;
}

// A saved shell of the given user.
inline ShellSnapshot snapshotFor(const QString& userId)
{
    ShellSnapshot snapshot;
    snapshot.userId = userId;
    snapshot.user.id = userId;
    snapshot.selectedOrgId = QStringLiteral("org-1");
    snapshot.savedAt = 42;
    return snapshot;
}

} // namespace zelmor::test
