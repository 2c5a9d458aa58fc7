/*
 * Converts background tasks, token usage and agent events between JSON and C++ values, and holds
 * the set of recognised event type names. The conversions hand over to the shared record helpers,
 * with the key names coming from each type's jsonFields(), so a new field needs no change here.
 */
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
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // returned reference. Lookup is exact: text.delta is found, Text.Delta is not.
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

AgentEvent AgentEvent::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AgentEvent>(value);
}

QJsonObject AgentEvent::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
