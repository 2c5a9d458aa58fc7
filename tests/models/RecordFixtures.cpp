/*
 * Builds JSON objects that stand for valid records, and edits copies of them by path. Larger
 * records are put together from the smaller builders, so a change to a small one shows up in those
 * that nest it. An edit splits its path into steps and then rebuilds the tree along them, leaving
 * the caller's object as it was. Each builder returns a fresh value, so tests share no state
 * through them.
 */
#include "RecordFixtures.h"

#include "models/JsonCoding.h"

#include <QRegularExpression>

namespace zelmor::test::fixtures {

QByteArray text(const QJsonValue& value)
{
    return compactJsonText(value);
}

namespace {

// One step of a path: a key, or an index into an array.
struct Step {
    // Empty for an index step; the kind of step is told by the index, not by this.
    QString key;
    // Negative marks a key step, so an array index of 0 still counts as an index.
    qsizetype index = -1;
};

// Collects the pieces the pattern matches and skips what lies between them, such as dots.
// "a.b[0].c" gives key a, key b, index 0, key c. An empty path gives no steps, which edited()
// can't take.
QList<Step> stepsOf(const QString& path)
{
    QList<Step> steps;
    static const QRegularExpression token(QStringLiteral("([^.\\[\\]]+)|\\[(\\d+)\\]"));
    auto it = token.globalMatch(path);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.hasCaptured(1))
            steps.append({ match.captured(1), -1 });
        else
            steps.append({ QString(), match.captured(2).toLongLong() });
    }
    return steps;
}

// Returns a copy of the node with the step at position `at`, and those after it, applied. Each
// level copies its container, recurses into one child and puts the result back, so siblings are
// kept. `at` must be a valid position in the steps.
QJsonValue edited(const QJsonValue& node, const QList<Step>& steps, qsizetype at, const QJsonValue& value)
{
    const Step& step = steps.at(at);
    const bool last = at + 1 == steps.size();
    if (step.index < 0) {
        QJsonObject object = node.toObject();
        if (last) {
            if (value.isUndefined())
                object.remove(step.key);
            else
                object.insert(step.key, value);
        } else {
            // A missing key yields an undefined value, which converts to an empty container, so
            // parents are created on the way. Removing "a.b" from an empty object therefore leaves
            // "a" behind as an empty object.
            object.insert(step.key, edited(object.value(step.key), steps, at + 1, value));
        }
        return object;
    }
    // Unlike a missing key, a missing element isn't created: the index must already exist in the
    // array, for setting, removing and descending alike.
    QJsonArray array = node.toArray();
    if (last) {
        if (value.isUndefined())
            array.removeAt(step.index);
        else
            array[step.index] = value;
    } else {
        array[step.index] = edited(array.at(step.index), steps, at + 1, value);
    }
    return array;
}

} // namespace

// The path has to begin with a key, because the root is an object.
QJsonObject with(const QJsonObject& object, const QString& path, const QJsonValue& value)
{
    return edited(object, stepsOf(path), 0, value).toObject();
}

QJsonObject without(const QJsonObject& object, const QString& path)
{
    // Undefined is the signal for removal. A null value is different: with() stores it as a JSON
    // null and the key stays.
    return with(object, path, QJsonValue(QJsonValue::Undefined));
}

QJsonObject attachment()
{
    return { { "id", "att_1" }, { "mediaType", "image/png" }, { "size", 48213 }, { "name", "shot.png" },
        { "width", 1280 }, { "height", 800 } };
}

// The context count is the sum of the four token counts: 1200 + 340 + 9000 + 12 = 10552. Keep them
// in step when changing one.
QJsonObject tokenUsage()
{
    return { { "inputTokens", 1200 }, { "outputTokens", 340 }, { "cacheReadTokens", 9000 },
        { "cacheCreationTokens", 12 }, { "contextTokens", 10552 }, { "contextWindow", 200000 }, { "costUsd", 0.0425 } };
}

// The task and tool ids are the ones agentEventFull() uses, so the event and the task nested in it
// agree.
QJsonObject backgroundTask()
{
    return { { "taskId", "bg_1" }, { "description", "npm run watch" }, { "kind", "shell" }, { "toolUseId", "tool_9" } };
}

// Fills the members of many kinds of event at once, which no single event would need, so that one
// sample reaches them together. The input holds a list, a number and a null, to show whether
// free-form JSON is carried through.
QJsonObject agentEventFull()
{
    return { { "type", "tool.completed" }, { "sessionId", "sess_1" }, { "providerId", "claude" }, { "text", "done" },
        { "toolUseId", "tool_9" }, { "parentToolUseId", "tool_8" }, { "name", "shell" },
        { "input",
            QJsonObject {
                { "command", QJsonArray { "git", "status" } }, { "timeoutMs", 120000 }, { "cwd", QJsonValue() } } },
        { "output", "On branch main" }, { "isError", false }, { "usage", tokenUsage() }, { "stopReason", "end_turn" },
        { "error", "none" }, { "level", "info" }, { "message", "finished" },
        { "tasks", QJsonArray { backgroundTask() } }, { "taskId", "bg_1" }, { "status", "completed" },
        { "summary", "watcher stopped" }, { "description", "npm run watch" } };
}

