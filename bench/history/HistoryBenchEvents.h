/*
 * Builds chat events from a chat id and a sequence number alone, so repeated calls give equal
 * events and separate runs work on the same rows. The place in a 40-event cycle picks the payload:
 * a user message opens the turn, streamed text fills it around two tool calls, and a completion
 * closes it. Ranges are made by calling the single-event builder for consecutive seqs, so a range
 * may begin or end in the middle of a turn.
 */
#pragma once

// Chat events shaped like a working agent's: turns of streamed text, tool
// calls with inputs and outputs, and job statuses.

#include "models/ChatEvent.h"

#include <QList>
#include <QString>

namespace zelmor::bench {

inline ChatEvent historyEvent(const QString& chatId, qint64 seq)
{
    ChatEvent e;
    e.seq = seq;
    e.chatId = chatId;
    e.ts = 1'700'000'000'000 + seq * 250;
    // Turns are cut by seq, not by where a range starts: seq 79 closes turn-1 and seq 80 opens
    // turn-2.
    e.turnId = QStringLiteral("turn-%1").arg(seq / 40);
    e.eventId = QStringLiteral("evt-%1-%2").arg(chatId).arg(seq);
    const qint64 step = seq % 40;
    if (step == 0) {
        e.userId = QStringLiteral("user-1");
        e.payload = ChatEvent::Payload::UserMessage {
            QStringLiteral("Please look at the failing test in module %1 and fix it.").arg(seq), {}, std::nullopt
        };
    } else if (step == 10 || step == 20) {
        AgentEvent a;
        a.type = QStringLiteral("tool.started");
        a.toolUseId = QStringLiteral("use-%1").arg(seq);
        a.name = QStringLiteral("Bash");
        a.input = JSONValue(
            QMap<QString, JSONValue> { { QStringLiteral("command"), JSONValue(QStringLiteral("make test")) } });
        e.payload = ChatEvent::Payload(a);
    } else if (step == 11 || step == 21) {
        AgentEvent a;
        a.type = QStringLiteral("tool.completed");
        // Names the call started one event earlier: seq 51 is step 11 and carries use-50, the id
        // given at seq 50.
        a.toolUseId = QStringLiteral("use-%1").arg(seq - 1);
        a.output = QStringLiteral("ok: 128 tests passed, 0 failed (%1 ms)").arg(seq);
        e.payload = ChatEvent::Payload(a);
    } else if (step == 39) {
        AgentEvent a;
        a.type = QStringLiteral("turn.completed");
        a.usage = TokenUsage { 1200, 300, {}, {}, {}, {}, {} };
        e.payload = ChatEvent::Payload(a);
    } else {
        AgentEvent a;
        a.type = QStringLiteral("text.delta");
        a.text = QStringLiteral("streamed words of the agent's answer, part %1; ").arg(seq);
        e.payload = ChatEvent::Payload(a);
    }
    return e;
}

inline QList<ChatEvent> historyEvents(const QString& chatId, qint64 from, qint64 count)
{
    QList<ChatEvent> events;
    events.reserve(count);
    for (qint64 seq = from; seq < from + count; ++seq)
        events.append(historyEvent(chatId, seq));
    return events;
}

} // namespace zelmor::bench
