/*
 * Describes agent events, and the background tasks and token counts nested in them, as plain value
 * types. Each type pairs its JSON keys with member pointers in jsonFields(); reading, writing and
 * hashing go through the shared coding helpers, while equality compares the members directly. An
 * event holds the other two types in `tasks` and `usage`, so converting an event takes them along.
 */
#pragma once

#include "models/JSONValue.h"
#include "models/JsonCoding.h"
#include "models/ProviderID.h"
#include "models/RecordFields.h"

#include <QSet>

#include <optional>

namespace zelmor {

// A task an agent started in the background.
struct BackgroundTask {
    QString taskId;
    QString description;
    std::optional<QString> kind;
    std::optional<QString> toolUseId;

    static constexpr auto jsonFields()
    {
        // A member left out of this list would still count in operator== but would have no JSON
        // key, so its value would be lost when a task is written and read back. The tables of the
        // other two types work the same way.
        return std::tuple {
            field("taskId", &BackgroundTask::taskId),
            field("description", &BackgroundTask::description),
            field("kind", &BackgroundTask::kind),
            field("toolUseId", &BackgroundTask::toolUseId),
        };
    }

    bool operator==(const BackgroundTask&) const = default;
    friend size_t qHash(const BackgroundTask& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static BackgroundTask fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Token counts and cost of an agent run; every field may be missing.
struct TokenUsage {
    // Unset differs from a reported zero: two values that match except for inputTokens unset in
    // one and 0 in the other compare unequal.
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> cacheReadTokens;
    std::optional<qint64> cacheCreationTokens;
    std::optional<qint64> contextTokens;
    std::optional<qint64> contextWindow;
    std::optional<double> costUsd;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("inputTokens", &TokenUsage::inputTokens),
            field("outputTokens", &TokenUsage::outputTokens),
            field("cacheReadTokens", &TokenUsage::cacheReadTokens),
            field("cacheCreationTokens", &TokenUsage::cacheCreationTokens),
            field("contextTokens", &TokenUsage::contextTokens),
            field("contextWindow", &TokenUsage::contextWindow),
            field("costUsd", &TokenUsage::costUsd),
        };
    }

    // costUsd is compared as an exact double, so costs of 0.3 and 0.1 + 0.2 are unequal, and a NaN
    // cost makes a value unequal even to itself.
    bool operator==(const TokenUsage&) const = default;
    friend size_t qHash(const TokenUsage& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static TokenUsage fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One event of an agent run. `type` names the sort of event (free text); the
// other fields are filled as that sort needs.
struct AgentEvent {
    // A string rather than an enum, so a type outside knownTypes() can still be held and written
    // back.
    QString type;
    std::optional<QString> sessionId;
    std::optional<ProviderID> providerId;
    std::optional<QString> text;
    std::optional<QString> toolUseId;
    std::optional<QString> parentToolUseId;
    std::optional<QString> name;
    std::optional<JSONValue> input;
    std::optional<QString> output;
    std::optional<bool> isError;
    std::optional<TokenUsage> usage;
    std::optional<QString> stopReason;
    std::optional<QString> error;
    std::optional<QString> level;
    std::optional<QString> message;
    // Unset and empty are two states here: an event without a list and one with a list of zero
    // tasks compare unequal.
    std::optional<QList<BackgroundTask>> tasks;
    std::optional<QString> taskId;
    std::optional<QString> status;
    std::optional<QString> summary;
    std::optional<QString> description;

    // The event types the transcript fold recognises.
    static const QSet<QString>& knownTypes();

    // The return type is deduced from the body, so the definition has to stay in the header, where
    // code using the table can see it.
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("type", &AgentEvent::type),
            field("sessionId", &AgentEvent::sessionId),
            field("providerId", &AgentEvent::providerId),
            field("text", &AgentEvent::text),
            field("toolUseId", &AgentEvent::toolUseId),
            field("parentToolUseId", &AgentEvent::parentToolUseId),
            field("name", &AgentEvent::name),
            field("input", &AgentEvent::input),
            field("output", &AgentEvent::output),
            field("isError", &AgentEvent::isError),
            field("usage", &AgentEvent::usage),
            field("stopReason", &AgentEvent::stopReason),
            field("error", &AgentEvent::error),
            field("level", &AgentEvent::level),
            field("message", &AgentEvent::message),
            field("tasks", &AgentEvent::tasks),
            field("taskId", &AgentEvent::taskId),
            field("status", &AgentEvent::status),
            field("summary", &AgentEvent::summary),
            field("description", &AgentEvent::description),
        };
    }

    bool operator==(const AgentEvent&) const = default;
    // Hashed containers need equal events to hash alike, so whatever feeds the hash must also take
    // part in operator==.
    friend size_t qHash(const AgentEvent& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static AgentEvent fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
