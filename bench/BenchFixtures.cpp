/*
 * Builds chat event pages by running an index up from zero, turning each index into one JSON event
 * and wrapping the collected events in a page object written as compact JSON. The two public
 * functions share this path and differ only in when they stop: one at a byte estimate, the other
 * at a count. An event depends on its index alone, with no clock or random source. The page's
 * sequence bounds come from the number of events, which is right only while indexes start at zero
 * and none is skipped.
 */
#include "BenchFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor::bench {

namespace {

// Agent events sit one level deeper, under "event"; the other kinds put their fields beside
// "kind".
QJsonObject agentPayload(const QJsonObject& event)
{
    return QJsonObject { { "kind", "agent" }, { "event", event } };
}

// One chat event in the shape the service sends: mostly text deltas, with
// tool calls carrying JSON input, tool results, hand-offs, user messages with
// attachments, job status changes and turn ends with token usage.
QJsonObject eventAt(int index)
{
    // The index is widened before the multiplication, so the offset of 250 per event is computed
    // in 64 bits.
    const qint64 ts = Q_INT64_C(1700000000000) + qint64(index) * 250;
    // Integer division gives a tool call and its result the same id: indexes 5 and 6 both yield
    // toolu_000001, 17 and 18 both toolu_000004. Moving those cases can break the pairing.
    const QString toolUseId = QStringLiteral("toolu_%1").arg(index / 4, 6, 10, QLatin1Char('0'));
    QJsonObject payload;
    switch (index % 12) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        payload = agentPayload(
            QJsonObject { { "type", "text.delta" }, { "sessionId", "sess_01HZX3Q7" }, { "providerId", "claude" },
                { "text",
                    QStringLiteral("Looking at the failing test in src/models/Chat.cpp, line %1: the fold drops the "
                                   "last block when the turn ends early.")
                        .arg(index) } });
        break;
    case 5:
        payload = agentPayload(QJsonObject { { "type", "tool.started" }, { "sessionId", "sess_01HZX3Q7" },
            { "providerId", "claude" }, { "toolUseId", toolUseId }, { "name", "shell" },
            { "input",
                QJsonObject { { "command", QJsonArray { "git", "diff", "--stat", "HEAD~1" } }, { "timeoutMs", 120000 },
                    { "cwd", "/work/tree" }, { "env", QJsonObject { { "CI", "1" }, { "LANG", "C.UTF-8" } } } } } });
        break;
    case 6:
        payload = agentPayload(QJsonObject { { "type", "tool.completed" }, { "sessionId", "sess_01HZX3Q7" },
            { "toolUseId", toolUseId }, { "name", "shell" },
            { "output", " src/models/Chat.cpp | 12 ++++++------\n 1 file changed, 6 insertions(+), 6 deletions(-)\n" },
            { "isError", false } });
        break;
    case 7:
        payload = agentPayload(QJsonObject { { "type", "thinking.delta" }, { "sessionId", "sess_01HZX3Q7" },
            { "text", "The early return skips the flush; move it after the loop." } });
        break;
    case 8:
        payload = QJsonObject { { "kind", "handoff.context" },
            { "sourceChatId", QStringLiteral("chat_%1").arg(index - 1) }, { "sourceProviderId", "codex" },
            { "importedEventCount", 120 + index }, { "transcriptTruncated", false },
            { "transferredText", "Continue with the reviewer's notes on the pull request." } };
        break;
    case 9:
        payload = QJsonObject { { "kind", "user.message" }, { "text", "Please also update the README." },
            { "clientRequestId", QStringLiteral("req_%1").arg(index) },
            { "attachments",
                QJsonArray { QJsonObject { { "id", QStringLiteral("att_%1").arg(index) }, { "name", "screenshot.png" },
                    { "mediaType", "image/png" }, { "size", 48213 }, { "width", 1280 }, { "height", 800 } } } } };
        break;
    case 10:
        payload = QJsonObject { { "kind", "job.status" }, { "status", "running" }, { "workerId", "wrk_7" } };
        break;
    default:
        payload = agentPayload(
            QJsonObject { { "type", "turn.completed" }, { "sessionId", "sess_01HZX3Q7" }, { "stopReason", "end_turn" },
                { "usage",
                    QJsonObject { { "inputTokens", 1200 + index }, { "outputTokens", 340 }, { "cacheReadTokens", 9000 },
                        { "contextTokens", 10552 }, { "contextWindow", 200000 }, { "costUsd", 0.0425 } } } });
        break;
    }
    // Turns change every 12 events, in step with the switch, so the turn end at index 11 still
    // belongs to turn_0 and index 12 opens turn_1. Jobs change every 40, so job_1 starts inside
    // turn_3.
    return QJsonObject { { "seq", index + 1 }, { "chatId", "chat_01HZX3Q" }, { "ts", ts }, { "userId", "user_42" },
        { "turnId", QStringLiteral("turn_%1").arg(index / 12) }, { "jobId", QStringLiteral("job_%1").arg(index / 40) },
        { "eventId", QStringLiteral("evt_%1").arg(index, 8, 10, QLatin1Char('0')) }, { "payload", payload } };
}

QByteArray pageOf(const QJsonArray& events)
{
    // Without events, latestSeq and throughSeq are 0 while firstSeq stays 1.
    return QJsonDocument(QJsonObject { { "events", events }, { "latestSeq", events.size() }, { "firstSeq", 1 },
                             { "hasMoreBefore", false }, { "hasMoreAfter", false },
                             { "coverage", QJsonObject { { "fromSeq", 1 }, { "throughSeq", events.size() } } } })
        .toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray chatLikeJson(qsizetype targetBytes)
{
    QJsonArray events;
    qsizetype approximate = 0;
    for (int index = 0; approximate < targetBytes; ++index) {
        const QJsonObject event = eventAt(index);
        // The extra byte stands for the comma between events. The page wrapper is not counted and
        // the last event is kept whole, so the result runs somewhat over a positive target.
        approximate += QJsonDocument(event).toJson(QJsonDocument::Compact).size() + 1;
        events.append(event);
    }
    return pageOf(events);
}

QByteArray chatEventPageJson(int count)
{
    QJsonArray events;
    // A count of zero or less gives a page with an empty events array.
    for (int index = 0; index < count; ++index)
        events.append(eventAt(index));
    return pageOf(events);
}

} // namespace zelmor::bench