QJsonObject userMessagePayload()
{
    return { { "kind", "user.message" }, { "text", "Please also update the README." },
        { "attachments", QJsonArray { attachment() } }, { "clientRequestId", "req_1" } };
}

QJsonObject handoffPayload()
{
    return { { "kind", "handoff.context" }, { "sourceChatId", "chat_0" }, { "sourceProviderId", "codex" },
        { "importedEventCount", 42 }, { "transcriptTruncated", true }, { "transferredText", "Summary so far." } };
}

// A small event with just a type and a text; agentEventFull() is the one to use where the members
// matter.
QJsonObject agentPayload()
{
    return { { "kind", "agent" }, { "event", QJsonObject { { "type", "text.delta" }, { "text", "Looking" } } } };
}

QJsonObject jobStatusPayload()
{
    return { { "kind", "job.status" }, { "status", "running" }, { "workerId", "wrk_1" }, { "error", "none" } };
}

// Has a kind that no other payload here uses. The number, the null and the nested list of mixed
// types give a reader something to lose if it doesn't keep members it has no fields for.
QJsonObject unknownPayload()
{
    return { { "kind", "future.thing" }, { "count", 3 }, { "gone", QJsonValue() },
        { "nested", QJsonObject { { "a", QJsonArray { 1, "b" } } } } };
}

// Wraps any payload in the same envelope, always with seq 7; a caller that needs another number
// overwrites it with with(). Q_INT64_C gives the time exactly the type qint64, since it is too
// large for an int and a plain literal's type differs between platforms.
QJsonObject chatEvent(const QJsonObject& payload)
{
    return { { "seq", 7 }, { "chatId", "chat_1" }, { "ts", Q_INT64_C(1700000000000) }, { "userId", "user_1" },
        { "turnId", "turn_1" }, { "jobId", "job_1" }, { "eventId", "evt_7" }, { "payload", payload } };
}

// The numbers fit together: the events are 7 and 8, which is the coverage. The latest is 8, so
// nothing follows, and the first is 1, so more comes before.
QJsonObject chatEventsPage()
{
    return { { "events", QJsonArray { chatEvent(userMessagePayload()), with(chatEvent(agentPayload()), "seq", 8) } },
        { "latestSeq", 8 }, { "firstSeq", 1 }, { "hasMoreBefore", true }, { "hasMoreAfter", false },
        { "coverage", QJsonObject { { "fromSeq", 7 }, { "throughSeq", 8 } } } };
}

QJsonObject providerSelection()
{
    return { { "providerId", "claude" }, { "model", "claude-sonnet-4-6" }, { "reasoningEffort", "high" },
        { "fastMode", false }, { "planMode", true } };
}

QJsonObject chat()
{
    return { { "id", "chat_1" }, { "worktreeId", "wt_1" }, { "orgId", "org_1" }, { "title", "Fix the fold" },
        { "provider", providerSelection() }, { "status", "running" }, { "createdBy", "user_1" },
        { "createdAt", Q_INT64_C(1700000000000) } };
}

// Names the chat and organisation that chat() describes, so the two can be nested in one response.
QJsonObject job()
{
    return { { "id", "job_1" }, { "chatId", "chat_1" }, { "workerId", "wrk_1" }, { "orgId", "org_1" },
        { "status", "completed" }, { "provider", providerSelection() }, { "createdAt", Q_INT64_C(1700000000000) } };
}

// The second job differs from the first in its id alone, which makes the list show that entries
// are told apart by it.
QJsonObject chatDetail()
{
    return { { "chat", chat() }, { "jobs", QJsonArray { job(), with(job(), "id", "job_2") } } };
}

QJsonObject presenceUser()
{
    return { { "userId", "user_1" }, { "name", "Ada" }, { "typing", true } };
}

// The flags are mixed on purpose of coverage: a reader that confuses two of them is noticed where
// their values differ.
QJsonObject providerFeatures()
{
    return { { "resumeSession", true }, { "turnSteering", true }, { "modelSelection", true },
        { "reasoningEffort", true }, { "linkedHandoff", false }, { "fastMode", true }, { "planMode", false },
        { "imageInput", true } };
}

