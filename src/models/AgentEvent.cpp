#include "models/AgentEvent.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

BackgroundTask BackgroundTask::fromJson(const QJsonValue& value)
{
    return coding::readRecord<BackgroundTask>(value);
}

QJsonObject BackgroundTask::toJson() const
{
    return coding::writeRecord(*this);
}

TokenUsage TokenUsage::fromJson(const QJsonValue& value)
{
    return coding::readRecord<TokenUsage>(value);
}

QJsonObject TokenUsage::toJson() const
{
    return coding::writeRecord(*this);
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
    event.type = reader.required<QString>("type"_L1);
    event.sessionId = reader.optional<QString>("sessionId"_L1);
    event.providerId = reader.optional<ProviderID>("providerId"_L1);
    event.text = reader.optional<QString>("text"_L1);
    event.toolUseId = reader.optional<QString>("toolUseId"_L1);
    event.parentToolUseId = reader.optional<QString>("parentToolUseId"_L1);
    event.name = reader.optional<QString>("name"_L1);
    event.input = reader.optional<JSONValue>("input"_L1);
    event.output = reader.optional<QString>("output"_L1);
    event.isError = reader.optional<bool>("isError"_L1);
    event.usage = reader.optional<TokenUsage>("usage"_L1);
    event.stopReason = reader.optional<QString>("stopReason"_L1);
    event.error = reader.optional<QString>("error"_L1);
    event.level = reader.optional<QString>("level"_L1);
    event.message = reader.optional<QString>("message"_L1);
    event.tasks = reader.optional<QList<BackgroundTask>>("tasks"_L1);
    event.taskId = reader.optional<QString>("taskId"_L1);
    event.status = reader.optional<QString>("status"_L1);
    event.summary = reader.optional<QString>("summary"_L1);
    event.description = reader.optional<QString>("description"_L1);
    return event;
}

QJsonObject AgentEvent::toJson() const
{
    return JsonWriter()
        .put("type"_L1, type)
        .put("sessionId"_L1, sessionId)
        .put("providerId"_L1, providerId)
        .put("text"_L1, text)
        .put("toolUseId"_L1, toolUseId)
        .put("parentToolUseId"_L1, parentToolUseId)
        .put("name"_L1, name)
        .put("input"_L1, input)
        .put("output"_L1, output)
        .put("isError"_L1, isError)
        .put("usage"_L1, usage)
        .put("stopReason"_L1, stopReason)
        .put("error"_L1, error)
        .put("level"_L1, level)
        .put("message"_L1, message)
        .put("tasks"_L1, tasks)
        .put("taskId"_L1, taskId)
        .put("status"_L1, status)
        .put("summary"_L1, summary)
        .put("description"_L1, description);
}

} // namespace zelmor
