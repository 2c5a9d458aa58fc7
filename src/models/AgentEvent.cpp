#include "models/AgentEvent.h"

namespace zelmor {

BackgroundTask BackgroundTask::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    BackgroundTask task;
    task.taskId = reader.required<QString>(QStringLiteral("taskId"));
    task.description = reader.required<QString>(QStringLiteral("description"));
    task.kind = reader.optional<QString>(QStringLiteral("kind"));
    task.toolUseId = reader.optional<QString>(QStringLiteral("toolUseId"));
    return task;
}

QJsonObject BackgroundTask::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("taskId"), taskId)
        .put(QStringLiteral("description"), description)
        .put(QStringLiteral("kind"), kind)
        .put(QStringLiteral("toolUseId"), toolUseId);
}

TokenUsage TokenUsage::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    TokenUsage usage;
    usage.inputTokens = reader.optional<qint64>(QStringLiteral("inputTokens"));
    usage.outputTokens = reader.optional<qint64>(QStringLiteral("outputTokens"));
    usage.cacheReadTokens = reader.optional<qint64>(QStringLiteral("cacheReadTokens"));
    usage.cacheCreationTokens = reader.optional<qint64>(QStringLiteral("cacheCreationTokens"));
    usage.contextTokens = reader.optional<qint64>(QStringLiteral("contextTokens"));
    usage.contextWindow = reader.optional<qint64>(QStringLiteral("contextWindow"));
    usage.costUsd = reader.optional<double>(QStringLiteral("costUsd"));
    return usage;
}

QJsonObject TokenUsage::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("inputTokens"), inputTokens)
        .put(QStringLiteral("outputTokens"), outputTokens)
        .put(QStringLiteral("cacheReadTokens"), cacheReadTokens)
        .put(QStringLiteral("cacheCreationTokens"), cacheCreationTokens)
        .put(QStringLiteral("contextTokens"), contextTokens)
        .put(QStringLiteral("contextWindow"), contextWindow)
        .put(QStringLiteral("costUsd"), costUsd);
}

const QSet<QString>& AgentEvent::knownTypes()
{
    static const QSet<QString> types = {
        QStringLiteral("session.created"),
        QStringLiteral("turn.started"),
        QStringLiteral("turn.message.revised"),
        QStringLiteral("turn.message.withdrawn"),
        QStringLiteral("turn.message.prioritized"),
        QStringLiteral("text.delta"),
        QStringLiteral("text.done"),
        QStringLiteral("thinking.delta"),
        QStringLiteral("tool.started"),
        QStringLiteral("tool.completed"),
        QStringLiteral("turn.completed"),
        QStringLiteral("turn.failed"),
        QStringLiteral("background.tasks"),
        QStringLiteral("background.task.completed"),
        QStringLiteral("log"),
    };
    return types;
}

size_t qHash(const AgentEvent& value, size_t seed)
{
    size_t h = coding::hashFields(seed, value.type, value.sessionId, value.providerId, value.text, value.toolUseId,
                                  value.parentToolUseId, value.name, value.input, value.output, value.isError);
    return coding::hashFields(h, value.usage, value.stopReason, value.error, value.level, value.message, value.tasks,
                              value.taskId, value.status, value.summary, value.description);
}

AgentEvent AgentEvent::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    AgentEvent event;
    event.type = reader.required<QString>(QStringLiteral("type"));
    event.sessionId = reader.optional<QString>(QStringLiteral("sessionId"));
    event.providerId = reader.optional<ProviderID>(QStringLiteral("providerId"));
    event.text = reader.optional<QString>(QStringLiteral("text"));
    event.toolUseId = reader.optional<QString>(QStringLiteral("toolUseId"));
    event.parentToolUseId = reader.optional<QString>(QStringLiteral("parentToolUseId"));
    event.name = reader.optional<QString>(QStringLiteral("name"));
    event.input = reader.optional<JSONValue>(QStringLiteral("input"));
    event.output = reader.optional<QString>(QStringLiteral("output"));
    event.isError = reader.optional<bool>(QStringLiteral("isError"));
    event.usage = reader.optional<TokenUsage>(QStringLiteral("usage"));
    event.stopReason = reader.optional<QString>(QStringLiteral("stopReason"));
    event.error = reader.optional<QString>(QStringLiteral("error"));
    event.level = reader.optional<QString>(QStringLiteral("level"));
    event.message = reader.optional<QString>(QStringLiteral("message"));
    event.tasks = reader.optional<QList<BackgroundTask>>(QStringLiteral("tasks"));
    event.taskId = reader.optional<QString>(QStringLiteral("taskId"));
    event.status = reader.optional<QString>(QStringLiteral("status"));
    event.summary = reader.optional<QString>(QStringLiteral("summary"));
    event.description = reader.optional<QString>(QStringLiteral("description"));
    return event;
}

QJsonObject AgentEvent::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("type"), type)
        .put(QStringLiteral("sessionId"), sessionId)
        .put(QStringLiteral("providerId"), providerId)
        .put(QStringLiteral("text"), text)
        .put(QStringLiteral("toolUseId"), toolUseId)
        .put(QStringLiteral("parentToolUseId"), parentToolUseId)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("input"), input)
        .put(QStringLiteral("output"), output)
        .put(QStringLiteral("isError"), isError)
        .put(QStringLiteral("usage"), usage)
        .put(QStringLiteral("stopReason"), stopReason)
        .put(QStringLiteral("error"), error)
        .put(QStringLiteral("level"), level)
        .put(QStringLiteral("message"), message)
        .put(QStringLiteral("tasks"), tasks)
        .put(QStringLiteral("taskId"), taskId)
        .put(QStringLiteral("status"), status)
        .put(QStringLiteral("summary"), summary)
        .put(QStringLiteral("description"), description);
}

} // namespace zelmor