// The display name is derived from the id, so "sonnet" becomes "SONNET" and the two can't be
// mistaken for each other.
QJsonObject providerModel(const QString& id, bool isDefault)
{
    return { { "id", id }, { "displayName", id.toUpper() }, { "isDefault", isDefault },
        { "reasoningEfforts", QJsonArray { "low", "high" } }, { "supportsFastMode", true } };
}

// The session window has its optional-looking members filled in, while the scoped one carries just
// a label and a fraction. Both fractions are exact in binary, so they survive writing unchanged.
QJsonObject providerUsage()
{
    return { { "observedAt", Q_INT64_C(1700000000000) },
        { "session",
            QJsonObject {
                { "usedFraction", 0.25 }, { "resetsAt", Q_INT64_C(1700000360000) }, { "windowMinutes", 300 } } },
        { "scoped", QJsonArray { QJsonObject { { "label", "Opus" }, { "usedFraction", 0.5 } } } },
        { "planName", "Max" } };
}

// Of the two models the first alone is the default.
QJsonObject providerStatus()
{
    return { { "providerId", "claude" }, { "displayName", "Claude" }, { "readiness", "ready" },
        { "reason", "Signed in" }, { "detail", "API key" }, { "version", "2.1.0" },
        { "checkedAt", Q_INT64_C(1700000000000) }, { "features", providerFeatures() },
        { "reasoningEfforts", QJsonArray { "low", "medium", "high" } },
        { "models", QJsonArray { providerModel("sonnet", true), providerModel("opus", false) } },
        { "usage", providerUsage() } };
}

QJsonObject directTransport()
{
    return { { "transport", "tailscale" }, { "protocolVersion", 1 }, { "features", QJsonArray { "terminal" } },
        { "state", "running" }, { "endpoint", "wss://worker-1.tail1234.ts.net:7443/direct" },
        { "audience", "https://worker-1.tail1234.ts.net:7443" }, { "workerThumbprint", "thumb_1" } };
}

// The endpoint carries a path, a query and a fragment, while the audience is the bare origin with
// the matching http scheme. This shows whether URL parts survive reading and writing.
QJsonObject loopbackTransport()
{
    return { { "transport", "loopback" }, { "protocolVersion", 1 },
        { "features", QJsonArray { "terminal", "local-api" } }, { "state", "running" },
        { "endpoint", "ws://127.0.0.1:7450/term?x=1#frag" }, { "audience", "http://127.0.0.1:7450" },
        { "workerThumbprint", "thumb_2" }, { "hostId", "host_1" },
        { "localApi", QJsonObject { { "version", 1 }, { "basePath", "/local/v1" } } },
        { "worktreesRoot", "/home/ada/.zelmor/worktrees" } };
}

QJsonObject terminalFlags()
{
    return { { "lifecycleV2", true }, { "binaryFramesV1", true }, { "ansiSnapshotV1", true }, { "ackCreditV1", true },
        { "resizeLeaseV1", true }, { "providerLaunchV1", false }, { "encryptedHistoryV1", true } };
}

// Nests both transports, the terminal flags and a provider, so this sample, and worker() with it,
// passes through most of the nested builders for workers.
QJsonObject workerCapabilities()
{
    return { { "gitCredentialHelper", true }, { "terminal", terminalFlags() }, { "directTransport", directTransport() },
        { "loopbackTransport", loopbackTransport() }, { "usageRefresh", true }, { "projectScripts", false },
        { "providers", QJsonArray { providerStatus() } } };
}

QJsonObject deliveryStall()
{
    return { { "seq", 12 }, { "since", Q_INT64_C(1700000000000) }, { "reason", "disk full" } };
}

QJsonObject worker()
{
    return { { "id", "wrk_1" }, { "orgId", "org_1" }, { "name", "build-box" }, { "clusterId", "cl_1" },
        { "clusterName", "Default" }, { "status", "online" }, { "capabilities", workerCapabilities() },
        { "lastSeenAt", Q_INT64_C(1700000005000) }, { "createdAt", Q_INT64_C(1690000000000) },
        { "deliveryStall", deliveryStall() } };
}

QJsonObject resizeLease()
{
    return { { "leaseId", "lease_1" }, { "epoch", 3 }, { "expiresAt", Q_INT64_C(1700000030000) } };
}

// The start and end times have fractions, 1712.5 and 1800.25, so a reader that cut them to whole
// numbers would change the written form.
QJsonObject worktreeScript()
{
    return { { "id", "dev" }, { "kind", "run" }, { "name", "Dev server" }, { "icon", "globe" }, { "isDefault", true },
        { "hidden", false }, { "state", "failed" }, { "terminalId", "term_1" }, { "terminalIncarnation", 2 },
        { "startedAt", 1712.5 }, { "endedAt", 1800.25 }, { "exitCode", 2 }, { "detail", "port in use" } };
}

} // namespace zelmor::test::fixtures
