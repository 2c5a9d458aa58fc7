#include "models/AssistantState.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

AssistantSession AssistantSession::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    AssistantSession record;
    record.id = reader.required<QString>(u"id"_s);
    record.orgId = reader.required<QString>(u"orgId"_s);
    record.userId = reader.required<QString>(u"userId"_s);
    record.worktreeId = reader.required<QString>(u"worktreeId"_s);
    record.workerId = reader.required<QString>(u"workerId"_s);
    record.repoId = reader.required<QString>(u"repoId"_s);
    record.provider = reader.required<ProviderSelection>(u"provider"_s);
    record.status = reader.required<Status>(u"status"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    return record;
}

QJsonObject AssistantSession::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"orgId"_s, orgId)
        .put(u"userId"_s, userId)
        .put(u"worktreeId"_s, worktreeId)
        .put(u"workerId"_s, workerId)
        .put(u"repoId"_s, repoId)
        .put(u"provider"_s, provider)
        .put(u"status"_s, status)
        .put(u"createdAt"_s, createdAt);
}

AssistantConversationChannel AssistantConversationChannel::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    AssistantConversationChannel record;
    record.provider = reader.required<QString>(u"provider"_s);
    record.teamName = reader.optional<QString>(u"teamName"_s);
    record.url = reader.optional<QString>(u"url"_s);
    record.status = reader.required<QString>(u"status"_s);
    return record;
}

QJsonObject AssistantConversationChannel::toJson() const
{
    return JsonWriter()
        .put(u"provider"_s, provider)
        .put(u"teamName"_s, teamName)
        .put(u"url"_s, url)
        .put(u"status"_s, status);
}

AssistantConversation AssistantConversation::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    AssistantConversation record;
    record.chatId = reader.required<QString>(u"chatId"_s);
    record.sessionId = reader.required<QString>(u"sessionId"_s);
    record.worktreeId = reader.required<QString>(u"worktreeId"_s);
    record.title = reader.required<QString>(u"title"_s);
    record.origin = reader.required<QString>(u"origin"_s);
    record.channel = reader.optional<AssistantConversationChannel>(u"channel"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    record.lastActivityAt = reader.optional<qint64>(u"lastActivityAt"_s);
    return record;
}

QJsonObject AssistantConversation::toJson() const
{
    return JsonWriter()
        .put(u"chatId"_s, chatId)
        .put(u"sessionId"_s, sessionId)
        .put(u"worktreeId"_s, worktreeId)
        .put(u"title"_s, title)
        .put(u"origin"_s, origin)
        .put(u"channel"_s, channel)
        .put(u"createdAt"_s, createdAt)
        .put(u"lastActivityAt"_s, lastActivityAt);
}

AssistantStateResponse AssistantStateResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    AssistantStateResponse record;
    record.session = reader.optional<AssistantSession>(u"session"_s);
    record.conversations = reader.required<QList<AssistantConversation>>(u"conversations"_s);
    record.available = reader.required<bool>(u"available"_s);
    record.unavailableReason = reader.optional<QString>(u"unavailableReason"_s);
    return record;
}

QJsonObject AssistantStateResponse::toJson() const
{
    return JsonWriter()
        .put(u"session"_s, session)
        .put(u"conversations"_s, conversations)
        .put(u"available"_s, available)
        .put(u"unavailableReason"_s, unavailableReason);
}

StartAssistantConversationResponse StartAssistantConversationResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    StartAssistantConversationResponse record;
    record.session = reader.required<AssistantSession>(u"session"_s);
    record.conversation = reader.required<AssistantConversation>(u"conversation"_s);
    record.chat = reader.required<Chat>(u"chat"_s);
    record.job = reader.required<Job>(u"job"_s);
    return record;
}

QJsonObject StartAssistantConversationResponse::toJson() const
{
    return JsonWriter()
        .put(u"session"_s, session)
        .put(u"conversation"_s, conversation)
        .put(u"chat"_s, chat)
        .put(u"job"_s, job);
}

} // namespace zelmor
